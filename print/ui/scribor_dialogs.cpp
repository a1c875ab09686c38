/*
 * Offers preset scribor texts as buttons and lets each be edited. In CMultiScr a click either
 * takes a preset's text and ends the dialog, or opens CMultScrLn for that preset.
 * RunMultiScriborDialog runs the chooser and copies the result into the caller's buffer.
 */
#include "print/ui/scribor_dialogs.h"

#include <cstdio>
#include <cstring>

#include "base/message_text.h"
#include "controls/ui/dialog_texts.h"
#include "platform/window_messages.h"
#include "print/scribor_texts.h"

namespace print::ui {

CMultiScr::CMultiScr(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

void CMultiScr::ShowPreset(int i, int maxChars) {
    const std::string caption = ReadScriborCaption(i, maxChars);
    SetDlgItemText(IDC_FIRST_PRESET + i, caption.empty() ? std::string("Scribor") : caption);
    if (platform::ui::CWnd* button = GetDlgItem(IDC_FIRST_PRESET + i)) button->EnableWindow(!caption.empty());
}

bool CMultiScr::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    for (int i = 0; i < kScriborPresetCount; ++i) ShowPreset(i, 31);
    return true;
}

bool CMultiScr::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const int id = static_cast<int>(platform::LOWORD(wParam));
    const int firstPreset = IDC_FIRST_PRESET, firstEdit = IDC_FIRST_EDIT;
    // Ids map to presets by offset: 1527 picks preset 0 and 1535 edits it. The ranges stay apart
    // for up to 8 presets; with more, this one, tested first, would take edit ids.
    if (id >= firstPreset && id < firstPreset + kScriborPresetCount) {
        const int i = id - firstPreset;
        // A disabled preset cannot be clicked; a command sent for it chooses nothing either.
        if (ReadScriborCaption(i, 31).empty()) return true;
        chosenText = ReadScriborText(i);
        chosen = true;
        EndDialog(0);
        return true;
    }
    if (id >= firstEdit && id < firstEdit + kScriborPresetCount) {
        const int i = id - firstEdit;
        CMultScrLn editor(this);
        editor.preset = i;
        editor.DoModal();
        // Refreshed whatever the editor returned, as a caption that was filled or emptied also
        // switches the pick button on or off.
        ShowPreset(i, 255);
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

CMultScrLn::CMultScrLn(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CMultScrLn::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    SetDlgItemText(IDC_CAPTION, ReadScriborCaption(preset, 255));
    SetDlgItemText(IDC_TEXT, ReadScriborText(preset));
    char title[128];
    // The translation is the format string, so it must keep the one %d. Preset 0 is shown as 1.
    std::snprintf(title, sizeof title, kv::Translate("Viziv-Ozedavu settings: %d"), preset + 1);
    SetWindowText(title);
    return true;
}

void CMultScrLn::OnOK() {
    WriteScriborPreset(preset, GetDlgItemText(IDC_CAPTION), GetDlgItemText(IDC_TEXT));
    CDialog::OnOK();
}

// Without a choice text stays untouched. The size test guards size - 1, which would wrap at 0; a
// size of 10 copies at most 9 characters and the final zero.
int RunMultiScriborDialog(char* text, std::size_t size) {
    CMultiScr chooser;
    chooser.DoModal();
    if (!chooser.chosen || size == 0) return 0;
    const std::size_t n = std::min(chooser.chosenText.size(), size - 1);
    std::memcpy(text, chooser.chosenText.data(), n);
    text[n] = '\0';
    return 1;
}

}  // namespace print::ui
