#pragma once
// The scan profile dialogs: "Scan type" (1018) offers the eight stored profiles as buttons and,
// in edit mode, an "L" button beside each that opens "Scanner settings" (1019) for it.
#include "capture/scan_profiles.h"
#include "platform/ui/dialog.h"

namespace capture::ui {

class CScnTyp : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1018, IDC_FIRST_PROFILE = 1971, IDC_FIRST_EDIT = 1981 };
    explicit CScnTyp(platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent) {}
    int m_editMode = 0;
    ScanChoice m_choice;  // multiPage preset by the caller; both flags read after the dialog

protected:
    bool OnInitDialog() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
};

class CScnParams : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 1019, IDC_NAME = 1990, IDC_SOURCE = 1991, IDC_LEFT = 1992, IDC_RIGHT = 1993, IDC_UP = 1994,
        IDC_DOWN = 1995, IDC_DPI = 1924, IDC_BW = 1996, IDC_GREY = 1999, IDC_COLOUR = 1946, IDC_ADF = 1960,
        IDC_INTERFACE = 1926
    };
    explicit CScnParams(int profile, platform::ui::CWnd* parent = nullptr) : CDialog(IDD, parent), m_profile(profile) {}
    int m_profile;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::vector<std::string> sources_;
};

// The profile editor: "Scan type" in edit mode over the parent.
void RunScanProfileEditor(platform::ui::CWnd* parent);

}  // namespace capture::ui
