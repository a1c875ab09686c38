#include "document/file_type.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/suffix_block.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "document/gzip_reader.h"
#include "imaging/image_file.h"
#include "platform/file_names.h"
#include "platform/paths.h"

namespace document {
namespace {

bool HasAt(const unsigned char* head, int offset, const char* magic) {
    return std::memcmp(head + offset, magic, std::strlen(magic)) == 0;
}

// Reads up to count bytes of the file's start; the count read, -1 when it cannot be opened.
int ReadHead(const char* path, unsigned char* head, int count) {
    const int fd = platform::OpenDescriptor(path, O_RDONLY);
    if (fd < 0) return -1;
    int total = 0;
    while (total < count) {
        const long long n = platform::ReadDescriptor(fd, head + total, static_cast<std::size_t>(count - total));
        if (n <= 0) break;
        total += static_cast<int>(n);
    }
    platform::CloseDescriptor(fd);
    return total;
}

// 19 for an uncompressed 16-bit grey TIFF, 8 for any other TIFF, 0 when it is no TIFF.
int ProbeTiff(const char* path) {
    imaging::TiffLayout layout;
    if (!imaging::ProbeTiffLayout(path, &layout)) return 0;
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

// ---- DICOM ----

bool LoadsAsDicom(const char* path) {
    DcmFileFormat file;
    const std::string native = platform::NativePath(path);
    return file.loadFile(OFFilename(native.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).good();
}

bool HasSuffixBlock(const char* path) {
    kv::SuffixList list{};
    const int found = kv::ReadSuffixBlock(path, &list, nullptr);
    kv::SuffixFree(&list);
    return found != 0;
}

}  // namespace

ImageFileType DetectImageFileType(const char* path) {
    if (!path || !*path) return kFileTypeNone;
    unsigned char head[kFileTypeProbeSize];
    if (ReadHead(path, head, kFileTypeProbeSize) < kFileTypeProbeSize) return kFileTypeNone;

    if (HasAt(head, 2, "STOE")) return kFileTypeStoe;
    if (HasAt(head, 2, "RRAW")) return kFileTypeRraw;

    if (const int tiff = ProbeTiff(path)) return tiff;

    if (HasAt(head, 0, "P5") || HasAt(head, 0, "P2")) return kFileTypePgm;
    if (HasAt(head, 0, "PRW") || HasAt(head, 0, "PRF") || HasAt(head, 0, "PRC")) return kFileTypePrintCapture;
    if (HasAt(head, 0, "ZQDERM")) return kFileTypeDermaCollection;
    if (HasAt(head, 0, "ZQDCMS")) return kFileTypeDicomCollection;

    if (head[0] == 0x1F && head[1] == 0x8B) {
        unsigned char inflated[kFileTypeProbeSize];
        GzipReader gz(path);
        if (gz.ReadFull(inflated, sizeof inflated) < kFileTypeProbeSize) return kFileTypeNone;
        return ClassifyInflated(inflated);
    }

    if (LoadsAsDicom(path)) return kFileTypeDicom;
    return HasSuffixBlock(path) ? kFileTypeWithSuffix : kFileTypeNone;
}

}  // namespace document
