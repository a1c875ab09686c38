/*
 * Lets the user edit the [remoteprint] settings in a dialog. ShowSettings fills the controls from
 * a given file: the one at KolvantoIniPath on opening, the server's settings file in OnDefault.
 * OnOK is the step that stores, writing to the first of these files and putting the path into
 * shell::Folders as well.
 */
#include "print/ui/remote_printer_dialog.h"

#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "controls/ui/dialog_texts.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "print/print_settings.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace print::ui {
namespace {

struct LimitBox {
    const char* key;
    int id;
};
// Pairs each key with its check box. ShowSettings and OnOK both loop over this table, so a new row
// is loaded and stored without further code.
constexpr LimitBox kLimitBoxes[] = {{"C16WPrint", CRemPrtDlg::IDC_LIMIT_WINDOWS},
                                    {"C16RPrint", CRemPrtDlg::IDC_LIMIT_REMOTE},
                                    {"C16Laser", CRemPrtDlg::IDC_LIMIT_LASER}};

}  // namespace

CRemPrtDlg::CRemPrtDlg(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

void CRemPrtDlg::ShowSettings(const char* file) {
    std::string path;
    kv::IniReadString("remoteprint", "PrPath", "", &path, file);
    // A file without a PrPath shows the folder now in use instead of an empty box.
    SetDlgItemText(IDC_PATH, path.empty() ? std::string(shell::Folders.remotePrintPath) : path);
    for (const LimitBox& b : kLimitBoxes) CheckDlgButton(b.id, kv::IniReadInt("remoteprint", b.key, 0, file) == 1 ? 1 : 0);
    SetDlgItemInt(IDC_REM_GAMMA, static_cast<platform::UINT>(ClampPrintGamma(kv::IniReadInt("remoteprint", "Rem_Gamma", 100, file))));
    SetDlgItemInt(IDC_WIN_GAMMA, static_cast<platform::UINT>(ClampPrintGamma(kv::IniReadInt("remoteprint", "Win_Gamma", 100, file))));
}

bool CRemPrtDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    ShowSettings(shell::KolvantoIniPath().c_str());
    if (platform::ui::CWnd* edit = GetDlgItem(IDC_PATH)) edit->EnableWindow(shell::InstallationMode != 0);
    return true;
}

// The controls are read before CDialog::OnOK, which closes the dialog. The path buffer takes 260
// characters and the final zero.
void CRemPrtDlg::OnOK() {
    const std::string ini = shell::KolvantoIniPath();
    const char* file = ini.c_str();
    char path[261] = {};
    GetDlgItemText(IDC_PATH, path, sizeof path);
    kv::CopyText(shell::Folders.remotePrintPath, path);
    kv::IniWriteString("remoteprint", "PrPath", path, file);
    for (const LimitBox& b : kLimitBoxes)
        kv::IniWriteString("remoteprint", b.key, IsDlgButtonChecked(b.id) == 1 ? "1" : "0", file);
    const struct {
        int id;
        const char* key;
    } gammas[] = {{IDC_WIN_GAMMA, "Win_Gamma"}, {IDC_REM_GAMMA, "Rem_Gamma"}};
    for (const auto& g : gammas) {
        // Clamped on saving as on loading, so a typed value outside the range is not stored as it
        // stands.
        const int value = ClampPrintGamma(static_cast<int>(GetDlgItemInt(g.id)));
        kv::IniWriteString("remoteprint", g.key, std::to_string(value).c_str(), file);
    }
    CDialog::OnOK();
}

// Changes the controls alone: Cancel still discards the server's values, and OnOK saves them to
// the KolvantoIniPath file.
void CRemPrtDlg::OnDefault() {
    const std::string& file = shell::ServerLocation.settingsFile;
    if (file.empty() || !platform::FileExists(file)) {
        kv::ShowCodedMessage("12212", "'NUROPATH.INI' is not available or not accessible on the server!");
        return;
    }
    ShowSettings(file.c_str());
}

bool CRemPrtDlg::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) == IDC_DEFAULT) {
        OnDefault();
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

}  // namespace print::ui
