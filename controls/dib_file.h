#pragma once
// Windows bitmap files (BMP) read into a packed device-independent bitmap: one block holding the
// 40-byte information header, the colour table (4-byte entries) and the pixel bits, as the
// splash window and the capture code keep pictures in memory. A palette for display is derived
// from the colour table. Turning the block into a display bitmap is the GUI's (controls/ui).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace controls {

using platform::DWORD;
using platform::WORD;

// The 40-byte information header as stored (little-endian in the block).
struct BITMAPINFOHEADER {
    DWORD biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    WORD biPlanes = 0;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

inline constexpr DWORD kInfoHeaderSize = 40;
inline constexpr DWORD kCoreHeaderSize = 12;

// A packed DIB: header, colour table and bits in one block, owned by whoever holds it.
struct PackedDib {
    std::vector<std::uint8_t> bytes;
};
using HGLOBAL = std::unique_ptr<PackedDib>;

struct PALETTEENTRY {
    std::uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};
// A logical palette (version 0x300).
struct Palette {
    WORD version = 0x300;
    std::vector<PALETTEENTRY> entries;
};
using HPALETTE = std::unique_ptr<Palette>;

// Colour-table entries the header implies: for a 12-byte header by its bit count; for a 40-byte
// header biClrUsed when it is not 0, else by the bit count; 1 bit gives 2, 4 gives 16, 8 gives
// 256, any other 0. header points at the header's first byte. The count keeps the header's
// width: a biClrUsed of 65,536 is 65,536, never 0.
DWORD DibColorCount(const std::uint8_t* header);
// Bytes of the colour table: the count times 3 for a 12-byte header, times 4 otherwise.
DWORD DibColorTableSize(const std::uint8_t* header);

// The packed DIB of a BMP file (its 14-byte file header optional; a 12-byte core header is
// widened to the 40-byte form), or null when the file cannot be opened or read, or its header
// is inconsistent: a bit count other than 1, 4, 8, 16, 24 or 32, no pixels, more colours than
// the bit count allows (at most 256), or a colour table and bits that the file cannot hold.
HGLOBAL LoadDibFile(std::string_view path);

// Writes the block as a BMP file: the 14-byte file header (size = block size + 14, bits after
// header and colour table) and the whole block unchanged. False for a null block, a file that
// cannot be created, or a write that came up short (the partial file is deleted then).
bool SaveDibFile(std::string_view path, const PackedDib* dib);

// Copies the 40 header bytes; a zero biSizeImage becomes the size of the bits and a zero
// biClrUsed the colour count. False for a null block.
bool GetDibHeader(const PackedDib* dib, BITMAPINFOHEADER* out);

// A palette from the colour table; a 24-bit picture without one gets the display's halftone
// palette, any other bit count without one none. Null for a null block.
HPALETTE MakePaletteFromDib(const PackedDib* dib);

// The halftone palette of the display: the 6 x 6 x 6 colour cube and 40 grey steps.
HPALETTE HalftonePalette();

}  // namespace controls
