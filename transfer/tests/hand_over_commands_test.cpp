// The hand-over commands through the command bus (offscreen): the osteogram program gets a
// landscape image upright while the image stays as shown; the planning program's files count
// the running image number.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "platform/message_box.h"
#include "print/tests/print_test_fixture.h"
#include "shell/command_bus.h"
#include "shell/settings_startup.h"
#include "transfer/ui/hand_over_commands.h"
#include "transfer/ui/mail_command.h"

namespace {

namespace fs = std::filesystem;

// Runs two registered hand-over commands on a document with a 2000 by 1500 image and checks the
// file written and the state left behind. SetUp creates the frame, registers the command arms and
// fills the patient record. Each test then sets its target folder and the answer to the name
// dialog before it calls Run, because the command needs both while it runs. Written files are read
// back with DCMTK, where a file that fails to load gives 0 rows and 0 columns.
std::pair<long, long> RowsColumns(const std::string& path) {
    DcmFileFormat file;
    Uint16 rows = 0, columns = 0;
    if (file.loadFile(path.c_str()).good()) {
        file.getDataset()->findAndGetUint16(DCM_Rows, rows);
        file.getDataset()->findAndGetUint16(DCM_Columns, columns);
    }
    return {rows, columns};
}

class HandOverCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame.Create(transfer::ui::CMailComposeDlg::IDD));
        // The lambda reads active when a command asks for it, so it can be registered before the
        // document exists.
        transfer::ui::RegisterHandOverCommandArms([this] { return active; });
        fs::create_directories(env.folder / "pics");
        imaging::ImageHandle image = 0;
        imaging::CreateImage(2000, 1500, 8, &image);
        active = env.OpenDocument(image);
        ImageRecord& r = active->record;
        r.keysRead = 1;
        std::strcpy(r.surname, "Muster");
        std::strcpy(r.firstName, "Eva");
        std::strcpy(r.imageTimeStamp, "0360005008");
        r.pixelSize = 100;
    }
    // The registered arms hold a lambda that captured this fixture, so they must go before it is
    // destroyed.
    void TearDown() override { shell::ClearCommandArms(); }
    void Run(unsigned id) { shell::FindCommandArm(id)->arm(shell::CommandCall{id, id, 0}); }
    printtest::PrintEnvironment env;
    platform::MessageBoxRecorder boxes;
    transfer::ui::CMailComposeDlg frame{nullptr, {}};
    CKolvan32Doc* active = nullptr;
};

TEST_F(HandOverCommandsTest, OsteogramIsWrittenUprightAndTheImageStaysAsShown) {
    std::strcpy(shell::Folders.osteoPic, (env.folder / "pics").c_str());
    boxes.AnswerDialog("234", platform::IDOK);  // the proposed name
    Run(33036);
    // Rows come first: the image is 2000 wide and 1500 high, so turned upright it has 2000 rows
    // and 1500 columns.
    EXPECT_EQ(RowsColumns(env.folder / "pics/Muster_Eva_11022008_160050.DCM"), std::make_pair(2000L, 1500L));
    EXPECT_EQ(std::make_pair(active->record.width, active->record.height), std::make_pair(2000, 1500));
}

TEST_F(HandOverCommandsTest, PlanningFilesCountTheRunningNumber) {
    std::strcpy(shell::Folders.medicadPic, (env.folder / "pics").c_str());
    // The counter lives outside the fixture, so the test compares with its value before the run,
    // not with a fixed number.
    const int before = transfer::ui::PlanningImageNumber;
    boxes.AnswerDialog("234", platform::IDOK);
    Run(33037);
    EXPECT_TRUE(fs::exists(env.folder / "pics/Muster_Eva_11022008_160050.DCM"));
    EXPECT_EQ(transfer::ui::PlanningImageNumber, before + 1);
    EXPECT_STREQ(active->record.studyId, "");
}

}  // namespace
