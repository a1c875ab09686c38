#pragma once
// The file codecs behind image_file.h. Decoders take the whole file in memory and build a
// detached image; encoders append the file's bytes to a buffer (TIFF writes to a file).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/image_internal.h"

namespace platform {
class WholeFileWriter;
}

namespace imaging::detail {

using Bytes = std::vector<std::uint8_t>;

enum class FileFormat { Unknown, Bmp, Tiff, Jpeg, Png, Pcx, Pnm, Eps };
FileFormat DetectFormat(const std::uint8_t* data, std::size_t size);

int DecodeBmp(const std::uint8_t* data, std::size_t size, ImagePtr* out);
int EncodeBmp(const Image& image, bool rle8, Bytes* out);
int DecodePnm(const std::uint8_t* data, std::size_t size, ImagePtr* out);
int EncodePbm(const Image& image, Bytes* out);
int DecodePcx(const std::uint8_t* data, std::size_t size, ImagePtr* out);
int EncodePcx(const Image& image, Bytes* out);
int EncodeEps(const Image& image, Bytes* out);
int DecodeJpeg(const std::uint8_t* data, std::size_t size, ImagePtr* out);
int EncodeJpeg(const Image& image, int quality, Bytes* out);
int DecodePng(const std::uint8_t* data, std::size_t size, ImagePtr* out);
int EncodePng(const Image& image, Bytes* out);
int CountTiffPages(const std::uint8_t* data, std::size_t size);
int DecodeTiff(const std::uint8_t* data, std::size_t size, int page, ImagePtr* out);
// The same read from an open file of `size` bytes (the file stays open); gives what DecodeTiff
// gives for the file's bytes, without holding them in memory, or kTiffReadFromMemory for a page
// that DecodeTiff must read.
constexpr int kTiffReadFromMemory = 1;
int DecodeTiffFile(std::FILE* file, std::uint64_t size, int page, ImagePtr* out);
// append: add a page to the pages already written; otherwise the file is empty and gets one
// page. The caller commits or drops the file.
int WriteTiff(const Image& image, platform::WholeFileWriter* file, bool append);
// Option 41: the lines of a 1252 text black on white in an 8-bit grey image, bounded by the
// limits of image_options.h. kErrorCorruptData for a text without a visible character.
int RenderTextImage(const std::uint8_t* data, std::size_t size, ImagePtr* out);

// --- Helpers shared by the codecs ---
inline std::uint16_t GetU16LE(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetU32LE(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline void PutU16LE(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutU32LE(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }

// The resolution per metre or per inch (0 when the image has none), rounded.
long ResolutionPerMetre(const Resolution& r, bool horizontal);
long ResolutionPerInch(const Resolution& r, bool horizontal);
// A resolution from per-metre or per-inch values; zero values give "none".
Resolution PerMetreResolution(long x, long y);
Resolution PerInchResolution(double x, double y);

// An image's pixel as grey (through its palette; luminance of colours).
std::uint8_t GreyAt(const Image& image, const std::uint8_t* row, int x);

}  // namespace imaging::detail

namespace imaging::detail {
// The layout of one page of a TIFF file in memory: size, bits per pixel (all samples), the
// compression tag, and tile counts (1 x 1 for a file in strips). False when it cannot be read.
struct TiffPageLayout {
    int width = 0, height = 0, bits = 0, compression = 1, tilesAcross = 1, tilesDown = 1;
};
bool ReadTiffPageLayout(const std::uint8_t* data, std::size_t size, int page, TiffPageLayout* out);
}  // namespace imaging::detail
