// The organ group and organ dialogs and the group editor on small "rntorgan.ini" fixtures, under
// the offscreen platform: what each button offers, the language-suffix fallbacks, locks, the
// organ code shortcut and when a pick closes the group dialog.
#include "xray/ui/organ_dialogs.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/window_messages.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "xray/tests/organ_fixture.h"

namespace {

using processing::OrganProgram;
using xray::ui::COGrpDlg;
using xray::ui::COGrpLn;
using xray::ui::COrganDlg;

// Groups 0 to 3 of a file of "Version" 110 read with the suffix "_en": 0 named under the suffix
// with only a plain label, 1 locked, 2 named only under the plain key, 3 without a name.
const char* const kGroups =
    "[Fileinfo]\nVersion=110\n"
    "[ORGTYP]\n"
    "ORGAN0=Schaedel\nORGAN0_en=Skull\nLABEL0=Kopf\n"
    "ORGAN1_en=Hidden\nDisable1=1\n"
    "ORGAN2=Thorax\nORGAN2_en=\nLABEL2=chest label\nLABEL2_en=unused\n"
    "[ORGAN1-0]\nAUFNAHME_en=Hand pa\nORGKENNUNG=K10\n"
    "[ORGAN1-2]\nAUFNAHME=Hand locked\nDisable=1\nORGKENNUNG=K12\n"
    "[ORGAN1-5]\nAUFNAHME=Fuss\nAUFNAHME_en=Foot\nORGKENNUNG=K15\nkV=66\n";

// Runs the organ dialogs against a small ini file that SetUp writes anew for each test. Some tests
// create a dialog and read its controls; others queue answers in boxes_ by template id and then
// call RunOrganGroupDialog, where "137" is the group dialog, "138" the organ dialog it opens, and
// "141" and "142" the editors. A pick ends up in the global OrganProgram, and shell globals such
// as OperatingMode and InstallationMode steer the behaviour, so they must be set before the dialog
// is created or run.
class OrganDialogsTest : public organtest::OrganFileTest {
protected:
    void SetUp() override {
        OrganFileTest::SetUp();
        // The code includes the underscore, since it is appended to the key as it stands: ORGAN0
        // becomes ORGAN0_en.
        std::strcpy(shell::LanguageCode, "_en");
        WriteOrganFile(kGroups);
    }
    static std::string Text(platform::ui::CDialog& d, int id) { return d.GetDlgItemText(id); }
    static bool Enabled(platform::ui::CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
    static bool Visible(platform::ui::CDialog& d, int id) {
        // isHidden is used because the dialogs are created but not shown: isVisible would be false
        // for every child then, while isHidden tells whether the control itself was hidden.
        return !d.GetDlgItem(id)->GetWidget()->isHidden();
    }
    int DialogsRecorded(const std::string& templateId) const {
        int n = 0;
        // Message boxes are recorded in the same list, so the dialog flag is tested as well as the
        // text. Each match adds 1.
        for (const auto& b : boxes_.Boxes()) n += b.dialog && b.text == templateId;
        return n;
    }
};

TEST_F(OrganDialogsTest, GroupButtonsFollowNamesLocksAndTheSuffixFallback) {
    COGrpDlg dialog;
    ASSERT_TRUE(dialog.Create(COGrpDlg::IDD));
    Shot(dialog, "137.png");
    struct Row {
        int group;
        const char* text;
        bool enabled;
        const char* label;
    } rows[] = {
        {0, "Skull", true, "Kopf"},           // suffixed name, plain label as fallback
        {1, "2", false, ""},                  // locked although named
        {2, "Thorax", true, "chest label"},   // plain name and plain label
        {3, "4", false, ""},                  // no name
        {15, "16", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.group);
        // The ids of the 16 groups are consecutive, so the group number is the offset. A button
        // without a usable name shows its number counted from 1, as group 3 shows "4".
        EXPECT_EQ(Text(dialog, COGrpDlg::IDC_GROUP0 + r.group), r.text);
        EXPECT_EQ(Enabled(dialog, COGrpDlg::IDC_GROUP0 + r.group), r.enabled);
        EXPECT_EQ(Text(dialog, COGrpDlg::IDC_LABEL0 + r.group), r.label);
        EXPECT_FALSE(Visible(dialog, COGrpDlg::IDC_EDIT0 + r.group));  // no installer mode
    }
    dialog.DestroyWindow();
}

TEST_F(OrganDialogsTest, AnOlderFileNeverReadsTheSuffixedKeys) {
    // With version 100 the plain name wins for group 0, and group 1, named only under the suffix,
    // counts as nameless and shows "2".
    WriteOrganFile("[Fileinfo]\nVersion=100\n[ORGTYP]\nORGAN0=Schaedel\nORGAN0_en=Skull\nORGAN1_en=Only\n");
    shell::InstallationMode = 1;
    COGrpDlg dialog;
    ASSERT_TRUE(dialog.Create(COGrpDlg::IDD));
    EXPECT_EQ(Text(dialog, COGrpDlg::IDC_GROUP0), "Schaedel");
    EXPECT_EQ(Text(dialog, COGrpDlg::IDC_GROUP0 + 1), "2");
    EXPECT_TRUE(Visible(dialog, COGrpDlg::IDC_EDIT0));
    dialog.DestroyWindow();
}

TEST_F(OrganDialogsTest, AMissingFileLeavesEveryButtonNumberedAndDisabled) {
    // SetUp has already written the file, so it has to be removed again here.
    std::filesystem::remove(root_ + "/ini/rntorgan.ini");
    COGrpDlg dialog;
    ASSERT_TRUE(dialog.Create(COGrpDlg::IDD));
    for (int g = 0; g < 16; ++g) {
        EXPECT_EQ(Text(dialog, COGrpDlg::IDC_GROUP0 + g), std::to_string(g + 1));
        EXPECT_FALSE(Enabled(dialog, COGrpDlg::IDC_GROUP0 + g));
    }
    dialog.DestroyWindow();
    // The missing file is not reported to the user either.
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(OrganDialogsTest, OrganButtonsSkipLockedOrgansAndKeepEditButtonsOnlyForInstallers) {
    // Set to 1 so that the check for 0 below shows that opening the organ dialog clears the flag.
    OrganProgram.OrganLoaded = 1;
    for (const int installer : {0, 1}) {
        SCOPED_TRACE(installer);
        shell::InstallationMode = installer;
        COrganDlg dialog;
        // Must be set before Create, which fills the buttons from the sections [ORGAN1-0],
        // [ORGAN1-1] and so on.
        dialog.group = 1;
        ASSERT_TRUE(dialog.Create(COrganDlg::IDD));
        EXPECT_EQ(dialog.GetWindowText(), "Hidden");  // the title is the name even of a locked group
        EXPECT_EQ(Text(dialog, COrganDlg::IDC_ORGAN0), "Hand pa");
        EXPECT_TRUE(Enabled(dialog, COrganDlg::IDC_ORGAN0));
        EXPECT_EQ(Text(dialog, COrganDlg::IDC_ORGAN0 + 2), "3");  // locked
        EXPECT_FALSE(Enabled(dialog, COrganDlg::IDC_ORGAN0 + 2));
        EXPECT_EQ(Text(dialog, COrganDlg::IDC_ORGAN0 + 5), "Foot");
        // An organ that can be picked keeps its edit button in both modes; the locked organ 2 has
        // one only in installation mode.
        EXPECT_TRUE(Visible(dialog, COrganDlg::IDC_EDIT0 + 5));
        EXPECT_EQ(Visible(dialog, COrganDlg::IDC_EDIT0 + 2), installer == 1);
        EXPECT_EQ(OrganProgram.OrganLoaded, 0);
        if (installer) Shot(dialog, "138.png");
        dialog.DestroyWindow();
    }
}

TEST_F(OrganDialogsTest, APickClosesTheGroupsOnlyInTheAcquisitionModesOrWithTheMarker) {
    struct Case {
        int mode;
        int organChoice;
        bool closes;
    } cases[] = {{2, 0, false}, {3, 0, true}, {5, 0, true}, {16, 0, true}, {0, 0, false}, {2, 1, true}};
    for (const Case& c : cases) {
        // Mode and marker in one number: 21 is mode 2 with the marker, 160 is mode 16 without it.
        SCOPED_TRACE(c.mode * 10 + c.organChoice);
        // Without the reset, the pick of the previous row would already satisfy the checks below.
        processing::ResetOrganProgram();
        shell::OperatingMode = c.mode;
        shell::OrganChoice = c.organChoice;
        shell::InstallationMode = 1;
        boxes_.Clear();
        // Both answers are queued before the run, since the organ dialog opens from within the
        // group dialog. Group 1 is locked and its button disabled, but the scripted click still
        // gets through.
        boxes_.AnswerDialog("137", COGrpDlg::IDC_GROUP0 + 1);
        boxes_.AnswerDialog("138", COrganDlg::IDC_ORGAN0 + 5);
        const int result = xray::ui::RunOrganGroupDialog();
        EXPECT_EQ(OrganProgram.OrganLoaded, 1);
        EXPECT_EQ(OrganProgram.groupIndex, 1);
        EXPECT_EQ(OrganProgram.organIndex, 5);
        EXPECT_STREQ(OrganProgram.AUFNAHME, "Foot");
        // A dialog still open after the scripted click counts as cancelled.
        EXPECT_EQ(result, c.closes ? platform::IDOK : platform::IDCANCEL);
        // Closing with a pick also ends installation mode; a group dialog that stays open leaves
        // it on.
        EXPECT_EQ(shell::InstallationMode, c.closes ? 0 : 1);
    }
}

TEST_F(OrganDialogsTest, CancelOfTheOrgansKeepsTheGroupsOpenAndTheOldProgramUnloaded) {
    shell::OperatingMode = shell::kModeXray;
    // A name that is not in the file, so it shows whether the cancelled dialog touched the
    // program.
    std::strcpy(OrganProgram.AUFNAHME, "previous");
    OrganProgram.OrganLoaded = 1;
    boxes_.AnswerDialog("137", COGrpDlg::IDC_GROUP0 + 1);
    boxes_.AnswerDialog("138", platform::IDCANCEL);
    EXPECT_EQ(xray::ui::RunOrganGroupDialog(), platform::IDCANCEL);
    EXPECT_STREQ(OrganProgram.AUFNAHME, "previous");
    // The old data stays, but it no longer counts as loaded, because opening the organ dialog
    // already cleared the flag.
    EXPECT_EQ(OrganProgram.OrganLoaded, 0);
}

TEST_F(OrganDialogsTest, ThePatientsOrganCodeSkipsBothDialogsAnUnknownOneIsCleared) {
    shell::OperatingMode = shell::kModeXray;
    // K15 stands in section [ORGAN1-5], which gives group 1 and organ 5. No answer is queued, as
    // no dialog should need one.
    std::strcpy(OrganProgram.ORGKENNUNG, "K15");
    EXPECT_EQ(xray::ui::RunOrganGroupDialog(), platform::IDOK);
    EXPECT_EQ(DialogsRecorded("137"), 0);  // closed before the script was asked
    EXPECT_EQ(OrganProgram.groupIndex, 1);
    EXPECT_EQ(OrganProgram.organIndex, 5);
    EXPECT_EQ(OrganProgram.kV, 66);
    EXPECT_EQ(OrganProgram.OrganLoaded, 1);

    // A locked organ stays reachable through its code.
    std::strcpy(OrganProgram.ORGKENNUNG, "K12");
    EXPECT_EQ(xray::ui::RunOrganGroupDialog(), platform::IDOK);
    EXPECT_STREQ(OrganProgram.AUFNAHME, "Hand locked");

    // No section has this code, so the group dialog opens normally and needs an answer.
    std::strcpy(OrganProgram.ORGKENNUNG, "K99");
    boxes_.AnswerDialog("137", platform::IDCANCEL);
    EXPECT_EQ(xray::ui::RunOrganGroupDialog(), platform::IDCANCEL);
    EXPECT_EQ(DialogsRecorded("137"), 1);
    // The code is cleared even though the dialog was cancelled, so the next run does not search
    // for it again.
    EXPECT_STREQ(OrganProgram.ORGKENNUNG, "");
}

TEST_F(OrganDialogsTest, TheReaderStartWordClosesAndAcquisitionModesLoseTheCloseBox) {
    std::strcpy(shell::StartWord, "XROENT");
    // An ordinary pick is queued, yet the start word makes the run end as cancelled with nothing
    // loaded.
    boxes_.AnswerDialog("137", COGrpDlg::IDC_GROUP0);
    EXPECT_EQ(xray::ui::RunOrganGroupDialog(), platform::IDCANCEL);
    EXPECT_EQ(OrganProgram.OrganLoaded, 0);
    // Cleared so that the dialogs created below are not closed by it.
    shell::StartWord[0] = '\0';

    for (const int mode : {shell::kModeImageEditing, shell::kModeXray}) {
        shell::OperatingMode = mode;
        COGrpDlg dialog;
        ASSERT_TRUE(dialog.Create(COGrpDlg::IDD));
        EXPECT_EQ((dialog.GetStyle() & platform::WS_SYSMENU) != 0, mode == shell::kModeImageEditing);
        if (mode > 2) {
            // Qt adds the default title bar buttons unless CustomizeWindowHint is set, so leaving
            // out the close hint needs this flag too.
            EXPECT_TRUE(dialog.GetWidget()->windowFlags().testFlag(Qt::CustomizeWindowHint));
            EXPECT_FALSE(dialog.GetWidget()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        }
        dialog.DestroyWindow();
    }
}

TEST_F(OrganDialogsTest, CalibrationModeWarnsFirst) {
    shell::CalibrationMode = 1;
    boxes_.AnswerDialog("137", platform::IDCANCEL);
    xray::ui::RunOrganGroupDialog();
    // An assertion that stops the test, because the next check reads the second element.
    ASSERT_EQ(boxes_.Boxes().size(), 2u);  // the scripted dialog, then its warning
    EXPECT_EQ(boxes_.Boxes()[1].text,
              "Caution!!! The application is in calibration mode. Don't scan images for patients.");
}

TEST_F(OrganDialogsTest, TheGroupEditorWritesNineteenCharactersAndTheLock) {
    shell::InstallationMode = 1;
    COGrpLn editor;
    // The group has to be known before Create, which reads its keys into the fields.
    editor.group = 0;
    ASSERT_TRUE(editor.Create(COGrpLn::IDD));
    EXPECT_EQ(Text(editor, COGrpLn::IDC_NAME), "Skull");
    // Group 0 has a plain LABEL0 only. The editor shows exactly what stands under the suffixed key
    // it will write, unlike the group dialog, which falls back to "Kopf".
    EXPECT_EQ(Text(editor, COGrpLn::IDC_LABEL), "");  // no fallback to the plain label
    EXPECT_FALSE(editor.IsDlgButtonChecked(COGrpLn::IDC_LOCK));
    Shot(editor, "141.png");
    // 25 letters, of which the first 19, A to S, reach the file.
    editor.SetDlgItemText(COGrpLn::IDC_NAME, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    editor.SetDlgItemText(COGrpLn::IDC_LABEL, "new label");
    editor.CheckDlgButton(COGrpLn::IDC_LOCK, 1);
    editor.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(platform::IDOK, platform::BN_CLICKED), 0);
    EXPECT_EQ(Key("ORGTYP", "ORGAN0_en"), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(Key("ORGTYP", "LABEL0_en"), "new label");
    EXPECT_EQ(Key("ORGTYP", "Disable0"), "1");
    // The editor writes names under the current suffix, so the plain name used as the fallback for
    // other languages stays. The lock has no suffix and applies to all of them.
    EXPECT_EQ(Key("ORGTYP", "ORGAN0"), "Schaedel");

}

TEST_F(OrganDialogsTest, AGroupIsLookedUpAgainAfterItsEditor) {
    shell::InstallationMode = 1;
    COGrpDlg groups;
    ASSERT_TRUE(groups.Create(COGrpDlg::IDD));
    EXPECT_TRUE(Enabled(groups, COGrpDlg::IDC_GROUP0 + 2));
    // The file is changed behind the open dialog and the editor is then cancelled, so the new
    // state of the button can come only from reading the file again after the editor returns.
    kv::IniWriteString("ORGTYP", "Disable2", "1", OrganPath().c_str());
    boxes_.AnswerDialog("141", platform::IDCANCEL);
    groups.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(COGrpDlg::IDC_EDIT0 + 2, platform::BN_CLICKED), 0);
    EXPECT_EQ(DialogsRecorded("141"), 1);
    EXPECT_FALSE(Enabled(groups, COGrpDlg::IDC_GROUP0 + 2));
    EXPECT_EQ(Text(groups, COGrpDlg::IDC_GROUP0 + 2), "3");
    // The lock empties the label as well, although LABEL2 is still in the file.
    EXPECT_EQ(Text(groups, COGrpDlg::IDC_LABEL0 + 2), "");
    groups.DestroyWindow();
}

TEST_F(OrganDialogsTest, AnOrganIsLookedUpAgainAfterItsEditor) {
    shell::InstallationMode = 1;
    COrganDlg organs;
    organs.group = 1;
    ASSERT_TRUE(organs.Create(COrganDlg::IDD));
    kv::IniWriteString("ORGAN1-5", "Disable", "1", OrganPath().c_str());
    // Organ 3 had no section before, so the same reread must also enable a button, not just
    // disable one.
    kv::IniWriteString("ORGAN1-3", "AUFNAHME", "Knee", OrganPath().c_str());
    // One answer for each of the two clicks below.
    boxes_.AnswerDialog("142", platform::IDCANCEL);
    boxes_.AnswerDialog("142", platform::IDCANCEL);
    organs.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(COrganDlg::IDC_EDIT0 + 5, platform::BN_CLICKED), 0);
    organs.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(COrganDlg::IDC_EDIT0 + 3, platform::BN_CLICKED), 0);
    EXPECT_EQ(DialogsRecorded("142"), 2);
    EXPECT_EQ(Text(organs, COrganDlg::IDC_ORGAN0 + 5), "6");
    EXPECT_FALSE(Enabled(organs, COrganDlg::IDC_ORGAN0 + 5));
    EXPECT_EQ(Text(organs, COrganDlg::IDC_ORGAN0 + 3), "Knee");  // the plain name when the suffixed one is empty
    EXPECT_TRUE(Enabled(organs, COrganDlg::IDC_ORGAN0 + 3));
    organs.DestroyWindow();
}

// No mode is set here, so the test checks the loaded organ and leaves the result of the run aside.
TEST_F(OrganDialogsTest, OrganSettingsRunsTheGroupDialog) {
    boxes_.AnswerDialog("137", COGrpDlg::IDC_GROUP0 + 1);
    boxes_.AnswerDialog("138", COrganDlg::IDC_ORGAN0);
    xray::ui::RunOrganGroupDialog();
    EXPECT_EQ(DialogsRecorded("137"), 1);
    EXPECT_STREQ(OrganProgram.AUFNAHME, "Hand pa");
}

TEST_F(OrganDialogsTest, CancelOfTheGroupEditorWritesNothing) {
    // The whole file is compared byte by byte, so even rewriting a key with its old value in
    // another form would show.
    const std::string before = kvtest::ReadFileBytes(root_ + "/ini/rntorgan.ini");
    boxes_.AnswerDialog("141", platform::IDCANCEL);
    shell::InstallationMode = 1;
    COGrpLn editor;
    // Group 2 has an empty ORGAN2_en and its name under the plain key, so a stray write of the
    // suffixed name or the lock would alter the file.
    editor.group = 2;
    EXPECT_EQ(editor.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(kvtest::ReadFileBytes(root_ + "/ini/rntorgan.ini"), before);
}

}  // namespace
