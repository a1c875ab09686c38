/*
 * Keeps images behind integer handles and does the pixel work on them, from region access and
 * palettes to depth changes, cropping and resizing. Register stores a shared pointer in the table;
 * later calls get their own through Lookup, so an image outlives its deletion while a running call
 * holds it. Operations that change size or depth build a detached image first and pass its pixels
 * to ReplacePixels, so a failed allocation leaves the original as it was. The mutex covers the
 * handle table and not the images: threads changing one image must order their calls themselves.
 */
#include "imaging/image.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/allocation_watch.h"
#include "imaging/image_internal.h"

namespace imaging {
namespace detail {
namespace {

// Guards the table and lastHandle together. It is held just for the lookup, insertion or removal,
// not while pixels are worked on.
std::mutex tableMutex;
std::unordered_map<ImageHandle, ImagePtr> table;
// Starts at 0, so the first handle given out is 1 and 0 stays free to mean "no image".
ImageHandle lastHandle = 0;

// Edges are inclusive: a 100-pixel-wide image accepts right = 99 and refuses 100. A reversed
// rectangle is refused too, so one that passes covers at least one pixel.
bool InsideImage(const Image& image, const Rect& r) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
           r.right < image.width && r.bottom < image.height;
}

Rect WholeImage(const Image& image) { return {0, 0, image.width - 1, image.height - 1}; }

// In a caller's buffer, 1-bit and 4-bit pixels take a whole byte each; 16 and 24 bits take 2 and 3
// bytes.
int BytesPerBufferPixel(int bits) { return bits <= 8 ? 1 : bits / 8; }

// Grey palettes whose entries rise or fall steadily can be interpolated on the indices.
bool PaletteIsMonotonicGrey(const Image& image) {
    // Once all entries are known to be grey, comparing the red parts is enough.
    if (!PaletteIsGrey(image)) return false;
    const int n = image.PaletteSize();
    // Both flags start true, and equal neighbours clear neither, so a palette with flat stretches
    // still passes. Blending indices 10 and 20 to 15 then gives a grey between theirs; in an
    // unordered palette, entry 15 could be anything.
    bool rising = true;
    bool falling = true;
    for (int i = 1; i < n; ++i) {
        if (image.palette[i].red < image.palette[i - 1].red) rising = false;
        if (image.palette[i].red > image.palette[i - 1].red) falling = false;
    }
    return rising || falling;
}

void ResizeNearest(const Image& src, Image& dst) {
    // Source columns are worked out once for all rows, as x * src.width / dst.width cut down. From
    // 4 to 8 pixels that gives 0,0,1,1,2,2,3,3; from 8 to 4 it gives 0,2,4,6. As x is below
    // dst.width, the result stays below src.width.
    std::vector<int> xs(dst.width);
    for (int x = 0; x < dst.width; ++x)
        xs[x] = static_cast<int>(static_cast<long long>(x) * src.width / dst.width);
    // Zero marks the depths that pack several pixels in a byte; those are copied index by index,
    // the others as whole bytes.
    const int bpp = src.bits >= 8 ? src.bits / 8 : 0;
    for (int y = 0; y < dst.height; ++y) {
        const std::uint8_t* s = src.Row(static_cast<int>(static_cast<long long>(y) * src.height / dst.height));
        std::uint8_t* d = dst.Row(y);
        if (bpp == 0) {
            for (int x = 0; x < dst.width; ++x) SetIndexAt(d, x, src.bits, IndexAt(s, xs[x], src.bits));
        } else {
            for (int x = 0; x < dst.width; ++x) std::memcpy(d + x * bpp, s + xs[x] * bpp, bpp);
        }
    }
}

// Bilinear on each sample (8-bit indices of a grey ramp, 16-bit values, 24-bit channels). Each
// source row is interpolated across once into doubles, and the destination rows between two
// source rows blend those two; every sample still takes the very operations of interpolating
// its pixel on its own (across in both rows, then down, plus one half, cut off), so the pixels
// are the same to the bit whichever path runs. The vector paths keep multiplications and
// additions apart: a fused multiply-add rounds once and would move values across a step.
// The page is made in strips of columns, so that the rows across stay in the first-level cache.
constexpr std::size_t kResizeStrip = 1024;  // destination samples, a multiple of 16

#if defined(__clang__)
#define KV_ROUND_EACH_STEP _Pragma("clang fp contract(off)")
// The target attribute lets one function use instructions the rest of the program may not be built
// for. Such a function may run only after the processor check in ResizeBilinearSamples.
#define KV_AVX512_ROUNDING_EACH_STEP [[gnu::target("avx512f")]]
#define KV_AVX2_ROUNDING_EACH_STEP [[gnu::target("avx2")]]
#else
#define KV_ROUND_EACH_STEP
// Here the function attribute turns fusing off, as the block macro is empty for this compiler.
#define KV_AVX512_ROUNDING_EACH_STEP [[gnu::target("avx512f"), gnu::optimize("fp-contract=off")]]
#define KV_AVX2_ROUNDING_EACH_STEP [[gnu::target("avx2"), gnu::optimize("fp-contract=off")]]
#endif

// The two neighbouring source positions of one destination position and the weight of the second.
// At the far edge both positions are the same.
struct ResizeTap {
    int i0, i1;
    double f;
};

// Maps pixel centres to pixel centres. From 2 to 4 pixels the positions are -0.25, 0.25, 0.75 and
// 1.25; the clamp makes the outer ones 0 and 1, so the borders repeat the edge pixel instead of
// reading beyond it.
std::vector<ResizeTap> ResizeTapsAlong(int from, int to) {
    std::vector<ResizeTap> t(to);
    for (int i = 0; i < to; ++i) {
        double p = (i + 0.5) * from / to - 0.5;
        p = std::clamp(p, 0.0, static_cast<double>(from - 1));
        // The clamp has made p non-negative, so cutting it off is the same as rounding down.
        const int i0 = static_cast<int>(p);
        t[i] = {i0, std::min(i0 + 1, from - 1), p - i0};
    }
    return t;
}

// The taps across a row, spread from pixels to single samples so that the loops need not know
// about channels.
struct ResizeTaps {
    std::vector<std::int32_t> at0, at1;  // the two source samples of each destination sample
    std::vector<double> f;               // the weight of the second; the first weighs 1 - f
    // Blocks of 8 destination samples whose sources lie in 16 samples from `base`, with the
    // offsets from it; a block that spreads wider (a reduction) takes the plain path.
    std::vector<std::int32_t> blockBase;
    // Offsets for the permutes. They mean something only where blockBase of the block is not
    // negative.
    std::vector<std::uint8_t> blockAt0, blockAt1;
};

ResizeTaps AcrossTaps(int from, int to, int channels) {
    const std::vector<ResizeTap> tx = ResizeTapsAlong(from, to);
    ResizeTaps t;
    const std::size_t n = static_cast<std::size_t>(to) * channels;
    t.at0.resize(n), t.at1.resize(n), t.f.resize(n);
    for (int x = 0; x < to; ++x)
        for (int c = 0; c < channels; ++c) {
            // With 3 channels, a tap from pixel 5 to pixel 6 becomes the sample pairs 15 and 18,
            // 16 and 19, 17 and 20: each channel blends with itself.
            const std::size_t k = static_cast<std::size_t>(x) * channels + c;
            t.at0[k] = tx[x].i0 * channels + c;
            t.at1[k] = tx[x].i1 * channels + c;
            t.f[k] = tx[x].f;
        }
    // Only full blocks get an entry. With 20 samples there are two, and samples 16 to 19 are left
    // to the plain loop at the end of AcrossAvx512.
    for (std::size_t b = 0; b + 8 <= n; b += 8) {
        const std::int32_t base = *std::min_element(t.at0.begin() + b, t.at0.begin() + b + 8);
        const std::int32_t top = *std::max_element(t.at1.begin() + b, t.at1.begin() + b + 8);
        // Halving a grey row just fits: the first block reads samples 0 to 15. At a third of the
        // width it reads 1 to 23, a spread of 22, and is marked -1.
        t.blockBase.push_back(top - base < 16 ? base : -1);
        // Offsets are stored for a refused block as well, though cut to a byte and unused, so that
        // blockAt0[k] keeps belonging to sample k.
        for (std::size_t k = b; k < b + 8; ++k) {
            t.blockAt0.push_back(static_cast<std::uint8_t>(t.at0[k] - base));
            t.blockAt1.push_back(static_cast<std::uint8_t>(t.at1[k] - base));
        }
    }
    return t;
}

// Source samples [from, to) of a row as doubles, at their own places in `out`.
template <typename Sample>
void SamplesPlain(const std::uint8_t* row, double* out, std::size_t from, std::size_t to) {
    for (std::size_t j = from; j < to; ++j) {
        Sample v;
        // Copied bytewise because the row is a byte array, which need not be read as if it held
        // 16-bit objects.
        std::memcpy(&v, row + j * sizeof(Sample), sizeof(Sample));
        out[j] = v;
    }
}

// Destination samples [from, to) of a source row across; `samples` holds the row as doubles
// with 16 more behind it.
void AcrossPlain(const ResizeTaps& t, const double* samples, double* out, std::size_t from, std::size_t to) {
    KV_ROUND_EACH_STEP
    for (std::size_t k = from; k < to; ++k) out[k] = samples[t.at0[k]] * (1 - t.f[k]) + samples[t.at1[k]] * t.f[k];
}

// Destination samples [from, to) of a row from the two rows across.
template <typename Sample>
void DownPlain(const double* top, const double* bottom, double fy, Sample* out, std::size_t from, std::size_t to) {
    KV_ROUND_EACH_STEP
    constexpr double kMax = sizeof(Sample) == 1 ? 255.0 : 65535.0;
    for (std::size_t k = from; k < to; ++k) {
        // The added half makes the cut-off round to nearest, with halves going up: 10 over 20 at
        // fy = 0.25 gives 12.5, then 13.
        const double v = top[k] * (1 - fy) + bottom[k] * fy + 0.5;
        out[k] = static_cast<Sample>(std::min(v, kMax));
    }
}

#if defined(__x86_64__)
// GCC 12 takes the undefined first operand of these intrinsics for an uninitialised value.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <typename Sample>
[[gnu::target("avx512f")]] void SamplesAvx512(const std::uint8_t* row, double* out, std::size_t from,
                                              std::size_t to) {
    // Sixteen samples are widened to 32-bit integers, then turned into two sets of eight doubles.
    // The conversion is exact, so the values equal those of SamplesPlain, which takes the
    // remainder.
    std::size_t j = from;
    for (; j + 16 <= to; j += 16) {
        const __m512i v = sizeof(Sample) == 1
                              ? _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j)))
                              : _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * j)));
        _mm512_storeu_pd(out + j, _mm512_cvtepi32_pd(_mm512_castsi512_si256(v)));
        _mm512_storeu_pd(out + j + 8, _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(v, 1)));
    }
    SamplesPlain<Sample>(row, out, j, to);
}

// `from` is a multiple of 8.
KV_AVX512_ROUNDING_EACH_STEP void AcrossAvx512(const ResizeTaps& t, const double* samples, double* out,
                                               std::size_t from, std::size_t to) {
    KV_ROUND_EACH_STEP
    const __m512d one = _mm512_set1_pd(1.0);
    std::size_t k = from;
    for (; k + 8 <= to; k += 8) {
        // The division by 8 finds the right block only because k starts at a multiple of 8 and
        // moves in eights.
        const std::int32_t base = t.blockBase[k / 8];
        if (base < 0) {
            AcrossPlain(t, samples, out, k, k + 8);
            continue;
        }
        // Loads 16 doubles whatever the block needs, which can run past the row. For a 10-sample
        // row and base 9 it reads up to index 24, inside the 26 that ResizeBilinearSamples
        // allocates.
        const __m512d low = _mm512_loadu_pd(samples + base), high = _mm512_loadu_pd(samples + base + 8);
        const __m512i at0 = _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.blockAt0[k])));
        const __m512i at1 = _mm512_cvtepu8_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.blockAt1[k])));
        // Offsets 0 to 7 pick from `low` and 8 to 15 from `high`, so one permute fetches all eight
        // samples without a gather.
        const __m512d s0 = _mm512_permutex2var_pd(low, at0, high), s1 = _mm512_permutex2var_pd(low, at1, high);
        const __m512d f = _mm512_loadu_pd(&t.f[k]);
        _mm512_storeu_pd(out + k, _mm512_add_pd(_mm512_mul_pd(s0, _mm512_sub_pd(one, f)), _mm512_mul_pd(s1, f)));
    }
    AcrossPlain(t, samples, out, k, to);
}

// Eight samples down, cut to integers. Samples blend to at most their largest value, plus a
// half: the cut at the largest value of the plain path changes no truncated value and is left
// out here.
KV_AVX512_ROUNDING_EACH_STEP inline __m256i DownEight(const double* top, const double* bottom, __m512d a, __m512d b) {
    KV_ROUND_EACH_STEP
    const __m512d v = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(top), a), _mm512_mul_pd(_mm512_loadu_pd(bottom), b));
    // The conversion cuts towards zero, as the cast in DownPlain does; a rounding conversion would
    // give other pixels.
    return _mm512_cvttpd_epi32(_mm512_add_pd(v, _mm512_set1_pd(0.5)));
}

template <typename Sample>
KV_AVX512_ROUNDING_EACH_STEP void DownAvx512(const double* top, const double* bottom, double fy, Sample* out,
                                             std::size_t from, std::size_t to) {
    // `a` weighs the upper row and `b` the lower. 1 - fy is worked out once here, with the same
    // result as in the plain loop.
    const __m512d a = _mm512_set1_pd(1 - fy), b = _mm512_set1_pd(fy);
    // The page is written past the caches, from where its rows meet the width of the stores.
    constexpr std::uintptr_t kAlign = 16 * sizeof(Sample);
    // The streaming stores below fault on an address that is not a multiple of their width: 16
    // bytes for 8-bit samples, 32 for 16-bit ones. The samples before the first such address go
    // through DownPlain.
    std::size_t k = from;
    while (k < to && reinterpret_cast<std::uintptr_t>(out + k) % kAlign != 0) ++k;
    DownPlain(top, bottom, fy, out, from, k);
    for (; k + 16 <= to; k += 16) {
        // Joins two groups of eight into sixteen integers in order; the store below then narrows
        // them to the sample's size.
        const __m512i v = _mm512_inserti64x4(_mm512_castsi256_si512(DownEight(top + k, bottom + k, a, b)),
                                             DownEight(top + k + 8, bottom + k + 8, a, b), 1);
        if constexpr (sizeof(Sample) == 1)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + k), _mm512_cvtepi32_epi8(v));
        else
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + k), _mm512_cvtepi32_epi16(v));
    }
    DownPlain(top, bottom, fy, out, k, to);
}

// Processors without the wide vectors: four samples at a time, gathered across.
KV_AVX2_ROUNDING_EACH_STEP void AcrossAvx2(const ResizeTaps& t, const double* samples, double* out, std::size_t from,
                                           std::size_t to) {
    KV_ROUND_EACH_STEP
    const __m256d one = _mm256_set1_pd(1.0);
    // Uses at0 and at1 directly rather than the blocks, so any spread of source samples will do
    // and `from` needs no alignment here.
    std::size_t k = from;
    for (; k + 4 <= to; k += 4) {
        // The 8 is the size of a double in bytes, by which the gather scales the indices.
        const __m256d s0 = _mm256_i32gather_pd(samples, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&t.at0[k])), 8);
        const __m256d s1 = _mm256_i32gather_pd(samples, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&t.at1[k])), 8);
        const __m256d f = _mm256_loadu_pd(&t.f[k]);
        _mm256_storeu_pd(out + k, _mm256_add_pd(_mm256_mul_pd(s0, _mm256_sub_pd(one, f)), _mm256_mul_pd(s1, f)));
    }
    AcrossPlain(t, samples, out, k, to);
}

// Four samples down, cut to integers (the cut at the largest value left out as above).
KV_AVX2_ROUNDING_EACH_STEP inline __m128i DownFour(const double* top, const double* bottom, __m256d a, __m256d b) {
    KV_ROUND_EACH_STEP
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(top), a), _mm256_mul_pd(_mm256_loadu_pd(bottom), b));
    return _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_set1_pd(0.5)));
}

template <typename Sample>
KV_AVX2_ROUNDING_EACH_STEP void DownAvx2(const double* top, const double* bottom, double fy, Sample* out,
                                         std::size_t from, std::size_t to) {
    const __m256d a = _mm256_set1_pd(1 - fy), b = _mm256_set1_pd(fy);
    std::size_t k = from;
    for (; k + 16 <= to; k += 16) {
        // The values fit the narrower integers, so the saturating packs only narrow them.
        const __m128i w0 = _mm_packus_epi32(DownFour(top + k, bottom + k, a, b), DownFour(top + k + 4, bottom + k + 4, a, b));
        // These are 128-bit packs, which keep the order of their halves: w0 holds samples k to k +
        // 7 and w1 the next eight. The 256-bit forms work in separate lanes and would need a
        // reordering step.
        const __m128i w1 =
            _mm_packus_epi32(DownFour(top + k + 8, bottom + k + 8, a, b), DownFour(top + k + 12, bottom + k + 12, a, b));
        // Eight-bit samples are packed once more into a single store; 16-bit samples already have
        // their final width and take two.
        if constexpr (sizeof(Sample) == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(w0, w1));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), w0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), w1);
        }
    }
    DownPlain(top, bottom, fy, out, k, to);
}
#pragma GCC diagnostic pop
#endif

// The widest vectors a resize may use, in bits; 512 sets no limit. It is atomic because it can
// change while another thread resizes; each resize reads it once.
std::atomic<int> resizeVectorLimit{512};

template <typename Sample>
void ResizeBilinearSamples(const Image& src, Image& dst, int channels) {
    // Taps across are per sample and taps down per row, as all samples of a row share the same
    // vertical weight.
    const ResizeTaps tx = AcrossTaps(src.width, dst.width, channels);
    const std::vector<ResizeTap> ty = ResizeTapsAlong(src.height, dst.height);
    const std::size_t to = static_cast<std::size_t>(dst.width) * channels;
#if defined(__x86_64__)
    // Asked of the processor once and kept for later calls; each sample type has its own copy, as
    // this is a template.
    static const int widest = __builtin_cpu_supports("avx512f") ? 512 : __builtin_cpu_supports("avx2") ? 256 : 0;
    // A limit of 256 on a processor with 512-bit vectors selects the AVX2 path. A limit below 256
    // matches neither flag and selects the plain one.
    const int vectors = std::min(widest, resizeVectorLimit.load());
    const bool avx512 = vectors == 512, avx2 = vectors == 256;
#endif
    // The 16 extra entries are room for the wide loads of AcrossAvx512, which may start at the
    // last sample.
    std::vector<double> samples(static_cast<std::size_t>(src.width) * channels + 16, 0.0);
    std::vector<double> across[2] = {std::vector<double>(to), std::vector<double>(to)};
    // A strip may cut through a 24-bit pixel, which does no harm since each sample has its own
    // taps. Its start is a multiple of 1024 and so meets the multiple of 8 that AcrossAvx512 asks
    // for.
    for (std::size_t k0 = 0; k0 < to; k0 += kResizeStrip) {
        const std::size_t k1 = std::min(to, k0 + kResizeStrip);
        // The source samples the strip reads.
        const std::size_t j0 = static_cast<std::size_t>(*std::min_element(tx.at0.begin() + k0, tx.at0.begin() + k1));
        // One past the last sample needed, as the conversion functions take a half-open range.
        const std::size_t j1 = static_cast<std::size_t>(*std::max_element(tx.at1.begin() + k0, tx.at1.begin() + k1)) + 1;
        // The source row each slot holds, -1 for none. It must start afresh for each strip,
        // because a slot is filled only for the columns of the current one.
        int held[2] = {-1, -1};
        // The slot of source row r across, made when missing in the slot that does not hold `keep`.
        auto rowAcross = [&](int r, int keep) -> const double* {
            for (int s = 0; s < 2; ++s)
                if (held[s] == r) return across[s].data();
            // Going from rows 3 and 4 to rows 4 and 5, row 4 is found in its slot and row 5
            // overwrites row 3. When neither slot holds `keep`, slot 0 is taken.
            const int s = held[0] == keep ? 1 : 0;
            const std::uint8_t* row = src.Row(r);
#if defined(__x86_64__)
            if (avx512) {
                SamplesAvx512<Sample>(row, samples.data(), j0, j1);
                AcrossAvx512(tx, samples.data(), across[s].data(), k0, k1);
            } else if (avx2) {
                SamplesPlain<Sample>(row, samples.data(), j0, j1);
                AcrossAvx2(tx, samples.data(), across[s].data(), k0, k1);
            } else
#endif
            {
                SamplesPlain<Sample>(row, samples.data(), j0, j1);
                AcrossPlain(tx, samples.data(), across[s].data(), k0, k1);
            }
            held[s] = r;
            return across[s].data();
        };
        for (int y = 0; y < dst.height; ++y) {
            // Each call names the other row as the one to keep; otherwise making the top row could
            // overwrite a bottom row that is already there. At the image's edge both are the same
            // row and share a slot.
            const double* top = rowAcross(ty[y].i0, ty[y].i1);
            const double* bottom = rowAcross(ty[y].i1, ty[y].i0);
            auto* out = reinterpret_cast<Sample*>(dst.Row(y));
#if defined(__x86_64__)
            if (avx512) DownAvx512(top, bottom, ty[y].f, out, k0, k1);
            else if (avx2) DownAvx2(top, bottom, ty[y].f, out, k0, k1);
            else
#endif
                DownPlain(top, bottom, ty[y].f, out, k0, k1);
        }
    }
#if defined(__x86_64__)
    // Streaming stores are weakly ordered. The fence puts them before whatever is stored next, so
    // another thread that is then given the image sees finished pixels.
    if (avx512) _mm_sfence();
#endif
    // The memory may come uncleared from malloc, so the bytes behind the last sample of each row
    // are zeroed here.
    const std::size_t used = to * sizeof(Sample);
    for (int y = 0; y < dst.height; ++y) std::memset(dst.Row(y) + used, 0, dst.stride - used);
}

// Writes every byte of dst's rows, the padding included.
void ResizeBilinear(const Image& src, Image& dst) {
    if (src.bits == 16) ResizeBilinearSamples<std::uint16_t>(src, dst, 1);
    else ResizeBilinearSamples<std::uint8_t>(src, dst, src.bits == 24 ? 3 : 1);
}

// Makes an image that has no handle yet, with a grey palette and both rectangles covering all of
// it. `out` is set on success only.
int CreateDetached(int width, int height, int bits, bool cleared, ImagePtr* out) {
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return kErrorArgument;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24) return kErrorArgument;
    const std::size_t stride = StrideFor(width, bits);
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    // The size is tested before anything is allocated, so a refused size costs nothing.
    if (bytes > kMaxImageBytes || !AllocationAllowed(bytes)) return kErrorNoMemory;
    auto* raw = static_cast<std::uint8_t*>(cleared ? std::calloc(bytes, 1) : std::malloc(bytes));
    if (!raw) return kErrorNoMemory;
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    image->bits = bits;
    image->stride = stride;
    // The memory comes from malloc or calloc, so it needs free as its deleter; the default one
    // would use delete.
    image->pixels = std::shared_ptr<std::uint8_t>(raw, [](std::uint8_t* p) { std::free(p); });
    SetGreyRamp(*image);
    image->imageRect = WholeImage(*image);
    image->deviceRect = image->imageRect;
    *out = std::move(image);
    return kOk;
}

}  // namespace

// Takes effect from the next resize on. It changes the speed and not the pixels, as the paths give
// equal results.
void LimitResizeVectors(int widestBits) { resizeVectorLimit = widestBits; }

int NewImage(int width, int height, int bits, ImagePtr* out) { return CreateDetached(width, height, bits, true, out); }

// The caller has to write every byte, row padding included, before the image is handed on; until
// then the contents are indeterminate.
int NewImageUncleared(int width, int height, int bits, ImagePtr* out) {
    return CreateDetached(width, height, bits, false, out);
}

// Hands the image over to the table and returns its handle, or 0 when a million numbers in a row
// are taken; the image is then released.
ImageHandle Register(ImagePtr image) {
    std::lock_guard lock(tableMutex);
    // Handles are not reused soon, so a stale handle is invalid rather than someone else's.
    for (int tries = 0; tries < 1000000; ++tries) {
        // After 0x7FFFFFFF the count goes back to 1, which keeps handles positive, as Lookup and
        // DeleteImage require.
        lastHandle = lastHandle >= 0x7FFFFFFF ? 1 : lastHandle + 1;
        if (!table.count(lastHandle)) {
            table.emplace(lastHandle, std::move(image));
            return lastHandle;
        }
    }
    return 0;
}

// Returns a shared reference and not a bare pointer: the lock is gone once this returns, and
// another thread may delete the handle while the caller still works.
ImagePtr Lookup(ImageHandle handle) {
    if (handle <= 0) return nullptr;
    std::lock_guard lock(tableMutex);
    auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second;
}

// Changes the image in place, so its handle stays valid. The palette comes from `source` and must
// be set there beforehand; resolution and device rectangle stay those of the target, and the image
// rectangle is reset to the new size.
void ReplacePixels(Image& target, Image&& source) {
    target.width = source.width;
    target.height = source.height;
    target.bits = source.bits;
    target.stride = source.stride;
    target.pixels = std::move(source.pixels);
    target.palette = source.palette;
    target.imageRect = WholeImage(target);
}

// Spreads the entries evenly from 0 to 255: two entries give 0 and 255, sixteen give 0, 17, 34 and
// so on, and with 256 each entry equals its index. Entries past the palette's size become black.
void SetGreyRamp(Image& image) {
    const int n = image.PaletteSize();
    image.palette = {};
    for (int i = 0; i < n; ++i) {
        const auto g = static_cast<std::uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
        image.palette[i] = {g, g, g};
    }
}

// A palette without entries counts as grey here, but not as a ramp in PaletteIsRamp.
bool PaletteIsGrey(const Image& image) {
    const int n = image.PaletteSize();
    for (int i = 0; i < n; ++i) {
        const PaletteEntry& e = image.palette[i];
        if (e.red != e.green || e.green != e.blue) return false;
    }
    return true;
}

bool PaletteIsRamp(const Image& image) {
    const int n = image.PaletteSize();
    for (int i = 0; i < n; ++i) {
        // Has to stay the same formula as in SetGreyRamp, cut-off included, or a ramp made there
        // would not be recognised.
        const auto g = static_cast<std::uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
        if (image.palette[i] != PaletteEntry{g, g, g}) return false;
    }
    return n > 0;
}

}  // namespace detail

using detail::Image;
using detail::ImagePtr;
using detail::Lookup;

int CreateImage(int width, int height, int bitsPerPixel, ImageHandle* out) {
    if (!out) return kErrorArgument;
    *out = 0;
    // `out` is zeroed first, so a caller that ignores the error code holds a handle that Lookup
    // refuses.
    ImagePtr image;
    if (int rc = detail::NewImage(width, height, bitsPerPixel, &image); rc != kOk) return rc;
    *out = detail::Register(std::move(image));
    return *out ? kOk : kErrorNoMemory;
}

int CreateImageToFill(int width, int height, int bitsPerPixel, ImageHandle* out) {
    if (!out) return kErrorArgument;
    *out = 0;
    ImagePtr image;
    if (int rc = detail::NewImageUncleared(width, height, bitsPerPixel, &image); rc != kOk) return rc;
    // The bytes that hold pixels, rounded up: 10 pixels of 1 bit take 2. Only the padding after
    // them is zeroed; the pixel bytes, with any spare bits in the last one, are for the caller to
    // fill.
    const std::size_t used = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
    if (used < image->stride)
        for (int y = 0; y < height; ++y) std::memset(image->Row(y) + used, 0, image->stride - used);
    *out = detail::Register(std::move(image));
    return *out ? kOk : kErrorNoMemory;
}

int DuplicateImage(ImageHandle source, ImageHandle* out) {
    if (!out) return kErrorArgument;
    *out = 0;
    ImagePtr s = Lookup(source);
    if (!s) return kErrorInvalidHandle;
    ImagePtr copy;
    // Every byte is copied: the memory need not be cleared first.
    if (int rc = detail::NewImageUncleared(s->width, s->height, s->bits, &copy); rc != kOk) return rc;
    // One copy covers all rows because equal width and depth give both images the same stride.
    std::memcpy(copy->pixels.get(), s->pixels.get(), s->stride * static_cast<std::size_t>(s->height));
    // Palette and resolution go along, but the rectangles do not: the copy keeps the full-size
    // ones it was created with.
    copy->palette = s->palette;
    copy->resolution = s->resolution;
    *out = detail::Register(std::move(copy));
    return *out ? kOk : kErrorNoMemory;
}

int DeleteImage(ImageHandle image) {
    if (image <= 0) return kErrorInvalidHandle;
    ImagePtr doomed;  // released outside the lock
    // Must come after `doomed`: locals are destroyed in reverse order, so the mutex is released
    // first and freeing a large image does not hold up other threads.
    std::lock_guard lock(detail::tableMutex);
    auto it = detail::table.find(image);
    if (it == detail::table.end()) return kErrorInvalidHandle;
    // Moved out before the erase, which would otherwise drop the reference, and perhaps free the
    // pixels, under the lock.
    doomed = std::move(it->second);
    detail::table.erase(it);
    return kOk;
}

bool IsValidImage(ImageHandle image) { return Lookup(image) != nullptr; }

int GetImageSize(ImageHandle image, int* width, int* height, int* bitsPerPixel) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    // Each result is optional; a null pointer skips it.
    if (width) *width = p->width;
    if (height) *height = p->height;
    if (bitsPerPixel) *bitsPerPixel = p->bits;
    return kOk;
}

int GetImageRect(ImageHandle image, Rect* rect) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!rect) return kErrorArgument;
    *rect = p->imageRect;
    return kOk;
}

int SetImageRect(ImageHandle image, const Rect& rect) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    // Stored as given, without a comparison with the image's size. A later crop, resize or change
    // of depth replaces it with the whole image.
    p->imageRect = rect;
    return kOk;
}

int GetDeviceRect(ImageHandle image, Rect* rect) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!rect) return kErrorArgument;
    *rect = p->deviceRect;
    return kOk;
}

int SetDeviceRect(ImageHandle image, const Rect& rect) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    // Unlike the image rectangle, this one survives a crop, resize or change of depth, since
    // ReplacePixels leaves it alone.
    p->deviceRect = rect;
    return kOk;
}

int GetImageBits(ImageHandle image, ImageBits* bits) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!bits) return kErrorArgument;
    bits->data = p->pixels.get();
    bits->width = p->width;
    bits->height = p->height;
    bits->bitsPerPixel = p->bits;
    bits->stride = p->stride;
    // Shares ownership of the pixel memory, so `data` stays valid after the image is deleted or
    // its pixels are replaced. After a replacement it still shows the old pixels.
    bits->keep = p->pixels;
    return kOk;
}

int ReadPixelRect(ImageHandle image, const Rect& rect, void* buffer) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!buffer || !detail::InsideImage(*p, rect)) return kErrorArgument;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const int bpp = detail::BytesPerBufferPixel(p->bits);
    // Rows in the buffer follow each other without padding. A rectangle of 3 by 2 pixels at 24
    // bits needs 9 bytes a row, 18 in all.
    const std::size_t rowBytes = static_cast<std::size_t>(rect.Width()) * bpp;
    for (int y = rect.top; y <= rect.bottom; ++y, out += rowBytes) {
        const std::uint8_t* row = p->Row(y);
        if (p->bits < 8) {
            for (int x = rect.left; x <= rect.right; ++x)
                out[x - rect.left] = static_cast<std::uint8_t>(detail::IndexAt(row, x, p->bits));
        } else {
            std::memcpy(out, row + static_cast<std::size_t>(rect.left) * bpp, rowBytes);
        }
    }
    return kOk;
}

int WritePixelRect(ImageHandle image, const Rect& rect, const void* buffer) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!buffer || !detail::InsideImage(*p, rect)) return kErrorArgument;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const int bpp = detail::BytesPerBufferPixel(p->bits);
    const std::size_t rowBytes = static_cast<std::size_t>(rect.Width()) * bpp;
    for (int y = rect.top; y <= rect.bottom; ++y, in += rowBytes) {
        std::uint8_t* row = p->Row(y);
        // Packed pixels are set one by one, since the rectangle may begin or end in the middle of
        // a byte.
        if (p->bits < 8) {
            for (int x = rect.left; x <= rect.right; ++x)
                detail::SetIndexAt(row, x, p->bits, in[x - rect.left]);
        } else {
            std::memcpy(row + static_cast<std::size_t>(rect.left) * bpp, in, rowBytes);
        }
    }
    return kOk;
}

int ReadPixel(ImageHandle image, int x, int y, PixelValue* pixel) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!pixel || x < 0 || y < 0 || x >= p->width || y >= p->height) return kErrorArgument;
    const std::uint8_t* row = p->Row(y);
    const PaletteEntry c = detail::ColourAt(*p, row, x);
    pixel->red = c.red;
    pixel->green = c.green;
    pixel->blue = c.blue;
    // The raw value is given beside the colour: the full 16 bits, or the palette index at 8 bits
    // and below. At 24 bits the colour says everything, so it is 0.
    if (p->bits == 16) {
        std::memcpy(&pixel->value, row + 2 * x, 2);
    } else if (p->bits == 24) {
        pixel->value = 0;
    } else {
        pixel->value = static_cast<std::uint16_t>(detail::IndexAt(row, x, p->bits));
    }
    return kOk;
}

int GetPaletteEntry(ImageHandle image, int index, PaletteEntry* entry) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (p->bits > 8) return kErrorUnsupportedDepth;
    // The index is checked against the entries this depth uses and not against the length of the
    // palette array.
    if (!entry || index < 0 || index >= p->PaletteSize()) return kErrorArgument;
    *entry = p->palette[index];
    return kOk;
}

int SetPaletteEntry(ImageHandle image, int index, const PaletteEntry& entry) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (p->bits > 8) return kErrorUnsupportedDepth;
    if (index < 0 || index >= p->PaletteSize()) return kErrorArgument;
    p->palette[index] = entry;
    return kOk;
}

int SetGreyPalette(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (p->bits > 8) return kErrorUnsupportedDepth;
    // Only the palette changes. The pixels keep their indices, so an image with another palette
    // will look different afterwards.
    detail::SetGreyRamp(*p);
    return kOk;
}

bool IsGreyImage(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return false;
    // Decided by depth where there is no palette to ask: 16 bits is grey, and 24 bits is not, even
    // if all its pixels happen to be.
    if (p->bits == 16) return true;
    if (p->bits == 24) return false;
    return detail::PaletteIsGrey(*p);
}

int ConvertToGrey(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    ImagePtr grey;
    // The new image comes with the 256-entry grey ramp, so a luminance written as an index shows
    // as that same grey.
    if (int rc = detail::NewImage(p->width, p->height, 8, &grey); rc != kOk) return rc;
    // Luminance is worked out once for each palette entry; the pixels then need just a table
    // lookup.
    std::array<std::uint8_t, 256> lut{};
    for (int i = 0; i < p->PaletteSize(); ++i)
        lut[i] = detail::Luminance(p->palette[i].red, p->palette[i].green, p->palette[i].blue);
    for (int y = 0; y < p->height; ++y) {
        const std::uint8_t* s = p->Row(y);
        std::uint8_t* d = grey->Row(y);
        for (int x = 0; x < p->width; ++x) {
            if (p->bits == 24) {
                // Samples of a 24-bit pixel lie in the order blue, green, red.
                d[x] = detail::Luminance(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
            } else if (p->bits == 16) {
                std::uint16_t v;
                std::memcpy(&v, s + 2 * x, 2);
                // Keeps the high byte: 0x12FF becomes 0x12, and 65535 becomes 255.
                d[x] = static_cast<std::uint8_t>(v >> 8);
            } else {
                d[x] = lut[detail::IndexAt(s, x, p->bits)];
            }
        }
    }
    detail::ReplacePixels(*p, std::move(*grey));
    return kOk;
}

int PromoteTo24(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    // Nothing is rebuilt in this case, so the image rectangle also stays as it was set.
    if (p->bits == 24) return kOk;
    ImagePtr colour;
    if (int rc = detail::NewImage(p->width, p->height, 24, &colour); rc != kOk) return rc;
    for (int y = 0; y < p->height; ++y) {
        const std::uint8_t* s = p->Row(y);
        std::uint8_t* d = colour->Row(y);
        for (int x = 0; x < p->width; ++x) {
            const PaletteEntry c = detail::ColourAt(*p, s, x);
            d[3 * x] = c.blue;
            d[3 * x + 1] = c.green;
            d[3 * x + 2] = c.red;
        }
    }
    detail::ReplacePixels(*p, std::move(*colour));
    return kOk;
}

int ExchangeRedBlue(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (p->bits == 24) {
        for (int y = 0; y < p->height; ++y) {
            std::uint8_t* r = p->Row(y);
            for (int x = 0; x < p->width; ++x) std::swap(r[3 * x], r[3 * x + 2]);
        }
    } else if (p->bits <= 8) {
        for (int i = 0; i < p->PaletteSize(); ++i) std::swap(p->palette[i].red, p->palette[i].blue);
    }
    return kOk;
}

int InvertImage(ImageHandle image) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    // The complement of every used bit is the complement of every value at every depth.
    const std::size_t used = (static_cast<std::size_t>(p->width) * p->bits + 7) / 8;
    // At 16 bits a value v becomes 65535 - v, and a 4-bit index 3 becomes 12. The palette is not
    // touched, so the result is a negative only where the palette itself runs evenly, as the grey
    // ramp does.
    for (int y = 0; y < p->height; ++y) {
        std::uint8_t* r = p->Row(y);
        for (std::size_t i = 0; i < used; ++i) r[i] = static_cast<std::uint8_t>(~r[i]);
    }
    return kOk;
}

int SubtractImage(ImageHandle target, int x, int y, ImageHandle source, const Rect& sourceRect) {
    ImagePtr t = Lookup(target);
    ImagePtr s = Lookup(source);
    if (!t || !s) return kErrorInvalidHandle;
    // Packed depths are refused because the loops below address whole bytes. At 8 bits the indices
    // are subtracted, without regard to the palettes.
    if (t->bits != s->bits || (t->bits != 8 && t->bits != 16 && t->bits != 24)) return kErrorUnsupportedDepth;
    if (!detail::InsideImage(*s, sourceRect)) return kErrorArgument;
    const int bpp = t->bits / 8;
    for (int j = 0; j < sourceRect.Height(); ++j) {
        const int ty = y + j;
        // The source rectangle must lie inside its image, but the target position need not: with y
        // = -2 the first two rows are skipped and the rest is still subtracted.
        if (ty < 0 || ty >= t->height) continue;
        const std::uint8_t* sr = s->Row(sourceRect.top + j);
        std::uint8_t* tr = t->Row(ty);
        for (int i = 0; i < sourceRect.Width(); ++i) {
            const int tx = x + i;
            if (tx < 0 || tx >= t->width) continue;
            const int sx = sourceRect.left + i;
            if (t->bits == 16) {
                std::uint16_t a, b;
                std::memcpy(&a, tr + 2 * tx, 2);
                std::memcpy(&b, sr + 2 * sx, 2);
                // Differences stop at 0 instead of wrapping round: 200 less 50 gives 150, and 50
                // less 200 gives 0.
                const std::uint16_t d = a > b ? static_cast<std::uint16_t>(a - b) : 0;
                std::memcpy(tr + 2 * tx, &d, 2);
            } else {
                for (int c = 0; c < bpp; ++c) {
                    const int a = tr[tx * bpp + c];
                    const int b = sr[sx * bpp + c];
                    tr[tx * bpp + c] = static_cast<std::uint8_t>(a > b ? a - b : 0);
                }
            }
        }
    }
    return kOk;
}

int CropImage(ImageHandle image, const Rect& rect) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!detail::InsideImage(*p, rect)) return kErrorArgument;
    ImagePtr part;
    if (int rc = detail::NewImage(rect.Width(), rect.Height(), p->bits, &part); rc != kOk) return rc;
    for (int y = 0; y < part->height; ++y) {
        const std::uint8_t* s = p->Row(rect.top + y);
        std::uint8_t* d = part->Row(y);
        if (p->bits < 8) {
            // Goes pixel by pixel because rect.left may fall inside a byte, which would shift
            // every pixel of the row.
            for (int x = 0; x < part->width; ++x) detail::SetIndexAt(d, x, p->bits, detail::IndexAt(s, rect.left + x, p->bits));
        } else {
            const int bpp = p->bits / 8;
            std::memcpy(d, s + static_cast<std::size_t>(rect.left) * bpp, static_cast<std::size_t>(part->width) * bpp);
        }
    }
    // Must be set before the hand-over, since ReplacePixels takes the palette of `part`, which is
    // still the default ramp.
    part->palette = p->palette;
    detail::ReplacePixels(*p, std::move(*part));
    return kOk;
}

namespace {

// The pixels and palette of `p` at width x height.
int Resized(const detail::Image& p, int width, int height, ImagePtr* out) {
    ImagePtr resized;
    // Blending makes sense where a value between two others looks like something between them.
    // Depths of 1 and 4 bits, and 8-bit images with colours or unordered greys, take the nearest
    // pixel, so no index appears that the source did not have.
    const bool smooth = p.bits == 24 || p.bits == 16 || (p.bits == 8 && detail::PaletteIsMonotonicGrey(p));
    // The bilinear resize writes every byte; the memory need not be cleared first.
    if (int rc = smooth ? detail::NewImageUncleared(width, height, p.bits, &resized)
                        : detail::NewImage(width, height, p.bits, &resized);
        rc != kOk)
        return rc;
    if (smooth) {
        detail::ResizeBilinear(p, *resized);
    } else {
        detail::ResizeNearest(p, *resized);
    }
    resized->palette = p.palette;
    *out = std::move(resized);
    return kOk;
}

}  // namespace

int ResizeImage(ImageHandle image, int width, int height) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    ImagePtr resized;
    // On failure the original keeps its pixels and size, since nothing is replaced until the
    // resized image is complete.
    if (int rc = Resized(*p, width, height, &resized); rc != kOk) return rc;
    detail::ReplacePixels(*p, std::move(*resized));
    return kOk;
}

int ResizedDuplicate(ImageHandle source, int width, int height, ImageHandle* out) {
    if (!out) return kErrorArgument;
    *out = 0;
    ImagePtr s = Lookup(source);
    if (!s) return kErrorInvalidHandle;
    // Resizing straight into the new image saves the full-size copy that duplicating first would
    // need.
    ImagePtr copy;
    if (int rc = Resized(*s, width, height, &copy); rc != kOk) return rc;
    copy->resolution = s->resolution;
    // As a duplicate resized: its device rectangle is the one the duplicate was made with.
    copy->deviceRect = detail::WholeImage(*s);
    *out = detail::Register(std::move(copy));
    return *out ? kOk : kErrorNoMemory;
}

int GetResolution(ImageHandle image, Resolution* resolution) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!resolution) return kErrorArgument;
    *resolution = p->resolution;
    return kOk;
}

int SetResolution(ImageHandle image, const Resolution& resolution) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    // Only the unit is checked; the resolution values themselves are stored as given.
    if (resolution.unit < 1 || resolution.unit > 6) return kErrorArgument;
    p->resolution = resolution;
    return kOk;
}

}  // namespace imaging
