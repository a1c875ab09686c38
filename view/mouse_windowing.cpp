/*
 * Turns mouse movement into a new grey value window and lays out the histogram shown with it.
 * ApplyWindowingStep moves and limits the minimum and maximum, then StoreWindow derives the centre
 * and width from them. The area and histogram functions share WindowingSource, so both look at the
 * same pixels. ComputeHistogramPanel relies on CountHistogram having filled the record's counters
 * before it groups them into columns. Results live in the record, whose buffers have to stay valid
 * during a call.
 */
#include "view/mouse_windowing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "view/display_lut.h"

namespace view {
namespace {

// Signed pixels are held shifted up by this amount, so 32768 in a buffer means 0.
constexpr int kSignedOffset = 32768;

// The values the panel and the area tool read: the processed page, else the raw page.
const std::uint16_t* WindowingSource(const ImageRecord* r, std::size_t* count) {
    if (r->width < 1 || r->height < 1) return nullptr;
    const std::size_t page = static_cast<std::size_t>(r->width) * static_cast<std::size_t>(r->height);
    // When tile sizes are known, the count is cut to what the tiles cover, so no read goes beyond
    // it.
    std::size_t n = page;
    if (r->tileWidth > 0 && r->tileHeight > 0)
        n = std::min(page, static_cast<std::size_t>(r->tileWidth) * static_cast<std::size_t>(r->tileHeight) *
                               static_cast<std::size_t>(std::max(r->tileCount, 1)));
    *count = n;
    if (r->processedBuffer) return r->processedBuffer;
    if (!r->rawBuffer) return nullptr;
    // Raw pages lie one after another, so the page index is scaled by the page size; the processed
    // buffer is read from its start.
    return r->rawBuffer + static_cast<std::size_t>(std::max(r->currentPage, 0)) * page;
}

// The smallest power of two from 2 upwards that is at least v.
int PowerOfTwoAtLeast(int v) {
    int p = 2;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

}  // namespace

int WindowingStepSize(const ImageRecord* record, int tool, int mouseSense) {
    const int range = DisplayValueRange(record);
    // With a range of 4096 and a mouse sense of 128, windowing 1 steps by 32 while the other tools
    // step by 64.
    const int divisor = tool == kWindowing1 ? std::max(mouseSense, 1) : 64;
    return std::max(range / divisor, 1);
}

void StoreWindow(ImageRecord* r, int tool, int minimum, int maximum) {
    const int range = DisplayValueRange(r);
    r->windowMinimum = minimum;
    r->windowMaximum = maximum;
    int width = maximum - minimum;
    // The stored centre is in display terms: signed pixels with window 32768 to 33168 and no
    // intercept give 32968, less the offset 200. The minimum and maximum stay in buffer terms.
    double centre = minimum + width / 2;
    if (!r->xray) centre += r->rescaleIntercept;
    if (r->signedPixels) centre -= kSignedOffset;
    int c = static_cast<int>(centre);
    // Windowing 2 may use the full 16-bit span; the others are held to the record's value range.
    // Only centre and width are limited here, not the stored minimum and maximum.
    if (tool == kWindowing2) {
        c = std::clamp(c, 0, 65535);
        width = std::clamp(width, 1, 65535);
    } else {
        c = std::clamp(c, 0, range - 1);
        width = std::clamp(width, 1, range);
    }
    r->windowCentre = c;
    r->windowWidth = width;
}

bool ApplyWindowingStep(ImageRecord* r, int tool, int dx, int dy, int mouseSense) {
    const int range = DisplayValueRange(r);
    const int u = WindowingStepSize(r, tool, mouseSense);
    int minimum = r->windowMinimum, maximum = r->windowMaximum;
    // The larger movement wins and a tie counts as horizontal. Moving by a positive dy lowers both
    // ends.
    if (std::abs(dx) < std::abs(dy)) {
        const int shift = dy > 0 ? -u : u;
        minimum += shift;
        maximum += shift;
    } else if (dx > 0) {
        minimum -= u;
        maximum += u;
    } else if (dx < 0) {
        minimum += u;
        maximum -= u;
    }
    // The window may overhang the range by about half at each end: for 4096 the minimum goes down
    // to -2047 and the maximum up to 6143.
    const int d = (range - 1) / 2;
    maximum = std::max(std::min(maximum, range + d), 1);
    // Limited after the maximum so that at least one value remains. Narrowing 100 to 110 by 32
    // gives 132 and 78, which becomes 77 to 78.
    minimum = std::min(std::max(minimum, -d), maximum - 1);
    if (tool == kWindowing3) {
        // Windowing 3 keeps the window's middle within 16 bits by shifting both ends equally:
        // 65000 to 67000 becomes 64534 to 66534, still 2000 wide.
        const int h = (maximum - minimum) / 2;
        if (minimum + h + 1 > 65535) {
            const int to = 65534 - h;
            maximum -= minimum - to;
            minimum = to;
        } else if (maximum - h < 0) {
            const int to = -h;
            maximum += to - minimum;
            minimum = to;
        }
    }
    // Compared after the limits, so pushing against a limit reports no change and leaves the
    // stored gradation alone.
    if (minimum == r->windowMinimum && maximum == r->windowMaximum) return false;
    StoreWindow(r, tool, minimum, maximum);
    r->storedGradation = 0;
    return true;
}

bool AreaValueRange(const ImageRecord* r, int x0, int y0, int x1, int y1, int* smallest, int* largest) {
    std::size_t n = 0;
    const std::uint16_t* source = WindowingSource(r, &n);
    if (!source) return false;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    x0 = std::clamp(x0, 0, r->width - 1);
    x1 = std::clamp(x1, 0, r->width - 1);
    y0 = std::clamp(y0, 0, r->height - 1);
    y1 = std::clamp(y1, 0, r->height - 1);
    // Starts inverted so that the first pixel sets both ends; if no pixel is counted, the outputs
    // stay untouched.
    int lo = 65535, hi = 0;
    bool any = false;
    for (int y = y0; y <= y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(r->width);
        for (int x = x0; x <= x1; ++x) {
            const std::size_t i = row + static_cast<std::size_t>(x);
            if (i >= n) break;
            lo = std::min<int>(lo, source[i]);
            hi = std::max<int>(hi, source[i]);
            any = true;
        }
    }
    if (!any) return false;
    *smallest = lo;
    *largest = hi;
    return true;
}

bool CountHistogram(ImageRecord* r, int* smallest, int* largest) {
    std::size_t n = 0;
    const std::uint16_t* source = WindowingSource(r, &n);
    if (!source) return false;
    if (!r->histogram) {
        // Allocated with calloc, so it has to be released with free. Later calls reuse it and
        // clear it first.
        r->histogram = static_cast<std::uint32_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint32_t)));
        if (!r->histogram) return false;
    }
    std::uint32_t* counts = r->histogram;
    std::memset(counts, 0, kDisplayTableEntries * sizeof(std::uint32_t));
    // Neighbouring pixels often hold the same value; two tables counted in turn keep the
    // increments of one value from waiting on each other.
    static thread_local std::vector<std::uint32_t> second;
    // The vector keeps its memory between calls on a thread, so its counts must be zeroed each
    // time.
    second.assign(kDisplayTableEntries, 0);
    std::uint32_t* other = second.data();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++counts[source[i]];
        ++other[source[i + 1]];
        ++counts[source[i + 2]];
        ++other[source[i + 3]];
    }
    for (; i < n; ++i) ++counts[source[i]];
    int lo = -1, hi = 0;
    for (int v = 0; v < kDisplayTableEntries; ++v) {
        counts[v] += other[v];
        if (counts[v]) {
            if (lo < 0) lo = v;
            hi = v;
        }
    }
    *smallest = lo < 0 ? 0 : lo;
    *largest = hi;
    return true;
}

bool ComputeHistogramPanel(ImageRecord* r, int tool, int pw, HistogramPanel* panel) {
    if (pw < 1) return false;
    // The window is repaired in the record itself, so the lines below have a maximum above the
    // minimum.
    if (r->windowMaximum == 0) r->windowMaximum = r->largestPixelValue;
    if (r->windowMaximum <= r->windowMinimum) r->windowMinimum = r->windowMaximum - 1;
    int smallest = 0, largest = 0;
    if (!CountHistogram(r, &smallest, &largest)) return false;
    panel->smallest = smallest;
    panel->largest = largest;
    if (r->signedPixels) {
        // The zero value sits in the middle: values 32700 to 33000 need 68 below and 232 above, so
        // half is 256 and the panel shows 512 values from 32512.
        const int half = std::max(PowerOfTwoAtLeast(largest - kSignedOffset), PowerOfTwoAtLeast(kSignedOffset - smallest));
        panel->start = std::max(kSignedOffset - half, 0);
        panel->span = 2 * half;
    } else {
        panel->start = 0;
        panel->span = tool == kWindowing2 ? DisplayValueRange(r) : PowerOfTwoAtLeast(largest);
    }
    // Values per column: a span of 4096 over 256 columns gives 16, so value 160 falls in column
    // 10.
    const int per = std::max(panel->span / pw, 1);
    std::vector<std::uint64_t> columns(static_cast<std::size_t>(pw), 0);
    for (int v = std::max(panel->start, 0); v < kDisplayTableEntries; ++v) {
        if (!r->histogram[v]) continue;
        const int column = (v - panel->start) / per;
        // Values only rise from here, so the first one past the last column ends the loop.
        if (column >= pw) break;
        columns[static_cast<std::size_t>(column)] += r->histogram[v];
    }
    std::uint64_t top = *std::max_element(columns.begin(), columns.end());
    // Keeps the logarithm used as divisor above zero when no value fell into a column.
    if (top == 0) top = 1;
    // Logarithmic heights keep small counts visible: with a top of 999 and pw 200, a count of 9 is
    // 66 high rather than about 2.
    const double scale = std::log(static_cast<double>(top) + 1.0);
    panel->heights.assign(static_cast<std::size_t>(pw), 0);
    for (int i = 0; i < pw; ++i)
        panel->heights[static_cast<std::size_t>(i)] =
            static_cast<int>(pw * std::log(static_cast<double>(columns[static_cast<std::size_t>(i)]) + 1.0) / scale);
    const int c = per;
    const int minimum = r->windowMinimum, maximum = r->windowMaximum;
    // The lines use the same values per column as the bars, plus 5: minimum 160 with start 0 and
    // 16 per column stands at 15.
    panel->minimumX = 5 + (minimum - panel->start) / c;
    panel->maximumX = 5 + (maximum - panel->start) / c;
    panel->centreX = panel->minimumX + (maximum - minimum) / (2 * c);
    return true;
}

}  // namespace view
