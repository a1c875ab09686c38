#pragma once
// Waiting on the user-interface thread without freezing it: a pause that keeps serving the
// window system, and a look at the keyboard that takes one pending key press.
#include "platform/win_types.h"

namespace platform::ui {

// Pauses (platform::Sleep, so a test's time scale applies) in short slices and serves the
// pending events between them.
void PumpingSleep(unsigned milliseconds);

// Serves the pending events and takes the first key press among them: its virtual-key code
// (VK_ESCAPE for Escape), 0 when none was pending. Later key presses go their usual way.
UINT TakePendingKey();

}  // namespace platform::ui
