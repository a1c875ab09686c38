// The work-folder and viewer CD commands on the command bus.
#include "transfer/ui/viewer_cd_commands.h"

#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "transfer/tests/viewer_cd_fixture.h"
#include "transfer/viewer_cd.h"
#include "transfer/work_folders.h"

namespace {

namespace fs = std::filesystem;

// Puts the command arms over a fresh work root, so a test runs a command by its id and judges it
// by the files, boxes and titles it leaves.
class ViewerCdCommandsTest : public cdtest::WorkRootTest {
protected:
    void SetUp() override {
        WorkRootTest::SetUp();
        // The lambda reads active when a command runs, so a test may set it after SetUp. Paths to
        // open are only collected in opened.
        transfer::ui::RegisterViewerCdCommandArms(nullptr, [this] { return active; },
                                                  [this](const char* p) { opened.push_back(p); });
    }
    void TearDown() override {
        // The arms capture this fixture, so they go before the base class deletes the documents
        // active may point to.
        shell::ClearCommandArms();
        WorkRootTest::TearDown();
    }
    // The id must have an arm, since the lookup's result is used unchecked.
    void Run(unsigned id) { shell::FindCommandArm(id)->arm(shell::CommandCall{id, id, 0}); }
    CKolvan32Doc* active = nullptr;
    std::vector<std::string> opened;
};

// 32893 (the CD settings) is run by the settings launchers.
TEST_F(ViewerCdCommandsTest, EveryCommandHasItsArm) {
    for (unsigned id : {10012u, 10013u, 10014u, 10015u, 10016u, 32912u, 32945u, 32851u, 32850u, 33000u, 32852u, 32866u,
                        32865u, 32894u, 32895u, 32896u, 32910u, 33053u}) {
        EXPECT_NE(shell::FindCommandArm(id), nullptr) << id;
    }
}

TEST_F(ViewerCdCommandsTest, CollectFolderOpensThroughTheBusAndTheListDialogRuns) {
    cdtest::WriteBytes(Path("collect/a.dcm"), "a");
    Run(shell::kOpenCollectCommand);
    EXPECT_EQ(opened, std::vector<std::string>{Path("collect/a.dcm")});
    // Queued before Run, because the dialog is answered while the command is still running.
    boxes.AnswerDialog("146", platform::IDCANCEL);  // the image overview
    Run(shell::kListCollectCommand);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].dialog);
    // Still the one path from the collect command: a cancelled overview opens nothing more.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ViewerCdCommandsTest, AddingTheActiveImageAndDeletingTheCdFolder) {
    active = Open(Path("pics/a.dcm"));
    // Declines the comment file that a yes would create under viewcd/patdoc.
    boxes.Answer({platform::IDNO});
    Run(shell::kAddImageToViewerCdCommand);
    EXPECT_TRUE(fs::exists(Path("viewcd/patpic/a.dcm")));
    // The mark stands before the document's own title: CD-V after adding one image, CD-P after
    // adding all. Deleting the CD folder takes it off again.
    EXPECT_EQ(active->GetTitle(), "CD-V title");
    Run(shell::kDeleteCdFolderCommand);
    EXPECT_FALSE(fs::exists(Path("viewcd/patpic/a.dcm")));
    EXPECT_EQ(active->GetTitle(), "title");
}

TEST_F(ViewerCdCommandsTest, DialogsOfTheCdCommandsRunUnderTheScript) {
    active = Open(Path("pics/a.dcm"));
    boxes.AnswerDialog("1037", platform::IDCANCEL);  // the space found on opening stays in force
    Run(shell::kAddAllToViewerCdCommand);
    EXPECT_TRUE(fs::exists(Path("viewcd/patpic/a.dcm")));
    EXPECT_EQ(active->GetTitle(), "CD-P title");

    boxes.AnswerDialog("247", platform::IDCANCEL);  // no copies: nothing burnt, the tree stays
    Run(shell::kCreateViewerCdCommand);
    EXPECT_TRUE(fs::exists(Path("viewcd/patpic/a.dcm")));

    std::snprintf(shell::Folders.remoteCd, sizeof shell::Folders.remoteCd, "%s", Path("remote").c_str());
    fs::create_directories(Path("remote"));
    // Replaces any line left by the commands before, so the info file's content can be compared
    // exactly.
    std::snprintf(transfer::ViewerCdComment, sizeof transfer::ViewerCdComment, "%s", "comment");
    boxes.AnswerDialog("214", platform::IDOK);  // the comment as offered
    Run(shell::kRemotePatientCdCommand);
    const std::vector<std::string> info = cdtest::Names(Path("remote/patcd/info"));
    // The info file's name is not fixed here, so it is taken from the folder listing.
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(cdtest::ReadBytes(Path("remote/patcd/info/" + info[0])), "comment\n");
}

}  // namespace
