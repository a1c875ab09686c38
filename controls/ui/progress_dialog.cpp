/*
 * Wraps a Qt progress bar as a control and lays it in a dialog strip over the bottom of the main
 * window. The control keeps no position or range of its own but asks the Qt widget each time, so
 * its calls also work without a window and then return defaults. The dialog creates the control on
 * its first initialisation and afterwards only sizes and resets it.
 */
#include "controls/ui/progress_dialog.h"

#include <QFontMetrics>
#include <QProgressBar>
#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/dc.h"

namespace controls::ui {

using platform::CRect;
using platform::ui::CWnd;

namespace {

QProgressBar* Bar(const CWnd* w) { return qobject_cast<QProgressBar*>(w->GetWidget()); }

}  // namespace

// ---- CProgressCtrl ----

bool CProgressCtrl::Create(platform::DWORD style, const CRect& rect, CWnd* parent, platform::UINT id) {
    if (GetWidget() || !parent || !parent->ClientWidget()) return false;
    auto* bar = new QProgressBar(parent->ClientWidget());
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    platform::ui::CREATESTRUCT cs;
    cs.lpszClass = "msctls_progress32";
    cs.style = style;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.Width();
    cs.cy = rect.Height();
    cs.hwndParent = parent;
    SetDlgCtrlID(id);
    return AttachWidget(bar, cs, false);
}

int CProgressCtrl::SetPos(int pos) {
    QProgressBar* bar = Bar(this);
    if (!bar) return 0;
    // Qt puts the value one below the minimum when a new range leaves it outside: at 80, a change
    // to 0..50 makes it -1, reported here as 0.
    const int old = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
    // Qt ignores values outside the range, so without the clamp a position that is too large would
    // leave the bar where it was.
    bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
    return old;
}

int CProgressCtrl::GetPos() const {
    QProgressBar* bar = Bar(this);
    return bar ? std::max(bar->value(), bar->minimum()) : 0;
}

int CProgressCtrl::SetStep(int step) {
    const int old = step_;
    step_ = step;
    return old;
}

void CProgressCtrl::SetRange(int lower, int upper) {
    if (QProgressBar* bar = Bar(this)) bar->setRange(lower, upper);
}

void CProgressCtrl::GetRange(int* lower, int* upper) const {
    QProgressBar* bar = Bar(this);
    if (lower) *lower = bar ? bar->minimum() : 0;
    if (upper) *upper = bar ? bar->maximum() : 100;
}

// ---- CFortschritt ----

CFortschritt::CFortschritt() : CDialog(IDD) {}

CFortschritt::~CFortschritt() {
    // Done here because progress_ still exists now; it is gone by the time the base destructor
    // runs.
    if (GetSafeHwnd()) DestroyWindow();
}

int CFortschritt::StripHeight() {
    QFont font(platform::ui::FontFamilyFor("Arial"));
    // Adding 4 rounds to the nearest pixel: a font height of 17 gives 242 / 8 = 30.
    font.setPointSize(10);
    // Dialog units: a vertical unit is an eighth of the font's height.
    return (QFontMetrics(font).height() * 14 + 4) / 8;
}

bool CFortschritt::OnInitDialog() {
    CDialog::OnInitDialog();
    CRect client(0, 0, 0, 0);
    if (CWnd* main = platform::ui::AfxGetMainWnd()) {
        main->GetClientRect(&client);
        // The strip is placed in screen coordinates, not relative to the main window.
        main->ClientToScreen(&client);
    }
    const int height = StripHeight();
    SetWindowPos(&wndTopMost, client.left, client.bottom - height, client.Width(), height, platform::SWP_SHOWWINDOW);
    if (!progress_.GetSafeHwnd())
        progress_.Create(platform::WS_CHILD | platform::WS_VISIBLE | platform::WS_BORDER,
                         CRect(0, 0, client.Width(), height), this, IDC_PROGRESS);
    // The width is set again because a control that already exists may date from another main
    // window size.
    progress_.SetWindowPos(&wndTop, 0, 0, client.Width(), height, platform::SWP_SHOWWINDOW | platform::SWP_NOMOVE);
    progress_.SetStep(100);
    progress_.SetPos(0);
    return true;
}

}  // namespace controls::ui
