/*
 * Loads images by recognising the format from leading bytes and calling the matching decoder, and
 * saves them through an encoder chosen by format code or file extension. LoadImageFile offers the
 * file to LoadTiffFromFile first; if that declines, ReadRest brings it into memory and LoadPage
 * decodes it, with rendering as text as an optional last resort. Registering the handle is the
 * final step, so a failed decode leaves the output at 0. Saving goes through WholeFileWriter and
 * counts as done after Commit. The resolution helpers convert between unit codes, fractions and
 * whole pixel counts.
 */
#include "imaging/image_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/image_options.h"
#include "platform/file_names.h"
#include "platform/whole_file.h"

namespace imaging {
namespace detail {

FileFormat DetectFormat(const std::uint8_t* d, std::size_t n) {
    // The byte order mark decides on which side the zero byte stands. 42 marks classic TIFF and 43
    // BigTIFF.
    if (n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                   (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43))))
        return FileFormat::Tiff;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return FileFormat::Bmp;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return FileFormat::Jpeg;
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(d, png, 8) == 0) return FileFormat::Png;
    // The white space after the digit is required, so text that merely starts with P1 or P5, such
    // as "P50", is not taken for a picture.
    if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' && std::isspace(d[2])) return FileFormat::Pnm;
    if (n >= 4 && std::memcmp(d, "%!PS", 4) == 0) return FileFormat::Eps;
    // PCX has just one fixed leading byte, so it is tested last and has to pass checks on version,
    // encoding and the length of its 128-byte header. This makes 128 the number of bytes a caller
    // must supply for a reliable answer.
    if (n >= 128 && d[0] == 0x0A && d[1] <= 5 && d[1] != 1 && d[2] <= 1) return FileFormat::Pcx;
    return FileFormat::Unknown;
}

namespace {

double PerUnit(std::int32_t num, std::int32_t den) {
    // 0.0 stands for unknown: a zero or negative part gives no resolution instead of a division by
    // zero.
    return num > 0 && den > 0 ? static_cast<double>(num) / den : 0.0;
}

// Metres per unit code (inch based units included).
double MetresPerUnit(int unit) {
    switch (unit) {
    case 2: return 1.0;
    case 3: return 0.0254;
    case 4: return 0.01;
    case 5: return 0.254;
    case 6: return 0.1;
    default: return 0.0;
    }
}

// A fraction for a value read as a float (TIFF stores rationals, libtiff hands out floats).
void ToFraction(double v, std::int32_t* num, std::int32_t* den) {
    *num = 0;
    *den = 1;
    // The negated test sends NaN to the 0/1 result as well, and the upper limit keeps the
    // numerator within 32 bits.
    if (!(v > 0) || v > 2e9) return;
    for (std::int32_t d : {1, 10, 100, 1000, 10000}) {
        const double scaled = v * d;
        if (scaled > 2e9) break;
        // Takes the smallest power of ten that makes the value whole: 72.5 misses at 1 and becomes
        // 725/10. At 10000 the rounded value is accepted regardless, so a third becomes
        // 3333/10000. If scaling would pass 2e9 first, the value is rounded to a whole number over
        // 1.
        if (std::fabs(scaled - std::round(scaled)) < 1e-3 || d == 10000) {
            *num = static_cast<std::int32_t>(std::lround(scaled));
            *den = d;
            return;
        }
    }
    *num = static_cast<std::int32_t>(std::lround(v));
}

}  // namespace

long ResolutionPerMetre(const Resolution& r, bool horizontal) {
    const double m = MetresPerUnit(r.unit);
    const double v = horizontal ? PerUnit(r.xNumerator, r.xDenominator) : PerUnit(r.yNumerator, r.yDenominator);
    if (m <= 0 || v <= 0) return 0;
    // The cap keeps the result within a 32-bit long. 300 per inch is 300 / 0.0254, which rounds to
    // 11811 per metre.
    return std::lround(std::min(v / m, 2e9));
}

long ResolutionPerInch(const Resolution& r, bool horizontal) {
    const double m = MetresPerUnit(r.unit);
    const double v = horizontal ? PerUnit(r.xNumerator, r.xDenominator) : PerUnit(r.yNumerator, r.yDenominator);
    if (m <= 0 || v <= 0) return 0;
    // Rounding brings back the usual figures: 11811 per metre times 0.0254 is 299.9994 and yields
    // 300.
    return std::lround(std::min(v / m * 0.0254, 2e9));
}

Resolution PerMetreResolution(long x, long y) {
    Resolution r;
    // Both axes must be usable, or the default resolution is returned; one good axis is not kept
    // alone.
    if (x <= 0 || y <= 0 || x > 0x7FFFFFFF || y > 0x7FFFFFFF) return r;
    r.xNumerator = static_cast<std::int32_t>(x);
    r.yNumerator = static_cast<std::int32_t>(y);
    r.unit = 2;
    return r;
}

Resolution PerInchResolution(double x, double y) {
    Resolution r;
    if (!(x > 0) || !(y > 0)) return r;
    ToFraction(x, &r.xNumerator, &r.xDenominator);
    ToFraction(y, &r.yNumerator, &r.yDenominator);
    // ToFraction can still give a numerator of 0, for a value above 2e9 or one as small as
    // 0.00001, so the unit is set after looking at both results.
    if (r.xNumerator > 0 && r.yNumerator > 0) r.unit = 3;
    return r;
}

std::uint8_t GreyAt(const Image& image, const std::uint8_t* row, int x) {
    const PaletteEntry c = ColourAt(image, row, x);
    return Luminance(c.red, c.green, c.blue);
}

}  // namespace detail

long PixelsPerMetre(const Resolution& resolution, bool horizontal) {
    return detail::ResolutionPerMetre(resolution, horizontal);
}

namespace {

using detail::Bytes;
using detail::FileFormat;
using detail::ImagePtr;

// The rest of an open file in one piece, read without first clearing the memory.
struct FileData {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

constexpr long long kMaxFile = 2LL << 30;

int ReadRest(std::FILE* file, FileData* data) {
    const long at = std::ftell(file);
    long end = -1;
    if (at >= 0 && std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
    // Measuring moved the position to the end, so it has to go back to where the caller left it
    // before reading.
    if (at < 0 || end < at || std::fseek(file, at, SEEK_SET) != 0) return kErrorOpenFile;
    if (end - at > kMaxFile) return kErrorNoMemory;
    const auto size = static_cast<std::size_t>(end - at);
    // An empty rest still allocates one byte. The nothrow form turns a failed allocation into a
    // null pointer, which becomes an error code instead of an exception.
    data->bytes.reset(new (std::nothrow) std::uint8_t[size ? size : 1]);
    if (!data->bytes) return kErrorNoMemory;
    // Size records what was really read, so a file that shrank after being measured does not
    // expose uninitialised bytes at the end of the buffer.
    data->size = std::fread(data->bytes.get(), 1, size, file);
    return std::ferror(file) ? kErrorOpenFile : kOk;
}

std::string LowerExtension(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a directory: "dir.d/scan" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(path.substr(dot + 1));
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int WriteWhole(std::string_view path, const Bytes& bytes, bool durable) {
    platform::WholeFileWriter out;
    if (!out.Open(path, {0666, durable})) return kErrorOpenFile;
    // Commit is reached only if Write succeeded, so incomplete data is not put under the final
    // name.
    return out.Write(bytes.data(), bytes.size()) && out.Commit() ? kOk : kErrorWriteFile;
}

// A page added to a file goes to a copy of it, so that a failure leaves the old pages as they were.
int SaveTiff(const detail::Image& image, std::string_view path, bool append, bool durable) {
    // When appending to a file that does not exist, old stays null, nothing is copied, and the
    // page becomes the first of a new file.
    std::FILE* old = append ? platform::OpenFile(path, "rb") : nullptr;
    platform::WholeFileWriter out;
    if (!out.Open(path, {0666, durable})) {
        if (old) std::fclose(old);
        return kErrorOpenFile;
    }
    bool copied = true;
    if (old) {
        std::vector<char> buffer(1 << 16);
        std::size_t n = 0;
        while (copied && (n = std::fread(buffer.data(), 1, buffer.size(), old)) > 0) copied = out.Write(buffer.data(), n);
        if (std::ferror(old)) copied = false;
        std::fclose(old);
    }
    if (!copied) return kErrorWriteFile;
    // The last argument tells the encoder whether earlier pages precede this one. It depends on
    // the bytes copied, not on append, so an empty old file is treated like a new one.
    const int rc = detail::WriteTiff(image, &out, out.Written() > 0);
    // Leaving without Commit abandons the copy, and the file under its name keeps its old pages.
    if (rc != kOk) return rc;
    return out.Commit() ? kOk : kErrorWriteFile;
}

}  // namespace

int CountPages(const void* data, std::size_t size) {
    const auto* d = static_cast<const std::uint8_t*>(data);
    if (!d) return 0;
    switch (detail::DetectFormat(d, size)) {
    case FileFormat::Tiff: return detail::CountTiffPages(d, size);
    case FileFormat::Unknown:
    case FileFormat::Eps: return 0;
    default: return 1;
    }
}

bool KnowsImageFormat(const void* data, std::size_t size) {
    const auto* d = static_cast<const std::uint8_t*>(data);
    if (!d) return false;
    // DetectFormat looks no further than these bytes, so the cap gives the same answer as the full
    // data would.
    const FileFormat format = detail::DetectFormat(d, std::min(size, kFormatSignatureBytes));
    return format != FileFormat::Unknown && format != FileFormat::Eps;
}

int LoadPage(const void* data, std::size_t size, int page, ImageHandle* out) {
    if (!out) return kErrorArgument;
    *out = 0;
    const auto* d = static_cast<const std::uint8_t*>(data);
    if (!d || !size) return kErrorCorruptData;
    if (page < 1) return kErrorNoSuchPage;
    const FileFormat format = detail::DetectFormat(d, size);
    // TIFF page numbers are left to its decoder. Unknown data passes through so that it reports an
    // unknown format for any page, while page 2 of a PNG is reported as missing.
    if (format != FileFormat::Tiff && format != FileFormat::Unknown && page != 1) return kErrorNoSuchPage;
    ImagePtr image;
    // This value stands when no decoder runs, which is the case for EPS and unrecognised data.
    int rc = kErrorUnknownFormat;
    switch (format) {
    case FileFormat::Bmp: rc = detail::DecodeBmp(d, size, &image); break;
    case FileFormat::Tiff: rc = detail::DecodeTiff(d, size, page, &image); break;
    case FileFormat::Jpeg: rc = detail::DecodeJpeg(d, size, &image); break;
    case FileFormat::Png: rc = detail::DecodePng(d, size, &image); break;
    case FileFormat::Pcx: rc = detail::DecodePcx(d, size, &image); break;
    case FileFormat::Pnm: rc = detail::DecodePnm(d, size, &image); break;
    case FileFormat::Eps:
    case FileFormat::Unknown: break;
    }
    if (rc != kOk) return rc;
    *out = detail::Register(std::move(image));
    return *out ? kOk : kErrorNoMemory;
}

namespace {

// A TIFF file in strips is decoded from the file itself, so that its strips are read once,
// straight into the image; other files are decoded from their bytes in memory. The limits are
// the same for both. *done tells whether the file was taken here.
int LoadTiffFromFile(std::FILE* file, bool* done, ImageHandle* out) {
    *done = false;
    constexpr std::size_t kProbe = 128;  // what DetectFormat looks at
    std::uint8_t head[kProbe];
    const std::size_t got = std::fread(head, 1, kProbe, file);
    // A file shorter than the probe is fine, since detection uses the count really read; a read
    // error counts as not TIFF here.
    const bool tiff = !std::ferror(file) && detail::DetectFormat(head, got) == FileFormat::Tiff;
    long end = -1;
    if (tiff && std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
    ImagePtr image;
    // Starting from this code makes a file that is not TIFF, or whose end cannot be found, take
    // the same way out as a TIFF the decoder declines. In these cases end is still -1 and neither
    // branch below runs.
    int rc = detail::kTiffReadFromMemory;
    if (end > kMaxFile) rc = kErrorNoMemory;
    else if (end >= 0) rc = detail::DecodeTiffFile(file, static_cast<std::uint64_t>(end), 1, &image);
    // The probe and the decoder have moved the position, so it returns to the start for ReadRest
    // to see the whole file. Success with *done still false means the caller should carry on.
    if (rc == detail::kTiffReadFromMemory) return std::fseek(file, 0, SEEK_SET) == 0 ? kOk : kErrorOpenFile;
    *done = true;
    if (rc != kOk) return rc;
    *out = detail::Register(std::move(image));
    return *out ? kOk : kErrorNoMemory;
}

}  // namespace

int LoadImageFile(std::string_view path, ImageHandle* out) {
    if (!out) return kErrorArgument;
    *out = 0;
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f) return kErrorOpenFile;
    bool done = false;
    // Ends here if the TIFF was handled, whether decoded or failed, and also if the file could not
    // be rewound. A damaged TIFF is thus not decoded a second time from memory.
    if (const int tiff = LoadTiffFromFile(f, &done, out); done || tiff != kOk) {
        std::fclose(f);
        return tiff;
    }
    FileData data;
    const int rc = ReadRest(f, &data);
    std::fclose(f);
    if (rc != kOk) return rc;
    const int loaded = LoadPage(data.bytes.get(), data.size, 1, out);
    long textAsImage = 0;
    GetIntegerOption(kOptionTextAsImage, &textAsImage);
    // Text is tried solely for data without a known signature, so a damaged PNG or an EPS file
    // reports its own error instead of appearing as a page of characters.
    if (loaded == kOk || !textAsImage || !data.size ||
        detail::DetectFormat(data.bytes.get(), data.size) != FileFormat::Unknown)
        return loaded;
    ImagePtr image;
    if (const int text = detail::RenderTextImage(data.bytes.get(), data.size, &image); text != kOk) return text;
    *out = detail::Register(std::move(image));
    return *out ? kOk : kErrorNoMemory;
}

int LoadPageFromFile(std::FILE* file, int page, ImageHandle* out) {
    if (!out) return kErrorArgument;
    *out = 0;
    if (!file) return kErrorOpenFile;
    FileData data;
    // The file remains open and belongs to the caller, on failure too. What lies before the
    // current position is not read, so a TIFF behind a header has its offsets counted from that
    // position.
    if (int rc = ReadRest(file, &data); rc != kOk) return rc;
    return LoadPage(data.bytes.get(), data.size, page, out);
}

int SaveImage(ImageHandle handle, std::string_view path, int formatCode, bool durable) {
    ImagePtr image = detail::Lookup(handle);
    if (!image) return kErrorInvalidHandle;
    enum class Target { Bmp, BmpRle8, Jpeg, TiffNew, TiffAppend, Png, Pcx, Pbm, Eps } target;
    switch (formatCode) {
    case kSaveBmp: target = Target::Bmp; break;
    case kSaveBmpRle8: target = Target::BmpRle8; break;
    case kSaveJpeg: target = Target::Jpeg; break;
    case kSaveTiffAppend: target = Target::TiffAppend; break;
    case kSavePbm: target = Target::Pbm; break;
    case kSaveByExtension: {
        // The extension is already in lower case, so "SCAN.TIF" matches "tif". A path without one
        // gives an empty string and ends in kErrorUnknownFormat before any file is opened.
        const std::string ext = LowerExtension(path);
        if (ext == "bmp") target = Target::Bmp;
        else if (ext == "jpg" || ext == "jpeg") target = Target::Jpeg;
        else if (ext == "tif" || ext == "tiff") target = Target::TiffNew;
        else if (ext == "png") target = Target::Png;
        else if (ext == "pcx") target = Target::Pcx;
        else if (ext == "pbm") target = Target::Pbm;
        else if (ext == "eps") target = Target::Eps;
        else return kErrorUnknownFormat;
        break;
    }
    default: return kErrorArgument;
    }
    // TIFF is written straight through the file writer because appending has to carry the old
    // pages along. The other formats are encoded in memory first, so a failing encoder returns
    // before the target path is touched.
    if (target == Target::TiffNew || target == Target::TiffAppend)
        return SaveTiff(*image, path, target == Target::TiffAppend, durable);
    Bytes bytes;
    int rc = kErrorArgument;
    switch (target) {
    case Target::Bmp: rc = detail::EncodeBmp(*image, false, &bytes); break;
    case Target::BmpRle8: rc = detail::EncodeBmp(*image, true, &bytes); break;
    case Target::Jpeg: rc = detail::EncodeJpeg(*image, kJpegQuality, &bytes); break;
    case Target::Png: rc = detail::EncodePng(*image, &bytes); break;
    case Target::Pcx: rc = detail::EncodePcx(*image, &bytes); break;
    case Target::Pbm: rc = detail::EncodePbm(*image, &bytes); break;
    case Target::Eps: rc = detail::EncodeEps(*image, &bytes); break;
    // Both TIFF targets have returned above, so no value is expected to arrive here; rc would
    // remain kErrorArgument.
    default: break;
    }
    if (rc != kOk) return rc;
    return WriteWhole(path, bytes, durable);
}

}  // namespace imaging
