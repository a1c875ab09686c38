#include "dicom/dicom_load.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "shell/progress_status.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
// Colour, palette and YBR images: registered here, in the loader every build links, because
// the library's own registration object is dropped by an as-needed link.
#include "context/pending_gradation.h"
#include "dcmtk/dcmimage/diregist.h"
#include "dcmtk/dcmjpls/djdecode.h"
#include "dicom/dicom_internal.h"
#include "document/kept_dicom_headers.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "processing/geometry.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace dicom {
namespace {

bool jpegLsRegistered = false;

double Truncated(const char* text) { return std::trunc(kv::IniParseDouble(text)); }

// Frame time in ms by the Frame Increment Pointer; 200 for one page or any other pointer.
double FrameTime(const DicomAttributes& a, int pages, double current) {
    if (pages <= 1 || !a.hasFrameIncrement || a.frameIncrementGroup != 0x0018) return 200.0;
    switch (a.frameIncrementElement) {
    case 0x1063: return Truncated(a.frameTime);
    case 0x0040: {
        const double rate = kv::IniParseDouble(a.cineRate);
        return rate > 0 ? std::trunc(1000 / rate) : current;
    }
    case 0x1066: return Truncated(a.frameDelay);
    case 0x1242: return Truncated(a.actualFrameDuration);
    default: return 200.0;
    }
}

// The 16-bit window from the file's centre and width, or from the pixel range, as the record's
// window and saved window. The buffer holds stored values; the file's centre and width are in
// rescaled units (a CT's Hounsfield units), taken back through intercept and slope.
void SetWindow(ImageRecord* r, const DicomImageValues& v) {
    const std::int32_t intercept = static_cast<std::int32_t>(std::trunc(r->rescaleIntercept));
    const std::int32_t base = r->xray ? v.offset : v.offset - intercept;
    const std::int64_t fullRange = v.fullRange;
    auto voiWindow = [&] {
        r->windowMinimum = 0;
        r->windowMaximum = static_cast<std::int32_t>(fullRange - 1);
        r->windowWidth = static_cast<std::int32_t>(fullRange);
        r->windowCentre = static_cast<std::int32_t>(fullRange / 2) + base;
    };
    if (v.windowCount == 2) {
        // X-ray records and files without a usable slope keep their values as stored.
        const double slope =
            r->xray || !std::isfinite(r->rescaleSlope) || r->rescaleSlope == 0 ? 1.0 : r->rescaleSlope;
        const double centre = (static_cast<double>(v.centre) - (r->xray ? 0 : intercept)) / slope;
        const double half = static_cast<double>(v.width / 2) / std::fabs(slope);
        // A slope near zero sends the window beyond every stored value.
        const auto stored = [&](double value) -> std::int64_t {
            return v.offset + kv::IntegerFromOutside(std::round(value), INT32_MIN, INT32_MAX, kv::OutOfRange::kClamp)
                                  .value_or(value > 0 ? INT32_MAX : INT32_MIN);
        };
        std::int64_t lo = stored(centre - half);
        std::int64_t hi = stored(centre + half);
        if (lo < 0) lo = 0;
        if (hi > 65535) hi = 65535;
        else if (hi < 2) hi = 2;
        if (lo + 2 > hi) lo = hi - 2;
        if (r->voiTableFlag) {
            voiWindow();
        } else {
            r->windowMinimum = static_cast<std::int32_t>(lo);
            r->windowMaximum = static_cast<std::int32_t>(hi);
        }
    } else if (r->voiTableFlag) {
        voiWindow();
    } else {
        r->windowMaximum = r->largestPixelValue;
        r->windowMinimum = r->smallestPixelValue;
        r->windowWidth = r->windowMaximum - r->windowMinimum;
        r->windowCentre = (r->windowMaximum - r->windowMinimum) / 2 + r->windowMinimum + base;
    }
    r->savedWindowMinimum = r->windowMinimum;
    r->savedWindowMaximum = r->windowMaximum;
}

}  // namespace

DicomLoadState::~DicomLoadState() {
    delete image;  // deletes the file format it took over
    delete file;
    std::free(display);
}

// The boxes of the loader speak the user's language, DCMTK's status texts too.
void ShowDicomMessage(const char* text) {
    platform::MessageBox(kv::Translate(text), shell::ProgramDisplayName, platform::MB_OK);
}

// DCMTK's text of an image status (DicomImage::getString), here so that the catalogue has it.
const char* StatusText(EI_Status status) {
    switch (status) {
        case EIS_Normal: return kv::N_("Status OK");
        case EIS_NoDataDictionary: return kv::N_("No data dictionary");
        case EIS_InvalidDocument: return kv::N_("Invalid DICOM document");
        case EIS_MissingAttribute: return kv::N_("Missing attribute");
        case EIS_InvalidValue: return kv::N_("Invalid element value");
        case EIS_NotSupportedValue: return kv::N_("Unsupported element value");
        case EIS_MemoryFailure: return kv::N_("Out of memory");
        case EIS_InvalidImage: return kv::N_("Invalid DICOM image");
        default: return kv::N_("Unspecified");
    }
}

void ClearRecordForDicomLoad(ImageRecord* r) {
    ReleaseRecordImage(r);
    TakePendingGradation(r);
    r->dicomDate[0] = '\0';
    r->voiTableFlag = 0;
}

bool ShowStatusAndOverlays(DicomImage* di) {
    bool shown = false;
    if (di->getStatus() != EIS_Normal) {
        ShowDicomMessage(StatusText(di->getStatus()));
        shown = true;
    }
    if (di->getOverlayCount() > 0) di->showAllOverlays(EMO_Default, 1.0, 0.5);
    return shown;
}

void TakeDicomFileKind(int part10Marker, DicomAttributes* a) {
    std::strcpy(a->kindText, part10Marker ? "DICOM: " : "ACR-NEMA: ");
}

int OpenDicomFile(const std::string& nativePath, DicomAttributes* a, DicomLoadState* s) {
    const int marker = ReadPart10Marker(nativePath);
    if (marker < 0) return kDicomCannotOpen;
    TakeDicomFileKind(marker, a);
    s->file = new DcmFileFormat;
    if (!LoadDicomFileFormat(s->file, nativePath)) {
        ShowDicomMessage("File load error!");
        shell::ShowProgress(100);
        return kDicomLoadError;
    }
    return 0;
}

bool DicomStartsWithNoCase(const char* text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return std::strlen(text) >= n && strncasecmp(text, prefix, n) == 0;
}

int ReadPart10Marker(const std::string& nativePath) {
    // Read through gzip, which passes a plain file unchanged.
    gzFile f = gzopen(nativePath.c_str(), "rb");
    if (!f) return -1;
    unsigned char head[132] = {};
    const int n = gzread(f, head, sizeof head);
    gzclose(f);
    return n == static_cast<int>(sizeof head) && std::memcmp(head + 128, "DICM", 4) == 0 ? 1 : 0;
}

DicomImageValues FormDicomImageValues(const DicomAttributes& a) {
    DicomImageValues v;
    v.palette = DicomStartsWithNoCase(a.photometric, "PALETTE COLOR");
    v.colour = a.photometric[0] && !DicomStartsWithNoCase(a.photometric, "MONOCHROME");
    v.monochrome1 = strcasecmp(a.photometric, "MONOCHROME1") == 0;
    v.isSigned = a.pixelRepresentation == 1;
    v.grey16 = a.bitsAllocated > 8 && !v.colour;
    v.offset = v.isSigned ? 32768 : 0;
    // Values above bit 15 cannot reach the 16-bit buffers; signed values span all 16 bits once
    // they carry their offset.
    const int highBit = std::min<int>(a.highBit, 15);
    v.fullRange = v.isSigned ? 65536 : std::int64_t{2} << highBit;
    const std::optional<std::int32_t> centre = DicomWindowCentre(a.windowCenter);
    const std::optional<std::uint16_t> width = DicomWindowWidth(a.windowWidth);
    v.centre = centre.value_or(0);
    v.width = width.value_or(0);
    if (a.hasWindowCenter && centre) {
        v.windowCount = 1;
        if (a.hasWindowWidth && width) ++v.windowCount;
    }
    v.displayXor = v.monochrome1 ? 0xFF : 0x00;
    return v;
}

bool NativePixelDataTooShort(DcmDataset* ds, const DicomAttributes& a) {
    if (DcmXfer(ds->getOriginalXfer()).isEncapsulated()) return false;
    DcmElement* pixels = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, pixels).bad() || !pixels) return false;
    const std::uint64_t frames = static_cast<std::uint64_t>(DicomFrameCount(a));
    Uint16 samples = 1;
    if (ds->findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples == 0) samples = 1;
    // Samples per pixel, in halves: the subsampled YBR kinds share their two chroma samples
    // between a pair of pixels (4:2:2) or a block of four (4:2:0).
    std::uint64_t halves = 2u * samples;
    if (samples == 3 && (strcasecmp(a.photometric, "YBR_FULL_422") == 0 ||
                         strcasecmp(a.photometric, "YBR_PARTIAL_422") == 0))
        halves = 4;
    else if (samples == 3 && strcasecmp(a.photometric, "YBR_PARTIAL_420") == 0)
        halves = 3;
    const std::uint64_t bits = static_cast<std::uint64_t>(a.rows) * a.columns * halves * a.bitsAllocated * frames / 2;
    return pixels->getLength() < (bits + 7) / 8;
}

int DicomFrameCount(const DicomAttributes& a) {
    return kv::IntegerFromOutside<int>(a.numberOfFrames, kv::OutOfRange::kClamp, 1).value_or(1);
}

namespace {

// The frame size a JPEG or JPEG-LS stream declares in its frame header (SOF): width x height x
// components; 0 when the stream has none before its scan or declares no height.
double JpegFrameSamples(const Uint8* data, std::size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
    std::size_t i = 2;
    while (i + 1 < size) {
        if (data[i] != 0xFF) return 0;
        const Uint8 marker = data[i + 1];
        if (marker == 0xFF) {
            ++i;  // fill byte
            continue;
        }
        i += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xDA || marker == 0xD9 || i + 2 > size) return 0;
        const std::size_t length = std::size_t{data[i]} << 8 | data[i + 1];
        const bool frame = (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
                           marker == 0xF7;
        if (frame) {
            if (length < 8 || i + 8 > size) return 0;
            const double height = data[i + 3] << 8 | data[i + 4], width = data[i + 5] << 8 | data[i + 6];
            return width * height * data[i + 7];
        }
        i += length;
    }
    return 0;
}

}  // namespace

bool EncapsulatedPixelDataTooLarge(DcmDataset* ds, const DicomAttributes& a, std::uint64_t frames) {
    const DcmXfer xfer(ds->getOriginalXfer());
    if (!xfer.isEncapsulated()) return false;
    Uint16 samples = 1;
    if (ds->findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples == 0) samples = 1;
    // In floating point: the product of the header's numbers may exceed 64 bits.
    const double frameSamples = static_cast<double>(a.rows) * a.columns * samples;
    const double frameBytes = frameSamples * std::max(1, (a.bitsAllocated + 7) / 8);
    const std::uint64_t allFrames = static_cast<std::uint64_t>(DicomFrameCount(a));
    bool refused = frameBytes * static_cast<double>(std::min(frames, allFrames)) > double(imaging::kMaxImageBytes);
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (!refused && ds->findAndGetElement(DCM_PixelData, element).good() && element &&
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer.getXfer(), nullptr, sequence).good() &&
        sequence) {
        if (xfer.getXfer() == EXS_RLELossless) {
            // Item 0 is the offset table.
            std::uint64_t fragmentBytes = 0;
            for (unsigned long i = 1; i < sequence->card(); ++i) {
                DcmPixelItem* item = nullptr;
                if (sequence->getItem(item, i).good() && item) fragmentBytes += item->getLength();
            }
            refused = frameBytes * static_cast<double>(allFrames) > static_cast<double>(fragmentBytes) * 64;
        } else {
            // The decoder makes room for the header's size before it reads the stream's own: a
            // first frame smaller than the header declares cannot fill it.
            DcmPixelItem* item = nullptr;
            Uint8* bytes = nullptr;
            if (sequence->card() > 1 && sequence->getItem(item, 1).good() && item && item->getUint8Array(bytes).good() &&
                bytes) {
                const double declared = JpegFrameSamples(bytes, item->getLength());
                refused = declared > 0 && declared < frameSamples;
            }
        }
    }
    if (refused) {
        kv::WriteProtocol(kv::FormatText("DICOM: compressed pixel data of %u x %u x %llu frames refused", a.columns,
                                         a.rows, static_cast<unsigned long long>(allFrames))
                              .c_str());
        ShowDicomMessage(kv::Translate(kDicomTooLargeText));
    }
    return refused;
}

int PixelDataUnusable(DcmDataset* ds, const DicomAttributes& a, std::uint64_t frames) {
    if (a.rows < 2 || a.columns < 2) {
        if (shell::OperatingMode != shell::kModeFileSeries) ShowDicomMessage("No image data (row and/or col < 2)!");
        shell::ShowProgress(100);
        return kDicomLoadError;
    }
    if (NativePixelDataTooShort(ds, a)) {
        ShowDicomMessage("File load error!");
        shell::ShowProgress(100);
        return kDicomLoadError;
    }
    if (EncapsulatedPixelDataTooLarge(ds, a, frames)) {
        shell::ShowProgress(100);
        return kDicomLoadError;
    }
    // No decoder is handed a stream it would read past the end of.
    if (const std::uint64_t cut = JpegLsFrameWithoutEnd(ds, frames)) {
        kv::WriteProtocol(kv::FormatText("DICOM: JPEG-LS frame %llu ends without its end marker: refused as damaged",
                                         static_cast<unsigned long long>(cut))
                              .c_str());
        ShowDicomMessage("File load error!");
        shell::ShowProgress(100);
        return kDicomDamaged;
    }
    return 0;
}

int ShowDicomRenderFailure(DicomImage* di, bool statusShown) {
    const EI_Status status = di && di->getStatus() != EIS_Normal ? di->getStatus() : EIS_InvalidImage;
    if (!statusShown) ShowDicomMessage(StatusText(status));
    return status == EIS_MemoryFailure ? kDicomLoadError : kDicomDamaged;
}

unsigned long DicomImageFlags(const DicomImageValues& v, bool largePalette) {
    unsigned long flags = CIF_AcrNemaCompatibility | CIF_MayDetachPixelData | CIF_TakeOverExternalDataset;
    if (!v.colour && !v.palette) flags |= CIF_WrongPaletteAttributeTags | CIF_UsePresentationState;
    else if (largePalette) flags |= CIF_WrongPaletteAttributeTags;
    return flags;
}

void ReleaseRecordImage(ImageRecord* r) {
    if (imaging::IsValidImage(r->displayImage)) imaging::DeleteImage(r->displayImage);
    r->displayImage = 0;
    std::free(r->pixelPlane);
    std::free(r->rawBuffer);
    std::free(r->histogram);
    r->pixelPlane = nullptr;
    r->rawBuffer = nullptr;
    r->histogram = nullptr;
}

void FreeRecordTables(ImageRecord* r) {
    std::free(r->displayTable);
    std::free(r->voiTable);
    r->displayTable = nullptr;
    r->voiTable = nullptr;
}

void TakePendingGradation(ImageRecord* r) {
    context::PendingGradationRecord& pending = context::PendingGradation;
    if (pending.pending) {
        r->curveType = pending.curveType;
        r->slope = pending.slope;
        r->shift = pending.shift;
    } else {
        r->curveType = 0;
        r->slope = 10000;
        r->shift = 500;
    }
    pending.pending = 0;
}

void StoreDicomPixelMinMax(ImageRecord* r, const DicomImageValues& v, double minimum, double maximum) {
    const std::uint16_t storedMin = static_cast<std::uint16_t>(static_cast<std::int64_t>(minimum) + v.offset);
    std::uint16_t storedMax = static_cast<std::uint16_t>(static_cast<std::int64_t>(maximum) + v.offset);
    if (storedMax > v.fullRange - 1) storedMax = static_cast<std::uint16_t>(v.fullRange - 1);
    r->smallestPixelValue = storedMin;
    r->largestPixelValue = storedMax;
    if (storedMin == storedMax) {
        r->smallestPixelValue = 0;
        r->largestPixelValue = static_cast<std::int32_t>(v.fullRange - 1);
    }
}

void StoreDicomPixelRange(ImageRecord* r, const DicomImageValues& v, const DicomAttributes& a, double minimum,
                          double maximum) {
    if (v.isSigned) r->signedPixels = 1;
    StoreDicomPixelMinMax(r, v, minimum, maximum);
    r->inversionWord = v.monochrome1 ? 0 : 0xFFFF;
    r->bitsAllocated = static_cast<std::int16_t>(a.bitsAllocated);
    r->bitsStored = a.bitsStored;
    r->highBit = static_cast<std::int16_t>(a.highBit);
    r->windowWidth = v.width;
    r->windowCentre = v.centre;
    r->rescaleIntercept = DicomRescaleIntercept(a.rescaleIntercept);
    r->rescaleSlope = kv::IniParseDouble(a.rescaleSlope);
}

void SetDicomImageKind(ImageRecord* r, const DicomImageValues& v, int width, int height) {
    r->keysRead = 1;
    r->has24BitPlane = v.colour ? 1 : 0;
    r->has16BitPlane = v.grey16 ? 1 : 0;
    r->has8BitPlane = !v.colour && !v.grey16 ? 1 : 0;
    r->width = width;
    r->height = height;
    r->bitsPerPixel = v.colour ? 24 : 8;
}

void SetShownPalette(imaging::ImageHandle shown, const DicomPalette& pal) {
    for (int i = 0; i < 256; ++i) {
        const imaging::PaletteEntry e{static_cast<std::uint8_t>(pal.red[i] / pal.divisor),
                                      static_cast<std::uint8_t>(pal.green[i] / pal.divisor),
                                      static_cast<std::uint8_t>(pal.blue[i] / pal.divisor)};
        imaging::SetPaletteEntry(shown, i, e);
    }
}

int Grey16RenderDepth(DicomImage* di) {
    const int depth = di->getDepth();
    return depth > 16 ? 16 : depth;
}

bool RenderGrey16Frame(DicomImage* di, int bits, unsigned long frame, std::uint16_t* out, std::uint64_t samples,
                       bool isSigned, std::uint8_t* narrow) {
    if (bits <= 8) {
        if (!narrow || !di->getOutputData(narrow, samples, bits, frame, 0)) return false;
        for (std::uint64_t i = 0; i < samples; ++i) out[i] = narrow[i];
    } else if (!di->getOutputData(out, samples * 2, bits, frame, 0)) {
        return false;
    }
    // The buffer holds stored values plus 32768 for signed data, whatever depth the rendering
    // had.
    const std::uint16_t shift = isSigned && bits > 0 ? static_cast<std::uint16_t>(32768 - (1u << (bits - 1))) : 0;
    if (shift)
        for (std::uint64_t i = 0; i < samples; ++i) out[i] = static_cast<std::uint16_t>(out[i] + shift);
    return true;
}

namespace {

// The shown image's rows as the pass's target (the same bytes a put of the whole frame writes).
void ShownRows(imaging::ImageHandle shown, const view::ShownByteMapper* high, Grey16Pass* pass) {
    imaging::ImageBits target;
    if (imaging::GetImageBits(shown, &target) != imaging::kOk || target.bitsPerPixel != 8) return;
    pass->high = high;
    pass->shown = target.data;
    pass->shownStride = target.stride;
}

}  // namespace

bool ShowFirstDicomPage(ImageRecord* r, imaging::ImageHandle shown, const DicomImageValues& v,
                        std::uint64_t frameSize, int w, int h, std::uint8_t* scratch) {
    const imaging::Rect rect{0, 0, w - 1, h - 1};
    if (v.grey16) {
        // The window comes from the file or the pixel range, not from the histogram: one pass
        // counts the histogram and maps page 0 straight into the shown image.
        SetWindow(r, v);
        if (!view::BuildDisplayLut(r)) return false;
        std::uint8_t high[kDisplayTableEntries];
        view::DisplayHighBytes(r->displayTable, high);
        const view::ShownByteMapper shownBytes(high, false, r, std::int64_t{w} * h);
        Grey16Pass pass;
        pass.raw = r->rawBuffer;
        pass.width = w;
        pass.height = h;
        pass.histogram = r->histogram;
        ShownRows(shown, &shownBytes, &pass);
        RunGrey16Pass(&pass);
        return true;
    }
    const std::uint8_t* plane = r->pixelPlane;
    if (!v.colour) {
        std::uint32_t* histogram = r->histogram;
        const std::uint8_t displayXor = v.displayXor;
        ForEachTenth(frameSize, 0, 10, [&](std::uint64_t begin, std::uint64_t end) {
            for (std::uint64_t i = begin; i < end; ++i) {
                ++histogram[plane[i]];
                scratch[i] = static_cast<std::uint8_t>(plane[i] ^ displayXor);
            }
        });
    } else {
        std::memcpy(scratch, plane, frameSize);
    }
    imaging::WritePixelRect(shown, rect, scratch);
    if (v.colour) imaging::ExchangeRedBlue(shown);
    return true;
}

namespace {

// Every page of a plain file into the raw buffer, as ShowFirstDicomPage after DicomImage's
// rendering would leave the record and the shown image. With the window known beforehand (the
// file's, or the VOI table's) one pass reads, counts and maps; a window from the pixel range
// needs the range first and maps page 0 in a second pass. inBuffer: the decoded words are in
// the raw buffer already.
bool LoadPlainGrey16Pages(DcmDataset* ds, ImageRecord* r, const DicomAttributes& a, const DicomImageValues& v,
                          imaging::ImageHandle shown, int pages, bool inBuffer) {
    DcmElement* pixels = nullptr;
    if (!inBuffer && (ds->findAndGetElement(DCM_PixelData, pixels).bad() || !pixels)) return false;
    Grey16Pass pass;
    pass.transform = true;
    const int levels = 1 << a.bitsStored;
    pass.map.mask = static_cast<std::uint16_t>(levels - 1);
    if (v.isSigned) {
        pass.map.flip = static_cast<std::uint16_t>(levels / 2);
        pass.map.shift = static_cast<std::uint16_t>(32768 - levels / 2);
    }
    if (inBuffer) {
        // transformed where they lie
    } else if (pixels->valueLoaded()) {
        Uint16* words = nullptr;
        if (pixels->getUint16Array(words).bad() || !words) return false;
        pass.words = words;
    } else {
        pass.element = pixels;
    }
    pass.raw = r->rawBuffer;
    pass.width = a.columns;
    pass.height = a.rows;
    pass.pages = pages;
    pass.histogram = r->histogram;
    const bool windowFirst = v.windowCount == 2 || r->voiTableFlag;
    std::uint8_t high[kDisplayTableEntries];
    const std::int64_t shownPixels = std::int64_t{a.columns} * a.rows;
    std::optional<view::ShownByteMapper> shownBytes;
    if (windowFirst) {
        SetWindow(r, v);
        if (!view::BuildDisplayLut(r)) return false;
        view::DisplayHighBytes(r->displayTable, high);
        shownBytes.emplace(high, false, r, shownPixels);
        ShownRows(shown, &*shownBytes, &pass);
    }
    if (!RunGrey16Pass(&pass)) return false;
    StoreDicomPixelMinMax(r, v, static_cast<double>(pass.minimum) - v.offset, static_cast<double>(pass.maximum) - v.offset);
    if (windowFirst) return true;
    SetWindow(r, v);
    if (!view::BuildDisplayLut(r)) return false;
    view::DisplayHighBytes(r->displayTable, high);
    shownBytes.emplace(high, false, r, shownPixels);
    Grey16Pass map;
    ShownRows(shown, &*shownBytes, &map);
    if (!map.high) return true;
    const std::uint16_t* raw = r->rawBuffer;
    const std::size_t w = a.columns;
    imaging::ParallelRows(
        a.rows,
        [&](int first, int last) {
            for (int y = first; y < last; ++y) (*shownBytes)(raw + y * w, map.shown + y * map.shownStride, a.columns);
        },
        std::max(1, static_cast<int>(65536 / w)));
    return true;
}

}  // namespace

bool ApplyStoredOrientation(ImageRecord* r) {
    if (!r->xray || !r->suffixList) return false;
    const auto key = [r](const char* name) {
        char text[32] = {};
        kv::SuffixGet(r->suffixList, name, text, sizeof text);
        return std::atoi(text);
    };
    const int rotation = key("DCM_GRD");
    const bool vertical = key("DCM_SPX") == 1, horizontal = key("DCM_SPY") == 1;
    processing::RestoreOrientation(r, rotation, vertical, horizontal, 0);
    return rotation == 90 || rotation == 180 || rotation == 270 || vertical || horizontal;
}

void RegisterJpegLsDecoder() {
    if (jpegLsRegistered) return;
    DJLSDecoderRegistration::registerCodecs();
    jpegLsRegistered = true;
}

void UnregisterJpegLsDecoder() {
    if (!jpegLsRegistered) return;
    DJLSDecoderRegistration::cleanup();
    jpegLsRegistered = false;
}

namespace {

// Bytes the buffers of every page take: for 16-bit grey pages the raw words beside
// the shown frame, for the others the pixel planes and two display frames.
std::uint64_t DicomBufferBytes(const DicomImageValues& v, std::uint64_t pages, std::uint64_t pixels,
                               std::uint64_t frameSize) {
    const std::uint64_t histogramBytes = std::uint64_t{kDisplayTableEntries} * 4;
    if (v.grey16) return 2 * pages * pixels + 2 * pixels + histogramBytes;
    return pages * frameSize + 2 * frameSize + histogramBytes;
}

// Room for the pages' buffers, and for a 16-bit grey image its display tables. The display table
// is computed once the pages' window is known; here it only needs its room. A table of the
// record's former window would have left that window's width behind, which stays where the
// pages' window turns out empty.
bool RoomForDicomPages(ImageRecord* r, const DicomImageValues& v, std::uint64_t pages, std::uint64_t pixels,
                       std::uint64_t frameSize) {
    if (v.grey16) {
        if (!view::AllocateDisplayTables(r)) return false;
        if (r->windowMaximum > r->windowMinimum)
            r->windowWidth = static_cast<std::int32_t>(std::int64_t{r->windowMaximum} - r->windowMinimum);
    }
    return kv::CheckFreeMemory(DicomBufferBytes(v, pages, pixels, frameSize));
}

// The page buffers. Every page is written whole before anything reads it, and 16-bit grey pages
// are mapped into the shown image's rows, so only the histogram needs zeroing and only 8-bit and
// colour pages a display frame. Frames decoded ahead become the raw buffer.
bool AllocateDicomBuffers(ImageRecord* r, const DicomImageValues& v, DicomLoadState* s, std::uint64_t pages,
                          std::uint64_t frameSize, std::unique_ptr<std::uint16_t, decltype(&std::free)>* decodedFrames) {
    if (!v.grey16) s->display = static_cast<std::uint8_t*>(std::malloc(frameSize));
    r->histogram = static_cast<std::uint32_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint32_t)));
    if (v.grey16)
        r->rawBuffer =
            *decodedFrames ? decodedFrames->release() : static_cast<std::uint16_t*>(std::malloc(pages * frameSize * 2));
    else r->pixelPlane = static_cast<std::uint8_t*>(std::malloc(pages * frameSize));
    return (v.grey16 || s->display) && r->histogram && (v.grey16 ? r->rawBuffer != nullptr : r->pixelPlane != nullptr);
}

enum class PagesRendered { kAll, kNoRoom, kFailed };

// Every page into the record's buffer through the rendering object.
PagesRendered RenderDicomPages(DicomImage* di, ImageRecord* r, const DicomImageValues& v, std::uint64_t pages,
                               std::uint64_t frameSize) {
    if (v.grey16) {
        const int bits = Grey16RenderDepth(di);
        std::unique_ptr<std::uint8_t[]> narrow;
        if (bits <= 8) {
            narrow.reset(new (std::nothrow) std::uint8_t[frameSize]);
            if (!narrow) return PagesRendered::kNoRoom;
        }
        for (std::uint64_t p = 0; p < pages; ++p)
            if (!RenderGrey16Frame(di, bits, p, r->rawBuffer + p * frameSize, frameSize, v.isSigned, narrow.get()))
                return PagesRendered::kFailed;
    } else {
        for (std::uint64_t p = 0; p < pages; ++p)
            if (!di->getOutputData(r->pixelPlane + p * frameSize, frameSize, 8, p, 0)) return PagesRendered::kFailed;
    }
    return PagesRendered::kAll;
}

// The pixel range, the pages (no more than the rendering object has) and their time, and the
// file's values into the record; the pages.
int TakeDicomValues(ImageRecord* r, const DicomImageValues& v, DicomAttributes* a, DicomImage* di, double minimum,
                    double maximum) {
    StoreDicomPixelRange(r, v, *a, minimum, maximum);
    int pages = DicomFrameCount(*a);
    if (di && di->getFrameCount() > 0) pages = std::min<long>(pages, static_cast<long>(di->getFrameCount()));
    r->pageCount = pages;
    r->cineInterval = FrameTime(*a, pages, r->cineInterval);
    if (strcasecmp(a->modalityOem, "CR") == 0) r->xray = 1;
    TakeOverDicomAttributes(a, r);
    return pages;
}

// Whether the shown image is the first page as the view draws it (8 bits, no shutter).
bool FirstPageShownWhole(const ImageRecord* r, imaging::ImageHandle shown) {
    imaging::ImageBits target;
    return r->currentPage == 0 && view::RendersWithoutShutter(r) &&
           imaging::GetImageBits(shown, &target) == imaging::kOk && target.bitsPerPixel == 8;
}

}  // namespace

DicomImage* MakeRenderingObject(DicomLoadState* s, const DicomImageValues& v, const DicomPalette& pal, bool decoded,
                                unsigned long frames) {
    DcmDataset* ds = s->file->getDataset();
    // A decoded file's pixel data is native now, its compressed form gone.
    const E_TransferSyntax xfer = decoded ? ds->getCurrentXfer() : ds->getOriginalXfer();
    s->image = new (std::nothrow) DicomImage(s->file, xfer, DicomImageFlags(v, pal.large), 0, frames);
    if (!s->image) {
        ShowDicomMessage("Out of memory!");
        shell::ShowProgress(100);
        return nullptr;
    }
    s->file = nullptr;
    return s->image;
}

int LoadDicomImage(const char* path, ImageRecord* record, bool* pageShown) {
    if (pageShown) *pageShown = false;
    if (!path || !record) return kDicomCannotOpen;
    RegisterJpegLsDecoder();
    ImageRecord* r = record;

    ClearRecordForDicomLoad(r);

    // 4, 5: the kind of file, parsed.
    const std::string native = platform::NativePath(path);
    // The identity before the read: a file changed meanwhile is not kept as the one read.
    const std::optional<platform::FileIdentity> identity = platform::IdentifyFile(path);
    DicomAttributes a;
    DicomLoadState s;
    if (const int opened = OpenDicomFile(native, &a, &s)) return opened;
    DcmDataset* ds = s.file->getDataset();
    // The view's tables and the data overlay take the header from here instead of parsing the
    // file a second time.
    if (identity && platform::IdentitySettled(*identity))
        document::KeepDicomHeader(path, *identity, document::HeaderWithoutPixels(*s.file));

    // 6: attributes, photometric flags, window.
    ReadDicomAttributes(ds, &a, r);
    const DicomImageValues v = FormDicomImageValues(a);

    // 7: frame size, palette and lookup tables.
    const std::uint64_t pixels = static_cast<std::uint64_t>(a.rows) * a.columns;
    const std::uint64_t frameSize = pixels * (v.colour ? 3 : 1);
    DicomPalette pal;
    if (ReadDicomTables(ds, r, false, &pal) != 0) return kDicomNoTableMemory;

    // 8
    if (const int unusable = PixelDataUnusable(ds, a, static_cast<std::uint64_t>(DicomFrameCount(a)))) {
        FreeRecordTables(r);
        return unusable;
    }

    // 9: the rendering object, which owns the file format from here on. A plain file needs
    // none: its pixel range comes with its reading when the pages are rendered.
    bool decoded = false;
    std::uint16_t* frames = nullptr;
    const bool plain = PlainGrey16Reading() && TakesPlainGrey16(ds, a, v, &decoded, &frames);
    // Frames decoded ahead become the raw buffer.
    std::unique_ptr<std::uint16_t, decltype(&std::free)> decodedFrames(frames, &std::free);
    DicomImage* di = nullptr;
    bool statusShown = false;
    double minimum = 0, maximum = 0;
    if (!plain) {
        di = MakeRenderingObject(&s, v, pal, decoded, 0);
        if (!di) {
            FreeRecordTables(r);
            return kDicomLoadError;
        }
        statusShown = ShowStatusAndOverlays(di);
        if (di->isMonochrome()) di->getMinMaxValues(minimum, maximum, 0);
    }

    // 10 - 12: pixel range, pages and the file's values.
    const int pages = TakeDicomValues(r, v, &a, di, minimum, maximum);

    // 13: the kind.
    const int w = a.columns, h = a.rows;
    SetDicomImageKind(r, v, w, h);

    // 14: memory for the buffers of every page.
    const std::uint64_t P = static_cast<std::uint64_t>(pages);
    if (!RoomForDicomPages(r, v, P, pixels, frameSize)) return kDicomNoMemoryCheck;

    // 15: the shown image.
    imaging::ImageHandle shown = 0;
    if (const int rc = imaging::CreateImageToFill(w, h, v.colour ? 24 : 8, &shown); rc != imaging::kOk) return rc;
    SetShownPalette(shown, pal);

    // 16: buffers.
    auto fail = [&](int code) {
        imaging::DeleteImage(shown);
        ReleaseRecordImage(r);
        return code;
    };
    if (!AllocateDicomBuffers(r, v, &s, P, frameSize, &decodedFrames)) return fail(kDicomLoadError);
    shell::ShowProgress(0);
    auto renderFailed = [&] {
        const int code = ShowDicomRenderFailure(di, statusShown);
        shell::ShowProgress(100);
        return fail(code);
    };

    // 17, 18: every page into the record's buffer, page 0 onto the shown image.
    if (plain) {
        if (!LoadPlainGrey16Pages(ds, r, a, v, shown, pages, frames != nullptr)) return renderFailed();
    } else if (const PagesRendered rendered = RenderDicomPages(di, r, v, P, frameSize);
               rendered != PagesRendered::kAll) {
        return rendered == PagesRendered::kNoRoom ? fail(kDicomLoadError) : renderFailed();
    }
    if (!plain && !ShowFirstDicomPage(r, shown, v, frameSize, w, h, s.display)) return fail(kDicomNoMemoryCheck);
    r->displayImage = shown;

    // 19: the stored orientation of X-ray images, which leaves the shown page behind.
    const bool turned = ApplyStoredOrientation(r);
    if (pageShown) *pageShown = v.grey16 && !turned && FirstPageShownWhole(r, shown);

    // 20
    shell::ShowProgress(100);
    r->bitsAllocated = static_cast<std::int16_t>(a.bitsAllocated);
    r->bitsStored = a.bitsStored;
    r->highBit = static_cast<std::int16_t>(a.highBit);
    return kDicomOk;
}

}  // namespace dicom
