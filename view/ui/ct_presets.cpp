/*
 * Runs two dialogs over one table of CT presets kept in the settings file: an editor that writes
 * names, centres and widths back, and a chooser that applies one preset to the document's record.
 * Both read the file when they open, so a saved edit reaches the chooser at its next opening. The
 * view's command opens the chooser modally and then updates the document's views.
 */
#include "view/ui/ct_presets.h"

#include <cstdio>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "controls/ui/dialog_texts.h"
#include "platform/wait_cursor.h"
#include "shell/shell_state.h"
#include "view/ui/kolvan32_view.h"

namespace view::ui {

CAdjCTVor::CAdjCTVor(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CAdjCTVor::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    CtPreset presets[kCtPresetCount];
    ReadCtPresets(shell::KolvantoIniPath().c_str(), presets);
    // Each column is a run of consecutive control ids, so the preset's index is the offset in all
    // three: preset 3 uses 1858, 1866 and 1874.
    for (int i = 0; i < kCtPresetCount; ++i) {
        char text[32];
        SetDlgItemText(IDC_NAME + i, presets[i].name);
        std::snprintf(text, sizeof text, "%ld", presets[i].centre);
        SetDlgItemText(IDC_CENTRE + i, text);
        std::snprintf(text, sizeof text, "%ld", presets[i].width);
        SetDlgItemText(IDC_WIDTH + i, text);
    }
    return true;
}

// A return of 0 from WriteCtPresets counts as success; anything else is printed as the rejected
// value, with widthFailed choosing the text and the message code.
bool CAdjCTVor::Store(const char* file, const char* centreCode, const char* widthCode) {
    CtPreset presets[kCtPresetCount];
    for (int i = 0; i < kCtPresetCount; ++i) {
        presets[i].name = GetDlgItemText(IDC_NAME + i);
        presets[i].centre = CtPresetNumber(GetDlgItemText(IDC_CENTRE + i));
        presets[i].width = CtPresetNumber(GetDlgItemText(IDC_WIDTH + i));
    }
    bool widthFailed = false;
    const int failed = WriteCtPresets(file, presets, &widthFailed);
    if (failed == 0) return true;
    const char* text = widthFailed ? "Specified value for Window-WIDTH %d outside of the authorized section!"
                                   : "Specified value for Window-CENTER %d outside of the authorized section!";
    char shown[256];
    // The translated text is the format string, so a translation must keep the single %d.
    std::snprintf(shown, sizeof shown, kv::Translate(text), failed);
    kv::ShowCodedText(widthFailed ? widthCode : centreCode, shown);
    return false;
}

void CAdjCTVor::OnOK() {
    // After a rejected value the dialog stays open with the edits as typed.
    if (Store(shell::KolvantoIniPath().c_str(), "11312", "11313")) CDialog::OnOK();
}

bool CAdjCTVor::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) == IDC_SET_CD) {
        Store(shell::ViewerCdKolvantoIniPath().c_str(), "12231", "12232");
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

CCTVor::CCTVor(CKolvan32Doc* doc, platform::ui::CWnd* parent) : CDialog(IDD, parent), doc_(doc) {}

bool CCTVor::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    ReadCtPresets(shell::KolvantoIniPath().c_str(), presets_);
    bool any = false;
    for (int i = 0; i < kCtPresetCount; ++i) {
        const bool defined = !presets_[i].name.empty();
        any = any || defined;
        // A preset counts as defined by its name alone; an unnamed one at index 2 shows "3" on a
        // disabled button.
        SetDlgItemText(IDC_FIRST + i, defined ? presets_[i].name : std::to_string(i + 1));
        if (platform::ui::CWnd* button = GetDlgItem(IDC_FIRST + i)) button->EnableWindow(defined);
    }
    if (!any) {
        kv::ShowCodedMessage("11039", "No CT presets available. Please define your settings first!");
        EndDialog(-1);
    }
    return true;
}

bool CCTVor::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    if (id >= static_cast<int>(IDC_FIRST) && id < static_cast<int>(IDC_FIRST) + kCtPresetCount && doc_) {
        // The offset from the first button is the index: id 1849 picks presets_[2].
        const CtPreset& p = presets_[id - IDC_FIRST];
        {
            platform::WaitCursorScope wait;
            ApplyCtPreset(&doc_->record, p.centre, p.width);
        }
        EndDialog(0);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CKolvan32View::OnCtPresets() {
    CKolvan32Doc* doc = GetDocument();
    if (!doc) return;
    CCTVor(doc, this).DoModal();
    // The dialog's result is not looked at, so the views update after a cancel too.
    doc->record.displayChanged = 1;
    doc->UpdateAllViews(nullptr);
}

void CKolvan32View::OnUpdateCtPresets(platform::CCmdUI* ui) { ui->Enable(CtPresetsEnabled(Record())); }

}  // namespace view::ui
