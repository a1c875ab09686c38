#include "base/window_utils.h"

#include <string>

#include "base/protocol_log.h"
#include "platform/system_metrics.h"
#include "platform/window_lookup.h"

namespace kv {
namespace {

std::string Text(const char* s) { return s ? s : ""; }

// The inter-process layer binds the lookup when the GUI starts; without it no window can be
// found: say so in the protocol rather than pretend the window is absent.
bool LookupBound(const char* caller, const char* windowClass, const char* title) {
    if (platform::WindowLookupBound()) return true;
    const std::string line = std::string(caller) + ": no window lookup bound (class \"" + Text(windowClass) +
                             "\", title \"" + Text(title) + "\")";
    WriteProtocol(line.c_str());
    return false;
}

}  // namespace

int PostQuitToWindow(const char* windowClass, const char* title) {
    if (!windowClass && !title) return 1;
    if (!LookupBound("PostQuitToWindow", windowClass, title)) return 0;
    const platform::WindowHandle window = platform::FindWindow(Text(windowClass), Text(title));
    if (window == 0) return 0;
    return platform::PostQuit(window) ? 1 : 0;
}

int WindowExists(const char* windowClass, const char* title) {
    if (!LookupBound("WindowExists", windowClass, title)) return 0;
    return platform::FindWindow(Text(windowClass), Text(title)) != 0 ? 1 : 0;
}

int IsLargeFont() {
    // The system font is 16 pixels high at 96 dots per inch and grows with the resolution.
    const int dpi = platform::GetDeviceCaps(platform::LOGPIXELSY);
    return dpi > 0 && 16 * dpi / 96 > 16 ? 1 : 0;
}

}  // namespace kv
