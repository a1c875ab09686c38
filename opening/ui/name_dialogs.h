#pragma once
// The small dialogs that ask for one name or path: the name of an archive copy or work list
// entry (CAuftrag), a file name for a hand-over (CFilename) and the image search path
// (CPicSearch). Local objects of their callers, run modally.
#include <string>

#include "platform/ui/dialog.h"

namespace opening::ui {

inline constexpr int kNameTextLimit = 255;

class CAuftrag : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 1017;
    static constexpr int IDC_NAME = 1962;
    CAuftrag() : CDialog(IDD) {}

    // The text shown (UTF-8, cut to 255 characters); after OK the text typed, in the OEM code page,
    // and as typed (UTF-8) in typedUtf8.
    std::string text;
    std::string typedUtf8;
    bool cancelAllowed = true;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CFilename : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 234;
    static constexpr int IDC_NAME = 1480;
    static constexpr int IDC_START = 2106;
    CFilename() : CDialog(IDD) {}

    std::string name;          // shown, and after OK or Start the text typed (255 at most)
    bool startOffered = false;
    bool started = false;      // Start closed the dialog

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
};

class CPicSearch : public platform::ui::CDialog {
public:
    static constexpr platform::UINT IDD = 158;
    static constexpr int IDC_PATH = 1164;
    CPicSearch() : CDialog(IDD) {}

    std::string path;  // shown (259 at most); after OK the text typed, after Cancel empty

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
};

}  // namespace opening::ui
