#pragma once
// The staged preprocessing of raw CR exposures (16-bit little-endian pixels followed by a suffix
// block): IG_load_RawAufnahme runs the whole pipeline, stores the result and ends the run;
// LoadRawForCalibration and LoadRawUnprocessed (declared in raw_loaders.h) run its front part
// with fixed switches and leave the image open. The pieces below are shared with the detector
// import and are the steps the tests check on their own.
#include <cstddef>
#include <cstdint>

#include "document/image_record.h"

namespace xray {

// The detector's pixel offset, process-wide: set from a raw file's "pixoff" key when it has one;
// the exposure index sets it back to 0 when it cannot apply (it then stays 0).
extern std::int32_t pixoff;

// Every value above maxpix (below 65535) becomes maxpix - r / 32767 x 20 (truncated), r drawn
// from 0 ... 32767 per pixel by a generator seeded from the platform clock, so that saturated
// areas show no flat plateau. Nothing when maxpix >= 65535.
void ReplaceSaturatedPixels(std::uint16_t* pixels, std::size_t count, long maxpix);

// The next number 0 ... 32767 of the generator above, and its seed (the platform clock's
// seconds unless given).
void SeedRawRandom(std::uint32_t seed);
int NextRawRandom();

// Left, top, right, bottom of the exposed field as the column and row tests find it.
struct CollimationEdges {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Method A (shutterType not 0) or B (0) over width x height raw values; pixelSize in µm;
// smallest/largest the value range (empty: the image bounds, no search).
CollimationEdges FindCollimationEdges(const std::uint16_t* raw, int width, int height, double pixelSize,
                                      std::int32_t smallest, std::int32_t largest, int shutterType);

// The exposure window of the histogram (lo, hi) and the mean value between them.
struct HistogramWindow {
    std::int32_t lo = 0, hi = 0;
    std::int64_t mean = 0;
};
HistogramWindow SearchHistogramWindow(const std::uint32_t* histogram, std::int32_t smallest, std::int32_t largest);

// The S value of a CR exposure, clamped to 2 ... 20000; -1 when it cannot be computed (a gain,
// the reference pixel value or the reference dose not above 0). May set pixoff to 0.
long ComputeSValue(std::int64_t mean, double referencePixel, double currentGain, double referenceGain,
                   double referenceDose, double sensitivity);

// The 256-bin window of a finished image (rows and columns without a 5 % margin, the top
// margin 16 rows less but never above the image).
void Window256(const std::uint16_t* raw, int width, int height, std::int32_t* minimum, std::int32_t* maximum);

}  // namespace xray
