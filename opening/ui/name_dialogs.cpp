/*
 * Shows one text in a modal dialog and hands back what the user typed. The caller fills the public
 * members before running the dialog, OnInitDialog puts them into the edit field, and OnOK reads
 * the field back before the base class ends the dialog. Text is cut to the same limit on the way
 * in and out.
 */
#include "opening/ui/name_dialogs.h"

#include "base/message_text.h"
#include "base/text_utils.h"
#include "controls/on_screen_keyboard.h"
#include "controls/ui/dialog_texts.h"
#include "platform/codepage.h"
#include "platform/message_box.h"

namespace opening::ui {
namespace {

constexpr std::size_t kPicSearchPathLimit = 259;

void FocusNameItem(platform::ui::CDialog* dialog, int id) {
    if (platform::ui::CWnd* item = dialog->GetDlgItem(id)) item->SetFocus();
}

void RemoveNameItem(platform::ui::CDialog* dialog, int id) {
    if (platform::ui::CWnd* item = dialog->GetDlgItem(id)) item->ShowWindow(platform::SW_HIDE);
}

// The first `letters` letters of a UTF-8 text.
std::string FirstLettersUtf8(const std::string& utf8, std::size_t letters) {
    std::size_t end = 0;
    // Bytes of the form 10xxxxxx continue a letter and are not counted, so a letter is never
    // split. With "äbc" (4 bytes) and 2 letters the loop stops at the lead byte of "c" and 3 bytes
    // are returned.
    for (std::size_t counted = 0; end < utf8.size(); ++end)
        if ((static_cast<unsigned char>(utf8[end]) & 0xC0) != 0x80 && counted++ == letters) break;
    return utf8.substr(0, end);
}

}  // namespace

bool CAuftrag::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    if (!cancelAllowed) RemoveNameItem(this, platform::IDCANCEL);
    if (platform::ui::CWnd* item = GetDlgItem(IDC_NAME)) item->SetWindowTextUtf8(FirstLettersUtf8(text, static_cast<std::size_t>(kNameTextLimit)));
    // Returning false after this tells the dialog code that the focus is already set; true would
    // move it to the first control.
    FocusNameItem(this, IDC_NAME);
    return false;
}

void CAuftrag::OnOK() {
    platform::ui::CWnd* item = GetDlgItem(IDC_NAME);
    typedUtf8 = item ? FirstLettersUtf8(item->GetWindowTextUtf8(), static_cast<std::size_t>(kNameTextLimit)) : std::string();
    text = kv::AnsiToOemText(platform::Utf8ToCp1252(typedUtf8));
    CDialog::OnOK();
}

bool CFilename::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    if (startOffered)
        SetDlgItemText(IDC_START, kv::Translate("Start"));
    else
        RemoveNameItem(this, IDC_START);
    SetDlgItemText(IDC_NAME, name.substr(0, kNameTextLimit));
    FocusNameItem(this, IDC_NAME);
    return false;
}

void CFilename::OnOK() {
    started = false;
    name = GetDlgItemText(IDC_NAME).substr(0, kNameTextLimit);
    CDialog::OnOK();
}

bool CFilename::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    // A high word of 0 is the button's click. Start ends the dialog itself, because going through
    // OnOK would set started back to false.
    if (platform::LOWORD(wParam) == IDC_START && platform::HIWORD(wParam) == 0) {
        name = GetDlgItemText(IDC_NAME).substr(0, kNameTextLimit);
        started = true;
        EndDialog(platform::IDOK);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

bool CPicSearch::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    controls::StartOnScreenKeyboard();
    SetDlgItemText(IDC_PATH, path.substr(0, kPicSearchPathLimit));
    FocusNameItem(this, IDC_PATH);
    return false;
}

void CPicSearch::OnOK() {
    path = GetDlgItemText(IDC_PATH).substr(0, kPicSearchPathLimit);
    CDialog::OnOK();
}

void CPicSearch::OnCancel() {
    // An empty path is how the caller recognises Cancel.
    path.clear();
    CDialog::OnCancel();
}

}  // namespace opening::ui
