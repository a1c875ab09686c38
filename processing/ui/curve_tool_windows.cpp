/*
 * Connects the two curve windows to the shell's tool-window table and to the shared repaint call,
 * and supplies both with the active document through one stored callback. Opening creates a window
 * when it has no handle, and closing destroys just the handle, so the objects can be opened again.
 */
#include "processing/ui/curve_tool_windows.h"

#include <QLayout>
#include <QWidget>
#include <algorithm>

#include "platform/ui/application.h"
#include "processing/curve_windows.h"
#include "processing/ui/gradation_window.h"
#include "processing/ui/voi_lut_window.h"
#include "shell/tool_windows.h"

namespace processing::ui {
namespace {

std::function<CKolvan32Doc*()>& ActiveDocument() {
    static std::function<CKolvan32Doc*()> active;
    return active;
}

template <typename Window>
void BindWindow(const char* windowClass, Window& window) {
    shell::BindToolWindow(
        windowClass,
        [&window] {
            if (window.GetSafeHwnd()) return true;
            return window.Create(Window::IDD, platform::ui::AfxGetMainWnd());
        },
        [&window] {
            if (window.GetSafeHwnd()) window.DestroyWindow();
        });
}

void RepaintShown(platform::ui::CWnd& window) {
    if (!window.GetSafeHwnd()) return;
    window.Invalidate(true);
    window.UpdateWindow();
}

}  // namespace

// Has to run before either window asks for its document; until then CurveWindowDocument returns
// null.
void BindCurveToolWindows(std::function<CKolvan32Doc*()> activeDocument) {
    ActiveDocument() = std::move(activeDocument);
    BindWindow("CRntGrad", RntGradWindow());
    BindWindow("CVoiLut", VoiLutWindow());
    BindCurveWindowsRepaint([] {
        RepaintShown(RntGradWindow());
        RepaintShown(VoiLutWindow());
    });
}

void ReserveGraphArea(platform::ui::CWnd* window, int width, int height) {
    QWidget* self = window->GetWidget();
    if (!self || !self->layout()) return;
    QLayout* layout = self->layout();
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(m.left(), height, m.right(), m.bottom());
    layout->activate();
    // The minimum size is valid because the layout was activated with the new top margin. With a
    // width of 130 and a minimum of 100, 50 pixels are missing and each side margin grows by 25.
    const int extra = std::max(width + 20 - layout->minimumSize().width(), 0);
    layout->setContentsMargins(m.left() + extra / 2, height, m.right() + extra - extra / 2, m.bottom());
    layout->activate();
    self->adjustSize();
}

CKolvan32Doc* CurveWindowDocument() { return ActiveDocument() ? ActiveDocument()() : nullptr; }

}  // namespace processing::ui
