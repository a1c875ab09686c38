#pragma once
// Image files: loading by path, pages of multi-page files from memory or from an open file,
// saving under a format code, in BMP (also RLE8), TIFF, JPEG, PNG, PCX, PNM (PBM written)
// and EPS (written only).
//
// A file that cannot be read, is truncated or damaged gives a negative code and no handle.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "imaging/image.h"

namespace imaging {

// Format codes of SaveImage.
constexpr int kSaveByExtension = 0;  // ".bmp", ".jpg"/".jpeg", ".tif"/".tiff" (a new file),
                                     // ".png", ".pcx", ".pbm", ".eps"
constexpr int kSaveBmp = 2;          // uncompressed
constexpr int kSaveJpeg = 21;
constexpr int kSaveTiffAppend = 40;  // uncompressed, one more page (a new file when missing)
constexpr int kSaveBmpRle8 = 458754;  // up to 8 bits per pixel only
constexpr int kSavePbm = 65564;      // black where the luminance is below 128

constexpr int kJpegQuality = 90;

// Paths are program paths (opened through platform/file_names.h). With option 41 on
// (image_options.h) a file of no known format is read as text.
int LoadImageFile(std::string_view path, ImageHandle* out);
// Pages of the image file held in memory: TIFF files count their pages, other readable
// formats 1; 0 when the data is no image that can be read.
int CountPages(const void* data, std::size_t size);
// Page numbers count from 1.
int LoadPage(const void* data, std::size_t size, int page, ImageHandle* out);
// How many leading bytes tell CountPages and LoadPage the format of data held in memory.
constexpr std::size_t kFormatSignatureBytes = 128;
// Whether CountPages and LoadPage know the format of data that begins with these bytes (its
// first kFormatSignatureBytes, or all of it when shorter). When they do not, CountPages gives
// 0 and LoadPage fails, whatever follows.
bool KnowsImageFormat(const void* data, std::size_t size);
// The file's data from its current position on (for example behind a header of its own);
// the position is left at the end.
int LoadPageFromFile(std::FILE* file, int page, ImageHandle* out);

// The file is whole under its name or the old one stays (kErrorWriteFile); durable syncs it, as
// a patient's image wants, a cache or a work file not.
int SaveImage(ImageHandle image, std::string_view path, int formatCode, bool durable = true);

// The first page's layout of a TIFF file (codes as TIFF stores them: compression 1 = none,
// photometric 0/1 = grey); false when the file is no TIFF that can be read.
struct TiffLayout {
    std::uint16_t compression = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t photometric = 0;
    bool hasPhotometric = false;
    std::string dateTime;  // tag 306 "YYYY:MM:DD hh:mm:ss" as stored; empty when absent
    std::uint32_t width = 0, height = 0;
    std::uint16_t minSampleValue = 0, maxSampleValue = 0;  // as stored, else libtiff's defaults
};
bool ProbeTiffLayout(std::string_view path, TiffLayout* out);
// The same over a descriptor open for reading and placed at the file's start; it stays open.
bool ProbeTiffLayout(int fd, TiffLayout* out);

}  // namespace imaging
