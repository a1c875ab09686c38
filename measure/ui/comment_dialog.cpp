/*
 * Fills the comment field from the caller's buffer on opening and copies it back on OK; after a
 * cancel the buffer keeps its old text.
 */
#include "measure/ui/comment_dialog.h"

#include "controls/on_screen_keyboard.h"
#include "controls/ui/dialog_texts.h"
#include "platform/ui/dialog_template.h"

namespace measure::ui {

CBemerkung::CBemerkung(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CBemerkung::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    SetDlgItemText(IDC_TEXT, text);
    platform::ui::CWnd* field = GetDlgItem(IDC_TEXT);
    if (editable) {
        controls::StartOnScreenKeyboard();
        if (field) field->SetFocus();
        // False tells the dialog that the focus is already set; true would move it to the default
        // control.
        return false;
    }
    if (field) field->SendMessage(platform::ui::EM_SETREADONLY, 1, 0);
    return true;
}

void CBemerkung::OnOK() {
    // One more for the terminating zero: 240 bytes, within the 256 of the buffer.
    GetDlgItemText(IDC_TEXT, text, kTextLength + 1);
    CDialog::OnOK();
}

}  // namespace measure::ui
