/*
 * Runs the modal journal for one image record, in a human or a veterinary form. The base class
 * implements the control interface that the capture functions work through; the dialogs pass
 * themselves in, so filling, checking and saving are done outside them. RunVideoJournal picks the
 * form and sets the record before DoModal, because the human form already reads it in
 * OnInitDialog. OK closes the dialog only when the save reports success.
 */
#include "capture/ui/journal_dialogs.h"

#include "controls/on_screen_keyboard.h"
#include "controls/ui/dialog_texts.h"
#include "platform/ui/dialog_template.h"
#include "shell/settings_startup.h"

namespace capture::ui {

CJournalBase::CJournalBase(platform::UINT templateId, platform::ui::CWnd* parent) : CDialog(templateId, parent) {
    keyboard.show = controls::ShowOnScreenKeyboard;
}

std::string CJournalBase::Text(int id) { return GetDlgItemText(id); }
void CJournalBase::SetText(int id, const std::string& text) { SetDlgItemText(id, text); }
void CJournalBase::SetTextUtf8(int id, const std::string& utf8) {
    if (platform::ui::CWnd* c = GetDlgItem(id)) c->SetWindowTextUtf8(utf8);
}
std::string CJournalBase::TextUtf8(int id) {
    platform::ui::CWnd* c = GetDlgItem(id);
    return c ? c->GetWindowTextUtf8() : std::string();
}
bool CJournalBase::Checked(int id) { return IsDlgButtonChecked(id) == 1; }
void CJournalBase::SetChecked(int id, bool checked) { CheckDlgButton(id, checked ? 1 : 0); }
void CJournalBase::Enable(int id, bool enable) {
    if (platform::ui::CWnd* c = GetDlgItem(id)) c->EnableWindow(enable);
}
void CJournalBase::Focus(int id) {
    if (platform::ui::CWnd* c = GetDlgItem(id)) c->SetFocus();
}
// The list is emptied before the entries go in, so a repeated call replaces them instead of
// appending.
void CJournalBase::SetPracticeList(const std::vector<std::string>& entries) {
    platform::ui::CWnd* combo = GetDlgItem(capture::kJournalPractice);
    if (!combo) return;
    combo->SendMessage(platform::ui::CB_RESETCONTENT, 0, 0);
    for (const std::string& e : entries)
        combo->SendMessage(platform::ui::CB_ADDSTRING, 0, reinterpret_cast<platform::LPARAM>(e.c_str()));
}

// Called ahead of the fill, so veterinary_ is already right for focus notices the fill sets off.
void CJournalBase::StartJournal(bool veterinary) {
    veterinary_ = veterinary;
    controls::ui::TranslateWindowTexts(this);
    controls::StartOnScreenKeyboard();
}

bool CJournalBase::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    // The notice code sits in the high word of wParam and the control id in the low word.
    if (platform::HIWORD(wParam) == platform::ui::EN_SETFOCUS) {
        capture::VideoJournalFieldFocus(static_cast<int>(platform::LOWORD(wParam)), veterinary_, keyboard);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CJournalBase::OnCancel() { EndDialog(capture::kJournalResultAbandoned); }

bool CJournalBase::DestroyWindow() {
    controls::CloseOnScreenKeyboard();
    return CDialog::DestroyWindow();
}

bool CVidJourn::OnInitDialog() {
    CDialog::OnInitDialog();
    StartJournal(false);
    // Worked out once and kept, so that the fill and the later check in OnOK go by the same
    // answer.
    m_genderNotApplicable = capture::JournalGenderNotApplicable(m_record);
    capture::FillVideoJournal(*this, false, m_genderNotApplicable);
    // By MFC convention, false leaves the focus where the handler put it instead of moving it to
    // the first control.
    return false;
}

void CVidJourn::OnOK() {
    // With another result the dialog stays open and keeps the entries for correction.
    if (capture::CheckAndSaveVideoJournal(*this, m_record, m_genderNotApplicable) == capture::kJournalResultSaved)
        EndDialog(capture::kJournalResultSaved);
}

bool CVetVidJourn::OnInitDialog() {
    CDialog::OnInitDialog();
    StartJournal(true);
    capture::FillVideoJournal(*this, true, false);
    return false;
}

void CVetVidJourn::OnOK() {
    if (capture::CheckAndSaveVetJournal(*this, m_record) == capture::kJournalResultSaved)
        EndDialog(capture::kJournalResultSaved);
}

int RunVideoJournal(platform::ui::CWnd* parent, ImageRecord* record) {
    if (shell::VeterinaryVersion) {
        CVetVidJourn journal(parent);
        journal.m_record = record;
        return static_cast<int>(journal.DoModal());
    }
    CVidJourn journal(parent);
    journal.m_record = record;
    return static_cast<int>(journal.DoModal());
}

}  // namespace capture::ui
