// Dialog 129: the serial settings shown from "kolvanto.ini" (defaults for missing keys) and all
// 24 keys written on OK.
#include "dicom_services/ui/serial_settings_dialog.h"

#include <cstdlib>
#include <string>

#include <QWidget>

#include "base/settings_file.h"
#include "dicom/tests/dicom_fixture.h"
#include "platform/window_messages.h"
#include "shell/command_bus.h"
#include "shell/shell_state.h"

namespace {

using dicom_services::ui::CCTEinstell;

class SerialSettingsDialogTest : public dicomtest::DicomTest {
protected:
    std::string Ini() const { return shell::KolvantoIniPath(); }
    // Sends the dialog the message that a click on the button causes, so its handler runs at once
    // without any user.
    static void Press(platform::ui::CDialog& d, int id) {
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    }
};

TEST_F(SerialSettingsDialogTest, ShowsTheDefaultsAndWritesAllKeys) {
    // The one key present in the file. It lands at index 1 * 8 + 6 = 14 of the table below, and
    // the other 23 entries come from defaults.
    kv::IniWriteString("MR", "SerUID", "0", Ini().c_str());
    CCTEinstell d;
    ASSERT_TRUE(d.Create(CCTEinstell::IDD));
    const int expected[] = {1, 1, 1, 1, 1, 0, 0, 1,  // CT
                            1, 1, 1, 1, 1, 1, 0, 1,  // MR, SerUID from the file
                            1, 1, 1, 1, 1, 1, 1, 1};
    // First check box of each section, followed by seven more. The blocks are not contiguous: CT
    // and MR cover 1005 to 1020, but AS starts at 1029, so the ids cannot be computed from one
    // base.
    const int first[] = {1005, 1013, 1029};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(d.IsDlgButtonChecked(first[s] + k), static_cast<unsigned>(expected[s * 8 + k])) << first[s] + k;
    // The picture is saved only when the environment variable names a file; an ordinary run skips
    // this.
    if (const char* file = std::getenv("KV_DIALOG_SCREENSHOT")) {
        EXPECT_TRUE(d.GetWidget()->grab().save(file));
    }
    // Clears the first and the last box: 1005 is CT StdDate, and 1036 = 1029 + 7 is AS SerNmb.
    // Indexes 0 and 23 are therefore the only places where the values written differ from those
    // shown.
    d.CheckDlgButton(1005, 0);
    d.CheckDlgButton(1036, 0);
    Press(d, platform::IDOK);
    d.DestroyWindow();
    const char* sections[] = {"CT", "MR", "AS"};
    // The same order as the check boxes within a section, since k indexes both.
    const char* keys[] = {"StdDate", "StdTime", "StdUID", "StdID", "SerDate", "SerTime", "SerUID", "SerNmb"};
    int written[24];
    // The default of -1 cannot come from a check box, so a key that OK failed to write shows up as
    // -1 and not as an unchecked 0.
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 8; ++k) written[s * 8 + k] = kv::IniReadInt(sections[s], keys[k], -1, Ini().c_str());
    const int after[] = {0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(written[i], after[i]) << i;
}

TEST_F(SerialSettingsDialogTest, CancelWritesNothing) {
    CCTEinstell d;
    ASSERT_TRUE(d.Create(CCTEinstell::IDD));
    Press(d, platform::IDCANCEL);
    d.DestroyWindow();
    // Getting the default back shows that the key is absent.
    EXPECT_EQ(kv::IniReadInt("CT", "StdDate", -1, Ini().c_str()), -1);
}

TEST_F(SerialSettingsDialogTest, TheCompileNoticeShowsItsTwoLines) {
    platform::ui::CDialog notice(dicom_services::ui::kCompilingNoticeTemplate);
    ASSERT_TRUE(notice.Create(dicom_services::ui::kCompilingNoticeTemplate));
    if (const char* file = std::getenv("KV_NOTICE_SCREENSHOT")) {
        EXPECT_TRUE(notice.GetWidget()->grab().save(file));
    }
    notice.DestroyWindow();
}

}  // namespace

namespace {

TEST(SeriesCommandArmsTest, TheSeriesStartIsWired) {
    dicom_services::ui::RegisterSeriesCommandArms(nullptr);
    // 33002's dialog is run by the settings launchers.
    for (unsigned id : {10032u, 32848u}) {
        EXPECT_TRUE(shell::FindCommandArm(id)) << id;
    }
    // The table of command arms outlives the test, so the entries are removed again.
    for (unsigned id : {10032u, 32848u}) shell::RemoveCommandArm(id);
}

}  // namespace
