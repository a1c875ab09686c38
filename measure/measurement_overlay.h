#pragma once
// The documented measurement's drawing as data: lines, label texts and their places on the
// output, computed apart from any surface.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "measure/documented_measurement.h"

namespace measure {

struct OverlayLine {
    int x0, y0, x1, y1;
};
struct OverlayLabel {
    std::string text;
    int left, top;  // output pixels
};
struct MeasurementLayout {
    std::vector<OverlayLine> lines;
    std::vector<OverlayLabel> labels;
    bool remarkRect = false;  // a text remark was placed: rect holds its bounds
    std::uint16_t rect[4] = {};  // left, top, right, bottom
};

struct OverlayFrame {
    int originX = 0, originY = 0;  // image pixel at the output's top left
    double zoom = 1.0;             // output pixels per image pixel
    int width = 0, height = 0;     // the canvas size the labels are kept inside
    int fontHeight = 0;            // the font's cell height
    double pixelSize = 0.0;        // micrometres
    bool quarterTurned = false;    // the image is turned by 90 or 270 degrees from how it was loaded
};

using TextMeasure = std::function<void(const std::string&, int*, int*)>;

// Direction in degrees (0 to 360, counter-clockwise on the screen) of the line towards (xb, yb);
// false for a line of length 0.
bool LineDirection(int xa, int ya, int xb, int yb, double* degrees);
// The acute angle (0 to 90) between two directions.
double AcuteAngle(double reference, double direction);
// The angle between the two lines both taken as pointing along the axis whose components are
// given (0 to 180): the loaded image's x axis, which is vertical in an image turned by a quarter.
double CobbAngleBetween(double direction0, int dx0, double direction1, int dx1);

MeasurementLayout LayOutMeasurement(const DocumentedMeasurement& m, const OverlayFrame& frame, const TextMeasure& measure);

// The label font's character height for a canvas of the given height.
int MeasurementFontHeight(int canvasHeight, bool largeImage, double zoom);

}  // namespace measure
