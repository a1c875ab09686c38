#include "app/window_arrangement.h"

#include "app/shell_state.h"
#include "base/protocol_log.h"

namespace app {

// TODO(app/window_arrangement): the window arrangement module lays the frames out (square-root
// matrix or the fixed arrangement) and replaces this stand-in, which only leaves a protocol
// line so that the missing arrangement shows.
void ArrangeImageWindows() {
    if (SuspendArrangement) return;
    kv::WriteProtocol("ArrangeImageWindows: window arrangement not built, image windows left in place");
}

}  // namespace app
