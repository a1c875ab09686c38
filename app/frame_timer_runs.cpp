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
    if (seriesRequest == 1) {
        d.grab = true;
        if (singleRequest == 1) d.latch = 1;
    } else if (singleRequest == 1 && singleLatch == 0) {
        d.grab = true;
        d.latch = 1;
    }
    return d;
}

bool RunFootSwitchTimer(FrameTimerHost& host) {
    if (FootSwitchThreadCount.load() <= 0) {
        // The last foot-switch thread has ended: the timer goes with it.
        host.KillTimer(kTimerFootSwitch);
        return false;
    }
    if ((OperatingMode == kModeDermatology && !DermaCameraReady.load()) || !CaptureRunning.load()) return false;
    host.KillTimer(kTimerFootSwitch);
    const GrabDecision d = DecideGrab(SeriesGrabRequest.load(), SingleGrabRequest.load(), SingleGrabLatch.load());
    SingleGrabLatch = d.latch;
    if (d.grab) {
        capture::GrabSeriesImage(pVData ? pVData->filePath : "");
        // The dermatology title names the site being photographed, not the order.
        if (OperatingMode == kModeDermatology) capture::SetDermaGrabTitle();
        else host.RefreshTitle();
    }
    if (SingleGrabLatch.load() == 1) platform::Sleep(200);
    SingleGrabLatch = SingleGrabRequest.load();
    SeriesGrabRequest = 0;
    SingleGrabRequest = 0;
    host.SetTimer(kTimerFootSwitch, kFootSwitchPeriodMs);
    return d.grab;
}

int AutoArchiveCommand() {
    if (Xray.autoUnbef) return Modes.dicomOnly ? 32867 : 10008;
    if (Xray.autoEnd) return Modes.dicomOnly ? 32867 : 10007;
    return 0;
}

void RunAutoArchiveTimer(FrameTimerHost& host) {
    host.KillTimer(kTimerAutoArchive);
    if (const int id = AutoArchiveCommand()) host.SendCommand(id);
}

void RunMarkerRerunTimer(FrameTimerHost& host) {
    host.KillTimer(kTimerMarkerRerun);
    if (MarkerRerunPending.exchange(0)) host.SendCommand(kMarkerRerunCommand);
}

void RunPlacementTimer(FrameTimerHost& host) {
    host.KillTimer(kTimerPlacement);
    host.PlaceMainWindow();
}

bool RunFrameTimer(FrameTimerHost& host, int id) {
    switch (id) {
        case kTimerFootSwitch: RunFootSwitchTimer(host); return true;
        case kTimerAutoArchive: RunAutoArchiveTimer(host); return true;
        case kTimerMarkerRerun: RunMarkerRerunTimer(host); return true;
        case kTimerPlacement: RunPlacementTimer(host); return true;
        default: return false;
    }
}

}  // namespace app
