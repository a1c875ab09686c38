#pragma once
// Windows of other programs, found by class or title. The inter-process layer binds this;
// unbound, nothing is found and nothing can be posted.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

using WindowHandle = std::uint64_t;  // (pid << 32) | window id; 0 = none

struct WindowLookupBinding {
    // Either may be empty: match any class / any title.
    std::function<WindowHandle(const std::string& windowClass, const std::string& title)> findWindow;
    std::function<bool(WindowHandle window, unsigned message, std::uint64_t wParam, std::int64_t lParam)> postMessage;
    // Asks the window's program to quit (WM_QUIT / SIGTERM for a plain process).
    std::function<bool(WindowHandle window)> postQuit;
};

void BindWindowLookup(WindowLookupBinding binding);
void UnbindWindowLookup();
bool WindowLookupBound();

// 0 when not found or unbound.
WindowHandle FindWindow(const std::string& windowClass, const std::string& title);
bool PostMessageToWindow(WindowHandle window, unsigned message, std::uint64_t wParam, std::int64_t lParam);
bool PostQuit(WindowHandle window);

// Asks a window (of any process) to change its place in the z-order; the window's own process
// applies it: foreground, then topmost or no longer topmost (shown, not moved or sized).
enum : unsigned { kOrderForeground = 1, kOrderTopMost = 2, kOrderNoTopMost = 4 };
bool RequestWindowOrder(WindowHandle window, unsigned request);

}  // namespace platform
