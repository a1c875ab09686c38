// The dialog "Remoteeinstellungen": its keys of [nuroremote], the run-time values set on OK and
// the rule between "Multiple work list" and "No automatic work list".
#include "transfer/ui/remote_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "app/startup_sequence.h"
#include "base/settings_file.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/dialog_template.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "transfer/resend.h"

namespace {

using transfer::ui::CRemoteDlg;

// Each test writes its own [nuroremote] section into a temporary program folder, creates the
// dialog from it, works the controls by their ids and checks the controls, the file or
// shell::RemoteNodes. The program folder, the root folder and RemoteNodes are global, so they are
// set before each test and put back after it.
class RemoteDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram = platform::ProgramFolder();
        platform::SetProgramFolder(folder.Path());
        shell::SetRootFolder(folder.Path());
        shell::RemoteNodes = {};
        platform::SetTimeScale(1000);
    }
    // The folders are put back here because the temporary folder is a member and is removed only
    // after TearDown, when the fixture is destroyed.
    void TearDown() override {
        platform::SetTimeScale(0);
        shell::RemoteNodes = {};
        platform::SetProgramFolder(savedProgram);
        shell::SetRootFolder("");
    }
    // The file is written anew with this section alone, so keys of an earlier call in the same
    // test do not survive. It must be called before Create for the dialog to show the values.
    void Settings(const std::string& lines) { kvtest::WriteFileBytes(folder / "kolvanto.ini", "[nuroremote]\n" + lines); }
    // A key that cannot be read gives "<missing>", which keeps it apart from a key that is there
    // with an empty value.
    std::string Key(const char* key) const {
        std::string value;
        return kv::IniReadString("nuroremote", key, "", &value, (folder / "kolvanto.ini").c_str()) ? value : "<missing>";
    }
    // A real click on the Qt button runs the dialog's own handlers, which setting the check state
    // directly might not do. The ASSERT ends only this helper, not the test that called it.
    static void Press(platform::ui::CDialog& d, int id) {
        auto* button = qobject_cast<QAbstractButton*>(d.GetDlgItem(id)->GetWidget());
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    static bool Checked(platform::ui::CDialog& d, int id) { return d.IsDlgButtonChecked(id) == 1; }
    static bool Enabled(platform::ui::CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }

    kvtest::TempFolder folder;
    platform::MessageBoxRecorder boxes;
    std::string savedProgram;
};

TEST_F(RemoteDialogTest, OpensWithTheDialogDefaultsOfMissingKeys) {
    Settings("");
    CRemoteDlg d;
    ASSERT_TRUE(d.Create(CRemoteDlg::IDD));
    EXPECT_EQ(d.GetDlgItemText(CRemoteDlg::IDC_PRINT_PORT), "1024");
    EXPECT_EQ(d.GetDlgItemText(CRemoteDlg::IDC_PRINT_AE), "ARCHIV");
    EXPECT_EQ(d.GetDlgItemText(CRemoteDlg::IDC_DICOM_ROOT), "1.2.392.200036");
    // The store port has no default: with its key missing the field stays empty, unlike the print
    // port with its 1024.
    EXPECT_EQ(d.GetDlgItemText(CRemoteDlg::IDC_STORE_PORT), "");
    EXPECT_TRUE(Checked(d, CRemoteDlg::IDC_STORE_SERVER));
    EXPECT_TRUE(Checked(d, CRemoteDlg::IDC_PRIORITY_IDLE));
    EXPECT_FALSE(Checked(d, CRemoteDlg::IDC_MULTI_ORDER));
    // With "Multiple work list" off by default, the dependent check box starts disabled.
    EXPECT_FALSE(Enabled(d, CRemoteDlg::IDC_NO_AUTO_ORDER));
    EXPECT_EQ(d.GetWindowText(), "Remoteeinstellungen");
    // A look at the laid-out dialog.
    if (QWidget* w = d.GetWidget()) {
        w->adjustSize();
        const char* out = std::getenv("KV_SCREENSHOT_DIR");
        // The picture is saved only when KV_SCREENSHOT_DIR is set and not empty; an ordinary run
        // writes nothing.
        if (out && *out) w->grab().toImage().save(QString::fromStdString(std::string(out) + "/remote_dialog.png"));
    }
    d.DestroyWindow();
}

TEST_F(RemoteDialogTest, NoAutomaticWorkListShowsCheckedOnlyWithMultipleWorkList) {
    struct Case {
        const char* multi;
        // Only the exact value 1 turns "multi_auf" on: with "2" the other box is cleared and
        // disabled just as with "0", although noautoauf is 1 in the file.
        const char* noAuto;
        bool checked, enabled;
    } cases[] = {{"1", "1", true, true}, {"1", "0", false, true}, {"0", "1", false, false}, {"2", "1", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.multi) + "/" + c.noAuto);
        Settings(std::string("multi_auf=") + c.multi + "\nnoautoauf=" + c.noAuto + "\n");
        CRemoteDlg d;
        ASSERT_TRUE(d.Create(CRemoteDlg::IDD));
        EXPECT_EQ(Checked(d, CRemoteDlg::IDC_NO_AUTO_ORDER), c.checked);
        EXPECT_EQ(Enabled(d, CRemoteDlg::IDC_NO_AUTO_ORDER), c.enabled);
        d.DestroyWindow();
    }
    // Clearing "Multiple work list" clears and disables the other; setting it enables it again.
    Settings("multi_auf=1\nnoautoauf=1\n");
    CRemoteDlg d;
    ASSERT_TRUE(d.Create(CRemoteDlg::IDD));
    Press(d, CRemoteDlg::IDC_MULTI_ORDER);
    EXPECT_FALSE(Checked(d, CRemoteDlg::IDC_NO_AUTO_ORDER));
    EXPECT_FALSE(Enabled(d, CRemoteDlg::IDC_NO_AUTO_ORDER));
    // Switching the first box on again does not bring back the old check mark: after the round
    // trip the second box is enabled but stays cleared.
    Press(d, CRemoteDlg::IDC_MULTI_ORDER);
    EXPECT_TRUE(Enabled(d, CRemoteDlg::IDC_NO_AUTO_ORDER));
    EXPECT_FALSE(Checked(d, CRemoteDlg::IDC_NO_AUTO_ORDER));
    d.DestroyWindow();
}

TEST_F(RemoteDialogTest, OkWritesEveryKeyAndSetsTheRunTimeValues) {
    // Every value differs from the dialog's defaults where it is checked later, and the keys of
    // the print peer and the DICOM root are left out on purpose, so that OK has to write their
    // defaults.
    Settings("dicoms_aep=OWNSCP\ndicoms_portp=104\ndicoms_ipu=10.0.0.9\ndicoms_portu=11112\ndicoms_aeu=OWNSCU\n"
             "dicoms_acu=PACS\ndicomr_ipu=reader\ndicomr_portu=105\ndicomr_aeu=RDOWN\ndicomr_acu=RDPEER\n"
             "ris_pfad=c:\\ris\nris_name=ris.txt\nmulti_auf=1\nnoautoauf=0\npriority=0\nct_pr_st=0\ndicoms_ext=1\n");
    CRemoteDlg d;
    ASSERT_TRUE(d.Create(CRemoteDlg::IDD));
    EXPECT_EQ(d.GetDlgItemText(CRemoteDlg::IDC_STORE_HOST), "10.0.0.9");
    EXPECT_EQ(d.GetDlgItemText(CRemoteDlg::IDC_RIS_PATH), "c:\\ris");
    EXPECT_TRUE(Checked(d, CRemoteDlg::IDC_PRINT_SERVER));
    EXPECT_TRUE(Checked(d, CRemoteDlg::IDC_PRIORITY_NORMAL));
    EXPECT_TRUE(Checked(d, CRemoteDlg::IDC_EXTERNAL));
    // The IP names hold at most 20 characters.
    auto* host = qobject_cast<QLineEdit*>(d.GetDlgItem(CRemoteDlg::IDC_READER_HOST)->GetWidget());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->maxLength(), 20);
    // The leading zeros show that the port goes through a number: "00104" is stored as "104" in
    // the file and as 104 in RemoteNodes.
    d.SetDlgItemText(CRemoteDlg::IDC_STORE_PORT, "00104");
    // This box can be clicked because the file has multi_auf=1; the click turns noautoauf from 0
    // to 1.
    Press(d, CRemoteDlg::IDC_NO_AUTO_ORDER);
    // Choosing the idle priority changes the key from 0, shown as normal, to 1.
    Press(d, CRemoteDlg::IDC_PRIORITY_IDLE);
    Press(d, platform::IDOK);

    EXPECT_EQ(Key("dicoms_portu"), "104");
    EXPECT_EQ(Key("dicoms_portp"), "104");
    // These three keys were not in the file, so OK writes what the dialog showed and not only what
    // was changed.
    EXPECT_EQ(Key("dicomprt_port"), "1024");
    EXPECT_EQ(Key("dicomprt_ae"), "ARCHIV");
    EXPECT_EQ(Key("dicom_root"), "1.2.392.200036");
    EXPECT_EQ(Key("dicomr_acu"), "RDPEER");
    EXPECT_EQ(Key("multi_auf"), "1");
    EXPECT_EQ(Key("noautoauf"), "1");
    EXPECT_EQ(Key("priority"), "1");
    EXPECT_EQ(Key("ct_pr_st"), "0");
    EXPECT_EQ(Key("dicoms_ext"), "1");
    // The same OK must also reach the run-time values; otherwise the new peer would be in the file
    // while the running program kept the old one.
    EXPECT_STREQ(shell::RemoteNodes.storeHost, "10.0.0.9");
    EXPECT_EQ(shell::RemoteNodes.storePeerPort, 104);
    EXPECT_STREQ(shell::RemoteNodes.storeCalledTitle, "PACS");
    EXPECT_EQ(shell::RemoteNodes.readerPort, 105);
    EXPECT_EQ(shell::RemoteNodes.noAutoOrder, 1);
    EXPECT_EQ(shell::RemoteNodes.priority, 1);
    EXPECT_EQ(shell::RemoteNodes.ctPrintStack, 0);
}

}  // namespace

namespace {

// The start-up code reaches the dialog through a bound service, not by a direct call. The services
// are emptied first, so that a remoteSettingsDialog found afterwards can only come from
// BindTransferStartupDialogs.
TEST(RemoteStartupDialogs, BindingGivesTheStartUpTheDialogAndTheResendNotices) {
    shell::BindStartupServices({});
    transfer::ui::BindTransferStartupDialogs();
    EXPECT_TRUE(static_cast<bool>(shell::BoundStartupServices().remoteSettingsDialog));
    // Both bindings are global and are emptied again, so that later tests do not meet the real
    // dialog or the real notice windows.
    shell::BindStartupServices({});
    transfer::BindResendNoticeSink({});
    // Both notices are templates of three lines that open modeless.
    for (unsigned id : {transfer::kPicoutNoticeTemplate, transfer::kBufoutNoticeTemplate}) {
        SCOPED_TRACE(id);
        const platform::ui::DialogTemplate* t = platform::ui::FindDialogTemplate(id);
        ASSERT_NE(t, nullptr);
        platform::ui::CDialog notice(id);
        // Create without a parent and without a modal loop returns at once, so the test can
        // destroy the notice itself.
        ASSERT_TRUE(notice.Create());
        notice.DestroyWindow();
    }
}

}  // namespace
