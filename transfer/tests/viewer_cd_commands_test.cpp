// The work-folder and viewer CD commands on the command bus.
#include "transfer/ui/viewer_cd_commands.h"

#include "shell/command_bus.h"
#include "transfer/tests/viewer_cd_fixture.h"
#include "transfer/viewer_cd.h"
#include "transfer/work_folders.h"

namespace {

namespace fs = std::filesystem;

class ViewerCdCommandsTest : public cdtest::WorkRootTest {
protected:
    void SetUp() override {
        WorkRootTest::SetUp();
        transfer::ui::RegisterViewerCdCommandArms(nullptr, [this] { return active; },
                                                  [this](const char* p) { opened.push_back(p); });
    }
    void TearDown() override {
        app::ClearCommandArms();
        WorkRootTest::TearDown();
    }
    void Run(unsigned id) { app::FindCommandArm(id)->arm(app::CommandCall{id, id, 0}); }
    CKolvan32Doc* active = nullptr;
    std::vector<std::string> opened;
};

TEST_F(ViewerCdCommandsTest, EveryCommandHasItsArmAndNoneIsPending) {
    for (unsigned id : {10012u, 10013u, 10014u, 10015u, 10016u, 32912u, 32945u, 32851u, 32850u, 33000u, 32852u, 32866u,
                        32865u, 32893u, 32894u, 32895u, 32896u, 32910u, 33053u}) {
        EXPECT_NE(app::FindCommandArm(id), nullptr) << id;
        EXPECT_EQ(app::PendingCommandModule(id), nullptr) << id;
    }
}

TEST_F(ViewerCdCommandsTest, CollectFolderOpensThroughTheBusAndTheListDialogRuns) {
    cdtest::WriteBytes(Path("collect/a.dcm"), "a");
    Run(transfer::kOpenCollectCommand);
    EXPECT_EQ(opened, std::vector<std::string>{Path("collect/a.dcm")});
    boxes.AnswerDialog("146", platform::IDCANCEL);  // the image overview
    Run(transfer::kListCollectCommand);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].dialog);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ViewerCdCommandsTest, AddingTheActiveImageAndDeletingTheCdFolder) {
    active = Open(Path("pics/a.dcm"));
    boxes.Answer({platform::IDNO});
    Run(transfer::kAddImageToViewerCdCommand);
    EXPECT_TRUE(fs::exists(Path("viewcd/patpic/a.dcm")));
    EXPECT_EQ(active->GetTitle(), "CD-V title");
    Run(transfer::kDeleteCdFolderCommand);
    EXPECT_FALSE(fs::exists(Path("viewcd/patpic/a.dcm")));
    EXPECT_EQ(active->GetTitle(), "title");
}

}  // namespace
