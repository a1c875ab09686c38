#include "view/display_render.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "document/display_services.h"
#include "document/document_access.h"
#include "imaging/parallel.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/view_flags.h"
#include "shell/window_arrangement.h"
#include "view/display_lut.h"
#include "view/shutter_mask.h"

namespace view {
namespace {

// Walks the rows of a mosaic: tiles one after another from the start of the source, laid out
// left to right and row by row; a tile row that leaves the image is cut at its border.
// fn(tile index, row inside the tile, image row, image column of the tile, pixels to take).
template <typename Fn>
void ForEachMosaicRow(int tileCount, int tileWidth, int tileHeight, int width, int height, Fn fn) {
    if (tileWidth <= 0 || tileHeight <= 0) return;
    int column = 0;
    int row = 0;
    for (int k = 0; k < tileCount && row < height; ++k) {
        const int take = std::min(tileWidth, width - column);
        for (int r = 0; r < tileHeight && row + r < height; ++r) fn(k, r, row + r, column, take);
        column += tileWidth;
        if (column >= width) {
            column = 0;
            row += tileHeight;
        }
    }
}

// The display image as the target of width x height pixels of the given depth.
bool TargetBits(const ImageRecord* record, int bitsPerPixel, imaging::ImageBits* bits) {
    if (record->width <= 0 || record->height <= 0) return false;
    if (imaging::GetImageBits(record->displayImage, bits) != imaging::kOk) return false;
    return bits->bitsPerPixel == bitsPerPixel && bits->width >= record->width && bits->height >= record->height;
}

void ClearRows(const imaging::ImageBits& bits, int width, int height, int bytesPerPixel) {
    for (int y = 0; y < height; ++y)
        std::memset(bits.Row(y), 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel));
}

std::size_t PageOffset(const ImageRecord* record) {
    return static_cast<std::size_t>(std::max(record->currentPage, 0)) * static_cast<std::size_t>(record->width) *
           static_cast<std::size_t>(record->height);
}

// 8-bit plane: every byte XORed with 255 unless the inversion word is set.
int CopyPlane8(ImageRecord* record) {
    imaging::ImageBits bits;
    if (!TargetBits(record, 8, &bits)) return kRenderNotValid;
    const int w = record->width;
    const int h = record->height;
    const std::uint8_t flip = record->inversionWord == 0 ? 0xFF : 0x00;
    auto copy = [flip](const std::uint8_t* in, std::uint8_t* out, int n) {
        for (int x = 0; x < n; ++x) out[x] = static_cast<std::uint8_t>(in[x] ^ flip);
    };
    if (record->tileCount <= 1) {
        const std::uint8_t* plane = record->pixelPlane + PageOffset(record);
        for (int y = 0; y < h; ++y) copy(plane + static_cast<std::size_t>(y) * w, bits.Row(y), w);
        return kRenderOk;
    }
    ClearRows(bits, w, h, 1);
    const int tw = record->tileWidth;
    const std::size_t tileSize = static_cast<std::size_t>(tw) * static_cast<std::size_t>(record->tileHeight);
    ForEachMosaicRow(record->tileCount, tw, record->tileHeight, w, h, [&](int k, int r, int y, int x0, int n) {
        copy(record->pixelPlane + k * tileSize + static_cast<std::size_t>(r) * tw, bits.Row(y) + x0, n);
    });
    return kRenderOk;
}

// 24-bit plane, red first; the display image keeps blue first.
int CopyPlane24(ImageRecord* record) {
    imaging::ImageBits bits;
    if (!TargetBits(record, 24, &bits)) return kRenderNotValid;
    const int w = record->width;
    const int h = record->height;
    auto copy = [](const std::uint8_t* in, std::uint8_t* out, int n) {
        for (int x = 0; x < n; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    };
    if (record->tileCount <= 1) {
        const std::uint8_t* plane = record->pixelPlane + 3 * PageOffset(record);
        for (int y = 0; y < h; ++y) copy(plane + 3 * static_cast<std::size_t>(y) * w, bits.Row(y), w);
        return kRenderOk;
    }
    ClearRows(bits, w, h, 3);
    const int tw = record->tileWidth;
    const std::size_t tileSize = static_cast<std::size_t>(tw) * static_cast<std::size_t>(record->tileHeight);
    ForEachMosaicRow(record->tileCount, tw, record->tileHeight, w, h, [&](int k, int r, int y, int x0, int n) {
        copy(record->pixelPlane + 3 * (k * tileSize + static_cast<std::size_t>(r) * tw), bits.Row(y) + 3 * x0, n);
    });
    return kRenderOk;
}

// The per-pixel work of the display: one look-up of the table's high byte and the mask.
// Eight looked-up bytes are gathered into one word, so that the mask is applied and the
// result stored eight pixels at a time.
constexpr int ByteShift(int k) { return std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k; }

inline std::uint64_t Gather8(const std::uint16_t* __restrict source, const std::uint8_t* __restrict highBytes) {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= std::uint64_t{highBytes[source[k]]} << ByteShift(k);
    return v;
}

#if defined(__x86_64__)
// Eight look-ups in one gather. Without the pad the words are read at the entry's address
// rounded down to four and shifted, so that no read passes the table's last entry.
template <bool padded>
[[gnu::target("avx2")]] inline __m256i LookUp8(const std::uint16_t* source, const std::uint8_t* highBytes) {
    const __m256i index = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
    const int* table = reinterpret_cast<const int*>(highBytes);
    if constexpr (padded) return _mm256_and_si256(_mm256_i32gather_epi32(table, index, 1), _mm256_set1_epi32(0xFF));
    const __m256i lowTwo = _mm256_set1_epi32(3);
    const __m256i word = _mm256_i32gather_epi32(table, _mm256_andnot_si256(lowTwo, index), 1);
    const __m256i shifted = _mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(index, lowTwo), 3));
    return _mm256_and_si256(shifted, _mm256_set1_epi32(0xFF));
}

// How far ahead a page read from memory is fetched, in samples.
constexpr int kPrefetchAhead = 1024;

// 32 pixels a round; returns the pixels mapped. prefetch: the source `ahead` samples on is
// fetched meanwhile, for rows not in the cache (a prefetch past the end does not fault); rows in
// the cache go faster without.
template <bool padded, bool prefetch>
[[gnu::target("avx2")]] int MapRowAvx2(const std::uint16_t* __restrict source, const std::uint8_t* __restrict highBytes,
                                       std::uint8_t* __restrict out, int n, int ahead) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        if constexpr (prefetch) _mm_prefetch(reinterpret_cast<const char*>(source + x + ahead), _MM_HINT_T0);
        const __m256i a = _mm256_packus_epi32(LookUp8<padded>(source + x, highBytes),
                                              LookUp8<padded>(source + x + 8, highBytes));
        const __m256i b = _mm256_packus_epi32(LookUp8<padded>(source + x + 16, highBytes),
                                              LookUp8<padded>(source + x + 24, highBytes));
        // The packs interleave the 128-bit lanes: four-byte groups back into pixel order.
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
    }
    return x;
}

const bool kGatherMapping = __builtin_cpu_supports("avx2");
#endif

// padded: the table carries kShownBytesPad bytes past its last entry. ahead > 0: the source that many
// samples on is fetched while the row is mapped.
template <bool padded>
void MapRow(const std::uint16_t* __restrict source, const std::uint8_t* __restrict highBytes,
            std::uint8_t* __restrict out, int n, int ahead = 0) {
    int x = 0;
#if defined(__x86_64__)
    if (kGatherMapping && n >= 32)
        x = ahead > 0 ? MapRowAvx2<padded, true>(source, highBytes, out, n, ahead)
                      : MapRowAvx2<padded, false>(source, highBytes, out, n, 0);
#endif
    for (; x + 8 <= n; x += 8) {
        if (ahead > 0 && x % 32 == 0) __builtin_prefetch(source + x + ahead);
        const std::uint64_t v = Gather8(source + x, highBytes);
        std::memcpy(out + x, &v, 8);
    }
    for (; x < n; ++x) out[x] = highBytes[source[x]];
}

#if defined(__x86_64__)
// A linear window's shown bytes worked out: flip ^ the float value clamp(v * slope + offset, 0,
// top) cut to its whole part. 32 pixels a round; returns the pixels mapped. prefetch as for
// MapRowAvx2.
template <bool prefetch>
[[gnu::target("avx2,fma")]] int MapRowLinearAvx2(const std::uint16_t* __restrict source, float slopeValue,
                                                 float offsetValue, float topValue, std::uint8_t flipByte,
                                                 std::uint8_t* __restrict out, int n, int ahead) {
    const __m256 slope = _mm256_set1_ps(slopeValue), offset = _mm256_set1_ps(offsetValue);
    const __m256 top = _mm256_set1_ps(topValue), zero = _mm256_setzero_ps();
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(flipByte));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        if constexpr (prefetch) _mm_prefetch(reinterpret_cast<const char*>(source + x + ahead), _MM_HINT_T0);
        __m256i whole[4];
        for (int k = 0; k < 4; ++k) {
            const __m256 v = _mm256_cvtepi32_ps(
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x + 8 * k))));
            whole[k] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_fmadd_ps(v, slope, offset), zero), top));
        }
        const __m256i a = _mm256_packs_epi32(whole[0], whole[1]), b = _mm256_packs_epi32(whole[2], whole[3]);
        // The packs interleave the 128-bit lanes: four-byte groups back into pixel order.
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_xor_si256(bytes, flip));
    }
    return x;
}

// The same arithmetic 64 pixels a round, where the processor has the wide registers: about a
// third less time for the rows of an open than the 32-pixel form. (GCC 12 takes the wide
// intrinsics' undefined pass-through operands for uninitialised values.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <bool prefetch>
[[gnu::target("avx512f,avx512bw")]] int MapRowLinearAvx512(const std::uint16_t* __restrict source, float slopeValue,
                                                           float offsetValue, float topValue, std::uint8_t flipByte,
                                                           std::uint8_t* __restrict out, int n, int ahead) {
    const __m512 slope = _mm512_set1_ps(slopeValue), offset = _mm512_set1_ps(offsetValue);
    const __m512 top = _mm512_set1_ps(topValue), zero = _mm512_setzero_ps();
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(flipByte));
    // The packs work within each 128-bit lane: four-byte groups back into pixel order.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    int x = 0;
    for (; x + 64 <= n; x += 64) {
        if constexpr (prefetch) _mm_prefetch(reinterpret_cast<const char*>(source + x + ahead), _MM_HINT_T0);
        __m512i whole[4];
        for (int k = 0; k < 4; ++k) {
            const __m512 v = _mm512_cvtepi32_ps(
                _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + x + 16 * k))));
            whole[k] = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(_mm512_fmadd_ps(v, slope, offset), zero), top));
        }
        const __m512i a = _mm512_packs_epi32(whole[0], whole[1]), b = _mm512_packs_epi32(whole[2], whole[3]);
        const __m512i bytes = _mm512_permutexvar_epi32(order, _mm512_packus_epi16(a, b));
        _mm512_storeu_si512(out + x, _mm512_xor_si512(bytes, flip));
    }
    return x;
}
#pragma GCC diagnostic pop

const bool kLinearMapping = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
const bool kWideLinearMapping = kLinearMapping && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");

// The rows' linear arithmetic in the widest form the processor has; returns the pixels mapped.
int MapRowLinear(const std::uint16_t* source, float slope, float offset, float top, std::uint8_t flip,
                 std::uint8_t* out, int n, int ahead) {
    int x = 0;
    if (kWideLinearMapping)
        x = ahead > 0 ? MapRowLinearAvx512<true>(source, slope, offset, top, flip, out, n, ahead)
                      : MapRowLinearAvx512<false>(source, slope, offset, top, flip, out, n, 0);
    return x + (ahead > 0 ? MapRowLinearAvx2<true>(source + x, slope, offset, top, flip, out + x, n - x, ahead)
                          : MapRowLinearAvx2<false>(source + x, slope, offset, top, flip, out + x, n - x, 0));
}
#endif

// Images of at least this many pixels check whether their window can be worked out: the check
// runs every value through it once.
constexpr std::int64_t kLinearMappingPixels = std::int64_t{1} << 18;

void MapRowMasked(const std::uint16_t* __restrict source, const std::uint8_t* __restrict highBytes,
                  const std::uint8_t* __restrict mask, std::uint8_t* __restrict out, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        std::uint64_t m;
        std::memcpy(&m, mask + x, 8);
        const std::uint64_t v = Gather8(source + x, highBytes) & m;
        std::memcpy(out + x, &v, 8);
    }
    for (; x < n; ++x) out[x] = static_cast<std::uint8_t>(highBytes[source[x]] & mask[x]);
}

// The mask the render applies, built when missing or made for another image size; nullptr
// when no shutter applies or the mask could not be built.
const std::uint8_t* ShutterMaskForRender(ImageRecord* record) {
    const ShutterBranch branch = SelectShutterBranch(record);
    if (branch == ShutterBranch::kNone) return nullptr;
    if (!ShutterMaskFits(record)) {
        if (branch == ShutterBranch::kPolygon) BuildPolygonShutterMask(record);
        else BuildParallelogramShutterMask(record);
    }
    return ShutterMaskFits(record) ? record->shutterMask : nullptr;
}

// Rows under the shutter: the runs of shown pixels through mapRow, black between them. A row
// whose mask holds other bytes than 0 and 255, and every row when the runs could not be built,
// takes the mask bytes one by one through the table, the render's padded one.
void MapRowUnderShutter(const ImageRecord* record, bool runs, int y, const std::uint16_t* __restrict source,
                        const std::uint8_t* __restrict table, const ShownByteMapper& mapRow,
                        const std::uint8_t* __restrict mask, std::uint8_t* __restrict out, int w) {
    const ShutterRowRuns row = runs ? ShutterRunsOfRow(record, y) : ShutterRowRuns{nullptr, -1};
    if (row.count < 0) {
        MapRowMasked(source, table, mask, out, w);
        return;
    }
    int x = 0;
    for (int i = 0; i < row.count; ++i) {
        const int begin = row.runs[2 * i];
        const int end = row.runs[2 * i + 1];
        std::memset(out + x, 0, static_cast<std::size_t>(begin - x));
        // Runs break the rows into pieces the processor's own fetching does not follow ahead: the
        // next row's same columns are fetched while this row's are mapped.
        mapRow(source + begin, out + begin, end - begin, w);
        x = end;
    }
    std::memset(out + x, 0, static_cast<std::size_t>(w - x));
}

// Rows are split into bands for the worker threads only where a band holds enough pixels to
// pay for waking a thread: the workers then watch for the next job for a while, which costs
// far more processor time than mapping a page of a series (512 x 512) on the calling thread.
constexpr int kPixelsPerBand = 1 << 18;

void SetWindowKeys(kv::SuffixList* list, const ImageRecord* window) {
    if (!list) return;
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(window->windowMinimum));
    kv::SuffixSet(list, "R-Min0", text);
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(window->windowMaximum));
    kv::SuffixSet(list, "R-Max0", text);
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(window->shift));
    kv::SuffixSet(list, "R-Shift", text);
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(window->slope));
    kv::SuffixSet(list, "R-Steil", text);
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(window->curveType));
    kv::SuffixSet(list, "R-Kurv", text);
}

// The window of a rendered page into its suffix, and into the acquisition record while an
// acquisition shows it.
void StoreRenderedWindow(ImageRecord* record) {
    SetWindowKeys(record->suffixList, record);
    if (shell::OperatingMode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeRegistrationTool && shell::pVData) {
        ImageRecord* acquisition = shell::pVData;
        acquisition->windowMinimum = record->windowMinimum;
        acquisition->windowMaximum = record->windowMaximum;
        acquisition->shift = record->shift;
        acquisition->slope = record->slope;
        acquisition->curveType = record->curveType;
        SetWindowKeys(acquisition->suffixList, record);
    }
}

// The update without the spreading of the window: the planes, then the 16-bit render.
// *planeFailed: a plane could not be written, and the update ends there.
int UpdatePlanesAndRender(ImageRecord* record, bool* planeFailed) {
    *planeFailed = false;
    if (record->width == 0 || record->height == 0) {
        int w = 0, h = 0, bpp = 0;
        imaging::GetImageSize(record->displayImage, &w, &h, &bpp);
        record->width = w;
        record->height = h;
        record->bitsPerPixel = bpp;
    }
    int result = kRenderOk;
    if (record->has8BitPlane && record->pixelPlane) result = CopyPlane8(record);
    if (result == kRenderOk && record->has24BitPlane && record->pixelPlane) result = CopyPlane24(record);
    if (result != kRenderOk) {
        *planeFailed = true;
        return result;
    }
    return record->rawBuffer ? RenderDisplayImage(record) : kRenderOk;
}

}  // namespace

int UpdateDisplayImage(ImageRecord* record) {
    if (!record || !imaging::IsValidImage(record->displayImage)) return kRenderNotValid;
    bool planeFailed;
    const int result = UpdatePlanesAndRender(record, &planeFailed);
    if (planeFailed) return result;
    record->displayChanged = 1;
    ApplyLinkedWindow();
    return result;
}

int RefreshDisplayImage(ImageRecord* record) {
    if (shell::SuspendArrangement) return kRenderOk;
    if (!record || !imaging::IsValidImage(record->displayImage)) return kRenderNotValid;
    bool planeFailed;
    const int result = UpdatePlanesAndRender(record, &planeFailed);
    if (!planeFailed) record->displayChanged = 1;
    return result;
}

int RenderDisplayImage(ImageRecord* record) {
    if (!record || !record->displayTable || !record->rawBuffer) return kRenderNotValid;
    imaging::ImageBits bits;
    if (!TargetBits(record, 8, &bits)) return kRenderNotValid;

    // Only the high byte of an entry is shown: a table of those halves what the look-ups
    // keep in the cache.
    std::unique_ptr<std::uint8_t[]> highBytes(new (std::nothrow) std::uint8_t[kDisplayTableEntries + kShownBytesPad]);
    if (!highBytes) return kRenderNoMemory;
    DisplayHighBytes(record->displayTable, highBytes.get());
    std::fill_n(highBytes.get() + kDisplayTableEntries, kShownBytesPad, std::uint8_t{0});

    const std::uint8_t* mask = ShutterMaskForRender(record);
    const bool mosaic = record->tileCount > 1;
    if (mosaic && record->processedBuffer) {
        std::free(record->processedBuffer);
        record->processedBuffer = nullptr;
    }
    const std::uint16_t* source =
        record->processedBuffer ? record->processedBuffer : record->rawBuffer + PageOffset(record);
    if (shell::OperatingMode != shell::kModeTomography) shell::SetStatusBarText(kv::Translate("Process image..."));

    const std::uint8_t* table = highBytes.get();
    const int w = record->width;
    const int h = record->height;
    if (!mosaic) {
        const bool runs = mask && BuildShutterRuns(record);
        const ShownByteMapper mapRow(table, true, record, static_cast<std::int64_t>(w) * h);
        // A page stepped to in a series was last read when the series opened.
        const bool fromMemory = record->pageCount > 1 && !record->processedBuffer;
        imaging::ParallelRows(
            h,
            [&](int first, int last) {
                for (int y = first; y < last; ++y) {
                    const std::size_t at = static_cast<std::size_t>(y) * w;
                    if (mask) MapRowUnderShutter(record, runs, y, source + at, table, mapRow, mask + at, bits.Row(y), w);
                    else mapRow(source + at, bits.Row(y), w, fromMemory ? kPrefetchAhead : 0);
                }
            },
            std::max(1, kPixelsPerBand / w));
        record->maskApplied = mask ? 1 : 0;
    } else {
        // Cells without a tile stay black.
        ClearRows(bits, w, h, 1);
        const int tw = record->tileWidth;
        const std::size_t tileSize = static_cast<std::size_t>(tw) * static_cast<std::size_t>(record->tileHeight);
        ForEachMosaicRow(record->tileCount, tw, record->tileHeight, w, h, [&](int k, int r, int y, int x0, int n) {
            MapRow<true>(source + k * tileSize + static_cast<std::size_t>(r) * tw, table, bits.Row(y) + x0, n);
        });
    }
    shell::ShowProgress(100);
    StoreRenderedWindow(record);
    return kRenderOk;
}

void DisplayHighBytes(const std::uint16_t* table, std::uint8_t* highBytes) {
    for (int i = 0; i < kDisplayTableEntries; ++i) highBytes[i] = static_cast<std::uint8_t>(table[i] >> 8);
}

void MapRawRow(const std::uint16_t* source, const std::uint8_t* highBytes, std::uint8_t* out, int n) {
    MapRow<false>(source, highBytes, out, n);
}

ShownByteMapper::ShownByteMapper(const std::uint8_t* highBytes, bool padded, const ImageRecord* record,
                                 std::int64_t pixels)
    : table_(highBytes), padded_(padded) {
#if defined(__x86_64__)
    if (!kLinearMapping || !record || pixels < kLinearMappingPixels || record->curveType != 0 ||
        record->windowMaximum <= record->windowMinimum)
        return;
    // The table's entry at v is (maximum - v) * 65535 / width cut to 0..65535, whose high byte is
    // that over 256; the inversion word turns it.
    const double perValue = 65535.0 / (256.0 * static_cast<double>(record->windowMaximum - record->windowMinimum));
    slope_ = static_cast<float>(-perValue);
    offset_ = static_cast<float>(static_cast<double>(record->windowMaximum) * perValue);
    top_ = 65535.0f / 256.0f;
    flip_ = static_cast<std::uint8_t>(record->inversionWord >> 8);
    constexpr int kChunk = 1024;
    std::uint16_t values[kChunk];
    std::uint8_t shown[kChunk];
    for (int first = 0; first < kDisplayTableEntries; first += kChunk) {
        for (int i = 0; i < kChunk; ++i) values[i] = static_cast<std::uint16_t>(first + i);
        if (MapRowLinear(values, slope_, offset_, top_, flip_, shown, kChunk, 0) != kChunk ||
            std::memcmp(shown, highBytes + first, kChunk) != 0)
            return;
    }
    linear_ = true;
#else
    (void)record, (void)pixels;
#endif
}

void ShownByteMapper::operator()(const std::uint16_t* source, std::uint8_t* out, int n, int ahead) const {
#if defined(__x86_64__)
    if (linear_) {
        for (int x = MapRowLinear(source, slope_, offset_, top_, flip_, out, n, ahead); x < n; ++x)
            out[x] = table_[source[x]];
        return;
    }
#endif
    if (padded_) MapRow<true>(source, table_, out, n, ahead);
    else MapRow<false>(source, table_, out, n, ahead);
}

bool RendersWithoutShutter(const ImageRecord* record) {
    return record && record->tileCount <= 1 && !record->processedBuffer &&
           SelectShutterBranch(record) == ShutterBranch::kNone;
}

int FinishMappedDisplayImage(ImageRecord* record) {
    if (!record || !imaging::IsValidImage(record->displayImage)) return kRenderNotValid;
    if (shell::OperatingMode != shell::kModeTomography) shell::SetStatusBarText(kv::Translate("Process image..."));
    record->maskApplied = 0;
    shell::ShowProgress(100);
    StoreRenderedWindow(record);
    record->displayChanged = 1;
    ApplyLinkedWindow();
    return kRenderOk;
}

namespace {

// What the shown image of the record marked last was rendered from.
struct ShownImageMark {
    const ImageRecord* record = nullptr;
    imaging::ImageHandle image{};
    const std::uint16_t* raw = nullptr;
    const std::uint16_t* processed = nullptr;
    std::int32_t page = 0, minimum = 0, maximum = 0, centre = 0, width = 0;
    std::uint16_t shift = 0, slope = 0;
    std::uint8_t curve = 0;
    std::int32_t collimation[kCollimationValues] = {}, collimationValid = 0;  // the shutter's geometry
    std::vector<std::uint16_t> table;

    bool Matches(const ImageRecord* r) const {
        return record == r && image == r->displayImage && raw == r->rawBuffer && processed == r->processedBuffer &&
               page == r->currentPage && minimum == r->windowMinimum && maximum == r->windowMaximum &&
               centre == r->windowCentre && width == r->windowWidth && shift == r->shift && slope == r->slope &&
               curve == r->curveType && collimationValid == r->collimationValid &&
               std::memcmp(collimation, r->collimation, sizeof collimation) == 0 && r->displayTable && table.size() == kDisplayTableEntries &&
               std::memcmp(table.data(), r->displayTable, kDisplayTableEntries * sizeof(std::uint16_t)) == 0;
    }
};

ShownImageMark shownMark;

}  // namespace

void MarkShownImageCurrent(const ImageRecord* r) {
    shownMark.record = nullptr;
    if (!r || !r->displayTable || !r->rawBuffer) return;
    shownMark.table.assign(r->displayTable, r->displayTable + kDisplayTableEntries);
    shownMark.record = r;
    shownMark.image = r->displayImage;
    shownMark.raw = r->rawBuffer;
    shownMark.processed = r->processedBuffer;
    shownMark.page = r->currentPage;
    shownMark.minimum = r->windowMinimum;
    shownMark.maximum = r->windowMaximum;
    shownMark.centre = r->windowCentre;
    shownMark.width = r->windowWidth;
    shownMark.shift = r->shift;
    shownMark.slope = r->slope;
    shownMark.curve = r->curveType;
    std::memcpy(shownMark.collimation, r->collimation, sizeof shownMark.collimation);
    shownMark.collimationValid = r->collimationValid;
}

bool TakeShownImageCurrent(const ImageRecord* r) {
    const bool current = r && shownMark.Matches(r);
    shownMark.record = nullptr;
    return current;
}

namespace {

void ProtocolShownImageFailure(const ImageRecord* record, const std::string& what) {
    if (!imaging::IsValidImage(record->displayImage)) return;
    kv::WriteProtocol(
        kv::FormatText("%s: %s not made, the window keeps its image", record->fileName, what.c_str()).c_str());
}

void ProtocolRenderFailure(const ImageRecord* record, int result) {
    ProtocolShownImageFailure(record, kv::FormatText("shown image (%d)", result));
}

}  // namespace

void ShowChangedPixels(ImageRecord* record) {
    if (!record) return;
    if (const int result = UpdateDisplayImage(record); result != kRenderOk)
        ProtocolRenderFailure(record, result);
}

void ShowChangedWindow(ImageRecord* record) {
    if (!record) return;
    // Without the new table the render would show the old window as if it were the new one.
    if (!BuildDisplayLut(record)) ProtocolShownImageFailure(record, "display table");
    else ShowChangedPixels(record);
}

void ApplyLinkedWindow() {
    if (!shell::SynchronisedBrowsing || !shell::MammographyMode || !shell::AllMammography) return;
    const shell::DocumentTable& table = shell::OpenDocumentTable;
    const int count = std::clamp(table.count, 0, shell::kOpenDocumentCapacity);
    if (count < 2 || shell::SuspendArrangement) return;

    CKolvan32Doc* currentDoc = table.current >= 0 && table.current < count ? table.docs[table.current] : nullptr;
    ImageRecord* current = document::RecordOfDocument(currentDoc);
    if (!current) return;

    for (int i = 0; i < count; ++i) {
        CKolvan32Doc* doc = table.docs[i];
        ImageRecord* other = doc && doc != currentDoc ? document::RecordOfDocument(doc) : nullptr;
        if (!other) continue;
        other->windowMinimum = current->windowMinimum;
        other->windowMaximum = current->windowMaximum;
        other->curveType = current->curveType;
        other->shift = current->shift;
        other->slope = current->slope;
        other->windowWidth = current->windowWidth;
        other->windowCentre = current->windowCentre;
        other->resetFlag = 0;
        if (!BuildDisplayLut(other)) ProtocolShownImageFailure(other, "display table");
    }
    for (int i = 0; i < count; ++i) {
        CKolvan32Doc* doc = table.docs[i];
        ImageRecord* other = doc && doc != currentDoc ? document::RecordOfDocument(doc) : nullptr;
        if (!other) continue;
        if (const int result = RefreshDisplayImage(other); result != kRenderOk)
            ProtocolRenderFailure(other, result);
        document::RepaintFirstView(doc);
    }
    current->resetFlag = 0;
    document::RepaintFirstView(currentDoc);
}

}  // namespace view
