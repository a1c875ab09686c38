/*
 * Plots the pixel values along one row or column of an image as a curve, and turns a point on that
 * plot back into a value and position. ProfileFrameOf picks the buffer, and ProfileValueScale
 * derives from it the values per plot pixel. The same scale has to go to ProfilePolyline and
 * ProfileReadingAt, or the readout disagrees with the curve. Nothing is kept between calls, and a
 * frame only points into the record's buffers, so it must not outlive them.
 */
#include "measure/raw_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace measure {

namespace {

// Values per page of the 16-bit buffers: the shown size, but never more than the tiles hold.
std::size_t ProfilePageValues(const ImageRecord* r) {
    const std::size_t page = static_cast<std::size_t>(r->width) * static_cast<std::size_t>(r->height);
    if (r->tileCount > 1 && r->tileWidth > 0 && r->tileHeight > 0)
        return std::min(page, static_cast<std::size_t>(r->tileWidth) * static_cast<std::size_t>(r->tileHeight) *
                                  static_cast<std::size_t>(r->tileCount));
    return page;
}

// The zero count is caught first because max_element would return the end pointer, which must not
// be read.
unsigned LargestFrameValue(const ProfileFrame& f) {
    const std::size_t n = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.rows);
    return n ? *std::max_element(f.values, f.values + n) : 0u;
}

double SafeStep(double step) { return step > 0.0 ? step : 1.0; }

}  // namespace

bool ProfileFrameOf(const ImageRecord* r, bool raw, ProfileFrame* frame) {
    *frame = ProfileFrame{};
    if (!r || r->width < 1 || r->height < 1) return false;
    const std::size_t values = ProfilePageValues(r);
    // The processed buffer is read from its start whatever the current page; only the raw buffer
    // is stepped by page.
    if (!raw && r->processedBuffer) {
        *frame = {r->processedBuffer, r->width, static_cast<int>(values / static_cast<std::size_t>(r->width))};
        // Rows can be fewer than the height: 1000 x 1000 with three 500 x 500 tiles gives 750000
        // values, so 750 rows.
        return frame->rows > 0;
    }
    if (!r->rawBuffer) return false;
    // The page shown now, not the first one.
    const std::size_t page = static_cast<std::size_t>(std::max(r->currentPage, 0));
    const std::size_t pageSize = static_cast<std::size_t>(r->width) * static_cast<std::size_t>(r->height);
    *frame = {r->rawBuffer + page * pageSize, r->width, static_cast<int>(values / static_cast<std::size_t>(r->width))};
    return frame->rows > 0;
}

double ProfileValueScale(const ImageRecord* r) {
    ProfileFrame plotted, raw;
    if (!ProfileFrameOf(r, false, &plotted)) return 0.0;
    unsigned m = LargestFrameValue(plotted);
    if (r->processedBuffer && ProfileFrameOf(r, true, &raw)) m = std::max(m, LargestFrameValue(raw));
    unsigned t = 2;
    while (t < m) t *= 2;
    return t / 256.0;
}

ProfileRect ProfilePlacement(ProfileAxis axis, int anchorX, int anchorY, int plotLength, const ProfileMetrics& m) {
    ProfileRect r;
    const int f = m.frame, k = m.caption;
    if (axis == ProfileAxis::Column) {
        r.width = 269;
        r.height = plotLength + 2 * (f + k);
        // Flips to the left when the right side lacks room; 279 is the width 269 plus the same gap
        // of 10.
        r.x = anchorX + k + 2 * f + 269 > m.fullWidth ? anchorX - 279 : anchorX + 10;
        r.y = anchorY - k - f - 2;
    } else {
        r.width = plotLength + 2 * m.verticalFrame + 4;
        r.height = 2 * (f + k) + 260;
        r.x = anchorX - f - 3;
        r.y = anchorY + k + 2 * f + 260 > m.fullHeight ? anchorY - (2 * f + 290) - k : anchorY + 10;
    }
    return r;
}

void ClampProfileRange(ProfileAxis axis, const ProfileFrame& frame, int* fixed, int* first, int* last) {
    const int fixedLimit = axis == ProfileAxis::Column ? frame.width : frame.rows;
    const int rangeLimit = axis == ProfileAxis::Column ? frame.rows : frame.width;
    *fixed = std::clamp(*fixed, 0, std::max(fixedLimit - 1, 0));
    *first = std::clamp(*first, 0, std::max(rangeLimit - 1, 0));
    *last = std::clamp(*last, 0, std::max(rangeLimit - 1, 0));
}

std::vector<ProfilePoint> ProfilePolyline(ProfileAxis axis, const ProfileFrame& frame, int fixed, int first, int last,
                                          double step, double valueScale) {
    std::vector<ProfilePoint> points;
    if (!frame.values || frame.width < 1 || frame.rows < 1 || !(valueScale > 0.0)) return points;
    // Must come before any indexing, since the lambdas below read the buffer unchecked.
    ClampProfileRange(axis, frame, &fixed, &first, &last);
    const auto value = [&](int i) {
        const std::size_t at = axis == ProfileAxis::Column
                                   ? static_cast<std::size_t>(i) * frame.width + static_cast<std::size_t>(fixed)
                                   : static_cast<std::size_t>(fixed) * frame.width + static_cast<std::size_t>(i);
        // Larger values get smaller coordinates: at scale 16, 0 lands on 258 and 4095 on 258 - 255
        // = 3.
        return 258 - static_cast<int>(std::trunc(frame.values[at] / valueScale));
    };
    const auto along = [&](int i) { return static_cast<int>(std::trunc((i - first) * step)) + 3; };
    const auto point = [&](int v, int a) { return axis == ProfileAxis::Column ? ProfilePoint{v, a} : ProfilePoint{a, v}; };
    // Repeats the loop's first point, and is the only point when first lies after last.
    points.push_back(point(value(first), 3));
    for (int i = first; i <= last; ++i) points.push_back(point(value(i), along(i)));
    return points;
}

ProfileReading ProfileReadingAt(ProfileAxis axis, int pointX, int pointY, int plotLength, double step, int first,
                                double valueScale, int offset) {
    const int a = axis == ProfileAxis::Column ? pointX : pointY;
    const int b = std::clamp((axis == ProfileAxis::Column ? pointY : pointX) - 2, 0, std::max(plotLength, 0));
    // Inverts the plot in 16-bit steps: at scale 16, coordinate 3 gives u = 0 and 65535 / 16 =
    // 4095, while 259 is capped to 65535 and gives 0.
    const long u = std::clamp((a - 3L) * 256L, 0L, 65535L);
    ProfileReading r;
    r.value = static_cast<long>(std::trunc((65535 - u) / (256.0 / (valueScale > 0.0 ? valueScale : 1.0)))) - offset;
    r.position = static_cast<int>(std::trunc(b / SafeStep(step))) + first;
    return r;
}

std::string ProfileReadoutText(int column, int row, long value) {
    char text[64];
    std::snprintf(text, sizeof text, "[%04d:%04d] = %ld", column, row, value);
    return text;
}

}  // namespace measure
