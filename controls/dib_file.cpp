/*
 * Reads BMP files into one packed block, derives header values and display palettes from that
 * block, and writes it back. Loading brings both accepted header forms to the 40-byte one and
 * checks the sizes against the file before it allocates. The other functions work from the block's
 * bytes alone. The colour count fixes where the bits begin, so loading, palette making and saving
 * all take it from DibColorCount.
 */
#include "controls/dib_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging/allocation_watch.h"
#include "platform/file_names.h"
#include "platform/whole_file.h"

namespace controls {
namespace {

// A picture larger than this counts as a block that cannot grow: a damaged header must not
// make the program ask for gigabytes.
constexpr std::int64_t kMaxBitsBytes = std::int64_t{256} * 1024 * 1024;

// The fields are put together byte by byte, so neither the machine's byte order nor the alignment
// of the pointer matters.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

BITMAPINFOHEADER ReadHeader(const std::uint8_t* p) {
    BITMAPINFOHEADER h;
    h.biSize = U32(p);
    h.biWidth = static_cast<std::int32_t>(U32(p + 4));
    h.biHeight = static_cast<std::int32_t>(U32(p + 8));
    h.biPlanes = U16(p + 12);
    h.biBitCount = U16(p + 14);
    h.biCompression = U32(p + 16);
    h.biSizeImage = U32(p + 20);
    h.biXPelsPerMeter = static_cast<std::int32_t>(U32(p + 24));
    h.biYPelsPerMeter = static_cast<std::int32_t>(U32(p + 28));
    h.biClrUsed = U32(p + 32);
    h.biClrImportant = U32(p + 36);
    return h;
}

void WriteHeader(const BITMAPINFOHEADER& h, std::uint8_t* p) {
    Put32(p, h.biSize);
    Put32(p + 4, static_cast<std::uint32_t>(h.biWidth));
    Put32(p + 8, static_cast<std::uint32_t>(h.biHeight));
    Put16(p + 12, h.biPlanes);
    Put16(p + 14, h.biBitCount);
    Put32(p + 16, h.biCompression);
    Put32(p + 20, h.biSizeImage);
    Put32(p + 24, static_cast<std::uint32_t>(h.biXPelsPerMeter));
    Put32(p + 28, static_cast<std::uint32_t>(h.biYPelsPerMeter));
    Put32(p + 32, h.biClrUsed);
    Put32(p + 36, h.biClrImportant);
}

// Two to the power of the bit count for the depths that need a colour table. Deeper pixels hold
// their colour themselves, so they imply no table.
DWORD CountForBits(unsigned bitCount) {
    switch (bitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

bool ValidBitCount(unsigned bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

// The size of the bits from the geometry, rows padded to 32 bits (top-down pictures too);
// -1 when it does not fit a block or the bit count is none a picture can have. Widths and
// heights are 32-bit and bit counts at most 32, so no step can overflow.
std::int64_t ComputedImageSize(const BITMAPINFOHEADER& h) {
    if (!ValidBitCount(h.biBitCount)) return -1;
    // Widened before the sign is turned: the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const std::int64_t width = h.biWidth < 0 ? -std::int64_t{h.biWidth} : h.biWidth;
    const std::int64_t height = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
    // A 24-bit row of 3 pixels has 72 bits; (72 + 31) / 32 gives 3 whole words, so the row takes
    // 12 bytes, 3 of them padding.
    const std::int64_t stride = (h.biBitCount * width + 31) / 32 * 4;
    // Compared by division, so the product is formed only once it is known to stay within the
    // limit.
    if (height != 0 && stride > kMaxBitsBytes / height) return -1;
    return stride * height;
}

// Lets the unique_ptr in LoadDibFile close the file on each of its many early returns.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

bool ReadExactly(std::FILE* f, void* data, std::size_t size) { return std::fread(data, 1, size, f) == size; }

}  // namespace

// The two header forms keep the bit count at different places, offset 10 and offset 14, so the
// size field has to be looked at first. The caller must supply the whole header, since nothing
// here knows where the buffer ends.
DWORD DibColorCount(const std::uint8_t* header) {
    if (!header) return 0;
    if (U32(header) == kCoreHeaderSize) return CountForBits(U16(header + 10));
    const std::uint32_t used = U32(header + 32);
    if (used != 0) return used;
    return CountForBits(U16(header + 14));
}

DWORD DibColorTableSize(const std::uint8_t* header) {
    if (!header) return 0;
    const std::uint64_t entry = U32(header) == kCoreHeaderSize ? 3 : 4;
    // Multiplied in 64 bits and capped: a count of 0x40000000 with 4-byte entries would wrap to 0
    // in 32 bits and look like a missing table.
    const std::uint64_t bytes = DibColorCount(header) * entry;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
}

HGLOBAL LoadDibFile(std::string_view path) {
    std::unique_ptr<std::FILE, FileCloser> file(platform::OpenFile(path, "rb"));
    if (!file) return nullptr;
    std::FILE* f = file.get();

    // The file header is optional; without "BM" the bitmap header starts right here.
    const long start = std::ftell(f);
    std::uint8_t fileHeader[14] = {};
    std::uint32_t bitsOffset = 0;
    // A file shorter than 14 bytes, or one without the mark, is wound back so that the same bytes
    // are read again as the bitmap header.
    const std::size_t got = std::fread(fileHeader, 1, sizeof fileHeader, f);
    if (got == sizeof fileHeader && fileHeader[0] == 'B' && fileHeader[1] == 'M') {
        bitsOffset = U32(fileHeader + 10);
    } else if (std::fseek(f, start, SEEK_SET) != 0) {
        return nullptr;
    }

    std::uint8_t raw[kInfoHeaderSize];
    if (!ReadExactly(f, raw, sizeof raw)) return nullptr;
    const std::uint32_t headerSize = U32(raw);
    BITMAPINFOHEADER h;
    const bool core = headerSize == kCoreHeaderSize;
    if (core) {
        // An OS/2 core header: 16-bit sizes and 3-byte colour entries, widened to the 40-byte form.
        h.biSize = kInfoHeaderSize;
        h.biWidth = U16(raw + 4);
        h.biHeight = U16(raw + 6);
        h.biPlanes = U16(raw + 8);
        h.biBitCount = U16(raw + 10);
        h.biClrUsed = h.biClrImportant = DibColorCount(raw);
        // The 40-byte read went 28 bytes past the end of the 12-byte header; going back puts the
        // position at the first colour entry.
        if (std::fseek(f, -static_cast<long>(kInfoHeaderSize - kCoreHeaderSize), SEEK_CUR) != 0) return nullptr;
    } else if (headerSize == kInfoHeaderSize) {
        h = ReadHeader(raw);
    } else {
        return nullptr;
    }

    // A header that contradicts itself is refused before anything is made of it.
    if (!ValidBitCount(h.biBitCount) || h.biWidth <= 0 || h.biHeight == 0) return nullptr;
    std::int64_t imageSize = h.biSizeImage;
    if (imageSize == 0) {
        imageSize = ComputedImageSize(h);
        if (imageSize < 0) return nullptr;
        h.biSizeImage = static_cast<DWORD>(imageSize);
    }
    // A computed size has already met this limit; the check is for a size that the header states
    // itself.
    if (imageSize > kMaxBitsBytes) return nullptr;

    std::uint8_t widened[kInfoHeaderSize];
    WriteHeader(h, widened);
    // DibColorCount works on stored bytes, so the header is written once to be counted and again
    // with the count filled in. An 8-bit picture with a zero count is stored with 256; a 24-bit
    // one keeps 0.
    if (h.biClrUsed == 0) h.biClrUsed = DibColorCount(widened);
    WriteHeader(h, widened);
    const std::uint64_t colours = DibColorCount(widened);
    // Up to 8 bits the table cannot be longer than the pixel values can address, so a 4-bit
    // picture with 17 colours is refused. Deeper pictures may carry an optional table of up to 256
    // entries.
    const std::uint64_t maxColours = h.biBitCount <= 8 ? CountForBits(h.biBitCount) : 256;
    if (colours > maxColours) return nullptr;

    // The colour table and the bits must be in the file before room is made for them.
    const long tableAt = std::ftell(f);
    if (tableAt < 0 || std::fseek(f, 0, SEEK_END) != 0) return nullptr;
    const long fileEnd = std::ftell(f);
    if (fileEnd < 0 || std::fseek(f, tableAt, SEEK_SET) != 0) return nullptr;
    // The offset in the file header counts from the start of that header. Without one the bits
    // follow the table directly: for a bare 40-byte header with 256 colours they begin at 40 +
    // 1024 = 1064, for a bare core header at 12 + 768 = 780.
    const std::int64_t bitsFrom = bitsOffset != 0 ? std::int64_t{start} + bitsOffset
                                                  : std::int64_t{tableAt} + static_cast<std::int64_t>(colours) * (core ? 3 : 4);
    if (std::int64_t{tableAt} + static_cast<std::int64_t>(colours) * (core ? 3 : 4) > fileEnd ||
        bitsFrom + imageSize > fileEnd)
        return nullptr;
    // Counted with 4-byte entries even for a core file, because the table is widened in memory. An
    // 8-bit picture of 100 x 100 with 256 colours needs 40 + 1024 + 10,000 = 11,064 bytes.
    const std::size_t blockSize = kInfoHeaderSize + 4 * static_cast<std::size_t>(colours) + static_cast<std::size_t>(imageSize);
    if (!imaging::AllocationAllowed(blockSize)) return nullptr;

    auto dib = std::make_unique<PackedDib>();
    // Room for the whole block at once, so that adding the bits later does not move and copy what
    // is already there.
    dib->bytes.reserve(blockSize);
    dib->bytes.assign(kInfoHeaderSize + 4 * colours, 0);
    std::memcpy(dib->bytes.data(), widened, kInfoHeaderSize);
    std::uint8_t* table = dib->bytes.data() + kInfoHeaderSize;
    for (std::size_t i = 0; i < colours; ++i) {
        // Each entry goes to a 4-byte slot; a core entry fills the first three bytes, and the
        // fourth is set to 0.
        if (!ReadExactly(f, table + 4 * i, core ? 3 : 4)) return nullptr;
        if (core) table[4 * i + 3] = 0;
    }

    // The file may leave a gap between table and bits, so a given offset is followed. Without one,
    // reading the table has left the position at the bits.
    if (bitsOffset != 0 && std::fseek(f, start + static_cast<long>(bitsOffset), SEEK_SET) != 0) return nullptr;

    const std::size_t bitsAt = dib->bytes.size();
    dib->bytes.resize(bitsAt + static_cast<std::size_t>(imageSize), 0);
    if (!ReadExactly(f, dib->bytes.data() + bitsAt, static_cast<std::size_t>(imageSize))) return nullptr;
    return dib;
}

// Derived values go only into the copy; the block itself is not changed. A block shorter than 40
// bytes also gives false and leaves the output untouched, and a header of another size is copied
// without filling anything in.
bool GetDibHeader(const PackedDib* dib, BITMAPINFOHEADER* out) {
    if (!dib || !out || dib->bytes.size() < kInfoHeaderSize) return false;
    const std::uint8_t* p = dib->bytes.data();
    *out = ReadHeader(p);
    if (out->biSize == kInfoHeaderSize) {
        if (out->biSizeImage == 0) {
            const std::int64_t size = ComputedImageSize(*out);
            // A size that cannot be worked out stays 0, so a caller must not take 0 for an empty
            // picture.
            out->biSizeImage = size < 0 ? 0 : static_cast<DWORD>(size);
        }
        if (out->biClrUsed == 0) out->biClrUsed = DibColorCount(p);
    }
    return true;
}

// The cube gives 216 entries in steps of 51 and the greys bring the total to 256, as many as an
// 8-bit index can address.
HPALETTE HalftonePalette() {
    auto palette = std::make_unique<Palette>();
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette->entries.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                                            static_cast<std::uint8_t>(b * 51), 0});
    // Greys between the cube's own grey steps, for smoother grey pictures.
    for (int i = 1; i <= 40; ++i) {
        // Runs from 6 to 248 and misses the cube's own greys, so no entry is doubled: the eighth
        // and ninth steps, 49 and 55, lie on either side of 51.
        const auto v = static_cast<std::uint8_t>(i * 255 / 41);
        palette->entries.push_back({v, v, v, 0});
    }
    return palette;
}

HPALETTE MakePaletteFromDib(const PackedDib* dib) {
    if (!dib || dib->bytes.size() < kInfoHeaderSize) return nullptr;
    const std::uint8_t* header = dib->bytes.data();
    if (U32(header) != kInfoHeaderSize) return nullptr;
    const std::size_t count = DibColorCount(header);
    if (count == 0) return U16(header + 14) == 24 ? HalftonePalette() : nullptr;
    // The count comes from the header, so the block must prove long enough before the table is
    // walked.
    if (dib->bytes.size() < kInfoHeaderSize + 4 * count) return nullptr;
    auto palette = std::make_unique<Palette>();
    const std::uint8_t* q = header + kInfoHeaderSize;
    // The file stores blue, green, red and a spare byte; the palette wants red first, and its
    // flags stay 0.
    for (std::size_t i = 0; i < count; ++i, q += 4) palette->entries.push_back({q[2], q[1], q[0], 0});
    return palette;
}

bool SaveDibFile(std::string_view path, const PackedDib* dib) {
    if (!dib || dib->bytes.size() < kInfoHeaderSize) return false;
    const std::uint8_t* header = dib->bytes.data();
    std::uint8_t fileHeader[14] = {'B', 'M'};
    Put32(fileHeader + 2, static_cast<std::uint32_t>(dib->bytes.size() + sizeof fileHeader));
    // Readers find the bits through this offset: with a 40-byte header and 256 colours it is 14 +
    // 40 + 1024 = 1078.
    Put32(fileHeader + 10, static_cast<std::uint32_t>(sizeof fileHeader + U32(header) + DibColorTableSize(header)));
    // A cut-off picture must not be taken for a whole one later: whole or the old file stays.
    platform::WholeFileWriter out;
    // The chain stops at the first failure, so Commit is reached only after both parts have been
    // written.
    return out.Open(path, {0666, true}) && out.Write(fileHeader, sizeof fileHeader) &&
           out.Write(dib->bytes.data(), dib->bytes.size()) && out.Commit();
}

}  // namespace controls
