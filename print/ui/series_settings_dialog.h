#pragma once
// The print and display settings of the acquisition kinds and of image series ([video],
// [scanner], [tomo] and [serie] of "kolvanto.ini" and their run-time values).
#include "platform/ui/dialog.h"

namespace print::ui {

class CBildserie : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 215,
        IDC_VIDEO_TEXT = 1315, IDC_TOMO_TEXT = 1316, IDC_SCANNER_TEXT = 1317,
        IDC_VIDEO_SIZE = 1346, IDC_VIDEO_SKAL = 1347, IDC_TOMO_SIZE = 1348, IDC_TOMO_SKAL = 1349,
        IDC_SCANNER_SIZE = 1350, IDC_SCANNER_SKAL = 1351, IDC_SCANNER_ORIG = 1960,
        IDC_SINGLE_SCAN = 1413, IDC_MULTI_SCAN = 1414, IDC_SCAN_PROFILES = 1970,
        IDC_TOMO_CT = 1344, IDC_TOMO_MR = 1345, IDC_FIRST_VIDEO_SOURCE = 1289, IDC_LAST_VIDEO_SOURCE = 1299,
        IDC_KOLLBK = 1376, IDC_SCRFRAG = 1526, IDC_LAST_FIRST = 1478, IDC_SHOW_KOLL = 1926, IDC_KOLL_SIZE = 1964,
    };
    explicit CBildserie(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
};

}  // namespace print::ui
