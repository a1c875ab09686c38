// Opening a file into an image document, by the application-wide open mode.
#include "opening/open_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "context/archive_requests.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "dicom/dicom_load.h"
#include "document/display_services.h"
#include "document/file_type.h"
#include "document/gzip_reader.h"
#include "document/image_loading.h"
#include "document/kolvan32_doc.h"
#include "document/own_formats.h"
#include "document/suffix_keys.h"
#include "imaging/allocation_watch.h"
#include "imaging/image_file.h"
#include "imaging/image_options.h"
#include "opening/series_open.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "processing/filter_history.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "view/mammography_arrangement.h"
#include "view/window_title.h"
#include "xray/raw_loaders.h"

namespace opening {

int HandOverPending = 0;

namespace {

constexpr int kTextOption = imaging::kOptionTextAsImage;

constexpr const char* kCannotOpen = kv::N_("Error when loading image!\nFile cannot be opened!");
constexpr const char* kNoMemory = kv::N_("Error when loading image, insufficient memory!");
constexpr const char* kWrongType = kv::N_("Error when loading image or wrong file type!");
constexpr const char* kRawFailed = kv::N_("Error when loading the raw x-ray image!");
// The display table or the shown image of a loaded raw page could not be made.
constexpr const char* kRenderFailed = "11983";

bool QuietMode() { return shell::OperatingMode == shell::kModeFileSeries || shell::OperatingMode == shell::kModeFileAssignment; }

// The series file being recorded (scanned pages, video stills) holds pages only; its keys stay
// with the series record until it is archived. Shown, it takes them from there: 1 when it did.
int TakeRecordedSeriesKeys(const char* path, kv::SuffixList* list) {
    const ImageRecord* series = shell::pVData;
    if (!series || !series->suffixList || series->suffixList->count == 0 || !list ||
        !platform::IsSameFile(path, series->filePath))
        return 0;
    for (int i = 0; i < series->suffixList->count; ++i) {
        const auto* e = static_cast<const kv::SuffixEntry*>(series->suffixList->items[i]);
        if (e && e->key && e->value) kv::SuffixSet(list, e->key, e->value);
    }
    return 1;
}

bool StartsWith(const char* text, const char* word, std::size_t length) {
    return std::strncmp(text, word, length) == 0;
}

bool EqualNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void FreeFileData(ImageRecord* rec) {
    std::free(rec->fileData);
    rec->fileData = nullptr;
    rec->fileDataSize = 0;
}

// The pixel size of a dermatology image: characters 15 to 20 of "DATA000", in tenths.
void PixelSizeFromData000(ImageRecord* rec) {
    char value[kRecordPathSize];
    kv::SuffixGet(rec->suffixList, "DATA000", value, sizeof value);
    if (std::strlen(value) < 15) return;
    char digits[7] = {};
    std::memcpy(digits, value + 14, 6);
    rec->pixelSize =
        kv::IntegerFromOutside<std::uint16_t>(std::strtod(digits, nullptr) / 10.0, kv::OutOfRange::kAbsent).value_or(0);
}

// The whole (inflated) file, bounded by what the imaging layer accepts. The byte count, -1
// when it cannot be opened, -2 when memory runs out or the data grows beyond the bound.
std::int64_t ReadWholeBounded(const char* path, unsigned char** out) {
    *out = nullptr;
    document::GzipReader reader(path);
    if (!reader.IsOpen()) return -1;
    constexpr std::size_t kChunk = 1 << 20;
    std::size_t capacity = 0, total = 0;
    unsigned char* data = nullptr;
    for (;;) {
        if (total + kChunk > capacity) {
            const std::size_t grown = capacity ? capacity * 2 : kChunk * 4;
            if (grown > imaging::kMaxImageBytes + kChunk || !imaging::AllocationAllowed(grown)) {
                std::free(data);
                return -2;
            }
            auto* bigger = static_cast<unsigned char*>(std::realloc(data, grown));
            if (!bigger) {
                std::free(data);
                return -2;
            }
            data = bigger;
            capacity = grown;
        }
        const long long n = reader.Read(data + total, kChunk);
        if (n < 0) break;  // damaged data ends like a short file
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
        if (total > imaging::kMaxImageBytes) {
            std::free(data);
            return -2;
        }
    }
    *out = data;
    return static_cast<std::int64_t>(total);
}

// Brings the file's image data into the record; 0 or the code of the failure.
bool StartsLikeGzip(const char* path) {
    unsigned char magic[2] = {};
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f) return false;
    const bool gzip = std::fread(magic, 1, 2, f) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    std::fclose(f);
    return gzip;
}

const char* ReadImageData(const char* path, ImageRecord* rec, std::int64_t dataLength) {
    // A compressed file too short to carry a block still counts as compressed (11652).
    if (dataLength < 1 && dataLength != -1 && StartsLikeGzip(path)) dataLength = -1;
    if (dataLength < 1 && dataLength != -1) return "11653";
    if (dataLength == -1) {
        unsigned char* data = nullptr;
        const std::int64_t n = ReadWholeBounded(path, &data);
        if (n == -1) return "11651";
        if (n < 0) return "11981";
        rec->fileData = data;
        rec->fileDataSize = n;
        rec->dataLength = static_cast<std::int32_t>(n);
        if (n < 20) {
            FreeFileData(rec);
            rec->dataLength = 0;
            return "11652";
        }
        return nullptr;
    }
    if (!imaging::AllocationAllowed(static_cast<std::size_t>(dataLength)) ||
        !kv::CheckFreeMemory(static_cast<std::uint64_t>(dataLength)))
        return "11980";
    rec->fileData = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(dataLength)));
    if (!rec->fileData) return "11980";
    document::GzipReader reader(path);
    if (!reader.IsOpen()) {
        FreeFileData(rec);
        return "11651";
    }
    const long long n = reader.ReadFull(rec->fileData, static_cast<std::size_t>(dataLength));
    rec->fileDataSize = n > 0 ? n : 0;
    return nullptr;
}

// The kinds whose own reader reads the file, whatever the imaging library would make of it.
bool HasOwnReader(document::ImageFileType t) {
    switch (t) {
        case document::kFileTypeStoe:
        case document::kFileTypeGzipStoe:
        case document::kFileTypeRraw:
        case document::kFileTypeGzipRraw:
        case document::kFileTypeDicom:
        case document::kFileTypeGzipDicom:
        case document::kFileTypePrintCapture:
        case document::kFileTypeGzipPrintCapture: return true;
        default: return false;
    }
}

// For a kind with its own reader: the refusals of ReadImageData, without reading the data.
// *libraryReads stays true when the imaging library's probe could still find an image in the
// data (its head names a format the library decodes, or only a whole read tells the inflated
// size); then the data is read and probed as for any other kind. Otherwise the probe would find
// nothing and the kind's reader reads the file alone. 0 or the code of the refusal.
const char* CheckDataForOwnReader(const char* path, std::int64_t dataLength, const std::vector<unsigned char>& inflated,
                                  bool* libraryReads) {
    *libraryReads = true;
    if (dataLength < 1 && dataLength != -1 && StartsLikeGzip(path)) return nullptr;
    if (dataLength < 1 && dataLength != -1) return "11653";
    if (dataLength == -1) return nullptr;
    if (!imaging::AllocationAllowed(static_cast<std::size_t>(dataLength)) ||
        !kv::CheckFreeMemory(static_cast<std::uint64_t>(dataLength)))
        return "11980";
    const auto headSize = static_cast<std::size_t>(std::min<std::int64_t>(dataLength, imaging::kFormatSignatureBytes));
    if (!inflated.empty()) {
        *libraryReads = imaging::KnowsImageFormat(inflated.data(), std::min(headSize, inflated.size()));
        return nullptr;
    }
    document::GzipReader reader(path);
    if (!reader.IsOpen()) return "11651";
    unsigned char head[imaging::kFormatSignatureBytes];
    const long long n = reader.ReadFull(head, headSize);
    *libraryReads = imaging::KnowsImageFormat(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    return nullptr;
}

}  // namespace

void ClassifySource(ImageRecord* rec, bool exact) {
    char source[32], device[32];
    kv::SuffixGet(rec->suffixList, "T-Quelle", source, sizeof source);
    kv::SuffixGet(rec->suffixList, "T-Geraet", device, sizeof device);
    auto is = [&](const char* word) {
        return exact ? std::strncmp(source, word, 10) == 0 : StartsWith(source, word, std::strlen(word));
    };
    if (is("STILLVIDEO")) {
        if (StartsWith(device, "CT", 2) || StartsWith(device, "MR", 2)) rec->tomography = 1;
        else rec->stillVideo = 1;
    } else if (is("ROENTGEN")) {
        rec->xray = 1;
        rec->tomography = 1;
    } else if (is("OPTSCANNER")) {
        rec->opticalScanner = 1;
    } else if (is("TOMOGRAPH")) {
        rec->tomography = 1;
    } else if (is("DERMAVIDEO")) {
        rec->dermatology = 1;
    }
}

void CollageLayout(int configuredColumns, int pages, int* columns, int* rows) {
    if (pages < 1) pages = 1;
    if (configuredColumns != 0 && configuredColumns < pages) {
        *columns = configuredColumns;
        *rows = (pages + configuredColumns - 1) / configuredColumns;
    } else if (configuredColumns != 0) {
        *columns = pages;
        *rows = 1;
    } else {
        *columns = *rows = static_cast<int>(std::sqrt(static_cast<double>(pages)));
        while (*columns * *rows < pages) ++*columns;
    }
}

int DocumentKind(const ImageRecord& rec) {
    int kind = 0;
    if (rec.seriesDocument) {
        kind = rec.pageCount < 2 ? 1 : 2;
        if (rec.localiserPath[0]) kind = 3;
    }
    if (rec.dicomSeries) kind = 4;
    if (EqualNoCase(rec.modality, "MG")) {
        for (const char* o : {"P\\L", "P\\FL", "P\\FR", "P\\F"})
            if (EqualNoCase(rec.patientOrientation, o)) kind = 5;
        for (const char* o : {"A\\R", "A\\FR", "A\\FL", "A\\F"})
            if (EqualNoCase(rec.patientOrientation, o)) kind = 6;
    }
    return kind;
}

}  // namespace opening

using namespace document;
using namespace opening;

namespace {

using OpenResult = CKolvan32Doc::OpenResult;

// Enters a document whose opening failed, so that its destruction leaves the table as it was.
OpenResult FailureExit(CKolvan32Doc* doc) {
    shell::OpenDocumentTable.Append(doc, 0);
    return OpenResult::kFailed;
}

// Whether the DICOM reader of the last LoadByKind left the current page mapped onto the shown
// image (the opening runs on the interface thread alone).
bool dicomPageShown = false;

// Counts the pages of the file data and notes the largest page; a page of another size or depth
// clears the uniform-pages flag.
void ScanPages(ImageRecord* rec) {
    const std::size_t size = static_cast<std::size_t>(rec->fileDataSize);
    rec->pageCount = imaging::CountPages(rec->fileData, size);
    imaging::ImageHandle scratch = 0;
    for (int i = 1; i <= rec->pageCount; ++i) {
        if (scratch) imaging::DeleteImage(scratch);
        scratch = 0;
        if (imaging::LoadPage(rec->fileData, size, i, &scratch) != 0) continue;
        int w = 0, h = 0, bpp = 0;
        imaging::GetImageSize(scratch, &w, &h, &bpp);
        rec->largestPageWidth = std::max(rec->largestPageWidth, w);
        rec->largestPageHeight = std::max(rec->largestPageHeight, h);
        rec->largestBitsPerPixel = std::max(rec->largestBitsPerPixel, bpp);
        if (w != rec->largestPageWidth || h != rec->largestPageHeight || bpp != rec->largestBitsPerPixel)
            rec->uniformPages = 0;
    }
    if (scratch) imaging::DeleteImage(scratch);
    if (rec->pageCount == 0) rec->pageCount = 1;
}

// The first page into the shown image, or the last with its annotation when the series shows
// the last first; true when the imaging library loaded it.
bool LoadShownPage(ImageRecord* rec) {
    const std::size_t size = static_cast<std::size_t>(rec->fileDataSize);
    int loaded;
    if (shell::Series.lastFirst == 1) {
        rec->currentPage = rec->pageCount - 1;
        loaded = imaging::LoadPage(rec->fileData, size, rec->pageCount, &rec->displayImage);
        char key[16];
        std::snprintf(key, sizeof key, "WM%03d", rec->currentPage);
        kv::SuffixGet(rec->suffixList, key, rec->pageAnnotation, sizeof rec->pageAnnotation);
    } else {
        loaded = imaging::LoadPage(rec->fileData, size, 1, &rec->displayImage);
    }
    return loaded == 0 && imaging::IsValidImage(rec->displayImage);
}

// The keys of an image the imaging library loaded, and its pixel size.
void TakeLibraryImageKeys(ImageRecord* rec, bool suffixRead) {
    if (suffixRead) {
        ClassifySource(rec, false);
        rec->keysRead = 1;
        ReadImageSuffixKeys(rec);
        if (rec->dermatology) PixelSizeFromData000(rec);
        else rec->pixelSize = GetImagePixelSizeUm(rec->displayImage);
    } else {
        rec->pixelSize = GetImagePixelSizeUm(rec->displayImage);
    }
}

// The window of the image as loaded, kept for the reset and for the replay of the history.
void KeepLoadedWindow(ImageRecord* rec) {
    rec->savedWindowMinimum = rec->windowMinimum;
    rec->savedWindowMaximum = rec->windowMaximum;
    rec->replayWindowCentre = rec->windowCentre;
    rec->replayWindowWidth = rec->windowWidth;
}

}  // namespace

CKolvan32Doc::OpenResult CKolvan32Doc::OpenDocument(const char* path) {
    const document::ImageLoadingMark loading;
    if (!CDocument::OnOpenDocument(path)) return OpenResult::kFailed;
    if (!PrepareOpening(path)) return OpenResult::kFailed;

    int mode = shell::OpenMode;
    if (mode > shell::kOpenModeUnprocessedRaw) mode = shell::kOpenModeFilePage;
    bool shownRendered = false;
    OpenResult loaded = OpenResult::kOpened;
    if (mode == shell::kOpenModeByFileKind) {
        loaded = OpenByFileKind(path, &shownRendered);
    } else if (mode == shell::kOpenModeDicomSeries) {
        // The hand-over-pending flag stays: a series that the hand-over opened is never
        // handed over again, even when it holds a single slice.
        shell::OpenMode = shell::kOpenModeByFileKind;
        if (!OpenSeriesOrCollection(this, path, 0)) loaded = FailureExit(this);
    } else if (mode >= shell::kOpenModeDetectorImport && mode <= shell::kOpenModeUnprocessedRaw) {
        loaded = OpenRawImage(path, mode);
    }
    if (loaded != OpenResult::kOpened) return loaded;
    return CommonTail(path, shownRendered);
}

bool CKolvan32Doc::PrepareOpening(const char* path) {
    ImageRecord* rec = &record;
    rec->currentPage = 0;
    rec->pageCount = 1;
    for (auto& name : shell::TomographyList) name[0] = '\0';
    // Marked (and the fetched path emptied) also when the opening fails further on.
    if (context::TakeFetchedArchivePath(path)) rec->archiveFetch = 1;
    if (shell::ModeIn(shell::OperatingMode,
                      {shell::kModeNormal, shell::kModeDiagnosis, shell::kModeImageEditing, shell::kModeSetAside}))
        context::ClearPatientForNewImage();

    shell::DocumentTable& table = shell::OpenDocumentTable;
    if (table.count >= table.capacity) {
        kv::ShowCodedMessage(
            "11629", kv::N_("The maximum amount of images that can be shown at the same time has been attained!"), "");
        return false;
    }
    const struct {
        bool present;
        const char* code;
    } blocks[] = {{suffixListReady != 0, "11717"},
                  {rec->documentedMeasurements != nullptr, "11718"},
                  {rec->imageNames != nullptr, "11719"},
                  {rec->sliceGeometry != nullptr, "11720"}};
    for (const auto& b : blocks) {
        if (!b.present) {
            kv::ShowCodedMessage(b.code, kv::N_("RAM / Disk error"), "ERROR", platform::MB_OK);
            return false;
        }
    }
    std::snprintf(shell::DoseAreaUnitText, sizeof shell::DoseAreaUnitText, "%s", shell::DoseAreaUnitDefault);
    return true;
}

CKolvan32Doc::OpenResult CKolvan32Doc::OpenByFileKind(const char* path, bool* shownRendered) {
    ImageRecord* rec = &record;
    HandOverPending = 0;
    const ImageFileType t = DetectImageFileType(path);
    imaging::SetIntegerOption(kTextOption, 0);
    std::int64_t dataLength = 0;
    // A compressed RRAW file is inflated once: its reader takes the data the block was
    // found in.
    std::vector<unsigned char> inflated;
    const int suffixRead =
        kv::ReadSuffixBlock(path, rec->suffixList, &dataLength, t == kFileTypeGzipRraw ? &inflated : nullptr) ||
        TakeRecordedSeriesKeys(path, rec->suffixList);
    rec->dataLength = static_cast<std::int32_t>(dataLength);
    if (suffixRead) ReadImageSuffixKeys(rec);

    if (t == kFileTypeTiff16) {
        if (xray::LoadTiff16Image(path, rec) != 0) {
            if (!QuietMode()) kv::ShowCodedMessage("11650", kCannotOpen, "");
            return FailureExit(this);
        }
        *shownRendered = true;
        return OpenResult::kOpened;
    }
    auto refuse = [&](const char* code) {
        kv::ShowCodedMessage(
            code, std::strcmp(code, "11980") == 0 || std::strcmp(code, "11981") == 0 ? kNoMemory : kCannotOpen, "");
        return FailureExit(this);
    };
    bool libraryReads = true;
    if (HasOwnReader(t)) {
        if (const char* code = CheckDataForOwnReader(path, dataLength, inflated, &libraryReads)) return refuse(code);
    }
    bool libraryLoaded = false;
    if (!libraryReads) {
        // What the library's probe leaves of data it cannot read: one page and no image.
        rec->pageCount = 1;
        if (shell::Series.lastFirst == 1) {
            rec->currentPage = 0;
            kv::SuffixGet(rec->suffixList, "WM000", rec->pageAnnotation, sizeof rec->pageAnnotation);
        }
    } else {
        if (const char* code = ReadImageData(path, rec, dataLength)) return refuse(code);
        ScanPages(rec);
        libraryLoaded = LoadShownPage(rec);
    }
    if (t == kFileTypeTiff || t == kFileTypeGzipTiff) rec->tiff = 1;
    if (t == kFileTypeRraw || t == kFileTypeGzipRraw) rec->rraw = 1;

    KindLoad next = KindLoad::kLoaded;
    if ((t == kFileTypeTiff || t == kFileTypeGzipTiff || t == kFileTypeNone) && libraryLoaded) {
        TakeLibraryImageKeys(rec, suffixRead != 0);
    } else {
        rec->pageCount = 1;
        dicomPageShown = false;
        next = LoadByKind(path, t, libraryReads ? nullptr : &inflated);
        if (next == KindLoad::kRefused) return OpenResult::kFailed;
        if (next == KindLoad::kHandled) return OpenResult::kHandled;
        // A page whose mapping cannot be finished is rendered again by the tail, which reports it.
        const bool mapped = dicomPageShown && view::FinishMappedDisplayImage(rec) == view::kRenderOk;
        // These readers end by rendering the shown image from their raw buffer.
        *shownRendered = t == kFileTypeStoe || t == kFileTypeGzipStoe || t == kFileTypeRraw ||
                         t == kFileTypeGzipRraw || mapped;
    }
    if (next == KindLoad::kLoaded && t != kFileTypeDicomCollection && t != kFileTypeGzipDicomCollection)
        KeepLoadedWindow(rec);
    return OpenResult::kOpened;
}

CKolvan32Doc::OpenResult CKolvan32Doc::OpenRawImage(const char* path, int mode) {
    ImageRecord* rec = &record;
    HandOverPending = 0;
    if (mode != shell::kOpenModeUnprocessedRaw) shell::OpenMode = shell::kOpenModeByFileKind;
    static const char* const codes[] = {"11187", "11992", "11993", "11994"};
    const char* code = codes[mode - shell::kOpenModeDetectorImport];
    platform::BeginWaitCursor();
    int loaded;
    switch (mode) {
        case shell::kOpenModeDetectorImport: {
            const xray::DetectorHandOverRecord& d = xray::DetectorHandOver;
            loaded = xray::ImportDetectorImage(path, rec, d.width, d.height, d.pixelSize,
                                               context::ExposureContext.imageName, context::ExposureContext.timeStamp,
                                               d.date, d.detectorType, d.deviceNumber, d.serialNumber,
                                               d.sensitivity, d.referenceGain, d.referencePixel, d.currentGain);
            break;
        }
        case shell::kOpenModeRawExposure: loaded = xray::IG_load_RawAufnahme(path, rec); break;
        case shell::kOpenModeCalibrationRaw: loaded = xray::LoadRawForCalibration(path, rec); break;
        default: loaded = xray::LoadRawUnprocessed(path, rec); break;
    }
    platform::EndWaitCursor();
    if (loaded != 0) {
        kv::LogCodedMessage(code, kRawFailed, "");
        return FailureExit(this);
    }
    shell::ShowProgress(100);
    // The exposure went to the acquisition's record; no window shows it.
    if (mode == shell::kOpenModeRawExposure) return OpenResult::kHandled;
    return OpenResult::kOpened;
}

CKolvan32Doc::KindLoad CKolvan32Doc::LoadByKind(const char* path, int t, const std::vector<unsigned char>* inflated) {
    ImageRecord* rec = &record;
    const bool quiet = QuietMode();
    auto fail = [&](const char* code, const char* text) {
        if (!quiet && code) kv::ShowCodedMessage(code, text, "");
        FailureExit(this);
        return KindLoad::kRefused;
    };
    switch (t) {
        case kFileTypeNone: {
            if (quiet) return fail(nullptr, nullptr);
            const int answer = kv::ShowCodedMessage(
                "11179",
                kv::N_("Error when loading image or unknown file type!\n\nDo you want to load the file as text file?"),
                "ERROR", platform::MB_YESNO);
            if (answer != platform::IDYES) {
                imaging::SetIntegerOption(kTextOption, 0);
                return fail(nullptr, nullptr);
            }
            FreeFileData(rec);
            rec->dataLength = 0;
            imaging::SetIntegerOption(kTextOption, 1);
            if (rec->displayImage) imaging::DeleteImage(rec->displayImage);
            rec->displayImage = 0;
            const int loaded = imaging::LoadImageFile(path, &rec->displayImage);
            imaging::SetIntegerOption(kTextOption, 0);
            if (loaded != 0 || !imaging::IsValidImage(rec->displayImage))
                return fail("11180", kv::N_("Error when loading the image!"));
            return KindLoad::kLoadedNoReplay;
        }
        case kFileTypeStoe:
        case kFileTypeGzipStoe:
            FreeFileData(rec);
            rec->dataLength = 0;
            return xray::LoadStoeImage(path, rec) == 0 ? KindLoad::kLoaded : fail("11876", kWrongType);
        case kFileTypeRraw:
        case kFileTypeGzipRraw:
            FreeFileData(rec);
            rec->dataLength = 0;
            return xray::LoadRrawImage(path, rec, inflated) == 0 ? KindLoad::kLoaded : fail("11877", kWrongType);
        case kFileTypeDicom:
        case kFileTypeGzipDicom:
            FreeFileData(rec);
            rec->dataLength = 0;
            if (dicom::LoadDicomImage(path, rec, &dicomPageShown) != dicom::kDicomOk) {
                // A received data set may hold no image at all: the box says which file it was.
                if (!quiet) kv::ShowCodedText("11878", std::string(kv::Translate(kWrongType)) + "\n" + path, "");
                return fail(nullptr, nullptr);
            }
            if (shell::ModeIn(shell::OperatingMode, {shell::kModeXray, shell::kModeManualXray}) &&
                shell::OperatingSubMode >= shell::kSubModeRegistrationTool && shell::pVData) {
                shell::pVData->windowMinimum = rec->windowMinimum;
                shell::pVData->windowMaximum = rec->windowMaximum;
                shell::pVData->curveType = rec->curveType;
                shell::pVData->shift = rec->shift;
                shell::pVData->slope = rec->slope;
            }
            return KindLoad::kLoaded;
        case kFileTypePgm:
        case kFileTypeGzipPgm:
            FreeFileData(rec);
            // The imaging layer may have read the page already; the loader's image replaces it.
            if (imaging::IsValidImage(rec->displayImage)) imaging::DeleteImage(rec->displayImage);
            rec->displayImage = 0;
            return LoadPgmImage(path, &rec->displayImage) == 0 ? KindLoad::kLoaded : fail("11879", kWrongType);
        case kFileTypeTiff:
        case kFileTypeGzipTiff: {
            // The imaging layer could not read it: only its keys are taken.
            std::int64_t dataLength = 0;
            if (kv::ReadSuffixBlock(path, rec->suffixList, &dataLength)) {
                rec->dataLength = static_cast<std::int32_t>(dataLength);
                if (dataLength == -1) {
                    FreeFileData(rec);
                    const char* code = ReadImageData(path, rec, -1);
                    if (code && std::strcmp(code, "11652") != 0) rec->dataLength = 0;
                }
                ClassifySource(rec, true);
                rec->keysRead = 1;
                ReadImageSuffixKeys(rec);
                if (rec->dermatology) PixelSizeFromData000(rec);
            }
            // Keys alone are no image: a document without one would open empty and silent.
            if (!imaging::IsValidImage(rec->displayImage) && !rec->rawBuffer && !rec->pixelPlane)
                return fail("11180", kv::N_("Error when loading the image!"));
            return KindLoad::kLoaded;
        }
        case kFileTypePrintCapture:
        case kFileTypeGzipPrintCapture:
            FreeFileData(rec);
            rec->dataLength = 0;
            return LoadPrintCaptureImage(path, &rec->displayImage) == 0 ? KindLoad::kLoaded : fail("11880", kWrongType);
        case kFileTypeDermaCollection:
        case kFileTypeGzipDermaCollection:
            // Its members go to the image list; the document itself always closes again.
            OpenSeriesOrCollection(this, path, t);
            fail(nullptr, nullptr);
            return KindLoad::kHandled;
        case kFileTypeDicomCollection:
        case kFileTypeGzipDicomCollection:
            if (!OpenSeriesOrCollection(this, path, t)) return fail(nullptr, nullptr);
            return KindLoad::kLoaded;
        default:
            return KindLoad::kLoaded;
    }
}


namespace {

// Path and name of the file in the record, with the separators the records keep.
void NameRecordAfterFile(ImageRecord* rec, const char* path) {
    std::string p = path;
    for (char& c : p)
        if (c == '/') c = '\\';
    std::snprintf(rec->filePath, sizeof rec->filePath, "%s", p.c_str());
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    std::snprintf(rec->fileName, sizeof rec->fileName, "%s", name);
}

// Size, palettes, the copy to restore from, collage layout and the largest page of the loaded
// image; the loaded presentation is kept for the reset.
void TakeLoadedImage(ImageRecord* rec) {
    int w = 0, h = 0, bpp = 0;
    imaging::GetImageSize(rec->displayImage, &w, &h, &bpp);
    rec->width = w;
    rec->height = h;
    rec->bitsPerPixel = bpp;
    for (int i = 0; i < 256; ++i) {
        imaging::PaletteEntry e{};
        imaging::GetPaletteEntry(rec->displayImage, i, &e);
        rec->loadedPalette[i] = rec->currentPalette[i] = RgbEntry{e.red, e.green, e.blue};
    }
    // Both palettes are the image's own now: no palette of the user's is in force.
    rec->ownPalette = 0;
    if (rec->openingCopy) imaging::DeleteImage(rec->openingCopy);
    rec->openingCopy = 0;
    // An image rendered from the record's own planes is restored from them, never from a copy.
    const bool ownPlanes = rec->has8BitPlane || rec->has16BitPlane || rec->has24BitPlane || rec->rawBuffer;
    if (!ownPlanes && imaging::IsValidImage(rec->displayImage))
        imaging::DuplicateImage(rec->displayImage, &rec->openingCopy);

    CollageLayout(shell::Series.collSize, rec->pageCount, &rec->collageColumns, &rec->collageRows);

    rec->tileWidth = rec->width;
    rec->tileHeight = rec->height;
    if (rec->largestBitsPerPixel == 0) rec->largestBitsPerPixel = rec->bitsPerPixel;
    if (imaging::IsGreyImage(rec->displayImage) && rec->bitsPerPixel == 8) rec->greyFlag = 1;
    if (rec->largestPageWidth == 0) rec->largestPageWidth = rec->width;
    if (rec->largestPageHeight == 0) rec->largestPageHeight = rec->height;

    rec->savedShift = rec->shift;
    rec->savedSlope = rec->slope;
    rec->savedCurveType = rec->curveType;
    if (shell::OpenMode != shell::kOpenModeByFileKind) KeepLoadedWindow(rec);
}

// Replays the filter history of the current page stored with the image (none in kModeXrayService);
// true when a replay changed what the shown image shows.
bool ReplayStoredHistory(ImageRecord* rec) {
    bool replayed = false;
    char history[processing::kFilterHistorySize] = {};
    if (rec->keysRead) {
        kv::SuffixGet(rec->suffixList, "FILTER", history, sizeof history);
        if (!history[0]) {
            char key[16];
            std::snprintf(key, sizeof key, "FILTER%d", rec->currentPage);
            kv::SuffixGet(rec->suffixList, key, history, sizeof history);
        } else {
            kv::SuffixSet(rec->suffixList, "FILTER0", history);
        }
        if (shell::OperatingMode == shell::kModeXrayService) {
            history[0] = '\0';
            kv::SuffixSet(rec->suffixList, "FILTER0", "");
            kv::SuffixSet(rec->suffixList, "PRAE", "0");
        }
        rec->savedWindowMinimum = rec->windowMinimum;
        rec->savedWindowMaximum = rec->windowMaximum;
        if (history[0] && shell::Output.organFilterNoAutoload == 0) {
            processing::ApplyFilterHistory(rec, history, 0);
            replayed = true;
            rec->windowMinimum = rec->savedWindowMinimum;
            rec->windowMaximum = rec->savedWindowMaximum;
            rec->windowWidth = rec->replayWindowWidth;
            rec->windowCentre = rec->replayWindowCentre;
        }
    }
    if (history[0] && shell::Output.organFilterNoAutoload == 0) {
        processing::ApplyDisplayFilterHistory(rec, history);
        replayed = true;
    }
    return replayed;
}

// The quiet modes title the main window with the patient and the count of the series.
void TitleMainWindowWithPatient() {
    context::RestorePatientContext();
    if (shell::ControlledOperation) {
        document::SetMainWindowTitle(shell::ProgramDisplayName);
        return;
    }
    document::SetMainWindowTitleUtf8(view::CurrentPatientTitleUtf8(context::OemToUtf8(shell::TitlePrefix).c_str()));
}

// The display table and the shown image of a raw page. shownRendered: the reader rendered the
// page through this very table already. False after the failure's message (the protocol alone
// in the quiet modes): an image that cannot be shown is no opened document.
bool ShowRawPage(ImageRecord* rec, bool shownRendered) {
    int result = view::kRenderNoMemory;
    if (view::BuildDisplayLut(rec)) {
        if (shownRendered) {
            // The reader rendered the raw page through this very table, under the same
            // shutter, and wrote the window keys: only the spreading of the window is left.
            rec->displayChanged = 1;
            view::ApplyLinkedWindow();
            result = view::kRenderOk;
        } else {
            result = view::UpdateDisplayImage(rec);
        }
    }
    if (result == view::kRenderOk) {
        view::MarkShownImageCurrent(rec);
        return true;
    }
    const bool noMemory = result == view::kRenderNoMemory || result == view::kRenderNoStagingMemory;
    const char* text = noMemory ? kNoMemory : kWrongType;
    if (QuietMode()) kv::WriteProtocol(kv::CodedBoxText(kRenderFailed, kv::Translate(text)).c_str());
    else kv::LogCodedMessage(kRenderFailed, text, "");
    return false;
}

// Keeps the shutter's corners inside the raw page (or the tile).
void ClampCollimation(ImageRecord* rec) {
    const int cw = rec->rawWidth >= 1 ? rec->rawWidth : rec->tileWidth;
    const int ch = rec->rawHeight >= 1 ? rec->rawHeight : rec->tileHeight;
    for (int i = 0; i < kCollimationValues; i += 2) {
        if (rec->collimation[i] > cw - 1) rec->collimation[i] = cw - 1;
        if (rec->collimation[i + 1] > ch - 1) rec->collimation[i + 1] = ch - 1;
    }
}

// Under controlled operation a single CT or MR image goes to the partner program once (command
// 33112) instead of opening here; true when it went.
bool HandOverTomographyImage(const ImageRecord* rec) {
    if (!shell::ControlledOperation || HandOverPending || rec->seriesDocument || rec->seriesHandOver) return false;
    if (strncasecmp(rec->modality, "CT", 2) != 0 && strncasecmp(rec->modality, "MR", 2) != 0) return false;
    if (!(rec->has8BitPlane || rec->has16BitPlane || (rec->has24BitPlane && !rec->dicomSeries))) return false;
    const char* name =
        rec->imageNames && rec->imageNames[0][0] && rec->seriesPath[0] ? rec->imageNames[0] : rec->filePath;
    std::string handed = name;
    shell::ClearOpenFileList();
    std::snprintf(shell::OpenFileList[0], sizeof shell::OpenFileList[0], "%s", handed.c_str());
    HandOverPending = 1;
    shell::PostFrameCommand(shell::kHandedOverSeriesCommand);
    return true;
}

}  // namespace

CKolvan32Doc::OpenResult CKolvan32Doc::CommonTail(const char* path, bool shownRendered) {
    ImageRecord* rec = &record;
    // The collected series brings its own suffix block, whose window keys the render rewrites.
    if (shell::SeriesListGiven) shownRendered = false;
    if (!rec->seriesDocument) NameRecordAfterFile(rec, path);
    if (shell::SeriesListGiven) {
        TakeCollectedSeries(this);
    } else {
        std::free(rec->sliceGeometry);
        rec->sliceGeometry = nullptr;
    }

    rec->selfLink = this;
    shell::OpenDocumentTable.Append(this, DocumentKind(*rec));
    TakeLoadedImage(rec);

    if (rec->seriesDocument && rec->localiserPath[0]) {
        CollectedSeries.seriesHandOver = rec->seriesHandOver;
        shell::SendFrameCommand(shell::kOpenNextSeriesFileCommand);
        // The localiser has taken the series over, or will never: no later opening may link
        // itself to this document.
        CollectedSeries.lastSeriesDocument = nullptr;
        if (!imaging::IsValidImage(rec->displayImage)) return OpenResult::kFailed;
        shownRendered = false;
    }

    if (ReplayStoredHistory(rec)) shownRendered = false;
    if (QuietMode()) TitleMainWindowWithPatient();

    view::ArrangeMammography(0);
    if (rec->rawBuffer && !ShowRawPage(rec, shownRendered)) return OpenResult::kFailed;
    if (rec->collimationValid) ClampCollimation(rec);
    if (HandOverTomographyImage(rec)) return OpenResult::kHandled;
    return OpenResult::kOpened;
}
