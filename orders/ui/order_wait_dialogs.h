#pragma once
// The order waiting dialogs and the worklist info window, as the worklist commands and the
// X-ray steps run them.
namespace platform::ui {
class CWnd;
}

namespace orders::ui {

// CRntWart (template 157): waits for the current patient's order; its result (0 to 5).
int RunOrderWaitDialog(platform::ui::CWnd* parent);
// CPicAufWart (template 285): waits for an order of the handed-over image's patient; 0 one
// exists, 1 OK without one, another value no image information or cancelled.
int RunPictureOrderWaitDialog(platform::ui::CWnd* parent);
// Shows the "Worklist info" window (CAuftinfo) or, when it is shown, destroys it.
void ToggleWorklistInfoWindow();

}  // namespace orders::ui
