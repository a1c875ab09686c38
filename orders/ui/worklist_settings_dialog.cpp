/*
 * Edits the worklist service and query settings held in one section of an ini file. OnInitDialog
 * loads the controls from the file through two tables that pair a control with its key. OnOK goes
 * the other way: it reads the controls, updates the shared WorklistSettings and writes the file.
 * Nothing is stored before OK, so cancelling leaves both unchanged.
 */
#include "orders/ui/worklist_settings_dialog.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/settings_file.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace orders::ui {

namespace {

constexpr char kWsFile[] = "kolvanto.ini";
constexpr char kWsSection[] = "nurowork";

struct WsTextControl {
    int id;
    const char* key;
    const char* defaultText;
};

// Used for loading only; OnOK writes the same keys one by one, so a new entry here needs a
// matching write there. The last field is shown when the key is missing.
constexpr WsTextControl kWsTexts[] = {
    {CAdjWorklist::IDC_SERVICE_TITLE, "dicomw_acp", ""},  {CAdjWorklist::IDC_SERVICE_PORT, "dicomw_portp", "104"},
    {CAdjWorklist::IDC_OWN_TITLE, "dicomw_aeu", ""},      {CAdjWorklist::IDC_CALLED_TITLE, "dicomw_acu", ""},
    {CAdjWorklist::IDC_QUERY_HOST, "dicomw_ipu", ""},     {CAdjWorklist::IDC_QUERY_PORT, "dicomw_portu", "104"},
    {CAdjWorklist::IDC_TIME_SLOT, "dicomw_tdifu", "0"},
};

constexpr WsTextControl kWsChecks[] = {
    {CAdjWorklist::IDC_NO_NEW_VR, "dicomw_nonewvr", nullptr},
    {CAdjWorklist::IDC_ACCEPT_INCOMPLETE, "dicomw_noreject", nullptr},
    {CAdjWorklist::IDC_INI_TO_WORKLIST, "initowl", nullptr},
};

void WsWrite(const char* key, const std::string& value) { kv::IniWriteString(kWsSection, key, value.c_str(), kWsFile); }

}  // namespace

CAdjWorklist::CAdjWorklist(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CAdjWorklist::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // kWsFile has no path, so the current folder decides which file is meant. OnOK sets it again
    // for the same reason.
    platform::SetCurrentFolder(shell::RootFolder());
    for (const WsTextControl& c : kWsTexts) {
        char value[256] = {};
        kv::IniReadString(kWsSection, c.key, c.defaultText, value, sizeof value, kWsFile);
        SetDlgItemText(c.id, value);
    }
    // Only the value 1 ticks a box; a missing key reads as 0 and any other number also leaves it
    // clear.
    for (const WsTextControl& c : kWsChecks)
        CheckDlgButton(c.id, kv::IniReadInt(kWsSection, c.key, 0, kWsFile) == 1 ? 1 : 0);
    return true;
}

void CAdjWorklist::OnOK() {
    platform::SetCurrentFolder(shell::RootFolder());
    shell::WorklistSettingsData& w = shell::WorklistSettings;
    // A number that does not fit reads as 0, like any other invalid number: a port above
    // 65535 must not wrap to some other port.
    auto port = [this](int id) {
        // The check comes before the narrowing: 65535 stays, while 70000 gives 0 instead of
        // wrapping to 4464.
        const platform::UINT v = GetDlgItemInt(id, nullptr, false);
        return static_cast<std::uint16_t>(v > 65535 ? 0 : v);
    };
    GetDlgItemText(IDC_SERVICE_TITLE, w.ownTitle, 256);
    w.ownPort = port(IDC_SERVICE_PORT);
    // The file gets the held value, not the control's text, so memory and file agree even after a
    // text was cut or a number replaced.
    WsWrite("dicomw_acp", w.ownTitle);
    WsWrite("dicomw_portp", std::to_string(w.ownPort));
    w.noNewVr = IsDlgButtonChecked(IDC_NO_NEW_VR) ? 1 : 0;
    WsWrite("dicomw_nonewvr", w.noNewVr ? "1" : "0");
    w.noReject = IsDlgButtonChecked(IDC_ACCEPT_INCOMPLETE) ? 1 : 0;
    WsWrite("dicomw_noreject", w.noReject ? "1" : "0");
    GetDlgItemText(IDC_OWN_TITLE, w.queryTitle, 256);
    GetDlgItemText(IDC_CALLED_TITLE, w.calledTitle, 256);
    GetDlgItemText(IDC_QUERY_HOST, w.queryHost, 21);
    w.queryPort = port(IDC_QUERY_PORT);
    // Limited to 48 while still unsigned: 100 becomes 48, and a huge entry cannot turn negative in
    // the cast to int.
    w.timeDifference = static_cast<int>(std::min<platform::UINT>(GetDlgItemInt(IDC_TIME_SLOT, nullptr, false), 48));
    WsWrite("dicomw_aeu", w.queryTitle);
    WsWrite("dicomw_acu", w.calledTitle);
    WsWrite("dicomw_ipu", w.queryHost);
    WsWrite("dicomw_portu", std::to_string(w.queryPort));
    WsWrite("dicomw_tdifu", std::to_string(w.timeDifference));
    WsWrite("initowl", IsDlgButtonChecked(IDC_INI_TO_WORKLIST) ? "1" : "0");
    CDialog::OnOK();
}

void RunWorklistSettingsDialog(platform::ui::CWnd* parent) { CAdjWorklist(parent).DoModal(); }

}  // namespace orders::ui
