#pragma once
// Geometry of the main window's own caption band, from the system metrics, and the program
// icon shown there and as the window icon. Window coordinates, W = window width.
#include "platform/win_types.h"

namespace app {

struct CaptionLayout {
    platform::CRect band;      // (0, 0) to (W, SM_CYFRAME + SM_CYSIZE)
    platform::CRect icon;      // at (SM_CXFRAME, SM_CYFRAME), a square of SM_CYSIZE - SM_CYFRAME
    platform::CPoint title;    // (SM_CYFRAME + SM_CYSIZE, 6)
    int fontHeight = 0;        // SM_CYSIZE - SM_CYFRAME
    platform::CRect close;     // empty when the button is absent
    platform::CRect minimize;  // left of the close button (or in its place when that is absent)
};

// The caption's parts for a window width and the sizes of the present buttons.
CaptionLayout ComputeCaptionLayout(int windowWidth, bool closePresent, platform::CSize closeSize,
                                   bool minimizePresent, platform::CSize minimizeSize);

// Icon resources of the program: the main icon, the icon of this product line and that of the
// second product line.
inline constexpr int kMainIconId = 2;
inline constexpr int kProductIconId = 364;
inline constexpr int kSecondLineIconId = 311;

// The icon of a program display name, chosen by its first three letters without regard to case:
// "KOL" the product icon, "QUI" the second product line's, anything else the main icon.
int ProgramIconId(const char* programName);

}  // namespace app
