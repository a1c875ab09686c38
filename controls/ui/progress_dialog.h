#pragma once
// The progress window: a captionless strip with one progress bar that lies along the bottom of
// the main window's client area while a long operation shows its progress as a dialog (before
// the main frame has its status bar). One object serves the whole run; its window is made and
// destroyed again by the progress display (app/progress_status.h).
#include "platform/ui/dialog.h"

namespace controls::ui {

// A progress bar control (range 0 to 100 unless set otherwise).
class CProgressCtrl : public platform::ui::CWnd {
public:
    bool Create(platform::DWORD style, const platform::CRect& rect, platform::ui::CWnd* parent, platform::UINT id);
    int SetPos(int pos);  // the previous position
    int GetPos() const;
    int SetStep(int step);
    void SetRange(int lower, int upper);
    void GetRange(int* lower, int* upper) const;

private:
    int step_ = 10;
};

class CFortschritt : public platform::ui::CDialog {
public:
    enum : platform::UINT { IDD = 1059, IDC_PROGRESS = 2105 };

    CFortschritt();
    ~CFortschritt() override;

    // The progress bar 2105 (no window while the dialog has none).
    CProgressCtrl& ProgressBar() { return progress_; }

    // The strip's height: the template's 14 dialog units in its font (Arial, 10 point).
    static int StripHeight();

protected:
    // Lies top-most along the bottom of the main window's client area, as wide as it; the bar
    // fills the strip, with step 100 and position 0.
    bool OnInitDialog() override;

private:
    CProgressCtrl progress_;
};

}  // namespace controls::ui
