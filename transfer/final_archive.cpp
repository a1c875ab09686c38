#include "transfer/final_archive.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "capture/derma_collection.h"
#include "capture/file_series.h"
#include "capture/video_folder.h"
#include "capture/video_grab.h"
#include "context/patient_context.h"
#include "dicom/tomo_series_files.h"
#include "document/collection_file.h"
#include "document/file_type.h"
#include "document/kolvan32_doc.h"
#include "document/suffix_keys.h"
#include "document/thumbnails.h"
#include "measure/annotation_transform.h"
#include "orders/xray_journal.h"
#include "patient/image_assignment.h"
#include "patient/patient_entry.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "processing/geometry.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "transfer/remote_transfer.h"
#include "transfer/server_transfer.h"
#include "xray/store_image.h"

namespace transfer {

int ServerUnreachable = 0;
int DiagnosisServerUnreachable = 0;
int ArchivingBlocked = 0;
int ArchivingAllActive = 0;
int ArchiveNotedDocument = -1;

namespace {

ArchiveHost& Host() {
    static ArchiveHost host;
    return host;
}

// Windows of the current 10009 run already passed to ArchiveShownWindow.
int ArchiveAllWindowsSeen = 0;

constexpr std::int64_t kMiB = 1048576;

// How an image leaves: the raw store, a re-saved RRAW file, a video still through the work
// copy, or any other file through the outbox.
enum Route { kRouteRawStore, kRouteRraw, kRouteVideo, kRouteOther, kRouteCount };

// The message codes of one variant: 10007, 10008, or one window of 10009.
struct ArchiveCodes {
    const char* serverBefore;
    const char* serverCheck;
    const char* gzip;
    const char* notKind;
    const char* notRaw;
    const char* loadSeries;  // page count of a video series, dermatology collection
    const char* loadStill;   // page count of a video still
    const char* suffixVideo;
    const char* suffixSeries;
    const char* noSpace[kRouteCount];
    const char* cdSpace[kRouteCount];  // the target folder's space (10008: the worklist's)
    const char* diagnosed;             // the "video" copy says "ja"
    const char* ownDiagnosed;          // 10008 on a diagnosed image
    const char* copy[kRouteCount];
    const char* copyResend;            // the re-saved raw file or the still not sent on
    const char* deleteSource;
    const char* deleteInput;           // "savedat.ini" of the X-ray input
    const char* deleteWorklist;        // kModeImageEditing: the copy in the diagnosis worklist
    const char* deleteSeries;
    const char* noSpaceSeries;
    const char* cdSpaceSeries;
    const char* copySeries;
};

constexpr ArchiveCodes kFinalCodes = {
    "12213", "11282", "11075", "11079", "11827", "11746", "11747", "11071", "11763",
    {"11766", "11767", "11768", "11769"}, {"11777", "11778", "11779", "11780"},
    "11077", nullptr,
    {"11834", "11835", "11836", "11837"}, "11838",
    "11074", "11788", "11789", "11790",
    "11072", "11073", "11078",
};
constexpr ArchiveCodes kDiagnosisCodes = {
    "11143", "11952", "11828", "11850", "11829", "11751", "11752", "11764", "11765",
    {"11770", "11771", "11772", "11773"}, {"11856", "11857", "11857", "11858"},
    "11861", "11081",
    {"11862", "11862", "11863", "11083"}, "11863",
    "11844", "11845", "11846", "11847",
    "11770", "11080", "11083",
};
constexpr ArchiveCodes kWindowCodes = {
    "12214", "12215", "11831", "11854", "11832", "11757", "11758", "11757", "11757",
    {"11774", "11774", "11774", "11774"}, {"11783", "11784", "11784", "11785"},
    "11833", nullptr,
    {"11839", "11840", "11841", "11843"}, "11842",
    "11813", "11814", "11815", "11816",
    "11774", "11783", "11843",
};

// ---- small helpers -------------------------------------------------------------------------

std::string T(const char* text) { return kv::Translate(text); }

std::string Native(const std::string& path) { return platform::NativePath(path); }

bool ArchiveSpaceLeft(const std::string& folder, std::int64_t megabytes) {
    const std::int64_t free = kv::GetDiskFreeBytes(Native(folder).c_str());
    return free >= 0 && free >= megabytes * kMiB;
}

// Made writable and deleted; true when it is gone.
bool DeleteArchived(const std::string& path) {
    const std::string native = Native(path);
    kv::file_detail::MakeWritable(native);
    platform::DeleteFile(native);
    return !platform::FileExists(native);
}

// The image file's own name, never a path.
std::string ImageName(const ImageRecord* r) {
    std::string name = r->fileName[0] ? r->fileName : r->filePath;
    return platform::FileNamePart(platform::NormalizeSeparators(name));
}

int PageCountOfFile(const std::string& path) { return document::CountFilePages(path.c_str()); }

void SetPageCountKey(ImageRecord* r) {
    kv::SuffixSet(r->suffixList, "TEIL", std::to_string(r->pageCount).c_str());
}

bool XrayMode(int mode) { return mode == shell::kModeXray || mode == shell::kModeManualAllocation || mode == shell::kModeManualXray; }

// The CR reader with its own database (kSubModeCrDatabase) delivers one image per plate, opened as
// the document in front: no series record holds it (the arrival fills that record only to open
// the image, and the image's closing empties it).
bool CrReaderMode() {
    const int mode = shell::OperatingMode;
    return (mode == shell::kModeXray || mode == shell::kModeManualXray) && shell::OperatingSubMode == shell::kSubModeCrDatabase;
}

// Modes whose image is the global series record; the raw mode archives the exposure in front.
bool SeriesMode() {
    const int mode = shell::OperatingMode;
    if (shell::ModeIn(mode, {shell::kModeScanner, shell::kModeTomography, shell::kModeFileSeries,
                             shell::kModeDocumentScanner, shell::kModeFileAssignment}))
        return true;
    return shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray}) &&
           shell::OperatingSubMode >= shell::kSubModeRegistrationTool &&
           shell::OperatingSubMode != shell::kSubModeRawExposure && !CrReaderMode();
}

// Modes whose image is one raw X-ray exposure, stored raw; the raw mode's exposures and the CR
// reader's images too, journalled and stored as a station's.
bool RawXrayMode() {
    const int mode = shell::OperatingMode, sub = shell::OperatingSubMode;
    return (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray}) &&
            (sub <= shell::kSubModeCrStations || sub == shell::kSubModeRawExposure)) ||
           mode == shell::kModeManualAllocation || CrReaderMode();
}

bool StillKind(const ImageRecord* r) { return r->stillVideo || r->opticalScanner || r->tomography; }

// One archiving in progress.
struct ArchiveJob {
    unsigned id = 0;
    bool diagnosis = false;
    const ArchiveCodes* codes = &kFinalCodes;
    CKolvan32Doc* document = nullptr;
    ImageRecord* record = nullptr;
    bool seriesRecord = false;  // the global series record of a capture or series mode
    bool captureSeries = false; // kModeVideo and kModeDermatology
    bool viaInbuffEnds = false; // the image went out through SendImageViaInbuff
    bool forceClose = false;    // a storage or copy failure
};

// "BEFU": "ja" after final archiving, "nein" when waiting for diagnosis.
const char* ArchiveMark(const ArchiveJob& job) { return job.diagnosis ? "nein" : "ja"; }

// ---- the steps of the common start ---------------------------------------------------------

// The demonstration image "zevo.xxx" leaves unsaved.
void DropDemonstrationImage() {
    if (!shell::DemonstrationMode) return;
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i];
        if (!doc) continue;
        std::string name = ImageName(&doc->record), demo = "zevo.xxx";
        if (!platform::SamePathText(name, demo)) continue;
        DeleteArchived(doc->record.filePath);
        document::ImageStoredFlag = 1;
        if (Host().closeDocument) Host().closeDocument(doc);
        if (Host().redraw) Host().redraw();
        platform::Sleep(50);
        return;
    }
}

// A non-X-ray image goes into the archive unrotated and unmirrored.
void TurnBackToZero(ImageRecord* r) {
    if (r->xray || r->rawXray) return;
    if (r->rotation != 0) processing::RotateImageTo0(r, 1);
    if (r->verticalMirror) processing::FlipImageVertical(r, 1);
    if (r->horizontalMirror) processing::FlipImageHorizontal(r, 1);
}

// What the server boxes of the archiving add: where the image waits, and that the program
// closes after the archiving when it will.
std::string WaitingImageText(const std::string& folder, bool diagnosis, bool programCloses) {
    std::string text = "\n\n" + kv::FormatText(diagnosis ? T("The image waits in \"%s\" and goes to the diagnosis worklist at the next start.").c_str()
                                                          : T("The image waits in \"%s\" and goes to the server at the next start.").c_str(),
                                               folder.c_str());
    if (programCloses) text += "\n" + T("The program closes after the archiving, with every open image.");
    return text;
}

// The server's check: 10007 and 10009 check its image folder, 10008 the diagnosis worklist.
void CheckServer(const ArchiveCodes& codes, bool diagnosis, bool programCloses = false) {
    if (diagnosis) {
        const std::string text = T("The server that holds the diagnoses worklist is not available!\nPlease check the "
                                   "connection or switch on this computer first.\nIt is only possible to work with "
                                   "restrictions!") +
                                 WaitingImageText(shell::RootPath("bufout"), true, programCloses);
        const char* caption = kv::N_("Operating or network error!");
        if (DiagnosisServerFoundUnreachable()) {
            kv::ShowCodedText(codes.serverBefore, text, caption, platform::MB_OK | platform::MB_ICONWARNING);
        } else if (!platform::FolderExists(shell::Folders.diagnosisFolder) ||
                   !platform::ReadableAndWritable(shell::Folders.diagnosisFolder)) {
            kv::ShowCodedText(codes.serverCheck, text, caption, platform::MB_OK | platform::MB_ICONWARNING);
            std::snprintf(shell::Folders.diagnosisFolder, sizeof shell::Folders.diagnosisFolder, "%s",
                          shell::RootPath("bufout").c_str());
            DiagnosisServerUnreachable = 1;
        }
        return;
    }
    const std::string text = T("The server is not available!\nPlease check the connection or switch on the computer "
                               "first.\nIt is only possible to work with restrictions!") +
                             WaitingImageText(shell::RootPath("picout"), false, programCloses);
    const char* caption = kv::N_("Network error!");
    if (ServerFoundUnreachable()) {
        kv::ShowCodedText(codes.serverBefore, text, caption, platform::MB_OK | platform::MB_ICONWARNING);
    } else if (!platform::FolderExists(shell::ServerLocation.imageFolder) ||
               !platform::ReadableAndWritable(shell::ServerLocation.imageFolder)) {
        kv::ShowCodedText(codes.serverCheck, text, caption, platform::MB_OK | platform::MB_ICONWARNING);
        shell::ServerLocation.imageFolder = shell::RootPath("picout");
        ServerUnreachable = 1;
    }
}

bool GzipImage(const ImageRecord* r) {
    return r->dataLength == -1 || (r->filePath[0] && kv::IsGzipFile(Native(r->filePath).c_str()));
}

// ---- the common tail -----------------------------------------------------------------------

// Ends the program after the archiving.
void CloseProgramAfterArchiving() {
    shell::SuspendArrangement = 1;
    shell::ProgramClosing = 1;
    if (Host().closeProgram) Host().closeProgram();
    else shell::CloseMainFrame(false);
}

void CloseArchivedDocument(CKolvan32Doc* doc) {
    if (!doc) return;
    document::ImageStoredFlag = 1;
    if (Host().closeDocument) Host().closeDocument(doc);
    if (Host().redraw) Host().redraw();
}

// A failed transfer: its box, and the program ends afterwards.
void CopyFailure(ArchiveJob& job, const char* code) {
    job.forceClose = true;
    const char* text = job.diagnosis ? kv::N_("An error has occurred when copying file [Waitdiag]!")
                                     : kv::N_("An error has occurred during file copy [final archiving]!");
    kv::ShowCodedMessage(code, text, "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
}

void DeleteFailure(const ArchiveJob& job, const char* code, const std::string& path) {
    const char* text = job.diagnosis ? kv::N_("Error when deleting file [diagnosis worklist], Send again later!")
                                     : kv::N_("Error when deleting file [archiving], Send again later!");
    kv::ShowCodedMessage(code, text, kv::ShownCaption{path});
}

// The target folder, or empty when the archiving ends here.
std::string ChooseTarget(ArchiveJob& job, Route route) {
    const ArchiveCodes& c = *job.codes;
    const bool series = job.seriesRecord;
    if (!ArchiveSpaceLeft(shell::RootFolder(), shell::StorageLimits.minPOut)) {
        kv::ShowCodedMessage(
            series ? c.noSpaceSeries : c.noSpace[route],
            "There is no more storage space on the computer!\nPerhaps there are unnecessary files on the hard "
            "drive!");
        job.forceClose = true;
        return {};
    }
    if (job.diagnosis) {
        const std::string folder = shell::Folders.diagnosisFolder;
        if (!ArchiveSpaceLeft(folder, shell::StorageLimits.minUBef)) {
            kv::ShowCodedMessage(
                series ? c.cdSpaceSeries : c.cdSpace[route],
                "There is no more storage space for images waiting for Storage, space for images to diagnose "
                "full!\nThe images have to be finally saved first before continuing work!");
            job.forceClose = true;
            return {};
        }
        return folder;
    }
    if (ServerFoundUnreachable()) return shell::RootPath("picout");
    const std::string folder = shell::ServerLocation.imageFolder;
    if (!shell::ControlledOperation && !ArchiveSpaceLeft(folder, shell::StorageLimits.minUEnd)) {
        kv::ShowCodedMessage(
            series ? c.cdSpaceSeries : c.cdSpace[route],
            "There is no more storage space on the computer!\nThe image have to be saved on the CD first "
            "before continuing work!");
        job.forceClose = true;
        return shell::RootPath("picout");
    }
    return folder;
}

// The kind of transfer the record takes.
Route RouteOf(const ArchiveJob& job) {
    const ImageRecord* r = job.record;
    if (job.seriesRecord) return kRouteOther;
    if (RawXrayMode()) return kRouteRawStore;
    if (r->rraw || document::DetectImageFileType(Native(r->filePath).c_str()) == document::kFileTypeRraw)
        return kRouteRraw;
    if (StillKind(r) && platform::FileExists(Native(capture::VideoFolder() + "/" + ImageName(r)))) return kRouteVideo;
    return kRouteOther;
}

// The transfer of a still whose "video" copy exists: refused when that copy is diagnosed already.
bool VideoCopyDiagnosed(const ArchiveJob& job) {
    const std::string copy = capture::VideoFolder() + "/" + ImageName(job.record);
    kv::SuffixList list{};
    char befu[64] = {};
    if (kv::ReadSuffixBlock(Native(copy).c_str(), &list, nullptr)) kv::SuffixGet(&list, "BEFU", befu, sizeof befu);
    kv::SuffixFree(&list);
    if (!IsDiagnosed(befu)) return false;
    if (!shell::ControlledOperation) {
        const char* text = job.diagnosis
                               ? kv::N_("This image has already been diagnosed.\nArchiving in waiting for diagnosis "
                                        "directory is not possible!")
                               : kv::N_("This image has already been diagnosed.\nNo change of image selection is possible!");
        kv::ShowCodedMessage(job.codes->diagnosed, text);
    }
    DeleteArchived(copy);
    return true;
}

// An image without a preparation step is marked as the modes with one mark theirs: the archive
// holds the state, and a failed transfer waits in the fallback folder of its target. The
// outbox transfer carries the record's mark into the copy it sends.
void MarkFinishedImage(const ArchiveJob& job) { kv::SuffixSet(job.record->suffixList, "BEFU", ArchiveMark(job)); }

// The transfer. True when the image reached its target (or its fallback folder).
bool TransferImage(ArchiveJob& job, Route route, const std::string& target) {
    ImageRecord* r = job.record;
    const std::string name = ImageName(r);
    const std::string targetPath = platform::JoinPath(target, name);
    const std::string outbox = shell::RootPath("inbuff") + "/" + name;
    const ArchiveCodes& c = *job.codes;
    switch (route) {
        case kRouteRawStore:
            if (xray::StoreRawImage(target.c_str(), r, 1, 0) != 0) {
                CopyFailure(job, c.copy[route]);
                return false;
            }
            return true;
        case kRouteRraw:
            if (xray::ResaveRawImage(outbox.c_str(), r, 0) != 0) {
                CopyFailure(job, c.copy[route]);
                return false;
            }
            if (shell::OperatingMode == shell::kModeFileAssignment) document::AddThumbnailVid(outbox.c_str(), r->filePath, r->suffixList);
            if (!kv::WriteSuffixBlock(Native(outbox).c_str(), r->suffixList))
                kv::ShowCodedMessage(c.suffixSeries, "Error when writing image suffix (raw image)!");
            if (!SendImageToServer(targetPath.c_str())) {
                CopyFailure(job, c.copyResend);
                return false;
            }
            return true;
        case kRouteVideo: {
            const int pages = PageCountOfFile(r->filePath);
            if (pages < 1) {
                kv::ShowCodedMessage(c.loadStill, "Error when loading image!\nFile unable to open!");
                return false;
            }
            r->pageCount = pages;
            kv::SuffixSet(r->suffixList, "BEFU", ArchiveMark(job));
            SetPageCountKey(r);
            if (!SendVideoImage(outbox.c_str(), r)) {
                CopyFailure(job, c.copy[route]);
                return false;
            }
            if (!kv::WriteSuffixBlock(Native(outbox).c_str(), r->suffixList))
                kv::ShowCodedMessage(c.suffixVideo, "Error when writing image suffix (raw image)!");
            if (!SendImageToServer(targetPath.c_str())) {
                CopyFailure(job, c.copyResend);
                return false;
            }
            return true;
        }
        default:
            if (!SendImageViaInbuff(target.c_str(), r)) {
                CopyFailure(job, job.seriesRecord ? c.copySeries : c.copy[route]);
                return false;
            }
            job.viaInbuffEnds = true;
            return true;
    }
}

// The source after a successful transfer.
void DeleteSources(const ArchiveJob& job, Route route, const std::string& target) {
    const ImageRecord* r = job.record;
    const ArchiveCodes& c = *job.codes;
    const std::string source = r->filePath;
    bool keep = source.empty() || platform::PathTextBeginsWith(source, target) || shell::OperatingMode == shell::kModeXrayService;
    if (route != kRouteRawStore && platform::PathTextBeginsWith(source, shell::RootPath("inbuff"))) keep = true;
    if (!keep && !DeleteArchived(source))
        DeleteFailure(job, job.seriesRecord ? c.deleteSeries : c.deleteSource, source);
    if (route == kRouteRawStore && shell::Folders.roentPath[0]) {
        const std::string input = platform::JoinPath(shell::Folders.roentPath, "savedat.ini");
        if (platform::FileExists(Native(input)) && !DeleteArchived(input)) DeleteFailure(job, c.deleteInput, input);
    }
    if (shell::OperatingMode == shell::kModeImageEditing && shell::Folders.unchangedDiagnosisFolder[0]) {
        const std::string copy = platform::JoinPath(shell::Folders.unchangedDiagnosisFolder, ImageName(r));
        if (platform::FileExists(Native(copy)) && !platform::PathTextBeginsWith(copy, target) && !DeleteArchived(copy))
            DeleteFailure(job, c.deleteWorklist, copy);
    }
}

// The common tail for one image; true when it was archived.
bool ArchiveFinishedImage(ArchiveJob& job) {
    const Route route = RouteOf(job);
    const std::string target = ChooseTarget(job, route);
    if (target.empty()) return false;
    shell::SetStatusBarText(T("The selected image is being saved...").c_str());
    if (route == kRouteVideo && VideoCopyDiagnosed(job)) {
        shell::SetStatusBarText(T("Ready...").c_str());
        return false;
    }
    if (!job.seriesRecord && (route == kRouteRraw || route == kRouteOther)) MarkFinishedImage(job);
    if (!TransferImage(job, route, target)) {
        // Nothing is deleted: the source, its outbox or fallback copy stay for the resend.
        return false;
    }
    DeleteSources(job, route, target);
    shell::SetStatusBarText(T("Ready...").c_str());
    if (!job.seriesRecord) CloseArchivedDocument(job.document);
    return true;
}

// ---- preparation by operating mode ---------------------------------------------------------

int RunVideoJournalFor(ImageRecord* r) {
    if (Host().videoJournal) return Host().videoJournal(r);
    kv::WriteProtocol("archiving: no video journal bound, archiving abandoned");
    return orders::kJournalAbandoned;
}

// The annotations of a video series turned by its stored rotation and mirroring.
void TurnSeriesAnnotations(ImageRecord* r) {
    if (r->rotation == 90 || r->rotation == 180 || r->rotation == 270) measure::TransformAnnotations(r, r->rotation, 1);
    if (r->verticalMirror) measure::TransformAnnotations(r, 1, 1);
    if (r->horizontalMirror) measure::TransformAnnotations(r, 2, 1);
}

// BEFU, page count and TEIL of a series record, and its suffix block. False after the box.
bool MarkSeriesRecord(ArchiveJob& job, const char* suffixCode) {
    ImageRecord* r = job.record;
    kv::SuffixSet(r->suffixList, "BEFU", ArchiveMark(job));
    const int pages = PageCountOfFile(r->filePath);
    if (pages < 1) {
        kv::ShowCodedMessage(job.codes->loadSeries, "Error when loading image!\nFile unable to open!");
        return false;
    }
    r->pageCount = pages;
    if (shell::OperatingMode == shell::kModeVideo) TurnSeriesAnnotations(r);
    SetPageCountKey(r);
    if (!kv::WriteSuffixBlock(Native(r->filePath).c_str(), r->suffixList)) {
        kv::ShowCodedMessage(suffixCode, "Error when writing image suffix (raw image)!");
        return false;
    }
    return true;
}

void WriteXraySeriesKeys(ImageRecord* r) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(r->windowMinimum));
    kv::SuffixSet(r->suffixList, "R-Min0", text);
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(r->windowMaximum));
    kv::SuffixSet(r->suffixList, "R-Max0", text);
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(r->shift));
    kv::SuffixSet(r->suffixList, "R-Shift", text);
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(r->slope));
    kv::SuffixSet(r->suffixList, "R-Steil", text);
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(r->curveType));
    kv::SuffixSet(r->suffixList, "R-Kurv", text);
    if (r->documentedMeasurements) kv::SuffixSet(r->suffixList, "BM000", r->documentedMeasurements[0]);
    document::WriteShutterKeys(r);
}

void WritePatientKeys(ImageRecord* r) {
    context::PutPatientNamesInto(r);
    context::PutPatientKeysInto(r);
    kv::SuffixSet(r->suffixList, "T-FName", r->surname);
    kv::SuffixSet(r->suffixList, "T-VName", r->firstName);
    kv::SuffixSet(r->suffixList, "T-GTag", r->birthDay);
    kv::SuffixSet(r->suffixList, "T-GMon", r->birthMonth);
    kv::SuffixSet(r->suffixList, "T-GJhr", r->birthYear);
}

// Preparation of the capture modes kModeVideo and kModeDermatology; false when the archiving ends.
bool PrepareCaptureSeries(ArchiveJob& job) {
    if (Host().stopCapture) Host().stopCapture();
    if (RunVideoJournalFor(job.record) == orders::kJournalAbandoned) {
        if (Host().restartCapture) Host().restartCapture();
        return false;
    }
    if (shell::OperatingMode == shell::kModeVideo) return MarkSeriesRecord(job, job.codes->suffixVideo);
    if (!capture::BuildDermaCollection(job.record)) {
        kv::ShowCodedMessage(job.codes->loadSeries, "Error when loading image!\nFile unable to open!");
        return false;
    }
    return true;
}

bool PrepareSeries(ArchiveJob& job) {
    ImageRecord* r = job.record;
    const int mode = shell::OperatingMode;
    const bool xraySeries = mode == shell::kModeXray || mode == shell::kModeManualXray;
    if (xraySeries) WriteXraySeriesKeys(r);
    if (mode == shell::kModeFileAssignment) WritePatientKeys(r);
    const bool xrayJournal = xraySeries || (mode == shell::kModeTomography && shell::OperatingSubMode == shell::kSubModeFluoroscopy);
    const int journal = xrayJournal ? orders::RunXrayJournal(r) : RunVideoJournalFor(r);
    if (journal == orders::kJournalAbandoned) return false;
    return MarkSeriesRecord(job, job.codes->suffixSeries);
}

// The raw X-ray image of kModeXray, kModeManualAllocation and kModeManualXray.
bool PrepareRawXray(ArchiveJob& job) {
    ImageRecord* r = job.record;
    if (shell::OperatingMode == shell::kModeManualAllocation &&
        patient::RunPatientEntryDialog(r, shell::VeterinaryVersion != 0) != platform::IDOK)
        return false;
    if (!document::HoldsRawAcquisition(r)) {
        kv::ShowCodedMessage(job.codes->notRaw, "This image is not an x-ray raw image ");
        // Nothing was stored: the document's own closing asks whether to abort the exposure, so
        // that a refused exposure is either kept open or given up on purpose, never left behind
        // in the station's inbox where it blocks the station.
        if (job.document && Host().closeDocument) Host().closeDocument(job.document);
        if (Host().redraw) Host().redraw();
        return false;
    }
    if (orders::RunXrayJournal(r) == orders::kJournalAbandoned) return false;
    kv::SuffixSet(r->suffixList, "BEFU", ArchiveMark(job));
    kv::SuffixSet(r->suffixList, "ZUORD", shell::OperatingMode == shell::kModeManualAllocation ? "manuell" : "automatisch");
    return true;
}

// The manual mode's patient dialog. A single DICOM file holds its patient in its own elements,
// which the archive and every reader go by: a patient corrected there is written into them, as
// "Edit patient data" writes it; a file that cannot take it is not archived under the old patient.
// Confirmed unchanged, the file stays as it is. False when the archiving ends.
bool TakeManualPatient(ImageRecord* r) {
    const std::string before = dicom::DicomFilePatientText(r);
    if (patient::RunPatientEntryDialog(r, shell::VeterinaryVersion != 0) != platform::IDOK) return false;
    const std::string path = platform::NormalizeSeparators(r->filePath);
    // A patient "Edit patient data" could not write is written now.
    if (r->dicomSeries || r->seriesDocument || (dicom::DicomFilePatientText(r) == before && !r->patientNotInFile) ||
        document::DetectImageFileType(Native(path).c_str()) != document::kFileTypeDicom)
        return true;
    if (dicom::WriteDicomFilePatient(r, path.c_str())) {
        r->patientNotInFile = 0;
        return true;
    }
    kv::WriteProtocol(("final archiving: the corrected patient could not be written into " + path + ", not archived").c_str());
    platform::MessageBox(kv::FormatText(T("The corrected patient could not be written into the image file %s!\nThe "
                                          "image is not archived; the file keeps the patient it holds.")
                                            .c_str(),
                                        path.c_str()),
                         T("ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return false;
}

bool PrepareManualMode(ArchiveJob& job) {
    ImageRecord* r = job.record;
    if (!TakeManualPatient(r)) return false;
    const int journal = r->xray ? orders::RunXrayJournal(r) : RunVideoJournalFor(r);
    if (journal == orders::kJournalAbandoned) return false;
    if (r->dicomSeries || r->seriesDocument) {
        const std::string collect = shell::RootPath("tomoin") + "/" + ImageName(r);
        if (!dicom::RewriteSeriesDocument(r, r->filePath, collect.c_str())) return false;
    }
    // A block behind a DICOM file's elements makes it unreadable to every DICOM reader. Its keys
    // stay in the record, as in the other modes, whose mark the transfer follows.
    if (document::DetectImageFileType(Native(r->filePath).c_str()) == document::kFileTypeDicom) {
        kv::WriteProtocol(("final archiving: suffix keys kept out of the DICOM file " + std::string(r->filePath)).c_str());
        return true;
    }
    return kv::WriteSuffixBlock(Native(r->filePath).c_str(), r->suffixList) != 0;
}

// Preparation by operating mode; false when the archiving ends.
bool PrepareByMode(ArchiveJob& job) {
    const int mode = shell::OperatingMode;
    if (job.captureSeries) return PrepareCaptureSeries(job);
    if (job.seriesRecord) return PrepareSeries(job);
    if (RawXrayMode()) return PrepareRawXray(job);
    if (mode == shell::kModeSetAside) return PrepareManualMode(job);
    if (mode == shell::kModeImageAssignment) WritePatientKeys(job.record);
    if (mode == shell::kModeXrayService) {
        if (!job.record->xray) return false;
        if (orders::RunXrayJournal(job.record) == orders::kJournalAbandoned) return false;
    }
    return true;
}

// The series record's end: its files deleted, the images closed, the counters cleared.
void EndSeries(ArchiveJob& job) {
    if (job.captureSeries) shell::ThreadStopFlag = 1;
    // The images of a file series are originals in their intake folder, kept there for the
    // user to clear: once the series is archived, closing one is neither a failed save to ask
    // about nor a reason to delete it.
    const int mode = shell::OperatingMode;
    const bool fileSeries = mode == shell::kModeFileSeries || mode == shell::kModeDocumentScanner || mode == shell::kModeFileAssignment;
    if (fileSeries) document::SkipClosingWork = 1;
    // A tomography series is stored now: closing its image is no exposure given up, which the
    // closing would offer to abort, but the end of the series that starts the next one.
    if (mode == shell::kModeTomography) document::ImageStoredFlag = 1;
    if (Host().closeAllImages) Host().closeAllImages();
    if (fileSeries) document::SkipClosingWork = 0;
    shell::SeriesImageCount = 0;
    shell::SelectionCount = 0;
    if ((mode == shell::kModeDocumentScanner || mode == shell::kModeFileAssignment) && Host().sendCommand) Host().sendCommand(shell::kPatientIntakeCommand);
}

// Whether a successful archiving ends the program. A program started for one patient ends;
// after the raw store or a re-saved raw file it stays open, also when the image went to
// "picout".
bool ProgramEndsAfter(const ArchiveJob& job) {
    const int mode = shell::OperatingMode;
    if (job.captureSeries || mode == shell::kModeImageAssignment) return true;
    if (job.seriesRecord) {
        if (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray, shell::kModeDocumentScanner,
                                 shell::kModeFileAssignment}))
            return false;
        return !(mode == shell::kModeTomography && shell::OperatingSubMode == shell::kSubModeFluoroscopy);
    }
    return job.viaInbuffEnds;
}

// What ProgramEndsAfter will say, known before the transfer: a single image whose route goes
// through "inbuff" will have gone that way.
bool ProgramClosesAfter(const ArchiveJob& job) {
    ArchiveJob expected = job;
    expected.viaInbuffEnds = !job.seriesRecord && RouteOf(job) == kRouteOther;
    return ProgramEndsAfter(expected);
}

// An outside program's image (kModeFileSeries) is archived through the series record its start
// prepared; an image shown but not yet taken into the series is taken now, as the grab would
// take it. False when it could not be taken (its box was shown).
bool TakeShownExternalImage(const ArchiveJob& job) {
    if (shell::OperatingMode != shell::kModeFileSeries || !job.seriesRecord || shell::SeriesImageCount > 0 || !job.document) return true;
    if (!shell::pVData || !shell::pVData->filePath[0]) return true;
    return capture::AddActiveImageToSeries(shell::pVData->filePath) == 0;
}

// 10007 / 10008 up to the end of the archiving.
ArchiveEnd ArchiveActive(unsigned id) {
    ArchiveJob job;
    job.id = id;
    job.diagnosis = id == shell::kDiagnosisArchivingCommand;
    job.codes = job.diagnosis ? &kDiagnosisCodes : &kFinalCodes;
    const ArchiveCodes& c = *job.codes;
    const int mode = shell::OperatingMode, sub = shell::OperatingSubMode;

    if (!job.diagnosis && ArchivingBlocked && !shell::Xray.autoEnd) return ArchiveEnd::kNothing;
    DropDemonstrationImage();
    if (mode == shell::kModeFileAssignment) {
        const int index = ArchiveNotedDocument;
        ArchiveNotedDocument = -1;
        if (index >= 0 && index < shell::OpenDocumentTable.count) job.document = shell::OpenDocumentTable.docs[index];
    } else if (Host().activeDocument) {
        job.document = Host().activeDocument();
    }
    job.captureSeries = mode == shell::kModeVideo || mode == shell::kModeDermatology;
    job.seriesRecord = job.captureSeries || SeriesMode();
    if (!TakeShownExternalImage(job)) return ArchiveEnd::kNothing;
    if (job.seriesRecord) {
        // Dermatology archives its collection record, every other series mode the series record.
        const int taken = mode == shell::kModeDermatology ? capture::DermatologyImageCount() : shell::SeriesImageCount.load();
        ImageRecord* series = mode == shell::kModeDermatology ? shell::pDData : shell::pVData;
        job.record = taken > 0 && series && (mode == shell::kModeDermatology || series->filePath[0]) ? series : nullptr;
    } else if (job.document) {
        job.record = &job.document->record;
    }
    if (!job.record) {
        kv::ShowCodedMessage(job.diagnosis ? "11760" : "11070", "Error!\nNo active image available");
        return ArchiveEnd::kNothing;
    }
    ImageRecord* r = job.record;
    if (!r->suffixList) return ArchiveEnd::kNothing;

    if ((mode == shell::kModeXray || mode == shell::kModeManualAllocation || mode == shell::kModeManualXray) && sub == shell::kSubModeCrStations) {
        if (platform::MessageBox(T("All x-ray marks set?"), T("X-ray marker"), platform::MB_YESNO | platform::MB_ICONQUESTION) ==
            platform::IDNO) {
            if (Host().sendCommand) Host().sendCommand(shell::kXrayMarkerCommand);
            return ArchiveEnd::kNothing;
        }
    }
    if ((mode == shell::kModeDocumentScanner || mode == shell::kModeFileAssignment) && !patient::AssignImageInDatabase(r)) return ArchiveEnd::kNothing;
    if (job.captureSeries) {
        shell::ThreadStopFlag = 1;
        platform::Sleep(20);
    }
    if (!job.seriesRecord) TurnBackToZero(r);
    CheckServer(c, job.diagnosis, ProgramClosesAfter(job));
    if (job.diagnosis && shell::Modes.singlePlace && job.document &&
        platform::PathTextBeginsWith(r->filePath, shell::RootPath("temp"))) {
        CloseArchivedDocument(job.document);
        return ArchiveEnd::kNothing;
    }
    if (GzipImage(r) && mode != shell::kModeSetAside) {
        kv::ShowCodedMessage(c.gzip, "Compressed data files cannot be stored");
        return ArchiveEnd::kNothing;
    }
    if (!job.seriesRecord && !XrayMode(mode) &&
        document::DetectImageFileType(Native(r->filePath).c_str()) == document::kFileTypeNone) {
        char text[512];
        std::snprintf(text, sizeof text, T("This image is not a %s image!").c_str(), shell::ProgramDisplayName);
        kv::ShowCodedText(c.notKind, text);
        CloseArchivedDocument(job.document);
        return ArchiveEnd::kNothing;
    }
    if (job.diagnosis && !job.seriesRecord) {
        char befu[64] = {};
        kv::SuffixGet(r->suffixList, "BEFU", befu, sizeof befu);
        if (IsDiagnosed(befu)) {
            kv::ShowCodedMessage(
                c.ownDiagnosed,
                "This image has already been diagnosed.\nArchiving in waiting for diagnosis directory is not "
                "possible!");
            return ArchiveEnd::kNothing;
        }
    }

    // The manual mode's patient dialog writes the patient into the file itself.
    if ((mode != shell::kModeSetAside && !dicom::ImageLeavesUnderItsPatient(r)) || !PrepareByMode(job))
        return ArchiveEnd::kNothing;
    const bool archived = ArchiveFinishedImage(job);
    if (archived && job.seriesRecord) EndSeries(job);
    if (job.forceClose) return ArchiveEnd::kCloseProgram;
    if (!archived) return ArchiveEnd::kNothing;
    return ProgramEndsAfter(job) ? ArchiveEnd::kCloseProgram : ArchiveEnd::kStaysOpen;
}

}  // namespace

// ---- public -----------------------------------------------------------------------------------

bool ServerFoundUnreachable() {
    return ServerUnreachable || platform::SamePathText(shell::ServerLocation.imageFolder, shell::RootPath("picout"));
}

bool DiagnosisServerFoundUnreachable() {
    return DiagnosisServerUnreachable || platform::SamePathText(shell::Folders.diagnosisFolder, shell::RootPath("bufout"));
}

void BindArchiveHost(ArchiveHost host) { Host() = std::move(host); }


bool ArchivingEnabled() { return shell::OperatingMode != shell::kModeFileAssignment || patient::AssignmentDone; }

ArchiveEnd RunArchivingCommand(unsigned id) {
    const ArchiveEnd end = ArchiveActive(id);
    patient::AssignmentDone = false;
    if (end == ArchiveEnd::kCloseProgram) {
        CloseProgramAfterArchiving();
    } else if (end == ArchiveEnd::kStaysOpen) {
        if (!(shell::OperatingSubMode == shell::kSubModeAutoArchive && shell::Xray.autoMini) && Host().passOn) Host().passOn(id);
    }
    return end;
}

int ArchiveShownWindow(const ArchiveWindow& window) {
    if (window.owned || !window.document) return 1;
    if (window.mdiChild && Host().restoreWindow) Host().restoreWindow(window);
    if (ArchiveAllWindowsSeen++ == 0) {
        if (Host().sendCommand) Host().sendCommand(shell::kFinalArchivingCommand);
        return 1;
    }
    ArchiveJob job;
    job.id = shell::kArchiveAllCommand;
    job.codes = &kWindowCodes;
    job.document = window.document;
    job.record = &window.document->record;
    ImageRecord* r = job.record;
    if (!r->suffixList) return 1;
    if (GzipImage(r)) {
        kv::ShowCodedMessage(kWindowCodes.gzip, "Compressed data files cannot be stored");
        return 1;
    }
    TurnBackToZero(r);
    const int mode = shell::OperatingMode;
    if (mode == shell::kModeSetAside && !TakeManualPatient(r)) return 1;
    if (!dicom::ImageLeavesUnderItsPatient(r)) return 1;
    if (document::HoldsRawAcquisition(r)) {
        if (orders::RunXrayJournal(r) == orders::kJournalAbandoned) return 0;
    } else if (r->stillVideo) {
        if (RunVideoJournalFor(r) == orders::kJournalAbandoned) return 0;
    }
    // The image goes as 10007 would send it, and never ends the program from inside the walk.
    const bool archived = ArchiveFinishedImage(job);
    return archived || !job.forceClose ? 1 : 0;
}

void RunArchiveAllCommand() {
    struct ClearAssignment {
        ~ClearAssignment() { patient::AssignmentDone = false; }
    } clearAssignment;
    if (ArchivingBlocked) return;
    DropDemonstrationImage();
    CheckServer(kWindowCodes, false);
    CKolvan32Doc* doc = Host().activeDocument ? Host().activeDocument() : nullptr;
    const int mode = shell::OperatingMode;
    const bool needsSeries = shell::ModeIn(
        mode, {shell::kModeVideo, shell::kModeFileSeries, shell::kModeDocumentScanner, shell::kModeFileAssignment});
    if (!doc || (needsSeries && shell::SeriesImageCount <= 0)) {
        kv::ShowCodedMessage("11761", "Error!\nNo active image available");
        return;
    }
    ImageRecord* r = &doc->record;
    if (GzipImage(r)) {
        kv::ShowCodedMessage("11830", "Compressed data files cannot be stored");
        return;
    }
    const int kind = document::DetectImageFileType(Native(r->filePath).c_str());
    if (kind == document::kFileTypeNone || (kind == document::kFileTypeWithSuffix && !StillKind(r))) {
        char text[512];
        std::snprintf(text, sizeof text, T("This image is not a %s image!").c_str(), shell::ProgramDisplayName);
        kv::ShowCodedText(kind == document::kFileTypeNone ? "11852" : "11853", text);
        CloseArchivedDocument(doc);
        return;
    }
    if (kind == document::kFileTypeWithSuffix) {
        if (Host().sendCommand) Host().sendCommand(shell::kFinalArchivingCommand);
        return;
    }
    shell::SetStatusBarText(T("The selected image is being saved...").c_str());
    ArchivingAllActive = 1;
    ArchiveAllWindowsSeen = 0;
    const std::vector<ArchiveWindow> windows = Host().childWindows ? Host().childWindows() : std::vector<ArchiveWindow>{};
    for (const ArchiveWindow& w : windows)
        if (!ArchiveShownWindow(w)) break;
    if (shell::ControlledOperation && Host().sendCommand) Host().sendCommand(shell::kFinalArchivingCommand);
    ArchivingAllActive = 0;
    ArchiveAllWindowsSeen = 0;
    shell::SetStatusBarText(T("Ready...").c_str());
    platform::Sleep(100);
    if (Host().redraw) Host().redraw();
    if (!Host().sendCommand) return;
    if (mode == shell::kModeDiagnosis) Host().sendCommand(shell::kWaitingListCommand);
    else if (shell::ModeIn(mode, {shell::kModeImageEditing, shell::kModeSetAside, shell::kModeManualAllocation}))
        Host().sendCommand(shell::kImageListCommand);
}

void RegisterArchivingCommandArms() {
    shell::RegisterCommandArm(shell::kFinalArchivingCommand, [](const shell::CommandCall& c) { RunArchivingCommand(c.id); });
    shell::RegisterCommandArm(shell::kDiagnosisArchivingCommand, [](const shell::CommandCall& c) { RunArchivingCommand(c.id); });
    shell::RegisterCommandArm(shell::kArchiveAllCommand, [](const shell::CommandCall&) { RunArchiveAllCommand(); });
}

void ResetArchivingState() {
    ServerUnreachable = 0;
    DiagnosisServerUnreachable = 0;
    ArchivingBlocked = 0;
    ArchivingAllActive = 0;
    ArchiveNotedDocument = -1;
    ArchiveAllWindowsSeen = 0;
}

}  // namespace transfer
