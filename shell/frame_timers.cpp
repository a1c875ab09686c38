/*
 * Scales timer periods and starts threads on the subsystems' bodies. Foot-switch and other workers
 * both go through StartFrameThread and share ThreadStopFlag. Each start function clears that flag
 * first, so threads told to stop must have ended before the next start, or the request is
 * withdrawn under them.
 */
#include "shell/frame_timers.h"

#include "platform/clock.h"
#include "platform/threads.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace shell {

unsigned ScaledTimerPeriod(unsigned periodMs) {
    const unsigned p = periodMs / platform::TimeScale();
    // A 10 ms period at scale 50 divides to 0 and becomes 1.
    return p < 1 ? 1 : p;
}

namespace {

struct FrameThreadStart {
    WorkerBody* body = nullptr;
    bool footSwitch = false;
};

unsigned FrameWorkerMain(void* argument) {
    auto* start = static_cast<FrameThreadStart*>(argument);
    start->body->Run(ThreadStopFlag);
    // The count is of running threads: one that ends, stopped or failed, leaves it.
    if (start->footSwitch) --FootSwitchThreadCount;
    delete start;
    return 0;
}

bool StartFrameThread(WorkerBody* body, bool footSwitch) {
    // Once started, the thread owns this and deletes it; after a failed start it is deleted here.
    auto* start = new FrameThreadStart{body, footSwitch};
    // Counted before the start, since a short-lived thread may already have lowered the count when
    // StartThread returns.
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
    ClearGrabFlags();
    if (FootSwitchThreadCount.load() > 0) host.SetTimer(kTimerFootSwitch, kFootSwitchPeriodMs);
    CaptureRunning = 1;
    return started;
}

bool StartWorkerThread(WorkerBody* body) {
    ThreadStopFlag = 0;
    return body && StartFrameThread(body, false);
}

}  // namespace shell
