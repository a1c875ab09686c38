#include "platform/window_lookup.h"

#include <mutex>

#include "platform/window_messages.h"

namespace platform {
namespace {

std::mutex lookupMutex;
WindowLookupBinding binding;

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

bool PostMessageToWindow(WindowHandle window, unsigned message, std::uint64_t wParam, std::int64_t lParam) {
    auto b = Current();
    return window != 0 && b.postMessage && b.postMessage(window, message, wParam, lParam);
}

bool PostQuit(WindowHandle window) {
    auto b = Current();
    return window != 0 && b.postQuit && b.postQuit(window);
}

bool RequestWindowOrder(WindowHandle window, unsigned request) {
    return PostMessageToWindow(window, WM_WINDOWORDER, request, 0);
}

}  // namespace platform
