#pragma once
// The zoom levels of the step commands and the wheel, as plain computations over the zoom, the
// fit flag and the fitting zoom of one cell of the fixed arrangement.

namespace view {

// The zoom at which an image of width x height fills one cell of the fixed arrangement in the
// usable area; rows or columns below 1 count as 1. 0 when the area or the image is empty.
double FittingZoom(int areaWidth, int areaHeight, int rows, int columns, int width, int height);

struct ZoomStep {
    double zoom = 1.0;
    int fit = 0;
};

// One step down or up from zoom (fit flag fit) through 4, 3, 2, 1, 0.5 and 0.25, with the
// fitting zoom c as an extra stop (c <= 0: no such stop).
ZoomStep ScaleDownStep(double zoom, int fit, double c);
ZoomStep MagnifyStep(double zoom, int fit, double c);

// The zoom per mille after a wheel turn of delta (one notch 120, positive away from the user):
// 15 per notch, then the zoom kept between minimum and 20 (installation) or 5.
double WheelZoomPerMille(double zoomPerMille, int delta, double minimum, bool installation);

}  // namespace view
