#pragma once
// What the raw file readers share once the 16-bit pixels are in the record's raw buffer: the
// 8-bit display image with its grey palette, the one pass that gives preview, histogram and
// value range, the window clamp, and the release of what a failed load had allocated.
#include <cstddef>
#include <cstdint>

#include "document/image_record.h"

namespace xray {

// Deletes the display image (when valid) and frees the pixel, raw, processed, histogram and
// working buffers and the display table; the record keeps everything else.
void ReleaseRawImageBuffers(ImageRecord* record);

// An 8-bit display image of width x height with the grey palette (entry i = (i, i, i)) into
// record->displayImage. 0, or the imaging layer's code.
int CreateRawDisplayImage(ImageRecord* record, int width, int height);

// The one pass over the record's raw buffer (width x height values): the preview byte of each
// value (the high byte of its display-table entry) into the display image, the histogram
// count (the histogram is zeroed first) and the value range (from 65535 and 0). Progress
// 5 x k at each twentieth, 100 at the end. 0, -3020 without room for the preview plane, or
// the imaging layer's code.
int RawPreviewPass(ImageRecord* record);

// Histogram and value range counted piece by piece, for a reader that counts rows while they
// are still in the cache from reading them. Finish gives the same histogram (zeroed first) and
// value range as the passes above over the same values.
class RawValueCounter {
public:
    RawValueCounter();
    ~RawValueCounter();
    RawValueCounter(const RawValueCounter&) = delete;
    RawValueCounter& operator=(const RawValueCounter&) = delete;
    bool Ready() const { return counts_ != nullptr; }  // false without room for the counters
    void Add(const std::uint16_t* values, std::size_t count);
    // Adds the counts of another counter, e.g. one that counted other rows on another thread.
    void Merge(const RawValueCounter& other);
    void Finish(ImageRecord* record) const;
    // Finish with the progress the pass reports: 5 x k for each twentieth, then 100.
    void FinishPass(ImageRecord* record) const;

private:
    // Four counters per value, so that runs of equal values do not wait on one another.
    std::uint32_t* counts_;
    // One past the largest value counted: a merge adds no further.
    std::uint32_t end_ = 0;
};

// Window into the value range: a largest value below R-Max becomes R-Max (R-Min below it);
// a smallest value above R-Min becomes R-Min (R-Max above it).
void ClampWindowToValueRange(ImageRecord* record);

// Display width and centre into both copies: width = R-Max - R-Min + extra, centre = R-Min +
// width / 2.
void SetRawDisplayWidth(ImageRecord* record, int extra);

// The smallest power of two, at least 2, not below the largest value.
std::int32_t RawValuePower(std::int32_t largest);

// A new image of width x height values for the raw readers: the record's size fields, one page,
// the 16-bit plane mark. The buffers are the caller's.
void SetRawImageSize(ImageRecord* record, int width, int height);

}  // namespace xray
