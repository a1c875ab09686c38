#pragma once
// The chooser of the preset scribor texts and its editor of one preset.
#include <string>

#include "platform/ui/dialog.h"

namespace print::ui {

class CMultiScr : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 240, IDC_FIRST_PRESET = 1527, IDC_FIRST_EDIT = 1535 };
    explicit CMultiScr(platform::ui::CWnd* parent = nullptr);
    // Set when a preset was clicked (the dialog then ends with 0).
    std::string chosenText;
    bool chosen = false;

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    // Caption and state of preset button i from its stored name (cut to maxChars).
    void ShowPreset(int i, int maxChars);
};

class CMultScrLn : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 241, IDC_CAPTION = 1536, IDC_TEXT = 1537 };
    explicit CMultScrLn(platform::ui::CWnd* parent = nullptr);
    int preset = 0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

// The chooser for the print page rendering: 1 and the text when a preset was clicked.
int RunMultiScriborDialog(char* text, std::size_t size);

}  // namespace print::ui
