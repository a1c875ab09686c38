#pragma once
// The settings of printing: the print server's folder, the 16 MB page limits of the three print
// targets and the printer gammas ([remoteprint] of "kolvanto.ini").
#include "platform/ui/dialog.h"

namespace print::ui {

class CRemPrtDlg : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 136, IDC_PATH = 1020, IDC_LIMIT_WINDOWS = 1317, IDC_LIMIT_REMOTE = 1318, IDC_LIMIT_LASER = 1319,
        IDC_WIN_GAMMA = 1481, IDC_REM_GAMMA = 1482, IDC_DEFAULT = 1568,
    };
    explicit CRemPrtDlg(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    // Fills the controls from a settings file.
    void ShowSettings(const char* file);
    void OnDefault();
};

}  // namespace print::ui
