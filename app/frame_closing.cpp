#include "app/frame_closing.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/startup_sequence.h"
#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "base/window_utils.h"
#include "capture/video_folder.h"
#include "capture/video_grab.h"
#include "dicom_services/network_services.h"
#include "dicom_services/series_order.h"
#include "dicom_services/series_start.h"
#include "document/frame_records.h"
#include "document/image_record.h"
#include "document/work_folders.h"
#include "orders/order_file.h"
#include "orders/worklist_files.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/threads.h"
#include "print/print_pages.h"
#include "shell/frame_timers.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"

namespace app {
namespace {

// Worker threads get this long to see the stop flag before the records go.
constexpr unsigned kClosingJoinMs = 3000;
constexpr unsigned kTitleWaitStepMs = 500;

// The modeless tool windows, in the order the closing destroys them (the progress window,
// fourth, is the host's).
constexpr const char* kClosingToolWindowsBefore[] = {"CDifferenz", "CFastPrint", "CMessanzeige"};
constexpr const char* kClosingToolWindowsAfter[] = {"CRntGrad",   "CVoiLut",    "CDermaKoord", "CShowFilter",
                                                    "CSmpteTest", "CDCMSingle", "CDCMMulti",   "CDCMService"};

// Set when the closing keeps the video folder: it went on past a question nobody could answer,
// or its series files hold received images nobody archived.
bool keepVideoFolder = false;

constexpr const char* kClosingQuestion = kv::N_("Unsaved %s images exist!\n\nDo you really want to quit? (Y / N)");
// The tomography series' images were acknowledged to the modality: what was not archived is kept.
constexpr const char* kReceivedKeptQuestion =
    kv::N_("Unsaved %s images exist!\nThe received images that were not archived are kept: the next start sets "
           "them aside and names the folder.\n\nDo you really want to quit? (Y / N)");

// Yes or No on the closing question with its code, asked about the images in the video folder
// where videoImages. With nobody to ask (the program ends on a signal) the closing goes on, and
// those images stay in the video folder, which the next start keeps as a run's left-overs.
bool AnsweredYes(const char* code, bool videoImages = false, const char* question = kClosingQuestion) {
    if (platform::TerminationRequested()) {
        keepVideoFolder = keepVideoFolder || videoImages;
        return true;
    }
    char text[kv::kMessageBufferSize];
    std::snprintf(text, sizeof text, kv::Translate(question), shell::ProgramDisplayName);
    return kv::ShowCodedText(code, text, "WARNING", platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES;
}

bool VideoFolderHoldsImages() { return FolderHoldsFiles(capture::VideoFolder()); }

// With the store service ("ct_pr_st" 1) the running series' file is only a preview of the images
// its receiver left in the inbox, which Stop-Tomo compiles into it: the originals are the ones to
// keep. Its path, empty when the series file is none such (compiled already, or no series runs).
std::string RunningSeriesPreview() {
    if (shell::OperatingMode != shell::kModeTomography || shell::RemoteNodes.ctPrintStack != 1 ||
        shell::SeriesImageCount.load() == 0 || !shell::pVData || !shell::pVData->filePath[0])
        return {};
    const std::string path = shell::pVData->filePath;
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f) return {};
    char head[7] = {};
    const bool compiled = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, "ZQDCMS\n", 7) == 0;
    std::fclose(f);
    return compiled ? std::string() : path;
}

void DeleteWritable(const std::string& path) {
    kv::file_detail::MakeWritable(path);
    platform::DeleteFile(path);
}

void PurgeAll(const std::string& folder) { kv::Purge(folder.c_str(), "*.*"); }

// The work root's order file, unless it is an orders folder's (the work root as installed, where
// no orders folder is set): its orders wait for the station, none of them taken.
void DeleteRootOrderFile() {
    const std::string file = shell::RootPath("auftrag.ini");
    const std::string aufn = shell::Folders.aufnPath[0] ? std::string(shell::Folders.aufnPath) : shell::RootFolder();
    for (const std::string& orders : {platform::JoinPath(aufn, "auftrag.ini"), orders::OrderFilePath()})
        if (platform::SamePathText(orders, file) || platform::IsSameFile(orders, file)) return;
    platform::DeleteFile(file);
}

// The protocol's line about the received images and series files a closing leaves for the next
// start to keep.
void TellReceivedImagesKept() {
    int images = 0, seriesFiles = 0;
    for (const platform::FileEntry& e : platform::ListFolder(document::TomographyInbox(), "*")) images += !e.folder;
    if (keepVideoFolder)
        for (const platform::FileEntry& e : platform::ListFolder(capture::VideoFolder(), "*")) seriesFiles += !e.folder;
    if (images || seriesFiles)
        kv::WriteProtocol(kv::FormatText("Closing: %d received images and %d series files not archived stay in %s and "
                                         "%s; the next start keeps them aside",
                                         images, seriesFiles, document::TomographyInbox().c_str(),
                                         capture::VideoFolder().c_str())
                              .c_str());
}

void ClearFrameLists() {
    shell::ClearOpenFileList();
    for (auto& entry : shell::TomographyList) entry[0] = 0;
    for (auto& byte : shell::TomographyCoordinates) byte = 0;
}

}  // namespace

bool FolderHoldsFiles(const std::string& folder) {
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*.*"))
        if (!e.folder) return true;
    return false;
}

bool AskClosingQuestion(FrameClosingHost& host) {
    const int mode = shell::OperatingMode;
    if (!host.HasActiveDocument() &&
        !shell::ModeIn(mode, {shell::kModeVideo, shell::kModeTomography, shell::kModeDermatology,
                              shell::kModeFileSeries, shell::kModeDocumentScanner, shell::kModeFileAssignment}))
        return true;
    if (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray})) {
        if (shell::ModeIn(shell::OperatingSubMode, {shell::kSubModeHandedOverRaw, shell::kSubModeCalibration, shell::kSubModeRawExposure})) return true;
        return AnsweredYes("11097");
    }
    if (shell::ModeIn(mode, {shell::kModeVideo, shell::kModeDermatology})) {
        const bool wasRunning = shell::CaptureRunning.load() != 0;
        if (shell::FootSwitchThreadCount.load() > 0) host.KillTimer(shell::kTimerFootSwitch);
        capture::ShowVideoPreviewWindow(false);
        capture::StopVideoPreview();
        shell::CaptureRunning = 0;
        if ((shell::SeriesImageCount.load() > 0 || capture::DermatologyImageCount() > 0) && VideoFolderHoldsImages() &&
            !AnsweredYes("11888", true)) {
            if (wasRunning) {
                capture::StartVideoPreview();
                capture::ShowVideoPreviewWindow(true);
                if (shell::FootSwitchThreadCount.load() > 0) host.SetTimer(shell::kTimerFootSwitch, shell::kFootSwitchPeriodMs);
                shell::CaptureRunning = 1;
            }
            return false;
        }
        shell::ThreadStopFlag = 1;
        CloseVideoDriverIfOpen();
        capture::DestroyVideoPreviewWindow();
        return true;
    }
    if (shell::ModeIn(mode, {shell::kModeScanner, shell::kModeFileSeries, shell::kModeDocumentScanner, shell::kModeFileAssignment})) {
        if (shell::SeriesImageCount.load() > 0 && VideoFolderHoldsImages()) return AnsweredYes("11889", true);
        return true;
    }
    if (mode == shell::kModeTomography) {
        // The series files of the run wait in the video folder until they are archived: an
        // earlier series' file is there too after Stop-Tomo and the next series start. Their
        // images, and those still in the inbox, were acknowledged to the modality: they stay for
        // the next start to keep, as after a signal.
        if (VideoFolderHoldsImages() && !AnsweredYes("11890", true, kReceivedKeptQuestion)) return false;
        keepVideoFolder = true;
        shell::ThreadStopFlag = 1;
        return true;
    }
    return true;
}

bool EndWindowsByTitle(const char* title) {
    for (int i = 0; i < kTitleWaitTries; ++i) {
        if (!kv::PostQuitToWindow(nullptr, title)) return true;
        platform::Sleep(kTitleWaitStepMs);
    }
    if (!kv::WindowExists(nullptr, title)) return true;
    kv::WriteProtocol(kv::FormatText("Closing: \"%s\" did not end within %d s, not waited for any longer", title,
                                     kTitleWaitTries * static_cast<int>(kTitleWaitStepMs) / 1000)
                          .c_str());
    return false;
}

bool RunFrameClosing(FrameClosingHost& host) {
    keepVideoFolder = false;
    // The documents' save question first: a Cancel there must find everything as it was. Ended
    // by a signal, nobody answers it, and the files stay as they are on disk.
    if (!platform::TerminationRequested() && !host.SaveModifiedDocuments()) return false;
    if (!AskClosingQuestion(host)) return false;

    std::fflush(nullptr);
    shell::ThreadStopFlag = 1;
    shell::ProgramClosing = 1;
    // The threads use the records and lists released below.
    if (!platform::JoinThreads(kClosingJoinMs))
        kv::WriteProtocol("Closing: worker threads still running after 3 s, records kept");

    PurgeAll(shell::RootPath("picin"));
    PurgeAll(shell::RootPath("tmp"));
    DeleteRootOrderFile();
    if (!shell::ControlledOperation) platform::DeleteFile(shell::RootPath("ini/patdat.ini"));
    if (shell::WorklistOperation ||
        (shell::OperatingMode == shell::kModeTomography && shell::OperatingSubMode == shell::kSubModeFluoroscopy))
        orders::EmptyWorklistFolder();
    kv::file_detail::MakeWritable(shell::RootPath("wlist/patdat.cfg"));
    if (shell::WorklistOperation) platform::DeleteFile(shell::RootPath("wlist/patdat.cfg"));
    DeleteWritable(shell::RootPath("export/scanpic.tif"));
    // A series closed before Stop-Tomo whose order's patient it did not examine: the order waits
    // again as Stop-Tomo puts it back.
    if (shell::OperatingMode == shell::kModeTomography) {
        dicom_services::ReturnUndoneOrder();
        dicom_services::EndSeriesOrder();
    }
    if (!shell::ControlledOperation) {
        if (!keepVideoFolder) PurgeAll(capture::VideoFolder());
        PurgeAll(shell::RootPath("viewcd/patpic"));
        PurgeAll(shell::RootPath("viewcd/video"));
        PurgeAll(shell::RootPath("viewcd/document"));
        kv::ClearDir(shell::RootPath("dicomcd/dicom").c_str());
        kv::ClearDir(shell::RootPath("viewcd/dicom").c_str());
    }
    // The series inbox holds what a receiver acknowledged to the modality: only what a series
    // file or a stored image holds goes, also after a signal (the series files stay in the video
    // folder then), so that the next start keeps every image once. A running series' preview
    // holds no original: after a signal the originals stay and the preview goes. The viewer's
    // inbox is its own and holds only what it unpacked.
    const bool keepsReceived = platform::TerminationRequested() || shell::OperatingMode == shell::kModeTomography;
    const std::string preview = keepsReceived ? RunningSeriesPreview() : std::string();
    if (shell::ViewerMode) {
        kv::ClearDir(document::TomographyInbox().c_str());
    } else if (!preview.empty()) {
        DeleteWritable(preview);
        dicom_services::ForgetRunningSeries();
    } else {
        document::RemoveHeldInboxFiles(document::TomographyInbox(), true);
        // The series file alone holds what it showed now.
        dicom_services::ForgetRunningSeries();
    }
    if (keepsReceived && !shell::ViewerMode) TellReceivedImagesKept();
    DeleteWritable(shell::RootPath(".mkisofsrc"));
    DeleteWritable(shell::RootPath("vcd.img"));

    dicom_services::EndServicesAtClosing();
    EndWindowsByTitle("riruzev");

    for (const char* name : kClosingToolWindowsBefore) shell::HideToolWindow(name);
    host.DestroyProgressWindow();
    for (const char* name : kClosingToolWindowsAfter) shell::HideToolWindow(name);

    if (platform::RunningThreadCount() == 0) {
        document::ReleaseFrameRecords();
        ClearFrameLists();
    }
    print::DeletePrintPages();

    if ((shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray) && shell::OperatingSubMode == shell::kSubModeCrDatabase) {
        const shell::StartupServices& services = shell::BoundStartupServices();
        if (services.clearEmptyCrEntries) services.clearEmptyCrEntries();
        else kv::WriteProtocol("ClearEmptyCrEntries: not bound");
    }
    return true;
}

}  // namespace app
