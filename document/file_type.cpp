#include "document/file_type.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/suffix_block.h"
#include "document/gzip_reader.h"
#include "imaging/image_file.h"
#include "platform/file_names.h"
#include "platform/paths.h"

namespace document {
namespace {

bool HasAt(const unsigned char* head, int offset, const char* magic) {
    return std::memcmp(head + offset, magic, std::strlen(magic)) == 0;
}

// Up to count bytes from offset on: the count read, fewer at the end, 0 on failure.
std::int64_t ReadAt(int fd, void* data, std::int64_t count, std::int64_t offset) {
    const long long n = platform::ReadDescriptorAt(fd, data, static_cast<std::size_t>(count), offset);
    return n < 0 ? 0 : n;
}

// 19 for an uncompressed 16-bit grey TIFF, 8 for any other TIFF, 0 when it is no TIFF. libtiff
// reads the directory wherever the header points; a head without a TIFF byte order is none.
int ProbeTiff(int fd, const unsigned char* head) {
    if (!HasAt(head, 0, "II") && !HasAt(head, 0, "MM")) return 0;
    if (platform::SeekDescriptor(fd, 0, SEEK_SET) != 0) return 0;
    imaging::TiffLayout layout;
    if (!imaging::ProbeTiffLayout(fd, &layout)) return 0;
    const bool grey = !layout.hasPhotometric || layout.photometric <= 1;
    return layout.compression == 1 && layout.bitsPerSample == 16 && grey ? kFileTypeTiff16 : kFileTypeTiff;
}

// ---- gzip: the first inflated bytes ----

ImageFileType ClassifyInflated(const unsigned char* head) {
    if (HasAt(head, 2, "STOE")) return kFileTypeGzipStoe;
    if (HasAt(head, 2, "RRAW")) return kFileTypeGzipRraw;
    if (HasAt(head, 0, "P5") || HasAt(head, 0, "P2")) return kFileTypeGzipPgm;
    if (HasAt(head, 0, "PRW") || HasAt(head, 0, "PRF") || HasAt(head, 0, "PRC")) return kFileTypeGzipPrintCapture;
    if (HasAt(head, 0, "ZQDERM")) return kFileTypeGzipDermaCollection;
    if (HasAt(head, 0, "ZQDCMS")) return kFileTypeGzipDicomCollection;
    // Only little-endian TIFF travels compressed.
    if (HasAt(head, 0, "II")) return kFileTypeGzipTiff;
    return kFileTypeNone;
}

// ---- DICOM, told by its head alone ----

// DCMTK reads a file as DICOM when it has "DICM" behind its 128-byte preamble, or when its
// first bytes are a meta header without that preamble, or a data set without meta header
// (an ACR-NEMA stream), whatever its first group. The head suffices: reading the whole file
// through the DICOM library would walk every byte of a large file of another kind.
constexpr int kDicomProbeSize = 4096;
constexpr int kPart10HeadSize = 132;  // the preamble and "DICM"

unsigned Get16(const unsigned char* p, bool big) { return big ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8); }
std::uint32_t Get32(const unsigned char* p, bool big) {
    return big ? (std::uint32_t(Get16(p, true)) << 16) | Get16(p + 2, true)
               : Get16(p, false) | (std::uint32_t(Get16(p + 2, false)) << 16);
}

// The value representations whose length takes 32 bits behind two reserved bytes.
bool LongValueRepresentation(const unsigned char* vr) {
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* l : kLong)
        if (vr[0] == l[0] && vr[1] == l[1]) return true;
    return false;
}

bool ValueRepresentation(const unsigned char* vr) {
    static const char* const kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO",
                                         "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    if (LongValueRepresentation(vr)) return true;
    for (const char* s : kShort)
        if (vr[0] == s[0] && vr[1] == s[1]) return true;
    return false;
}

// In an implicit syntax an open length names no value representation: it opens a sequence when
// an item (its length open or inside the file) or the sequence's empty end follows.
bool OpensSequence(const unsigned char* head, std::int64_t have, std::int64_t at, std::int64_t fileSize,
                   bool big) {
    if (at + 8 > have) return false;
    const std::uint32_t tag = (std::uint32_t(Get16(head + at, big)) << 16) | Get16(head + at + 2, big);
    const std::uint32_t length = Get32(head + at + 4, big);
    if (tag == 0xFFFEE000u) return length == 0xFFFFFFFFu || at + 8 + std::int64_t(length) <= fileSize;
    return tag == 0xFFFEE0DDu && length == 0;
}

struct ElementReading {
    bool big = false;
    bool explicitVr = false;
};

// The elements at the start of the head read one way: the first `whole` of them each with a
// value representation it allows (explicit readings) and a length that ends inside the head (the
// last of them inside the file), each of a larger tag than the one before, and the next one's tag,
// where the head holds it, larger still. An element of open length (only a sequence may have one)
// ends the test with what was seen; the file's end after a whole element does too.
bool ElementsChain(const unsigned char* head, std::int64_t have, std::int64_t fileSize, ElementReading how,
                   int whole) {
    std::int64_t at = 0;
    std::uint32_t last = 0;
    for (int n = 0;; ++n) {
        if (at == fileSize && n > 0) return true;
        if (at + 4 > have) return n >= whole;
        const std::uint32_t tag = (std::uint32_t(Get16(head + at, how.big)) << 16) | Get16(head + at + 2, how.big);
        if (n > 0 && tag <= last) return false;
        if (n == whole) return true;
        if (at + 12 > have) return false;
        last = tag;
        std::int64_t header = 8;
        std::uint32_t length = 0;
        bool sequence = false;
        const unsigned char* vr = head + at + 4;
        if (how.explicitVr) {
            if (!ValueRepresentation(vr)) return false;
            sequence = vr[0] == 'S' && vr[1] == 'Q';
            if (LongValueRepresentation(vr)) {
                if (vr[2] != 0 || vr[3] != 0) return false;
                length = Get32(head + at + 8, how.big);
                header = 12;
            } else {
                length = Get16(head + at + 6, how.big);
            }
        } else {
            length = Get32(head + at + 4, how.big);
        }
        if (length == 0xFFFFFFFFu)
            return how.explicitVr ? sequence : OpensSequence(head, have, at + header, fileSize, how.big);
        at += header + length;
        if (at > fileSize) return false;
        // Only the last element judged may run on past the head (a long comment, a sequence).
        if (at > have) return n + 1 == whole;
    }
}

// An image of a data set needs the pixel module (group 0028), and its elements ascend, so its
// first group lies between the meta header's 0002 and 0028; so does nothing that begins with a
// magic of another format or with text.
bool PlausibleFirstGroup(unsigned group) { return group >= 0x0002 && group <= 0x0028 && group % 2 == 0; }

// The head begins as a file of a format the imaging library reads, or as a RIFF (sound, video,
// WebP) or GIF file.
bool OtherFormatMagic(const unsigned char* head, std::int64_t have) {
    return imaging::KnowsImageFormat(head, static_cast<std::size_t>(have)) || HasAt(head, 0, "RIFF") ||
           HasAt(head, 0, "GIF8");
}

// A data set of group 0008 first is judged by its first element and the next tag, as every
// ACR-NEMA stream was; one of another group by its first two elements. A meta header without
// its preamble is explicit little endian, as DCMTK reads it.
bool LooksLikeDicom(const unsigned char* head, std::int64_t have, std::int64_t fileSize) {
    if (have >= kPart10HeadSize && std::memcmp(head + 128, "DICM", 4) == 0) return true;
    if (have < 12 || OtherFormatMagic(head, have)) return false;
    const std::int64_t size = fileSize < 0 ? have : fileSize;
    constexpr ElementReading kReadings[] = {{false, false}, {false, true}, {true, true}};
    for (const ElementReading how : kReadings) {
        const unsigned group = Get16(head, how.big);
        if (group == 0x0002 && (how.big || !how.explicitVr)) continue;
        if (!PlausibleFirstGroup(group)) continue;
        if (ElementsChain(head, have, size, how, group == 0x0008 ? 1 : 2)) return true;
    }
    return false;
}

// The inflated data begins as a little-endian TIFF whose first directory libtiff can read: it
// lies inside the data, whole, and holds entries. The reader stands behind the head's `have`
// bytes; a directory further on is looked for as far as the inflating of the file would go
// (maxRatio times its size).
bool InflatedTiff(const unsigned char* head, long long have, GzipReader* gz, std::int64_t fileSize) {
    if (!HasAt(head, 0, "II") || have < 8 || head[2] != 42 || head[3] != 0) return false;
    const std::uint64_t directory = Get32(head + 4, false);
    if (directory < 8 || directory > static_cast<std::uint64_t>(fileSize) * InflateLimits{}.maxRatio) return false;
    const std::uint64_t read = static_cast<std::uint64_t>(have);
    unsigned char count[2];
    std::uint64_t at = read;
    if (directory + 2 <= read) {
        std::memcpy(count, head + directory, 2);
    } else {
        if (directory < read || !gz->Skip(directory - read) || gz->ReadFull(count, 2) != 2) return false;
        at = directory + 2;
    }
    const unsigned entries = Get16(count, false);
    if (entries == 0) return false;
    const std::uint64_t end = directory + 2 + 12ull * entries;
    return end <= at || gz->Skip(end - at);
}

// A block of key lines behind the data of a plain file, as the suffix reader finds it.
bool HasSuffixBlock(int fd, std::int64_t fileSize) {
    unsigned char tail[kv::kSuffixTrailerSize];
    if (fileSize < kv::kSuffixTrailerSize ||
        ReadAt(fd, tail, kv::kSuffixTrailerSize, fileSize - kv::kSuffixTrailerSize) != kv::kSuffixTrailerSize)
        return false;
    const std::int64_t count = kv::FileTrailerCount(tail, fileSize);
    if (count < 0) return false;
    std::string lines(static_cast<std::size_t>(count), '\0');
    if (ReadAt(fd, lines.data(), count, fileSize - kv::kSuffixTrailerSize - count) != count) return false;
    kv::SuffixList list{};
    const int parsed = kv::ParseSuffixLines(lines.data(), count, &list);
    kv::SuffixFree(&list);
    return parsed != 0;
}

// The kind from the file's head (up to kDicomProbeSize bytes, have of them) and, where the head
// leaves it open, from what the descriptor gives: the TIFF directory, the first inflated bytes,
// the suffix block at the end. The descriptor is the caller's; a gzip file's reading takes it.
ImageFileType Classify(int* fd, const unsigned char* head, std::int64_t have, std::int64_t fileSize) {
    if (HasAt(head, 2, "STOE")) return kFileTypeStoe;
    if (HasAt(head, 2, "RRAW")) return kFileTypeRraw;

    if (const int tiff = ProbeTiff(*fd, head)) return tiff;

    if (HasAt(head, 0, "P5") || HasAt(head, 0, "P2")) return kFileTypePgm;
    if (HasAt(head, 0, "PRW") || HasAt(head, 0, "PRF") || HasAt(head, 0, "PRC")) return kFileTypePrintCapture;
    if (HasAt(head, 0, "ZQDERM")) return kFileTypeDermaCollection;
    if (HasAt(head, 0, "ZQDCMS")) return kFileTypeDicomCollection;

    if (head[0] == 0x1F && head[1] == 0x8B) {
        if (platform::SeekDescriptor(*fd, 0, SEEK_SET) != 0) return kFileTypeNone;
        GzipReader gz(GzipReader::OwnedDescriptor{std::exchange(*fd, -1)});
        unsigned char inflated[kPart10HeadSize];
        const long long n = gz.ReadFull(inflated, sizeof inflated);
        if (n < kFileTypeProbeSize) return kFileTypeNone;
        // A DICOM file whose preamble holds a TIFF header is a TIFF, as it is uncompressed; a
        // preamble that only begins like one (its directory beyond the data) leaves it DICOM.
        if (InflatedTiff(inflated, n, &gz, fileSize)) return kFileTypeGzipTiff;
        if (n == kPart10HeadSize && HasAt(inflated, 128, "DICM")) return kFileTypeDicom;
        return ClassifyInflated(inflated);
    }

    if (LooksLikeDicom(head, have, fileSize)) return kFileTypeDicom;
    return HasSuffixBlock(*fd, fileSize) ? kFileTypeWithSuffix : kFileTypeNone;
}

}  // namespace

bool LooksLikeDicomFile(const char* path) {
    if (!path || !*path) return false;
    const int fd = platform::OpenDescriptor(path, platform::OpenFlags::Read);
    if (fd < 0) return false;
    unsigned char head[kDicomProbeSize];
    const std::int64_t have = ReadAt(fd, head, kDicomProbeSize, 0);
    const bool dicom = LooksLikeDicom(head, have, platform::DescriptorSize(fd));
    platform::CloseDescriptor(fd);
    return dicom;
}

ImageFileType DetectImageFileType(const char* path) {
    if (!path || !*path) return kFileTypeNone;
    int fd = platform::OpenDescriptor(path, platform::OpenFlags::Read);
    if (fd < 0) return kFileTypeNone;
    unsigned char head[kDicomProbeSize];
    const std::int64_t have = ReadAt(fd, head, kDicomProbeSize, 0);
    const ImageFileType type =
        have < kFileTypeProbeSize ? kFileTypeNone : Classify(&fd, head, have, platform::DescriptorSize(fd));
    if (fd >= 0) platform::CloseDescriptor(fd);
    return type;
}

}  // namespace document
