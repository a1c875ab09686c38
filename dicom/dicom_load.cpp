#include "dicom/dicom_load.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/progress_status.h"
#include "app/shell_state.h"
#include "app/start_word.h"
#include "base/file_utils.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmjpls/djdecode.h"
#include "dicom/dicom_internal.h"
#include "imaging/image.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "processing/geometry.h"
#include "view/display_lut.h"
#include "xray/pending_gradation.h"

namespace dicom {
namespace {

bool jpegLsRegistered = false;

void Message(const char* text) { platform::MessageBox(text, app::ProgramDisplayName, platform::MB_OK); }

bool StartsWithNoCase(const char* text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return std::strlen(text) >= n && strncasecmp(text, prefix, n) == 0;
}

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

// A pass over page 0 in tenths, reporting base + scale x the tenth before each (no reports for
// frames too small to have a tenth). fn(begin, end) does the work of a stretch.
template <typename Fn>
void Pass(std::uint64_t count, int base, int scale, Fn fn) {
    const std::uint64_t step = count / 10;
    if (step == 0) {
        fn(std::uint64_t{0}, count);
        return;
    }
    for (std::uint64_t begin = 0, k = 0; begin < count; begin += step, ++k) {
        app::ShowProgress(base + scale * static_cast<int>(k));
        fn(begin, std::min(count, begin + step));
    }
}

// The 16-bit window from the file's centre and width (stored-value units), or from the
// pixel range, as the record's window and saved window.
void SetWindow(ImageRecord* r, int windowCount, std::int32_t centre, std::uint16_t width, std::int32_t offset,
               std::int64_t fullRange) {
    const std::int32_t intercept = static_cast<std::int32_t>(std::trunc(r->rescaleIntercept));
    const std::int32_t base = r->xray ? offset : offset - intercept;
    auto voiWindow = [&] {
        r->windowMinimum = 0;
        r->windowMaximum = static_cast<std::int32_t>(fullRange - 1);
        r->windowWidth = static_cast<std::int32_t>(fullRange);
        r->windowCentre = static_cast<std::int32_t>(fullRange / 2) + base;
    };
    if (windowCount == 2) {
        std::int64_t lo = static_cast<std::int64_t>(base) + centre - width / 2;
        std::int64_t hi = static_cast<std::int64_t>(base) + centre + width / 2;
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

// Everything one call holds; released on every way out.
struct LoadState {
    DcmFileFormat* file = nullptr;  // owned until the DicomImage takes it over
    DicomImage* image = nullptr;
    std::uint8_t* display = nullptr;
    ~LoadState() {
        delete image;  // deletes the file format it took over
        delete file;
        std::free(display);
    }
};

// Native pixel data shorter than Rows x Columns x samples x frames: DCMTK would pad it with
// black and show a damaged file as if it were whole.
bool NativePixelDataTooShort(DcmDataset* ds, const DicomAttributes& a) {
    if (DcmXfer(ds->getOriginalXfer()).isEncapsulated()) return false;
    DcmElement* pixels = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, pixels).bad() || !pixels) return false;
    const std::uint64_t frames = static_cast<std::uint64_t>(std::max(std::atoi(a.numberOfFrames), 1));
    Uint16 samples = 1;
    if (ds->findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples == 0) samples = 1;
    const std::uint64_t bits = static_cast<std::uint64_t>(a.rows) * a.columns * samples * a.bitsAllocated * frames;
    return pixels->getLength() < (bits + 7) / 8;
}

}  // namespace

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

int LoadDicomImage(const char* path, ImageRecord* record) {
    if (!path || !record) return kDicomCannotOpen;
    RegisterJpegLsDecoder();
    ImageRecord* r = record;

    // 1-3: the earlier image goes, the pending gradation is consumed.
    ReleaseRecordImage(r);
    xray::PendingGradationRecord& pending = xray::PendingGradation;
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
    r->dicomDate[0] = '\0';
    r->voiTableFlag = 0;

    // 4: the kind of file.
    const std::string native = platform::NativePath(path);
    DicomAttributes a;
    {
        std::FILE* f = std::fopen(native.c_str(), "rb");
        if (!f) return kDicomCannotOpen;
        unsigned char head[132] = {};
        const std::size_t n = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
        std::strcpy(a.kindText, n == sizeof head && std::memcmp(head + 128, "DICM", 4) == 0 ? "DICOM: " : "ACR-NEMA: ");
    }

    // 5: parse.
    LoadState s;
    s.file = new DcmFileFormat;
    if (s.file->loadFile(native.c_str(), EXS_Unknown, EGL_withoutGL, 4096, ERM_autoDetect).bad()) {
        Message("File load error!");
        app::ShowProgress(100);
        return kDicomLoadError;
    }
    DcmDataset* ds = s.file->getDataset();

    // 6: attributes, photometric flags, window.
    ReadDicomAttributes(ds, &a, r);
    const bool palette = StartsWithNoCase(a.photometric, "PALETTE COLOR");
    const bool colour = a.photometric[0] && !StartsWithNoCase(a.photometric, "MONOCHROME");
    const bool monochrome1 = strcasecmp(a.photometric, "MONOCHROME1") == 0;
    const bool isSigned = a.pixelRepresentation == 1;
    const std::int32_t offset = isSigned ? 32768 : 0;
    // Values above bit 15 cannot reach the 16-bit buffers; signed values span all 16 bits once
    // they carry their offset.
    const int highBit = std::min<int>(a.highBit, 15);
    const std::int64_t fullRange = isSigned ? 65536 : std::int64_t{2} << highBit;
    const std::int32_t centre = static_cast<std::int32_t>(Truncated(a.windowCenter));
    const std::uint16_t width = static_cast<std::uint16_t>(static_cast<std::int64_t>(Truncated(a.windowWidth)));
    int windowCount = 0;
    if (a.hasWindowCenter) {
        windowCount = 1;
        if (a.hasWindowWidth) ++windowCount;
    }
    const std::uint8_t displayXor = monochrome1 ? 0xFF : 0x00;

    // 7: frame size, palette and lookup tables.
    const std::uint64_t pixels = static_cast<std::uint64_t>(a.rows) * a.columns;
    const std::uint64_t frameSize = pixels * (colour ? 3 : 1);
    DicomPalette pal;
    if (ReadDicomTables(ds, r, false, &pal) != 0) return kDicomNoTableMemory;

    // 8
    if (a.rows < 2 || a.columns < 2) {
        if (app::OperatingMode != 12) Message("No image data (row and/or col < 2)!");
        app::ShowProgress(100);
        FreeTables(r);
        return kDicomLoadError;
    }

    if (NativePixelDataTooShort(ds, a)) {
        Message("File load error!");
        app::ShowProgress(100);
        FreeTables(r);
        return kDicomLoadError;
    }

    // 9: the rendering object, which owns the file format from here on.
    unsigned long flags = CIF_AcrNemaCompatibility | CIF_MayDetachPixelData | CIF_TakeOverExternalDataset;
    if (!colour && !palette) flags |= CIF_WrongPaletteAttributeTags | CIF_UsePresentationState;
    else if (pal.large) flags |= CIF_WrongPaletteAttributeTags;
    s.image = new (std::nothrow) DicomImage(s.file, ds->getOriginalXfer(), flags, 0, 0);
    if (!s.image) {
        Message("Out of memory!");
        app::ShowProgress(100);
        FreeTables(r);
        return kDicomLoadError;
    }
    s.file = nullptr;
    DicomImage* di = s.image;
    bool statusShown = false;
    if (di->getStatus() != EIS_Normal) {
        Message(DicomImage::getString(di->getStatus()));
        statusShown = true;
    }
    if (di->getOverlayCount() > 0) di->showAllOverlays(EMO_Default, 1.0, 0.5);
    double minimum = 0, maximum = 0;
    if (di->isMonochrome()) di->getMinMaxValues(minimum, maximum, 0);

    // 10: pixel range and the file's values.
    if (isSigned) r->signedPixels = 1;
    std::uint16_t storedMin = static_cast<std::uint16_t>(static_cast<std::int64_t>(minimum) + offset);
    std::uint16_t storedMax = static_cast<std::uint16_t>(static_cast<std::int64_t>(maximum) + offset);
    if (storedMax > fullRange - 1) storedMax = static_cast<std::uint16_t>(fullRange - 1);
    r->smallestPixelValue = storedMin;
    r->largestPixelValue = storedMax;
    if (storedMin == storedMax) {
        r->smallestPixelValue = 0;
        r->largestPixelValue = static_cast<std::int32_t>(fullRange - 1);
    }
    r->inversionWord = monochrome1 ? 0 : 0xFFFF;
    int pages = std::max(std::atoi(a.numberOfFrames), 1);
    if (di->getFrameCount() > 0) pages = std::min<long>(pages, static_cast<long>(di->getFrameCount()));
    r->pageCount = pages;
    r->bitsAllocated = static_cast<std::int16_t>(a.bitsAllocated);
    r->bitsStored = a.bitsStored;
    r->highBit = static_cast<std::int16_t>(a.highBit);
    r->windowWidth = width;
    r->windowCentre = centre;
    r->rescaleIntercept = kv::IniParseDouble(a.rescaleIntercept);
    r->rescaleSlope = kv::IniParseDouble(a.rescaleSlope);

    // 11
    r->cineInterval = FrameTime(a, pages, r->cineInterval);

    // 12
    if (strcasecmp(a.modalityOem, "CR") == 0) r->xray = 1;
    TakeOverDicomAttributes(&a, r);

    // 13: the kind.
    r->keysRead = 1;
    const bool grey16 = a.bitsAllocated > 8 && !colour;
    r->has24BitPlane = colour ? 1 : 0;
    r->has16BitPlane = grey16 ? 1 : 0;
    r->has8BitPlane = !colour && !grey16 ? 1 : 0;
    const int w = a.columns, h = a.rows;
    r->width = w;
    r->height = h;
    r->bitsPerPixel = colour ? 24 : 8;

    // 14: memory for the buffers of every page.
    const std::uint64_t P = static_cast<std::uint64_t>(pages);
    const std::uint64_t histogramBytes = std::uint64_t{kDisplayTableEntries} * 4;
    std::uint64_t need;
    if (grey16) {
        if (!view::BuildDisplayLut(r)) return kDicomNoMemoryCheck;
        need = 2 * P * pixels + 2 * pixels + histogramBytes;
    } else {
        need = P * frameSize + 2 * frameSize + histogramBytes;
    }
    if (!kv::CheckFreeMemory(need)) return kDicomNoMemoryCheck;

    // 15: the shown image.
    imaging::ImageHandle shown = 0;
    if (const int rc = imaging::CreateImage(w, h, colour ? 24 : 8, &shown); rc != imaging::kOk) return rc;
    for (int i = 0; i < 256; ++i) {
        const imaging::PaletteEntry e{static_cast<std::uint8_t>(pal.red[i] / pal.divisor),
                                      static_cast<std::uint8_t>(pal.green[i] / pal.divisor),
                                      static_cast<std::uint8_t>(pal.blue[i] / pal.divisor)};
        imaging::SetPaletteEntry(shown, i, e);
    }

    // 16: buffers, zeroed so that nothing of an earlier use shows.
    s.display = static_cast<std::uint8_t*>(std::calloc(frameSize, 1));
    r->histogram = static_cast<std::uint32_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint32_t)));
    if (grey16) r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(P * frameSize, 2));
    else r->pixelPlane = static_cast<std::uint8_t*>(std::calloc(P * frameSize, 1));
    auto fail = [&](int code) {
        imaging::DeleteImage(shown);
        ReleaseRecordImage(r);
        return code;
    };
    if (!s.display || !r->histogram || (grey16 ? !r->rawBuffer : !r->pixelPlane)) return fail(kDicomLoadError);
    const imaging::Rect rect{0, 0, w - 1, h - 1};
    app::ShowProgress(0);
    auto renderFailed = [&] {
        if (!statusShown)
            Message(DicomImage::getString(di->getStatus() != EIS_Normal ? di->getStatus() : EIS_InvalidImage));
        app::ShowProgress(100);
        return fail(kDicomLoadError);
    };

    if (grey16) {
        // 17: 16-bit grey.
        const int depth = di->getDepth();
        const int bits = depth > 16 ? 16 : depth;
        // The buffer holds stored values plus 32768 for signed data, whatever depth the
        // rendering had.
        const std::uint16_t shift = isSigned && bits > 0 ? static_cast<std::uint16_t>(32768 - (1u << (bits - 1))) : 0;
        std::unique_ptr<std::uint8_t[]> narrow;
        if (bits <= 8) {
            narrow.reset(new (std::nothrow) std::uint8_t[frameSize]);
            if (!narrow) return fail(kDicomLoadError);
        }
        for (std::uint64_t p = 0; p < P; ++p) {
            std::uint16_t* page = r->rawBuffer + p * frameSize;
            if (bits <= 8) {
                if (!di->getOutputData(narrow.get(), frameSize, bits, p, 0)) return renderFailed();
                for (std::uint64_t i = 0; i < frameSize; ++i) page[i] = narrow[i];
            } else if (!di->getOutputData(page, frameSize * 2, bits, p, 0)) {
                return renderFailed();
            }
            if (shift)
                for (std::uint64_t i = 0; i < frameSize; ++i) page[i] = static_cast<std::uint16_t>(page[i] + shift);
        }
        // The window comes from the file or the pixel range, not from the histogram: one pass
        // counts the histogram and maps page 0 straight into the shown image.
        SetWindow(r, windowCount, centre, width, offset, fullRange);
        view::BuildDisplayLut(r);
        std::uint8_t high[kDisplayTableEntries];
        for (int v = 0; v < kDisplayTableEntries; ++v) high[v] = static_cast<std::uint8_t>(r->displayTable[v] >> 8);
        const std::uint16_t* raw = r->rawBuffer;
        std::uint32_t* histogram = r->histogram;
        imaging::ImageBits target;
        const bool direct =
            imaging::GetImageBits(shown, &target) == imaging::kOk && target.stride == static_cast<std::size_t>(w);
        std::uint8_t* display = direct ? target.data : s.display;
        Pass(frameSize, 0, 10, [&](std::uint64_t begin, std::uint64_t end) {
            for (std::uint64_t i = begin; i < end; ++i) {
                const std::uint16_t v = raw[i];
                ++histogram[v];
                display[i] = high[v];
            }
        });
        if (!direct) imaging::WritePixelRect(shown, rect, s.display);
    } else {
        // 18: 8-bit grey and colour.
        for (std::uint64_t p = 0; p < P; ++p)
            if (!di->getOutputData(r->pixelPlane + p * frameSize, frameSize, 8, p, 0)) return renderFailed();
        const std::uint8_t* plane = r->pixelPlane;
        if (!colour) {
            std::uint32_t* histogram = r->histogram;
            std::uint8_t* display = s.display;
            Pass(frameSize, 0, 10, [&](std::uint64_t begin, std::uint64_t end) {
                for (std::uint64_t i = begin; i < end; ++i) {
                    ++histogram[plane[i]];
                    display[i] = static_cast<std::uint8_t>(plane[i] ^ displayXor);
                }
            });
        } else {
            std::memcpy(s.display, plane, frameSize);
        }
        imaging::WritePixelRect(shown, rect, s.display);
        if (colour) imaging::ExchangeRedBlue(shown);
    }
    r->displayImage = shown;

    // 19: the stored orientation of X-ray images.
    if (r->xray && r->suffixList) {
        char text[32] = {};
        kv::SuffixGet(r->suffixList, "DCM_GRD", text, sizeof text);
        switch (std::atoi(text)) {
        case 90: processing::RotateImageTo90(r, 0); break;
        case 180: processing::RotateImageTo180(r, 0); break;
        case 270: processing::RotateImageTo270(r, 0); break;
        default: break;
        }
        kv::SuffixGet(r->suffixList, "DCM_SPX", text, sizeof text);
        if (std::atoi(text) == 1) processing::FlipImageVertical(r, 0);
        kv::SuffixGet(r->suffixList, "DCM_SPY", text, sizeof text);
        if (std::atoi(text) == 1) processing::FlipImageHorizontal(r, 0);
    }

    // 20
    app::ShowProgress(100);
    r->bitsAllocated = static_cast<std::int16_t>(a.bitsAllocated);
    r->bitsStored = a.bitsStored;
    r->highBit = static_cast<std::int16_t>(a.highBit);
    return kDicomOk;
}

}  // namespace dicom
