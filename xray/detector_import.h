#pragma once
// The import of one image a plate reader or digital detector delivered (ImportDetectorImage,
// declared in raw_loaders.h): the staged pipeline with the detector's own differences, or,
// with the reader's "new" switch off, the single pass over a 12-bit ZEVO file. The pieces of
// the single pass that decide its window and exposure index are here for their tests.
#include <cstdint>

#include "xray/raw_loaders.h"

namespace xray {

// The single pass's window on the histogram with windows of 30 values: lo the first value
// from the smallest up where the next window holds more, hi likewise from the largest down
// (only when the largest is at least 30).
struct SinglePassWindow {
    std::int32_t lo = 0, hi = 0;
};
SinglePassWindow SearchSinglePassWindow(const std::uint32_t* histogram, std::int32_t smallest, std::int32_t largest);

// S value of the single pass from the window's middle value m (0 counts as the smallest S),
// clamped to 2 ... 20000; -1 when a gain, the reference pixel value or the reference dose is
// not above 0.
long SinglePassSValue(std::int32_t m, double referencePixel, double currentGain, double referenceGain,
                      double referenceDose);

}  // namespace xray
