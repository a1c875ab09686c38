/*
 * Computes the next zoom for the step commands and the wheel without keeping state: the caller
 * passes in the current zoom and fit flag and stores the result.
 */
#include "view/zoom_steps.h"

#include <algorithm>

namespace view {

double FittingZoom(int areaWidth, int areaHeight, int rows, int columns, int width, int height) {
    if (areaWidth < 1 || areaHeight < 1 || width < 1 || height < 1) return 0.0;
    const double r = std::max(rows, 1), c = std::max(columns, 1);
    // The tighter direction decides: area 1000 x 600, two rows, one column and image 400 x 300
    // give min(600 / 2 / 300, 1000 / 400) = 1.
    return std::min(areaHeight / r / height, areaWidth / c / width);
}

namespace {

bool Between(double c, double low, double high) { return c > low && c < high; }

}  // namespace

// From 3 with c = 2.5 the step goes to 2.5 with fit 1, then to 2 with fit 0; the set flag keeps it
// from stopping at c again.
ZoomStep ScaleDownStep(double zoom, int fit, double c) {
    struct Level {
        double above, low, high;
    };
    // Above 4 the fitting stop has no upper bound.
    static constexpr Level kLevels[] = {{4, 4, 1e300}, {3, 3, 4}, {2, 2, 3}, {1, 1, 2}, {0.5, 0.5, 1}, {0.25, 0.25, 0.5}};
    for (const Level& l : kLevels)
        if (zoom > l.above) return Between(c, l.low, l.high) && !fit ? ZoomStep{c, 1} : ZoomStep{l.above, 0};
    if (c > 0.0 && c < 0.25) return {c, 1};
    return {zoom, fit};
}

ZoomStep MagnifyStep(double zoom, int fit, double c) {
    if (zoom < 0.25) return {0.25, 0};
    struct Level {
        double below, low;
    };
    static constexpr Level kLevels[] = {{0.5, 0.25}, {1, 0.5}, {2, 1}, {3, 2}};
    for (const Level& l : kLevels)
        if (zoom < l.below) return Between(c, l.low, l.below) && !fit ? ZoomStep{c, 1} : ZoomStep{l.below, 0};
    return zoom < 4 && Between(c, 3, 4) && !fit ? ZoomStep{c, 1} : ZoomStep{4, 0};
}

double WheelZoomPerMille(double zoomPerMille, int delta, double minimum, bool installation) {
    // The integer division gives 120 / 8 = 15, and a delta smaller than 8 changes nothing.
    const double perMille = zoomPerMille - delta / 8;
    double zoom = std::max(perMille / 1000.0, minimum);
    zoom = std::min(zoom, installation ? 20.0 : 5.0);
    return zoom * 1000.0;
}

}  // namespace view
