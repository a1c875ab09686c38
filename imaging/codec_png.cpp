// PNG through libpng: every colour type read (alpha dropped, 16-bit colour to 8 bits, 16-bit
// grey kept); palette, grey, 16-bit grey and RGB written.
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <vector>

#include <png.h>

#include "imaging/allocation_watch.h"
#include "imaging/codecs.h"

namespace imaging::detail {
namespace {

// libpng errors jump back to the setjmp of the calling function; state living across the
// jump sits on the heap behind a pointer set before setjmp.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Must return normally: libpng carries on after a warning, so decoding and encoding go on too.
void OnWarning(png_structp, png_const_charp) {}

// libpng's own allocations go through the thread's allocation watch.
png_voidp WatchedMalloc(png_structp, png_alloc_size_t size) {
    // To libpng a refusal by the watch looks just like malloc running out of memory.
    return AllocationAllowed(size) ? std::malloc(size) : nullptr;
}
// Has to match the malloc in WatchedMalloc, as libpng frees through this whatever it obtained
// there.
void WatchedFree(png_structp, png_voidp p) { std::free(p); }

// No ancillary chunk (or its inflated text) needs more; larger ones are refused before
// libpng makes room for them.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kMaxAncillaryChunks = 1000;
// Deflate turns one byte into at most 1,032: pixel data that the file's size cannot hold is
// refused before the image is made.
constexpr std::uint64_t kDeflateRatio = 1032;

// PNG stores 16-bit samples high byte first, so both directions swap them when the low byte comes
// first in memory.
bool LittleEndianHost() {
    const std::uint16_t one = 1;
    std::uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // Stays at or below `size`; ReadData relies on that for its subtraction.
    std::size_t position = 0;
    ImagePtr image;
    std::vector<png_bytep> rows;
};

void ReadData(png_structp png, png_bytep out, png_size_t length) {
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below runs only when the whole length is there.
    if (length > s->size - s->position) png_error(png, "truncated");
    std::memcpy(out, s->data + s->position, length);
    s->position += length;
}

// Runs under the setjmp in DecodePng, so a libpng error can leave from any call here. The image
// and the row pointers therefore belong to ReadState, whose owner frees them after the jump; a
// local vector would be skipped without its destructor.
int RunDecode(ReadState* s) {
    png_structp png = s->png;
    png_infop info = s->info;
    png_set_read_fn(png, s, ReadData);
    // The limits have to be in place before png_read_info, which already parses the header and the
    // chunks ahead of the pixels.
    png_set_user_limits(png, kMaxDimension, kMaxDimension);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxAncillaryChunks);
    png_read_info(png, info);
    png_uint_32 width, height;
    int depth, type, interlace;
    png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    // Bytes in one row as the file stores it, rounded up, before any conversion: 10 pixels of
    // 1-bit grey take (10 + 7) / 8 = 2. The arithmetic is in 64 bits so that large dimensions do
    // not overflow.
    const std::uint64_t rawRow = (std::uint64_t{width} * png_get_channels(png, info) * static_cast<unsigned>(depth) + 7) / 8;
    if (rawRow * height > std::uint64_t{s->size} * kDeflateRatio) return kErrorCorruptData;
    int bits;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        // Packed indexes are spread to one per byte with their values unchanged, because they must
        // still point into the palette.
        if (depth < 8) png_set_packing(png);
        bits = 8;
    } else if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_strip_alpha(png);
        // Unlike palette indexes, grey samples are scaled to the full range while being spread: a
        // 1-bit 1 becomes 255.
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (depth == 16 && LittleEndianHost()) png_set_swap(png);
        bits = depth == 16 ? 16 : 8;
    } else {
        if (depth == 16) png_set_strip_16(png);
        if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
        // Image rows hold blue first, PNG red first.
        png_set_bgr(png);
        bits = 24;
    }
    png_set_interlace_handling(png);
    // Must follow all the conversions chosen above: it makes png_get_rowbytes report the converted
    // row size, which is then checked against the stride so that libpng cannot write past a row.
    png_read_update_info(png, info);
    if (int rc = NewImage(static_cast<int>(width), static_cast<int>(height), bits, &s->image); rc != kOk) return rc;
    if (png_get_rowbytes(png, info) > s->image->stride) return kErrorCorruptData;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        if (!png_get_PLTE(png, info, &palette, &entries)) return kErrorCorruptData;
        // The file may define fewer than 256 colours; the entries it leaves out are reset instead
        // of keeping what NewImage put there.
        s->image->palette = {};
        for (int i = 0; i < std::min(entries, 256); ++i)
            s->image->palette[i] = {palette[i].red, palette[i].green, palette[i].blue};
    }
    // libpng gets pointers to all rows at once, since an interlaced picture is filled in over
    // several passes across the whole image.
    s->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) s->rows[y] = s->image->Row(static_cast<int>(y));
    png_read_image(png, s->rows.data());
    // Reads on to the end of the file, so damage behind the pixels can still raise an error and
    // refuse the image.
    png_read_end(png, nullptr);
    png_uint_32 xppu, yppu;
    int unit;
    // Without the metre unit pHYs gives just a pixel aspect ratio, which is not taken as a
    // resolution.
    if (png_get_pHYs(png, info, &xppu, &yppu, &unit) && unit == PNG_RESOLUTION_METER)
        s->image->resolution = PerMetreResolution(static_cast<long>(xppu), static_cast<long>(yppu));
    return kOk;
}

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Bytes* out = nullptr;
    std::vector<png_color> palette;
    std::vector<png_bytep> rows;
};

void WriteData(png_structp png, png_bytep data, png_size_t length) {
    auto* s = static_cast<WriteState*>(png_get_io_ptr(png));
    s->out->insert(s->out->end(), data, data + length);
}
void FlushData(png_structp) {}

void RunEncode(WriteState* s, const Image& image) {
    png_structp png = s->png;
    png_infop info = s->info;
    png_set_write_fn(png, s, WriteData, FlushData);
    int type, depth;
    if (image.bits == 24) {
        type = PNG_COLOR_TYPE_RGB;
        depth = 8;
    } else if (image.bits == 16) {
        type = PNG_COLOR_TYPE_GRAY;
        depth = 16;
    } else {
        // A palette that is a plain grey ramp says nothing the indexes do not, so such an image
        // goes out as greyscale without a colour table.
        type = PaletteIsRamp(image) ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
        depth = image.bits;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), depth,
                 type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < image.PaletteSize(); ++i)
            s->palette.push_back({image.palette[i].red, image.palette[i].green, image.palette[i].blue});
        png_set_PLTE(png, info, s->palette.data(), static_cast<int>(s->palette.size()));
    }
    const long x = ResolutionPerMetre(image.resolution, true);
    const long y = ResolutionPerMetre(image.resolution, false);
    if (x > 0 && y > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(x), static_cast<png_uint_32>(y), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // On writing, conversions are set after png_write_info; they tell libpng how our rows differ
    // from the file's layout.
    if (image.bits == 24) png_set_bgr(png);
    if (image.bits == 16 && LittleEndianHost()) png_set_swap(png);
    s->rows.resize(static_cast<std::size_t>(image.height));
    for (int r = 0; r < image.height; ++r) s->rows[r] = image.Row(r);
    png_write_image(png, s->rows.data());
    png_write_end(png, nullptr);
}

}  // namespace

// Every chunk up to IEND must lie inside the data: libpng makes room for a chunk from its
// declared length before it reads it.
bool ChunksInsideTheData(const std::uint8_t* d, std::size_t size) {
    std::size_t at = 8;
    while (at < size) {
        // A chunk takes 12 bytes besides its data: length, type and checksum. Having them present
        // first keeps the subtraction below from wrapping. From offset 8, a 13-byte IHDR leads to
        // the next chunk at 8 + 13 + 12 = 33.
        if (size - at < 12) return false;
        const std::uint32_t length = std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 |
                                     std::uint32_t{d[at + 2]} << 8 | d[at + 3];
        if (length > size - at - 12) return false;
        // Bytes behind IEND are not looked at; data that ends without IEND is refused.
        if (std::memcmp(d + at + 4, "IEND", 4) == 0) return true;
        at += std::size_t{length} + 12;
    }
    return false;
}

int DecodePng(const std::uint8_t* d, std::size_t size, ImagePtr* out) {
    if (size < 8 || !ChunksInsideTheData(d, size)) return kErrorCorruptData;
    auto state = std::make_unique<ReadState>();
    ReadState* const s = state.get();
    s->data = d;
    s->size = size;
    s->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning, nullptr, WatchedMalloc,
                                      WatchedFree);
    if (!s->png) return kErrorNoMemory;
    s->info = png_create_info_struct(s->png);
    if (!s->info) {
        png_destroy_read_struct(&s->png, nullptr, nullptr);
        return kErrorNoMemory;
    }
    // Errors inside RunDecode come back here. `s` is set before this point and not changed
    // afterwards, so it is still valid after the jump.
    if (setjmp(png_jmpbuf(s->png))) {
        png_destroy_read_struct(&s->png, &s->info, nullptr);
        return kErrorCorruptData;
    }
    const int rc = RunDecode(s);
    png_destroy_read_struct(&s->png, &s->info, nullptr);
    if (rc != kOk) return rc;
    *out = std::move(s->image);
    return kOk;
}

int EncodePng(const Image& image, Bytes* out) {
    auto state = std::make_unique<WriteState>();
    WriteState* const s = state.get();
    out->clear();
    s->out = out;
    s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!s->png) return kErrorNoMemory;
    s->info = png_create_info_struct(s->png);
    if (!s->info) {
        png_destroy_write_struct(&s->png, nullptr);
        return kErrorNoMemory;
    }
    // After an error `out` may hold the part written so far; only kOk means a complete file.
    if (setjmp(png_jmpbuf(s->png))) {
        png_destroy_write_struct(&s->png, &s->info);
        return kErrorWriteFile;
    }
    RunEncode(s, image);
    png_destroy_write_struct(&s->png, &s->info);
    return kOk;
}

}  // namespace imaging::detail
