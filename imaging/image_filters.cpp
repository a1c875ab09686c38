#include "imaging/image_filters.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KV_MEDIAN_AVX2 1
#else
#define KV_MEDIAN_AVX2 0
#endif

#include "imaging/image_internal.h"

namespace imaging {
namespace {

using detail::ImagePtr;

// The 8-bit samples of an image as channel planes without padding, and back.
struct Planes {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> data;  // channel-interleaved, rows without padding
    std::uint8_t At(int x, int y, int c) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return data[(static_cast<std::size_t>(y) * width + x) * channels + c];
    }
};

int Take(ImageHandle handle, ImagePtr* image, Planes* planes) {
    *image = detail::Lookup(handle);
    if (!*image) return kErrorInvalidHandle;
    const detail::Image& p = **image;
    if (p.bits != 8 && p.bits != 24) return kErrorUnsupportedDepth;
    planes->width = p.width;
    planes->height = p.height;
    planes->channels = p.bits / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(p.width) * planes->channels;
    planes->data.resize(rowBytes * p.height);
    for (int y = 0; y < p.height; ++y) std::memcpy(&planes->data[rowBytes * y], p.Row(y), rowBytes);
    return kOk;
}

void Put(const Planes& planes, detail::Image& image) {
    const std::size_t rowBytes = static_cast<std::size_t>(planes.width) * planes.channels;
    for (int y = 0; y < planes.height; ++y) std::memcpy(image.Row(y), &planes.data[rowBytes * y], rowBytes);
}

// The counts of each channel's values, taken from the rows in place. Several tables per channel
// let consecutive equal values (common in the narrow grey ranges of shown X-rays) count without
// waiting on each other's increment; they are folded into the totals before 32 bits could fill.
void CountValues(const detail::Image& image, int channels, std::size_t (&totals)[3][256]) {
    constexpr int kTables = 4;
    std::uint32_t counts[kTables][3][256] = {};
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * channels;
    std::size_t pending = 0;
    auto fold = [&] {
        for (int t = 0; t < kTables; ++t)
            for (int c = 0; c < channels; ++c)
                for (int v = 0; v < 256; ++v) totals[c][v] += counts[t][c][v];
        std::memset(counts, 0, sizeof counts);
        pending = 0;
    };
    for (int y = 0; y < image.height; ++y) {
        if (pending + rowBytes > 0x7FFFFFFFu) fold();
        pending += rowBytes;
        const std::uint8_t* row = image.Row(y);
        if (channels == 1) {
            std::size_t x = 0;
            for (; x + 4 <= rowBytes; x += 4) {
                ++counts[0][0][row[x]];
                ++counts[1][0][row[x + 1]];
                ++counts[2][0][row[x + 2]];
                ++counts[3][0][row[x + 3]];
            }
            for (; x < rowBytes; ++x) ++counts[0][0][row[x]];
        } else {
            std::size_t x = 0;
            for (; x + 6 <= rowBytes; x += 6) {
                ++counts[0][0][row[x]];
                ++counts[0][1][row[x + 1]];
                ++counts[0][2][row[x + 2]];
                ++counts[1][0][row[x + 3]];
                ++counts[1][1][row[x + 4]];
                ++counts[1][2][row[x + 5]];
            }
            for (; x < rowBytes; x += 3) {
                ++counts[2][0][row[x]];
                ++counts[2][1][row[x + 1]];
                ++counts[2][2][row[x + 2]];
            }
        }
    }
    fold();
}

inline std::uint8_t MedianMin(std::uint8_t a, std::uint8_t b) { return a < b ? a : b; }
inline std::uint8_t MedianMax(std::uint8_t a, std::uint8_t b) { return a < b ? b : a; }

// The two steps of the 3 x 3 median below, each over a whole row from byte i on: 16 bytes at a
// time where the processor has SSE2 (every x86-64 one), the rest byte by byte.

// Adds row c to the sorted pair (pairLow <= pairHigh) of the two rows above it: the low, middle
// and high of each column. Then replaces the pair by the sorted pair of row r (the row above c)
// and row c.
void MedianSortColumns(std::uint8_t* pairLow, std::uint8_t* pairHigh, const std::uint8_t* r,
                       const std::uint8_t* c, std::uint8_t* low, std::uint8_t* mid, std::uint8_t* high,
                       std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairLow + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairHigh + i));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low + i), _mm_min_epu8(a, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(high + i), _mm_max_epu8(b, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mid + i), _mm_max_epu8(a, _mm_min_epu8(b, z)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairLow + i), _mm_min_epu8(y, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairHigh + i), _mm_max_epu8(y, z));
    }
#endif
    for (; i < n; ++i) {
        const std::uint8_t a = pairLow[i], b = pairHigh[i], z = c[i], y = r[i];
        low[i] = MedianMin(a, z);
        high[i] = MedianMax(b, z);
        mid[i] = MedianMax(a, MedianMin(b, z));
        pairLow[i] = MedianMin(y, z);
        pairHigh[i] = MedianMax(y, z);
    }
}

// The median of nine from three neighbouring sorted columns (`step` bytes apart): the median of
// the largest low, the middle middle and the smallest high.
void MedianOfColumns(const std::uint8_t* low, const std::uint8_t* mid, const std::uint8_t* high, std::size_t step,
                     std::uint8_t* out, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
    auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; i + 16 <= n; i += 16) {
        const __m128i lowest =
            _mm_max_epu8(_mm_max_epu8(load(low + i), load(low + i + step)), load(low + i + 2 * step));
        const __m128i highest =
            _mm_min_epu8(_mm_min_epu8(load(high + i), load(high + i + step)), load(high + i + 2 * step));
        const __m128i m0 = load(mid + i), m1 = load(mid + i + step), m2 = load(mid + i + 2 * step);
        const __m128i middle =
            _mm_max_epu8(_mm_min_epu8(m0, m1), _mm_min_epu8(_mm_max_epu8(m0, m1), m2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_max_epu8(_mm_min_epu8(lowest, middle),
                                      _mm_min_epu8(_mm_max_epu8(lowest, middle), highest)));
    }
#endif
    for (; i < n; ++i) {
        const std::uint8_t lowest = MedianMax(MedianMax(low[i], low[i + step]), low[i + 2 * step]);
        const std::uint8_t highest = MedianMin(MedianMin(high[i], high[i + step]), high[i + 2 * step]);
        const std::uint8_t m0 = mid[i], m1 = mid[i + step], m2 = mid[i + 2 * step];
        const std::uint8_t middle = MedianMax(MedianMin(m0, m1), MedianMin(MedianMax(m0, m1), m2));
        out[i] = MedianMax(MedianMin(lowest, middle), MedianMin(MedianMax(lowest, middle), highest));
    }
}

#if KV_MEDIAN_AVX2
#define KV_LOAD32(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define KV_STORE32(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v)
// The same two steps 32 bytes at a time, for processors with AVX2; they return how far they got.
__attribute__((target("avx2"))) std::size_t MedianSortColumnsAvx2(std::uint8_t* pairLow, std::uint8_t* pairHigh,
                                                                  const std::uint8_t* r, const std::uint8_t* c,
                                                                  std::uint8_t* low, std::uint8_t* mid,
                                                                  std::uint8_t* high, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = KV_LOAD32(pairLow + i), b = KV_LOAD32(pairHigh + i);
        const __m256i z = KV_LOAD32(c + i), y = KV_LOAD32(r + i);
        KV_STORE32(low + i, _mm256_min_epu8(a, z));
        KV_STORE32(high + i, _mm256_max_epu8(b, z));
        KV_STORE32(mid + i, _mm256_max_epu8(a, _mm256_min_epu8(b, z)));
        KV_STORE32(pairLow + i, _mm256_min_epu8(y, z));
        KV_STORE32(pairHigh + i, _mm256_max_epu8(y, z));
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t MedianOfColumnsAvx2(const std::uint8_t* low, const std::uint8_t* mid,
                                                                const std::uint8_t* high, std::size_t step,
                                                                std::uint8_t* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i l0 = KV_LOAD32(low + i), l1 = KV_LOAD32(low + i + step), l2 = KV_LOAD32(low + i + 2 * step);
        const __m256i h0 = KV_LOAD32(high + i), h1 = KV_LOAD32(high + i + step), h2 = KV_LOAD32(high + i + 2 * step);
        const __m256i m0 = KV_LOAD32(mid + i), m1 = KV_LOAD32(mid + i + step), m2 = KV_LOAD32(mid + i + 2 * step);
        const __m256i lowest = _mm256_max_epu8(_mm256_max_epu8(l0, l1), l2);
        const __m256i highest = _mm256_min_epu8(_mm256_min_epu8(h0, h1), h2);
        const __m256i middle = _mm256_max_epu8(_mm256_min_epu8(m0, m1), _mm256_min_epu8(_mm256_max_epu8(m0, m1), m2));
        KV_STORE32(out + i, _mm256_max_epu8(_mm256_min_epu8(lowest, middle),
                                            _mm256_min_epu8(_mm256_max_epu8(lowest, middle), highest)));
    }
    return i;
}
#undef KV_LOAD32
#undef KV_STORE32
#endif

// 3 x 3 median of 8-bit samples (channels interleaved, neighbours `channels` bytes apart), rows
// and edges repeated, in place. Each column of three is sorted; the sorted pair of rows y and
// y + 1 is kept for row y + 1, which is why the result of row y can overwrite row y: later rows
// read only the pair and the rows below.
void Median3x3(detail::Image& image, int channels) {
    const int height = image.height;
    const std::size_t n = static_cast<std::size_t>(image.width) * channels;
    const std::size_t ch = static_cast<std::size_t>(channels);
    // Columns from the repeated pixel left of the row to the one right of it.
    std::vector<std::uint8_t> low(n + 2 * ch), mid(n + 2 * ch), high(n + 2 * ch), pairLow(n), pairHigh(n);
    // Row -1 repeats row 0: the pair (row -1, row 0) is row 0 twice.
    std::memcpy(pairLow.data(), image.Row(0), n);
    std::memcpy(pairHigh.data(), image.Row(0), n);
#if KV_MEDIAN_AVX2
    const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.Row(y);
        const std::uint8_t* below = image.Row(std::min(y + 1, height - 1));
        std::size_t done = 0;
#if KV_MEDIAN_AVX2
        if (avx2)
            done = MedianSortColumnsAvx2(pairLow.data(), pairHigh.data(), row, below, low.data() + ch,
                                         mid.data() + ch, high.data() + ch, n);
#endif
        MedianSortColumns(pairLow.data(), pairHigh.data(), row, below, low.data() + ch, mid.data() + ch,
                          high.data() + ch, done, n);
        for (std::size_t k = 0; k < ch; ++k) {
            low[k] = low[ch + k], low[n + ch + k] = low[n + k];
            mid[k] = mid[ch + k], mid[n + ch + k] = mid[n + k];
            high[k] = high[ch + k], high[n + ch + k] = high[n + k];
        }
        done = 0;
#if KV_MEDIAN_AVX2
        if (avx2) done = MedianOfColumnsAvx2(low.data(), mid.data(), high.data(), ch, row, n);
#endif
        MedianOfColumns(low.data(), mid.data(), high.data(), ch, row, done, n);
    }
}

}  // namespace

int EqualizeHistogram(ImageHandle handle) {
    const ImagePtr image = detail::Lookup(handle);
    if (!image) return kErrorInvalidHandle;
    const detail::Image& p = *image;
    if (p.bits != 8 && p.bits != 24) return kErrorUnsupportedDepth;
    const int channels = p.bits / 8;
    const std::size_t pixels = static_cast<std::size_t>(p.width) * p.height;
    std::size_t histogram[3][256] = {};
    CountValues(p, channels, histogram);
    // One table per channel; a channel of one value keeps its values.
    std::uint8_t map[3][256];
    bool changes = false;
    for (int c = 0; c < channels; ++c) {
        std::size_t running = 0;
        std::size_t first = 0;
        for (int v = 0; v < 256 && !first; ++v) first = running += histogram[c][v];
        running = 0;
        for (int v = 0; v < 256; ++v) {
            running += histogram[c][v];
            if (pixels == first) {
                map[c][v] = static_cast<std::uint8_t>(v);
                continue;
            }
            const std::size_t below = running > first ? running - first : 0;
            map[c][v] = static_cast<std::uint8_t>((below * 255 + (pixels - first) / 2) / (pixels - first));
            changes |= map[c][v] != v;
        }
    }
    if (!changes) return kOk;
    const std::size_t rowBytes = static_cast<std::size_t>(p.width) * channels;
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t* row = p.Row(y);
        if (channels == 1) {
            // Eight at a time, so that a row takes one store per eight pixels.
            std::size_t x = 0;
            for (; x + 8 <= rowBytes; x += 8) {
                std::uint64_t in, out = 0;
                std::memcpy(&in, row + x, 8);
                for (int k = 0; k < 8; ++k)
                    out |= static_cast<std::uint64_t>(map[0][(in >> (8 * k)) & 0xFF]) << (8 * k);
                std::memcpy(row + x, &out, 8);
            }
            for (; x < rowBytes; ++x) row[x] = map[0][row[x]];
        } else {
            for (std::size_t x = 0; x < rowBytes; x += 3) {
                row[x] = map[0][row[x]];
                row[x + 1] = map[1][row[x + 1]];
                row[x + 2] = map[2][row[x + 2]];
            }
        }
    }
    return kOk;
}

namespace {

// Each 8-bit value (each channel) replaced by value(at), where at(dx, dy) reads the
// neighbourhood with repeated edges; results clamped to 0..255.
template <typename Value>
int MapNeighbourhoods(ImageHandle handle, Value value) {
    ImagePtr image;
    Planes in;
    if (int rc = Take(handle, &image, &in); rc != kOk) return rc;
    Planes out = in;
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            for (int c = 0; c < in.channels; ++c) {
                const auto at = [&](int dx, int dy) { return static_cast<int>(in.At(x + dx, y + dy, c)); };
                out.data[(static_cast<std::size_t>(y) * in.width + x) * in.channels + c] =
                    static_cast<std::uint8_t>(std::clamp<long long>(value(at), 0, 255));
            }
        }
    }
    Put(out, *image);
    return kOk;
}

template <typename At>
int NeighbourSum(const At& at) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) sum += at(dx, dy);
    return sum;
}

}  // namespace

int SharpenImage(ImageHandle handle, int strength) {
    return MapNeighbourhoods(handle, [strength](const auto& at) {
        const int v = at(0, 0);
        const long long num = static_cast<long long>(strength) * (8 * v - NeighbourSum(at));
        const long long step = num >= 0 ? (num + 16) / 32 : -((-num + 16) / 32);
        return v + step;
    });
}

int GradientIncrease(ImageHandle handle, int strength) {
    return MapNeighbourhoods(handle, [strength](const auto& at) {
        const int gx = at(1, -1) + 2 * at(1, 0) + at(1, 1) - at(-1, -1) - 2 * at(-1, 0) - at(-1, 1);
        const int gy = at(-1, 1) + 2 * at(0, 1) + at(1, 1) - at(-1, -1) - 2 * at(0, -1) - at(1, -1);
        const int v = at(0, 0);
        const int side = 8 * v - NeighbourSum(at);
        const long long magnitude = static_cast<long long>(strength) * (std::abs(gx) + std::abs(gy)) / 64;
        return static_cast<long long>(v) + (side > 0 ? magnitude : side < 0 ? -magnitude : 0);
    });
}

int MedianFilter(ImageHandle handle, int kernelWidth, int kernelHeight) {
    if (kernelWidth < 1 || kernelHeight < 1 || kernelWidth > 255 || kernelHeight > 255) return kErrorArgument;
    if (kernelWidth == 3 && kernelHeight == 3) {
        const ImagePtr image = detail::Lookup(handle);
        if (!image) return kErrorInvalidHandle;
        if (image->bits != 8 && image->bits != 24) return kErrorUnsupportedDepth;
        Median3x3(*image, image->bits / 8);
        return kOk;
    }
    ImagePtr image;
    Planes in;
    if (int rc = Take(handle, &image, &in); rc != kOk) return rc;
    Planes out = in;
    const int left = (kernelWidth - 1) / 2;
    const int top = (kernelHeight - 1) / 2;
    std::vector<std::uint8_t> window(static_cast<std::size_t>(kernelWidth) * kernelHeight);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            for (int c = 0; c < in.channels; ++c) {
                std::size_t n = 0;
                for (int dy = 0; dy < kernelHeight; ++dy)
                    for (int dx = 0; dx < kernelWidth; ++dx) window[n++] = in.At(x - left + dx, y - top + dy, c);
                auto mid = window.begin() + static_cast<std::ptrdiff_t>(n / 2);
                std::nth_element(window.begin(), mid, window.end());
                out.data[(static_cast<std::size_t>(y) * in.width + x) * in.channels + c] = *mid;
            }
        }
    }
    Put(out, *image);
    return kOk;
}

}  // namespace imaging

#undef KV_MEDIAN_AVX2
