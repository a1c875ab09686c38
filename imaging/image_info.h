#pragma once
// What the imaging layer tells about an image file without handing out its image: the format
// and compression codes of its tables, the bitmap header of page 1 (width, height, bits per
// pixel), the page count and the tile counts of page 1.
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace imaging {

// Format codes (0: no code of the table, e.g. PBM and PPM files).
constexpr int kFormatBmp = 2;
constexpr int kFormatEps = 10;
constexpr int kFormatJpeg = 21;
constexpr int kFormatPcx = 31;
constexpr int kFormatPgm = 32;
constexpr int kFormatPng = 33;
constexpr int kFormatTiff = 40;
// Compression codes; deflate (PNG, TIFF) has no name of its own in the tables.
constexpr int kCompressionNone = 0;
constexpr int kCompressionPackBits = 1;
constexpr int kCompressionHuffman = 2;
constexpr int kCompressionGroup3 = 3;
constexpr int kCompressionGroup4 = 4;
constexpr int kCompressionDeflate = 5;
constexpr int kCompressionJpeg = 6;
constexpr int kCompressionRle = 7;
constexpr int kCompressionLzw = 8;

struct ImageFileInfo {
    int formatCode = 0;
    int compressionCode = 0;
    int width = 0, height = 0, bitsPerPixel = 0;
    int pages = 1;
    int tilesAcross = 1, tilesDown = 1;
};

// 0 and the description, or a negative code when the data is no image the layer reads.
int DescribeImageData(const void* data, std::size_t size, ImageFileInfo* info);
// The same for a file by path, and for an open file from its current position on.
int DescribeImageFile(std::string_view path, ImageFileInfo* info);
int DescribeImageFromFile(std::FILE* file, ImageFileInfo* info);

}  // namespace imaging
