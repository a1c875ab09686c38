/*
 * Measures the grey values in a rectangle of an image and writes the texts for areas, single
 * pixels and length proportions. RecordAreaStatistics orders and clamps the corners, then takes
 * the raw 16-bit page when there is one, otherwise 8-bit pixels read from the display image, and
 * hands them to AreaStatistics. That runs two passes, because the deviations need the finished
 * mean. The 16-bit values have a vector version beside the plain template, and both must give the
 * same numbers. Nothing is kept between calls.
 */
#include "view/area_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// With this defined the 16-bit values go through AsStatistics16, while the 8-bit ones use the
// template in either build. A change to one calculation has to be made in the other too.
#define KV_AREA_SSE2 1
#endif

#include "base/message_text.h"
#include "imaging/image.h"

namespace view {

namespace {

// Row pieces short enough that a 32-bit sum of 16-bit values cannot overflow, so the inner
// loops stay narrow and vectorise.
constexpr std::size_t kChunk = 65536;

// The corners are inclusive and the stride counts values, not bytes. A null pointer or a negative
// or reversed rectangle returns the result as constructed. The far corner is not checked against
// the buffer, so the caller must have done that.
template <typename T>
AreaStats AsStatistics(const T* values, std::size_t stride, int x0, int y0, int x1, int y1) {
    AreaStats s;
    if (!values || x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0) return s;
    const std::size_t w = static_cast<std::size_t>(x1 - x0) + 1;
    std::uint64_t sum = 0;
    T lo = std::numeric_limits<T>::max(), hi = 0;
    for (int y = y0; y <= y1; ++y) {
        const T* row = values + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0);
        for (std::size_t i = 0; i < w; i += kChunk) {
            const std::size_t n = std::min(w - i, kChunk);
            // The worst chunk is 65536 values of 65535, together 4294901760, which is just below 2
            // to the power of 32. A larger kChunk would overflow here.
            std::uint32_t part = 0;
            T rlo = lo, rhi = hi;
            for (std::size_t k = 0; k < n; ++k) {
                const T v = row[i + k];
                part += v;
                rlo = v < rlo ? v : rlo;
                rhi = v > rhi ? v : rhi;
            }
            sum += part;
            lo = rlo;
            hi = rhi;
        }
    }
    // Width and height are both at least 1 at this point, so the divisions by the count never meet
    // zero.
    s.count = static_cast<std::int64_t>(w) * (y1 - y0 + 1);
    s.sum = static_cast<std::int64_t>(sum);
    // The mean is cut to a whole number: the values 1, 2, 2 give 5 / 3 and so 1.
    s.mean = static_cast<std::uint16_t>(sum / static_cast<std::uint64_t>(s.count));
    s.minimum = lo;
    s.maximum = hi;
    // The deviations are whole numbers: summed exactly, divided once.
    const std::int32_t mean = s.mean;
    std::uint64_t deviation = 0;
    for (int y = y0; y <= y1; ++y) {
        const T* row = values + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0);
        for (std::size_t i = 0; i < w; i += kChunk) {
            const std::size_t n = std::min(w - i, kChunk);
            std::uint32_t part = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const std::int32_t d = static_cast<std::int32_t>(row[i + k]) - mean;
                part += static_cast<std::uint32_t>(d < 0 ? -d : d);
            }
            deviation += part;
        }
    }
    // This is the mean absolute distance from the cut mean, without squares: for 1, 2, 2 with mean
    // 1 the deviations add up to 2, and the spread is 0.667.
    s.spread = static_cast<double>(deviation) / static_cast<double>(s.count);
    return s;
}

#ifdef KV_AREA_SSE2
// Sixteen-bit rows eight values at a time: values biased by 32768 into signed words give
// pminsw/pmaxsw for the range and pmaddwd against ones for the sums (pairs into 32-bit lanes,
// which stay exact for a chunk), the bias added back once per chunk.
std::int64_t AsLaneSum(__m128i acc) {
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    // The first lane is widened so that the addition runs in 64 bits. In a full chunk a lane takes
    // 8192 vectors of two values, at the lowest 8192 * 2 * -32768 = -536870912, so the lane itself
    // stays within 32 bits.
    return std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

AreaStats AsStatistics16(const std::uint16_t* values, std::size_t stride, int x0, int y0, int x1, int y1) {
    AreaStats s;
    if (!values || x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0) return s;
    const std::size_t w = static_cast<std::size_t>(x1 - x0) + 1;
    // Flipping the top bit maps 0 to -32768 and 65535 to 32767 and keeps the order, which the
    // signed minimum and maximum need; SSE2 has no unsigned ones for 16-bit words.
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000)), ones = _mm_set1_epi16(1);
    // Neutral start values: in a rectangle narrower than eight values no vector runs, and these
    // turn back into 65535 and 0, which change nothing in the merge below.
    __m128i lo = _mm_set1_epi16(0x7FFF), hi = _mm_set1_epi16(static_cast<short>(0x8000));
    std::int64_t sum = 0;
    std::uint16_t tailLo = 65535, tailHi = 0;
    for (int y = y0; y <= y1; ++y) {
        const std::uint16_t* row = values + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0);
        for (std::size_t i = 0; i < w; i += kChunk) {
            // A row piece of 20 values gives 2 vectors, and the last 4 values go through the plain
            // loop.
            const std::size_t n = std::min(w - i, kChunk), vectors = n / 8;
            const std::uint16_t* p = row + i;
            __m128i acc = _mm_setzero_si128();
            for (std::size_t k = 0; k < vectors; ++k) {
                const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * k)), bias);
                lo = _mm_min_epi16(lo, v);
                hi = _mm_max_epi16(hi, v);
                acc = _mm_add_epi32(acc, _mm_madd_epi16(v, ones));
            }
            // The bias is given back only for values that went through the lanes. Eight values of
            // 5 add up to 8 * (5 - 32768) = -262104, and adding 262144 gives 40.
            sum += AsLaneSum(acc) + 32768 * static_cast<std::int64_t>(8 * vectors);
            for (std::size_t k = 8 * vectors; k < n; ++k) {
                sum += p[k];
                tailLo = std::min(tailLo, p[k]);
                tailHi = std::max(tailHi, p[k]);
            }
        }
    }
    alignas(16) std::int16_t l[8], h[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
    // Takes the bias off each lane and merges it with the range of the leftover values.
    for (int k = 0; k < 8; ++k) {
        tailLo = std::min<std::uint16_t>(tailLo, static_cast<std::uint16_t>(l[k] + 32768));
        tailHi = std::max<std::uint16_t>(tailHi, static_cast<std::uint16_t>(h[k] + 32768));
    }
    s.count = static_cast<std::int64_t>(w) * (y1 - y0 + 1);
    s.sum = sum;
    s.mean = static_cast<std::uint16_t>(sum / s.count);
    s.minimum = tailLo;
    s.maximum = tailHi;
    // The cast keeps the bit pattern, and the unsigned subtractions below read it as unsigned, so
    // a mean above 32767 works too.
    const __m128i mean = _mm_set1_epi16(static_cast<short>(s.mean));
    std::int64_t deviation = 0;
    for (int y = y0; y <= y1; ++y) {
        const std::uint16_t* row = values + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0);
        for (std::size_t i = 0; i < w; i += kChunk) {
            const std::size_t n = std::min(w - i, kChunk), vectors = n / 8;
            const std::uint16_t* p = row + i;
            __m128i acc = _mm_setzero_si128();
            for (std::size_t k = 0; k < vectors; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * k));
                // Saturating subtraction stops at 0, so one of the two differences is 0 and the
                // other is the distance: value 100 and mean 130 give 0 and 30, joined to 30.
                const __m128i d = _mm_or_si128(_mm_subs_epu16(v, mean), _mm_subs_epu16(mean, v));
                // A distance can reach 65535, but the multiply reads signed words, so it is biased
                // again and corrected after the chunk.
                acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_xor_si128(d, bias), ones));
            }
            deviation += AsLaneSum(acc) + 32768 * static_cast<std::int64_t>(8 * vectors);
            for (std::size_t k = 8 * vectors; k < n; ++k) deviation += std::abs(static_cast<int>(p[k]) - int{s.mean});
        }
    }
    s.spread = static_cast<double>(deviation) / static_cast<double>(s.count);
    return s;
}
#endif

}  // namespace

AreaStats AreaStatistics(const std::uint16_t* values, std::size_t stride, int x0, int y0, int x1, int y1) {
#ifdef KV_AREA_SSE2
    return AsStatistics16(values, stride, x0, y0, x1, y1);
#else
    return AsStatistics(values, stride, x0, y0, x1, y1);
#endif
}

AreaStats AreaStatistics(const std::uint8_t* values, std::size_t stride, int x0, int y0, int x1, int y1) {
    return AsStatistics(values, stride, x0, y0, x1, y1);
}

// On success count holds how many values may be read from the returned pointer; on null it is left
// unwritten. A page count of 0 is treated as one page.
const std::uint16_t* RawPageValues(const ImageRecord* r, int page, std::size_t* count) {
    if (!r || !r->rawBuffer || r->width < 1 || r->height < 1) return nullptr;
    if (page < 0 || page >= std::max(r->pageCount, 1)) return nullptr;
    const std::size_t pageSize = static_cast<std::size_t>(r->width) * static_cast<std::size_t>(r->height);
    // A 512 x 512 page has 262144 values, but with 9 tiles of 128 x 128 only 147456 of them may be
    // read.
    std::size_t n = pageSize;
    // A mosaic's buffer holds its tiles only.
    if (r->tileWidth > 0 && r->tileHeight > 0)
        n = std::min(pageSize, static_cast<std::size_t>(r->tileWidth) * static_cast<std::size_t>(r->tileHeight) *
                                   static_cast<std::size_t>(std::max(r->tileCount, 1)));
    *count = n;
    return r->rawBuffer + static_cast<std::size_t>(page) * pageSize;
}

// The corners are also results: they come back ordered and clamped, so the caller can show the
// field that was measured. With a width of 512, 600 and -5 become 0 and 511. A rectangle wholly
// outside shrinks to the nearest edge.
bool RecordAreaStatistics(const ImageRecord* r, int* x0, int* y0, int* x1, int* y1, AreaStats* out) {
    if (!r || r->width < 1 || r->height < 1) return false;
    if (*x0 > *x1) std::swap(*x0, *x1);
    if (*y0 > *y1) std::swap(*y0, *y1);
    *x0 = std::clamp(*x0, 0, r->width - 1);
    *x1 = std::clamp(*x1, 0, r->width - 1);
    *y0 = std::clamp(*y0, 0, r->height - 1);
    *y1 = std::clamp(*y1, 0, r->height - 1);
    const std::size_t w = static_cast<std::size_t>(r->width);
    // A raw buffer decides alone: if its page cannot be used the call fails and does not fall back
    // to the display image.
    if (r->rawBuffer) {
        std::size_t n = 0;
        const std::uint16_t* page = RawPageValues(r, &n);
        // The last value read must lie inside the page.
        if (!page || static_cast<std::size_t>(*y1) * w + static_cast<std::size_t>(*x1) >= n) return false;
        *out = AreaStatistics(page, w, *x0, *y0, *x1, *y1);
        return out->count > 0;
    }
    if (!imaging::IsValidImage(r->displayImage)) return false;
    const int cw = *x1 - *x0 + 1, ch = *y1 - *y0 + 1;
    // The rectangle is read packed into its own buffer, so the statistics run from 0, 0 with the
    // rectangle's width as stride.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch));
    if (imaging::ReadPixelRect(r->displayImage, {*x0, *y0, *x1, *y1}, pixels.data()) != imaging::kOk) return false;
    *out = AreaStatistics(pixels.data(), static_cast<std::size_t>(cw), 0, 0, cw - 1, ch - 1);
    return out->count > 0;
}

// A pixel size of 0 means no calibration and drops the field. The size is divided by 1000 to give
// millimetres: corners 100 pixels apart at 200 give 20.0 mm. Translations must keep the
// conversions in the same order, and the text is cut at 255 characters.
std::string AreaStatisticsText(const AreaStats& s, int x0, int y0, int x1, int y1, double pixelSize) {
    char text[256];
    if (pixelSize != 0.0)
        std::snprintf(text, sizeof text, kv::Translate("Pixel-Average: %u  [Min: %u  Max: %u  Variance: %0.3f] Field: %0.1fx%0.1f mm"),
                      unsigned{s.mean}, unsigned{s.minimum}, unsigned{s.maximum}, s.spread,
                      (x1 - x0) * pixelSize / 1000.0, (y1 - y0) * pixelSize / 1000.0);
    else
        std::snprintf(text, sizeof text, kv::Translate("Pixel-Average: %u  [Min: %u  Max: %u  Variance: %0.3f]"),
                      unsigned{s.mean}, unsigned{s.minimum}, unsigned{s.maximum}, s.spread);
    return text;
}

// Returns an empty text for a point outside the image or a value that cannot be read.
std::string PixelValueText(const ImageRecord* r, int x, int y) {
    if (!r || x < 0 || y < 0 || x >= r->width || y >= r->height) return {};
    char text[128];
    if (r->rawBuffer) {
        std::size_t n = 0;
        const std::uint16_t* page = RawPageValues(r, &n);
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(r->width) + static_cast<std::size_t>(x);
        if (!page || i >= n) return {};
        // Signed pixels are stored raised by 32768, so a stored 31768 stands for -1000.
        const long value = r->signedPixels ? static_cast<long>(page[i]) - 32768 : static_cast<long>(page[i]);
        // A slope of 0 means that there is no rescaling, and X-ray images show the plain value
        // even with one.
        if (r->rescaleSlope != 0.0 && !r->xray)
            std::snprintf(text, sizeof text, "(%d,%d) = %0.1f HU", x, y, value * r->rescaleSlope + r->rescaleIntercept);
        else if (r->signedPixels)
            std::snprintf(text, sizeof text, "(%d,%d) = %ld", x, y, value);
        else
            std::snprintf(text, sizeof text, "(%d,%d) = %u", x, y, static_cast<unsigned>(value));
        return text;
    }
    imaging::PixelValue p;
    int w = 0, h = 0, bits = 0;
    // The display image can differ in size from the record, so the point is checked against its
    // own size as well.
    if (imaging::GetImageSize(r->displayImage, &w, &h, &bits) != imaging::kOk || x >= w || y >= h ||
        imaging::ReadPixel(r->displayImage, x, y, &p) != imaging::kOk)
        return {};
    if (bits == 24)
        std::snprintf(text, sizeof text, "(%d,%d) = R%u G%u B%u", x, y, unsigned{p.red}, unsigned{p.green}, unsigned{p.blue});
    else
        std::snprintf(text, sizeof text, "(%d,%d) = %u", x, y, unsigned{p.value});
    return text;
}

std::string ProportionText(double firstPixels, double secondPixels, double pixelSize) {
    // Pixels times pixel size gives micrometres, divided by 1000 for millimetres.
    const double l1 = firstPixels * pixelSize / 1000.0, l2 = secondPixels * pixelSize / 1000.0;
    // The pixel size cancels: the ratio of the drawn lengths also holds without calibration.
    const double ratio = firstPixels > 0.0 ? secondPixels / firstPixels : 0.0;
    const std::string first = kv::Translate("PROPORTIONAL MEASUREMENT: measuring value1:");
    const std::string second = kv::Translate("Measuringvalue2:");
    const std::string third = kv::Translate("Proportion:");
    char text[512];
    // Both lengths must exceed 50 mm before centimetres are used, so the two always share a unit.
    // At a pixel size of 200, 300 and 450 pixels read 6.00 cm and 9.00 cm with 1 : 1.50, while 300
    // and 200 pixels read 60.00 mm and 40.00 mm.
    if (l1 > 50.0 && l2 > 50.0)
        std::snprintf(text, sizeof text, "%s %0.2f cm %s %0.2f cm  %s 1 : %0.2f", first.c_str(), l1 / 10.0, second.c_str(),
                      l2 / 10.0, third.c_str(), ratio);
    else
        std::snprintf(text, sizeof text, "%s %0.2f mm %s %0.2f mm  %s 1 : %0.2f", first.c_str(), l1, second.c_str(), l2,
                      third.c_str(), ratio);
    return text;
}

}  // namespace view
