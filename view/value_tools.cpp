/*
 * Runs four measuring tools, each as a loop over NextMouse that a right press ends. A run checks
 * its view and record, then creates a VtFrame, which reports the modal state and begins the input,
 * and undoes both when it goes out of scope. Its Show sends a text to the status bar and the value
 * strip and keeps it for lastText. ValueToolImagePoint turns client points into image pixels for
 * the area and pixel values. Moving outlines are XOR drawn, so each must be drawn again at the
 * same place before the next one.
 */
#include "view/value_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/message_text.h"
#include "imaging/image.h"
#include "measure/value_strip.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"
#include "shell/start_word.h"
#include "view/area_statistics.h"
#include "view/xray_marker.h"

namespace view {

namespace {

constexpr std::uint32_t kProportionColour = 0x00FF7FFF;  // RGB(255, 127, 255)

// What the three tools share: flags, cursor, partner report and value strip from the start
// to the end of the tool, and the status texts.
class VtFrame {
public:
    VtFrame(unsigned command, const char* title, measure::ToolView* view) : view_(view) {
        view_->BeginInput(command);
        // The caption is set only when the strip could be shown.
        if (shell::ControlledOperation && measure::ShowValueStrip())
            measure::SetValueStripCaption(kv::Translate(title));
        shell::ReportModalTool(true);
    }
    // Runs on every way out of a tool once the frame exists. The tools copy last into lastText
    // before this, while the frame is still alive.
    ~VtFrame() {
        view_->Redraw();
        shell::ReportModalTool(false);
        view_->EndInput();
        if (shell::ControlledOperation) measure::HideValueStrip();
        shell::ShowProgress(100);
    }
    VtFrame(const VtFrame&) = delete;
    VtFrame& operator=(const VtFrame&) = delete;

    void Show(const std::string& text) {
        shell::SetStatusBarText(text.c_str());
        measure::SetValueStripText(text);
        last = text;
    }

    std::string last;

private:
    measure::ToolView* view_;
};

// The pointer is the lower right corner, not the centre: at 100, 100 with g 40 the square spans 60
// to 100 both ways. VtMeasureSquare takes the same corners, so the outline shows the area that is
// measured.
void VtSquare(measure::ToolView* v, int x, int y, int g) {
    v->XorLine(x - g, y - g, x, y - g);
    v->XorLine(x, y - g, x, y);
    v->XorLine(x, y, x - g, y);
    v->XorLine(x - g, y, x - g, y - g);
}

void VtMeasureSquare(ImageRecord* r, const measure::ToolGeometry& g, int x, int y, int size, VtFrame* frame) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Each corner is limited to the image by itself, so near the left or top edge the measured
    // area shrinks instead of shifting.
    ValueToolImagePoint(g, r, x - size, y - size, &x0, &y0);
    ValueToolImagePoint(g, r, x, y, &x1, &y1);
    AreaStats stats;
    // The corners go in by address, and the text below uses them as they stand after the call. On
    // failure the previous text stays.
    if (!RecordAreaStatistics(r, &x0, &y0, &x1, &y1, &stats)) return;
    frame->Show(AreaStatisticsText(stats, x0, y0, x1, y1, r->pixelSize));
}

struct VtPoint {
    int x = 0, y = 0;
};

// One line of the proportion: a left press, a rubber band until the left button is released
// away from the press point, then the line inverted. False on a right press.
bool VtLine(measure::ToolView* v, VtPoint* a, VtPoint* b) {
    for (;;) {
        unsigned m = 0;
        do {
            m = v->NextMouse(&a->x, &a->y);
            if (m == platform::WM_RBUTTONDOWN) return false;
        } while (m != platform::WM_LBUTTONDOWN);
        VtPoint shown = *a;
        bool drawn = false;
        for (;;) {
            VtPoint p;
            m = v->NextMouse(&p.x, &p.y);
            // The old line is taken off before the message is looked at, so neither way out leaves
            // it on the screen.
            if (drawn) v->XorLine(a->x, a->y, shown.x, shown.y);
            drawn = false;
            if (m == platform::WM_RBUTTONDOWN) return false;
            if (m == platform::WM_LBUTTONUP) {
                // A release on the press point counts as a mere click: the outer loop waits for a
                // new press, which also sets a new start point.
                if (p.x == a->x && p.y == a->y) break;
                v->InvertLine(a->x, a->y, p.x, p.y);
                *b = p;
                return true;
            }
            shown = p;
            v->XorLine(a->x, a->y, shown.x, shown.y);
            drawn = true;
        }
    }
}

}  // namespace

void ValueToolImagePoint(const measure::ToolGeometry& g, const ImageRecord* r, int x, int y, int* ix, int* iy) {
    // A scale of zero or less counts as 1. At scale 0.5 and origin 20, x 150 gives 320, which in
    // an image 300 wide is limited to 299; an image of width 0 gives 0.
    const double s = g.scale > 0.0 ? g.scale : 1.0;
    *ix = std::clamp(static_cast<int>(x / s) + g.originX, 0, std::max(r->width - 1, 0));
    *iy = std::clamp(static_cast<int>(y / s) + g.originY, 0, std::max(r->height - 1, 0));
}

void RunDensitometer(ImageRecord* r, const measure::ToolGeometry& g, measure::ToolView* view, std::string* lastText) {
    if (!view || !r || shell::ViewerMode || !imaging::IsValidImage(r->displayImage) || r->bitsPerPixel != 8 ||
        r->has24BitPlane || r->tileCount > 1)
        return;
    if (r->fitFlag || r->zoom < 1.0)
        platform::MessageBox(kv::Translate("The image should be maximized to 100% for detailed measurements!"),
                             kv::Translate("ATTENTION!"));
    VtFrame frame(shell::kDensitometerCommand, "Densitometer - End with right mouse click", view);
    frame.Show(kv::Translate("Select measuring point..."));
    const double s = g.scale > 0.0 ? g.scale : 1.0;
    // Side of the square in client pixels. A pixelSize of 100 gives 50 at scale 1 and 25 at scale
    // 0.5, so the square covers the same image area at any scale. Without a pixel size it covers
    // 40 image pixels.
    const int size = r->pixelSize != 0.0 ? static_cast<int>(s * 5000.0 / r->pixelSize) : static_cast<int>(s * 40.0);
    view->SetPen(0x00FFFFFF, false);
    for (;;) {
        int x = 0, y = 0;
        const unsigned m = view->NextMouse(&x, &y);
        if (m == platform::WM_RBUTTONDOWN) break;
        if (m == platform::WM_LBUTTONDOWN) {
            // The partner may act on the image again while the values are computed.
            shell::ReportModalTool(false);
            view->SetMouseToolFlag(false);
            VtMeasureSquare(r, g, x, y, size, &frame);
            view->Redraw();
            // Both states must be back before the next NextMouse, as the loop goes on as a modal
            // tool.
            view->SetMouseToolFlag(true);
            shell::ReportModalTool(true);
            continue;
        }
        // Drawn, held until the mouse does something, then removed by the second call, so the next
        // event meets a clean picture.
        VtSquare(view, x, y, size);
        view->WaitMouse();
        VtSquare(view, x, y, size);
    }
    if (lastText) *lastText = frame.last;
}

void RunPixelValueTool(const ImageRecord* r, const measure::ToolGeometry& g, measure::ToolView* view,
                       std::string* lastText) {
    if (!view || !r || shell::ViewerMode || !imaging::IsValidImage(r->displayImage)) return;
    VtFrame frame(shell::kPixelValueCommand, "Hounsfield units / Pixel value - End with right mouse click", view);
    for (;;) {
        int x = 0, y = 0;
        if (view->NextMouse(&x, &y) == platform::WM_RBUTTONDOWN) break;
        int ix = 0, iy = 0;
        ValueToolImagePoint(g, r, x, y, &ix, &iy);
        // An empty text is not shown, so the last value stays in the status bar and in lastText.
        if (const std::string text = PixelValueText(r, ix, iy); !text.empty()) frame.Show(text);
    }
    if (lastText) *lastText = frame.last;
}

void RunProportionTool(const ImageRecord* r, const measure::ToolGeometry& g, measure::ToolView* view,
                       std::string* lastText) {
    if (!view || !r || shell::ViewerMode) return;
    VtFrame frame(shell::kProportionCommand, "Proportion", view);
    view->SetPen(kProportionColour, false);
    const double s = g.scale > 0.0 ? g.scale : 1.0;
    for (;;) {
        frame.Show(kv::Translate("PROPORTIONAL MEASUREMENT: new measurement, 1st section"));
        VtPoint a0, a1, b0, b1;
        // A right press in either section ends the whole tool, and a first section already drawn
        // is dropped without a result.
        if (!VtLine(view, &a0, &a1)) break;
        frame.Show(kv::Translate("PROPORTIONAL MEASUREMENT: new measurement, 2nd section"));
        if (!VtLine(view, &b0, &b1)) break;
        const double l1 = std::hypot(double(a1.x - a0.x), double(a1.y - a0.y)) / s;
        const double l2 = std::hypot(double(b1.x - b0.x), double(b1.y - b0.y)) / s;
        frame.Show(ProportionText(l1, l2, r->pixelSize));
        unsigned m = 0;
        int x = 0, y = 0;
        // Holds the result until a press. A left press only clears the lines; the next first
        // section needs a press of its own.
        do m = view->NextMouse(&x, &y);
        while (m != platform::WM_LBUTTONDOWN && m != platform::WM_RBUTTONDOWN);
        view->Redraw();
        if (m == platform::WM_RBUTTONDOWN) break;
    }
    if (lastText) *lastText = frame.last;
}

namespace {

void GdVertex(VtFrame* frame, const char* title, int ix, int iy) {
    char text[256];
    // Pixel 7, 12 is shown as [0007:0012]; snprintf cuts a longer text to the buffer.
    std::snprintf(text, sizeof text, "%s [%04d:%04d]", kv::Translate(title), ix, iy);
    frame->Show(text);
}

void GdRect(measure::ToolView* v, int x0, int y0, int x1, int y1) {
    v->XorLine(x0, y0, x1, y0);
    v->XorLine(x1, y0, x1, y1);
    v->XorLine(x1, y1, x0, y1);
    v->XorLine(x0, y1, x0, y0);
}

// The second vertex: a rubber rectangle from the first until the left button is released
// away from it in both directions. False on a right press.
bool GdSecondVertex(const ImageRecord* r, const measure::ToolGeometry& g, measure::ToolView* v, VtFrame* frame,
                    int x0, int y0, int* x1, int* y1) {
    for (;;) {
        bool drawn = false;
        int sx = x0, sy = y0;
        for (;;) {
            int x = 0, y = 0;
            const unsigned m = v->NextMouse(&x, &y);
            // Removed before the right press is tested, so giving up leaves no rectangle behind.
            if (drawn) GdRect(v, x0, y0, sx, sy);
            drawn = false;
            if (m == platform::WM_RBUTTONDOWN) return false;
            int ix = 0, iy = 0;
            ValueToolImagePoint(g, r, x, y, &ix, &iy);
            GdVertex(frame, "Area measurement - second vertex:", ix, iy);
            sx = x, sy = y;
            if (m == platform::WM_LBUTTONUP) break;
            GdRect(v, x0, y0, sx, sy);
            drawn = true;
        }
        // A release level with the first vertex in either direction spans no area. The outer loop
        // then carries on from the same first vertex, and the rectangle follows the mouse again
        // without a new press.
        if (sx != x0 && sy != y0) {
            *x1 = sx, *y1 = sy;
            return true;
        }
    }
}

}  // namespace

void RunGreyDistribution(const ImageRecord* r, const measure::ToolGeometry& g, measure::ToolView* view,
                         std::string* lastText) {
    if (!view || !r || shell::ViewerMode || !GreyDistributionEnabled(r)) return;
    if (r->fitFlag || r->zoom < 1.0)
        platform::MessageBox(kv::Translate("The image should be maximized to 100% for detailed measurements!"),
                             kv::Translate("ATTENTION!"));
    VtFrame frame(shell::kGreyDistributionCommand, "Area measurement - End with right mouse click", view);
    view->SetPen(0x00FFFFFF, false);
    GdVertex(&frame, "Area measurement - first vertex:", 0, 0);
    // m is carried from round to round. At 0 the first round waits for a press; after a result,
    // the left press that ended it skips the wait, and x and y already hold the new first vertex.
    unsigned m = 0;
    int x = 0, y = 0;
    for (;;) {
        // The first vertex (a left click after a result starts the next measurement).
        while (m != platform::WM_LBUTTONDOWN) {
            m = view->NextMouse(&x, &y);
            if (m == platform::WM_RBUTTONDOWN) break;
            int ix = 0, iy = 0;
            ValueToolImagePoint(g, r, x, y, &ix, &iy);
            GdVertex(&frame, "Area measurement - first vertex:", ix, iy);
        }
        if (m == platform::WM_RBUTTONDOWN) break;
        int x1 = 0, y1 = 0;
        if (!GdSecondVertex(r, g, view, &frame, x, y, &x1, &y1)) break;
        int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
        // Ordering the corners makes the drag direction irrelevant: pressing at 200, 150 and
        // releasing at 50, 80 measures from 50, 80 to 200, 150.
        ValueToolImagePoint(g, r, std::min(x, x1), std::min(y, y1), &ix0, &iy0);
        ValueToolImagePoint(g, r, std::max(x, x1), std::max(y, y1), &ix1, &iy1);
        AreaStats stats;
        if (RecordAreaStatistics(r, &ix0, &iy0, &ix1, &iy1, &stats))
            frame.Show(AreaStatisticsText(stats, ix0, iy0, ix1, iy1, r->pixelSize));
        shell::ReportModalTool(true);
        // The strip and the status may have taken the pointer's eye: it goes back to the release.
        view->PlaceCursor(x1, y1);
        do m = view->NextMouse(&x, &y);
        while (m != platform::WM_LBUTTONDOWN && m != platform::WM_RBUTTONDOWN);
        view->Redraw();
        if (m == platform::WM_RBUTTONDOWN) break;
    }
    if (lastText) *lastText = frame.last;
}

}  // namespace view
