/*
 * Counts the pixel values of an image section into bins and prepares bar heights and label texts.
 * ComputeRawHistogram scans twice, since the bin width depends on the largest value found first;
 * the label and readout functions then work from its range and offset.
 */
#include "processing/raw_histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace processing {

// 0 gives 2, 256 stays 256 and 257 gives 512.
int HistogramRange(int largestValue) {
    int r = 2;
    while (r < largestValue) r *= 2;
    return r;
}

int HistogramBarHeight(int count, int largest) {
    // Raising largest to 1 keeps the divisor at ln 2 or more, so an empty histogram does not
    // divide by zero.
    return static_cast<int>(std::log(count + 1.0) / std::log(std::max(largest, 1) + 1.0) * kHistogramBarHeight);
}

bool ComputeRawHistogram(const ImageRecord* r, int x0, int y0, int x1, int y1, RawHistogram* h) {
    *h = RawHistogram{};
    if (!r || r->width < 1 || r->height < 1) return false;
    const std::uint16_t* source = r->processedBuffer ? r->processedBuffer : r->rawBuffer;
    if (!source) return false;
    // Corners picked beyond the image read its edge pixels, never past the page.
    x0 = std::clamp(x0, 0, r->width - 1);
    x1 = std::clamp(x1, 0, r->width - 1);
    y0 = std::clamp(y0, 0, r->height - 1);
    y1 = std::clamp(y1, 0, r->height - 1);
    // The corners may come in any order.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    int m = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) m = std::max<int>(m, source[static_cast<std::size_t>(y) * r->width + x]);
    h->range = HistogramRange(m);
    const double perBin = h->range / static_cast<double>(kHistogramBins);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // With range 4096 a bin spans 8 values. A largest value that is itself a power of two
            // equals the range and gives bin 512, which the check below keeps from being written
            // past the array.
            const int bin = static_cast<int>(source[static_cast<std::size_t>(y) * r->width + x] / perBin);
            if (bin < kHistogramBins) ++h->bins[bin];
        }
    h->largest = std::max(1, *std::max_element(h->bins, h->bins + kHistogramBins));
    h->logLargest = std::log(h->largest + 1.0);
    for (int i = 0; i < kHistogramBins; ++i) h->heights[i] = HistogramBarHeight(h->bins[i], h->largest);
    // Bins stay unsigned; only the texts subtract this. Range 65536 is then labelled -32768 to
    // 32767.
    h->offset = r->signedPixels ? 32768 : 0;
    return true;
}

std::string HistogramLowLabel(const RawHistogram& h) { return std::to_string(static_cast<long>(-h.offset)); }

std::string HistogramHighLabel(const RawHistogram& h) { return std::to_string(static_cast<long>(h.range - h.offset - 1)); }

std::string HistogramScaleLabel(int range) {
    char text[48];
    if (range >= 256)
        std::snprintf(text, sizeof text, "[1Tl=%u]", static_cast<unsigned>(range / 256 * 10));
    else
        std::snprintf(text, sizeof text, "[1Tl=%0.1f]", range / 256.0 * 10);
    return text;
}

int HistogramValueAt(int range, int clientX) {
    // Value 0 lies at x = 4: with range 4096, x = 260 gives 256 × 8 = 2048.
    const int v = static_cast<int>(range * (clientX - 4) / static_cast<double>(kHistogramBins));
    return std::clamp(v, 0, range - 1);
}

std::string HistogramReadout(const RawHistogram& h, int clientX) {
    char text[80];
    std::snprintf(text, sizeof text, "%s = %ld", HistogramScaleLabel(h.range).c_str(),
                  static_cast<long>(HistogramValueAt(h.range, clientX) - h.offset));
    return text;
}

}  // namespace processing
