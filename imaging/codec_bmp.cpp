// Windows bitmaps: 1, 4, 8, 16, 24 and 32 bits, RLE8 and RLE4, core and info headers.
#include <algorithm>
#include <vector>

#include "imaging/codecs.h"

namespace imaging::detail {
namespace {

// Turns Windows bitmap files into images and images back into bitmap files. Decoding checks the
// header, the masks and the amount of pixel data before it makes room for the image, then fills
// the palette and lastly the rows, from run-length data or straight from uncompressed rows. Colour
// samples of 16 and 32 bits are cut out by mask and widened to bytes, while indexed pixels keep
// their depth. Encoding builds all the pixel data first, because the header in front of it records
// its size. File rows normally run from the bottom up, so both directions flip them.
int MaskShift(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Scales the field under the mask to 0..255 by its own maximum, so 5-bit and 6-bit fields both
// reach full brightness. With mask 0x03E0 the shift is 5 and top is 31: a field of 31 gives 255
// and a field of 16 gives 16 * 255 / 31 = 131. An absent mask gives 0, which also keeps the
// division away from a zero top.
std::uint8_t MaskValue(std::uint32_t pixel, std::uint32_t mask) {
    if (!mask) return 0;
    const int shift = MaskShift(mask);
    const std::uint32_t top = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / top);
}

// RLE8 / RLE4 straight into the image's rows (file rows count from the bottom).
// kErrorCorruptData when the data ends before the image is complete.
int DecodeRle(const std::uint8_t* p, const std::uint8_t* end, bool rle4, Image& image) {
    const int width = image.width;
    const int height = image.height;
    int x = 0;
    int y = 0;
    auto put = [&](int value) {
        // Pixels outside the image are dropped, but x still advances, so the position stays in
        // step with the data.
        if (x < width && y < height) SetIndexAt(image.Row(height - 1 - y), x, image.bits, value);
        ++x;
    };
    // Reaching the last row is enough to finish; the end-of-bitmap code is not required.
    while (y < height) {
        if (end - p < 2) return kErrorCorruptData;
        const int count = p[0];
        const int value = p[1];
        p += 2;
        if (count > 0) {
            // A run repeats one byte. In RLE4 that byte holds two alternating pixels, high half
            // first: count 3 with value 0x3A gives 3, 10, 3.
            for (int i = 0; i < count && x < width; ++i) put(rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            // End of bitmap: pixels not yet reached keep the value they had in the new image.
            return kOk;
        } else if (value == 2) {
            if (end - p < 2) return kErrorCorruptData;
            // A delta moves the position right and on by whole file rows without drawing; put()
            // and the loop condition deal with a position that lands outside.
            x += p[0];
            y += p[1];
            p += 2;
        } else {
            // Literal data is padded to an even number of bytes. Five RLE4 pixels fill 3 bytes and
            // occupy 4; five RLE8 pixels fill 5 and occupy 6. Only the filled bytes must be
            // present, so a final pad byte may be missing, and the min below keeps p from passing
            // end.
            const std::ptrdiff_t bytes = rle4 ? ((value + 3) / 4) * 2 : (value + 1) / 2 * 2;
            if (end - p < (rle4 ? (value + 1) / 2 : value)) return kErrorCorruptData;
            for (int i = 0; i < value; ++i) put(rle4 ? ((i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
            p += std::min(bytes, end - p);
        }
    }
    return kOk;
}

// Appends one row as greedy runs and literal stretches, closed by the end-of-line code 0 0. The
// row 5 5 5 7 8 9 9 becomes 3 5, 1 7, 1 8, 2 9, 0 0: the stretch 7 8 stops before the pair of
// nines and is too short for a literal. Counts stop at 255 because they must fit one byte.
void EncodeRle8Row(const std::uint8_t* row, int width, Bytes& out) {
    int i = 0;
    while (i < width) {
        int run = 1;
        while (i + run < width && run < 255 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal stretch up to the next pair of equal bytes.
        int n = 1;
        while (i + n < width && n < 255 && !(i + n + 1 < width && row[i + n] == row[i + n + 1])) ++n;
        // A literal needs at least three pixels, since after a zero byte the counts 1 and 2 mean
        // end of bitmap and delta. Shorter stretches go out as runs of one.
        if (n >= 3) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), row + i, row + i + n);
            // The pad byte keeps the next code on an even offset, as DecodeRle expects.
            if (n & 1) out.push_back(0);
        } else {
            for (int k = 0; k < n; ++k) {
                out.push_back(1);
                out.push_back(row[i + k]);
            }
        }
        i += n;
    }
    out.push_back(0);
    out.push_back(0);
}

}  // namespace

// Writes to out only on success; each error return leaves the caller's pointer as it was.
int DecodeBmp(const std::uint8_t* d, std::size_t size, ImagePtr* out) {
    // 26 bytes are the 14-byte file header plus the 12-byte core header, the smallest pair
    // accepted, so the fields of a core header can be read without another check.
    if (size < 26) return kErrorCorruptData;
    const std::uint32_t offBits = GetU32LE(d + 10);
    const std::uint32_t headerSize = GetU32LE(d + 14);
    long long width, height;
    int planes, bits;
    std::uint32_t compression = 0, clrUsed = 0;
    long xppm = 0, yppm = 0;
    int entrySize = 4;
    if (headerSize == 12) {
        width = GetU16LE(d + 18);
        height = GetU16LE(d + 20);
        planes = GetU16LE(d + 22);
        bits = GetU16LE(d + 24);
        // Core header palettes hold three bytes per entry, without the fourth byte of the later
        // headers.
        entrySize = 3;
    } else if (headerSize >= 40 && headerSize <= 124) {
        if (size < 14 + 40) return kErrorCorruptData;
        // Width and height are signed here, and a negative height marks rows stored from the top
        // down. Holding them in long long lets even the lowest 32-bit value be negated.
        width = static_cast<std::int32_t>(GetU32LE(d + 18));
        height = static_cast<std::int32_t>(GetU32LE(d + 22));
        planes = GetU16LE(d + 26);
        bits = GetU16LE(d + 28);
        compression = GetU32LE(d + 30);
        xppm = static_cast<std::int32_t>(GetU32LE(d + 38));
        yppm = static_cast<std::int32_t>(GetU32LE(d + 42));
        clrUsed = GetU32LE(d + 46);
    } else {
        return kErrorCorruptData;
    }
    const bool topDown = height < 0;
    height = topDown ? -height : height;
    if (planes != 1 || width < 1 || height < 1) return kErrorCorruptData;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return kErrorCorruptData;
    const bool rle8 = compression == 1;
    const bool rle4 = compression == 2;
    const bool fields = compression == 3;
    if ((rle8 && bits != 8) || (rle4 && bits != 4) || (fields && bits != 16 && bits != 32) || compression > 3)
        return kErrorUnknownFormat;
    if ((rle8 || rle4) && topDown) return kErrorCorruptData;
    if (width > kMaxDimension || height > kMaxDimension) return kErrorNoMemory;

    // Colour masks: after the info header, or inside the larger headers.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    // Without explicit masks, 16-bit pixels are read as 5-5-5 and 32-bit pixels as 8-8-8 with the
    // top byte ignored. The order is red, green, blue.
    if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (fields) {
        const std::size_t at = 14 + 40;
        if (size < at + 12) return kErrorCorruptData;
        for (int i = 0; i < 3; ++i) masks[i] = GetU32LE(d + at + 4 * i);
    }

    // At least one byte must follow the offset, so data lies inside the buffer and end - data is
    // positive in the size checks below.
    if (offBits >= size) return kErrorCorruptData;
    const std::uint8_t* data = d + offBits;
    const std::uint8_t* end = d + size;
    // Uncompressed rows must all be there before we make room for them.
    const std::size_t srcStride = StrideFor(static_cast<int>(width), bits);
    if (!rle8 && !rle4 && srcStride * static_cast<std::size_t>(height) > static_cast<std::size_t>(end - data))
        return kErrorCorruptData;
    // Run-length data may end early or skip ahead, leaving pixels at 0, but a picture of
    // millions of pixels from a few bytes is no real file: a sane bound per byte of data.
    constexpr std::uint64_t kRlePixelsPerByte = std::uint64_t{1} << 16;
    if ((rle8 || rle4) && static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
                              static_cast<std::uint64_t>(end - data) * kRlePixelsPerByte)
        return kErrorCorruptData;

    ImagePtr image;
    // Indexed images keep their depth; 16-bit and 32-bit pixels are colour here and expand to
    // three bytes.
    const int outBits = bits <= 8 ? bits : 24;
    if (int rc = NewImage(static_cast<int>(width), static_cast<int>(height), outBits, &image); rc != kOk) return rc;
    if (bits <= 8) {
        const std::size_t paletteAt = 14 + std::size_t{headerSize};
        const int maxEntries = 1 << bits;
        // A count of 0, or one above what the depth can address, means the full table: 4-bit
        // images then have 16 entries.
        const int entries = clrUsed == 0 || clrUsed > static_cast<std::uint32_t>(maxEntries) ? maxEntries : static_cast<int>(clrUsed);
        if (paletteAt + static_cast<std::size_t>(entries) * entrySize > size) return kErrorCorruptData;
        // Entries the file does not supply stay black, so an index beyond a short palette still
        // has a defined colour.
        image->palette = {};
        for (int i = 0; i < entries; ++i) {
            const std::uint8_t* e = d + paletteAt + static_cast<std::size_t>(i) * entrySize;
            image->palette[i] = {e[2], e[1], e[0]};
        }
    }
    if (xppm > 0 && yppm > 0) image->resolution = PerMetreResolution(xppm, yppm);
    const int w = image->width;
    const int h = image->height;

    if (rle8 || rle4) {
        if (int rc = DecodeRle(data, end, rle4, *image); rc != kOk) return rc;
    } else {
        for (int y = 0; y < h; ++y) {
            // Row 0 of the image is the top one. In a bottom-up file of 10 rows it comes from file
            // row 9.
            const std::uint8_t* src = data + srcStride * static_cast<std::size_t>(topDown ? y : h - 1 - y);
            std::uint8_t* row = image->Row(y);
            if (bits <= 8 || bits == 24) {
                std::memcpy(row, src, std::min(srcStride, image->stride));
            } else {
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t px = bits == 16 ? GetU16LE(src + 2 * x) : GetU32LE(src + 4 * x);
                    // Image rows hold blue, green, red, hence the masks in reverse order.
                    row[3 * x] = MaskValue(px, masks[2]);
                    row[3 * x + 1] = MaskValue(px, masks[1]);
                    row[3 * x + 2] = MaskValue(px, masks[0]);
                }
            }
        }
    }
    *out = std::move(image);
    return kOk;
}

int EncodeBmp(const Image& image, bool rle8, Bytes* out) {
    if (rle8 && image.bits == 24) return kErrorUnsupportedDepth;
    // 16-bit grey goes out as 8-bit grey; RLE8 needs 8-bit indices.
    const int bits = image.bits == 16 || (rle8 && image.bits < 8) ? 8 : image.bits;
    const int w = image.width;
    const int h = image.height;
    // Works on a copy, since 16-bit grey replaces the palette with a grey ramp and the source
    // image must not change.
    std::array<PaletteEntry, 256> palette = image.palette;
    if (image.bits == 16) {
        for (int i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
    }
    const int colours = bits <= 8 ? 1 << bits : 0;
    const std::size_t stride = StrideFor(w, bits);

    Bytes pixels;
    std::vector<std::uint8_t> row(stride);
    for (int y = h - 1; y >= 0; --y) {
        const std::uint8_t* src = image.Row(y);
        // Clears what the previous row left, so unused bytes at the row end are written as 0.
        std::fill(row.begin(), row.end(), 0);
        if (bits == image.bits) {
            std::memcpy(row.data(), src, std::min(stride, image.stride));
        } else if (image.bits == 16) {
            // Keeps the high byte of each sample: 0x1234 becomes 0x12, which the grey ramp shows
            // as that level.
            for (int x = 0; x < w; ++x) row[x] = static_cast<std::uint8_t>(Sample16(src, x) >> 8);
        } else {
            for (int x = 0; x < w; ++x) row[x] = static_cast<std::uint8_t>(IndexAt(src, x, image.bits));
        }
        if (rle8) {
            EncodeRle8Row(row.data(), w, pixels);
        } else {
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
    }
    // The end-of-bitmap code follows the end-of-line code of the last row.
    if (rle8) {
        pixels.push_back(0);
        pixels.push_back(1);
    }

    // Pixels start after both headers and the palette: 54 + 4 * 256 = 1078 for 8 bits, 54 for 24
    // bits.
    const std::uint32_t offBits = 14 + 40 + 4 * colours;
    Bytes& b = *out;
    b.clear();
    b.reserve(offBits + pixels.size());
    b.push_back('B');
    b.push_back('M');
    PutU32LE(b, static_cast<std::uint32_t>(offBits + pixels.size()));
    PutU32LE(b, 0);
    PutU32LE(b, offBits);
    PutU32LE(b, 40);
    PutU32LE(b, static_cast<std::uint32_t>(w));
    // The positive height declares bottom-up rows, matching the loop above that starts at h - 1.
    PutU32LE(b, static_cast<std::uint32_t>(h));
    PutU16LE(b, 1);
    PutU16LE(b, static_cast<unsigned>(bits));
    PutU32LE(b, rle8 ? 1 : 0);
    PutU32LE(b, static_cast<std::uint32_t>(pixels.size()));
    PutU32LE(b, static_cast<std::uint32_t>(ResolutionPerMetre(image.resolution, true)));
    PutU32LE(b, static_cast<std::uint32_t>(ResolutionPerMetre(image.resolution, false)));
    PutU32LE(b, static_cast<std::uint32_t>(colours));
    PutU32LE(b, 0);
    for (int i = 0; i < colours; ++i) {
        b.push_back(palette[i].blue);
        b.push_back(palette[i].green);
        b.push_back(palette[i].red);
        b.push_back(0);
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return kOk;
}

}  // namespace imaging::detail
