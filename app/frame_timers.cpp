/*
 * Runs the main frame's timers and starts its worker threads. StartFootSwitchThreads clears the
 * shared flags, starts up to two counted threads and arms the foot-switch timer;
 * RunFootSwitchTimer then turns the request flags into grabs until the thread count is back at 0.
 * The other timers are one-shot and are killed before their work. ThreadStopFlag is the one stop
 * signal handed to the thread bodies.
 */
#include "app/frame_timers.h"

#include <cstdlib>
#include <cstring>

#include "app/settings_startup.h"
#include "app/shell_state.h"
#include "app/start_word.h"
#include "capture/video_grab.h"
#include "document/image_record.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace app {

// Scale 10 turns a period of 200 into 20, while 5 becomes 0 and is raised to 1. Text without a
// number, or a value of 1 or less, leaves the period as it is.
unsigned ScaledTimerPeriod(unsigned periodMs) {
    unsigned scale = 1;
    if (const char* s = std::getenv("KOLVANTO_TEST_TIME_SCALE")) {
        const long v = std::strtol(s, nullptr, 10);
        if (v > 1) scale = static_cast<unsigned>(v);
    }
    const unsigned p = periodMs / scale;
    return p < 1 ? 1 : p;
}

GrabDecision DecideGrab(int seriesRequest, int singleRequest, int singleLatch) {
    GrabDecision d;
    d.latch = singleLatch;
    // The series request is looked at first and ignores the latch; a single request set at the
    // same time still closes it.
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
    // The timer is not killed yet, so the next tick finds the same requests again.
    if ((OperatingMode == 11 && !DermaCameraReady.load()) || !CaptureRunning.load()) return false;
    host.KillTimer(kTimerFootSwitch);
    const GrabDecision d = DecideGrab(SeriesGrabRequest.load(), SingleGrabRequest.load(), SingleGrabLatch.load());
    SingleGrabLatch = d.latch;
    if (d.grab) {
        capture::GrabSeriesImage(pVData ? pVData->filePath : "");
        host.RefreshTitle();
    }
    if (SingleGrabLatch.load() == 1) platform::Sleep(200);
    // The latch takes over the request before the clearing: a single request repeated on the next
    // tick finds latch 1 and grabs nothing, and one tick without a request sets the latch back to
    // 0.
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
    if (MarkerRerunPending.exchange(0)) host.SendCommand(33117);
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

namespace {

struct FrameThreadStart {
    WorkerBody* body = nullptr;
    bool footSwitch = false;
};

// Owns the start block once the thread runs, and frees it after the body returns.
unsigned FrameWorkerMain(void* argument) {
    auto* start = static_cast<FrameThreadStart*>(argument);
    start->body->Run(ThreadStopFlag);
    // The count is of running threads: one that ends, stopped or failed, leaves it.
    if (start->footSwitch) --FootSwitchThreadCount;
    delete start;
    return 0;
}

bool StartFrameThread(WorkerBody* body, bool footSwitch) {
    auto* start = new FrameThreadStart{body, footSwitch};
    // Counted before the start, because a short thread may end and lower the count before
    // StartThread returns. If the start fails, FrameWorkerMain does not run, so the count and the
    // block are taken back here.
    if (footSwitch) ++FootSwitchThreadCount;
    if (platform::StartThread(&FrameWorkerMain, start, &ThreadStopFlag)) return true;
    if (footSwitch) --FootSwitchThreadCount;
    delete start;
    return false;
}

void ClearGrabFlags() {
    ThreadStopFlag = 0;
    SingleGrabRequest = 0;
    SeriesGrabRequest = 0;
    SingleGrabLatch = 0;
}

}  // namespace

bool FootSwitchPortSet(std::string_view port) { return !port.empty() && port != "keine"; }

int StartFootSwitchThreads(FrameTimerHost& host, WorkerBody* single, WorkerBody* series) {
    ClearGrabFlags();
    int started = 0;
    if (single && FootSwitchPortSet(Devices.footSwitch1) && StartFrameThread(single, true)) ++started;
    if (series && FootSwitchPortSet(Devices.footSwitch2) && StartFrameThread(series, true)) ++started;
    // Cleared a second time so that a request raised while the threads were starting causes no
    // grab on the first tick.
    ClearGrabFlags();
    if (FootSwitchThreadCount.load() > 0) host.SetTimer(kTimerFootSwitch, kFootSwitchPeriodMs);
    CaptureRunning = 1;
    return started;
}

bool StartWorkerThread(WorkerBody* body) {
    ThreadStopFlag = 0;
    // Not counted as a foot switch, so this thread does not keep that timer alive.
    return body && StartFrameThread(body, false);
}

}  // namespace app
