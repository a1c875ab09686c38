#include "processing/raw_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "imaging/parallel.h"
#include "processing/organ_program.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "view/display_lut.h"

namespace processing {

namespace {

constexpr int kValueCount = 65536;

// Smallest and largest value of a region; without zerosCount a zero never lowers the minimum.
struct ValueRange {
    std::int32_t minimum = 65535;
    std::int32_t maximum = 0;
};

// Values [i, n) one by one into lo and hi. Without zerosCount a value is taken less one for the
// minimum: a zero wraps to 65535 and so never lowers it, and the caller adds the one back.
template <bool zerosCount>
inline void ExtremesFrom(const std::uint16_t* p, std::int64_t i, std::int64_t n, std::uint16_t* lo, std::uint16_t* hi) {
    for (; i < n; ++i) {
        const std::uint16_t v = p[i];
        const std::uint16_t below = zerosCount ? v : static_cast<std::uint16_t>(v - 1);
        *lo = below < *lo ? below : *lo;
        *hi = v > *hi ? v : *hi;
    }
}

// Smallest and largest of n values the same way. The loop has no branch per value, so the
// compiler keeps it in vector registers; the values are compared as signed after flipping their
// top bit, which the base instruction set can do.
#if defined(__GNUC__)
typedef std::uint16_t Words __attribute__((vector_size(32)));
typedef std::int16_t SignedWords __attribute__((vector_size(32)));
constexpr int kWords = 16;

template <bool zerosCount>
inline __attribute__((always_inline)) void ExtremesBody(const std::uint16_t* p, std::int64_t n, std::uint16_t* lo,
                                                        std::uint16_t* hi) {
    std::int64_t i = 0;
    if (n >= 2 * kWords) {
        SignedWords low0 = SignedWords{} + std::int16_t{0x7FFF}, low1 = low0;     // 65535 flipped
        SignedWords high0 = SignedWords{} - std::int16_t{0x7FFF} - 1, high1 = high0;  // 0 flipped
        auto fold = [&](SignedWords& low, SignedWords& high, const std::uint16_t* at) {
            Words v;
            std::memcpy(&v, at, sizeof v);
            const Words flipped = v ^ 0x8000, belowFlipped = zerosCount ? flipped : (v - 1) ^ 0x8000;
            SignedWords s, b;
            std::memcpy(&s, &flipped, sizeof s);
            std::memcpy(&b, &belowFlipped, sizeof b);
            low = b < low ? b : low;
            high = s > high ? s : high;
        };
        for (; i + 2 * kWords <= n; i += 2 * kWords) {
            fold(low0, high0, p + i);
            fold(low1, high1, p + i + kWords);
        }
        low0 = low1 < low0 ? low1 : low0;
        high0 = high1 > high0 ? high1 : high0;
        for (int l = 0; l < kWords; ++l) {
            const auto a = static_cast<std::uint16_t>(low0[l] ^ 0x8000), b = static_cast<std::uint16_t>(high0[l] ^ 0x8000);
            *lo = a < *lo ? a : *lo;
            *hi = b > *hi ? b : *hi;
        }
    }
    ExtremesFrom<zerosCount>(p, i, n, lo, hi);
}

template <bool zerosCount>
void ExtremesPlain(const std::uint16_t* p, std::int64_t n, std::uint16_t* lo, std::uint16_t* hi) {
    ExtremesBody<zerosCount>(p, n, lo, hi);
}
#if defined(__x86_64__)
template <bool zerosCount>
[[gnu::target("avx2")]] void ExtremesAvx2(const std::uint16_t* p, std::int64_t n, std::uint16_t* lo,
                                          std::uint16_t* hi) {
    ExtremesBody<zerosCount>(p, n, lo, hi);
}
#endif

template <bool zerosCount>
void Extremes(const std::uint16_t* p, std::int64_t n, std::uint16_t* lo, std::uint16_t* hi) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return ExtremesAvx2<zerosCount>(p, n, lo, hi);
#endif
    ExtremesPlain<zerosCount>(p, n, lo, hi);
}
#else
template <bool zerosCount>
void Extremes(const std::uint16_t* p, std::int64_t n, std::uint16_t* lo, std::uint16_t* hi) {
    ExtremesFrom<zerosCount>(p, 0, n, lo, hi);
}
#endif

// Rows in one band per processing thread, bands of fewer than about kPixelsPerBand pixels not
// split further. The passes of one step split the same rows alike, so each band is read and
// written by the thread whose cache already holds it. A band is handed to the body in pieces of
// about that size, which measured faster than one long run. The callers map each value on its
// own and combine integer extremes, so the result does not depend on the thread count.
constexpr int kPixelsPerBand = 1 << 18;

template <class Body>
void ParallelBands(int rows, std::int64_t rowPixels, const Body& body) {
    const int chunkRows = static_cast<int>(
        std::clamp<std::int64_t>(kPixelsPerBand / std::max<std::int64_t>(rowPixels, 1), 1, std::max(rows, 1)));
    imaging::ParallelRows(rows, [&](int first, int last) {
        for (int y = first; y < last; y += chunkRows) body(y, std::min(last, y + chunkRows));
    }, chunkRows);
}

// Rows [y0, y1) and columns [x0, x1) of a buffer of `stride` values per row, split over the
// processing threads. Each band keeps integer extremes of its own, so the result does not
// depend on the thread count.
ValueRange ScanRange(const std::uint16_t* base, std::int64_t stride, int x0, int x1, int y0, int y1,
                     bool zerosCount) {
    ValueRange range;
    if (x0 >= x1 || y0 >= y1) return range;
    std::mutex combine;
    ParallelBands(y1 - y0, x1 - x0, [&](int first, int last) {
        std::uint16_t lo = 65535, hi = 0;
        // Whole rows are one run of values.
        const bool contiguous = x0 == 0 && x1 == stride;
        for (int y = y0 + first; y < y0 + last; y = contiguous ? y0 + last : y + 1) {
            const std::uint16_t* row = base + y * stride + x0;
            const std::int64_t n = contiguous ? std::int64_t(last - first) * stride : x1 - x0;
            if (zerosCount) Extremes<true>(row, n, &lo, &hi);
            else Extremes<false>(row, n, &lo, &hi);
        }
        std::int32_t minimum = lo;
        if (!zerosCount) minimum = std::min(minimum + 1, 65535);
        std::lock_guard<std::mutex> lock(combine);
        range.minimum = std::min(range.minimum, minimum);
        range.maximum = std::max(range.maximum, static_cast<std::int32_t>(hi));
    });
    return range;
}

// The transfer curve of O_LTYP: 1 square root, 2 cube root, every other value log10(v + 10).
double Transfer(int type, double v) {
    switch (type) {
        case 1: return std::sqrt(v);
        case 2: return std::pow(v, 1.0 / 3.0);
        default: return std::log10(v + 10.0);
    }
}

// The nominal largest value of a bit depth; 4095 for two bits or fewer.
double NominalMaximum(int bits) { return bits <= 2 ? 4095.0 : std::ldexp(1.0, bits) - 1.0; }

// A double result truncated toward zero into 0 … 65535.
std::uint16_t ToPixel(double y) {
    if (!(y > 0.0)) return 0;  // also NaN
    if (y >= 65535.0) return 65535;
    return static_cast<std::uint16_t>(y);
}

// Smallest and largest table entry over the values the image holds. The curves are
// non-decreasing, so the entries of the image's extremes are the extremes; should rounding
// ever break that, the image is scanned through the table instead.
ValueRange TableRange(const std::uint16_t* table, ValueRange input, const std::uint16_t* pixels, int width,
                      int height) {
    if (std::is_sorted(table + input.minimum, table + input.maximum + 1))
        return {table[input.minimum], table[input.maximum]};
    ValueRange range;
    std::mutex combine;
    ParallelBands(height, width, [&](int first, int last) {
        ValueRange band;
        for (std::int64_t i = std::int64_t(first) * width; i < std::int64_t(last) * width; ++i) {
            const std::int32_t v = table[pixels[i]];
            band.minimum = std::min(band.minimum, v);
            band.maximum = std::max(band.maximum, v);
        }
        std::lock_guard<std::mutex> lock(combine);
        range.minimum = std::min(range.minimum, band.minimum);
        range.maximum = std::max(range.maximum, band.maximum);
    });
    return range;
}

// The window of a record from a scan, with bits stored.
void SetWindow(ImageRecord* record, ValueRange range) {
    record->windowMinimum = record->smallestPixelValue = range.minimum;
    record->windowMaximum = record->largestPixelValue = range.maximum;
    record->bitsStored = BitsStoredForValue(range.maximum);
}

}  // namespace

std::uint16_t BitsStoredForValue(std::int32_t largest) {
    if (largest < 256) return 8;
    if (largest < 1024) return 10;
    if (largest < 4096) return 12;
    if (largest < 16384) return 14;
    return 16;
}

bool IsXrayRecord(const ImageRecord* record) {
    return record && (record->xray || record->rawXray || record->stoe || record->rraw);
}

int LinearizeRawImage(ImageRecord* record, int linearise, int fixedScale) {
    if (!record) return 0;
    if (!shell::CrReader.newReader) return 1;  // the linearisation switch
    const int width = std::max(0, record->width);
    const int height = width > 0 ? std::max(0, record->height) : 0;
    std::uint16_t* pixels = record->rawBuffer;
    if (!pixels) return 0;
    std::free(record->processedBuffer);
    record->processedBuffer = nullptr;

    // The curve depends on the value only, so one table of the values present maps the image
    // in place with the same results as evaluating it for every pixel.
    auto* table = static_cast<std::uint16_t*>(std::malloc(kValueCount * sizeof(std::uint16_t)));
    if (!table) return 0;
    const ValueRange input = ScanRange(pixels, width, 0, width, 0, height, true);
    if (input.minimum > input.maximum) {  // no pixels
        SetWindow(record, input);
        std::free(table);
        return 1;
    }

    bool identity = true;
    for (int v = input.minimum; v <= input.maximum; ++v) table[v] = static_cast<std::uint16_t>(v);
    if (linearise) {
        const processing::OrganProgramData& organ = processing::OrganProgram;
        const double top = fixedScale ? NominalMaximum(record->bitsStored) : double(input.maximum);
        const double offset = organ.O_LOFFSET;
        const double base = Transfer(organ.O_LTYP, offset);
        const double span = Transfer(organ.O_LTYP, top + offset) - base;
        // 65535 × (f(x + o) - f(o)) / (f(M + o) - f(o)), with the quotient taken first so that
        // M itself gives exactly 65535. An image without any value above zero has no span: it
        // stays all zero.
        // Each entry on its own: a 16-bit image needs up to 65536 curve values.
        imaging::ParallelRows(input.maximum - input.minimum + 1, [&](int first, int last) {
            for (int v = input.minimum + first; v < input.minimum + last; ++v)
                table[v] = span > 0.0 ? ToPixel(65535.0 * ((Transfer(organ.O_LTYP, v + offset) - base) / span)) : 0;
        }, 2048);
        identity = false;
    }
    if (!fixedScale) {
        const ValueRange now = TableRange(table, input, pixels, width, height);
        const std::int32_t smallest = linearise ? now.minimum : 0;
        const std::int32_t largest = now.maximum - smallest;
        // 65535 × v / P truncated, in integers: exact, so the largest value becomes 65535 (a
        // product with the rounded factor 65535 / P can fall just short of it).
        for (int v = input.minimum; v <= input.maximum; ++v) {
            const std::int32_t above = std::clamp<std::int32_t>(table[v] - smallest, 0, std::max(largest, 0));
            table[v] = largest > 0 ? static_cast<std::uint16_t>(65535u * std::uint32_t(above) / std::uint32_t(largest)) : 0;
        }
        identity = false;
    }

    ValueRange result = input;
    if (!identity && std::is_sorted(table + input.minimum, table + input.maximum + 1)) {
        // A non-decreasing table maps the image's extremes onto the new extremes, so the pass
        // only maps. Four lookups per step keep the loads of the table independent.
        result = {table[input.minimum], table[input.maximum]};
        ParallelBands(height, width, [&](int first, int last) {
            std::uint16_t* p = pixels + std::int64_t(first) * width;
            const std::int64_t n = std::int64_t(last - first) * width;
            std::int64_t i = 0;
            for (; i + 4 <= n; i += 4) {
                const std::uint16_t a = table[p[i]], b = table[p[i + 1]], c = table[p[i + 2]], d = table[p[i + 3]];
                p[i] = a;
                p[i + 1] = b;
                p[i + 2] = c;
                p[i + 3] = d;
            }
            for (; i < n; ++i) p[i] = table[p[i]];
        });
    } else if (!identity) {
        std::mutex combine;
        result = ValueRange{};
        ParallelBands(height, width, [&](int first, int last) {
            std::uint16_t lo = 65535, hi = 0;
            std::uint16_t* p = pixels + std::int64_t(first) * width;
            std::uint16_t* end = pixels + std::int64_t(last) * width;
            for (; p < end; ++p) {
                const std::uint16_t v = table[*p];
                *p = v;
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            std::lock_guard<std::mutex> lock(combine);
            result.minimum = std::min<std::int32_t>(result.minimum, lo);
            result.maximum = std::max<std::int32_t>(result.maximum, hi);
        });
    }
    SetWindow(record, result);
    std::free(table);
    return 1;
}

void ComputeRawWindow(ImageRecord* record, std::int32_t* minimum, std::int32_t* maximum) {
    if (!record) return;
    std::int32_t lowest = record->windowMinimum, highest = record->windowMaximum;
    if (minimum) *minimum = lowest;
    if (maximum) *maximum = highest;
    if (!record->rawBuffer) return;

    const int width = std::max(0, record->width);
    const int height = std::max(0, record->height);
    const std::uint16_t* page =
        record->rawBuffer + std::int64_t(std::max(0, record->currentPage)) * width * height;

    std::int64_t x0 = 0, x1 = width - 1, y0 = 0, y1 = height - 1;
    const std::int32_t* c = record->collimation;
    if (IsXrayRecord(record) && std::none_of(c, c + kCollimationValues, [](std::int32_t v) { return v == -1; })) {
        x0 = std::min({c[kZevoX0], c[kZevoX1], c[kZevoX2]});
        x1 = std::max({c[kZevoX0], c[kZevoX1], c[kZevoX2]});
        y0 = std::min({c[kZevoY0], c[kZevoY1], c[kZevoY2]});
        y1 = std::max({c[kZevoY0], c[kZevoY1], c[kZevoY2]});
        x0 += (x1 - x0) / 8;
        x1 -= (x1 - x0) / 8;
        y0 += (y1 - y0) / 8;
        y1 -= (y1 - y0) / 8;
        // Corners outside the image must not take the scan outside it.
        x0 = std::max<std::int64_t>(x0, 0);
        y0 = std::max<std::int64_t>(y0, 0);
        x1 = std::min<std::int64_t>(x1, width);
        y1 = std::min<std::int64_t>(y1, height);
    }
    const bool zerosCount = processing::OrganProgram.O_KONSTANZ || shell::CalibrationMode;
    const ValueRange range = ScanRange(page, width, int(x0), int(std::max(x0, x1)), int(y0),
                                       int(std::max(y0, y1)), zerosCount);
    if (minimum) *minimum = range.minimum;
    if (maximum) *maximum = range.maximum;
    record->bitsStored = BitsStoredForValue(range.maximum);
    // The callers build the table again for the window they settle on and render after it;
    // a table that cannot be made fails there.
    static_cast<void>(view::BuildDisplayLut(record));
}

void PixelValueRange(const std::uint16_t* pixels, std::int64_t n, std::uint16_t* lowest, std::uint16_t* highest) {
    std::uint16_t lo = 65535, hi = 0;
    Extremes<true>(pixels, n, &lo, &hi);
    *lowest = lo;
    *highest = hi;
}

void ComputeOriginalWindow(ImageRecord* record, std::int32_t* minimum, std::int32_t* maximum) {
    if (!record) return;
    if (minimum) *minimum = record->windowMinimum;
    if (maximum) *maximum = record->windowMaximum;
    if (!record->workingBuffer || !IsXrayRecord(record)) return;
    const int width = std::max(0, record->width);
    const int height = std::max(0, record->height);
    const ValueRange range = ScanRange(record->workingBuffer, width, 0, width - 1, 0, height - 1, true);
    if (minimum) *minimum = range.minimum;
    if (maximum) *maximum = range.maximum;
    record->bitsStored = BitsStoredForValue(range.maximum);
}

}  // namespace processing
