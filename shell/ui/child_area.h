#pragma once
// The size a child frame may take in the MDI client (shell::ChildAreaOfClient on a window's
// client rectangle).
namespace platform::ui {
class CWnd;
}

namespace shell::ui {

// For a child frame: the area inside its parent's (the MDI client's) client rectangle.
void GetChildAreaOfParent(platform::ui::CWnd* window, int* width, int* height);
// The same inside the given window's own client rectangle.
void GetChildAreaOfWindow(platform::ui::CWnd* window, int* width, int* height);

}  // namespace shell::ui
