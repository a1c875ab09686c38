/*
 * Does the work due when one of the main frame's timers fires, with RunFrameTimer picking the
 * handler by timer id. The foot-switch handler turns the shared request flags into at most one
 * grab per tick and arms its timer again. The other three timers are one-shot: they are killed
 * before their work, so that work cannot be started twice by the same timer.
 */
#include "app/frame_timer_runs.h"

#include "capture/derma_series.h"
#include "capture/video_grab.h"
#include "document/image_record.h"
#include "platform/clock.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace app {

GrabDecision DecideGrab(int seriesRequest, int singleRequest, int singleLatch) {
    GrabDecision d;
    d.latch = singleLatch;
    // A series request grabs on each tick that finds it set, whatever the latch says. A single
    // request needs latch 0: (0, 1, 0) gives a grab and latch 1, (0, 1, 1) gives no grab.
    if (seriesRequest == 1) {
        d.grab = true;
        if (singleRequest == 1) d.latch = 1;
    } else if (singleRequest == 1 && singleLatch == 0) {
        d.grab = true;
        d.latch = 1;
    }
    return d;
}

bool RunFootSwitchTimer(shell::FrameTimerHost& host) {
    if (shell::FootSwitchThreadCount.load() <= 0) {
        // The last foot-switch thread has ended: the timer goes with it.
        host.KillTimer(shell::kTimerFootSwitch);
        return false;
    }
    // Returning before the kill leaves the timer running, so the next tick tries again with the
    // requests still pending.
    if ((shell::OperatingMode == shell::kModeDermatology && !shell::DermaCameraReady.load()) || !shell::CaptureRunning.load()) return false;
    host.KillTimer(shell::kTimerFootSwitch);
    const GrabDecision d = DecideGrab(shell::SeriesGrabRequest.load(), shell::SingleGrabRequest.load(), shell::SingleGrabLatch.load());
    shell::SingleGrabLatch = d.latch;
    if (d.grab) {
        capture::GrabSeriesImage(shell::pVData ? shell::pVData->filePath : "");
        // The dermatology title names the site being photographed, not the order.
        if (shell::OperatingMode == shell::kModeDermatology) capture::SetDermaGrabTitle();
        else host.RefreshTitle();
    }
    if (shell::SingleGrabLatch.load() == 1) platform::Sleep(200);
    // The request is copied to the latch before it is cleared: a switch still reported on the next
    // tick gives no second image, and a tick that finds request 0 opens the latch again.
    shell::SingleGrabLatch = shell::SingleGrabRequest.load();
    shell::SeriesGrabRequest = 0;
    shell::SingleGrabRequest = 0;
    host.SetTimer(shell::kTimerFootSwitch, shell::kFootSwitchPeriodMs);
    return d.grab;
}

int AutoArchiveCommand() {
    // With both switches on, autoUnbef wins over autoEnd.
    if (shell::Xray.autoUnbef)
        return shell::Modes.dicomOnly ? shell::kSendDicomStoreCommand : shell::kDiagnosisArchivingCommand;
    if (shell::Xray.autoEnd)
        return shell::Modes.dicomOnly ? shell::kSendDicomStoreCommand : shell::kFinalArchivingCommand;
    return 0;
}

void RunAutoArchiveTimer(shell::FrameTimerHost& host) {
    host.KillTimer(shell::kTimerAutoArchive);
    if (const int id = AutoArchiveCommand()) host.SendCommand(id);
}

void RunMarkerRerunTimer(shell::FrameTimerHost& host) {
    host.KillTimer(shell::kTimerMarkerRerun);
    // Reading and clearing in one step keeps a request raised meanwhile from being lost.
    if (shell::MarkerRerunPending.exchange(0)) host.SendCommand(shell::kMarkerRerunCommand);
}

void RunPlacementTimer(shell::FrameTimerHost& host) {
    host.KillTimer(shell::kTimerPlacement);
    host.PlaceMainWindow();
}

bool RunFrameTimer(shell::FrameTimerHost& host, int id) {
    switch (id) {
        case shell::kTimerFootSwitch: RunFootSwitchTimer(host); return true;
        case shell::kTimerAutoArchive: RunAutoArchiveTimer(host); return true;
        case shell::kTimerMarkerRerun: RunMarkerRerunTimer(host); return true;
        case shell::kTimerPlacement: RunPlacementTimer(host); return true;
        default: return false;
    }
}

}  // namespace app
