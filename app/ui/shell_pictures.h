#pragma once
// The pictures of the application shell's resources, drawn by the program itself: the program
// icons (2, 311, 364), the caption's pattern (366) and button bitmaps (close 333 to 336,
// minimize 341 to 344) and the splash picture (210).
#include <QImage>

namespace app::ui {

enum : int {
    kSplashBitmapId = 210,
    kCaptionPatternId = 366,
    kCloseOverActiveId = 333,
    kCloseAwayActiveId = 335,
    kCloseInactiveId = 336,
    kMinimizeOverActiveId = 341,
    kMinimizeOverInactiveId = 342,
    kMinimizeAwayActiveId = 343,
    kMinimizeAwayInactiveId = 344,
};

// The picture of a resource id (Format_RGB32, icons Format_ARGB32); a null image for an id
// without one. GUI thread only.
QImage ShellPicture(int id);

}  // namespace app::ui
