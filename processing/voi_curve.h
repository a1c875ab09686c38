#pragma once
// The VOI curve window's core: six points drawn over a 512 x 512 graph, the four inner ones
// dragged with the mouse, written into the image's display window on release.
#include <cstddef>
#include <cstdint>

#include "document/image_record.h"

namespace processing {

inline constexpr int kVoiCurvePointCount = 6;
inline constexpr int kVoiGraphSize = 512;

struct VoiCurvePoints {
    std::uint16_t x[kVoiCurvePointCount] = {};
    std::uint16_t y[kVoiCurvePointCount] = {};
};

// One set for the program: written when the window opens and paints, read by the conversions.
struct VoiGraphGeometry {
    int left = 0;
    int top = 4;
    double xScale = 1.0;
    double yScale = 128.0;
};
VoiGraphGeometry& VoiGeometry();
// left from the client width; top 4, y scale 128.
void SetVoiGraphOrigin(int clientWidth);
// max((range - 1) / 512, 1).
double VoiXScale(int range);

// Every conversion truncates toward zero.
int VoiScreenToPixel(int x);
int VoiScreenToLut(int y);
int VoiPixelToScreen(int value);
int VoiLutToScreen(int value);
// 1 when the mouse lies within 10 pixels of the point's screen position on both axes.
int VoiHitTest(int mouseX, int mouseY, int pointX, int pointY);

// The number of input levels of the shown image (never above 65,536).
int VoiRange(const ImageRecord* record);
VoiCurvePoints VoiDefaultPoints(int range);
// The window works only on a one-page image with a raw buffer.
bool VoiImageUsable(const ImageRecord* record);
// The record's first six VOI pairs while they are in use, else the defaults of the range.
VoiCurvePoints VoiPointsOf(const ImageRecord* record, int range);

// Moves the handles within 10 pixels of the mouse (several in one move) inside the bounds of
// their neighbours; points 0 and 5 never move.
void VoiDragPoints(VoiCurvePoints* points, int mouseX, int mouseY);

// The release: the points become the image's VOI points, curve type 2, window 0 to range - 1.
// 0 (image unchanged) when no VOI table can be allocated.
int VoiApplyPoints(ImageRecord* record, const VoiCurvePoints& points, int range);
// "Delete VOI-LUT": back to the linear curve; the table (if any) is cleared, not freed.
void VoiDeletePoints(ImageRecord* record);

// Adds 1 to counters[v] for every value; the counters are not zeroed here. User-interface
// thread only (it keeps its scratch tables).
void CountPixelValues(const std::uint16_t* values, std::size_t count, std::uint32_t* counters);
// The 16-bit values the curve windows count: tiles x width x height values from the start of
// the processed buffer, else from the current page of the raw buffer; null without either.
const std::uint16_t* HistogramSource(const ImageRecord* record, int tiles, std::size_t* count);

// The 512 histogram columns of the graph: bin trunc(i / x scale) sums counter i for i below
// range; heights trunc(512 ln(bin + 1) / ln(M + 1)).
void VoiHistogramHeights(const std::uint32_t* counters, int range, double xScale, int heights[kVoiGraphSize]);

}  // namespace processing
