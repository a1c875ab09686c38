// The CR database's dialogs under the offscreen platform: the emergency transmission's list and
// the cassette orientation.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/settings_file.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_control.h"
#include "platform/window_messages.h"
#include "xray/tests/cr_database_fixture.h"
#include "xray/tests/dialog_shot.h"
#include "xray/ui/cr_database_dialogs.h"

namespace {

namespace fs = std::filesystem;
using crtest::CrDatabaseTest;
using platform::ui::ListControl;
using xray::ui::CKNottransfer;

// S1 and S2 carry the same name in different case, while S3 differs by one letter in the first
// name. Only f1 and f2 get a processed file, so I3 exists as a row without its file.
class CrDialogsTest : public CrDatabaseTest {
protected:
    void SetUp() override {
        CrDatabaseTest::SetUp();
        // A return or skip inside the base SetUp leaves only that function, so this check keeps
        // the rows from being added when the base set-up did not finish.
        if (IsSkipped() || HasFatalFailure()) return;
        AddStudy("S1", "Muster^Max", "20050101", "101010", "Thorax pa");
        AddStudy("S2", "muster^Max", "20040101", "090909");
        AddStudy("S3", "Muster^Maxi", "20030101", "080808");
        AddImage("I1", "S1", "f1");
        AddImage("I2", "S2", "f2");
        AddImage("I3", "S3", "f3");
        WriteProcessed("f1", 10);
        WriteProcessed("f2", 10);
    }
};

TEST_F(CrDialogsTest, ListShowsTheNamesImagesSortedAndOkTransfersTheChoice) {
    shell::CrDatabaseLogin.databaseType = 3;
    CKNottransfer dialog;
    std::snprintf(dialog.surname, sizeof dialog.surname, "Muster");
    std::snprintf(dialog.firstName, sizeof dialog.firstName, "Max");
    ASSERT_TRUE(dialog.Create(CKNottransfer::IDD));
    ListControl list(dialog.GetDlgItem(CKNottransfer::IDC_LIST));
    // Type 3: the image without processed file is not listed; equal names oldest first.
    ASSERT_EQ(list.ItemCount(), 2);
    EXPECT_EQ(list.ItemText(0, 1), "muster");
    EXPECT_EQ(list.ItemText(0, 5), "01.01.2004");
    // S2 was added without a description and shows CHEST PA in this column, while S1 shows the
    // text it was given.
    EXPECT_EQ(list.ItemText(0, 4), "CHEST PA");
    EXPECT_EQ(list.ItemText(1, 4), "Thorax pa");
    EXPECT_EQ(list.ItemText(1, 6), "10:10.10");
    EXPECT_EQ(list.ItemText(1, 3), "02.01.1950");
    EXPECT_EQ(list.SelectedItem(), 1);  // preset names select the newest
    crtest::Shot(dialog, "102.png");
    // Row 1 is preselected, so moving to row 0 shows that OK takes the current selection and not
    // the preset one: f2 arrives, f1 does not.
    list.SelectItem(0);
    dialog.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
    EXPECT_TRUE(fs::exists(root_ + "/tomoin/f2.dcm"));
    EXPECT_FALSE(fs::exists(root_ + "/tomoin/f1.dcm"));
    EXPECT_STREQ(xray::CrImageState.guids[0], "I2");
    EXPECT_EQ(xray::CrFetchState.manualTransfer.load(), 1);
    // The transfer flag is global state and outlives the dialog, so it is put back by hand.
    xray::CrFetchState.manualTransfer = 0;
    dialog.DestroyWindow();
    // The column widths are kept.
    EXPECT_GT(kv::IniReadInt("KNOTTRNF", "col1", -1, shell::KolvantoIniPath().c_str()), 0);
    EXPECT_EQ(Codes(), "");
}

// Each button gets a newly created dialog, so the text checked cannot be left over from the button
// before.
TEST_F(CrDialogsTest, CassetteOrientationTakesTheButtonPressed) {
    for (const auto& [button, text] : {std::pair{xray::ui::CCassOrient::IDC_LANDSCAPE, "LANDSCAPE"},
                                       std::pair{xray::ui::CCassOrient::IDC_PORTRAIT, "PORTRAIT"}}) {
        xray::ui::CCassOrient dialog;
        ASSERT_TRUE(dialog.Create(xray::ui::CCassOrient::IDD));
        crtest::Shot(dialog, "1013.png");
        dialog.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(button, platform::BN_CLICKED), 0);
        EXPECT_STREQ(dialog.text, text);
        dialog.DestroyWindow();
    }
}

}  // namespace
