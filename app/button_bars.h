#pragma once
// The image-and-text buttons of the main window's left bar: the 32 button members in order,
// the control each takes over and the bitmaps it shows at each image size.
#include "platform/win_types.h"

namespace app {

inline constexpr int kButtonBarCount = 32;

enum class ButtonDress {
    Picture,          // the picture alone (text hidden)
    PictureWithText,  // the picture with its text kept (the arrangement matrix)
    TextOnBitmaps,    // a text button over the bitmaps 380 to 383
};

struct ButtonBarEntry {
    platform::UINT id;          // the control it takes over
    int base;                   // bitmap base at 16 px; 0 for text buttons
    int reducedBase;            // base in the reduced X-ray bar, 0 none
    ButtonDress dress;
};

// Member n (0 to 31).
const ButtonBarEntry& ButtonBarMember(int n);

// The text buttons' bitmaps: normal, pressed, disabled, mouse over.
inline constexpr platform::UINT kTextButtonBitmaps[4] = {380, 381, 382, 383};

// The four bitmaps (normal, pressed, disabled, mouse over) of a picture button at an image size
// (16, 24, 32 or 48; others count as 16): base + 4k .. base + 4k + 3 with k = 0 to 3 by size,
// the alternate base in the reduced X-ray bar where the button has one, and the fixed
// exceptions of the rotation and image-step buttons. All 0 for a text button.
void ButtonBitmapIds(int member, int imageSize, bool reducedXrayBar, platform::UINT ids[4]);

}  // namespace app
