#pragma once
// Neighbourhood filters. The 16-bit ones work on an image record and leave their result in its
// processed buffer (the display renders that buffer in place of the raw page while it exists);
// the raw buffer is never written. Each filter takes an inclusive rectangle (x0, y0, x1, y1)
// and returns 0, or -1 with the record as it was.
//
// Common behaviour of the 16-bit filters:
// - the record must be an X-ray image or a grey DICOM image of more than 8 bits, hold a raw
//   buffer, and the rectangle must lie inside the image;
// - a filter run after another reads the other's result: with a processed buffer the source is
//   a copy of it, otherwise the current raw page, and a new processed buffer starts as a copy of
//   that page (a failing call releases a buffer it created);
// - kernels are given in millimetres (FilterKernelSize);
// - border rule: a window sample outside the rectangle on one axis takes that axis's coordinate
//   of the pixel being computed, so samples never come from outside the rectangle;
// - progress goes to ShowProgress row by row, ending with 100.
// Rows are split over the processing threads; results do not depend on their number.
#include <cstdint>

#include "imaging/image.h"

struct ImageRecord;

namespace processing {

// Kernel width in pixels: kernel / (pixel size in µm / 1000), 0.1 mm per pixel when the pixel
// size is 0; truncated, made odd upwards, then kept within 3 … 255.
int FilterKernelSize(double kernelMillimetres, double pixelSizeMicrometres);

// v + (v − box mean) × multiplier × (1 + (M − v) / M), M the largest value of the source page:
// the gain doubles towards dark values. The multiplier is kept within 0.1 … 10.
int UnsharpMask(ImageRecord* record, double kernel, double multiplier, int x0, int y0, int x1, int y1);
// Each pixel of the rectangle becomes its box mean (integer division).
int BoxMeanFilter(ImageRecord* record, double kernel, int x0, int y0, int x1, int y1);
// The box mean is subtracted from the raw values below the threshold, shifted so that the
// smallest difference becomes 0 and scaled down by the factor (> 0); the result keeps its low
// 16 bits. Pixels at or above the threshold keep their raw value.
int SubtractBackground(ImageRecord* record, double kernel, double factor, int x0, int y0, int x1, int y1,
                       std::uint16_t threshold);
// k × k median.
int MedianFilter(ImageRecord* record, double kernel, int x0, int y0, int x1, int y1);
// Pushes each pixel of the rectangle one step away from the mean of its window (mirrored at the
// image edges), adds that to the image with the multiplier and stretches the result over
// 0 … top (1023, 4095 or 65535 by the largest value); the value range's maximum and the window
// maximum become top.
int AdaptiveFilter(ImageRecord* record, double kernel, double multiplier, int x0, int y0, int x1, int y1);
// Histogram equalisation of the rectangle in which each pixel takes, within the output levels of
// its input level, the one nearest to its local mean. Pixels near the top of the histogram keep
// their value; a rectangle with fewer pixels than levels is left as it is.
int HarmonizeImage(ImageRecord* record, int x0, int y0, int x1, int y1);
// The current pixels (processed buffer, else the raw buffer from its start) become a fresh
// processed buffer; -1 when that cannot be allocated or there are no pixels.
int ImageImprovement(ImageRecord* record);

// Unsharp masking of an 8-bit grey image of the imaging layer: out = v + (v − box mean) × g / 256
// with g = multiplier × 256 (multiplier within 0.1 … 10), kernel at 0.1 mm per pixel.
int UnsharpMaskDisplay(imaging::ImageHandle* image, double kernel, double multiplier, int x0, int y0, int x1,
                       int y1);

// Running median of n (> 2) values centred on each index, indices outside 0 … count − 1 counting
// as 0.
int MedianFilterProfile(const std::int32_t* source, std::int32_t* target, int count, int n);

}  // namespace processing
