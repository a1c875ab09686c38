#pragma once
// Read-only values of an image region and of single pixels, as the view's measuring tools
// show them: mean, range and mean deviation of a rectangle, the value under the mouse (or
// Hounsfield units of calibrated CT data), and the texts of the status bar.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/image_record.h"

namespace view {

struct AreaStats {
    std::int64_t count = 0;
    std::int64_t sum = 0;
    std::uint16_t mean = 0;  // sum / count, integer division
    std::uint16_t minimum = 0, maximum = 0;
    double spread = 0.0;  // mean of |value - mean|
};

// Over the inclusive rectangle (x0, y0)-(x1, y1) of rows of `stride` values; the caller keeps
// the rectangle inside the rows. An empty rectangle gives count 0.
AreaStats AreaStatistics(const std::uint16_t* values, std::size_t stride, int x0, int y0, int x1, int y1);
AreaStats AreaStatistics(const std::uint8_t* values, std::size_t stride, int x0, int y0, int x1, int y1);

// The record's current page: the raw buffer's page, else the display image's 8-bit pixels.
// The rectangle is ordered and clamped to the image first (the clamped corners are returned).
// False when the record has neither or the page lies outside the raw buffer.
bool RecordAreaStatistics(const ImageRecord* record, int* x0, int* y0, int* x1, int* y1, AreaStats* out);

// "Pixel-Average: ..." with the field size in millimetres when the pixel size (micrometres)
// is not 0.
std::string AreaStatisticsText(const AreaStats& stats, int x0, int y0, int x1, int y1, double pixelSize);

// The 16-bit values of a page (the current one unless given) with their count; null without a
// raw buffer or when the page lies outside it.
const std::uint16_t* RawPageValues(const ImageRecord* record, int page, std::size_t* count);
inline const std::uint16_t* RawPageValues(const ImageRecord* record, std::size_t* count) {
    return record ? RawPageValues(record, record->currentPage, count) : nullptr;
}

// "(x,y) = ..." for the image pixel: raw value (signed, or Hounsfield units for calibrated
// non-X-ray data), else the display image's pixel (24-bit as R G B). Empty when nothing can be
// read there.
std::string PixelValueText(const ImageRecord* record, int x, int y);

// The proportion's status text for two lines of the given lengths in image pixels. Lengths in
// millimetres with the pixel size; uncalibrated, both show 0.00 mm and the ratio is that of
// the pixel lengths. The labels are the translated texts.
std::string ProportionText(double firstPixels, double secondPixels, double pixelSize);

}  // namespace view
