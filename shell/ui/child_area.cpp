#include "shell/ui/child_area.h"

#include <algorithm>

#include "platform/system_metrics.h"
#include "platform/ui/wnd.h"
#include "shell/window_arrangement.h"

namespace shell::ui {

namespace {

// The part of a window's client rectangle that a screen shows: a maximised main frame reaches
// past the screen's edges by its borders, and windows laid into that margin were cut off.
platform::CRect ShownClientRect(platform::ui::CWnd* window) {
    platform::CRect client;
    if (!window) return client;
    window->GetClientRect(&client);
    platform::CRect global = client;
    window->ClientToScreen(&global);
    long best = 0;
    platform::CRect shown = client;
    for (const platform::ScreenInfo& s : platform::Screens()) {
        const platform::ScreenRect& a = s.available.Width() > 0 ? s.available : s.geometry;
        const int left = std::max<int>(global.left, a.left), top = std::max<int>(global.top, a.top);
        const int right = std::min<int>(global.right, a.right), bottom = std::min<int>(global.bottom, a.bottom);
        if (right <= left || bottom <= top) continue;
        const long area = static_cast<long>(right - left) * (bottom - top);
        if (area <= best) continue;
        best = area;
        shown = platform::CRect(client.left + left - global.left, client.top + top - global.top,
                                client.right - (global.right - right), client.bottom - (global.bottom - bottom));
    }
    return shown;
}

}  // namespace

void GetChildAreaOfWindow(platform::ui::CWnd* window, int* width, int* height) {
    const platform::CRect client = ShownClientRect(window);
    ChildAreaOfClient(client.Width(), client.Height(), width, height);
}

void GetChildAreaOfParent(platform::ui::CWnd* window, int* width, int* height) {
    GetChildAreaOfWindow(window ? window->GetParent() : nullptr, width, height);
}

}  // namespace shell::ui
