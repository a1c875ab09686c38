/*
 * Finds out the format, size, depth, page count and compression of an image file and words them
 * for the dialog. ProbeFileTechInfo tries DICOM, the own formats, libtiff and the imaging layer in
 * turn and stops at the first that recognises the file. The DICOM and own-format probes fill a
 * FileTechInfo and return 0 or a negative code; a failed one may leave values behind, so the
 * structure is reset before the next. FileInfoFields works on the finished structure and opens no
 * file.
 */
#include "patient/file_info.h"

#include <dcmtk/dcmdata/dcfilefo.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/message_text.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "dicom/dicom_file_read.h"
#include "document/gzip_reader.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "imaging/image_info.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/shell_state.h"

namespace patient {
namespace {

// Little-endian: the bytes 2C 01 give 300.
unsigned U16At(const unsigned char* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }

// Width and height from a PGM header: the magic line, then "#" comment lines, then the line
// with width and height. False when they cannot be parsed.
bool ParsePgmSize(const unsigned char* data, std::size_t size, int* width, int* height) {
    std::size_t at = 0;
    while (at < size && data[at] != '\n') ++at;  // the magic line
    // Steps past the line feed first. Without any line feed the position becomes size + 1, which
    // the std::min below brings back to the end of the data. For "P5", "# x", "640 480" on
    // separate lines it stops at offset 7, the 6 of 640.
    for (++at; at < size && data[at] == '#';)
        while (at < size && data[at++] != '\n') {
        }
    const char* p = reinterpret_cast<const char*>(data) + std::min(at, size);
    const char* end = reinterpret_cast<const char*>(data) + size;
    auto skipBlanks = [&] {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
    };
    skipBlanks();
    // from_chars takes an explicit end, which matters here because the header bytes carry no
    // terminator.
    auto [afterWidth, e1] = std::from_chars(p, end, *width);
    if (e1 != std::errc()) return false;
    p = afterWidth;
    skipBlanks();
    auto [afterHeight, e2] = std::from_chars(p, end, *height);
    return e2 == std::errc() && *width > 0 && *height > 0 && afterHeight <= end;
}

// The magic tests of the own kinds on a file's first bytes; 0, -2061 (no own magic; "II" asks
// for the suffix block), or -2100 for a PGM header that cannot be parsed.
constexpr int kTiffWithSuffix = 1;
// The first matching magic wins. Only a plain file passes allowTiff; its positive result
// kTiffWithSuffix cannot be confused with success (0) or an error (negative).
int TestOwnMagics(const unsigned char* h, std::size_t n, bool allowTiff, FileTechInfo* info) {
    const auto at = [&](std::size_t offset, const char* magic) {
        return n >= offset + std::strlen(magic) && std::memcmp(h + offset, magic, std::strlen(magic)) == 0;
    };
    // Width is the 16-bit value at sizeOffset and height the one right behind it; both are 0 if
    // the data ends sooner. Offset 60 needs 64 bytes, exactly what GetOwnFormatFileInfo reads of a
    // plain file.
    const auto take = [&](int format, std::size_t sizeOffset, int bits) {
        info->formatCode = format;
        info->width = n >= sizeOffset + 4 ? static_cast<int>(U16At(h + sizeOffset)) : 0;
        info->height = n >= sizeOffset + 4 ? static_cast<int>(U16At(h + sizeOffset + 2)) : 0;
        info->bits = static_cast<std::int16_t>(bits);
        return 0;
    };
    if (at(2, "STOE")) return take(kFormatStoe, 60, 16);
    if (at(2, "RRAW")) return take(kFormatRraw, 60, 16);
    if (at(0, "PRF")) return take(kFormatPrintMono, 18, 8);
    if (at(0, "PRC")) return take(kFormatPrintColour, 18, 24);
    if (at(0, "ZQDERM") || at(0, "ZQDCMS")) {
        info->formatCode = at(0, "ZQDERM") ? kFormatDerma : kFormatDicomCollection;
        // A collection is given no single image size; FileInfoFields shows dashes for these
        // values.
        info->width = info->height = info->bits = 0;
        return 0;
    }
    if (allowTiff && at(0, "II")) return kTiffWithSuffix;
    if (at(0, "P5") || at(0, "P2")) {
        int width = 0, height = 0;
        if (!ParsePgmSize(h, n, &width, &height)) return kFileInfoHeaderShort;
        info->formatCode = imaging::kFormatPgm;
        info->width = width;
        info->height = height;
        info->bits = at(0, "P2") ? 16 : 8;
        return 0;
    }
    return kFileInfoWrongKind;
}

// "T-Quelle" of a suffix block: the own source codes, else the library's format code.
int SourceFormat(const kv::SuffixList& list, int libraryFormat) {
    char source[2048] = {};
    kv::SuffixGet(&list, "T-Quelle", source, sizeof source);
    // Only the beginning is compared, so text after the source word does not matter.
    if (std::strncmp(source, "STILLVIDEO", 10) == 0) return kFormatStillVideo;
    if (std::strncmp(source, "OPTSCANNER", 10) == 0) return kFormatScanner;
    if (std::strncmp(source, "TOMOGRAPH", 9) == 0) return kFormatTomography;
    return libraryFormat;
}

// Overwrites the compression code as well, which is why GzipWithLibrary sets its own again
// afterwards.
void TakeDescription(const imaging::ImageFileInfo& d, FileTechInfo* info) {
    info->formatCode = d.formatCode;
    info->compressionCode = d.compressionCode;
    info->width = d.width;
    info->height = d.height;
    info->bits = static_cast<std::int16_t>(d.bitsPerPixel);
    info->pages = d.pages;
    info->tilesAcross = d.tilesAcross;
    info->tilesDown = d.tilesDown;
}

int PlainTiffWithSuffix(const char* path, FileTechInfo* info) {
    kv::SuffixList list{};
    // The suffix block is what makes a TIFF an own file. Without one the answer is the wrong kind,
    // and ProbeFileTechInfo goes on to libtiff and the imaging layer.
    if (!kv::ReadSuffixBlock(path, &list, nullptr)) {
        kv::SuffixFree(&list);
        return kFileInfoWrongKind;
    }
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) {
        kv::SuffixFree(&list);
        return kFileInfoCannotOpen;
    }
    imaging::ImageFileInfo d;
    const int rc = imaging::DescribeImageFromFile(file, &d);
    std::fclose(file);
    if (rc == imaging::kOk) {
        TakeDescription(d, info);
        // Replaces the general format code with the source named in the block, after
        // TakeDescription has set the former.
        info->formatCode = SourceFormat(list, d.formatCode);
    }
    kv::SuffixFree(&list);
    return rc == imaging::kOk ? 0 : kFileInfoWrongKind;
}

// head: the first 128 inflated bytes.
int GzipWithLibrary(const char* path, const unsigned char* head, std::size_t headSize, FileTechInfo* info) {
    info->compressionCode = kCompressionGzip;
    // A start that is no format the library knows ends it before anything more is inflated.
    imaging::ImageFileInfo d;
    // Only an unknown format ends the attempt. Other errors are to be expected from a mere 128
    // bytes and are settled once the data is inflated in full.
    if (imaging::DescribeImageData(head, headSize, &d) == imaging::kErrorUnknownFormat) return kFileInfoWrongKind;
    kv::SuffixList list{};
    std::int64_t length = 0;
    const bool block = kv::ReadSuffixBlock(path, &list, &length) != 0;
    // A block behind the gzip data (-1) or none (a positive length): the data is inflated, but
    // never beyond the imaging layer's largest image or the packing real images have.
    if (length != -1 && length <= 0) {
        kv::SuffixFree(&list);
        return kFileInfoWrongKind;
    }
    const std::size_t cap = imaging::kMaxImageBytes;
    document::GzipReader reader(path);
    document::InflateLimits limits;
    // A positive length below the cap becomes the limit, so a length of 500000 stops inflation at
    // 500000 bytes; with -1 only the cap applies.
    limits.maxBytes = length > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(length, cap)) : cap;
    std::vector<unsigned char> data;
    const document::InflateResult got = reader.InflateBounded(limits, &data);
    int rc = kFileInfoWrongKind;
    // Data from a damaged stream still counts if it can be described. A stream cut at the limit
    // counts only when a positive length no larger than the cap set that limit; with -1 the cut
    // means the data exceeds the largest image.
    if (got == document::InflateResult::kCannotOpen)
        rc = kFileInfoCannotOpen;
    else if (got == document::InflateResult::kNoMemory)
        rc = -1;
    else if ((got == document::InflateResult::kWhole || got == document::InflateResult::kDamaged ||
              (got == document::InflateResult::kCut && length != -1)) &&
             length <= static_cast<std::int64_t>(cap) &&
             imaging::DescribeImageData(data.data(), data.size(), &d) == imaging::kOk) {
        TakeDescription(d, info);
        if (block) info->formatCode = SourceFormat(list, d.formatCode);
        rc = 0;
    }
    kv::SuffixFree(&list);
    // TakeDescription has put in the compression of the image inside; the file itself is reported
    // as gzip.
    info->compressionCode = kCompressionGzip;
    return rc;
}

}  // namespace

int GetDicomFileInfo(const char* path, FileTechInfo* info) {
    // ACR-NEMA is assumed until the marker says DICOM. The code is set even when the probe then
    // fails, so a caller that goes on must reset the structure.
    info->formatCode = kFormatAcrNema;
    const std::string native = platform::NativePath(path ? path : "");
    // A null path is treated like a file that cannot be opened.
    const int marker = path ? dicom::ReadPart10Marker(native) : -1;
    if (marker < 0) return kFileInfoCannotOpen;
    if (marker == 1) info->formatCode = kFormatDicom;
    DcmFileFormat file;
    if (!dicom::LoadDicomFileFormat(&file, native)) return kFileInfoWrongKind;
    DcmDataset* ds = file.getDataset();
    char frames[256] = {};
    // The number of frames is stored as text in DICOM, unlike the binary rows, columns and bits
    // allocated read below.
    dicom::ReadDicomText(ds, DcmTagKey(0x0028, 0x0008), frames, sizeof frames);
    info->height = dicom::ReadDicomUint16(ds, DcmTagKey(0x0028, 0x0010));
    info->width = dicom::ReadDicomUint16(ds, DcmTagKey(0x0028, 0x0011));
    // These are the allocated bits, so 12-bit samples kept in 16-bit words are reported as 16.
    info->bits = static_cast<std::int16_t>(dicom::ReadDicomUint16(ds, DcmTagKey(0x0028, 0x0100)));
    // from_chars does not skip leading blanks itself. It stops at trailing padding, so " 12 "
    // gives 12; an empty or unreadable value leaves 0, which becomes one page.
    const char* digits = frames;
    while (*digits == ' ') ++digits;
    int pages = 0;
    std::from_chars(digits, frames + std::strlen(frames), pages);
    info->pages = pages > 0 ? pages : 1;
    info->compressionCode = 0;
    return 0;
}

int GetOwnFormatFileInfo(const char* path, FileTechInfo* info) {
    std::FILE* file = path ? platform::OpenFile(path, "rb") : nullptr;
    if (!file) return kFileInfoCannotOpen;
    unsigned char head[64];
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // A file under 64 bytes is refused before any magic is tested.
    if (n < sizeof head) return kFileInfoHeaderShort;
    // Set here because the magic tests fill in only format, size and depth.
    info->pages = 1;
    info->tilesAcross = info->tilesDown = 1;
    info->compressionCode = 0;
    // 1F 8B is the gzip signature. Such a file is judged by its inflated start, any other by the
    // bytes just read.
    if (!(head[0] == 0x1F && head[1] == 0x8B)) {
        const int rc = TestOwnMagics(head, n, true, info);
        return rc == kTiffWithSuffix ? PlainTiffWithSuffix(path, info) : rc;
    }
    unsigned char inflated[128];
    document::GzipReader reader(path);
    if (!reader.IsOpen()) return kFileInfoCannotOpen;
    if (reader.ReadFull(inflated, sizeof inflated) < static_cast<long long>(sizeof inflated)) return kFileInfoHeaderShort;
    // TIFF is not allowed here, so inflated data starting with "II" comes back as the wrong kind
    // and goes on to GzipWithLibrary.
    const int rc = TestOwnMagics(inflated, sizeof inflated, false, info);
    // Both a recognised format and a PGM header that cannot be parsed are final; only the wrong
    // kind is passed on.
    if (rc != kFileInfoWrongKind) {
        info->compressionCode = kCompressionGzip;
        return rc;
    }
    return GzipWithLibrary(path, inflated, sizeof inflated, info);
}

FileInfoProbe ProbeFileTechInfo(const char* path) {
    FileInfoProbe probe;
    // The comma expression clears what the failed DICOM probe left behind before the own formats
    // are tried; it does not run when DICOM succeeds.
    if (GetDicomFileInfo(path, &probe.info) == 0 || (probe.info = FileTechInfo{}, GetOwnFormatFileInfo(path, &probe.info) == 0)) {
        probe.source = FileInfoSource::Probe;
        return probe;
    }
    probe.info = FileTechInfo{};
    imaging::TiffLayout tiff;
    if (imaging::ProbeTiffLayout(path, &tiff)) {
        // The sample range stays set even if the layout is not the one accepted below and the
        // imaging layer ends up describing the file.
        probe.tiffOpened = true;
        probe.minSample = tiff.minSampleValue;
        probe.maxSample = tiff.maxSampleValue;
        // In TIFF, compression 1 means none, and photometric 0 and 1 are the two grey scales,
        // white or black as zero. Any other layout is left to the imaging layer.
        if (tiff.compression == 1 && tiff.bitsPerSample == 16 && tiff.photometric <= 1) {
            probe.info.formatCode = imaging::kFormatTiff;
            probe.info.width = static_cast<int>(tiff.width);
            probe.info.height = static_cast<int>(tiff.height);
            probe.info.bits = 16;
            probe.source = FileInfoSource::Tiff16;
            return probe;
        }
    }
    imaging::ImageFileInfo d;
    if (imaging::DescribeImageFile(path, &d) == imaging::kOk) {
        TakeDescription(d, &probe.info);
        probe.source = FileInfoSource::Library;
    }
    // When nothing recognised the file, info still holds its defaults here, since the TIFF branch
    // fills it only just before returning.
    return probe;
}

std::int64_t BitmapSize(int width, int height, int bits) {
    // Widened before multiplying, so large dimensions do not overflow an int.
    const std::int64_t w = width, h = height, b = bits;
    std::int64_t size = 40;
    // Up to 8 bits a palette of four bytes per colour follows the 40-byte header.
    if (b <= 8 && b >= 0) size += 4 * (std::int64_t{1} << b);
    // Rows are padded to whole 32-bit words. An image of 10 x 2 at 8 bits has rows of 12 bytes, so
    // the size is 40 + 1024 + 24 = 1088.
    return size + h * (((w * b + 31) / 32) * 4);
}

std::string FormatName(int code) {
    static constexpr std::pair<int, const char*> kLibrary[] = {
        {0, "Unknown"}, {1, "ATT"}, {2, "Windows Bitmap (BMP)"}, {3, "Brooktrout (301)"}, {4, "CALS Raster (CAL)"},
        {5, "Windows Clipboard (CLP)"}, {7, "Dr. Halo CUT"}, {8, "Multipage PCX"}, {10, "EPS"},
        {13, "GEM Image (IMG)"}, {14, "Compuserve GIF"}, {16, "IBM IOCA"}, {17, "Windows ICON (ICO)"},
        {18, "IFF/Ilbm"}, {20, "Imnet (IMT)"}, {21, "JPEG-JFIF"}, {22, "Kofax (KFX)"}, {23, "Laser Data (LV)"},
        {24, "Macpaint (MAC)"}, {25, "Microsoft Paint (MSP)"}, {29, "Photo CD (PCD)"}, {30, "Macintosh Pict (PCT)"},
        {31, "PC Paintbrush (PCX)"}, {32, "Gray - Bitmap (PGM)"}, {33, "PNG"}, {36, "Photoshop (PSD)"},
        {37, "Sun Raster (RAS)"}, {38, "Silicon Graphics (SGI)"}, {39, "Targa (TGA)"}, {40, "TIFF"},
        {41, "ASCII Text (TXT)"}, {42, "Wordperfect (WPG)"}, {43, "X Bitmap (XBM)"}, {45, "X Pixmap (XPM)"},
        {47, "X Window Dump (XWD)"}, {203, "ACR-NEMA 1.x / 2.x"}, {204, "DICOM 3.0"},
    };
    // The names are only marked for translation here; the lookup below translates them, so they
    // follow the language in use at the time of the call.
    static constexpr std::pair<int, const char*> kOwn[] = {
        {200, kv::N_("X-ray raw image")}, {201, kv::N_("%s-X-ray")}, {205, kv::N_("%s-Still Video")},
        {206, kv::N_("%s-Video film")}, {207, kv::N_("Remote printer file monochrome")},
        {208, kv::N_("Remote printer file colour")}, {209, kv::N_("%s scanner image")},
        {210, kv::N_("%s tomography image")}, {211, kv::N_("%s-Derma series")},
        {212, kv::N_("%s-DICOM-image/series")},
    };
    // The two tables share no code. Names from this one are returned untranslated; a code in
    // neither, such as 6, ends as "Unknown".
    for (const auto& [c, name] : kLibrary)
        if (c == code) return name;
    for (const auto& [c, name] : kOwn)
        if (c == code) return kv::FormatText(kv::Translate(name), shell::ProgramDisplayName);
    return "Unknown";
}

std::string CompressionName(int code) {
    // The names of methods stay as they are in every language; the words are translated.
    switch (code) {
        case 0: return kv::Translate("None");
        case 1: return "Packed Bits";
        case 2: return "Huffman";
        case 3: return kv::Translate("Group 3");
        case 4: return kv::Translate("Group 4");
        case 6: return "JPEG";
        case 7: return kv::Translate("Run Length Encoding");
        case 8: return "LZW";
        case 64: return "GZIP";
        default: return kv::Translate("Unknown");
    }
}

// The keys are the numbers of the dialog's fields. The page field names page 1 whatever the file
// holds.
std::map<int, std::string> FileInfoFields(const FileTechInfo& info, bool describedByLibrary) {
    std::map<int, std::string> f;
    const std::int64_t size = BitmapSize(info.width, info.height, info.bits);
    f[11030] = kv::FormatText(kv::Translate("%d of %d"), 1, info.pages);
    f[11032] = kv::FormatText("%d x %d", info.tilesAcross, info.tilesDown);
    f[11026] = kv::FormatText("%d x %d", info.width, info.height);
    // The singular wording is used only for a one-bit image described by the imaging layer.
    const char* depth = describedByLibrary && info.bits == 1 ? kv::Translate("%d bit per pixel")
                                                             : kv::Translate("%d bits per pixel");
    f[11025] = kv::FormatText(depth, static_cast<int>(info.bits));
    // The K figure is rounded down: 1088 bytes appear as 1K.
    f[11027] = kv::FormatText(kv::Translate("%lldK (%lld bytes)"), static_cast<long long>(size / 1024),
                              static_cast<long long>(size));
    f[11028] = FormatName(info.formatCode);
    // Has to follow the assignments above, whose values it replaces; format and compression keep
    // their real texts.
    if (info.formatCode == kFormatDerma || info.formatCode == kFormatDicomCollection)
        for (int id : {11027, 11030, 11032, 11026, 11025}) f[id] = "--";
    f[11029] = CompressionName(info.compressionCode);
    return f;
}

}  // namespace patient
