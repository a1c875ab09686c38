// The mouse tools of the image view: pan, the three windowings with the histogram panel in the
// overview picture, the zoom drag, the window from a rectangle, the magnifier click and the
// button releases that end the tools; and the view's destruction, which stops its timers.
#include <algorithm>
#include <cstdint>

#include "base/protocol_log.h"
#include "imaging/image_display.h"
#include "platform/ui/application.h"
#include "platform/ui/cursors.h"
#include "platform/ui/dc.h"
#include "platform/ui/mouse_loop.h"
#include "print/fast_print.h"
#include "print/ui/fast_print_window.h"
#include "processing/ui/image_analysis_dialogs.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/ui/frame_bars.h"
#include "shell/view_flags.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "view/mouse_windowing.h"
#include "view/ui/kolvan32_view.h"
#include "view/ui/magnifier.h"
#include "view/ui/view_tool_dialogs.h"

namespace view::ui {

using platform::CRect;
using platform::UINT;
using platform::ui::CDC;

namespace {

// The view that panned last: its overview frame is the one drawn.
platform::WindowHandle g_lastPanView = 0;

// Can be null when the bar does not exist, so the result must be tested before drawing.
platform::ui::CWnd* MouseToolOverview() { return shell::ui::LeftPicBar(); }

// The sign bit of the key state means that the key is down. Alt has to be asked for this way
// because mouse messages carry flags for Shift and Ctrl but not for Alt.
bool KeyDown(int key) { return platform::ui::GetKeyState(key) < 0; }

}  // namespace

// Chooses the drag tool from the exact set of buttons and keys, and gives it the movement since
// the previous call. It also keeps imageX and imageY, the image position under the mouse, up to
// date even when no button is held.
void CKolvan32View::OnMouseMove(UINT flags, platform::CPoint point) {
    ImageRecord* r = Record();
    if (!GetDocument() || !r || !imaging::IsValidImage(r->displayImage) || r->width < 1 || r->height < 1) return;
    const int x = point.x, y = point.y;
    // -1 means that no earlier position is known. The first move only records one, as a tool would
    // otherwise see a jump from -1.
    if (lastMouseX == -1 || lastMouseY == -1) {
        lastMouseX = x;
        lastMouseY = y;
        return;
    }
    imaging::Rect rect;
    imaging::GetImageRect(r->displayImage, &rect);
    CRect client;
    GetClientRect(&client);
    // A fitted image takes its scale from the window, not from r->zoom: a client width of 999 and
    // 2000 columns give 1000 / 2000 = 0.5, so x = 100 lies 200 columns right of the part's left
    // edge.
    const double s = r->fitFlag ? static_cast<double>(client.Width() + 1) / r->width : r->zoom;
    if (s > 0) {
        imageX = static_cast<int>(x / s + rect.left);
        imageY = static_cast<int>(y / s + rect.top);
    }
    // The image fills the window at this zoom, whether the view's own bars show or not.
    CRect area;
    GetContentArea(&area);
    // The larger ratio wins, so that neither direction leaves a gap: an area of 800 x 600 over
    // 2000 x 2000 pixels gives 0.4 and 0.3, hence 0.401. Only the zoom drag uses it.
    const double minimumZoom = std::max(static_cast<double>(area.Height()) / r->height,
                                        static_cast<double>(area.Width()) / r->width) + 0.001;

    const bool left = flags & platform::MK_LBUTTON, right = flags & platform::MK_RBUTTON;
    const bool shift = flags & platform::MK_SHIFT, ctrl = flags & platform::MK_CONTROL;
    const bool alt = KeyDown(platform::VK_MENU);
    const bool oldMode = shell::Screen.oldmode != 0, raw = r->rawBuffer != nullptr;
    // Each branch names the buttons and keys that must be up as well, so at most one tool runs per
    // move. In the old mode the plain left button windows and the right one pans; otherwise the
    // left one pans. Windowing needs the raw buffer.
    if (left && !right && !shift && !ctrl) {
        if (!oldMode) {
            // Alt with the left button belongs to the magnifier, which OnLButtonDown() starts.
            if (!alt) PanTool(x, y);
        } else {
            // The magnifier owns the left button: its click handler follows the mouse.
            if (shell::ToolWindows.magnifier) return;
            if (!alt && raw) WindowingTool(kWindowing1, x, y);
        }
    } else if (right && !left && !shift && !ctrl) {
        if (alt) {
            // With Alt the right button windows in both modes. Without Alt it pans only in the old
            // mode and only while the context menu setting is off, since that menu opens on the
            // same button.
            if (raw) WindowingTool(kWindowing2, x, y);
        } else if (oldMode && !shell::Screen.context) {
            PanTool(x, y);
        }
    } else if (left && shift && !ctrl && !right) {
        ZoomDragTool(y, minimumZoom);
    } else if (left && ctrl && !shift && !right) {
        if (raw) WindowingTool(kWindowing3, x, y);
    } else if (right && ctrl && !shift && !left) {
        // Does not return until the rectangle is finished, because it reads the mouse messages
        // itself.
        if (raw) AreaWindowTool(x, y, s);
    } else if (platform::ui::CursorChanged()) {
        platform::ui::RestoreCursor();
    }
    // Must come after the tools, which work out their movement from the old values.
    lastMouseX = x;
    lastMouseY = y;
}

void CKolvan32View::PanTool(int x, int y) {
    ImageRecord* r = Record();
    // A fitted image shows all of itself: nothing to pan.
    if (r->fitFlag) return;
    // When panning passes to another view, the overview is redrawn once for that view; further
    // moves in the same view skip this.
    if (g_lastPanView != GetSafeHwnd()) {
        DrawOverview();
        g_lastPanView = GetSafeHwnd();
    }
    if (!platform::ui::CursorChanged()) platform::ui::SetWindowCursor(this, platform::ui::StandardCursor::SizeAll);
    r->displayChanged = 1;
    imaging::Rect rect;
    imaging::GetImageRect(r->displayImage, &rect);
    // The part moves against the mouse, so the image follows the hand: from x = 110 to x = 100 the
    // left edge goes from 50 to 60.
    MoveShownPart(rect.left + lastMouseX - x, rect.top + lastMouseY - y);
}

// Moves the shown part without changing its size. It limits the target itself, so callers may pass
// positions outside the image.
void CKolvan32View::MoveShownPart(int left, int top) {
    ImageRecord* r = Record();
    imaging::Rect rect;
    imaging::GetImageRect(r->displayImage, &rect);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // The part stops at the last row and column.
    left = std::max(std::min(left, r->width - w - 1), 0);
    // The lower limit is applied last, so a part as large as the image ends at 0 and not at a
    // negative position. With 1000 rows and a part of 400 the largest top is 599.
    top = std::max(std::min(top, r->height - h - 1), 0);
    if (left == rect.left && top == rect.top) return;
    r->displayChanged = 1;
    // Called once with the old part still set and once with the new one; both calls must stay
    // around SetImageRect().
    UpdateOverview(0);
    imaging::SetImageRect(r->displayImage, {left, top, left + w, top + h});
    UpdateOverview(0);
    Invalidate(false);
    UpdateWindow();
}

// Turns the mouse movement into a change of the window, scaled by the mouse sensitivity. The image
// is repainted only if the step changed something, but the histogram panel is drawn in either
// case.
void CKolvan32View::WindowingTool(int tool, int x, int y) {
    ImageRecord* r = Record();
    if (platform::ui::ToolCursorId() != kWindowingCursor) platform::ui::SetToolCursor(this, kWindowingCursor);
    if (ApplyWindowingStep(r, tool, x - lastMouseX, y - lastMouseY, shell::Screen.mousesense)) {
        ShowChangedWindow(r);
        Invalidate(false);
        UpdateWindow();
    }
    DrawHistogramPanel(tool);
}

// Draws histogram and window limits over the overview picture. Without an overview bar, or if no
// panel can be computed, nothing is touched.
void CKolvan32View::DrawHistogramPanel(int tool) {
    ImageRecord* r = Record();
    platform::ui::CWnd* overview = MouseToolOverview();
    if (!overview) return;
    CRect client;
    overview->GetClientRect(&client);
    // The panel is a square of this side inside a frame: a client width of 208 gives 200 columns,
    // drawn from x = 5 to 204 between y = 4 and the bottom line at 204.
    const int pw = client.Width() - 8;
    HistogramPanel panel;
    if (!ComputeHistogramPanel(r, tool, pw, &panel)) return;
    platform::ui::CClientDC dc(overview);
    const platform::COLORREF white = platform::RGB(255, 255, 255);
    // Background and frame are drawn only on the first call of a drag. The button releases set the
    // state back to 0, and OnLButtonUp() also reads it to learn whether this panel was shown.
    if (!mouseToolState) {
        dc.FillSolidRect(CRect(0, 0, client.Width(), client.Height()), white);
        platform::ui::CPen framePen(platform::ui::PS_SOLID, 1, platform::RGB(0, 0, 0));
        platform::ui::CPen* old = dc.SelectObject(&framePen);
        dc.MoveTo(3, 3);
        dc.LineTo(pw + 6, 3);
        dc.LineTo(pw + 6, pw + 6);
        dc.LineTo(3, pw + 6);
        dc.LineTo(3, 3);
        // The old pen goes back before framePen is destroyed at the end of the block, because a
        // pen must not be deleted while a device context holds it.
        dc.SelectObject(old);
        mouseToolState = 1;
    }
    const int bottom = pw + 4;
    dc.SetROP2(platform::ui::R2_COPYPEN);
    // Each column is painted over its full height, bar below and white above, which also removes
    // the lines of the previous call. With bottom 204, a height of 50 fills rows 154 to 203 and
    // leaves 4 to 153 white.
    for (int i = 0; i < pw; ++i) {
        const int height = panel.heights[static_cast<std::size_t>(i)];
        const int x = 5 + i;
        if (height > 0) dc.FillSolidRect(CRect(x, bottom - height, x + 1, bottom), platform::RGB(170, 170, 21));
        if (bottom - height > 4) dc.FillSolidRect(CRect(x, 4, x + 1, bottom - height), white);
    }
    auto xorLine = [&dc, bottom](int x, platform::COLORREF colour) {
        platform::ui::CPen pen(platform::ui::PS_SOLID, 1, colour);
        platform::ui::CPen* old = dc.SelectObject(&pen);
        dc.MoveTo(x, bottom);
        dc.LineTo(x, 4);
        dc.SelectObject(old);
    };
    // XOR keeps the lines visible on both bar and background. The lines must follow the columns,
    // which would otherwise cover them.
    dc.SetROP2(platform::ui::R2_XORPEN);
    xorLine(panel.centreX, platform::RGB(170, 21, 21));
    xorLine(panel.minimumX, platform::RGB(21, 170, 21));
    xorLine(panel.maximumX, platform::RGB(21, 170, 21));
    dc.SetROP2(platform::ui::R2_COPYPEN);
}

// Zooms by vertical mouse movement around the centre of the shown part. The centre is taken first,
// because OnSize() below may change the part.
void CKolvan32View::ZoomDragTool(int y, double minimumZoom) {
    ImageRecord* r = Record();
    CKolvan32Doc* doc = GetDocument();
    imaging::Rect rect;
    imaging::GetImageRect(r->displayImage, &rect);
    const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    double perMille = r->zoomPerMille;
    // Leaving the fitted state, the drag starts from the scale really on the screen: a client
    // width of 800 over 1600 columns gives 500 per mille.
    if (r->fitFlag) {
        CRect client;
        GetClientRect(&client);
        r->fitFlag = 0;
        stepFittedZoom = 0.0;
        // A part of width 0 would divide by zero.
        perMille = 1000.0 * client.Width() / std::max(rect.right - rect.left, 1);
    }
    // Two pixels of movement make one per mille, and downwards enlarges: 10 pixels down turn 500
    // into 505.
    perMille += (y - lastMouseY) / 2;
    double zoom = perMille / 1000.0;
    zoom = std::max(zoom, minimumZoom);
    // The upper limit is applied last and so wins: a small image whose minimum zoom would be 10
    // still stops at 5.0, or at 20.0 in installation mode.
    zoom = std::min(zoom, shell::InstallationMode ? 20.0 : 5.0);
    r->zoom = zoom;
    // Written back from the limited zoom, so both fields agree and the next step does not start
    // beyond a limit.
    r->zoomPerMille = zoom * 1000.0;
    r->displayChanged = 1;
    CRect client;
    GetClientRect(&client);
    OnSize(platform::ui::SIZE_RESTORED, client.Width(), client.Height());
    imaging::GetImageRect(r->displayImage, &rect);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Puts the new part around the old centre: centre 500 and width 400 give a left edge of 300.
    // Near the upper or left border it stops at 0.
    const int left = std::max(cx - w / 2, 0), top = std::max(cy - h / 2, 0);
    imaging::SetImageRect(r->displayImage, {left, top, left + w, top + h});
    r->displayChanged = 1;
    FitFrameToImage(1);
    DrawOverview();
    // Comes last, so the zoom handed on is the limited one and the fit state is already cleared.
    PropagateZoom(shell::OpenDocumentTable.IndexOf(doc), r->zoom, r->zoomPerMille, r->fitFlag);
}

// Sets the grey-value window from the smallest and largest value inside a rectangle drawn with the
// mouse. It holds control in its own message loop until the right button is released over a real
// area.
void CKolvan32View::AreaWindowTool(int x, int y, double scale) {
    ImageRecord* r = Record();
    platform::ui::SetToolCursor(this, kAreaWindowCursor);
    int x1 = x, y1 = y;
    {
        platform::ui::CClientDC dc(this);
        platform::ui::CPen pen(platform::ui::PS_SOLID, 1, platform::RGB(255, 255, 255));
        platform::ui::CPen* old = dc.SelectObject(&pen);
        dc.SetROP2(platform::ui::R2_XORPEN);
        auto band = [&dc, x, y](int bx, int by) {
            dc.MoveTo(x, y);
            dc.LineTo(bx, y);
            dc.LineTo(bx, by);
            dc.LineTo(x, by);
            dc.LineTo(x, y);
        };
        for (;;) {
            const UINT message = platform::ui::GetNextMouseMessage(this, &x1, &y1);
            // A band without width or height is no area: the tool goes on.
            if (message == platform::WM_RBUTTONUP && x1 != x && y1 != y) break;
            if (message == platform::WM_RBUTTONUP) continue;
            // Drawn, left standing until the next mouse input, then erased by drawing it again in
            // XOR mode. The loop is left only before a new drawing, so no band remains.
            band(x1, y1);
            platform::ui::WaitForMouseInput();
            band(x1, y1);
        }
        dc.SetROP2(platform::ui::R2_COPYPEN);
        dc.SelectObject(old);
    }
    if (scale <= 0) return;
    imaging::Rect rect;
    imaging::GetImageRect(r->displayImage, &rect);
    // Converts to image coordinates and keeps them inside the image: at scale 0.5 and origin 100,
    // 250 becomes 600, or 511 if the image has only 512 columns.
    auto toImage = [scale](int v, int origin, int size) {
        return std::clamp(static_cast<int>(v / scale + origin), 0, size - 1);
    };
    // Smaller and larger values are sorted first, so the rectangle may be drawn in any direction.
    const int ix0 = toImage(std::min(x, x1), rect.left, r->width), ix1 = toImage(std::max(x, x1), rect.left, r->width);
    const int iy0 = toImage(std::min(y, y1), rect.top, r->height), iy1 = toImage(std::max(y, y1), rect.top, r->height);
    int smallest = 0, largest = 0;
    // If no value range can be found, the present window stays as it is.
    if (!AreaValueRange(r, ix0, iy0, ix1, iy1, &smallest, &largest)) return;
    StoreWindow(r, kWindowing1, smallest, largest);
    r->storedGradation = 0;
    ShowChangedWindow(r);
    UpdateOverview(1);
    Invalidate(false);
    UpdateWindow();
}

// Offers the click to the picking dialogs first and only then to the magnifier. A click taken by
// the deviation image does not reach the base class; the other paths pass it on.
void CKolvan32View::OnLButtonDown(UINT flags, platform::CPoint point) {
    ImageRecord* r = Record();
    if (!GetDocument() || !r || !imaging::IsValidImage(r->displayImage) || measuringFlag2) return;
    const bool leftAlone = (flags & (platform::MK_RBUTTON | platform::MK_MBUTTON | platform::MK_SHIFT |
                                     platform::MK_CONTROL)) == 0;
    // The picking dialogs, in their order: deviation image, image comparison, fast print.
    if (leftAlone && processing::ui::DeviationClick(GetDocument())) return;
    if (PickForComparison(this)) {
        CView::OnLButtonDown(flags, point);
        return;
    }
    if (print::FastPrintActive) {
        print::ui::SelectForFastPrint(GetDocument());
        CView::OnLButtonDown(flags, point);
        return;
    }
    if (leftAlone && (KeyDown(platform::VK_MENU) || (shell::Screen.oldmode && shell::ToolWindows.magnifier))) {
        magnifierActive = 1;
        // The smooth copy serves only while it matches the screen: display unchanged, no rebuild
        // pending, zoom other than 1.0, a valid copy and the setting on. OnLButtonUp() uses the
        // same test, so change both together.
        const bool smooth = !r->displayChanged && !rebuildSmoothCopy && r->zoom != 1.0 &&
                            imaging::IsValidImage(r->scaledCopy) && shell::Screen.smartzoom;
        MagnifyAt(r, smooth, this, point.x, point.y);
        magnifierActive = 0;
    }
    CView::OnLButtonDown(flags, point);
}

void CKolvan32View::OnLButtonUp(UINT flags, platform::CPoint point) {
    // Read before the state is cleared below, since it decides whether the base class is called
    // before or after the redraw. Either way it is called exactly once.
    const bool toolRan = mouseToolState != 0;
    if (toolRan) CView::OnLButtonUp(flags, point);
    magnifierActive = 0;
    mouseToolState = 0;
    if (platform::ui::CursorChanged()) platform::ui::RestoreCursor();
    // Brings the overview picture back where the histogram panel may have covered it.
    DrawOverview();
    if (ImageRecord* r = Record()) {
        const bool useCopy = !r->displayChanged && !rebuildSmoothCopy && r->zoom != 1.0 &&
                             imaging::IsValidImage(r->scaledCopy) && shell::Screen.smartzoom;
        imaging::RefreshDisplay(useCopy ? r->scaledCopy : r->displayImage);
    }
    if (!toolRan) CView::OnLButtonUp(flags, point);
    Invalidate(false);
    SetFocus();
}

void CKolvan32View::OnRButtonUp(UINT flags, platform::CPoint point) {
    if (platform::ui::CursorChanged()) platform::ui::RestoreCursor();
    if (!shell::Screen.oldmode) DrawOverview();
    // Lets the next windowing drag begin with a fresh background and frame in
    // DrawHistogramPanel().
    mouseToolState = 0;
    CView::OnRButtonUp(flags, point);
    Invalidate(false);
}

void CKolvan32View::OnDestroy() {
    CView::OnDestroy();
    if (imaging::IsValidImage(shell::SharedViewImage)) imaging::DeleteImage(shell::SharedViewImage);
    // The handle is shared beyond this view, so it is set to 0 after deletion to keep others from
    // using or deleting it again.
    shell::SharedViewImage = 0;
    KillTimer(kCineTimer);
    KillTimer(kSmoothRedrawTimer);
    cineRunning = 0;
    smoothRedrawTimer = 0;
    // Window handles can be reused: a later view with the same handle would otherwise be taken for
    // the last one panned and miss its overview redraw.
    if (g_lastPanView == GetSafeHwnd()) g_lastPanView = 0;
    shell::SendFrameCommand(shell::kFilterPanelCloseCommand);
}

}  // namespace view::ui
