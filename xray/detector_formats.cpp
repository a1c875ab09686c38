/*
 * Works out which detector an image comes from, brings its pixels into a 16-bit grey buffer and
 * converts the values to one convention. Raw kinds take two steps: ReadRawDetectorLayout checks
 * sizes, border and data offset against the file, then ReadRawDetectorPixels fills a buffer the
 * caller has sized from that layout. File kinds go through LoadDetectorFile instead, which uses
 * the DICOM or TIFF loader and completes the ImageRecord. ApplyDetectorValueConvention belongs
 * after either route, since it inverts the loaded values in place. The reading functions return 0
 * on success, or write a protocol line and return a kRawReader code.
 */
#include "xray/detector_formats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "dicom/dicom_load.h"
#include "imaging/image.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "processing/grid_suppression.h"
#include "processing/organ_program.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "xray/raw_display.h"
#include "xray/raw_pipeline.h"
#include "xray/raw_readers.h"

namespace xray {

namespace {

constexpr std::int64_t kZevoHeaderLength = 728;
constexpr std::int64_t kTrixellHeaderLength = 128;
constexpr std::int32_t kDrTechDefaultWidth = 2048, kDrTechDefaultHeight = 2560, kDrTechDefaultPixelSize = 168;
constexpr std::int32_t kTrixellPixelSize = 143;

// Hands the code straight back, so a caller can log and leave in one return statement; a null path
// is logged as empty text.
int DetectorFormatFailure(const char* function, int code, const char* what, const char* path) {
    kv::WriteProtocol((std::string(function) + ": " + what + ": " + (path ? path : "")).c_str());
    return code;
}

// Header fields are assembled byte by byte, so the host's byte order and alignment play no part.
std::uint32_t DetectorLeU32(const unsigned char* at) {
    // The lowest byte comes first: D8 02 00 00 gives 0xD8 + 0x02 x 256 = 728. Each byte is widened
    // to unsigned before the shift, so a top byte of 0x80 or more does not run into a sign bit.
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}
std::int32_t DetectorLeI32(const unsigned char* at) { return static_cast<std::int32_t>(DetectorLeU32(at)); }
float DetectorLeF32(const unsigned char* at) { return std::bit_cast<float>(DetectorLeU32(at)); }

// The mean of both spacings (mm) in µm, truncated; 0 when it is no number an integer can hold.
std::int32_t ZevoPixelSize(float first, float second) {
    // Dividing the sum by 0.002 is the mean times 1000: two spacings of 0.125 mm give 0.25 / 0.002
    // = 125.
    const double micrometres = (static_cast<double>(first) + static_cast<double>(second)) / 0.002;
    return kv::IntegerFromOutside<std::int32_t>(micrometres, kv::OutOfRange::kAbsent).value_or(0);
}

// Reads up to size bytes, however the system splits the read; the count that arrived.
std::int64_t ReadDetectorBytes(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const long long got = platform::ReadDescriptor(fd, bytes + done, size - done);
        // A result of zero or below ends the loop without an error of its own, so callers must
        // compare the returned count with the size they asked for.
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// Owns the descriptor for one scope, so each early return in the readers closes the file. Copying
// is deleted because two owners would close the same descriptor twice.
struct DetectorFile {
    int fd = -1;
    explicit DetectorFile(const char* path) : fd(path ? platform::OpenDescriptor(path, platform::OpenFlags::Read) : -1) {}
    ~DetectorFile() {
        if (fd >= 0) platform::CloseDescriptor(fd);
    }
    DetectorFile(const DetectorFile&) = delete;
    DetectorFile& operator=(const DetectorFile&) = delete;
};

void SwapDetectorPixelsToHost(std::uint16_t* values, std::size_t count) {
    // The pixels are stored low byte first, so only a big-endian host has to swap them, turning
    // 0x3412 into 0x1234; elsewhere the function does nothing.
    if constexpr (std::endian::native == std::endian::big)
        for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::uint16_t>(values[i] << 8 | values[i] >> 8);
    else
        (void)values, (void)count;
}

// Widened to 64 bits before multiplying: 50000 x 50000 x 2 is 5,000,000,000 and would not fit into
// 32 bits.
std::int64_t DetectorPixelBytes(const RawDetectorLayout& l) { return std::int64_t{l.fullWidth} * l.fullHeight * 2; }

// Each value v of the twenty slices through convert, progress 5 x k after slice k.
template <typename Convert>
void ConvertDetectorValues(std::uint16_t* raw, std::size_t count, Convert convert) {
    for (int k = 0; k < 20; ++k) {
        // Multiplying before dividing makes each slice begin where the last one ended, without
        // gaps: for count = 30 the first slices are 0 to 1 and 1 to 3, and the last ends at 30.
        // With fewer than 20 values some slices are simply empty.
        const std::size_t begin = count * k / 20, end = count * (k + 1) / 20;
        for (std::size_t i = begin; i < end; ++i) raw[i] = convert(raw[i]);
        shell::ShowProgress(5 * k);
    }
}

}  // namespace

// The order of the tests matters: the Kodak setting overrides the DRTRNT, TRXRNT and AGFRNT words
// but not the three before it. "DRTRNT" gives Kodak with kodakReader set and DrTech without. A
// null or unknown word ends at Zevo unless the Kodak setting is on.
DetectorKind ChooseDetectorKind(const char* startWord, bool kodakReader) {
    const char* word = startWord ? startWord : "";
    // Only the first six characters are compared, so anything that follows them in the start word
    // is ignored.
    auto is = [word](const char* name) { return std::strncmp(word, name, 6) == 0; };
    if (is("TROENT")) return DetectorKind::Thales;
    if (is("CROENT")) return DetectorKind::Icr;
    if (is("XROENT")) return DetectorKind::Xcan;
    if (kodakReader) return DetectorKind::Kodak;
    if (is("DRTRNT")) return DetectorKind::DrTech;
    if (is("TRXRNT")) return DetectorKind::Trixell;
    if (is("AGFRNT")) return DetectorKind::QuiltoAgfa;
    return DetectorKind::Zevo;
}

// Separates the two loading routes: ReadRawDetectorLayout refuses these kinds and LoadDetectorFile
// refuses all others.
bool IsFileKind(DetectorKind kind) {
    return kind == DetectorKind::Thales || kind == DetectorKind::Icr || kind == DetectorKind::Xcan ||
           kind == DetectorKind::Kodak;
}

// Each flag matters for one kind only: readerExposureIndex for Kodak and zevoHeaderFile for Zevo,
// which leaves the switch by its break and gets its name at the end.
const char* DetectorManufacturer(DetectorKind kind, bool zevoHeaderFile, bool readerExposureIndex) {
    switch (kind) {
        case DetectorKind::Thales:
            return "THALES";
        case DetectorKind::Icr:
            return "ICR";
        case DetectorKind::Xcan:
            return "XCAN";
        case DetectorKind::Kodak:
            return readerExposureIndex ? "KODAK" : "KODAK_ZEVO";
        case DetectorKind::DrTech:
            return "DRTech";
        case DetectorKind::Trixell:
            return "Trixell";
        case DetectorKind::QuiltoAgfa:
            return "QUILTO-AGFA";
        case DetectorKind::Zevo:
            break;
    }
    return zevoHeaderFile ? "ZEVO_KODAK" : "ZEVO";
}

const char* DetectorModality(DetectorKind kind) {
    // These are the DICOM modality codes for computed radiography (CR) and digital radiography
    // (DX).
    return kind == DetectorKind::Kodak || kind == DetectorKind::Zevo ? "CR" : "DX";
}

// The result is built in a local layout and copied out only after the last check, so a failure
// leaves the caller's structure untouched. The width, height and pixelSize arguments serve the
// files without a header; Trixell and Zevo header files bring their own values.
int ReadRawDetectorLayout(DetectorKind kind, const char* path, std::int32_t width, std::int32_t height,
                          std::int32_t pixelSize, bool zevoHeaderFile, RawDetectorLayout* layout) {
    constexpr const char* kFunction = "ReadRawDetectorLayout";
    if (!layout || IsFileKind(kind)) return DetectorFormatFailure(kFunction, kRawReaderCannotOpen, "no raw kind", path);
    RawDetectorLayout l;
    DetectorFile file(path);
    if (file.fd < 0)
        return DetectorFormatFailure(kFunction, kRawReaderCannotOpen, "Image file couldn't be opened", path);
    const std::int64_t fileLength = platform::DescriptorSize(file.fd);
    if (fileLength < 0)
        return DetectorFormatFailure(kFunction, kRawReaderCannotOpen, "Image file couldn't be opened", path);

    switch (kind) {
        case DetectorKind::Zevo:
            l.border = shell::PixelClean.oxOff;
            if (zevoHeaderFile) {
                unsigned char header[33] = {};
                const std::int64_t got = ReadDetectorBytes(file.fd, header, sizeof header);
                // The first four bytes must hold the header's own length. This is tested before
                // the file length, so a file of the wrong type brings the message on screen, while
                // one that merely breaks off is only logged.
                if (got < 4 || DetectorLeU32(header) != kZevoHeaderLength) {
                    DetectorFormatFailure(kFunction, kRawReaderCannotOpen, "Error in file header", path);
                    kv::ShowCodedMessage("11326", kv::N_("Error in file header!"), "");
                    return kRawReaderCannotOpen;
                }
                if (got < static_cast<std::int64_t>(sizeof header) || fileLength < kZevoHeaderLength)
                    return DetectorFormatFailure(kFunction, kRawReaderDataShort, "file shorter than its header", path);
                l.fullWidth = DetectorLeI32(header + 8);
                l.fullHeight = DetectorLeI32(header + 12);
                l.pixelSize = ZevoPixelSize(DetectorLeF32(header + 16), DetectorLeF32(header + 20));
                l.dataOffset = kZevoHeaderLength;
                // Any other value in this byte leaves the layout's default depth.
                // ApplyDetectorValueConvention needs the same distinction to choose between 65535
                // - v and 4095 - v.
                if (header[32] == 16) {
                    l.highBit = 15;
                    l.bitsStored = 16;
                    l.sixteenBit = true;
                }
            } else {
                l.fullWidth = width;
                l.fullHeight = height;
                l.pixelSize = pixelSize;
            }
            break;
        case DetectorKind::DrTech:
            l.fullWidth = width;
            l.fullHeight = height;
            // One missing size replaces both, because a single given side says nothing reliable
            // about the other: 3000 x 0 becomes 2048 x 2560.
            if (width == 0 || height == 0) {
                l.fullWidth = kDrTechDefaultWidth;
                l.fullHeight = kDrTechDefaultHeight;
            }
            l.pixelSize = pixelSize == 0 ? kDrTechDefaultPixelSize : pixelSize;
            l.highBit = 13;
            l.bitsStored = 14;
            l.border = processing::PipelineSettings.bildrand;
            break;
        case DetectorKind::Trixell: {
            unsigned char header[36] = {};
            // The 36 bytes read reach just past the last field used, the gap at offset 32.
            if (fileLength < kTrixellHeaderLength || ReadDetectorBytes(file.fd, header, sizeof header) < 36)
                return DetectorFormatFailure(kFunction, kRawReaderDataShort, "file shorter than its header", path);
            l.fullWidth = DetectorLeI32(header + 4);
            l.fullHeight = DetectorLeI32(header + 8);
            const std::int32_t gap = DetectorLeI32(header + 32);
            // The header constant is 64 bits wide, so the sum cannot overflow however large the
            // gap is. A gap of 512 puts the first pixel at byte 640.
            if (gap < 0 || kTrixellHeaderLength + gap > fileLength)
                return DetectorFormatFailure(kFunction, kRawReaderHeaderUnreadable, "gap outside the file", path);
            l.dataOffset = kTrixellHeaderLength + gap;
            l.pixelSize = kTrixellPixelSize;
            l.highBit = 13;
            l.bitsStored = 14;
            l.border = shell::PixelClean.txOff;
            break;
        }
        case DetectorKind::QuiltoAgfa:
            l.fullWidth = width;
            l.fullHeight = height;
            l.pixelSize = pixelSize;
            l.highBit = 15;
            l.bitsStored = 16;
            l.sixteenBit = true;
            break;
        default:
            break;
    }

    // The reads below trust these numbers for their buffers and row copies.
    if (l.fullWidth <= 0 || l.fullHeight <= 0)
        return DetectorFormatFailure(kFunction, kRawReaderHeaderUnreadable, "image size not positive", path);
    // At least one column and one row must remain: a border of 20 is refused for a width of 40 but
    // leaves one column at 41. The product is taken in 64 bits so that a huge border cannot wrap
    // round and pass.
    if (l.border < 0 || std::int64_t{l.border} * 2 >= l.fullWidth || std::int64_t{l.border} * 2 >= l.fullHeight)
        return DetectorFormatFailure(kFunction, kRawReaderHeaderUnreadable, "border too wide for the image", path);
    // A longer file is accepted and the bytes after the pixels are ignored. An image of 2048 x
    // 2560 needs 10,485,760 bytes after the offset.
    if (fileLength - l.dataOffset < DetectorPixelBytes(l))
        return DetectorFormatFailure(kFunction, kRawReaderDataShort, "file shorter than its pixels", path);
    // The border goes off both sides, so 2048 columns with a border of 10 leave 2028. These
    // reduced sizes are the ones the pixel buffer is measured by.
    l.width = l.fullWidth - 2 * l.border;
    l.height = l.fullHeight - 2 * l.border;
    *layout = l;
    return 0;
}

// The caller provides room for layout.width x layout.height values, not for the full size. After a
// failed read the buffer may be partly filled and must not be used.
int ReadRawDetectorPixels(DetectorKind kind, const char* path, const RawDetectorLayout& layout, std::uint16_t* raw) {
    constexpr const char* kFunction = "ReadRawDetectorPixels";
    const RawDetectorLayout& l = layout;
    // The layout comes from the caller, so its relations are tested again: the row copies below
    // stay inside both buffers only if width and height are exactly the full size less both
    // borders.
    if (!raw || l.fullWidth <= 0 || l.fullHeight <= 0 || l.border < 0 || l.width != l.fullWidth - 2 * l.border ||
        l.height != l.fullHeight - 2 * l.border || l.width <= 0 || l.height <= 0 || l.dataOffset < 0)
        return DetectorFormatFailure(kFunction, kRawReaderHeaderUnreadable, "layout unusable", path);
    DetectorFile file(path);
    if (file.fd < 0)
        return DetectorFormatFailure(kFunction, kRawReaderCannotOpen, "Image file couldn't be opened", path);
    // The file may have changed since its layout was read.
    const std::int64_t fileLength = platform::DescriptorSize(file.fd);
    if (fileLength < 0 || fileLength - l.dataOffset < DetectorPixelBytes(l))
        return DetectorFormatFailure(kFunction, kRawReaderDataShort, "file shorter than its pixels", path);

    const std::size_t fullWidth = static_cast<std::size_t>(l.fullWidth);
    const std::size_t width = static_cast<std::size_t>(l.width);
    const std::size_t height = static_cast<std::size_t>(l.height);
    const std::size_t border = static_cast<std::size_t>(l.border);
    const std::size_t count = width * height;
    // Without a border the file's rows follow each other just as they do in the buffer, so one
    // read goes straight into it.
    if (l.border == 0) {
        if (platform::SeekDescriptor(file.fd, l.dataOffset, SEEK_SET) != l.dataOffset ||
            ReadDetectorBytes(file.fd, raw, count * 2) != static_cast<std::int64_t>(count * 2))
            return DetectorFormatFailure(kFunction, kRawReaderDataShort, "file shorter than its pixels", path);
    } else {
        // Only the rows inside the border are read, a block of rows at a time, so that the whole
        // file never has to be held beside the image.
        const std::int64_t first = l.dataOffset + static_cast<std::int64_t>(border * fullWidth * 2);
        // The start lies behind the border rows at the top; the left and right border columns are
        // still read and are dropped while copying.
        if (platform::SeekDescriptor(file.fd, first, SEEK_SET) != first)
            return DetectorFormatFailure(kFunction, kRawReaderDataShort, "file shorter than its pixels", path);
        const std::size_t rowBytes = fullWidth * 2;
        // A block holds about 4 MiB: rows of 2048 pixels take 4096 bytes, which makes 1024 rows.
        // The lower limit of 1 keeps the loop moving for very wide rows, and the upper one avoids
        // a block larger than the image.
        const std::size_t blockRows = std::clamp<std::size_t>((std::size_t{1} << 22) / rowBytes, 1, height);
        std::unique_ptr<std::uint16_t[]> block(new (std::nothrow) std::uint16_t[blockRows * fullWidth]);
        if (!block) return DetectorFormatFailure(kFunction, kRawReaderNoMemory, "out of memory", path);
        for (std::size_t row = 0; row < height; row += blockRows) {
            // The last block is usually shorter: 2540 rows in blocks of 1024 are read as 1024,
            // 1024 and 492.
            const std::size_t rows = std::min(blockRows, height - row);
            if (ReadDetectorBytes(file.fd, block.get(), rows * rowBytes) != static_cast<std::int64_t>(rows * rowBytes))
                return DetectorFormatFailure(kFunction, kRawReaderDataShort, "file shorter than its pixels", path);
            for (std::size_t r = 0; r < rows; ++r)
                std::memcpy(raw + (row + r) * width, block.get() + r * fullWidth + border, width * 2);
        }
    }
    // The byte order has to be right before the next step, which compares or replaces pixels by
    // their value.
    SwapDetectorPixelsToHost(raw, count);
    if (kind == DetectorKind::DrTech) ReplaceSaturatedPixels(raw, count, processing::PipelineSettings.maxpix);
    return 0;
}

// Fills the caller's record from a DICOM file (Thales, Kodak) or a 16-bit TIFF (Icr, Xcan). The
// pixelSize argument is used only for TIFF, while DICOM images keep what the loader set; ei360
// matters only for Kodak. The grey values are not inverted here.
int LoadDetectorFile(DetectorKind kind, const char* path, ImageRecord* record, std::int32_t pixelSize,
                     const char* sensitivity, bool* sixteenBit, const char* ei360) {
    constexpr const char* kFunction = "LoadDetectorFile";
    if (!record || !IsFileKind(kind))
        return DetectorFormatFailure(kFunction, kRawReaderCannotOpen, "no file kind", path);
    const bool dicomKind = kind == DetectorKind::Thales || kind == DetectorKind::Kodak;
    if ((dicomKind ? dicom::LoadDicomImage(path, record) : LoadTiff16Image(path, record)) != 0)
        return DetectorFormatFailure(kFunction, kRawReaderCannotOpen, "loader failed", path);
    // Everything after the loader works on 16-bit grey values; a colour or 8-bit file has none.
    if (!record->rawBuffer || record->width <= 0 || record->height <= 0)
        return DetectorFormatFailure(kFunction, kRawReaderCannotOpen, "no 16-bit grey image", path);

    bool sixteen = true;
    if (dicomKind) {
        // Thales images always lose the border, Kodak images only while the reader setting is on.
        if (kind == DetectorKind::Thales || shell::CrReader.kodak) {
            const int b = shell::PixelClean.oxOff;
            const int w = record->width, h = record->height;
            if (b < 0 || 2 * b >= w || 2 * b >= h)
                return DetectorFormatFailure(kFunction, kRawReaderHeaderUnreadable, "border too wide for the image",
                                             path);
            if (b > 0) {
                const std::size_t count = std::size_t(w) * h;
                std::unique_ptr<std::uint16_t[]> copy(new (std::nothrow) std::uint16_t[count]);
                if (!copy) {
                    // The display image made by the loader is given up too, and its handle is
                    // cleared so that the record does not keep one that is no longer valid.
                    if (imaging::IsValidImage(record->displayImage)) imaging::DeleteImage(record->displayImage);
                    record->displayImage = 0;
                    return DetectorFormatFailure(kFunction, kRawReaderNoMemory, "out of memory", path);
                }
                std::memcpy(copy.get(), record->rawBuffer, count * 2);
                // The remaining rows are closed up to the new width. For w = 100 and b = 1, row 0
                // moves from index 101 to 0 and row 1 from 201 to 98.
                const int cutWidth = w - 2 * b, cutHeight = h - 2 * b;
                for (int row = 0; row < cutHeight; ++row)
                    std::memcpy(record->rawBuffer + std::size_t(row) * cutWidth,
                                copy.get() + std::size_t(row + b) * w + b, std::size_t(cutWidth) * 2);
                // Comes after the copying, which still needs the old width to find its source
                // rows.
                SetRawImageSize(record, cutWidth, cutHeight);
            }
        }
        sixteen = record->bitsStored == 16;
    } else {
        // The TIFF route has no depth or spacing from a header here, so the full 16 bits and the
        // caller's pixel size are entered.
        record->bitsAllocated = 16;
        record->highBit = 15;
        record->bitsStored = 16;
        record->pixelSize = pixelSize;
    }

    const processing::OrganProgramData& organ = processing::OrganProgram;
    // Source and target are the same buffer, so the result replaces the loaded values. It runs
    // after the cut and therefore gets the reduced size.
    if (organ.Raster == 1)
        processing::SuppressRaster(record->rawBuffer, record->rawBuffer, static_cast<std::uint16_t>(record->width),
                                   static_cast<std::uint16_t>(record->height), organ.rmodus, organ.rpfa, organ.rcmodus,
                                   organ.rcleanf);

    record->detectorType[0] = '\0';
    record->deviceNumber[0] = '\0';
    record->serialNumber[0] = '\0';
    kv::CopyText(record->sensitivity, sensitivity ? sensitivity : "");
    const bool exposureIndex = shell::CrReader.expoIndex != 0;
    kv::CopyText(record->manufacturer, DetectorManufacturer(kind, false, exposureIndex));
    if (kind == DetectorKind::Kodak && exposureIndex) {
        kv::CopyText(record->EUNIT, "EI");
        // A value the record already carries wins; ei360 only fills in when that is empty or
        // parses as zero, so "0.00" counts as missing. The suffix list gets the same text to keep
        // both in step.
        if ((!record->SWERT[0] || kv::IniParseDouble(record->SWERT) == 0.0) && ei360 && ei360[0]) {
            kv::CopyText(record->SWERT, ei360);
            if (record->suffixList) kv::SuffixSet(record->suffixList, "SWERT", record->SWERT);
        }
    }
    record->inversionWord = 0;
    // The window spans the whole 16-bit range, whatever depth the image really uses.
    record->windowMinimum = 0;
    record->windowMaximum = 65535;
    if (sixteenBit) *sixteenBit = sixteen;
    return 0;
}

// Call this once per image: it works in place, and a second pass would turn inverted values back
// again. The four kinds that return at once keep their values as they were read.
void ApplyDetectorValueConvention(DetectorKind kind, bool sixteenBit, std::uint16_t* raw, std::size_t count) {
    if (!raw) return;
    switch (kind) {
        case DetectorKind::Thales:
        case DetectorKind::DrTech:
        case DetectorKind::Trixell:
        case DetectorKind::QuiltoAgfa:
            return;
        case DetectorKind::Icr:
        case DetectorKind::Xcan:
        case DetectorKind::Kodak:
        case DetectorKind::Zevo:
            break;
    }
    // Icr and Xcan are inverted over 16 bits whatever sixteenBit says; for Kodak and Zevo the flag
    // decides. A value of 1000 becomes 64535.
    if (kind == DetectorKind::Icr || kind == DetectorKind::Xcan || sixteenBit) {
        ConvertDetectorValues(raw, count, [](std::uint16_t v) { return static_cast<std::uint16_t>(65535 - v); });
    } else if (kind == DetectorKind::Kodak) {
        // Only the low 12 bits count, so the result stays within 0 to 4095: 5000 is masked to 904
        // and becomes 3191.
        ConvertDetectorValues(raw, count,
                              [](std::uint16_t v) { return static_cast<std::uint16_t>(4095 - (v & 4095)); });
    } else {
        // A value beyond 12 bits means the transmission went wrong; it is taken as full scale
        // (4095, so 0 once inverted) and the user is warned once for the image.
        bool overflow = false;
        // The lambda is passed by value, so the flag is captured by reference to be visible after
        // the loop. Here 1000 becomes 3095, while 5000 is limited to 4095 and ends as 0.
        ConvertDetectorValues(raw, count, [&overflow](std::uint16_t v) {
            if (v > 4095) {
                overflow = true;
                v = 4095;
            }
            return static_cast<std::uint16_t>(4095 - v);
        });
        if (overflow)
            kv::ShowCodedMessage("11669",
                                 kv::N_("The image transmission was incorrect and the image has to be repeated if "
                                        "necessary.!\nTest the system with a test image first.\nStop working at "
                                        "this work station if the error occurs repeatedly and inform the service "
                                        "personnel!"),
                                 "");
    }
}

}  // namespace xray
