/*
 * Answers metric queries from three places in turn: a test's override, the fixed sizes of window
 * parts, and the list of screens. Screens asks the bound source and falls back to the
 * environment's or the default screens when that gives none, so its list is never empty. The
 * source and the overrides are shared under metricsMutex, which is not held while the source runs.
 */
#include "platform/system_metrics.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/test_seams.h"

namespace platform {
namespace {

std::mutex metricsMutex;
ScreenSource source;
std::map<int, int> overrides;

// Fixed sizes of window parts at 96 dpi, as the program lays out its own frame.
constexpr int kCaption = 23, kBorder = 1, kDlgFrame = 3, kFrame = 4, kScroll = 17, kMenu = 20;

// Places the screens side by side from x = 0: "800x600,1024x768" gives 0 to 800 and 800 to 1824.
// Malformed items are skipped, the first valid one is primary, and 1280x1024 stands in when none
// is valid.
std::vector<ScreenInfo> EnvScreens() {
    std::vector<ScreenInfo> out;
    const char* s = TestSeamValue(TestSeam::Screen);
    std::string request = s && *s ? s : "1280x1024";
    std::istringstream in(request);
    std::string item;
    int left = 0;
    while (std::getline(in, item, ',')) {
        int w = 0, h = 0;
        char x = 0;
        std::istringstream one(item);
        if (!(one >> w >> x >> h) || (x != 'x' && x != 'X') || w <= 0 || h <= 0) continue;
        ScreenInfo info;
        info.geometry = {left, 0, left + w, h};
        info.available = info.geometry;
        info.primary = out.empty();
        out.push_back(info);
        left += w;
    }
    if (out.empty()) {
        ScreenInfo info;
        info.geometry = info.available = {0, 0, 1280, 1024};
        info.primary = true;
        out.push_back(info);
    }
    return out;
}

}  // namespace

std::vector<ScreenInfo> Screens() {
    ScreenSource s;
    {
        std::lock_guard lock(metricsMutex);
        // Copied under the lock and called after it, so a source that calls back into these
        // functions does not deadlock on the mutex.
        s = source;
    }
    if (s) {
        auto screens = s();
        if (!screens.empty()) return screens;
    }
    return EnvScreens();
}

void SetScreenSource(ScreenSource s) {
    std::lock_guard lock(metricsMutex);
    source = std::move(s);
}

// 0 is a valid override, since only negative values remove one.
void SetTestMetric(int index, int value) {
    std::lock_guard lock(metricsMutex);
    if (value < 0) overrides.erase(index);
    else overrides[index] = value;
}

// The lock ends before Screens is called, which takes the same non-recursive mutex.
int GetSystemMetrics(int index) {
    {
        std::lock_guard lock(metricsMutex);
        if (auto it = overrides.find(index); it != overrides.end()) return it->second;
    }
    // The fixed sizes first: painting asks for them many times a repaint, the screens cost a look-up.
    switch (index) {
        case SM_CXVSCROLL: case SM_CYHSCROLL: return kScroll;
        case SM_CYCAPTION: return kCaption;
        case SM_CYSMCAPTION: return 17;
        case SM_CXBORDER: case SM_CYBORDER: return kBorder;
        case SM_CXDLGFRAME: case SM_CYDLGFRAME: return kDlgFrame;
        case SM_CXFRAME: case SM_CYFRAME: return kFrame;
        case SM_CYMENU: return kMenu;
        case SM_CXICON: case SM_CYICON: return 32;
        case SM_CXSMICON: case SM_CYSMICON: return 16;
        case SM_CXSIZE: case SM_CYSIZE: return 18;
        case SM_CXMIN: return 112;
        case SM_CYMIN: return 27;
        default: break;
    }
    const auto screens = Screens();
    const ScreenInfo& primary = screens.front();
    switch (index) {
        case SM_CXSCREEN: return primary.geometry.Width();
        case SM_CYSCREEN: return primary.geometry.Height();
        case SM_CXFULLSCREEN: return primary.available.Width();
        // The height left below a caption: 1024 available gives 1024 - 23 = 1001.
        case SM_CYFULLSCREEN: return primary.available.Height() - kCaption;
        case SM_CMONITORS: return static_cast<int>(screens.size());
        // The span from the leftmost to the rightmost edge, with x = 0 always included. Screens
        // from -1280 to 0 and 0 to 1920 give 3200.
        case SM_CXVIRTUALSCREEN: {
            int l = 0, r = 0;
            for (const auto& s : screens) {
                l = std::min(l, s.geometry.left);
                r = std::max(r, s.geometry.right);
            }
            return r - l;
        }
        case SM_CYVIRTUALSCREEN: {
            int t = 0, b = 0;
            for (const auto& s : screens) {
                t = std::min(t, s.geometry.top);
                b = std::max(b, s.geometry.bottom);
            }
            return b - t;
        }
        default: return 0;
    }
}

// The sizes go through GetSystemMetrics, so an override of SM_CXSCREEN changes HORZRES too.
int GetDeviceCaps(int index) {
    switch (index) {
        case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
        case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case LOGPIXELSX: case LOGPIXELSY: return 96;
        default: return 0;
    }
}

}  // namespace platform
