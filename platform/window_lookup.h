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
    // A window of the class among the processes of this process's instance scope only; when
    // empty, FindInstanceWindow asks findWindow.
    std::function<WindowHandle(const std::string& windowClass, const std::string& scope)> findInstanceWindow;
};

void BindWindowLookup(WindowLookupBinding binding);
void UnbindWindowLookup();
bool WindowLookupBound();

// 0 when not found or unbound.
WindowHandle FindWindow(const std::string& windowClass, const std::string& title);
bool PostMessageToWindow(WindowHandle window, unsigned message, std::uint64_t wParam, std::int64_t lParam);
bool PostQuit(WindowHandle window);

// The instance scope: the graphical session (the display) and the installation's root. Two
// instances of the program meet through the single-instance rule only within one scope, as
// window lookups on Windows stay within one desktop session; other lookups are not bounded.
// Empty until set; set once the root is known.
void SetInstanceScope(const std::string& rootFolder);
std::string InstanceScope();
// The display of this process: "x11 host:number" from DISPLAY (without the screen number),
// "wayland name" from WAYLAND_DISPLAY, or empty without a display.
std::string GraphicalSession();
// A window of the class in a process of the same instance scope; 0 when none or unbound.
WindowHandle FindInstanceWindow(const std::string& windowClass);

// Asks a window (of any process) to change its place in the z-order; the window's own process
// applies it: foreground, then topmost or no longer topmost (shown, not moved or sized).
enum : unsigned { kOrderForeground = 1, kOrderTopMost = 2, kOrderNoTopMost = 4 };
bool RequestWindowOrder(WindowHandle window, unsigned request);

}  // namespace platform
