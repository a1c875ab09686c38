/*
 * Answers window lookups through the function pointers last bound, giving null while a pointer is
 * unbound.
 */
#include "shell/ui/frame_bars.h"

#include "platform/ui/wnd.h"

namespace shell::ui {
namespace {

FrameBarsSink bars;

// A bar object that has no window handle counts as absent.
platform::ui::CWnd* Existing(platform::ui::CWnd* (*get)()) {
    platform::ui::CWnd* bar = get ? get() : nullptr;
    return bar && bar->GetSafeHwnd() ? bar : nullptr;
}

}  // namespace

void BindFrameBars(FrameBarsSink sink) { bars = sink; }

platform::ui::CWnd* MainFrame() { return bars.mainFrame ? bars.mainFrame() : nullptr; }
platform::ui::CWnd* LeftPicBar() { return Existing(bars.leftPicBar); }
platform::ui::CWnd* LeftDialogBarItem(int id) { return bars.leftDialogBarItem ? bars.leftDialogBarItem(id) : nullptr; }

}  // namespace shell::ui
