#include "app/frame_closing.h"

#include <cstdio>
#include <string>

#include "document/frame_records.h"
#include "shell/frame_timers.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "app/startup_sequence.h"
#include "shell/tool_windows.h"
#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "base/window_utils.h"
#include "capture/video_folder.h"
#include "capture/video_grab.h"
#include "dicom_services/network_services.h"
#include "document/work_folders.h"
#include "orders/worklist_files.h"
#include "print/print_pages.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/threads.h"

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

bool ModeIn(int mode, std::initializer_list<int> modes) {
    for (int m : modes)
        if (m == mode) return true;
    return false;
}

// Yes or No on the closing question with its code.
bool AnsweredYes(const char* code) {
    char text[kv::kMessageBufferSize];
    std::snprintf(text, sizeof text, kv::Translate("Non saved %s-images exists!\n\nwill you really abort? (Y / N)"),
                  ProgramDisplayName);
    return kv::ShowCodedText(code, text, "WARNING", platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES;
}

bool VideoFolderHoldsImages() { return FolderHoldsFiles(capture::VideoFolder()); }


void DeleteWritable(const std::string& path) {
    kv::file_detail::MakeWritable(path);
    platform::DeleteFile(path);
}

void PurgeAll(const std::string& folder) { kv::Purge(folder.c_str(), "*.*"); }


void ClearFrameLists() {
    ClearOpenFileList();
    for (auto& entry : TomographyList) entry[0] = 0;
    for (auto& byte : TomographyCoordinates) byte = 0;
}

}  // namespace

bool FolderHoldsFiles(const std::string& folder) {
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*.*"))
        if (!e.folder) return true;
    return false;
}

bool AskClosingQuestion(FrameClosingHost& host) {
    const int mode = OperatingMode;
    if (!host.HasActiveDocument() && !ModeIn(mode, {7, 10, 11, 12, 14, 15})) return true;
    if (ModeIn(mode, {3, 6})) {
        if (ModeIn(OperatingSubMode, {8, 9, 10})) return true;
        return AnsweredYes("11097");
    }
    if (ModeIn(mode, {7, 11})) {
        const bool wasRunning = CaptureRunning.load() != 0;
        if (FootSwitchThreadCount.load() > 0) host.KillTimer(kTimerFootSwitch);
        capture::ShowVideoPreviewWindow(false);
        capture::StopVideoPreview();
        CaptureRunning = 0;
        if ((SeriesImageCount.load() > 0 || capture::DermatologyImageCount() > 0) && VideoFolderHoldsImages() &&
            !AnsweredYes("11888")) {
            if (wasRunning) {
                capture::StartVideoPreview();
                capture::ShowVideoPreviewWindow(true);
                if (FootSwitchThreadCount.load() > 0) host.SetTimer(kTimerFootSwitch, kFootSwitchPeriodMs);
                CaptureRunning = 1;
            }
            return false;
        }
        ThreadStopFlag = 1;
        CloseVideoDriverIfOpen();
        capture::DestroyVideoPreviewWindow();
        return true;
    }
    if (ModeIn(mode, {8, 12, 14, 15})) {
        if (SeriesImageCount.load() > 0 && VideoFolderHoldsImages()) return AnsweredYes("11889");
        return true;
    }
    if (mode == 10) {
        if (SeriesImageCount.load() > 0 && VideoFolderHoldsImages() && !AnsweredYes("11890")) return false;
        ThreadStopFlag = 1;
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
    // The documents' save question first: a Cancel there must find everything as it was.
    if (!host.SaveModifiedDocuments()) return false;
    if (!AskClosingQuestion(host)) return false;

    std::fflush(nullptr);
    ThreadStopFlag = 1;
    ProgramClosing = 1;
    // The threads use the records and lists released below.
    if (!platform::JoinThreads(kClosingJoinMs))
        kv::WriteProtocol("Closing: worker threads still running after 3 s, records kept");

    PurgeAll(RootPath("picin"));
    PurgeAll(RootPath("tmp"));
    platform::DeleteFile(RootPath("auftrag.ini"));
    if (!ControlledOperation) platform::DeleteFile(RootPath("ini/patdat.ini"));
    if (WorklistOperation || (OperatingMode == 10 && OperatingSubMode == 3)) orders::EmptyWorklistFolder();
    kv::file_detail::MakeWritable(RootPath("wlist/patdat.cfg"));
    if (WorklistOperation) platform::DeleteFile(RootPath("wlist/patdat.cfg"));
    DeleteWritable(RootPath("export/scanpic.tif"));
    if (!ControlledOperation) {
        PurgeAll(capture::VideoFolder());
        PurgeAll(RootPath("viewcd/patpic"));
        PurgeAll(RootPath("viewcd/video"));
        PurgeAll(RootPath("viewcd/document"));
        kv::ClearDir(RootPath("dicomcd/dicom").c_str());
        kv::ClearDir(RootPath("viewcd/dicom").c_str());
    }
    kv::ClearDir(document::TomographyInbox().c_str());
    DeleteWritable(RootPath(".mkisofsrc"));
    DeleteWritable(RootPath("vcd.img"));

    dicom::EndServicesAtClosing();
    EndWindowsByTitle("riruzev");

    for (const char* name : kClosingToolWindowsBefore) HideToolWindow(name);
    host.DestroyProgressWindow();
    for (const char* name : kClosingToolWindowsAfter) HideToolWindow(name);

    if (platform::RunningThreadCount() == 0) {
        ReleaseFrameRecords();
        ClearFrameLists();
    }
    print::DeletePrintPages();

    if ((OperatingMode == 3 || OperatingMode == 6) && OperatingSubMode == 5) {
        const StartupServices& services = BoundStartupServices();
        if (services.clearEmptyCrEntries) services.clearEmptyCrEntries();
        else kv::WriteProtocol("ClearEmptyCrEntries: not bound");
    }
    return true;
}

}  // namespace app
