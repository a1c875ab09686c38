#include "app/window_arrangement.h"

#include "app/frame_layout.h"
#include "app/settings_startup.h"
#include "app/shell_state.h"
#include "base/protocol_log.h"
#include "platform/system_metrics.h"

namespace app {

// TODO(app/window_arrangement): the window arrangement module lays the frames out (square-root
// matrix or the fixed arrangement) and replaces this stand-in, which only leaves a protocol
// line so that the missing arrangement shows.
void ArrangeImageWindows() {
    if (SuspendArrangement) return;
    kv::WriteProtocol("ArrangeImageWindows: window arrangement not built, image windows left in place");
}

}  // namespace app

namespace app {

int SecondScreenFrameWidth() {
    return Screen.moni2fdx > 0 ? Screen.moni2fdx : platform::GetSystemMetrics(platform::SM_CXFULLSCREEN);
}

void ChildAreaOfClient(int clientWidth, int clientHeight, int* width, int* height) {
    using platform::GetSystemMetrics;
    int w = clientWidth;
    const int second = SecondScreenFrameWidth();
    if (ScreenLayout == 2 || (ScreenWidth() < second && !Screen.moni2fk)) w -= second / 2;
    int h = clientHeight;
    if (TomographyLayout) {
        w -= 2 * GetSystemMetrics(platform::SM_CXDLGFRAME);
        h -= 2 * GetSystemMetrics(platform::SM_CYDLGFRAME);
    } else {
        w -= 2 * GetSystemMetrics(platform::SM_CXFRAME);
        h -= GetSystemMetrics(platform::SM_CYFRAME) + GetSystemMetrics(platform::SM_CYCAPTION);
    }
    if (width) *width = w;
    if (height) *height = h;
}

}  // namespace app
