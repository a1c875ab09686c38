#pragma once
// The data overlay settings dialog: which texts the data overlay shows, their heights, the date
// format and the smart shutter of X-ray images; "--> View-CD" writes the same choice into the
// viewer CD's settings file and leaves the dialog open.
#include "platform/ui/dialog.h"

namespace measure::ui {

class CDataOvl : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 266,
        IDC_HEIGHT_CTMR = 1699, IDC_HEIGHT_VIDEO = 1700, IDC_HEIGHT_ROENT = 1701,
        IDC_DATE_YMD = 1885, IDC_DATE_DMY = 1887,
        IDC_SMART_SHUTTER = 1926, IDC_VIEW_CD = 1967,
    };
    explicit CDataOvl(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    // Takes the controls into the settings and writes them into the file; the viewer copy
    // leaves out the institution address and the series and study comments.
    void WriteControls(const char* file, bool viewerCopy);
    void CopyToViewerCd();

    int shownSmartShutter_ = 0;
};

// Command 32927: the dialog, modal.
void RunDataOverlayDialog(platform::ui::CWnd* parent);

}  // namespace measure::ui
