/*
 * Filters a rectangle of a 16-bit image into the record's processed buffer, with a sharpening
 * variant for 8-bit display images and a median for one-dimensional profiles. The record filters
 * check their arguments with Acceptable and, apart from SubtractBackground and ImageImprovement,
 * let FilterPlanes choose source and destination, so that a second filter builds on the result of
 * the first. Box means come from BoxSumRows, whose running sums make the cost per pixel
 * independent of the kernel size. SubtractBackground builds on BoxMeanFilter and combines its
 * result with the raw page. Work is split by rows, and threads write to separate rows.
 */
#include "processing/spatial_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "processing/spatial_filters_internal.h"
#include "shell/progress_status.h"

namespace processing {

using detail::FilterRect;

namespace {

// The record's processed buffer is released with std::free, so the buffers here come from malloc
// and temporary ones are released the same way.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

// Asks for at least one element, so that a null result means failure and not an empty request. The
// memory is not initialised.
template <class T>
T* AllocateValues(std::size_t count) {
    return static_cast<T*>(std::malloc(std::max<std::size_t>(count, 1) * sizeof(T)));
}

// A double stored as 16 bits: truncated toward zero and kept within 0 … 65535 (NaN gives 0).
std::uint16_t ToWord(double v) {
    // Written as a negation because NaN fails every comparison and so ends up here as well.
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(v);
}

// A double kept within the range of 64-bit integers before it is truncated into one.
long long ToLong(double v) {
    // Converting NaN or a value outside the 64-bit range to an integer is undefined, hence the
    // three tests before the cast.
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return 9200000000000000000LL;
    if (v <= -9.2e18) return -9200000000000000000LL;
    return static_cast<long long>(v);
}

// NaN is handled first because std::clamp would hand it back unchanged.
double ClampMultiplier(double m) { return std::isnan(m) ? 0.1 : std::clamp(m, 0.1, 10.0); }

// Kernel from millimetres without a pixel size (the shown 8-bit images).
constexpr double kUncalibratedMillimetresPerPixel = 0.1;

// Turns a width in pixels into an odd kernel size, so that the window has a centre pixel. 50
// becomes 51, 2.9 becomes 3, and values outside 3 … 255 go to the nearer limit. The upper limit
// also protects the 32-bit box sums: 255 × 255 × 65535 = 4261413375 is still below 2^32.
int KernelFromRatio(double ratio) {
    int k;
    if (std::isnan(ratio)) k = 0;
    else if (ratio > 1000.0) k = 1000;
    else if (ratio < -1000.0) k = -1000;
    else k = static_cast<int>(ratio);
    if (k % 2 == 0) ++k;
    return std::clamp(k, 3, 255);
}

// Checks the outer limits but not the order of the corners, so an empty rectangle is accepted and
// the filters have to cope with it.
bool Acceptable(const ImageRecord* r, int x0, int y0, int x1, int y1) {
    return r && (r->xray || r->has16BitPlane) && r->rawBuffer && r->width > 0 && r->height > 0 && x0 >= 0 &&
           y0 >= 0 && x1 <= r->width - 1 && y1 <= r->height - 1;
}

std::size_t PixelCount(const ImageRecord* r) { return static_cast<std::size_t>(r->width) * r->height; }

// Tells Open whether it may leave out the initial copy, which is right only if the filter then
// writes every pixel.
bool WholeImage(const ImageRecord* r, const FilterRect& rect) {
    return rect.x0 == 0 && rect.y0 == 0 && rect.x1 == r->width - 1 && rect.y1 == r->height - 1;
}

// Source and destination of a 16-bit filter: a copy of the processed buffer and the buffer itself,
// or the current raw page and a processed buffer created for this call (a copy of that page
// unless the whole image will be written).
class FilterPlanes {
public:
    // On failure the record is unchanged. On success a newly created buffer already belongs to the
    // record, while the copy made of an existing one belongs to this object, so Source() must not
    // be used after the object is gone.
    bool Open(ImageRecord* r, bool willWriteEveryPixel) {
        record_ = r;
        const std::size_t n = PixelCount(r);
        if (r->processedBuffer) {
            // Neighbourhood filters read pixels around the one they write, so the input has to be
            // a snapshot; reading the buffer being written would mix in filtered values.
            copy_.reset(AllocateValues<std::uint16_t>(n));
            if (!copy_) return false;
            std::memcpy(copy_.get(), r->processedBuffer, n * sizeof(std::uint16_t));
            src_ = copy_.get();
            dst_ = r->processedBuffer;
            return true;
        }
        // A negative current page counts as the first one.
        src_ = r->rawBuffer + static_cast<std::size_t>(std::max(0, r->currentPage)) * n;
        std::uint16_t* created = AllocateValues<std::uint16_t>(n);
        if (!created) return false;
        // Without this copy the pixels outside the rectangle would be uninitialised memory in the
        // new buffer.
        if (!willWriteEveryPixel) std::memcpy(created, src_, n * sizeof(std::uint16_t));
        r->processedBuffer = created;
        created_ = true;
        dst_ = created;
        return true;
    }
    // Undoes what Open did to the record (a failure after it).
    void Abandon() {
        // A buffer that existed before Open is left in place, and its contents are not restored;
        // call this before anything has been written to the destination.
        if (created_) {
            std::free(record_->processedBuffer);
            record_->processedBuffer = nullptr;
            created_ = false;
        }
    }
    const std::uint16_t* Source() const { return src_; }
    std::uint16_t* Destination() const { return dst_; }

private:
    ImageRecord* record_ = nullptr;
    MallocPtr<std::uint16_t> copy_;
    const std::uint16_t* src_ = nullptr;
    std::uint16_t* dst_ = nullptr;
    bool created_ = false;
};

// Runs body over the rows y0 … y1 on the processing threads, a few large slices at a time, and
// after each slice reports progress for its rows in order: (row − y0) / s at every s-th row,
// s = (y1 − y0) / 100 + 1; 100 at the end.
void RowsWithProgress(int y0, int y1, const std::function<void(int first, int last)>& body) {
    // The body receives half-open ranges of absolute rows. Progress is reported between slices
    // from the calling thread, not from the workers. For 2000 rows s is 20 and the slice 501, so
    // four slices report 0 … 99 in order before the final 100.
    if (y1 >= y0) {
        const int rows = y1 - y0 + 1;
        const int s = (y1 - y0) / 100 + 1;
        const int slice = std::max(rows / 4 + 1, 256);
        for (int first = 0; first < rows; first += slice) {
            const int last = std::min(rows, first + slice);
            imaging::ParallelRows(last - first, [&](int a, int b) { body(y0 + first + a, y0 + first + b); });
            for (int r = first; r < last; ++r)
                if (r % s == 0) shell::ShowProgress(r / s);
        }
    }
    shell::ShowProgress(100);
}

// Gives 0 for an empty array, which callers that divide by the result must test for.
std::uint16_t LargestValue(const std::uint16_t* values, std::size_t count) {
    std::uint16_t m = 0;
    for (std::size_t i = 0; i < count; ++i) m = std::max(m, values[i]);
    return m;
}

// Box sums over rows [yFirst, yLast) of the rectangle, row(y, sums) with sums[i] for x0 + i.
// For each row the window's k column sums are formed at x = x0 and then slid along: a column
// keeps the substitution of the border rule it was computed with, so window column c stands for
// source column c inside the rectangle, x0 left of it, and max(x0, c − half) right of it.
// Rows follow the border rule of the row being computed.
template <class T>
void BoxSumRows(const T* src, int width, const FilterRect& r, int k, int yFirst, int yLast,
                const std::function<void(int y, const std::uint32_t* sums)>& row) {
    if (r.Empty() || yFirst >= yLast) return;
    const int half = (k - 1) / 2;
    const int cols = r.x1 - r.x0 + 1;
    // vertical holds one sum per rectangle column over the window rows that lie inside the
    // rectangle; ext is the same row widened by half a window on both sides, ready for the
    // horizontal slide.
    std::vector<std::uint32_t> vertical(cols, 0), ext(static_cast<std::size_t>(cols) + 2 * half), sums(cols);
    auto sourceRow = [&](int y) { return src + static_cast<std::size_t>(y) * width + r.x0; };
    auto addRow = [&](int y, bool add) {
        const T* p = sourceRow(y);
        if (add)
            for (int i = 0; i < cols; ++i) vertical[i] += p[i];
        else
            for (int i = 0; i < cols; ++i) vertical[i] -= p[i];
    };
    // Positions in ext of the window columns beside the rectangle, with the column they stand for.
    std::vector<std::pair<int, int>> edges;
    // The substitutes depend on the column alone, so they are worked out once. With k = 5 and
    // columns 10 … 19, window columns 8 and 9 stand for 10, column 20 for 18 and column 21 for 19,
    // so pixels outside the rectangle are never read.
    for (int e = 0; e < cols + 2 * half; ++e) {
        const int c = r.x0 - half + e;
        if (c >= r.x0 && c <= r.x1) continue;
        edges.emplace_back(e, (c < r.x0 ? r.x0 : std::max(r.x0, c - half)) - r.x0);
    }
    // The sums are built afresh for yFirst, which makes a slice independent of the others and lets
    // them run in parallel.
    int lo = std::max(r.y0, yFirst - half), hi = std::min(r.y1, yFirst + half);
    for (int y = lo; y <= hi; ++y) addRow(y, true);
    for (int y = yFirst; y < yLast; ++y) {
        if (y > yFirst) {
            // The window moves by one row, so at most one row leaves and one enters; near the
            // rectangle's top or bottom one of the two, or both, stay away.
            const int nlo = std::max(r.y0, y - half), nhi = std::min(r.y1, y + half);
            if (nlo > lo) addRow(lo, false);
            if (nhi > hi) addRow(nhi, true);
            lo = nlo;
            hi = nhi;
        }
        // Window rows beyond the rectangle are replaced by the current row. In the top row with k
        // = 5, three rows are inside and two outside, so the row's own pixels count three times in
        // total.
        const std::uint32_t outside = static_cast<std::uint32_t>(k - (hi - lo + 1));
        const T* own = sourceRow(y);
        std::uint32_t* inner = ext.data() + half;
        if (outside == 0)
            std::copy(vertical.begin(), vertical.end(), inner);
        else
            for (int i = 0; i < cols; ++i) inner[i] = vertical[i] + outside * own[i];
        for (const auto& [e, j] : edges) ext[e] = vertical[j] + outside * own[j];
        std::uint32_t s = 0;
        for (int e = 0; e < k; ++e) s += ext[e];
        sums[0] = s;
        for (int i = 1; i < cols; ++i) {
            // The difference may be negative and wrap, but unsigned arithmetic is modulo 2^32 and
            // the sum itself fits, so s comes out right.
            s += ext[i - 1 + k] - ext[i - 1];
            sums[i] = s;
        }
        row(y, sums.data());
    }
}

// Truncating division of box sums by k × k: the quotient in double is exact enough (sums below
// 2^32, divisors below 2^16) that truncating it never lands on the wrong integer.
inline std::uint32_t BoxMean(std::uint32_t sum, double area) {
    return static_cast<std::uint32_t>(static_cast<double>(sum) / area);
}

}  // namespace

// 5 mm at 100 µm per pixel is 50 pixels and gives a kernel of 51. A pixel size of 0 falls back to
// 0.1 mm per pixel, which also avoids a division by zero.
int FilterKernelSize(double kernelMillimetres, double pixelSizeMicrometres) {
    const double mmPerPixel = pixelSizeMicrometres == 0.0 ? kUncalibratedMillimetresPerPixel
                                                          : pixelSizeMicrometres / 1000.0;
    return KernelFromRatio(kernelMillimetres / mmPerPixel);
}

// Adds the difference between a pixel and its box mean, weighted by a factor that runs from 2 for
// value 0 down to 1 for the largest value. With a largest value of 4000, a pixel of 2000, a mean
// of 1900 and a gain of 2, the addition is 100 × 2 × 1.5 = 300 and the result 2300.
int UnsharpMask(ImageRecord* record, double kernel, double multiplier, int x0, int y0, int x1, int y1) {
    if (!Acceptable(record, x0, y0, x1, y1)) return -1;
    const FilterRect rect{x0, y0, x1, y1};
    const int k = FilterKernelSize(kernel, record->pixelSize);
    const double gain = ClampMultiplier(multiplier);
    FilterPlanes planes;
    if (!planes.Open(record, WholeImage(record, rect))) return -1;
    const std::uint16_t* src = planes.Source();
    std::uint16_t* dst = planes.Destination();
    const int width = record->width;
    // Taken over the whole image and not the rectangle, so that the weighting does not depend on
    // the selection.
    const std::uint16_t largest = LargestValue(src, PixelCount(record));
    const double area = static_cast<double>(k) * k;
    RowsWithProgress(y0, y1, [&](int first, int last) {
        BoxSumRows<std::uint16_t>(src, width, rect, k, first, last, [&](int y, const std::uint32_t* sums) {
            const std::size_t base = static_cast<std::size_t>(y) * width + x0;
            for (int i = 0; i <= x1 - x0; ++i) {
                const double v = src[base + i];
                // An entirely black source would otherwise lead to a division by zero below.
                if (largest == 0) {
                    dst[base + i] = 0;
                    continue;
                }
                const double m = BoxMean(sums[i], area);
                const double t = (v - m) * gain * (1.0 + (largest - v) / largest);
                dst[base + i] = ToWord(v + std::trunc(t));
            }
        });
    });
    return 0;
}

// Replaces each pixel of the rectangle by the truncated mean of its k × k window. A mean of 16-bit
// values cannot exceed 65535, so the cast loses nothing. SubtractBackground uses the result as its
// background image.
int BoxMeanFilter(ImageRecord* record, double kernel, int x0, int y0, int x1, int y1) {
    if (!Acceptable(record, x0, y0, x1, y1)) return -1;
    const FilterRect rect{x0, y0, x1, y1};
    const int k = FilterKernelSize(kernel, record->pixelSize);
    FilterPlanes planes;
    if (!planes.Open(record, WholeImage(record, rect))) return -1;
    const std::uint16_t* src = planes.Source();
    std::uint16_t* dst = planes.Destination();
    const int width = record->width;
    const double area = static_cast<double>(k) * k;
    RowsWithProgress(y0, y1, [&](int first, int last) {
        BoxSumRows<std::uint16_t>(src, width, rect, k, first, last, [&](int y, const std::uint32_t* sums) {
            std::uint16_t* out = dst + static_cast<std::size_t>(y) * width + x0;
            for (int i = 0; i <= x1 - x0; ++i) out[i] = static_cast<std::uint16_t>(BoxMean(sums[i], area));
        });
    });
    return 0;
}

// Computes raw - mean / factor + lift, where the mean comes from the processed buffer if there is
// one and the raw value from the current page. With factor 2, a raw value of 1000 over a mean of
// 3000 that is also the deepest dip gives a lift of 1000 and the result 1000 + 1000 - 1500 = 500.
int SubtractBackground(ImageRecord* record, double kernel, double factor, int x0, int y0, int x1, int y1,
                       std::uint16_t threshold) {
    if (!Acceptable(record, x0, y0, x1, y1)) return -1;
    // A factor of 0 would divide by zero, a negative one turn the background upside down.
    if (!(factor > 0.0)) return -1;
    // From here on the processed buffer exists and holds the means inside the rectangle; the loops
    // below overwrite them with the result.
    if (const int result = BoxMeanFilter(record, kernel, x0, y0, x1, y1); result != 0) return result;
    const int width = record->width;
    const std::uint16_t* raw =
        record->rawBuffer + static_cast<std::size_t>(std::max(0, record->currentPage)) * PixelCount(record);
    std::uint16_t* out = record->processedBuffer;
    // Starting at 0 keeps the lift from becoming negative when the raw values lie above their
    // means everywhere.
    long long smallest = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            smallest = std::min<long long>(smallest, static_cast<long long>(raw[i]) - out[i]);
        }
    // Needs the smallest difference of the whole rectangle, hence a complete pass before the first
    // pixel is replaced.
    const long long lift = ToLong(std::trunc(static_cast<double>(-smallest) / factor));
    RowsWithProgress(y0, y1, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                const std::uint16_t u = raw[i];
                // Bright pixels from the threshold upwards keep their raw value, without
                // background or lift; a threshold of 0 therefore restores the raw rectangle.
                if (u >= threshold) {
                    out[i] = u;
                    continue;
                }
                const long long background = ToLong(std::trunc(out[i] / factor));
                // Kept to its low 16 bits on purpose; unsigned arithmetic so that it wraps.
                out[i] = static_cast<std::uint16_t>(static_cast<unsigned long long>(lift) + u -
                                                    static_cast<unsigned long long>(background));
            }
    });
    return 0;
}

// Has the same frame as BoxMeanFilter, with detail::MedianRows doing the work on half-open row
// ranges; the source must again be separate from the destination.
int MedianFilter(ImageRecord* record, double kernel, int x0, int y0, int x1, int y1) {
    if (!Acceptable(record, x0, y0, x1, y1)) return -1;
    const FilterRect rect{x0, y0, x1, y1};
    const int k = FilterKernelSize(kernel, record->pixelSize);
    FilterPlanes planes;
    if (!planes.Open(record, WholeImage(record, rect))) return -1;
    const std::uint16_t* src = planes.Source();
    std::uint16_t* dst = planes.Destination();
    const int width = record->width;
    RowsWithProgress(y0, y1, [&](int first, int last) { detail::MedianRows(src, dst, width, rect, k, first, last); });
    return 0;
}

namespace {

// Reflection at the image edges (… 2 1 | 0 1 2 … n−1 | n−2 …), folded again until inside.
int Mirror(int p, int size) {
    // The period would be 0 here and the remainder below undefined.
    if (size == 1) return 0;
    const int period = 2 * (size - 1);
    // The remainder keeps the sign of p, so negative positions are moved up by one period. For
    // size 5 the period is 8: -2 becomes 6 and folds to 2, and 5 folds to 3.
    p %= period;
    if (p < 0) p += period;
    return p < size ? p : period - p;
}

}  // namespace

// The pushed image T is kept in the destination itself, and V = source + T × multiplier is
// formed again where it is needed, so the filter needs no planes beside source and destination.
int AdaptiveFilter(ImageRecord* record, double kernel, double multiplier, int x0, int y0, int x1, int y1) {
    if (!Acceptable(record, x0, y0, x1, y1)) return -1;
    const FilterRect rect{x0, y0, x1, y1};
    const int k = FilterKernelSize(kernel, record->pixelSize);
    const int half = (k - 1) / 2;
    const int width = record->width, height = record->height;
    const std::size_t n = PixelCount(record);
    FilterPlanes planes;
    if (!planes.Open(record, true)) return -1;  // every pixel is written
    const std::uint16_t* src = planes.Source();
    std::uint16_t* dst = planes.Destination();

    const std::uint16_t largest = LargestValue(src, n);
    // The result is stretched to the full 10, 12 or 16 bits that hold the largest source value,
    // and the record's maximum and window follow. The push is a 64th of that: 15, 63 or 1023.
    const std::uint16_t top = largest < 1024 ? 1023 : largest < 4096 ? 4095 : 65535;
    record->largestPixelValue = top;
    record->windowMaximum = top;
    const int step = top / 64;
    const double area = static_cast<double>(k) * k;

    // T: pushed inside the rectangle; outside it T is the source value (not pushed).
    if (!rect.Empty()) {
        // Entry i is the image column for window position x0 - half + i. Unlike in BoxSumRows, the
        // window here reads pixels outside the rectangle and reflects only at the image edge.
        std::vector<int> mirroredColumns(static_cast<std::size_t>(x1 - x0) + k);
        for (int i = 0; i < static_cast<int>(mirroredColumns.size()); ++i)
            mirroredColumns[i] = Mirror(x0 - half + i, width);
        imaging::ParallelRows(y1 - y0 + 1, [&](int first, int last) {
            // Running column sums of the mirrored rows of the window.
            std::vector<std::uint32_t> columns(width, 0);
            // Takes window rows that may lie outside the image and reflects them itself. Adding
            // and removing a row use the same index, so a row reflected into the window twice is
            // counted and removed correctly.
            auto addRow = [&](int windowRow, bool add) {
                const std::uint16_t* p = src + static_cast<std::size_t>(Mirror(windowRow, height)) * width;
                if (add)
                    for (int c = 0; c < width; ++c) columns[c] += p[c];
                else
                    for (int c = 0; c < width; ++c) columns[c] -= p[c];
            };
            const int yFirst = y0 + first;
            for (int j = yFirst - half; j <= yFirst + half; ++j) addRow(j, true);
            for (int y = yFirst; y < y0 + last; ++y) {
                if (y > yFirst) {
                    addRow(y - half - 1, false);
                    addRow(y + half, true);
                }
                std::uint32_t s = 0;
                for (int i = 0; i < k; ++i) s += columns[mirroredColumns[i]];
                for (int x = x0; x <= x1; ++x) {
                    // Slides the window by one column through the reflected indices: the column
                    // entering on the right is added, the one leaving on the left taken off.
                    if (x > x0) s += columns[mirroredColumns[x - x0 + k - 1]] - columns[mirroredColumns[x - x0 - 1]];
                    const std::size_t i = static_cast<std::size_t>(y) * width + x;
                    const int mean = static_cast<int>(BoxMean(s, area));
                    const int c = src[i];
                    // Pushes a pixel away from its local mean and leaves it alone when equal. With
                    // a largest value of 3000 the step is 63, so 1000 under a mean of 1200 becomes
                    // 937.
                    const int t = c < mean ? c - step : c > mean ? c + step : c;
                    dst[i] = static_cast<std::uint16_t>(std::clamp(t, 0, static_cast<int>(top)));
                }
            }
        });
    }
    auto rowOutside = [&](int y) { return y < y0 || y > y1; };
    // Outside the rectangle the source has to be read, because a newly created destination is
    // still uninitialised there.
    auto pushed = [&](int y, int x) {
        const std::size_t i = static_cast<std::size_t>(y) * width + x;
        return (rowOutside(y) || x < x0 || x > x1) ? src[i] : dst[i];
    };
    // V as the unsigned 32-bit value the stretch compares.
    auto combined = [&](int y, int x) {
        const double value = std::trunc(src[static_cast<std::size_t>(y) * width + x] + pushed(y, x) * multiplier);
        return static_cast<std::uint32_t>(static_cast<unsigned long long>(ToLong(value)));
    };

    std::uint32_t low = 0xFFFFFFFFu, high = 0;
    // Threads collect their own extremes and merge them once at the end, so the lock is taken once
    // per block of rows and not per pixel.
    std::mutex extremes;
    imaging::ParallelRows(height, [&](int first, int last) {
        std::uint32_t lo = 0xFFFFFFFFu, hi = 0;
        for (int y = first; y < last; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = combined(y, x);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        std::lock_guard lock(extremes);
        low = std::min(low, lo);
        high = std::max(high, hi);
    });
    // Maps low … high onto 0 … top: low 1000, high 9190 and top 4095 give 0.5, so 3000 becomes
    // 1000. If all values are equal, the image becomes 0.
    const double scale = high == low ? 0.0 : static_cast<double>(top) / static_cast<double>(high - low);
    // Has to follow the complete search for the extremes, since it overwrites the pushed values
    // that combined() reads. Within this pass a pixel depends on nothing but its own position, so
    // working in place is possible.
    imaging::ParallelRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = combined(y, x);
                dst[static_cast<std::size_t>(y) * width + x] =
                    high == low ? 0 : ToWord(static_cast<double>(v - low) * scale);
            }
    });
    shell::ShowProgress(100);
    return 0;
}

// Equalises the histogram of the rectangle. A grey value gets a range of output levels as wide as
// its share of the pixels, and the mean of a pixel and its four neighbours picks the level within
// that range, so that equal grey values can be spread apart.
int HarmonizeImage(ImageRecord* record, int x0, int y0, int x1, int y1) {
    if (!Acceptable(record, x0, y0, x1, y1)) return -1;
    const FilterRect rect{x0, y0, x1, y1};
    FilterPlanes planes;
    if (!planes.Open(record, WholeImage(record, rect))) return -1;
    const std::uint16_t* src = planes.Source();
    std::uint16_t* dst = planes.Destination();
    const int width = record->width;
    const std::uint16_t largest = LargestValue(src, PixelCount(record));
    // Large enough for every source value as an index: 1024, 4096 or 65536 entries.
    const std::size_t tableSize = largest >= 4096 ? 65536 : largest < 1024 ? 1024 : 4096;
    MallocPtr<std::uint32_t> histogram(static_cast<std::uint32_t*>(std::calloc(tableSize, sizeof(std::uint32_t))));
    MallocPtr<std::uint16_t> low(AllocateValues<std::uint16_t>(tableSize));
    MallocPtr<std::uint16_t> high(AllocateValues<std::uint16_t>(tableSize));
    // Nothing has been written to the destination yet, so giving up a newly created buffer
    // restores the record.
    if (!histogram || !low || !high) {
        planes.Abandon();
        return -1;
    }
    record->largestPixelValue = largest;
    // Needed for the early return below: when the rectangle is the whole image, a new destination
    // has not been filled by Open.
    auto copyRectangle = [&] {
        for (int y = y0; y <= y1; ++y) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x0;
            std::memmove(dst + i, src + i, static_cast<std::size_t>(x1 - x0 + 1) * sizeof(std::uint16_t));
        }
    };
    if (rect.Empty()) {
        shell::ShowProgress(100);
        return 0;
    }

    std::uint32_t* hist = histogram.get();
    int c = 0;
    std::uint64_t count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const std::uint16_t v = src[static_cast<std::size_t>(y) * width + x];
            ++hist[v];
            c = std::max<int>(c, v);
            ++count;
        }
    // h is the smallest power of two not below the rectangle's largest value c, and the tables are
    // filled for values below h.
    std::uint32_t h = 1;
    while (h < static_cast<std::uint32_t>(c)) h <<= 1;
    // Pixels per output level: 100 × 100 pixels with c = 1000 give h = 1024 and a quota of 9.
    const std::uint64_t quota = count / h;
    // Fewer pixels than levels: nothing to spread them over.
    if (quota == 0) {
        copyRectangle();
        shell::ShowProgress(100);
        return 0;
    }
    std::uint64_t level = 0, filled = 0;
    // low is the level before the pixels of value v are counted, high the level after them. With a
    // quota of 9, 20 collected pixels raise the level by 2 and carry 2 over to the next value. The
    // rounded-down quota can produce more than h levels, hence the cap at 65535.
    for (std::uint32_t v = 0; v < h; ++v) {
        low.get()[v] = static_cast<std::uint16_t>(std::min<std::uint64_t>(level, 65535));
        filled += hist[v];
        if (filled > quota) {
            const std::uint64_t steps = (filled - 1) / quota;  // while filled > quota: filled −= quota
            filled -= steps * quota;
            level += steps;
        }
        high.get()[v] = static_cast<std::uint16_t>(std::min<std::uint64_t>(level, 65535));
    }
    // The topmost h / 256 values pass unchanged: c = 4000 and h = 4096 give 3984. As kept is at
    // most c and c at most h, the table lookups below stay within the filled part.
    const int kept = c - static_cast<int>(h / 256);
    const std::uint16_t* lowTable = low.get();
    const std::uint16_t* highTable = high.get();
    RowsWithProgress(y0, y1, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                const int t = src[i];
                if (t >= kept) {
                    dst[i] = static_cast<std::uint16_t>(t);
                    continue;
                }
                // Pixels on the rectangle's border use their own value, so no neighbour outside
                // the rectangle or the image is read.
                int u = t;
                if (x > x0 && x < x1 && y > y0 && y < y1)
                    u = (src[i - 1] + t + src[i + 1] + src[i - width] + src[i + width]) / 5;
                // For levels 100 … 104, a neighbourhood mean of 102 is used as it is and a mean of
                // 90 becomes 100. The levels never decrease, so a ≤ b holds as std::clamp
                // requires.
                const int a = lowTable[t], b = highTable[t];
                dst[i] = static_cast<std::uint16_t>(a == b ? a : std::clamp(u, a, b));
            }
    });
    return 0;
}

// Gives the record a fresh processed buffer with the pixels of the old one, or of the start of the
// raw buffer if there was none; the values stay the same.
int ImageImprovement(ImageRecord* record) {
    if (!record || record->width <= 0 || record->height <= 0) return -1;
    const std::uint16_t* current = record->processedBuffer ? record->processedBuffer : record->rawBuffer;
    if (!current) return -1;
    const std::size_t n = PixelCount(record);
    std::uint16_t* copy = AllocateValues<std::uint16_t>(n);
    if (!copy) return -1;
    // The copy comes before the release because current may point to the very buffer that is freed
    // next.
    std::memcpy(copy, current, n * sizeof(std::uint16_t));
    std::free(record->processedBuffer);
    record->processedBuffer = copy;
    return 0;
}

// Works in 8-bit integers and without the brightness weighting of UnsharpMask. The image is
// written back in a single step at the end, so the checks and a failed read leave it untouched.
int UnsharpMaskDisplay(imaging::ImageHandle* image, double kernel, double multiplier, int x0, int y0, int x1,
                       int y1) {
    if (!image || !imaging::IsValidImage(*image) || !imaging::IsGreyImage(*image)) return -1;
    int width = 0, height = 0, bits = 0;
    if (imaging::GetImageSize(*image, &width, &height, &bits) != imaging::kOk || bits != 8) return -1;
    if (x0 < 0 || y0 < 0 || x1 > width - 1 || y1 > height - 1) return -1;
    const FilterRect rect{x0, y0, x1, y1};
    const int k = KernelFromRatio(kernel / kUncalibratedMillimetresPerPixel);
    // The gain in 256ths: 1.5 becomes 384, so a pixel of 120 over a mean of 100 gains 20 × 384 /
    // 256 = 30 and becomes 150.
    const int g = static_cast<int>(ClampMultiplier(multiplier) * 256.0);
    const std::size_t n = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> src(n), dst(n);
    const imaging::Rect whole{0, 0, width - 1, height - 1};
    if (imaging::ReadPixelRect(*image, whole, src.data()) != imaging::kOk) return -1;
    // The whole image is written back, so pixels outside the rectangle must already hold their old
    // values.
    dst = src;
    const double area = static_cast<double>(k) * k;
    BoxSumRows<std::uint8_t>(src.data(), width, rect, k, y0, y1 + 1, [&](int y, const std::uint32_t* sums) {
        const std::size_t base = static_cast<std::size_t>(y) * width + x0;
        for (int i = 0; i <= x1 - x0; ++i) {
            const int v = src[base + i];
            const int m = static_cast<int>(BoxMean(sums[i], area));
            dst[base + i] = static_cast<std::uint8_t>(std::clamp(v + ((v - m) * g) / 256, 0, 255));
        }
    });
    if (imaging::WritePixelRect(*image, whole, dst.data()) != imaging::kOk) return -1;
    return 0;
}

// Positions beyond the ends count as 0: with n = 3 the profile 5, 9, 7 becomes 5, 7, 7. An even n
// takes the upper of the two middle values.
int MedianFilterProfile(const std::int32_t* source, std::int32_t* target, int count, int n) {
    if (n <= 2 || !source || !target || count <= 0) return -1;
    std::vector<std::int32_t> input(source, source + count);  // the target may be the source
    std::vector<std::int32_t> window;
    try {
        window.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < n; ++j) {
            // 64 bits wide, so that i + j cannot overflow for a very large n.
            const long long at = static_cast<long long>(i) + j - n / 2;
            window[j] = (at >= 0 && at < count) ? input[static_cast<std::size_t>(at)] : 0;
        }
        // Sorts just far enough to put the median in its place. The order of the window is lost,
        // which is why it is filled anew for each position.
        std::nth_element(window.begin(), window.begin() + n / 2, window.end());
        target[i] = window[n / 2];
    }
    return 0;
}

}  // namespace processing
