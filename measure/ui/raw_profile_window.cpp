/*
 * Plots the pixel values of one image column or row as a curve in a modal dialog and shows
 * position and value for the mouse. OnInitDialog places the window, sets the value scale and
 * clamps the range; painting and mouse tracking then rely on these fields. The shared code reaches
 * the range through pointers from Range(), so one implementation serves both orientations while
 * the subclasses own the coordinates. The opener must set record, anchor, plotLength, step and the
 * range before the dialog runs.
 */
#include "measure/ui/raw_profile_window.h"

#include <cstdio>
#include <string>
#include <vector>

#include "controls/ui/control_pictures.h"
#include "controls/ui/dialog_texts.h"
#include "measure/line_pixels.h"
#include "platform/system_metrics.h"
#include "platform/ui/dc.h"
#include "platform/wait_cursor.h"

namespace measure::ui {

namespace {

constexpr platform::UINT kReadoutFormat = platform::ui::DT_SINGLELINE | platform::ui::DT_CENTER | platform::ui::DT_BOTTOM;

// An XOR polyline by the classic rule: each segment leaves out its last pixel, so that every
// joint is inverted once. Qt's one-pixel lines do not keep that rule for lines that run to the
// left, which would wipe out the joints of the plot.
void XorPolyline(platform::ui::CDC* dc, const std::vector<ProfilePoint>& points, platform::COLORREF colour) {
    // The loop starts at the second point, so an empty or single-point list draws nothing.
    for (std::size_t i = 1; i < points.size(); ++i)
        ForEachLinePixel(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, [&](int x, int y, int) {
            const platform::COLORREF under = dc->GetPixel(x, y);
            // A pixel outside the clip area reads as CLR_INVALID and is skipped. XOR on the white
            // ground turns a colour into its complement: cyan (0, 255, 255) shows as red (255, 0,
            // 0).
            if (under != platform::ui::CLR_INVALID) dc->SetPixel(x, y, under ^ colour);
        });
}

}  // namespace

CProfileWindow::CProfileWindow(platform::UINT templateId, ProfileAxis axis, platform::ui::CWnd* parent)
    : CDialog(templateId, parent), axis_(axis) {}

bool CProfileWindow::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    offset = 0;
    ProfileMetrics m;
    m.frame = platform::GetSystemMetrics(platform::SM_CYFRAME);
    m.verticalFrame = platform::GetSystemMetrics(platform::SM_CXFRAME);
    m.caption = platform::GetSystemMetrics(platform::SM_CYCAPTION);
    m.fullWidth = platform::GetSystemMetrics(platform::SM_CXFULLSCREEN);
    m.fullHeight = platform::GetSystemMetrics(platform::SM_CYFULLSCREEN);
    const ProfileRect r = ProfilePlacement(axis_, anchor.x, anchor.y, plotLength, m);
    // The rectangle includes frame and caption; the platform places the client area.
    MoveWindow(r.x + m.verticalFrame, r.y + m.caption + m.frame, r.width - 2 * m.verticalFrame,
               r.height - 2 * m.frame - m.caption);
    // Read after the move, so that the readout line sits at the bottom of the final client area.
    GetClientRect(&readoutRect);

    ProfileFrame frame;
    if (!ProfileFrameOf(record, false, &frame)) {
        EndDialog(-1);
        return false;
    }
    plotted = frame.values;
    {
        platform::WaitCursorScope wait;
        valueScale = ProfileValueScale(record);
    }
    if (record->signedPixels) offset = 32768;
    int *fixed = nullptr, *first = nullptr, *last = nullptr;
    Range(&fixed, &first, &last);
    // Range() yields the addresses of the subclass members, so clamping acts on the window's own
    // range, which OnPaint and OnMouseMove read later.
    ClampProfileRange(axis_, frame, fixed, first, last);
    EnableBackBuffer(controls::ui::GetSysColor(controls::ui::COLOR_BTNFACE));
    return true;
}

void CProfileWindow::PlotPolyline(platform::ui::CDC* dc, const ProfileFrame& frame, platform::COLORREF colour) {
    int *fixed = nullptr, *first = nullptr, *last = nullptr;
    Range(&fixed, &first, &last);
    const std::vector<ProfilePoint> line = ProfilePolyline(axis_, frame, *fixed, *first, *last, step, valueScale);
    XorPolyline(dc, line, colour);
}

void CProfileWindow::OnPaint(platform::ui::CDC* dc) {
    ProfileFrame frame;
    if (!dc || !ProfileFrameOf(record, false, &frame)) return;
    dc->SetROP2(platform::ui::R2_COPYPEN);
    platform::ui::CPen border(platform::ui::PS_SOLID, 1, platform::RGB(0, 0, 127));
    platform::ui::CBrush white(platform::RGB(255, 255, 255));
    dc->SelectObject(&border);
    dc->SelectObject(&white);
    if (axis_ == ProfileAxis::Column) dc->Rectangle(2, 2, 261, plotLength + 2);
    else dc->Rectangle(2, 2, plotLength + 3, 262);
    PlotPolyline(dc, frame, platform::RGB(0, 255, 255));
    ProfileFrame raw;
    // With a processed buffer the raw values are drawn as a second curve. Magenta XOR white
    // appears green, and where it crosses the red curve the pixel becomes blue: (255, 0, 0) ^
    // (255, 0, 255) = (0, 0, 255).
    if (record->processedBuffer && ProfileFrameOf(record, true, &raw)) PlotPolyline(dc, raw, platform::RGB(255, 0, 255));

    int *fixed = nullptr, *first = nullptr, *last = nullptr;
    Range(&fixed, &first, &last);
    int column = 0, row = 0;
    ReadoutPlace(*first, &column, &row);
    // Until the mouse moves, the line names the first position of the range with value 0.
    std::snprintf(readout, sizeof readout, "%s", ProfileReadoutText(column, row, 0).c_str());
    dc->SetBkMode(platform::ui::TRANSPARENT);
    platform::CRect place = readoutRect;
    dc->DrawText(readout, &place, kReadoutFormat);
    // Pen and brush are locals; the stock objects take their place in the device context before
    // they are destroyed.
    dc->SelectStockObject(platform::ui::NULL_PEN);
    dc->SelectStockObject(platform::ui::NULL_BRUSH);
}

void CProfileWindow::OnMouseMove(platform::UINT, platform::CPoint point) {
    // Holds off until OnInitDialog has set a positive scale; the negated test also rejects NaN.
    if (!(valueScale > 0.0)) return;
    int *fixed = nullptr, *first = nullptr, *last = nullptr;
    Range(&fixed, &first, &last);
    const ProfileReading reading = ProfileReadingAt(axis_, point.x, point.y, plotLength, step, *first, valueScale, offset);
    // The readout shows the reading itself, while this member keeps it with the offset added: with
    // signed pixels a reading of -100 is stored as 32668.
    value = reading.value + offset;
    int column = 0, row = 0;
    ReadoutPlace(reading.position, &column, &row);
    std::snprintf(readout, sizeof readout, "%s", ProfileReadoutText(column, row, reading.value).c_str());
    DrawPlotReadout(this, readoutRect, readout);
}

// Uses a client device context, so the line changes at once without repainting the plot.
void DrawPlotReadout(platform::ui::CWnd* window, const platform::CRect& client, const char* text) {
    platform::ui::CClientDC dc(window);
    dc.SetBkColor(platform::RGB(196, 196, 196));
    dc.SetBkMode(platform::ui::OPAQUE);
    platform::CRect place = client;
    dc.DrawText(std::string(47, ' '), &place, kReadoutFormat);
    dc.SetBkMode(platform::ui::TRANSPARENT);
    place = client;
    dc.DrawText(text, &place, kReadoutFormat);
}

CSHell::CSHell(platform::ui::CWnd* parent) : CProfileWindow(IDD, ProfileAxis::Column, parent) {}

void CSHell::Range(int** fixed, int** first, int** last) {
    *fixed = &x;
    *first = &y0;
    *last = &y1;
}

void CSHell::ReadoutPlace(int position, int* column, int* row) {
    *column = x;
    *row = position;
}

CZHell::CZHell(platform::ui::CWnd* parent) : CProfileWindow(IDD, ProfileAxis::Line, parent) {}

void CZHell::Range(int** fixed, int** first, int** last) {
    *fixed = &y;
    *first = &x0;
    *last = &x1;
}

void CZHell::ReadoutPlace(int position, int* column, int* row) {
    *column = position;
    *row = y;
}

}  // namespace measure::ui
