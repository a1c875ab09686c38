#pragma once
// Screen and window metrics. The GUI binds the screen source (QScreen); without it,
// or with KOLVANTO_TEST_SCREEN="WxH[,WxH…]", the screens are the given/default ones.
#include <functional>
#include <vector>

namespace platform {

enum : int {
    SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
    SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8,
    SM_CXICON = 11, SM_CYICON = 12, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17,
    SM_CYMENU = 15, SM_CXMIN = 28, SM_CYMIN = 29, SM_CXFRAME = 32, SM_CYFRAME = 33,
    SM_CXSIZE = 30, SM_CYSIZE = 31, SM_CXSMICON = 49, SM_CYSMICON = 50,
    SM_CYSMCAPTION = 51, SM_CXVIRTUALSCREEN = 78, SM_CYVIRTUALSCREEN = 79,
    SM_CMONITORS = 80,
};

// Device capabilities the program asks for.
enum : int { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, LOGPIXELSX = 88, LOGPIXELSY = 90 };

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct ScreenInfo {
    ScreenRect geometry;   // the whole screen
    ScreenRect available;  // without panels and task bars
    bool primary = false;
};

using ScreenSource = std::function<std::vector<ScreenInfo>()>;

int GetSystemMetrics(int index);
int GetDeviceCaps(int index);  // of the primary screen

// The screens, primary first.
std::vector<ScreenInfo> Screens();

// GUI binding; an empty source unbinds.
void SetScreenSource(ScreenSource source);

// Tests: overrides a single metric (value < 0 removes the override).
void SetTestMetric(int index, int value);

}  // namespace platform
