/*
 * Hands a region choice to a bound window function and holds the geometry for a cropping frame.
 * FitRoiWindow sets the client size and s first, because the frame functions divide by s and limit
 * the frame to the client. RoiCropRect then multiplies by the same s to return to image pixels.
 */
#include "view/region_choice.h"

#include <algorithm>
#include <cmath>

#include "base/protocol_log.h"

namespace view {

namespace {

std::function<int(RegionChoice*)>& RcWindow() {
    // A local static is built on first use, so binding works even during start-up of other
    // globals.
    static std::function<int(RegionChoice*)> window;
    return window;
}

constexpr double kMinimumMagnification = 0.1, kMaximumMagnification = 5.0;

}  // namespace

void BindRegionChoiceWindow(std::function<int(RegionChoice*)> window) { RcWindow() = std::move(window); }

int RunRegionChoice(RegionChoice* choice) {
    if (!choice) return -100;
    if (!RcWindow()) {
        kv::WriteProtocol("RunRegionChoice: no region window, choice cancelled");
        return -100;
    }
    return RcWindow()(choice);
}

void FitRoiWindow(int w, int h, int areaWidth, int areaHeight, RoiGeometry* g) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    int cw = w, ch = h;
    if (areaWidth > 0 && cw > areaWidth) {
        ch = static_cast<int>(static_cast<double>(ch) * areaWidth / cw);
        cw = areaWidth;
    }
    // Checked on the height already reduced: 2000 x 1000 in an area of 1000 x 400 becomes 1000 x
    // 500, then 800 x 400, with s 2.5.
    if (areaHeight > 0 && ch > areaHeight) {
        cw = static_cast<int>(static_cast<double>(cw) * areaHeight / ch);
        ch = areaHeight;
    }
    g->clientWidth = std::max(cw, 1);
    g->clientHeight = std::max(ch, 1);
    g->s = static_cast<double>(w) / g->clientWidth;
}

namespace {

void RcFrameFor(const RoiGeometry& g, double m, int* fw, int* fh) {
    // More magnification means a smaller frame: a field 1000 wide with s 2 and scale 1 gives 500
    // at m 1 and 250 at m 2.
    const double s = g.s > 0.0 ? g.s : 1.0;
    const double scale = g.scale > 0.0 ? g.scale : 1.0;
    const double aspect = g.firstAspect > 0 && g.secondAspect > 0
                              ? static_cast<double>(g.secondAspect) / g.firstAspect
                              : 1.0;
    *fw = std::max(1, static_cast<int>(g.fieldWidth / (s * m * scale)));
    *fh = std::max(1, static_cast<int>(g.fieldHeight / (s * m * scale) / aspect));
}

}  // namespace

void ComputeRoiFrame(RoiGeometry* g) {
    g->m = std::clamp(g->m > 0.0 ? g->m : 1.0, kMinimumMagnification, kMaximumMagnification);
    RcFrameFor(*g, g->m, &g->frameWidth, &g->frameHeight);
}

bool ChangeRoiMagnification(RoiGeometry* g, double delta) {
    // The accumulator stays inside the limits, so turning back acts at once.
    const double perMille = std::clamp(g->perMille + delta, kMinimumMagnification * 1000.0, kMaximumMagnification * 1000.0);
    const double m = perMille / 1000.0;
    int fw = 0, fh = 0;
    RcFrameFor(*g, m, &fw, &fh);
    // Refused before anything is stored, so the accumulator also keeps its old value and the next
    // turn starts from there.
    if (fw > g->clientWidth && fh > g->clientHeight) return false;
    const bool changed = m != g->m;
    g->perMille = perMille;
    g->m = m;
    // When just one side is too long, it is cut to the client, and the frame then no longer has
    // the field's proportions.
    g->frameWidth = std::min(fw, g->clientWidth);
    g->frameHeight = std::min(fh, g->clientHeight);
    return changed;
}

imaging::Rect RoiCropRect(const RoiGeometry& g, int x, int y, int imageWidth, int imageHeight) {
    const double s = g.s > 0.0 ? g.s : 1.0;
    const int w = std::clamp(static_cast<int>(g.frameWidth * s), 1, std::max(imageWidth, 1));
    const int h = std::clamp(static_cast<int>(g.frameHeight * s), 1, std::max(imageHeight, 1));
    // Size is limited before position so that the frame slides back inside: a frame of 250 at x
    // 400 with s 2 on a 1000 pixel image is 500 wide and moves from 800 to 500, ending at 999.
    const int left = std::clamp(static_cast<int>(x * s), 0, std::max(imageWidth - w, 0));
    const int top = std::clamp(static_cast<int>(y * s), 0, std::max(imageHeight - h, 0));
    return imaging::Rect{left, top, left + w - 1, top + h - 1};
}

}  // namespace view
