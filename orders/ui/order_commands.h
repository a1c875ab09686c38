#pragma once
// The order commands on the command bus: the journal printout (33042, with the journal
// dialogs bound to the journal service), the worklist
// info window (1580), the next X-ray order (32999) and the assignment of a handed-over image
// to an order (32943).
namespace platform::ui {
class CWnd;
}

namespace orders {
struct PictureSelection;
}

namespace orders::ui {

// frame: the dialogs' parent.
void RegisterOrderCommandArms(platform::ui::CWnd* frame);

// Command 32943 after the waiting dialog ended with waitResult and read the selection: 0 or 1
// run the work list in image mode (only the selection's patient's orders after 0) and open the
// image from "temp" once an order was taken; any other result, Cancel or an unreadable list end
// the run without questions.
void AssignHandedOverImage(platform::ui::CWnd* frame, int waitResult, const PictureSelection& selection);

}  // namespace orders::ui
