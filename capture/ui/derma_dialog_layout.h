#pragma once
// Places a dialog's controls at fixed places (in dialog units of an Arial 8 dialog) instead of
// the template's automatic layout: the body pictures and the map need their buttons where
// the drawing is.
#include <initializer_list>

#include "platform/ui/dialog.h"

namespace capture::ui {

struct ControlPlace {
    int id;
    int x, y, width, height;  // dialog units
};

// Dialog units to pixels.
int DluX(int x);
int DluY(int y);

// Takes the controls out of the layout and puts them at the places; the client area becomes
// width x height dialog units (pixels when inPixels). Controls without a place are hidden. A
// control that its least size makes wider or taller than its place is moved back inside.
void PlaceControls(platform::ui::CDialog* dialog, int width, int height, std::initializer_list<ControlPlace> places,
                   bool inPixels = false);
// Puts the dialog beside the nearest shown window it belongs to (the body-site map), right of
// it where there is room, else left, its bottom level with that window's, and wholly on the
// screen.
void PlaceBesideOwner(platform::ui::CDialog* dialog);
// The button without text over a picture: transparent with a thin outline.
void MakePictureButton(platform::ui::CDialog* dialog, int id);

}  // namespace capture::ui
