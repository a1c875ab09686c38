/*
 * Passes window searches and posted messages to callbacks bound at run time. Each call copies the
 * binding under the mutex and runs the callback after releasing it, so a callback may call back in
 * here. With nothing bound, searches give 0 and posts give false. SetInstanceScope has to run
 * before FindInstanceWindow, which otherwise hands on an empty scope.
 */
#include "platform/window_lookup.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/paths.h"
#include "platform/window_messages.h"

namespace platform {
namespace {

std::mutex lookupMutex;
WindowLookupBinding binding;
std::string instanceScope;

WindowLookupBinding Current() {
    std::lock_guard lock(lookupMutex);
    return binding;
}

}  // namespace

void BindWindowLookup(WindowLookupBinding b) {
    std::lock_guard lock(lookupMutex);
    binding = std::move(b);
}

void UnbindWindowLookup() { BindWindowLookup({}); }

bool WindowLookupBound() {
    std::lock_guard lock(lookupMutex);
    return static_cast<bool>(binding.findWindow);
}

WindowHandle FindWindow(const std::string& windowClass, const std::string& title) {
    auto b = Current();
    return b.findWindow ? b.findWindow(windowClass, title) : 0;
}

void SetInstanceScope(const std::string& rootFolder) {
    std::string root = NativePath(rootFolder);
    std::error_code ec;
    // Resolves links and dot parts, so that different spellings of one folder give the same scope;
    // on an error the unresolved path is used.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(root, ec);
    if (!ec) root = canonical.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::lock_guard lock(lookupMutex);
    instanceScope = GraphicalSession() + "\n" + root;
}

std::string InstanceScope() {
    std::lock_guard lock(lookupMutex);
    return instanceScope;
}

// DISPLAY wins when both variables are set, and an empty variable counts as unset.
std::string GraphicalSession() {
    const char* x = std::getenv("DISPLAY");
    if (x && *x) {
        std::string display = x;
        // "unix:0" is ":0"; the screen number names a screen of the same display.
        if (display.rfind("unix:", 0) == 0) display.erase(0, 4);
        const std::size_t colon = display.rfind(':');
        // Searched from the last colon on, so dots in a host name stay: "host.lan:0.1" becomes
        // "host.lan:0".
        const std::size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
        if (colon != std::string::npos && dot != std::string::npos) display.resize(dot);
        return "x11 " + display;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return std::string("wayland ") + wayland;
    return {};
}

WindowHandle FindInstanceWindow(const std::string& windowClass) {
    auto b = Current();
    if (b.findInstanceWindow) return b.findInstanceWindow(windowClass, InstanceScope());
    // In this fallback the scope plays no part.
    return b.findWindow ? b.findWindow(windowClass, "") : 0;
}

bool PostMessageToWindow(WindowHandle window, unsigned message, std::uint64_t wParam, std::int64_t lParam) {
    auto b = Current();
    return window != 0 && b.postMessage && b.postMessage(window, message, wParam, lParam);
}

bool PostQuit(WindowHandle window) {
    auto b = Current();
    return window != 0 && b.postQuit && b.postQuit(window);
}

// The request travels as wParam; a zero window gives false without a post.
bool RequestWindowOrder(WindowHandle window, unsigned request) {
    return PostMessageToWindow(window, WM_WINDOWORDER, request, 0);
}

}  // namespace platform
