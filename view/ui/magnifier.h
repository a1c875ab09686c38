#pragma once
// The magnifier of the image view: while the left button is held, a borderless pop-up
// ("ZOOMWINDOW", [Lupe] "dx" x "dy") follows the cursor with the image around it enlarged.
#include "document/image_record.h"

namespace view::ui {

class CKolvan32View;

// Runs the magnifier from the client point (x, y) of the view until the left button is
// released; smooth asks for a resampled enlargement.
void MagnifyAt(ImageRecord* record, bool smooth, CKolvan32View* view, int x, int y);

}  // namespace view::ui
