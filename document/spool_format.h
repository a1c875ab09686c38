#pragma once
// Spool files of the print server: one page image per file in the server's "spool" folder.
// A 26-byte header (all numbers little endian), then the pixel rows, top row first, each
// (bits per pixel / 8) x width bytes without padding:
//   0  3  magic: "PRW" while written, "PRC" complete with 24-bit pixels, "PRF" complete with
//         8-bit grey pixels
//   3  1  0
//   4  2  0
//   6  2  x of the print on the server printer's page (signed)
//   8  2  y (signed)
//  10  2  print width in printer pixels (signed)
//  12  2  print height (signed)
//  14  2  0
//  16  2  0
//  18  2  image width in pixels (unsigned)
//  20  2  image rows (unsigned)
//  22  4  pixel bytes that follow (unsigned) = rows x row bytes
// The writer puts "PRW" first and rewrites only the three magic bytes once the last row is
// written, so a reader can tell a complete file by its magic.
//
// Pixels are the imaging layer's packed rows: a "PRC" pixel is blue, green, red; a "PRF" pixel
// is a grey value 0 to 255. Writer and reader both use this order.
//
// The format is the print server's; own_formats reads such files as images, the print
// server's writer (print/spool_file.h) writes them.
#include <cstddef>
#include <cstdint>

namespace document {

inline constexpr int kSpoolHeaderSize = 26;

// The state a spool file's magic announces.
enum class SpoolMagic { kUnknown, kWriting, kComplete24, kComplete8 };

inline constexpr char kSpoolMagicWriting[] = "PRW";
inline constexpr char kSpoolMagicComplete24[] = "PRC";
inline constexpr char kSpoolMagicComplete8[] = "PRF";

struct SpoolFileHeader {
    char magic[3] = {'P', 'R', 'W'};
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t printWidth = 0;
    std::int16_t printHeight = 0;
    std::uint16_t imageWidth = 0;
    std::uint16_t imageRows = 0;
    std::uint32_t pixelBytes = 0;
};

// The 26 header bytes (the zero fields included).
void EncodeSpoolFileHeader(const SpoolFileHeader& header, unsigned char out[kSpoolHeaderSize]);
// The header from the first bytes of a file; false (header untouched) when fewer than 26
// bytes are given.
bool DecodeSpoolFileHeader(const unsigned char* data, std::size_t size, SpoolFileHeader* header);

SpoolMagic SpoolMagicOf(const SpoolFileHeader& header);
// The magic of a complete file of that depth: "PRC" for 24 bits, "PRF" otherwise.
const char* CompleteSpoolMagic(int bitsPerPixel);
// Bytes of one pixel row: (bits per pixel / 8) x width.
std::uint32_t SpoolRowBytes(int bitsPerPixel, int width);

}  // namespace document
