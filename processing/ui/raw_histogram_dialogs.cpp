/*
 * Counts the pixel values of an image section once, when the window opens, and draws the result as
 * bars over a fixed grid. The base class does the counting, painting and mouse readout; the two
 * derived windows differ only in template, status text and the section they return. Painting and
 * mouse moves work from the stored histogram, so a later change of the image does not show in an
 * open window.
 */
#include "processing/ui/raw_histogram_dialogs.h"

#include <cstdio>
#include <string>

#include "base/message_text.h"
#include "controls/ui/control_pictures.h"
#include "controls/ui/dialog_texts.h"
#include "measure/ui/raw_profile_window.h"
#include "platform/system_metrics.h"
#include "platform/ui/dc.h"
#include "platform/wait_cursor.h"
#include "shell/progress_status.h"

namespace processing::ui {
namespace {

constexpr platform::UINT kHistogramTextFormat =
    platform::ui::DT_SINGLELINE | platform::ui::DT_CENTER | platform::ui::DT_BOTTOM;

}  // namespace

// Only the pointer to the status text is kept, so the text must live as long as the window; both
// derived classes pass literals.
CRawHistogramWindow::CRawHistogramWindow(platform::UINT templateId, const char* status, platform::ui::CWnd* parent)
    : CDialog(templateId, parent), status_(status) {}

bool CRawHistogramWindow::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // Appended after the translation, so the lookup sees the plain title.
    SetWindowText(GetWindowText() + ", log.");
    const int frameX = platform::GetSystemMetrics(platform::SM_CXFRAME);
    const int frameY = platform::GetSystemMetrics(platform::SM_CYFRAME);
    const int caption = platform::GetSystemMetrics(platform::SM_CYCAPTION);
    // Places the window at the right edge. With a full-screen width of 1920, frames of 8 and a
    // caption of 23, x is 1390 and y is 31; the window then starts at 1398, 62 and measures 514 by
    // 289.
    const int x = platform::GetSystemMetrics(platform::SM_CXFULLSCREEN) - frameX - 522, y = frameY + caption;
    const int width = 522 + frameX, height = 266 + 2 * (frameY + caption);
    // The rectangle includes frame and caption; the platform places the client area.
    MoveWindow(x + frameX, y + caption + frameY, width - 2 * frameX, height - 2 * frameY - caption);
    EnableBackBuffer(controls::ui::GetSysColor(controls::ui::COLOR_BTNFACE));
    // Must come before Section, because CGHistogramm reads the page size through the record.
    // Either buffer is enough to go on.
    if (!record || (!record->processedBuffer && !record->rawBuffer)) {
        EndDialog(-1);
        return false;
    }
    shell::SetStatusBarText(kv::Translate(status_));
    {
        platform::WaitCursorScope wait;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        Section(&x0, &y0, &x1, &y1);
        ComputeRawHistogram(record, x0, y0, x1, y1, &histogram);
    }
    shell::SetStatusBarText(kv::Translate("Ready..."));
    return true;
}

void CRawHistogramWindow::OnPaint(platform::ui::CDC* dc) {
    if (!dc) return;
    // Kept in the member because the mouse readout is placed with it between paints.
    GetClientRect(&client);
    dc->SetROP2(platform::ui::R2_COPYPEN);
    platform::ui::CPen blue(platform::ui::PS_SOLID, 1, platform::RGB(0, 0, 127));
    platform::ui::CPen green(platform::ui::PS_SOLID, 1, platform::RGB(0, 255, 0));
    // A range smaller than the number of bars leaves gaps between the occupied columns, so the pen
    // is widened: with 512 bars and a range of 100 it is 5 pixels wide.
    const int barWidth = histogram.range < kHistogramBins ? kHistogramBins / histogram.range : 1;
    platform::ui::CPen red(platform::ui::PS_SOLID, barWidth, platform::RGB(255, 0, 0));
    platform::ui::CBrush white(platform::RGB(255, 255, 255));
    dc->SelectObject(&blue);
    dc->SelectObject(&white);
    dc->Rectangle(3, 4, 517, 262);
    // A grid line every 10 pixels, with tick marks below the frame that are longer at multiples of
    // 20.
    for (int x = 0; x <= 510; x += 10) {
        dc->SelectObject(&blue);
        dc->MoveTo(x + 4, 261);
        dc->LineTo(x + 4, x % 20 == 0 ? 271 : 266);
        dc->SelectObject(&green);
        dc->MoveTo(x + 4, 260);
        dc->LineTo(x + 4, 4);
    }
    dc->SelectObject(&red);
    for (int i = 0; i < kHistogramBins; ++i) {
        if (histogram.heights[i] <= 0) continue;
        // Bar i stands at column i + 4, inside the frame. LineTo leaves out its end point, so 261
        // makes the bar reach row 260; a height of 100 starts at row 160.
        dc->MoveTo(i + 4, 260 - histogram.heights[i]);
        dc->LineTo(i + 4, 261);
    }
    dc->SetBkMode(platform::ui::TRANSPARENT);
    platform::CRect place = client;
    dc->DrawText(HistogramLowLabel(histogram), &place,
                 platform::ui::DT_SINGLELINE | platform::ui::DT_LEFT | platform::ui::DT_BOTTOM);
    place = client;
    dc->DrawText(HistogramHighLabel(histogram), &place,
                 platform::ui::DT_SINGLELINE | platform::ui::DT_RIGHT | platform::ui::DT_BOTTOM);
    place = client;
    dc->DrawText(HistogramScaleLabel(histogram.range), &place, kHistogramTextFormat);
    // Takes the local pens and brush out of the device context before they are destroyed at the
    // end of this method.
    dc->SelectStockObject(platform::ui::NULL_PEN);
    dc->SelectStockObject(platform::ui::NULL_BRUSH);
}

void CRawHistogramWindow::OnMouseMove(platform::UINT, platform::CPoint point) {
    cursorValue = HistogramValueAt(histogram.range, point.x);
    std::snprintf(readout, sizeof readout, "%s", HistogramReadout(histogram, point.x).c_str());
    measure::ui::DrawPlotReadout(this, client, readout);
}

CGHistogramm::CGHistogramm(platform::ui::CWnd* parent)
    : CRawHistogramWindow(IDD, "Calculate total histogram...", parent) {}

// The bounds are inclusive, hence the minus one: a width of 1024 ends at column 1023.
void CGHistogramm::Section(int* x0, int* y0, int* x1, int* y1) const {
    *x0 = 0;
    *y0 = 0;
    *x1 = record->width - 1;
    *y1 = record->height - 1;
}

CBHistogramm::CBHistogramm(platform::ui::CWnd* parent)
    : CRawHistogramWindow(IDD, "Calculate sectional histogram...", parent) {}

// The parameters are named differently from those in the header so that they do not hide the
// members x0 to y1, which the command sets before the window runs.
void CBHistogramm::Section(int* sx0, int* sy0, int* sx1, int* sy1) const {
    *sx0 = x0;
    *sy0 = y0;
    *sx1 = x1;
    *sy1 = y1;
}

}  // namespace processing::ui
