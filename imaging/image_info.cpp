/*
 * Describes an image's format, compression, size, pages and tiles to a caller that wants no
 * pixels. A path is opened and handed on as an open file, whose remaining bytes are read into
 * memory for DescribeImageData. There a TIFF is described from its page layout, while other
 * formats take their codes from the detected format and their size from decoding page 1. The
 * result is built in a local record, so a failed call leaves the caller's unchanged.
 */
#include "imaging/image_info.h"

#include <memory>
#include <new>

#include "imaging/codecs.h"
#include "imaging/image_file.h"
#include "platform/file_names.h"

namespace imaging {
namespace {

int TiffCompressionCode(int tag) {
    switch (tag) {
    case 1: return kCompressionNone;
    case 32773: return kCompressionPackBits;
    case 2: return kCompressionHuffman;
    case 3: return kCompressionGroup3;
    case 4: return kCompressionGroup4;
    case 6:
    case 7: return kCompressionJpeg;
    case 5: return kCompressionLzw;
    case 8:
    case 32946: return kCompressionDeflate;
    case 32809:
    case 32771: return kCompressionRle;
    default: return -1;  // a name the tables do not have
    }
}

int DescribeTiff(const std::uint8_t* d, std::size_t size, ImageFileInfo* info) {
    detail::TiffPageLayout layout;
    if (!detail::ReadTiffPageLayout(d, size, 1, &layout)) return kErrorCorruptData;
    info->formatCode = kFormatTiff;
    // A tag without a table entry gives -1 here and the call still succeeds, so kOk does not
    // promise a valid compression code.
    info->compressionCode = TiffCompressionCode(layout.compression);
    info->width = layout.width;
    info->height = layout.height;
    info->bitsPerPixel = layout.bits;
    info->pages = detail::CountTiffPages(d, size);
    info->tilesAcross = layout.tilesAcross;
    info->tilesDown = layout.tilesDown;
    return kOk;
}

int FormatAndCompression(detail::FileFormat format, const std::uint8_t* d, std::size_t size, ImageFileInfo* info) {
    using detail::FileFormat;
    switch (format) {
    case FileFormat::Bmp: {
        // The four bytes at offset 30 end at byte 34, so shorter data counts as uncompressed; 1
        // and 2 are the format's run-length modes.
        const std::uint32_t compression = size >= 34 ? detail::GetU32LE(d + 30) : 0;
        info->formatCode = kFormatBmp;
        info->compressionCode = compression == 1 || compression == 2 ? kCompressionRle : kCompressionNone;
        return kOk;
    }
    case FileFormat::Jpeg: info->formatCode = kFormatJpeg; info->compressionCode = kCompressionJpeg; return kOk;
    case FileFormat::Png: info->formatCode = kFormatPng; info->compressionCode = kCompressionDeflate; return kOk;
    case FileFormat::Pcx: info->formatCode = kFormatPcx; info->compressionCode = kCompressionRle; return kOk;
    case FileFormat::Pnm:
        // P2 and P5 are the grey maps; P6, for example, gets format code 0 and still returns kOk.
        info->formatCode = d[1] == '2' || d[1] == '5' ? kFormatPgm : 0;
        info->compressionCode = kCompressionNone;
        return kOk;
    default: return kErrorUnknownFormat;
    }
}

}  // namespace

int DescribeImageData(const void* data, std::size_t size, ImageFileInfo* info) {
    if (!info) return kErrorArgument;
    const auto* d = static_cast<const std::uint8_t*>(data);
    if (!d || !size) return kErrorCorruptData;
    ImageFileInfo described;
    const detail::FileFormat format = detail::DetectFormat(d, size);
    int rc = format == detail::FileFormat::Tiff ? DescribeTiff(d, size, &described)
                                                 : FormatAndCompression(format, d, size, &described);
    if (rc != kOk) return rc;
    if (format != detail::FileFormat::Tiff) {
        // The other codecs learn the bitmap header only by decoding.
        ImageHandle image = 0;
        if ((rc = LoadPage(d, size, 1, &image)) != kOk) return rc;
        // Size and depth must be read before the handle is deleted; pages and tile counts keep
        // their defaults of 1.
        GetImageSize(image, &described.width, &described.height, &described.bitsPerPixel);
        DeleteImage(image);
    }
    *info = described;
    return kOk;
}

int DescribeImageFromFile(std::FILE* file, ImageFileInfo* info) {
    if (!file || !info) return kErrorArgument;
    const long at = std::ftell(file);
    long end = -1;
    if (at >= 0 && std::fseek(file, 0, SEEK_END) == 0) end = std::ftell(file);
    // A failed seek to the end leaves end at -1, so this also catches that case and keeps end - at
    // from being negative below.
    if (at < 0 || end < at || std::fseek(file, at, SEEK_SET) != 0) return kErrorOpenFile;
    if (static_cast<unsigned long long>(end - at) > kMaxImageBytes) return kErrorNoMemory;
    const auto size = static_cast<std::size_t>(end - at);
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size ? size : 1]);
    if (!bytes) return kErrorNoMemory;
    const std::size_t got = std::fread(bytes.get(), 1, size, file);
    // Only the bytes really read are described: from position 200 of a 1000-byte file, at most
    // 800. At the end of the file got is 0 and the answer is kErrorCorruptData.
    return DescribeImageData(bytes.get(), got, info);
}

int DescribeImageFile(std::string_view path, ImageFileInfo* info) {
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) return kErrorOpenFile;
    const int rc = DescribeImageFromFile(file, info);
    std::fclose(file);
    return rc;
}

}  // namespace imaging
