/*
 * Waits in a dialog until the worklist folder holds images to diagnose, then opens the image list.
 * A worker thread counts the images while a short timer polls for its result; an empty result
 * starts a longer pause before the next scan. Worker and dialog share one scan object, and a count
 * of zero or more marks it as finished. Cancelling the wait closes the program.
 */
#include "patient/ui/waiting_images_dialog.h"

#include <atomic>
#include <string>

#include "controls/ui/dialog_texts.h"
#include "opening/series_open.h"
#include "patient/brief_findings.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/threads.h"
#include "platform/ui/wnd.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace patient::ui {

// One scan of the worklist folder; the worker and the dialog share it.
struct WorklistScan {
    // Set before the thread starts and only read afterwards, so it needs no lock.
    std::string folder;
    std::atomic<int> found{-1};  // -1 while the scan runs
};

namespace {

unsigned RunWorklistScan(void* argument) {
    // Takes over the heap-held reference and frees it on return. The scan object thus survives
    // even if the dialog goes first.
    std::unique_ptr<std::shared_ptr<WorklistScan>> held(static_cast<std::shared_ptr<WorklistScan>*>(argument));
    WorklistScan& scan = **held;
    // An unreachable folder counts as empty: the dialog waits and tries again.
    const bool reachable = platform::FolderExists(scan.folder) && platform::ReadableAndWritable(scan.folder);
    scan.found = reachable ? CountImagesToDiagnose(scan.folder) : 0;
    return 0;
}

// With a scale of 10, 500 ms become 50; 5 ms would become 0 and are raised to 1. A scale of 0 or 1
// changes nothing.
unsigned ScaledPeriod(unsigned ms) {
    const unsigned scale = platform::TimeScale();
    return scale > 1 ? std::max(1u, ms / scale) : ms;
}

}  // namespace

CBefWart::CBefWart(std::string folder) : CDialog(IDD), folder_(std::move(folder)) {}

CBefWart::~CBefWart() = default;

bool CBefWart::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    StartScan();
    SetTimer(kResultTimer, ScaledPeriod(kResultPollMs));
    timersRunning_ = true;
    return true;
}

void CBefWart::StartScan() {
    // A new object for each scan, so no earlier count can be taken for this one's.
    scan_ = std::make_shared<WorklistScan>();
    scan_->folder = folder_;
    auto* argument = new std::shared_ptr<WorklistScan>(scan_);
    if (!platform::StartThread(RunWorklistScan, argument)) {
        // No worker exists to free the argument, and the zero makes the next poll treat the folder
        // as empty and schedule another try.
        delete argument;
        scan_->found = 0;
    }
}

void CBefWart::OnTimer(platform::UINT_PTR id) {
    if (id == kScanTimer) {
        // Timers repeat, so this one is stopped to make the pause run once per scan.
        KillTimer(kScanTimer);
        StartScan();
        SetTimer(kResultTimer, ScaledPeriod(kResultPollMs));
        return;
    }
    if (id != kResultTimer) {
        CDialog::OnTimer(id);
        return;
    }
    const int found = scan_ ? scan_->found.load() : 0;
    // Still scanning: the result timer keeps running and asks again.
    if (found < 0) return;
    KillTimer(kResultTimer);
    if (found > 0) {
        StopTimers();
        EndDialog(0);
        return;
    }
    SetTimer(kScanTimer, ScaledPeriod(kScanPeriodMs));
}

void CBefWart::StopTimers() {
    // Cancel and a found image stop the timers before OnDestroy does so again; the flag makes the
    // second call harmless.
    if (!timersRunning_) return;
    KillTimer(kScanTimer);
    KillTimer(kResultTimer);
    timersRunning_ = false;
}

void CBefWart::OnCancel() {
    StopTimers();
    EndDialog(1);
}

void CBefWart::OnDestroy() {
    StopTimers();
    CDialog::OnDestroy();
}

void RunWaitForImages(platform::ui::CWnd* frame) {
    // What the image list loads next comes from this wait, and a dermatology series is over.
    shell::ClearOpenFileList();
    opening::DermaSeriesFlag = 0;
    CBefWart dialog(shell::Folders.diagnosisFolder);
    if (dialog.DoModal() == 1) {
        // Both flags are set before the close message is posted, so they already hold when the
        // frame handles it.
        shell::SuspendArrangement = 1;
        shell::ProgramClosing = 1;
        if (frame) frame->PostMessage(platform::WM_CLOSE);
        return;
    }
    shell::SendFrameCommand(shell::kImageListCommand);
}

}  // namespace patient::ui
