/*
 * Shows the VOI curve of the active image over its histogram and lets the user drag the curve
 * points. Each paint reads the range and points anew from the record, so the record is the master
 * and points_ is only a working copy during a drag. Releasing the mouse button writes the copy
 * back, rebuilds the display and repaints this window and the view. The window object lives for
 * the whole run, while its counters exist only between OnInitDialog and OnDestroy.
 */
#include "processing/ui/voi_lut_window.h"

#include <cstdio>

#include "controls/ui/control_pictures.h"
#include "controls/ui/dialog_texts.h"
#include "document/display_services.h"
#include "document/kolvan32_doc.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog_template.h"
#include "platform/wait_cursor.h"
#include "platform/window_messages.h"
#include "processing/curve_windows.h"
#include "processing/ui/curve_tool_windows.h"
#include "shell/command_ids.h"
#include "view/curve.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace processing::ui {
namespace {

constexpr platform::COLORREF kWhite = platform::RGB(255, 255, 255);

// Looked up on each use rather than stored, since the active document can change while this window
// stays open. Null means there is no document or its image does not suit a VOI curve.
ImageRecord* UsableRecord() {
    CKolvan32Doc* doc = CurveWindowDocument();
    return doc && VoiImageUsable(&doc->record) ? &doc->record : nullptr;
}

}  // namespace

CVoiLut::CVoiLut(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

CVoiLut& VoiLutWindow() {
    // Lives to the end of the process, as the main frame keeps it.
    static auto* window = new CVoiLut;
    return *window;
}

bool CVoiLut::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    // The graph takes the top of the client area; the controls sit below it.
    ReserveGraphArea(this, kVoiGraphSize, 4 + kVoiGraphSize + 8);
    // Points 0 and 5 never move and the brightness row follows the outputs; typed text is
    // never taken over anywhere.
    for (int i = 0; i < kVoiCurvePointCount; ++i)
        for (int id : {IDC_FIRST_PIXEL + i, IDC_FIRST_LUT + i, IDC_FIRST_BRIGHTNESS + i})
            if (CWnd* field = GetDlgItem(id); field && (i == 0 || i == 5 || id == IDC_FIRST_BRIGHTNESS + i))
                field->SendMessage(platform::ui::EM_SETREADONLY, 1, 0);
    // One counter per display table entry. An empty vector tells OnPaint to stop after the white
    // background.
    counters_.assign(kDisplayTableEntries, 0);
    platform::CRect client;
    GetClientRect(&client);
    SetVoiGraphOrigin(client.Width());
    EnableBackBuffer(controls::ui::GetSysColor(controls::ui::COLOR_BTNFACE));
    return true;
}

// The brightness row is the high byte of the 16-bit output: 32768 shows as 128 and 65535 as 255.
void CVoiLut::ShowValues() {
    char text[16];
    for (int i = 0; i < kVoiCurvePointCount; ++i) {
        std::snprintf(text, sizeof text, "%u", points_.x[i]);
        SetDlgItemText(IDC_FIRST_PIXEL + i, text);
        std::snprintf(text, sizeof text, "%u", points_.y[i]);
        SetDlgItemText(IDC_FIRST_LUT + i, text);
        std::snprintf(text, sizeof text, "%u", points_.y[i] >> 8);
        SetDlgItemText(IDC_FIRST_BRIGHTNESS + i, text);
    }
}

// Draws only the four movable points, as 10 by 10 squares. The offsets centre the square on the
// point: an output of 32768 lies 256 rows up, so the square starts at top + 251. Painting in white
// removes the squares again.
void CVoiLut::DrawHandles(platform::ui::CDC* dc, platform::COLORREF colour) {
    const VoiGraphGeometry& g = VoiGeometry();
    for (int i = 1; i <= 4; ++i) {
        const int x = g.left + static_cast<int>(points_.x[i] / g.xScale) - 5;
        const int y = g.top + 507 - points_.y[i] / 128;
        dc->FillSolidRect(platform::CRect(x, y, x + 10, y + 10), colour);
    }
}

void CVoiLut::OnPaint(platform::ui::CDC* dc) {
    if (!dc) return;
    platform::CRect client;
    GetClientRect(&client);
    SetVoiGraphOrigin(client.Width());
    const VoiGraphGeometry& g0 = VoiGeometry();
    dc->SetROP2(platform::ui::R2_COPYPEN);
    dc->FillSolidRect(platform::CRect(g0.left, g0.top, g0.left + kVoiGraphSize, g0.top + kVoiGraphSize), kWhite);
    ImageRecord* record = UsableRecord();
    // The white area is already drawn here, so without a usable image the graph is left blank.
    if (!record || counters_.empty()) return;
    platform::WaitCursorScope wait;
    // Cleared on each paint, otherwise counts of an earlier image or paint would remain. If there
    // is no histogram source they stay zero.
    std::fill(counters_.begin(), counters_.end(), 0u);
    std::size_t count = 0;
    if (const std::uint16_t* values = HistogramSource(record, 1, &count)) CountPixelValues(values, count, counters_.data());
    range_ = VoiRange(record);
    if (CWnd* button = GetDlgItem(IDC_DELETE_VOI)) button->EnableWindow(record->useVoiPoints != 0);
    // Replaces the working copy, so a paint in the middle of a drag drops points that have not
    // been applied yet.
    points_ = VoiPointsOf(record, range_);
    ShowValues();
    // The scale goes into the shared geometry and must be set before the handles are drawn,
    // because DrawHandles reads it from there. It is the number of pixel values per column: at a
    // scale of 8, value 2048 falls on column 256.
    VoiGeometry().xScale = VoiXScale(range_);
    const VoiGraphGeometry& g = VoiGeometry();

    int heights[kVoiGraphSize];
    VoiHistogramHeights(counters_.data(), range_, g.xScale, heights);
    platform::ui::CPen bars(platform::ui::PS_SOLID, 1, platform::RGB(170, 170, 21));
    platform::ui::CPen* oldPen = dc->SelectObject(&bars);
    const int bottom = g.top + kVoiGraphSize;
    for (int c = 0; c < kVoiGraphSize; ++c) {
        if (heights[c] <= 0) continue;
        dc->MoveTo(g.left + c, bottom);
        dc->LineTo(g.left + c, bottom - heights[c]);
    }

    platform::ui::CPen curve(platform::ui::PS_SOLID, 1, platform::RGB(0, 0, 0));
    dc->SelectObject(&curve);
    double xs[kVoiCurvePointCount], ys[kVoiCurvePointCount];
    for (int i = 0; i < kVoiCurvePointCount; ++i) {
        xs[i] = points_.x[i];
        ys[i] = points_.y[i];
    }
    // CurveValueAt below works on the points set here, so this call has to come before the loop.
    view::SetCurvePoints(xs, ys, kVoiCurvePointCount);
    dc->MoveTo(g.left, bottom - points_.y[0] / 128);
    // One step per pixel value, not per column, so several steps can fall on the same column.
    // Outputs are divided by 128 to get rows, as for the handles.
    for (int i = 1; i <= range_; ++i)
        dc->LineTo(g.left + static_cast<int>(i / g.xScale), bottom - static_cast<int>(view::CurveValueAt(i) / 128));
    // Drawn last so that the handles lie on top of the bars and the curve.
    DrawHandles(dc, platform::RGB(255, 0, 0));
    // The old pen goes back in before the two local pens are destroyed.
    if (oldPen) dc->SelectObject(oldPen);
}

void CVoiLut::OnMouseMove(platform::UINT flags, platform::CPoint point) {
    ImageRecord* record = UsableRecord();
    // An image with a single pixel value, or with no valid range, has no span to drag points over.
    if (record && record->largestPixelValue <= record->smallestPixelValue) return;
    // The comparison is exact, so holding Shift or Ctrl along with the left button does not drag.
    if (record && flags == platform::MK_LBUTTON) {
        platform::ui::CClientDC dc(this);
        // The handles are erased at their old place before the points move, since their position
        // is computed from points_. The curve itself is redrawn only with the next full paint.
        DrawHandles(&dc, kWhite);
        VoiDragPoints(&points_, point.x, point.y);
        DrawHandles(&dc, platform::RGB(255, 0, 0));
    }
    ShowValues();
}

void CVoiLut::RepaintWithView() {
    // The other curve window follows the new window settings too.
    MarkCurveWindowsStale();
    Invalidate(true);
    // Paints this window at once, before the image view is repainted.
    UpdateWindow();
    document::RepaintFirstView(CurveWindowDocument());
}

void CVoiLut::OnLButtonUp(platform::UINT, platform::CPoint) {
    ImageRecord* record = UsableRecord();
    // Nothing is rebuilt or repainted if the points are not taken over.
    if (!record || !VoiApplyPoints(record, points_, range_)) return;
    {
        platform::WaitCursorScope wait;
        view::ShowChangedWindow(record);
    }
    RepaintWithView();
}

void CVoiLut::OnDeleteVoiLut() {
    ImageRecord* record = UsableRecord();
    if (!record) return;
    VoiDeletePoints(record);
    if (CWnd* button = GetDlgItem(IDC_DELETE_VOI)) button->EnableWindow(true);
    {
        platform::WaitCursorScope wait;
        view::ShowChangedWindow(record);
    }
    RepaintWithView();
}

bool CVoiLut::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    if (platform::LOWORD(wParam) == IDC_DELETE_VOI && platform::HIWORD(wParam) == platform::BN_CLICKED) {
        OnDeleteVoiLut();
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CVoiLut::OnCancel() {
    // The close box and Esc go through the main frame's toggle, which destroys the window.
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd())
        main->PostMessage(platform::WM_COMMAND, shell::kVoiLutCommand, 0);
}

void CVoiLut::OnDestroy() {
    CDialog::OnDestroy();
    // The object outlives its window, so the memory is given up here; the next OnInitDialog
    // allocates the counters again.
    counters_.clear();
    counters_.shrink_to_fit();
}

}  // namespace processing::ui
