/*
 * Fills the About box as it opens: the caption, a product line naming the language in use, and the
 * version fixed at build time.
 */
#include "app/ui/about_dialog.h"

#include <string>

#include "base/message_text.h"
#include "build_info.h"
#include "controls/ui/dialog_texts.h"
#include "shell/language.h"
#include "shell/shell_state.h"

namespace app::ui {

const char* ProgramVersionText() { return KV_VERSION_STRING; }

CAboutDlg::CAboutDlg() : CDialog(IDD) {}

CAboutDlg::~CAboutDlg() = default;

const platform::MessageMap& CAboutDlg::Map() {
    // Adds no handlers of its own; messages are looked up through the base dialog's map it links
    // to.
    static const platform::MessageMap map(&CDialog::Map(), {});
    return map;
}

bool CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    SetWindowText(controls::ui::FormatOneText(kv::Translate("Info on %s"), shell::ProgramDisplayName));
    // The language as the resources name it, from its second character on ("_en" shows "en").
    std::string line = shell::ProgramDisplayName;
    // The first character is tested before the pointer steps over it, so an empty code is not read
    // past its terminator and shows "[DE]".
    line += shell::LanguageCode[0] ? std::string(" [") + (shell::LanguageCode + 1) + "]" : std::string(" [DE]");
    SetDlgItemText(IDC_PRODUCT_LINE, line);
    SetDlgItemText(IDC_VERSION_LINE, controls::ui::FormatOneText(kv::Translate("Version %s"), ProgramVersionText()));
    return false;
}

}  // namespace app::ui
