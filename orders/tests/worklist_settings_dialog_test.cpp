// Dialog 287: the worklist settings shown from the file and written back with the held record.
#include "orders/ui/worklist_settings_dialog.h"

#include <QAbstractButton>

#include <filesystem>
#include <string>

#include "base/settings_file.h"
#include "orders/tests/orders_fixture.h"
#include "platform/paths.h"
#include "platform/window_messages.h"
#include "shell/language.h"

namespace {

using orders::ui::CAdjWorklist;

// Keeps the ini file under the fixture's root; both helpers and the tests go through this one
// path, so what a dialog writes is read back from the same file.
class WorklistSettingsDialogTest : public orderstest::OrdersTest {
protected:
    std::string Kolvanto() const { return root / "kolvanto.ini"; }
    std::string Read(const char* key) const {
        char text[64];
        // The marker tells a key that was not written from one written empty, which the empty
        // value expected for dicomw_acu depends on.
        return kv::IniReadString("nurowork", key, "<missing>", text, sizeof text, Kolvanto().c_str()) ? text
                                                                                                     : "<missing>";
    }
    static void Press(platform::ui::CDialog& d, int id) {
        // The control id goes in the low word and the click notification in the high word, as a
        // real button click would send them.
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, platform::BN_CLICKED), 0);
    }
};

TEST_F(WorklistSettingsDialogTest, ShowsTheFileAndWritesWhatOkTakes) {
    // Only three keys are given, so the ports of 104 and the time slot of 0 checked below are what
    // the dialog shows for absent keys.
    kvtest::WriteFileBytes(Kolvanto(), "[nurowork]\ndicomw_acp=WLAE\ndicomw_nonewvr=2\ndicomw_noreject=1\n");
    CAdjWorklist d;
    ASSERT_TRUE(d.Create(CAdjWorklist::IDD));
    EXPECT_EQ(d.GetDlgItemText(CAdjWorklist::IDC_SERVICE_TITLE), "WLAE");
    EXPECT_EQ(d.GetDlgItemText(CAdjWorklist::IDC_SERVICE_PORT), "104");
    EXPECT_EQ(d.GetDlgItemText(CAdjWorklist::IDC_QUERY_PORT), "104");
    EXPECT_EQ(d.GetDlgItemText(CAdjWorklist::IDC_TIME_SLOT), "0");
    EXPECT_EQ(d.IsDlgButtonChecked(CAdjWorklist::IDC_NO_NEW_VR), 0u);  // 2 is not 1
    EXPECT_EQ(d.IsDlgButtonChecked(CAdjWorklist::IDC_ACCEPT_INCOMPLETE), 1u);
    EXPECT_EQ(d.IsDlgButtonChecked(CAdjWorklist::IDC_INI_TO_WORKLIST), 0u);

    // The entries go past their limits: 70000 is above the highest port, the host name has 25
    // letters where 20 are kept, -5 is negative, and 60 exceeds the 48 that the time slot is held
    // to.
    d.SetDlgItemText(CAdjWorklist::IDC_SERVICE_PORT, "70000");
    d.SetDlgItemText(CAdjWorklist::IDC_QUERY_HOST, "abcdefghijklmnopqrstuvwxy");
    d.SetDlgItemText(CAdjWorklist::IDC_QUERY_PORT, "-5");
    d.SetDlgItemText(CAdjWorklist::IDC_TIME_SLOT, "60");
    d.SetDlgItemText(CAdjWorklist::IDC_OWN_TITLE, "OWN");
    d.CheckDlgButton(CAdjWorklist::IDC_INI_TO_WORKLIST, 1);
    Press(d, platform::IDOK);
    d.DestroyWindow();

    // The window is gone by now, so these checks see what OK left in the shell's shared record,
    // not what the controls show.
    const shell::WorklistSettingsData& w = shell::WorklistSettings;
    EXPECT_STREQ(w.ownTitle, "WLAE");
    EXPECT_EQ(w.ownPort, 0);  // above 65535: invalid
    // The file's 2 was shown as an unchecked box, so OK stores 0 here and also replaces the 2 in
    // the file.
    EXPECT_EQ(w.noNewVr, 0);
    EXPECT_EQ(w.noReject, 1);
    EXPECT_STREQ(w.queryTitle, "OWN");
    EXPECT_STREQ(w.queryHost, "abcdefghijklmnopqrst");
    EXPECT_EQ(w.queryPort, 0);
    EXPECT_EQ(w.timeDifference, 48);
    const struct {
        const char* key;
        const char* value;
    } written[] = {{"dicomw_acp", "WLAE"},  {"dicomw_portp", "0"},    {"dicomw_nonewvr", "0"},
                   {"dicomw_noreject", "1"}, {"dicomw_aeu", "OWN"},  {"dicomw_acu", ""},
                   {"dicomw_ipu", "abcdefghijklmnopqrst"}, {"dicomw_portu", "0"}, {"dicomw_tdifu", "48"},
                   {"initowl", "1"}};
    // The key is added to a failure's output, since all rows share this one check.
    for (const auto& k : written) EXPECT_EQ(Read(k.key), k.value) << k.key;
}

TEST_F(WorklistSettingsDialogTest, CancelChangesNothing) {
    kvtest::WriteFileBytes(Kolvanto(), "[nurowork]\ndicomw_portp=105\n");
    shell::WorklistSettings.ownPort = 105;
    CAdjWorklist d;
    ASSERT_TRUE(d.Create(CAdjWorklist::IDD));
    EXPECT_EQ(d.GetDlgItemText(CAdjWorklist::IDC_SERVICE_PORT), "105");
    // 60 differs from the 105 in both the file and the record, so a value taken over by Cancel
    // would show up in either check below.
    d.SetDlgItemText(CAdjWorklist::IDC_SERVICE_PORT, "60");
    Press(d, platform::IDCANCEL);
    d.DestroyWindow();
    EXPECT_EQ(shell::WorklistSettings.ownPort, 105);
    // Comparing the whole file also catches keys that were added, not just a changed port.
    EXPECT_EQ(kvtest::ReadFileBytes(Kolvanto()), "[nurowork]\ndicomw_portp=105\n");
}

// The German workstation shows the dialog in German: its caption, labels and boxes.
TEST_F(WorklistSettingsDialogTest, SpeaksTheWorkstationsLanguage) {
    // The language files and the ini file must be in place before SetUpLanguage runs, and the
    // dialog is created only after that.
    std::filesystem::copy(kvtest::InstallFolder() + "/lang", root / "lang", std::filesystem::copy_options::recursive);
    platform::CreateFolders(root / "ini");
    kvtest::WriteFileBytes(root / "ini/aqs.ini", "[Allgemein]\nsprachversion=DE\n");
    shell::ResetLanguage();
    shell::SetUpLanguage();
    CAdjWorklist d;
    ASSERT_TRUE(d.Create(CAdjWorklist::IDD));
    EXPECT_EQ(d.GetWindowText(), "Einstellungen Arbeitsliste");
    auto shown = [&](int id) {
        platform::ui::CWnd* c = d.GetDlgItem(id);
        auto* button = c ? qobject_cast<QAbstractButton*>(c->GetWidget()) : nullptr;
        return button ? button->text().toStdString() : std::string("<none>");
    };
    EXPECT_EQ(shown(CAdjWorklist::IDC_INI_TO_WORKLIST), "INI -> Arbeitsliste");
    EXPECT_EQ(shown(CAdjWorklist::IDC_ACCEPT_INCOMPLETE), "unvollst\xC3\xA4ndige WL-Dateien annehmen");
    EXPECT_EQ(shown(platform::IDCANCEL), "Abbrechen");
    d.DestroyWindow();
    // The language is set for the process and not for this dialog, so it is reset for the tests
    // that follow.
    shell::ResetLanguage();
}

}  // namespace
