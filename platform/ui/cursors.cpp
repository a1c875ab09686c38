/*
 * Both setters turn the window into its client widget and pass a ready cursor to Apply, which
 * saves the widget's earlier cursor and sets the new one. RestoreCursor uses that saved state and
 * clears it. The state is one static record, so a change on a second widget first undoes the one
 * on the first.
 */
#include "platform/ui/cursors.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSvgRenderer>
#include <QWidget>
#include <string>

#include "platform/embedded_resources.h"
#include "platform/ui/wnd.h"

namespace platform::ui {
namespace {

struct CursorState {
    // Becomes null when the widget is destroyed, so a later restore touches no dead widget.
    QPointer<QWidget> widget;  // whose cursor is changed
    QCursor before;
    bool hadOwnCursor = false;
    bool changed = false;
    int toolId = 0;
};

CursorState& State() {
    static CursorState state;
    return state;
}

QWidget* CursorWidget(CWnd* window) { return window ? window->ClientWidget() : nullptr; }

void Apply(QWidget* widget, const QCursor& cursor, int toolId) {
    CursorState& s = State();
    if (s.changed && s.widget != widget) RestoreCursor();
    // Saved only on the first change: Wait followed by SizeAll on one widget still restores what
    // preceded Wait.
    if (!s.changed) {
        s.widget = widget;
        s.hadOwnCursor = widget->testAttribute(Qt::WA_SetCursor);
        s.before = widget->cursor();
        s.changed = true;
    }
    s.toolId = toolId;
    widget->setCursor(cursor);
}

}  // namespace

void SetWindowCursor(CWnd* window, StandardCursor cursor) {
    QWidget* widget = CursorWidget(window);
    if (!widget) return;
    const Qt::CursorShape shape = cursor == StandardCursor::SizeAll ? Qt::SizeAllCursor
                                  : cursor == StandardCursor::Wait  ? Qt::WaitCursor
                                                                    : Qt::ArrowCursor;
    Apply(widget, QCursor(shape), 0);
}

bool SetToolCursor(CWnd* window, int resourceId) {
    QWidget* widget = CursorWidget(window);
    if (!widget) return false;
    const std::string path = "cursors/cursor_" + std::to_string(resourceId) + ".svg";
    for (const EmbeddedFile& f : EmbeddedResourceFiles()) {
        if (!f.path || path != f.path) continue;
        QSvgRenderer renderer(QByteArray(reinterpret_cast<const char*>(f.data), static_cast<qsizetype>(f.size)));
        if (!renderer.isValid()) return false;
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // Painting must end before the pixmap is copied into the cursor.
        painter.end();
        Apply(widget, QCursor(pixmap, 16, 16), resourceId);
        return true;
    }
    return false;
}

void RestoreCursor() {
    CursorState& s = State();
    if (!s.changed) return;
    if (s.widget) {
        if (s.hadOwnCursor) s.widget->setCursor(s.before);
        else s.widget->unsetCursor();
    }
    s = CursorState();
}

bool CursorChanged() { return State().changed; }

int ToolCursorId() { return State().toolId; }

}  // namespace platform::ui
