#pragma once
// Where a pop-up menu window goes on the screen: beside its anchor where it fits inside the
// primary desktop, trying right/down first. Screen coordinates.
#include "platform/win_types.h"

namespace controls {

struct MenuPlacement {
    bool moved = false;  // false: no position fitted (a submenu then keeps its place)
    platform::CRect rect;
};

// A top-level menu of size w x h at the anchor (x, y); a menu that fits nowhere goes to the
// anchor, moved into the desktop along each side it is not larger than. desktop is the primary desktop, mainWindowLeft the left edge of the program's
// main window: when that lies at or right of the desktop's right edge, the menu is shifted by
// its width (the main window is on a monitor right of the primary one).
MenuPlacement PlaceTopLevelMenu(int x, int y, int w, int h, const platform::CRect& desktop, int mainWindowLeft);

// A submenu beside the item rectangle itemRect (its left edge already moved left by the parent
// menu's side bar): right of it going down, right going up, left going down, left going up.
MenuPlacement PlaceSubmenu(const platform::CRect& itemRect, int w, int h, const platform::CRect& desktop,
                           int mainWindowLeft);

// The tallest menu that one of the places tried above can hold: going down from downTop or up
// from upBottom (the anchor's y twice for a top-level menu; the item's top and bottom for a
// submenu). A taller menu breaks into columns rather than running off the desktop.
int MenuHeightLimit(int downTop, int upBottom, const platform::CRect& desktop);

}  // namespace controls
