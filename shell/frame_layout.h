#pragma once
// The main window's geometry and the sizes of its bars, from the operating mode, the settings
// of [Screen] and [Menue] and the screen: the window class, the window rectangle (second
// monitor, fixed coordinates, half width), the button image size with the resources it picks,
// the menu font heights, the pop-up menu of each menu-bar title, and the MDI client's
// background picture.
#include <string>

#include "platform/win_types.h"
#include "shell/command_ids.h"

namespace shell {

// The main window's class, which a second start looks for.
inline constexpr const char* kMainWindowClass = "KOLVANTO MAIN";
inline constexpr const char* kXrayWindowClass = "KOLVANTO RNTG";
// "KOLVANTO RNTG" in kModeXray and in kModeTomography's fluoroscopy ("WDURCH"), else "KOLVANTO MAIN".
const char* MainWindowClass();

// The main-window rectangle (screen coordinates): [Screen] "moni2" puts it on the monitor right
// of the primary one, "moni2l" on the one left of it, "moni2fk" at "moni2fx", "moni2fy" with
// the size "moni2fdx" x "moni2fdy"; otherwise at (0, 0). Without "moni2fk" it is the
// full-screen width times ScreenLayout wide and the full-screen height plus the caption high.
// The width is divided by the divisor (SemiScreenDivisor for the half-width placements).
platform::CRect MainWindowRect(int divisor = 1);

// The screen as recorded at start-up (or the fixed placement's size); the primary screen's
// resolution while nothing was recorded.
int ScreenWidth();
int ScreenHeight();

// The button image size: the setting [Menue] "button", or screen width x 16 / 1024 when it is
// below 1; 16, raised to 24 above 16, to 32 above 24, to 48 above 32.
int ButtonImageSize(int setting, int screenWidth);

// What the image size picks.
struct FrameResourceSet {
    int imageSize = 16;
    platform::UINT toolBarResource = 5;
    int buttonSize = 24;               // tool-bar buttons are this square
    platform::UINT trueColorBitmap = 1031;
    platform::UINT leftBarTemplate = 111;
};
// Any size but 24, 32 and 48 counts as 16.
FrameResourceSet FrameResourcesFor(int imageSize, bool xrayLayout, bool largeFonts);

// The reduced X-ray layout of the left bar: kModeXray, kModeManualAllocation or kModeManualXray
// with [Screen] "roentvoll" 0.
bool XrayBarLayout();

struct MenuFontHeights {
    int font = 0;        // menu bar and status bar
    int popupTitle = 0;  // title of the pop-up menus
};
// [Menue] "schrift" when at least 1 (the title 2 less); else screen height x 16 / 768 and
// x 14 / 768.
MenuFontHeights MenuFontHeightsFor(int schrift, int screenHeight);

// The ten menu-bar titles.
inline constexpr platform::UINT kFirstMenuTitle = kFileMenuTitleCommand;
inline constexpr platform::UINT kLastMenuTitle = kSettingsMenuTitleCommand;
inline constexpr int kMenuTitleCount = 10;
inline constexpr platform::UINT kWindowMenuTitle = kWindowMenuTitleCommand;
// "&File", "&Edit", ...; nullptr for another id.
const char* MenuTitleText(platform::UINT command);
// The menu resource a title opens in the current mode (File 30 or 309, Filter 33 or 310,
// Settings 39 or 40); 0 for another id.
platform::UINT MenuResourceFor(platform::UINT command);

// The window list of the "&Window" pop-up: command kFirstWindowListCommand + index, text "%d %s",
// the number the entry's key (an '&' before it) for the first nine.
inline constexpr platform::UINT kFirstWindowListId = kFirstWindowListCommand;
std::string WindowListItemText(int index, const std::string& frameTitle);

// The MDI client's background picture: 0 with [Screen] "syscolor" (the system's shadow colour
// is used); with "solid" 320 ("black") or 319; otherwise by image size 315, 356, 357, 358
// ("black") or 316, 359, 360, 361.
int MdiBackgroundBitmapId(int imageSize);

// The left bar's width under ControlledOperation (no dialog bar then).
inline constexpr int kControlledLeftBarWidth = 200;

}  // namespace shell
