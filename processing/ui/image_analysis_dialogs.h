#pragma once
// The settings of the ROI commands (CAutoROI, main-frame command 32827) and the deviation image
// window (CDifferenz, main-frame command 33003; 33004 closes it), which asks for the two images
// picked in the image windows and has the deviation document made from them.
#include "platform/ui/dialog.h"

class CKolvan32Doc;

namespace processing::ui {

class CAutoROI : public platform::ui::CDialog {
public:
    enum : platform::UINT {
        IDD = 176, IDC_TRSHG = 1239, IDC_TRSHF = 1240, IDC_RPTG = 1241, IDC_RPTF = 1242,
        IDC_KERN = 1280, IDC_FAKTOR = 1281, IDC_TOLERANZ = 1282, IDC_BLACK = 1415, IDC_BLACK_WHITE = 1416,
    };
    explicit CAutoROI(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};

class CDifferenz : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1011, IDC_PROMPT = 1964 };
    explicit CDifferenz(platform::ui::CWnd* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void OnCancel() override;
    bool OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    void OnPick();
};

// The tool window "CDifferenz" and the arms of 33003 and 33004.
void RegisterImageAnalysisArms();
// Command 32827: the ROI settings, modal, their result unused.
void RunRoiSettings(platform::ui::CWnd* parent);

// A click into an image window while the deviation selection runs: the document is picked and
// the deviation window told. False while no selection runs (the click goes on as usual).
bool DeviationClick(CKolvan32Doc* doc);

}  // namespace processing::ui
