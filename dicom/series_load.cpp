#include "dicom/series_load.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcfcache.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dicom/dicom_internal.h"
#include "dicom/dicom_load.h"
#include "document/kept_dicom_headers.h"
#include "imaging/image.h"
#include "imaging/image_heap.h"
#include "imaging/parallel.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/progress_status.h"
#include "shell/start_word.h"

namespace dicom {
namespace {

template <std::size_t N>
void SetSeriesText(char (&out)[N], const char* text) {
    kv::CopyStringN(out, text ? text : "", N - 1);
}

void SetSeriesKey(ImageRecord* r, const char* key, const char* value) {
    if (r->suffixList) kv::SuffixSet(r->suffixList, key, value ? value : "");
}

// The unit of a relative X-ray exposure by the manufacturer that wrote it.
const char* ExposureIndexUnit(const char* manufacturer) {
    static const char* const sValue[] = {"fuji", "siemens", "konica", "konicaminolta", "zevo", "kodak_zevo", "philips"};
    for (const char* name : sValue)
        if (strcasecmp(manufacturer, name) == 0) return "S";
    if (strcasecmp(manufacturer, "agfa") == 0) return "lgM";
    if (strcasecmp(manufacturer, "kodak") == 0) return "EI";
    if (strcasecmp(manufacturer, "xcan") == 0) return "X";
    if (strcasecmp(manufacturer, "zevo_kodak") == 0) return "Q";
    return "S";
}

bool PositiveValue(const char* text) { return text && *text && kv::IniParseDouble(text) > 0; }

// What the first page of a series takes from its file: record texts, the exposure-index keys
// and the dose keys; the current patient stays as it is.
void TakeOverSeriesAttributes(const DicomAttributes& a, ImageRecord* r) {
    SetSeriesText(r->source, a.kindText);
    SetSeriesText(r->device, a.modalityOem);

    TakeOverPatientNames(a, r);
    TakeOverPatientId(a, r);
    TakeOverBirthDate(a, r);
    TakeOverImageTimeStamp(a, r);

    switch (a.sex[0]) {
    case 'F': case 'f': SetSeriesText(r->sex, kv::Translate("female")); break;
    case 'M': case 'm': SetSeriesText(r->sex, kv::Translate("male")); break;
    case 'O': case 'o': SetSeriesText(r->sex, kv::Translate("other?")); break;
    default: SetSeriesText(r->sex, kv::Translate("Unknown")); break;
    }
    SetSeriesText(r->pregnancy, std::to_string(a.pregnancy).c_str());

    context::ExposureContextRecord& exposure = context::ExposureContext;
    if (a.patientComments[0]) SetSeriesText(exposure.remark, a.patientComments);
    else if (a.imageType[0]) SetSeriesText(exposure.remark, a.imageType);

    TakeOverPixelSize(a, r);

    SetSeriesText(r->manufacturer, a.manufacturer);
    if (a.lgmValue[0]) {
        SetSeriesText(r->SWERT, a.lgmValue);
        SetSeriesText(r->EUNIT, "lgM");
    } else if (a.relativeExposure[0]) {
        SetSeriesText(r->SWERT, a.relativeExposure);
        SetSeriesText(r->EUNIT, ExposureIndexUnit(a.manufacturer));
    } else {
        SetSeriesText(r->SWERT, a.sensitivity);
        SetSeriesText(r->EUNIT, "S");
    }
    SetSeriesKey(r, "MANU", r->manufacturer);
    SetSeriesKey(r, "EUNIT", r->EUNIT);
    SetSeriesKey(r, "SWERT", r->SWERT);
    if (PositiveValue(a.doseAreaProduct)) {
        SetSeriesKey(r, "DAP1", a.doseAreaProduct);
        SetSeriesKey(r, "DAPUNIT", kv::AnsiToOemText("dGycm\xB2").c_str());
    }
    if (PositiveValue(a.bodyPartThickness)) SetSeriesKey(r, "PCM1", a.bodyPartThickness);
    r->keysRead = 1;
}

}  // namespace

void ApplyDicomSeriesOrientation(ImageRecord* record) {
    if (!record) return;
    // The rotation and flips may touch the layout fields; the file's stay.
    const std::int16_t bitsAllocated = record->bitsAllocated, highBit = record->highBit;
    const std::uint16_t bitsStored = record->bitsStored;
    ApplyStoredOrientation(record);
    record->bitsAllocated = bitsAllocated;
    record->bitsStored = bitsStored;
    record->highBit = highBit;
}

namespace {

// Frame 0 of a file into a page of the series canvas, row by row at the canvas width: a file as
// wide as the canvas renders straight into its page, a narrower one through a frame of its own.
class SeriesFrameRender {
public:
    SeriesFrameRender(DicomImage* di, const DicomAttributes& a, const DicomImageValues& v, int canvasW, int canvasH)
        : di_(di), a_(a), v_(v), samples_(v.colour ? 3 : 1), canvasW_(canvasW),
          fileFrame_(static_cast<std::uint64_t>(a.rows) * a.columns * samples_),
          recordFrame_(static_cast<std::uint64_t>(canvasW) * canvasH * samples_),
          bits_(v.grey16 ? Grey16RenderDepth(di) : 8), direct_(a.columns == canvasW) {}

    std::uint64_t RecordFrame() const { return recordFrame_; }

    // The frames the render goes through; false without room for them.
    bool MakeRoom() {
        if (v_.grey16 && !direct_) {
            wide_.reset(new (std::nothrow) std::uint16_t[fileFrame_]);
            if (!wide_) return false;
        }
        if (v_.grey16 ? bits_ <= 8 : !direct_) {
            narrow_.reset(new (std::nothrow) std::uint8_t[fileFrame_]);
            if (!narrow_) return false;
        }
        return true;
    }

    bool Into(ImageRecord* r, std::uint64_t k) {
        const std::size_t rowSamples = static_cast<std::size_t>(a_.columns) * samples_;
        const std::size_t canvasRow = static_cast<std::size_t>(canvasW_) * samples_;
        if (v_.grey16) {
            std::uint16_t* page = r->rawBuffer + k * recordFrame_;
            std::uint16_t* target = direct_ ? page : wide_.get();
            TakeTarget(target);
            const bool rendered = RenderGrey16Frame(di_, bits_, 0, target, fileFrame_, v_.isSigned, narrow_.get());
            if (rendered && !direct_)
                for (int y = 0; y < a_.rows; ++y)
                    std::memcpy(page + y * canvasRow, target + y * rowSamples, rowSamples * sizeof *page);
            return rendered;
        }
        std::uint8_t* page = r->pixelPlane + k * recordFrame_;
        std::uint8_t* target = direct_ ? page : narrow_.get();
        TakeTarget(target);
        const bool rendered = di_->getOutputData(target, fileFrame_, 8, 0, 0) != 0;
        if (rendered && !direct_)
            for (int y = 0; y < a_.rows; ++y) std::memcpy(page + y * canvasRow, target + y * rowSamples, rowSamples);
        return rendered;
    }

private:
    // A page of the series buffer is written whole the first time, and its memory is taken in one
    // call instead of by a fault for every 4 KB (the page's rows outside a narrower file stay as
    // the allocation cleared them: only the rows the file fills are taken).
    void TakeTarget(void* target) const {
        if (direct_) imaging::TakePagesForWriting(target, fileFrame_ * (v_.grey16 ? 2 : 1));
    }

    DicomImage* di_;
    const DicomAttributes& a_;
    const DicomImageValues& v_;
    const int samples_;
    const int canvasW_;
    const std::uint64_t fileFrame_;
    const std::uint64_t recordFrame_;
    const int bits_;
    const bool direct_;
    std::unique_ptr<std::uint16_t[]> wide_;
    std::unique_ptr<std::uint8_t[]> narrow_;
};

// A later page of a plain file (TakesPlainGrey16) read from its file straight into its page, as
// DicomImage's rendering of frame 0 would leave it there: a DicomImage would only copy its words.
bool ReadPlainPage(DcmDataset* ds, const DicomAttributes& a, const DicomImageValues& v, int canvasW,
                   std::uint16_t* page) {
    DcmElement* pixels = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, pixels).bad() || !pixels) return false;
    Grey16Words m;
    const int levels = 1 << a.bitsStored;
    m.mask = static_cast<std::uint16_t>(levels - 1);
    if (v.isSigned) {
        m.flip = static_cast<std::uint16_t>(levels / 2);
        m.shift = static_cast<std::uint16_t>(32768 - levels / 2);
    }
    const auto map = [m](const std::uint16_t* in, std::uint16_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint16_t>(((in[i] & m.mask) ^ m.flip) + m.shift);
    };
    const std::size_t w = a.columns, canvasRow = static_cast<std::size_t>(canvasW);
    Uint16* words = nullptr;
    if (pixels->valueLoaded() && (pixels->getUint16Array(words).bad() || !words)) return false;
    if (words) {
        for (int y = 0; y < a.rows; ++y) map(words + y * w, page + y * canvasRow, w);
        return true;
    }
    // About 32 KB of words at a time, read into their rows and mapped while still in the cache.
    DcmFileCache cache;
    std::vector<std::uint16_t> rows;
    const int chunk = std::max(1, static_cast<int>(16384 / w));
    if (w == canvasRow) imaging::TakePagesForWriting(page, w * a.rows * 2);
    else rows.resize(static_cast<std::size_t>(chunk) * w);
    for (int y = 0; y < a.rows; y += chunk) {
        const int end = std::min<int>(a.rows, y + chunk);
        const std::size_t n = static_cast<std::size_t>(end - y) * w;
        std::uint16_t* in = rows.empty() ? page + y * w : rows.data();
        if (pixels->getPartialValue(in, static_cast<Uint32>(y * w * 2), static_cast<Uint32>(n * 2), &cache,
                                    EBO_LittleEndian)
                .bad())
            return false;
        for (int row = y; row < end; ++row)
            map(in + static_cast<std::size_t>(row - y) * w, page + row * canvasRow, w);
    }
    return true;
}

// Page 0 makes the record: the series' values and kind, the shown image and zeroed buffers for
// every page of the canvas. A code other than kDicomOk leaves no buffers behind.
int MakeSeriesRecord(DicomImage* di, ImageRecord* r, const DicomAttributes& a, const DicomImageValues& v,
                     const DicomPalette& pal, DicomLoadState* s, int canvasW, int canvasH, std::uint64_t pages,
                     std::uint64_t recordFrame, imaging::ImageHandle* shown) {
    double minimum = 0, maximum = 0;
    if (di->isMonochrome()) di->getMinMaxValues(minimum, maximum, 0);
    StoreDicomPixelRange(r, v, a, minimum, maximum);
    if (strcasecmp(a.modalityOem, "CR") == 0) r->xray = 1;
    TakeOverSeriesAttributes(a, r);
    SetDicomImageKind(r, v, canvasW, canvasH);

    const std::uint64_t histogramBytes = std::uint64_t{kDisplayTableEntries} * 4;
    const std::uint64_t need = (v.grey16 ? 2 * pages + 1 : pages + 1) * recordFrame + histogramBytes;
    if (!kv::CheckFreeMemory(need)) return kDicomNoMemoryCheck;
    if (const int rc = imaging::CreateImage(canvasW, canvasH, v.colour ? 24 : 8, shown); rc != imaging::kOk) return rc;
    SetShownPalette(*shown, pal);
    // Zeroed: the canvas outside a smaller file's rows and columns stays black.
    s->display = static_cast<std::uint8_t*>(std::calloc(recordFrame, 1));
    r->histogram = static_cast<std::uint32_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint32_t)));
    if (v.grey16) r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(pages * recordFrame, 2));
    else r->pixelPlane = static_cast<std::uint8_t*>(std::calloc(pages * recordFrame, 1));
    if (!s->display || !r->histogram || (v.grey16 ? !r->rawBuffer : !r->pixelPlane)) {
        imaging::DeleteImage(*shown);
        ReleaseRecordImage(r);
        return kDicomLoadError;
    }
    // The pages run to hundreds of megabytes of fresh memory, each written once by the thread that
    // reads its file: in large pages they cost a fault for every 2 MB instead of every 4 KB, which
    // was over a third of a series' opening where a fault is dear.
    void* plane = v.grey16 ? static_cast<void*>(r->rawBuffer) : static_cast<void*>(r->pixelPlane);
    const std::size_t planeBytes = pages * recordFrame * (v.grey16 ? 2 : 1);
    if (imaging::MissingPages(plane, planeBytes) > 0) imaging::AdviseLargePages(plane, planeBytes);
    shell::ShowProgress(0);
    return kDicomOk;
}

}  // namespace

SeriesFileRead::SeriesFileRead() = default;
SeriesFileRead::SeriesFileRead(SeriesFileRead&&) noexcept = default;
SeriesFileRead& SeriesFileRead::operator=(SeriesFileRead&&) noexcept = default;
SeriesFileRead::~SeriesFileRead() = default;

bool ReadSeriesFile(const char* path, SeriesFileRead* read) {
    *read = SeriesFileRead{};
    if (!path) return false;
    // The identity before the read: a file changed meanwhile is not kept as the one read.
    read->identity = platform::IdentifyFile(path);
    read->file = std::make_unique<DcmFileFormat>();
    if (document::LoadDicomFileFormat(read->file.get(), platform::NativePath(path), &read->start)) return true;
    read->file.reset();
    return false;
}

int LoadDicomFrame(const char* path, ImageRecord* record, int pageCount, int pageIndex, std::uint16_t canvasWidth,
                   std::uint16_t canvasHeight) {
    return LoadDicomFrame(path, record, pageCount, pageIndex, canvasWidth, canvasHeight, nullptr);
}

struct SeriesPageReads::Page {
    std::unique_ptr<DcmFileFormat> file;
    DicomAttributes a;
    DicomImageValues v;
    int canvasW = 0;
    int index = 0;
};

SeriesPageReads::SeriesPageReads() = default;
SeriesPageReads::~SeriesPageReads() = default;

int ReadSeriesPages(ImageRecord* record, SeriesPageReads* later) {
    if (!record || !later) return -1;
    std::vector<std::unique_ptr<SeriesPageReads::Page>>& pages = later->pages_;
    // Files differ in how long their reads wait: each thread takes the next page until none is left.
    std::vector<char> failed(pages.size(), 0);
    std::atomic<std::size_t> next{0};
    imaging::ParallelRows(static_cast<int>(pages.size()), [&](int, int) {
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < pages.size();) {
            SeriesPageReads::Page& p = *pages[k];
            const std::uint64_t frame = static_cast<std::uint64_t>(record->width) * record->height;
            failed[k] = !ReadPlainPage(p.file->getDataset(), p.a, p.v, p.canvasW,
                                       record->rawBuffer + static_cast<std::uint64_t>(p.index) * frame);
            p.file.reset();
        }
    }, 1);
    int first = -1;
    for (std::size_t k = 0; k < pages.size() && first < 0; ++k)
        if (failed[k]) first = pages[k]->index;
    pages.clear();
    if (first >= 0) {
        ShowDicomRenderFailure(nullptr, false);
    } else if (later->lastPageTaken_) {
        ApplyDicomSeriesOrientation(record);
    }
    later->lastPageTaken_ = false;
    shell::ShowProgress(100);
    return first;
}

int LoadDicomFrame(const char* path, ImageRecord* record, int pageCount, int pageIndex, std::uint16_t canvasWidth,
                   std::uint16_t canvasHeight, SeriesFileRead* read, SeriesPageReads* later) {
    // A header read before is this call's however it ends.
    std::unique_ptr<DcmFileFormat> readFile = read ? std::move(read->file) : nullptr;
    if (!path || !record) return kDicomCannotOpen;
    ImageRecord* r = record;
    const bool first = pageIndex == 0;
    // A later page goes into the buffers the first page built for pageCount pages.
    if (pageCount < 1 || pageIndex < 0 || pageIndex >= pageCount) return kDicomLoadError;
    if (!first && (pageIndex >= r->pageCount || !imaging::IsValidImage(r->displayImage) ||
                   (r->has16BitPlane ? !r->rawBuffer : !r->pixelPlane)))
        return kDicomLoadError;
    RegisterJpegLsDecoder();

    if (first) ClearRecordForDicomLoad(r);

    const std::optional<platform::FileIdentity> identity = readFile ? read->identity : platform::IdentifyFile(path);
    DicomAttributes a;
    DicomLoadState s;
    if (readFile) {
        TakeDicomFileKind(read->start.part10Marker, &a);
        s.file = readFile.release();
    } else if (const int opened = OpenDicomFile(platform::NativePath(path), &a, &s)) {
        return opened;
    }
    DcmDataset* ds = s.file->getDataset();
    // The page steps and the overlay take this page's header from here instead of its file.
    if (identity && platform::IdentitySettled(*identity))
        document::KeepDicomHeader(path, *identity, document::HeaderWithoutPixels(*s.file));

    // The image's date is the last file's that has one.
    char date[sizeof r->dicomDate];
    std::memcpy(date, r->dicomDate, sizeof date);
    ReadDicomAttributes(ds, &a, r);
    if (!r->dicomDate[0]) std::memcpy(r->dicomDate, date, sizeof date);
    const DicomImageValues v = FormDicomImageValues(a);

    DicomPalette pal;
    if (ReadDicomTables(ds, r, false, &pal) != 0) return kDicomNoTableMemory;
    auto refuse = [&](int code) {
        if (first) FreeRecordTables(r);
        return code;
    };
    // Only the first frame is decoded.
    if (const int unusable = PixelDataUnusable(ds, a, 1)) return refuse(unusable);

    // The page must fit the record: page 0 its canvas, a later page the kind and canvas of
    // page 0.
    const int canvasW = first ? (canvasWidth ? canvasWidth : a.columns) : r->width;
    const int canvasH = first ? (canvasHeight ? canvasHeight : a.rows) : r->height;
    if (!first && (v.grey16 ? !r->has16BitPlane : v.colour ? !r->has24BitPlane : !r->has8BitPlane))
        return refuse(kDicomPageDoesNotFit);
    if (a.columns > canvasW || a.rows > canvasH) return refuse(kDicomPageDoesNotFit);

    // A later page of a plain file needs no rendering object: its words go straight into the page.
    bool decoded = false;
    const bool last = pageIndex == pageCount - 1;
    const bool plain = !first && v.grey16 && PlainGrey16Reading() && TakesPlainGrey16(ds, a, v, &decoded);
    if (plain && later) {
        auto page = std::make_unique<SeriesPageReads::Page>();
        page->file.reset(s.file);
        s.file = nullptr;
        page->a = a;
        page->v = v;
        page->canvasW = canvasW;
        page->index = pageIndex;
        later->pages_.push_back(std::move(page));
        later->lastPageTaken_ = later->lastPageTaken_ || last;
        return kDicomOk;
    }
    if (plain) {
        if (!ReadPlainPage(ds, a, v, canvasW, r->rawBuffer + static_cast<std::uint64_t>(pageIndex) * canvasW * canvasH)) {
            const int code = ShowDicomRenderFailure(nullptr, false);
            shell::ShowProgress(100);
            return code;
        }
        if (last) ApplyDicomSeriesOrientation(r);
        shell::ShowProgress(100);
        return kDicomOk;
    }
    DicomImage* di = MakeRenderingObject(&s, v, pal, decoded, 1);
    if (!di) return refuse(kDicomLoadError);
    const bool statusShown = ShowStatusAndOverlays(di);

    SeriesFrameRender render(di, a, v, canvasW, canvasH);
    if (!render.MakeRoom()) return refuse(kDicomLoadError);
    const std::uint64_t recordFrame = render.RecordFrame();

    imaging::ImageHandle shown = 0;
    if (first) {
        if (const int rc = MakeSeriesRecord(di, r, a, v, pal, &s, canvasW, canvasH,
                                            static_cast<std::uint64_t>(pageCount), recordFrame, &shown);
            rc != kDicomOk)
            return refuse(rc);
    }

    if (!render.Into(r, static_cast<std::uint64_t>(pageIndex))) {
        const int code = ShowDicomRenderFailure(di, statusShown);
        shell::ShowProgress(100);
        if (first) {
            imaging::DeleteImage(shown);
            ReleaseRecordImage(r);
        }
        return refuse(code);
    }

    if (first) {
        if (!ShowFirstDicomPage(r, shown, v, recordFrame, canvasW, canvasH, s.display)) {
            imaging::DeleteImage(shown);
            ReleaseRecordImage(r);
            return refuse(kDicomNoMemoryCheck);
        }
        r->displayImage = shown;
    }
    if (last && later) later->lastPageTaken_ = true;
    else if (last) ApplyDicomSeriesOrientation(r);
    shell::ShowProgress(100);
    return kDicomOk;
}

}  // namespace dicom
