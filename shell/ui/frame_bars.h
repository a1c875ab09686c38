#pragma once
// The main frame and its left bars, which image views and dialogs of the subsystems place
// themselves and their texts by. The main frame binds them; unbound (no frame, tests) all are
// null.
namespace platform::ui {
class CWnd;
}

namespace shell::ui {

struct FrameBarsSink {
    platform::ui::CWnd* (*mainFrame)() = nullptr;
    platform::ui::CWnd* (*leftPicBar)() = nullptr;
    // A control of the left dialog bar; null without the bar or the control.
    platform::ui::CWnd* (*leftDialogBarItem)(int id) = nullptr;
};
void BindFrameBars(FrameBarsSink sink);

// The main frame's window.
platform::ui::CWnd* MainFrame();
// The left picture bar (with the overview picture) when it exists as a window; null otherwise.
platform::ui::CWnd* LeftPicBar();
// The control of the left dialog bar with the id, when the bar and the control exist.
platform::ui::CWnd* LeftDialogBarItem(int id);

}  // namespace shell::ui
