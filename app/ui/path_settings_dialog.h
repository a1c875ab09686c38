#pragma once
// "Path settings": the site configuration of the workstation in "kolvanto.ini" (server and
// archive paths, work and exchange folders, outside programs, disk-space limits, the role
// switches and how images are sent), shown from the file and stored into the process-wide
// values on OK.
#include <cstdint>

#include "platform/ui/dialog.h"

namespace app::ui {

class CPfadDlg : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 134 };
    enum : int {
        IDC_DEFAULT = 1568, IDC_GDT = 1763, IDC_TEQ_PATH = 1776, IDC_MAIL = 2038, IDC_TEQ_BOX = 2039,
        IDC_TOUCH_SCREEN = 1777, IDC_MAX_RAW = 1016, IDC_INBUFF = 1008, IDC_ARCHIVE_QUERY = 1005, IDC_WORK_LIST = 1012,
    };
    explicit CPfadDlg(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void FillTexts();
    void FillNumbersAndSwitches();
    void OnDefault();
    void OnGdt();
    void OnTeqPathChanged();
    void StoreTexts();
    // False when a check keeps the dialog open.
    bool StoreNumbers();
    void StoreSwitches();
};

// The inbuff limit offered for a free space: the free megabytes, above 200 MB two thirds of
// what exceeds 200 (computed in 64 bits).
std::int64_t InbuffDefaultMegabytes(std::uint64_t freeBytes);

// Command 32790: the dialog, modal.
void RunPathSettings(platform::ui::CWnd* frame);

}  // namespace app::ui
