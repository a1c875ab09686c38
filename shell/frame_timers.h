#pragma once
// The main frame's own timers (foot-switch grab, automatic archiving, X-ray marker rerun,
// placement after the first paint): their ids and periods and the window side, FrameTimerHost,
// which the main frame binds and tests fake; and the start of its worker threads, which the
// subsystems' thread bodies run on. What each timer does is the main frame's
// (app/frame_timer_runs.h).
#include <atomic>
#include <string_view>

namespace shell {

inline constexpr int kTimerFootSwitch = 100;
inline constexpr int kTimerAutoArchive = 112;
inline constexpr int kTimerMarkerRerun = 113;
inline constexpr int kTimerPlacement = 114;

inline constexpr unsigned kFootSwitchPeriodMs = 10;
inline constexpr unsigned kAutoArchivePeriodMs = 1000;
inline constexpr unsigned kMarkerRerunPeriodMs = 500;
inline constexpr unsigned kPlacementPeriodMs = 200;

// A window timer's period under the platform's test time scale N: period / N, at least 1 ms.
unsigned ScaledTimerPeriod(unsigned periodMs);

class FrameTimerHost {
public:
    virtual ~FrameTimerHost() = default;
    virtual void SetTimer(int id, unsigned periodMs) = 0;  // the period as given (unscaled)
    virtual void KillTimer(int id) = 0;
    virtual void SendCommand(int id) = 0;
    // The window title after a grab (ProgramDisplayName under ControlledOperation).
    virtual void RefreshTitle() = 0;
    // Timer 114: the main window to its rectangle.
    virtual void PlaceMainWindow() = 0;
};

// The body of a worker thread; it polls the stop flag and ends by itself when it is set.
// Bodies belong to their subsystems and must outlive their threads (the closing joins them).
class WorkerBody {
public:
    virtual ~WorkerBody() = default;
    virtual void Run(const std::atomic<int>& stopFlag) = 0;
};

// A foot-switch port that is configured ("keine": none).
bool FootSwitchPortSet(std::string_view port);
// Commands 10028 and 11035: resets the flags, starts a thread per configured port (a body
// of nullptr for a configured port is skipped), counts them in FootSwitchThreadCount, arms
// timer 100 when one runs and sets CaptureRunning. A foot-switch thread that ends, for any
// reason, lowers the count again. The number of threads started.
int StartFootSwitchThreads(FrameTimerHost& host, WorkerBody* single, WorkerBody* series);
// The other thread kinds (camera, folder watcher, database fetch): ThreadStopFlag = 0 and
// one thread on it. False when it could not be started.
bool StartWorkerThread(WorkerBody* body);

}  // namespace shell
