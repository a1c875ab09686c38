#pragma once
// What the main frame's own timers do when they fire.
#include "shell/frame_timers.h"

namespace app {

// Whether the foot-switch timer grabs an image, without side effects.
struct GrabDecision {
    bool grab = false;
    int latch = 0;  // SingleGrabLatch while grabbing (the single request replaces it after)
};
GrabDecision DecideGrab(int seriesRequest, int singleRequest, int singleLatch);

// Timer 100; true when an image was grabbed. With no foot-switch thread left the timer is
// killed and nothing else happens.
bool RunFootSwitchTimer(shell::FrameTimerHost& host);
// Timer 112: the archiving command the settings ask for, or none.
int AutoArchiveCommand();
void RunAutoArchiveTimer(shell::FrameTimerHost& host);
// Timer 113.
void RunMarkerRerunTimer(shell::FrameTimerHost& host);
// Timer 114.
void RunPlacementTimer(shell::FrameTimerHost& host);
// Dispatch of the four ids; false for any other id (the framework's default handles it).
bool RunFrameTimer(shell::FrameTimerHost& host, int id);

}  // namespace app
