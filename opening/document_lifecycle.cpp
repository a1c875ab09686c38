/*
 * Creates image documents that do not come through the usual file opening, saves an image with its
 * overlays in a common picture format, and closes documents. A creation takes its image from the
 * clipboard, one page of a file or the deviation of two open documents, then enters the document
 * in the table of open documents. A close first settles an unstored exposure, then restores the
 * other windows, tells a partner program and posts the next step of the work. The flags and
 * counters at the top are shared by all documents, so a close must reset those that belong to the
 * closing image.
 */
#include "opening/document_lifecycle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/clipboard_text.h"
#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "context/patient_context.h"
#include "dicom/avi_command.h"
#include "dicom/save_as_dicom.h"
#include "document/file_type.h"
#include "document/frame_records.h"
#include "document/gzip_reader.h"
#include "document/kept_dicom_headers.h"
#include "document/kolvan32_doc.h"
#include "document/own_formats.h"
#include "document/suffix_keys.h"
#include "document/work_folders.h"
#include "imaging/image.h"
#include "imaging/image_clipboard.h"
#include "imaging/image_display.h"
#include "imaging/image_file.h"
#include "measure/overlays.h"
#include "opening/open_document.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/window_arrangement.h"
#include "view/deviation_image.h"
#include "xray/acquisition_cycle.h"
#include "xray/cr_stations.h"
#include <vector>

namespace opening {

// Both counters only go up here, so closing an image does not free its number for the next title.
int ClipboardImageCounter = 1;
int DeviationImageCounter = 1;
int RequestedPage = 0;
// Good for one close: the branch that honours it clears it, and every close that runs to its end
// clears it again.
int SkipCloseCheck = 0;
int PendingArchiving = 0;
// For the CR stations the close fills this with the folder of the closing image; for the Stoe
// files it is used as it stands.
char RawExposureFolder[kRecordPathSize] = {};
int RawStoreValue = 0;

// Pairs of label and pattern between bars. The position of a pair, counted from 1, is the filter
// index that picks a row of kSaveFilters, so both lists must keep the same order and length.
const char* const kSaveAsFilter =
    "JPEG (*.jpg)|*.jpg|BMP Uncompressed (*.bmp)|*.bmp|BMP RLE (*.bmp)|*.bmp|EPS (*.eps)|*.eps|"
    "PBM (*.pbm)|*.pbm|PCX (*.pcx)|*.pcx|PNG (*.png)|*.png|Tiff Uncompressed (*.tif)|*.tif|"
    "From File Extension|*.*||";

namespace {

struct SaveFilterEntry {
    int formatCode;
    const char* extension;
};
// EPS saves by its extension: the library's code 40 would append a TIFF page instead.
constexpr SaveFilterEntry kSaveFilters[] = {
    {imaging::kSaveJpeg, ".jpg"}, {imaging::kSaveBmp, ".bmp"}, {imaging::kSaveBmpRle8, ".bmp"},
    {imaging::kSaveByExtension, ".eps"}, {imaging::kSaveByExtension, ".pbm"}, {imaging::kSaveByExtension, ".pcx"},
    {imaging::kSaveByExtension, ".png"}, {imaging::kSaveByExtension, ".tif"}, {imaging::kSaveByExtension, ""},
};
constexpr int kSaveFilterCount = static_cast<int>(sizeof kSaveFilters / sizeof kSaveFilters[0]);

// The index counts from 1 and is clamped, so a bad one still finds a row: 0 becomes 1 and gives
// ".jpg", 12 becomes 9 and gives the last row, whose empty extension adds nothing to the name.
const SaveFilterEntry& SaveFilterAt(int filterIndex) {
    return kSaveFilters[std::clamp(filterIndex, 1, kSaveFilterCount) - 1];
}

void SaveFailedBox() {
    kv::ShowCodedMessage("11189", "File format incorrect or not supported in this resolution\n\n", "ERROR",
                         platform::MB_OK | platform::MB_ICONWARNING);
}

// The name part of a path ('/' or '\\').
std::string NamePartOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {
// The static is built at the first call, so a hook can be bound during start-up whatever the order
// of initialisation. Until then the slot is empty, which OnFileSaveAs tests.
SaveDialogHook& SaveDialogSlot() {
    static SaveDialogHook hook;
    return hook;
}
}  // namespace

void BindSaveDialog(SaveDialogHook hook) { SaveDialogSlot() = std::move(hook); }
const SaveDialogHook& SaveDialog() { return SaveDialogSlot(); }

int SaveFormatCode(int filterIndex) { return SaveFilterAt(filterIndex).formatCode; }
const char* SaveExtension(int filterIndex) { return SaveFilterAt(filterIndex).extension; }

// Everything is drawn into a duplicate, so the adjustments, the enlargement and the overlays never
// reach the record's own image. Unusable arguments give -1 without a box; a failed copy, resize or
// save gives -1 after one.
int SaveRecordAs(ImageRecord* record, const std::string& chosenPath, int filterIndex, std::string* savedPath) {
    if (!record || !imaging::IsValidImage(record->displayImage) || chosenPath.empty()) return -1;
    std::string path = chosenPath;
    // Only the file name decides: a '.' in a folder name is no extension.
    if (NamePartOf(path).find('.') == std::string::npos) path += SaveExtension(filterIndex);
    // Set before the save, so the caller gets the completed name even when -1 is returned.
    if (savedPath) *savedPath = path;

    imaging::ImageHandle copy = 0;
    if (imaging::DuplicateImage(record->displayImage, &copy) != 0) {
        SaveFailedBox();
        return -1;
    }
    // Contrast and gamma are kept in hundredths, so 150 goes in as 1.5; the brightness is passed
    // as it is.
    imaging::ApplyDisplayAdjustments(copy, record->contrast / 100.0, record->brightness, record->gamma / 100.0);
    int width = 0, height = 0, bits = 0;
    imaging::GetImageSize(copy, &width, &height, &bits);
    double scale = 1.0;
    bool ok = true;
    // An image with a side under 256 is enlarged until its shorter side has 256 pixels: 128 x 200
    // gives the scale 2.0 and, with a tile of the same size, 256 x 400. The overlays get the same
    // scale, or their positions would not fit the enlarged pixels.
    if (width < 256 || height < 256) {
        // The inner maximum keeps a side of 0 from becoming a division by zero.
        scale = 256.0 / std::max(1, std::min(width, height));
        const int tileW = record->tileWidth > 0 ? record->tileWidth : width;
        const int tileH = record->tileHeight > 0 ? record->tileHeight : height;
        ok = imaging::ResizeImage(copy, static_cast<int>(scale * tileW), static_cast<int>(scale * tileH)) == 0;
    }
    if (ok) {
        int x0 = 0, y0 = 0;
        const std::int32_t* c = record->collimation;
        // The values alternate x and y, and the smallest of each gives the upper left corner of
        // the collimated area. A single -1 marks the collimation as not set, and the origin stays
        // at 0, 0.
        if (std::all_of(c, c + kCollimationValues, [](std::int32_t v) { return v != -1; })) {
            x0 = std::min({c[0], c[2], c[4]});
            y0 = std::min({c[1], c[3], c[5]});
        }
        measure::DrawDataOverlay(record, copy, 0, 0, scale, nullptr, 1.0, 0, 0);
        // The measurements start at the collimation corner only while the shutter is displayed;
        // the annotations below use that corner in both cases, and the data overlay above never
        // does.
        if (shell::ToolWindows.polygonShutter)
            measure::DrawMeasurementOverlay(record, copy, x0, y0, scale, nullptr);
        else
            measure::DrawMeasurementOverlay(record, copy, 0, 0, scale, nullptr);
        measure::DrawAnnotationOverlay(record, copy, x0, y0, scale, nullptr);
        // The pixel size is in micrometres, so a million divided by it gives pixels per metre. At
        // 100 and a scale of 2.0 that is 20000, since the enlarged copy has twice the pixels over
        // the same length. Without a pixel size the copy's resolution is left alone.
        if (record->pixelSize > 0) {
            // Clamped before the cast: a tiny pixel size must not overflow the resolution.
            const double dpm = std::min(1000000.0 / record->pixelSize * scale, 2147483647.0);
            imaging::Resolution r;
            r.xNumerator = r.yNumerator = static_cast<std::int32_t>(dpm);
            r.unit = 2;
            imaging::SetResolution(copy, r);
        }
        // Whole under the name or not at all: a failure keeps the file that was there.
        ok = imaging::SaveImage(copy, path, SaveFilterAt(filterIndex).formatCode) == 0;
    }
    // Freed on success and failure alike, before the failure path returns.
    imaging::DeleteImage(copy);
    if (!ok) {
        SaveFailedBox();
        return -1;
    }
    shell::ShowProgress(100);
    const std::string folder = kv::GetDirPart(path);
    // The folder is remembered only after a successful save, and the settings file is written only
    // when the folder changed. The next "Save as" dialog is given this folder.
    if (folder != shell::Folders.picExPath) {
        std::snprintf(shell::Folders.picExPath, sizeof shell::Folders.picExPath, "%s", folder.c_str());
        kv::IniWriteString("nuropath", "picexpath", shell::Folders.picExPath, shell::KolvantoIniPath().c_str());
    }
    return 0;
}

}  // namespace opening

// ---- the document's creation without a file, its closing and "Save as" -----------------------

namespace {

// The files the open documents but the closing one show: each one's file and its series' pages.
std::vector<std::string> FilesShownBeside(const CKolvan32Doc* closing) {
    std::vector<std::string> files;
    const shell::DocumentTable& table = shell::OpenDocumentTable;
    for (int i = 0; i < table.count; ++i) {
        const CKolvan32Doc* doc = table.docs[i];
        // The closing document can still stand in the table when this runs, as its base class
        // close comes later; counted in, it would keep its own headers alive.
        if (!doc || doc == closing) continue;
        if (doc->record.filePath[0]) files.emplace_back(doc->record.filePath);
        if (doc->record.imageNames)
            for (int k = 0; k < kImageNameCount; ++k)
                if (doc->record.imageNames[k][0]) files.emplace_back(doc->record.imageNames[k]);
    }
    return files;
}

// A false answer makes the close return before a file is deleted or a command posted, so the
// document stays open with its exposure.
bool AskAbortExposure(const char* code) {
    return kv::ShowCodedMessage(
               code, "This x-ray exposure could not be saved!\n\nDo you really want to abort the image? (Y / N)",
               "WARNING", platform::MB_YESNO | platform::MB_ICONERROR) != platform::IDNO;
}

// Unlike the question about an exposure, a No here only keeps the file; the document closes all
// the same.
bool AskDeleteImage() {
    return platform::MessageBox(kv::Translate("This image could not be saved!\n\nDo you really want to delete the image? (Y / N)"),
                                kv::Translate("WARNING"), platform::MB_YESNO | platform::MB_ICONERROR) != platform::IDNO;
}

// The write permission is added first, because Windows does not delete a read-only file. Errors of
// that step go into ec, so a missing file raises no exception.
void DeleteWritable(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    const std::string native = platform::NativePath(path);
    std::filesystem::permissions(native, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    platform::DeleteFile(path);
}

// The follow-up of an acquisition close, posted so that it runs after the document is gone.
void PostAcquisitionFollowUp() {
    // The closing document is still counted, so a count of 2 means that another image stays open
    // and the work does not move on yet.
    const bool none = (opening::RawStoreValue > 0 && shell::OperatingSubMode == shell::kSubModeCrDatabase) ||
                      shell::OpenDocumentTable.count >= 2 || shell::OperatingMode == shell::kModeManualAllocation;
    // A pending archiving at a single place goes first. Otherwise the next acquisition step
    // follows, except that without automatic orders and with multiOrder at 1 the worklist kinds
    // wait for DICOM images. The range test relies on the numeric order of the sub-modes from the
    // registration tool to the worklist.
    if (!none) {
        if (opening::PendingArchiving && shell::Modes.singlePlace)
            shell::PostFrameCommand(shell::kDiagnosisArchivingCommand);
        else if (!shell::RemoteNodes.noAutoOrder)
            shell::PostFrameCommand(shell::kNextAcquisitionStepCommand);
        else if (shell::OperatingSubMode >= shell::kSubModeRegistrationTool &&
                 shell::OperatingSubMode <= shell::kSubModeWorklist && shell::RemoteNodes.multiOrder == 1)
            shell::PostFrameCommand(shell::kWaitForDicomImagesCommand);
        else
            shell::PostFrameCommand(shell::kNextAcquisitionStepCommand);
    }
    // Cleared even when nothing was posted, so the request does not carry over to a later image.
    opening::PendingArchiving = 0;
}

// The four save-as-DICOM commands (8, 12, 16 and 24 bits) on the document's record.
platform::MessageMapEntry SaveAsDicomEntry(unsigned id) {
    // The cast in the handler holds because these entries stand only in the map of CKolvan32Doc,
    // whose targets are such documents.
    platform::MessageMapEntry e;
    e.firstId = e.lastId = id;
    e.command = [](platform::CCmdTarget& target, unsigned command) {
        dicom::RunSaveAsDicomCommand(command, &static_cast<CKolvan32Doc&>(target).record);
    };
    return e;
}

// The enabling asks with the menu item's own id, so one handler body serves all four bit depths.
platform::MessageMapEntry SaveAsDicomUpdate(unsigned id) {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = id;
    e.update = [](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        ui.Enable(dicom::SaveAsDicomEnabled(ui.m_nID, &static_cast<CKolvan32Doc&>(target).record));
    };
    return e;
}

}  // namespace

// The table is built once, at the first call, and shared by all documents; the handlers therefore
// take the document from their target argument and capture nothing. The base class's map is passed
// along as the parent.
const platform::MessageMap& CKolvan32Doc::Map() {
    static const platform::MessageMap map(&platform::CDocument::Map(), [] {
        std::vector<platform::MessageMapEntry> entries = {
            platform::ON_COMMAND(shell::kSaveAsCommand, &CKolvan32Doc::OnFileSaveAs),
        };
        for (unsigned id : {shell::kSaveDicom16Command, shell::kSaveDicom8Command, shell::kSaveDicom12Command,
                             shell::kSaveDicom24Command}) {
            entries.push_back(SaveAsDicomEntry(id));
            entries.push_back(SaveAsDicomUpdate(id));
        }
        platform::MessageMapEntry avi;
        avi.firstId = avi.lastId = shell::kSaveAsAviCommand;
        avi.command = [](platform::CCmdTarget& t, unsigned) {
            dicom::RunSaveAsAviCommand(&static_cast<CKolvan32Doc&>(t).record);
        };
        avi.update = [](platform::CCmdTarget& t, platform::CCmdUI& ui) {
            ui.Enable(dicom::SaveAsAviEnabled(&static_cast<CKolvan32Doc&>(t).record));
        };
        entries.push_back(avi);
        return entries;
    }());
    return map;
}

// The refusals come first, then the image is fetched according to OpenMode, and only then does the
// document enter the table, so a failed fetch leaves no entry there. The size, palette and saved
// display values are taken last, from the finished image.
bool CKolvan32Doc::NewDocument() {
    if (!CDocument::OnNewDocument()) return false;
    ImageRecord* rec = &record;
    if (shell::ModeIn(shell::OperatingMode,
                      {shell::kModeNormal, shell::kModeDiagnosis, shell::kModeImageEditing, shell::kModeSetAside}))
        context::ClearPatientForNewImage();
    if (shell::OpenDocumentTable.count >= shell::OpenDocumentTable.capacity) {
        kv::ShowCodedMessage("11021",
                             "The maximum amount of images that can be shown at the same time has been attained!", "");
        return false;
    }
    // The chain stops at the first piece the record lacks, so the code in the box tells which of
    // the four it was.
    const char* missing = !suffixListReady ? "11713"
                          : !rec->documentedMeasurements ? "11714"
                          : !rec->imageNames ? "11715"
                          : !rec->sliceGeometry ? "11716"
                                                : nullptr;
    if (missing) {
        kv::ShowCodedMessage(missing, "RAM / Disk error");
        return false;
    }
    char name[kRecordPathSize];
    // The modes mean something else here than their names say: kOpenModeByFileKind pastes the
    // clipboard, kOpenModeFilePage loads one page of a file, and kOpenModeDicomSeries builds a
    // deviation image from two open documents.
    switch (shell::OpenMode) {
    case shell::kOpenModeByFileKind: {
        if (!imaging::ClipboardHasImage()) return false;
        if (imaging::PasteClipboardImage(&rec->displayImage) != 0 || !imaging::IsValidImage(rec->displayImage)) return false;
        rec->pixelSize = document::GetImagePixelSizeUm(rec->displayImage);
        // The number is taken only after a valid paste, so a failed one leaves no gap in the
        // titles.
        std::snprintf(name, sizeof name, kv::Translate("Clipboard image %d"), opening::ClipboardImageCounter++);
        std::snprintf(rec->fileName, sizeof rec->fileName, "%s", name);
        break;
    }
    case shell::kOpenModeFilePage:
        if (!LoadRequestedPage()) return false;
        break;
    case shell::kOpenModeDicomSeries: {
        if (!document::DeviationSourceFirst || !document::DeviationSourceSecond) return false;
        rec->firstLinkedDocument = document::DeviationSourceFirst;
        rec->secondLinkedDocument = document::DeviationSourceSecond;
        // The two sources are used up at once, even if the computing below fails, so a later
        // creation cannot pick up pointers to documents closed in the meantime.
        document::DeviationSourceFirst = document::DeviationSourceSecond = nullptr;
        rec->deviationImage = 1;
        // The links must already be in the record, which is all this call receives. The back links
        // to this document are set only after it succeeds, and CloseDocument takes them away
        // again.
        if (!view::UpdateDeviationImage(rec)) return false;
        rec->firstLinkedDocument->record.deviationOwner = this;
        rec->secondLinkedDocument->record.deviationOwner = this;
        rec->pixelSize = rec->firstLinkedDocument->record.pixelSize;
        std::snprintf(name, sizeof name, kv::Translate("Deviation image %d"), opening::DeviationImageCounter++);
        std::snprintf(rec->fileName, sizeof rec->fileName, "%s", name);
        break;
    }
    default:
        return false;
    }
    int kind = 0;
    // A series document counts as 1 with fewer than two pages and as 2 from two pages on; a DICOM
    // series then overrides either with 4, and any other image stays 0.
    if (rec->seriesDocument) kind = rec->pageCount < 2 ? 1 : 2;
    if (rec->dicomSeries) kind = 4;
    // The last step that can refuse; what follows only fills fields of the record.
    if (shell::OpenDocumentTable.Append(this, kind) < 0) return false;
    int bits = 0;
    imaging::GetImageSize(rec->displayImage, &rec->width, &rec->height, &bits);
    rec->bitsPerPixel = bits;
    // The loop ends at the first entry the image does not have, so a shorter palette leaves the
    // remaining entries of both arrays untouched.
    for (int i = 0; i < 256; ++i) {
        imaging::PaletteEntry e;
        if (imaging::GetPaletteEntry(rec->displayImage, i, &e) != 0) break;
        rec->loadedPalette[i] = rec->currentPalette[i] = RgbEntry{e.red, e.green, e.blue};
    }
    // At first the tile is the whole image; SaveRecordAs works out its enlarged size from these
    // two values.
    rec->tileWidth = rec->width;
    rec->tileHeight = rec->height;
    rec->savedWindowMinimum = rec->windowMinimum;
    rec->savedWindowMaximum = rec->windowMaximum;
    rec->savedShift = rec->shift;
    rec->savedSlope = rec->slope;
    rec->savedCurveType = rec->curveType;
    return true;
}

// The page is first read straight from the file. Only if that fails is the type looked at, and a
// TIFF, plain or gzipped, is read into memory and its page loaded from there. OpenFileList holds
// the path in its first entry and the name to show in its second.
bool CKolvan32Doc::LoadRequestedPage() {
    ImageRecord* rec = &record;
    const char* file = shell::OpenFileList[0];
    const int page = opening::RequestedPage;
    std::FILE* f = platform::OpenFile(file, "rb");
    if (!f) {
        kv::ShowCodedMessage("11647", "Error when loading image!\nFile cannot be opened!");
        return false;
    }
    const bool loaded = imaging::LoadPageFromFile(f, page, &rec->displayImage) == 0;
    std::fclose(f);
    if (loaded) {
        // A file without a suffix block is still a loaded image; it only goes without the
        // classification and the keys.
        if (kv::ReadSuffixBlock(file, rec->suffixList, nullptr) == 1) {
            opening::ClassifySource(rec, false);
            rec->keysRead = 1;
            document::ReadImageSuffixKeys(rec);
        }
    } else {
        const int t = document::DetectImageFileType(file);
        if (t < 0) return false;
        if (t == document::kFileTypeTiff || t == document::kFileTypeGzipTiff) {
            std::int64_t dataLength = 0;
            if (kv::ReadSuffixBlock(file, rec->suffixList, &dataLength) == 1) {
                opening::ClassifySource(rec, false);
                rec->keysRead = 1;
                document::ReadImageSuffixKeys(rec);
            }
            // The length of the image data comes from the reading of the suffix block; without one
            // there is no size for the buffer below.
            if (dataLength < 1) {
                kv::ShowCodedMessage("11875", "Error when loading image or wrong file type!");
                return false;
            }
            document::GzipReader reader(file);
            if (!reader.IsOpen()) {
                kv::ShowCodedMessage("11648", "Error when loading image!\nFile cannot be opened!");
                return false;
            }
            // Tested before the allocation, because the length depends on the file's content and a
            // damaged one could ask for any amount of memory. The cast cannot turn a negative
            // value into a huge one, as values below 1 have already left.
            if (static_cast<std::uint64_t>(dataLength) > imaging::kMaxImageBytes) {
                kv::ShowCodedMessage(t == document::kFileTypeTiff ? "11978" : "11979",
                                     "Error when loading image, insufficient memory!");
                return false;
            }
            std::vector<unsigned char> data(static_cast<std::size_t>(dataLength));
            const long long n = reader.ReadFull(data.data(), data.size());
            // A negative count is a read error and gets a code of its own; under 20 bytes the data
            // is refused as too short.
            if (n < 20) {
                kv::ShowCodedMessage(n < 0 ? "11648" : "11649", "Error when loading image!\nFile cannot be opened!");
                return false;
            }
            // The count really read is passed, not the length expected: of 5000 announced bytes
            // with 4200 delivered, the loader sees 4200 and never the unfilled rest of the buffer.
            if (imaging::LoadPage(data.data(), static_cast<std::size_t>(n), page, &rec->displayImage) != 0) {
                kv::ShowCodedMessage(t == document::kFileTypeTiff ? "11873" : "11874",
                                     "Error when loading image or wrong file type!");
                return false;
            }
        }
    }
    // The names are set only now, so the failures above leave the record without a file.
    std::snprintf(rec->filePath, sizeof rec->filePath, "%s", file);
    std::snprintf(rec->fileName, sizeof rec->fileName, "%s", shell::OpenFileList[1]);
    rec->sourcePage = page;
    // The document holds this one page, however many the file has; sourcePage keeps which one it
    // was.
    rec->pageCount = 1;
    return true;
}

// Only a No to the question about an unsaved exposure stops the close, and it does so before other
// windows, the partner or the shared flags are touched. All other paths run to the base class at
// the end.
void CKolvan32Doc::CloseDocument() {
    ImageRecord* rec = &record;
    const bool valid = imaging::IsValidImage(rec->displayImage);
    // When the program ends, during batch creation or with SkipClosingWork set, there is no
    // question, no deletion and no restoring of the other windows. The partner message, the
    // resetting of the flags and the header clean-up still take place.
    const bool checks = !shell::ProgramClosing && !document::BatchCreation && !document::SkipClosingWork;
    if (checks) {
        const int mode = shell::OperatingMode, sub = shell::OperatingSubMode;
        if (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) &&
            !shell::ModeIn(sub,
                           {shell::kSubModeHandedOverRaw, shell::kSubModeCalibration, shell::kSubModeRawExposure})) {
            if (opening::SkipCloseCheck) {
                opening::SkipCloseCheck = 0;
            } else {
                if (valid && !document::ImageStoredFlag) {
                    std::string rawFile;
                    bool thisExposure = true;
                    // For these two kinds the raw file is put together from folder and name and
                    // compared with the file shown. The other kinds take the file of pVData and
                    // count as this exposure without a comparison.
                    if (sub == shell::kSubModeStoeFiles || sub == shell::kSubModeCrStations) {
                        if (sub == shell::kSubModeCrStations) {
                            const std::string dir = kv::GetDirPart(rec->filePath);
                            std::snprintf(opening::RawExposureFolder, sizeof opening::RawExposureFolder, "%s", dir.c_str());
                        }
                        // The exposure is the file the station's reader kind delivers.
                        const std::string rawName = sub == shell::kSubModeCrStations ? xray::CrImageFileName() : std::string(rec->fileName);
                        rawFile = std::string(opening::RawExposureFolder) + "\\" + rawName;
                        // Copies, because the comparison is given writable pointers and rawFile is
                        // still needed unchanged for the deletion.
                        std::string a = rawFile, b = rec->filePath;
                        thisExposure = kv::ComparePathsNoCase(a.data(), b.data()) == 0;
                    } else if (shell::pVData) {
                        rawFile = shell::pVData->filePath;
                    }
                    // The raw files belong to the exposure: another unstored image leaves them.
                    if (thisExposure) {
                        // A raw store value above 0 with the CR database skips the question but
                        // not the deletion that follows.
                        if (!(opening::RawStoreValue > 0 && sub == shell::kSubModeCrDatabase) && !AskAbortExposure("11188")) return;
                        DeleteWritable(rawFile);
                        const std::string folder = opening::RawExposureFolder;
                        DeleteWritable(folder + "\\savedat.ini");
                        DeleteWritable(folder + "\\zevo.xxx");
                    }
                }
                // Done for a stored image as well as an abandoned one, before the next acquisition
                // step is posted.
                xray::ClearAcquiredImageState();
                if (mode == shell::kModeXray && sub == shell::kSubModeCrDatabase) {
                    // The reader's image copied into the inbox goes once the stored image holds
                    // it; anything else there stays for the next start to keep.
                    if (document::ImageStoredFlag) document::NoteInboxFileHeld(rec->filePath);
                    document::RemoveHeldInboxFiles(shell::RootPath("tomoin"));
                }
                // Emptied before the next step is posted, so that step does not find the path of
                // the image just closed.
                shell::OpenFileList[0][0] = 0;
                PostAcquisitionFollowUp();
            }
        } else if (mode == shell::kModeSetAside) {
            if (opening::SkipCloseCheck) {
                // The flag lets one image go without the question and is used up by it; its file
                // stays on disk.
                opening::SkipCloseCheck = 0;
            } else if (valid && !document::ImageStoredFlag && !GetPathName().empty()) {
                if (AskDeleteImage()) DeleteWritable(GetPathName());
            }
        } else if (mode == shell::kModeTomography) {
            if (opening::SkipCloseCheck) {
                opening::SkipCloseCheck = 0;
            } else if (sub == shell::kSubModeFluoroscopy && !document::TomographyStateFlag) {
                if (valid && !document::ImageStoredFlag) {
                    if (!AskAbortExposure("11995")) return;
                    // Giving up the exposure here removes the whole series file, so the count of
                    // its images goes back to 0 with it.
                    if (shell::pVData) DeleteWritable(shell::pVData->filePath);
                    shell::SeriesImageCount = 0;
                }
                xray::ClearAcquiredImageState();
                // The closing document is still in the table, so fewer than 2 means no other image
                // is open and the next series may start.
                if (shell::OpenDocumentTable.count < 2)
                    shell::PostFrameCommand(opening::PendingArchiving && shell::Modes.singlePlace ? shell::kDiagnosisArchivingCommand
                                                                                               : shell::kStartTomoSeriesCommand);
                opening::PendingArchiving = 0;
            }
        } else if (mode == shell::kModeFileSeries || mode == shell::kModeFileAssignment) {
            // Series documents and DICOM series are left out, so closing one in these modes does
            // not delete the file it came from. An image without a path has nothing to delete.
            if (valid && !document::ImageStoredFlag && !rec->seriesDocument && !rec->dicomSeries && !GetPathName().empty())
                if (AskDeleteImage()) DeleteWritable(GetPathName());
        }
    }
    if (checks) {
        // The two sources outlive this image and would otherwise keep a pointer to a document that
        // no longer exists.
        if (rec->deviationImage) {
            if (rec->firstLinkedDocument) rec->firstLinkedDocument->record.deviationOwner = nullptr;
            if (rec->secondLinkedDocument) rec->secondLinkedDocument->record.deviationOwner = nullptr;
        }
        const shell::DocumentTable& table = shell::OpenDocumentTable;
        for (int i = 0; i < table.count; ++i) {
            CKolvan32Doc* other = table.docs[i];
            if (!other || other == this || !imaging::IsValidImage(other->record.displayImage) || other->Views().empty())
                continue;
            // An enlarged image returns to the arrangement with the zoom it had there.
            imaging::SetImageRect(other->record.displayImage, other->record.imageRect);
            imaging::SetDeviceRect(other->record.displayImage, other->record.deviceRect);
            other->record.zoom = other->record.savedZoom;
            other->record.fitFlag = other->record.savedFitFlag;
            // The rectangles and the zoom are put back before the window is restored, and the
            // views are redrawn last, so that they draw with the restored values. The null
            // argument leaves no view out of the update.
            shell::RestoreImageWindow(other);
            other->UpdateAllViews(nullptr);
        }
    }
    if (!shell::ControlledOperation) {
        shell::ClearZoomLabel();
    } else if (shell::PartnerWindow && shell::PartnerMessages[shell::kZQCloseImage]) {
        // The text must be on the clipboard before the message goes out, since the partner may
        // read it as soon as the message arrives. An image without a path sends the fixed word in
        // its place.
        const std::string text = GetPathName().empty() ? std::string("zq:\nkolvantosyncfehler") : "zq:\n" + GetPathName();
        kv::SetClipboardText(nullptr, text.c_str(), 0);
        // A quiet close holds back the message but not the clipboard text, and it counts for this
        // one close.
        if (!shell::QuietClose) shell::PostPartnerMessage(shell::kZQCloseImage, 0, 0);
        shell::QuietClose = 0;
    }
    // Posted, so the caption is rebuilt from the message queue after this close has run, not in
    // the middle of it.
    shell::PostFrameCommand(shell::kRepaintCaptionCommand);
    // The flag speaks for the image now closing, so it is cleared only after the checks above have
    // read it; left set, the next unstored image would close without a question.
    document::ImageStoredFlag = 0;
    opening::SkipCloseCheck = 0;
    // The headers an open kept for the page steps and the data overlay go with the last document
    // that shows their file: a session that opens image after image would keep every one.
    document::KeepDicomHeadersOnlyOf(FilesShownBeside(this));
    // This must stay last: the base class close can destroy the document, and after it neither the
    // record nor rec may be used.
    CDocument::OnCloseDocument();
}

// The dialog is an outside hook, so a program without one only leaves a protocol line. The filter
// starts at 1, the JPEG entry, and a cancelled dialog ends the command with nothing written.
void CKolvan32Doc::OnFileSaveAs() {
    if (!imaging::IsValidImage(record.displayImage)) return;
    const opening::SaveDialogHook& dialog = opening::SaveDialog();
    if (!dialog) {
        kv::WriteProtocol("Save as: no save dialog bound");
        return;
    }
    std::string path;
    int filterIndex = 1;
    if (!dialog(shell::Folders.picExPath, &path, &filterIndex)) return;
    // The result is not needed here, because SaveRecordAs shows its own box when the saving fails.
    opening::SaveRecordAs(&record, path, filterIndex, nullptr);
}
