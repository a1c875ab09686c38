#pragma once
// Histograms of the 16-bit values of the shown image (whole page or a section) on a logarithmic
// count scale: 512 bins over the smallest power of two not below the largest value, bar
// heights of up to 256 pixels, and the texts of the axis and of the cursor readout.
#include <string>

#include "document/image_record.h"

namespace processing {

inline constexpr int kHistogramBins = 512;
inline constexpr int kHistogramBarHeight = 256;

struct RawHistogram {
    int bins[kHistogramBins] = {};
    int largest = 1;  // the fullest bin, at least 1
    int range = 2;    // R
    double logLargest = 0.0;
    int heights[kHistogramBins] = {};
    int offset = 0;  // 32768 for signed pixel values
};

// R: 2, doubled while below the largest value.
int HistogramRange(int largestValue);
// Bar height of a bin: trunc(ln(count + 1) / ln(largest + 1) × 256).
int HistogramBarHeight(int count, int largest);

// The histogram of the inclusive section of the current page (processed buffer, else raw
// buffer); the section is clamped to the image. False without pixels.
bool ComputeRawHistogram(const ImageRecord* record, int x0, int y0, int x1, int y1, RawHistogram* histogram);

// "%ld" of the lowest and highest value, and the scale per major division ("[1Tl=160]",
// "[1Tl=5.0]").
std::string HistogramLowLabel(const RawHistogram& h);
std::string HistogramHighLabel(const RawHistogram& h);
std::string HistogramScaleLabel(int range);
// The value under client x (limited to 0 … R - 1) and the readout "[1Tl=…] = %ld".
int HistogramValueAt(int range, int clientX);
std::string HistogramReadout(const RawHistogram& h, int clientX);

}  // namespace processing
