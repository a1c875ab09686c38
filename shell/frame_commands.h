#pragma once
// Commands from the core to the main frame, through a sink the main frame binds.
#include "platform/win_types.h"

namespace shell {

struct FrameCommandSink {
    // Queues the command.
    void (*post)(unsigned id, platform::LPARAM lParam) = nullptr;
    // Runs the command and returns when it has run.
    void (*send)(unsigned id, platform::LPARAM lParam) = nullptr;
    // Hides the main frame (hide true) and queues WM_CLOSE to it: the run ends.
    void (*close)(bool hide) = nullptr;
};

void BindFrameCommandSink(FrameCommandSink sink);
// Unbound, both write a protocol line and do nothing else.
void PostFrameCommand(unsigned id, platform::LPARAM lParam = 0);
void SendFrameCommand(unsigned id, platform::LPARAM lParam = 0);
void CloseMainFrame(bool hide);

}  // namespace shell
