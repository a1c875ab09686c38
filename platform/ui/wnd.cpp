/*
 * Gives Qt widgets the behaviour of classic Windows windows: Qt events become window messages, run
 * through WindowProc to overridable handlers, and go back to the widget's own handling when a
 * handler calls Default(). Each created window has a numeric id in a table; timers, calls from
 * other threads and message runs look it up again by that id, since a handler may destroy the
 * window. With a back buffer, invalidated areas collect in the state, are painted into the buffer
 * at a paint event and copied to the screen. Destruction sends WM_DESTROY, destroys the children,
 * releases the widget and calls PostNcDestroy last.
 */
#include "platform/ui/wnd.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "imaging/image_heap.h"
#include "platform/codepage.h"
#include "platform/ipc_endpoint.h"
#include "platform/ui/dc.h"
#include "platform/ui/dispatch_internal.h"
#include "platform/ui/image_painting.h"
#include "platform/ui/message_dispatch.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/wnd_bridge.h"

namespace platform::ui {

// Per-window data behind CWnd, used on the GUI thread. Regions are in client coordinates, and the
// paint fields from dirty to clientDCs matter only once hasBuffer is set.
struct CWnd::State {
    QPointer<QWidget> widget;
    // The last text set in UTF-8; it stands while the window's 1252 text is its 1252 form.
    std::string textUtf8;
    // Release hides and deletes the widget only when this is set; SubclassWindow hands the flag on
    // together with the widget.
    bool ownsWidget = true;
    // Set while DestroyWindow runs, so that a handler calling DestroyWindow again does not start a
    // second teardown.
    bool destroying = false;
    // Set by Default() and read by Run after the handler returns: this is how a handler passes an
    // event on to the Qt widget.
    bool defaultRequested = false;
    // Non-null only while a paint is being run; WindowProc uses it to tell such a WM_PAINT from
    // one a program sent by itself.
    CDC* paintDC = nullptr;
    std::map<UINT_PTR, QTimer*> timers;
    bool hasBuffer = false;
    COLORREF background = RGB(255, 255, 255);
    std::unique_ptr<QImage> buffer;
    // The area still to be painted into the buffer by WM_PAINT.
    QRegion dirty;
    // One flag for the whole dirty area: a single invalidation with erase makes the next paint
    // erase all of it.
    bool eraseDirty = false;
    // Painted on the screen only (UpdateWindowUnbuffered): the buffer is painted there when next
    // shown or drawn on, erased first where the screen was.
    QRegion stale;
    bool eraseStale = false;
    bool unbuffered = false;  // the repaint under way may skip the buffer
    // Number of open client DCs. While it is above zero a paint event only copies the buffer, so
    // WM_PAINT cannot paint over what the DC has drawn; the dirty area waits.
    int clientDCs = 0;
    // The position WM_MOVE last reported: a resize in place moves nothing.
    std::optional<QPoint> reportedPosition;
    // The size and place (frame included) a top-level window was given while its frame was not
    // known yet, and the frame its client area was sized for: the client area follows when the
    // frame comes.
    std::optional<QSize> frameSize;
    // Empty when only a size was given; FrameArrived then resizes the window without moving it.
    std::optional<QPoint> framePlace;
    QMargins frameSizedFor;
    // Values for windows without real scroll bars, indexed by SB_HORZ and SB_VERT.
    struct Bar {
        int min = 0, max = 0, pos = 0;
    } bars[2];
};

// These four never get a widget: SetWindowPos recognises them by address alone, so they must be
// passed by pointer and not copied.
const CWnd CWnd::wndTop;
const CWnd CWnd::wndBottom;
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

namespace {

// Allocated once and never freed, so a window destructed while the process ends can still take
// itself out, whatever the order in which static objects go.
std::unordered_map<std::uint32_t, CWnd*>& WindowTable() {
    static auto* table = new std::unordered_map<std::uint32_t, CWnd*>;
    return *table;
}

// Null when the id is not in the table. Deferred work captures the id instead of a CWnd pointer
// and comes through here, so it ends quietly when the window is gone.
CWnd* FromId(std::uint32_t id) {
    auto& t = WindowTable();
    auto it = t.find(id);
    return it == t.end() ? nullptr : it->second;
}

// The frame the window system draws around a top-level window's client area, as far as it is
// known yet; child windows have none.
QMargins FrameMargins(const QWidget* w) {
    if (!w->isWindow()) return {};
    // QRect::right() and bottom() lie one pixel inside the edge, but on both rectangles, so the
    // differences are exact. A frame at (100,100) of 816x639 round a client area at (108,131) of
    // 800x600 gives 915-907 = 8 on the right and 738-730 = 8 at the bottom, with 8 left and 31 on
    // top.
    const QRect f = w->frameGeometry(), g = w->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// Never negative: a frame size smaller than the margins gives 0. With margins 8, 31, 8, 8 a frame
// of 816x639 leaves 800x600.
QSize ClientSizeIn(const QSize& frame, const QMargins& m) {
    return {std::max(0, frame.width() - m.left() - m.right()), std::max(0, frame.height() - m.top() - m.bottom())};
}

// Builds the MK_ bits that mouse messages carry in wParam; for a release Qt no longer counts the
// released button among the held ones, as in Windows.
UINT MouseFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
    UINT f = 0;
    if (b & Qt::LeftButton) f |= MK_LBUTTON;
    if (b & Qt::RightButton) f |= MK_RBUTTON;
    if (b & Qt::MiddleButton) f |= MK_MBUTTON;
    if (m & Qt::ShiftModifier) f |= MK_SHIFT;
    if (m & Qt::ControlModifier) f |= MK_CONTROL;
    return f;
}

UINT MouseMessage(QEvent::Type type, Qt::MouseButton button) {
    if (type == QEvent::MouseMove) return WM_MOUSEMOVE;
    // Relies on the message numbers following one another for each button: down, up, double click.
    // A release of the right button is thus WM_RBUTTONDOWN + 1, which is WM_RBUTTONUP.
    const int offset = type == QEvent::MouseButtonPress ? 0 : type == QEvent::MouseButtonRelease ? 1 : 2;
    switch (button) {
        case Qt::LeftButton: return WM_LBUTTONDOWN + offset;
        case Qt::RightButton: return WM_RBUTTONDOWN + offset;
        case Qt::MiddleButton: return WM_MBUTTONDOWN + offset;
        // Other buttons have no message here; Event gives their events to the widget when it sees
        // 0.
        default: return 0;
    }
}

// Gives the Windows virtual key for a Qt key, or 0 for keys without one here (punctuation among
// them), which Event then leaves to the widget.
UINT VirtualKey(int key) {
    // Qt's codes for letters and digits are their ASCII codes, and so are the Windows virtual
    // keys, so the value passes unchanged.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return static_cast<UINT>(key);
    // Both sides number the function keys in a row: F5 is Qt::Key_F1 + 4 and so becomes VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Tab: return VK_TAB;
        case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Control: return VK_CONTROL;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Delete: return VK_DELETE;
        default: return 0;
    }
}

constexpr UINT WM_SYSKEYUP = 0x0105;

}  // namespace

namespace detail {

// Null for a null pointer and for a widget that is not a bridge, so callers must check before
// using wnd.
BridgeBase* BridgeOf(QWidget* widget) { return dynamic_cast<BridgeBase*>(widget); }

// The way from Qt events into a window's private state: Event picks the message, Run sends it, and
// the paint functions keep the buffer. After each Run or PaintInto that returns false, the window
// and its state must not be touched.
struct WndAccess {
    // Window rectangles include the frame, as GetWindowRect reports them: a top-level window is
    // placed with its frame's top left corner and sized with its frame's size. A place and a
    // size change in one step, so that a window answering the move sees the whole rectangle.
    static void Place(CWnd* w, const QPoint* at, const QSize* frameSize) {
        CWnd::State& s = *w->s_;
        QWidget* widget = s.widget;
        if (!widget) return;
        if (!frameSize) {
            // Qt's move of a window places its frame, also before the frame is known.
            if (at) widget->move(*at);
            // While a size waits for the frame, FrameArrived will place the window again; without
            // this it would put it back where it was before this move.
            if (at && s.frameSize) s.framePlace = *at;
            return;
        }
        // The given rectangle is the outer one. With margins 8, 31, 8, 8 a place of (100,100) and
        // a size of 816x639 become a client area at (108,131) of 800x600.
        const QMargins m = FrameMargins(widget);
        const QSize client = ClientSizeIn(*frameSize, m);
        if (at) widget->setGeometry(QRect(*at + QPoint(m.left(), m.top()), client));
        else widget->resize(client);
        // A top-level window without margins either has a frame that is not known yet or has none.
        // The rectangle is kept for both; for a frameless window FrameArrived simply never finds a
        // difference.
        if (widget->isWindow() && m.isNull()) {
            // A place left from an earlier rectangle that is already settled must not come back;
            // one belonging to a size still waiting stays valid.
            if (!s.frameSize) s.framePlace.reset();
            s.frameSize = *frameSize;
            if (at) s.framePlace = *at;
            s.frameSizedFor = m;
        } else {
            // The frame was known, so the client size is final and nothing is left for
            // FrameArrived.
            s.frameSize.reset();
        }
    }

    // A frame that came after the rectangle was given takes its room from the client area.
    static void FrameArrived(CWnd* w) {
        CWnd::State& s = *w->s_;
        QWidget* widget = s.widget;
        if (!s.frameSize || !widget) return;
        const QMargins m = FrameMargins(widget);
        // Called at each show and move of the window; until the margins differ from those the size
        // was computed with, there is nothing to correct.
        if (m == s.frameSizedFor) return;
        // A frame size of 816x639 given early made a client area of 816x639; once margins of 8,
        // 31, 8, 8 appear it shrinks to 800x600.
        const QSize client = ClientSizeIn(*s.frameSize, m);
        const std::optional<QPoint> at = s.framePlace;
        // The bookkeeping is settled before the geometry changes, because setGeometry can raise a
        // move event that enters this function again; the inner call then returns at once.
        s.frameSizedFor = m;
        if (!m.isNull()) s.frameSize.reset();
        if (at) widget->setGeometry(QRect(*at + QPoint(m.left(), m.top()), client));
        else widget->resize(client);
    }

    // Runs a message; false when the window went away meanwhile. *defaulted tells whether the
    // handler asked for the widget's own handling.
    static bool Run(CWnd* w, UINT msg, WPARAM wp, LPARAM lp, bool* defaulted = nullptr, LRESULT* result = nullptr) {
        // Read before the handler runs: afterwards w may be deleted, and it is then only compared
        // as a pointer, not followed.
        const std::uint32_t id = w->id_;
        // Cleared for each message, so a Default() from an earlier one is not taken for this
        // handler's answer.
        w->s_->defaultRequested = false;
        const LRESULT r = w->WindowProc(msg, wp, lp);
        if (result) *result = r;
        // Also false when SubclassWindow gave the id to another object meanwhile; the caller must
        // then leave w alone.
        if (FromId(id) != w) return false;
        if (defaulted) *defaulted = w->s_->defaultRequested;
        return true;
    }

    // WM_ERASEBKGND where asked and WM_PAINT through dc; false when the window went away meanwhile.
    static bool PaintInto(CWnd* w, CDC* dc, bool erase) {
        CWnd::State& s = *w->s_;
        s.paintDC = dc;
        bool alive = true;
        if (erase) alive = Run(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        if (alive) alive = Run(w, WM_PAINT, 0, 0);
        // The state may have gone with the window, so paintDC is not reset on this path.
        if (!alive) return false;
        s.paintDC = nullptr;
        return true;
    }

    // What was painted on the screen only is due in the buffer.
    static void MarkStaleDirty(CWnd::State& s) {
        s.dirty += s.stale;
        s.eraseDirty = s.eraseDirty || s.eraseStale;
        s.stale = QRegion();
        s.eraseStale = false;
    }

    // What is invalid and whether it is erased first, taken for the paint that paints it.
    static std::pair<QRegion, bool> TakeDirty(CWnd::State& s) {
        // Copied and cleared before the handlers run: an area invalidated from within OnPaint then
        // collects for the next paint instead of being wiped after this one.
        std::pair<QRegion, bool> taken{s.dirty, s.eraseDirty};
        s.dirty = QRegion();
        s.eraseDirty = false;
        return taken;
    }

    // Paints into the buffer what was painted on the screen only, before a client DC draws on it.
    static void PaintStale(CWnd* w) {
        CWnd::State& s = *w->s_;
        // Fetched before stale is tested, because a change of size makes a new buffer, and that
        // empties stale and marks the whole area dirty.
        QImage* buffer = w->BackBuffer();
        if (s.stale.isEmpty() || !buffer) return;
        // Areas that were already dirty are joined with the stale ones and painted in the same go.
        MarkStaleDirty(s);
        const auto [dirty, erase] = TakeDirty(s);
        CDC dc(buffer, nullptr, dirty);
        PaintInto(w, &dc, erase);
    }

    // Handles the paint event of the client area: brings the buffer up to date through WM_PAINT
    // where needed, copies it to the screen, then lets a child window paint its edge. Windows
    // without a buffer are painted by the widget first and by WM_PAINT over it.
    static bool Paint(CWnd* w, QWidget* client, QPaintEvent* pe, const BaseHandler& base) {
        CWnd::State& s = *w->s_;
        if (!s.hasBuffer) {
            const bool r = base(pe);
            CDC dc(client);
            s.paintDC = &dc;
            if (Run(w, WM_PAINT, 0, 0)) w->s_->paintDC = nullptr;
            return r;
        }
        // Must come before dirty is looked at: after a resize this call replaces the buffer and
        // marks all of it dirty.
        QImage* buffer = w->BackBuffer();
        if (!buffer) return true;
        // Straight onto the screen only what is painted anew as a whole and shows whole (under
        // another widget the clip would change how cairo shades the overlays' curves), with no
        // drawing of a client DC waiting in the buffer, and only onto a screen of the buffer's
        // pixel format, which the pictures and the overlays' cairo drawing write into directly.
        std::optional<CDC> onScreen;
        // UpdateWindow repaints the bounding rectangle of the dirty area, so only a dirty area
        // that is itself one rectangle can pass. Two squares of 10 pixels at (0,0) and (50,50)
        // make a paint of 60x60, which differs from dirty, and go through the buffer.
        if (s.unbuffered && s.clientDCs == 0 && !s.dirty.isEmpty() && s.dirty == pe->region()) {
            QPainter* p = onScreen.emplace(client, s.dirty).GetPainter();
            const std::optional<DirectPixels> screen = p ? DirectPixelsOf(*p) : std::nullopt;
            // The clip is in the coordinates of the screen's image and is moved back by the offset
            // to compare it with dirty: at offset (20,30) the client rectangle at (0,0) must
            // appear as a clip at (20,30). Failing one condition drops the screen DC and the
            // buffer is used.
            if (!screen || screen->image->format() != buffer->format() || screen->offset.x() < 0 ||
                screen->offset.y() < 0 || screen->clip.translated(-screen->offset) != s.dirty)
                onScreen.reset();
        }
        // Good for one paint only, and cleared before the handlers run, so that a paint they cause
        // does not inherit it.
        s.unbuffered = false;
        const bool unbuffered = onScreen.has_value();
        // The copy below would show old pixels where the buffer missed a direct paint, so those
        // areas are made dirty first, the whole of them even if the paint touches only a part.
        if (!unbuffered && s.stale.intersects(pe->region())) MarkStaleDirty(s);
        if (!s.dirty.isEmpty() && s.clientDCs == 0) {
            const auto [dirty, erase] = TakeDirty(s);
            if (unbuffered) {
                // Noted before the handlers run: the buffer still holds the old picture here, and
                // after PaintInto the state may be gone.
                s.stale += dirty;
                s.eraseStale = s.eraseStale || erase;
                if (!PaintInto(w, &*onScreen, erase)) return true;
                // Ends the painter on the client widget before the next DC opens one; Qt allows
                // one active painter on a device at a time.
                onScreen.reset();
            } else {
                CDC dc(buffer, nullptr, dirty);
                if (!PaintInto(w, &dc, erase)) return true;
            }
        }
        // One painter for the copy and the non-client part: starting a painter costs more
        // than a small paint.
        CDC frame(client);
        QPainter* p = frame.GetPainter();
        if (!p) return true;
        // Rectangle by rectangle: under a clip of one rectangle the raster engine copies the
        // rows itself; under the paint's whole region it hands them to its thread pool.
        if (!unbuffered)
            for (const QRect& r : pe->region()) {
                p->setClipRect(r);
                p->drawImage(r, *buffer, r);
            }
        // Otherwise the non-client painting below would be clipped to the last rectangle copied.
        p->setClipping(false);
        // A child window without a band of its own: what it paints as its non-client part goes
        // over the edge of its client area, after the client.
        if (!w->s_->widget->isWindow() && w->NonClientBand() == 0)
            Run(w, WM_NCPAINT, reinterpret_cast<WPARAM>(&frame), 0);
        return true;
    }

    // A press in an inactive top-level window: WM_MOUSEACTIVATE to that window, once per press
    // (a press that travels up to parent widgets is the same event). False when the window
    // asked to eat the press.
    static bool MouseActivate(QWidget* receiver, QMouseEvent* me) {
        // The address alone does not identify a press, since a later event can lie at the same
        // address; the timestamp tells them apart.
        static const QEvent* lastPress = nullptr;
        static quint64 lastTimestamp = 0;
        if (me == lastPress && me->timestamp() == lastTimestamp) return true;
        lastPress = me;
        lastTimestamp = me->timestamp();
        QWidget* top = receiver ? receiver->window() : nullptr;
        if (!top || top->isActiveWindow()) return true;
        BridgeBase* bridge = BridgeOf(top);
        CWnd* topWnd = bridge ? bridge->wnd : nullptr;
        if (!topWnd) return true;
        // The answer that stands unless the handler gives another one.
        LRESULT result = MA_ACTIVATE;
        // lParam has the hit-test code in its low word and the mouse message in its high word, as
        // WindowProc takes them apart for OnMouseActivate.
        if (!Run(topWnd, WM_MOUSEACTIVATE, static_cast<WPARAM>(topWnd->GetSafeHwnd()),
                 MAKELPARAM(HTCLIENT, MouseMessage(QEvent::MouseButtonPress, me->button())), nullptr, &result))
            return false;
        // Only the two answers that eat the press stop it here; MA_NOACTIVATE still lets it
        // through.
        return result != MA_ACTIVATEANDEAT && result != MA_NOACTIVATEANDEAT;
    }

    // Translates one Qt event for the window. The receiver is either the window's widget or its
    // client area, which differ for a scroll area, and each case says which of the two it answers
    // for. True means the event is dealt with; base runs the widget's own handling.
    static bool Event(CWnd* w, QWidget* receiver, QEvent* e, const BaseHandler& base) {
        QWidget* widget = w->s_->widget;
        QWidget* client = w->ClientWidget();
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove: {
                // Asked before the receiver is checked, so a press on a part of the widget outside
                // its client area counts for activation too.
                if (e->type() == QEvent::MouseButtonPress && !MouseActivate(receiver, static_cast<QMouseEvent*>(e)))
                    return true;
                if (receiver != client) return base(e);
                auto* me = static_cast<QMouseEvent*>(e);
                const UINT msg = MouseMessage(e->type(), me->button());
                if (!msg) return base(e);
                // Relative to the receiver, here the client area. Each coordinate is packed into
                // 16 bits and read back with its sign: during a drag beyond the left edge, x = -5
                // travels as 0xFFFB and arrives as -5.
                const QPoint p = me->position().toPoint();
                bool defaulted = false;
                // The window went away in its handler, so the widget must not go on handling the
                // event either.
                if (!Run(w, msg, MouseFlags(me->buttons(), me->modifiers()), MAKELPARAM(p.x(), p.y()), &defaulted))
                    return true;
                if (defaulted) return base(e);
                e->accept();
                return true;
            }
            case QEvent::Wheel: {
                if (receiver != client) return base(e);
                auto* we = static_cast<QWheelEvent*>(e);
                // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages here.
                const QPoint g = we->globalPosition().toPoint();
                // A notch is 120 in Qt as in Windows. Turned back, -120 goes into the high word as
                // 0xFF88, and WindowProc reads it as a signed short again. A purely sideways wheel
                // gives 0.
                const auto delta = static_cast<std::int16_t>(we->angleDelta().y());
                bool defaulted = false;
                if (!Run(w, WM_MOUSEWHEEL, MAKEWPARAM(MouseFlags(we->buttons(), we->modifiers()), static_cast<std::uint16_t>(delta)),
                         MAKELPARAM(g.x(), g.y()), &defaulted))
                    return true;
                if (defaulted) return base(e);
                e->accept();
                return true;
            }
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                // The keyboard focus can be on the client area or on the widget round it, so keys
                // count from both.
                if (receiver != client && receiver != widget) return base(e);
                auto* ke = static_cast<QKeyEvent*>(e);
                const UINT vk = VirtualKey(ke->key());
                if (!vk) return base(e);
                const bool alt = ke->modifiers() & Qt::AltModifier;
                const bool press = e->type() == QEvent::KeyPress;
                const UINT msg = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
                // The classic key bits: repeat count 1, bit 29 while Alt is held, bits 30 and 31
                // on a release. Alt+F4 pressed gives 0x20000001, and a plain release 0xC0000001.
                LPARAM l = 1;
                if (alt) l |= LPARAM(1) << 29;
                if (!press) l |= LPARAM(3) << 30;
                bool defaulted = false;
                if (!Run(w, msg, vk, l, &defaulted)) return true;
                if (defaulted) return base(e);
                e->accept();
                return true;
            }
            case QEvent::Paint: {
                if (receiver == client) return Paint(w, client, static_cast<QPaintEvent*>(e), base);
                const bool r = base(e);
                // Only where the client area is a widget inside the window's widget is there room
                // for a band round it; it is painted after the widget has painted itself, on the
                // whole widget.
                if (receiver == widget && client != widget && w->NonClientBand() > 0) {
                    CDC band(widget);
                    Run(w, WM_NCPAINT, reinterpret_cast<WPARAM>(&band), 0);
                }
                return r;
            }
            case QEvent::Resize: {
                // Done first, so that a scroll area has laid out its viewport and the client size
                // read below is the new one.
                const bool r = base(e);
                if (receiver != widget || !client) return r;
                UINT type = SIZE_RESTORED;
                if (widget->isMinimized()) type = SIZE_MINIMIZED;
                else if (widget->isMaximized()) type = SIZE_MAXIMIZED;
                Run(w, WM_SIZE, type, MAKELPARAM(client->width(), client->height()));
                return r;
            }
            case QEvent::Show: {
                const bool r = base(e);
                // The window system's frame may become known only when the window is shown.
                if (receiver == widget) FrameArrived(w);
                return r;
            }
            case QEvent::Move: {
                const bool r = base(e);
                if (receiver != widget) return r;
                FrameArrived(w);
                // As WM_MOVE has it: the client area's corner on the screen for a top-level
                // window, the position in the parent for a child.
                const QPoint p = widget->isWindow() ? widget->geometry().topLeft() : widget->pos();
                // Qt reports a move for every geometry change; Windows only when the place changed.
                if (w->s_->reportedPosition == p) return r;
                // Stored before the message is sent, because the handler may move the window again
                // or destroy it.
                w->s_->reportedPosition = p;
                Run(w, WM_MOVE, 0, MAKELPARAM(p.x(), p.y()));
                return r;
            }
            case QEvent::Close: {
                if (receiver != widget) return base(e);
                // Qt must not close the widget by itself. The close becomes a posted WM_CLOSE, and
                // OnClose decides later, outside this event; by default it destroys the window.
                e->ignore();
                // A close from the window system can be refused by the window, one made by the
                // program is passed on without asking.
                if (!e->spontaneous() || w->AcceptsSpontaneousClose()) w->PostMessage(WM_CLOSE);
                return true;
            }
            case QEvent::FocusOut: {
                const bool r = base(e);
                if (receiver == widget || receiver == client) Run(w, WM_KILLFOCUS, 0, 0);
                return r;
            }
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate: {
                const bool r = base(e);
                if (receiver != widget || !widget->isWindow()) return r;
                const bool active = e->type() == QEvent::WindowActivate;
                // The non-client message goes first, as in Windows; if the window is destroyed by
                // it, WM_ACTIVATE is not sent.
                if (Run(w, WM_NCACTIVATE, active ? 1 : 0, 0))
                    Run(w, WM_ACTIVATE, MAKEWPARAM(active ? WA_ACTIVE : WA_INACTIVE, widget->isMinimized() ? 1 : 0), 0);
                return r;
            }
            default:
                return base(e);
        }
    }

    static void Timer(std::uint32_t windowId, UINT_PTR timerId) {
        // The window or the timer may have gone between the timeout and this call, so both are
        // checked; a late tick is dropped.
        CWnd* w = FromId(windowId);
        if (!w || !w->s_->timers.count(timerId)) return;
        w->WindowProc(WM_TIMER, timerId, 0);
    }
};

bool WindowEvent(CWnd* wnd, QWidget* receiver, QEvent* e, const BaseHandler& base) {
    return WndAccess::Event(wnd, receiver, e, base);
}

// Without a window the result is 0, which a handler may return as well; delivered tells the two
// apart.
LRESULT DeliverToWindow(std::uint32_t windowId, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered) {
    CWnd* w = FromId(windowId);
    if (delivered) *delivered = w != nullptr;
    return w ? w->WindowProc(message, wParam, lParam) : 0;
}

// While the mouse loop is holding, the tick is handed to HoldTimer instead of being run.
void DeliverTimer(std::uint32_t windowId, UINT_PTR timerId) {
    if (MouseLoopHolding()) HoldTimer(windowId, timerId);
    else WndAccess::Timer(windowId, timerId);
}

// Skips the question whether ticks are held, but still drops one whose timer has been killed.
void DeliverTimerIfSet(std::uint32_t windowId, UINT_PTR timerId) { WndAccess::Timer(windowId, timerId); }

}  // namespace detail

// ---- life ----

CWnd::CWnd() : s_(std::make_unique<State>()) {}

// Sends no messages: the derived part is already gone, so its handlers could not run. Children are
// not destroyed, only cut off from this parent.
CWnd::~CWnd() { Release(false); }

// An override may change the structure before the widget exists, or return false to cancel the
// creation.
bool CWnd::PreCreateWindow(CREATESTRUCT&) { return true; }

QWidget* CWnd::ChildParentWidget() const { return ClientWidget(); }

bool CWnd::Create(const std::string& className, const std::string& windowName, DWORD style, const CRect& rect,
                  CWnd* parent, UINT id) {
    if (!IsGuiThread()) {
        bool ok = false;
        // Capturing by reference works because this waits for the GUI thread: the result is read
        // right after it.
        CallOnGuiThread([&] { ok = Create(className, windowName, style, rect, parent, id); });
        return ok;
    }
    if (s_->widget) return false;
    CREATESTRUCT cs;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = style;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.Width();
    cs.cy = rect.Height();
    cs.hwndParent = parent;
    if (!PreCreateWindow(cs)) return false;
    // Taken from the structure and not from the argument, since PreCreateWindow may have put
    // another parent there. Without a parent widget the window becomes top-level.
    QWidget* parentWidget = cs.hwndParent ? cs.hwndParent->ChildParentWidget() : nullptr;
    controlId_ = id;
    return AttachWidget(new detail::WndBridge<QWidget>(parentWidget), cs, parentWidget == nullptr);
}

// Binds a new widget to this object and takes it over. The id has to be in the table before a
// message is run, since Run takes a window it cannot find there for destroyed.
bool CWnd::AttachWidget(QWidget* widget, CREATESTRUCT& cs, bool topLevel) {
    s_->widget = widget;
    s_->ownsWidget = true;
    className_ = cs.lpszClass;
    style_ = cs.style;
    exStyle_ = cs.dwExStyle;
    if (auto* b = detail::BridgeOf(widget)) {
        b->wnd = this;
        // Windows get every mouse move, with or without a button held.
        if (QWidget* c = ClientWidget()) c->setMouseTracking(true);
    }
    id_ = ipc::RegisterWindow(className_, cs.lpszName, topLevel);
    WindowTable()[id_] = this;
    parent_ = cs.hwndParent;
    if (parent_) parent_->children_.push_back(this);
    widget->setWindowTitle(FromCp1252(cs.lpszName));
    // A rectangle without width or height leaves both size and place to Qt.
    if (cs.cx > 0 && cs.cy > 0) {
        const QPoint at(cs.x, cs.y);
        const QSize size(cs.cx, cs.cy);
        detail::WndAccess::Place(this, &at, &size);
    }
    // The widget is not shown yet, so the flag can change without the hiding that SetWindowPos has
    // to make good.
    if (exStyle_ & WS_EX_TOPMOST) widget->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ApplyStyle();
    if (WindowProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        // A refused creation leaves the object to its creator.
        Release(true);
        return false;
    }
    // Shown only after WM_CREATE, so what OnCreate sets up is there for the first picture.
    if (style_ & WS_VISIBLE) widget->show();
    return true;
}

bool CWnd::DestroyWindow() {
    if (!IsGuiThread()) {
        bool ok = false;
        // The window is looked up by id on the GUI thread, as it may be destroyed there before the
        // call gets its turn.
        const std::uint32_t id = id_;
        CallOnGuiThread([&] {
            if (CWnd* w = FromId(id)) ok = w->DestroyWindow();
        });
        return ok;
    }
    if (!s_->widget && id_ == 0) return false;
    if (s_->destroying) return true;
    s_->destroying = true;
    // Sent while the widget and the children still exist, so OnDestroy can read from them.
    WindowProc(WM_DESTROY, 0, 0);
    // Works on a copy, because each child takes itself out of children_ in its Release.
    for (CWnd* child : std::vector<CWnd*>(children_)) child->DestroyWindow();
    Release(true);
    s_->destroying = false;
    // Must stay the last step that concerns the object: an override may delete it here, so no
    // member is touched afterwards.
    PostNcDestroy();
    return true;
}

// Undoes the tie to widget, timers, table, parent and children without sending messages. Fields
// are emptied as it goes, so a second call finds nothing to do.
void CWnd::Release(bool) {
    for (auto& [id, timer] : s_->timers) {
        timer->stop();
        // Deleted later, not now, since the timer may be the one whose timeout is running.
        timer->deleteLater();
    }
    s_->timers.clear();
    if (QWidget* w = s_->widget) {
        // Cut before hide(), so that events raised by hiding no longer find this window.
        if (auto* b = detail::BridgeOf(w)) b->wnd = nullptr;
        if (s_->ownsWidget) {
            w->hide();
            w->deleteLater();
        }
    }
    s_->widget = nullptr;
    s_->reportedPosition.reset();
    s_->buffer.reset();
    s_->dirty = QRegion();
    s_->stale = QRegion();
    if (id_) {
        auto& t = WindowTable();
        // The entry is removed only if it still points to this object, not to one that has taken
        // over the id.
        if (auto it = t.find(id_); it != t.end() && it->second == this) t.erase(it);
        ipc::UnregisterWindow(id_);
        id_ = 0;
    }
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        parent_ = nullptr;
    }
    // Children still here were not destroyed by DestroyWindow; they lose their parent pointer so
    // that their own Release does not follow a dead one.
    for (CWnd* child : children_) child->parent_ = nullptr;
    children_.clear();
}

// Moves an existing window from its present object to this one: widget, id, parent and children
// change hands, so the handle stays the same. Fails for a handle without an object here, for the
// object itself, or when this one already has a window.
bool CWnd::SubclassWindow(WindowHandle window) {
    CWnd* from = FromHandle(window);
    if (!from || from == this || s_->widget || id_) return false;
    s_->widget = from->s_->widget;
    s_->ownsWidget = from->s_->ownsWidget;
    s_->reportedPosition = from->s_->reportedPosition;
    s_->hasBuffer = from->s_->hasBuffer;
    s_->background = from->s_->background;
    // The buffer itself is not taken over. The whole client area is marked dirty with erase, and
    // BackBuffer makes a new one at the next paint.
    s_->dirty = QRegion(QRect(QPoint(0, 0), ClientWidget() ? ClientWidget()->size() : QSize()));
    s_->eraseDirty = true;
    className_ = from->className_;
    style_ = from->style_;
    exStyle_ = from->exStyle_;
    controlId_ = from->controlId_;
    id_ = from->id_;
    WindowTable()[id_] = this;
    parent_ = from->parent_;
    // Replaced in place, which keeps the order among the siblings.
    if (parent_) std::replace(parent_->children_.begin(), parent_->children_.end(), from, this);
    children_ = std::move(from->children_);
    for (CWnd* child : children_) child->parent_ = this;
    if (auto* b = detail::BridgeOf(s_->widget)) b->wnd = this;
    // Emptied, so that destructing the former object neither deletes the widget nor unregisters
    // the id.
    from->s_->widget = nullptr;
    from->id_ = 0;
    from->parent_ = nullptr;
    from->children_.clear();
    if (QWidget* c = ClientWidget()) c->update();
    return true;
}

WindowHandle CWnd::GetSafeHwnd() const { return id_ ? ipc::OwnWindowHandle(id_) : 0; }

CWnd* CWnd::FromHandle(WindowHandle window) {
    // Handles of other processes give null, as their windows have no object here.
    if (!window || !ipc::IsOwnHandle(window)) return nullptr;
    return FromId(ipc::HandleWindowId(window));
}

QWidget* CWnd::GetWidget() const { return s_->widget; }

QWidget* CWnd::ClientWidget() const {
    // The client area of a scroll area (a view, the MDI client) is its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(s_->widget.data())) return area->viewport();
    return s_->widget;
}

// ---- text and state ----

void CWnd::SetWindowText(const std::string& text) {
    // Done on the calling thread, so the title is already registered when the call returns, even
    // if the widget changes later.
    if (id_) ipc::SetWindowTitle(id_, text);
    if (!IsGuiThread()) {
        const std::uint32_t id = id_;
        RunOnGuiThread([id, text] {
            if (CWnd* w = FromId(id)) w->SetWindowText(text);
        });
        return;
    }
    // Goes through WM_SETTEXT, so an override of WindowProc sees the change; the message ends in
    // ApplyText.
    WindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void CWnd::SetWindowTextUtf8(const std::string& utf8) {
    if (!IsGuiThread()) {
        // Other processes see the new title at once, as SetWindowText gives it them.
        if (id_) ipc::SetWindowTitle(id_, Utf8ToCp1252(utf8));
        const std::uint32_t id = id_;
        RunOnGuiThread([id, utf8] {
            if (CWnd* w = FromId(id)) w->SetWindowTextUtf8(utf8);
        });
        return;
    }
    // Must be set first: ApplyText compares it with the incoming 1252 text and shows it only if
    // they match, so characters outside 1252 still reach the widget.
    s_->textUtf8 = utf8;
    SetWindowText(Utf8ToCp1252(utf8));
}

namespace {

// A one-line edit keeps the line breaks of pasted text, but shows them as blanks and its field
// is stored as one line: each break is read as a blank (CR LF as one), never dropped.
QString OneLineText(const QLineEdit* edit) {
    QString text = edit->text();
    // The pair is replaced before the single characters; in another order "a", CR, LF, "b" would
    // come out with two blanks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

}  // namespace

std::string CWnd::GetWindowTextUtf8() const {
    if (IsGuiThread())
        if (auto* edit = qobject_cast<QLineEdit*>(s_->widget.data())) return OneLineText(edit).toStdString();
    // What was typed into a multi-line edit, with its line ends as GetWindowText gives them.
    if (IsGuiThread())
        if (auto* lines = qobject_cast<QPlainTextEdit*>(s_->widget.data()))
            return lines->toPlainText().replace("\n", "\r\n").toStdString();
    const std::string text = GetWindowText();
    // The UTF-8 text is returned only while its 1252 form is still the window's text; after a
    // plain SetWindowText with other words the new text is converted instead.
    if (IsGuiThread() && !s_->textUtf8.empty() && Utf8ToCp1252(s_->textUtf8) == text) return s_->textUtf8;
    return Cp1252ToUtf8(text);
}

void CWnd::ApplyText(const std::string& text) {
    if (id_) ipc::SetWindowTitle(id_, text);
    // A text that differs from the stored one's 1252 form came from SetWindowText, so the stored
    // UTF-8 no longer applies.
    if (!s_->textUtf8.empty() && Utf8ToCp1252(s_->textUtf8) != text) s_->textUtf8.clear();
    QWidget* w = s_->widget;
    if (!w) return;
    const QString t = s_->textUtf8.empty() ? FromCp1252(text) : QString::fromStdString(s_->textUtf8);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(t);
    else if (auto* lines = qobject_cast<QPlainTextEdit*>(w)) lines->setPlainText(QString(t).replace("\r\n", "\n"));
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(t);
    else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(t);
    else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(t);
    else w->setWindowTitle(t);
}

std::string CWnd::GetWindowText() const {
    // What the user typed is in the widget; other texts are the last set.
    if (IsGuiThread())
        if (auto* edit = qobject_cast<QLineEdit*>(s_->widget.data()))
            return Utf8ToCp1252(OneLineText(edit).toStdString());
    // A multi-line edit gives its lines as a Windows edit control does, ended by CR LF.
    if (IsGuiThread())
        if (auto* lines = qobject_cast<QPlainTextEdit*>(s_->widget.data()))
            return Utf8ToCp1252(lines->toPlainText().replace("\n", "\r\n").toStdString());
    // Also the way for edits asked from another thread: widgets are not read there, so the caller
    // gets the registered text.
    return id_ ? ipc::WindowTitle(id_) : std::string();
}

namespace {

// A modal dialog in front that the window is not part of: the window system leaves the keyboard
// with the dialog when such a window is shown or brought forward (a restore by a timer of the
// frame took it, and the user's keys went to a window that could not take them).
bool BlockedByModal(QWidget* window) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return false;
    // Starts with the window itself, so neither the dialog nor windows that belong to it count as
    // blocked.
    for (QWidget* w = window; w; w = w->parentWidget())
        if (w == modal) return false;
    return true;
}

}  // namespace

// Returns whether the window was visible before, not whether the command worked.
bool CWnd::ShowWindow(int command) {
    if (!IsGuiThread()) {
        bool was = false;
        const std::uint32_t id = id_;
        CallOnGuiThread([&] {
            if (CWnd* w = FromId(id)) was = w->ShowWindow(command);
        });
        return was;
    }
    QWidget* w = s_->widget;
    if (!w) return false;
    const bool was = w->isVisible();
    switch (command) {
        case SW_HIDE: w->hide(); break;
        case SW_SHOWNORMAL:
        case SW_RESTORE: w->showNormal(); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: w->showMinimized(); break;
        case SW_MAXIMIZE: w->showMaximized(); break;
        default: w->show(); break;
    }
    // Minimising, maximising and the remaining commands do not ask for activation here.
    if ((command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_RESTORE) && !BlockedByModal(w->window()))
        w->activateWindow();
    return was;
}

bool CWnd::IsWindowVisible() const { return s_->widget && s_->widget->isVisible(); }
bool CWnd::IsIconic() const { return s_->widget && s_->widget->isMinimized(); }
bool CWnd::IsZoomed() const { return s_->widget && s_->widget->isMaximized(); }

bool CWnd::EnableWindow(bool enable) {
    QWidget* w = s_->widget;
    if (!w) return false;
    // The return value says whether the window was disabled before, as EnableWindow does in
    // Windows.
    const bool wasDisabled = !w->isEnabled();
    w->setEnabled(enable);
    return wasDisabled;
}

bool CWnd::IsWindowEnabled() const { return s_->widget && s_->widget->isEnabled(); }

void CWnd::SetFocus() {
    if (QWidget* w = ClientWidget()) w->setFocus();
}

bool CWnd::SetForegroundWindow() {
    QWidget* w = s_->widget;
    if (!w) return false;
    // Raised even behind a modal dialog; only the activation is held back, and the result is true
    // all the same.
    w->window()->raise();
    if (!BlockedByModal(w->window())) w->window()->activateWindow();
    return true;
}

void CWnd::BringWindowToTop() {
    if (QWidget* w = s_->widget) w->raise();
}

// ---- geometry ----

void CWnd::MoveWindow(int x, int y, int width, int height, bool repaint) {
    if (!IsGuiThread()) {
        const std::uint32_t id = id_;
        // The arguments are captured by value, so they stay valid whenever the call runs on the
        // GUI thread.
        RunOnGuiThread([id, x, y, width, height, repaint] {
            if (CWnd* w = FromId(id)) w->MoveWindow(x, y, width, height, repaint);
        });
        return;
    }
    const QPoint at(x, y);
    const QSize size(std::max(0, width), std::max(0, height));
    detail::WndAccess::Place(this, &at, &size);
}

void CWnd::MoveWindow(const CRect& r, bool repaint) { MoveWindow(r.left, r.top, r.Width(), r.Height(), repaint); }

bool CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!IsGuiThread()) {
        bool ok = false;
        const std::uint32_t id = id_;
        CallOnGuiThread([&] {
            if (CWnd* w = FromId(id)) ok = w->SetWindowPos(insertAfter, x, y, cx, cy, flags);
        });
        return ok;
    }
    QWidget* w = s_->widget;
    if (!w) return false;
    if (!(flags & SWP_NOZORDER) && insertAfter) {
        // The special positions are told apart by address; another window means stacking this one
        // directly under it.
        if (insertAfter == &wndTopMost || insertAfter == &wndNoTopMost) {
            const bool top = insertAfter == &wndTopMost;
            if (w->isWindow() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
                // Qt hides a window whose flags change, so one that was visible is shown again.
                const bool visible = w->isVisible();
                w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
                if (visible) w->show();
            }
            exStyle_ = top ? (exStyle_ | WS_EX_TOPMOST) : (exStyle_ & ~DWORD(WS_EX_TOPMOST));
            if (top) w->raise();
        } else if (insertAfter == &wndTop) {
            w->raise();
        } else if (insertAfter == &wndBottom) {
            w->lower();
        } else if (QWidget* other = insertAfter->s_->widget) {
            w->stackUnder(other);
        }
    }
    const QPoint at(x, y);
    const QSize size(std::max(0, cx), std::max(0, cy));
    detail::WndAccess::Place(this, flags & SWP_NOMOVE ? nullptr : &at, flags & SWP_NOSIZE ? nullptr : &size);
    // Shown after it was placed, so it does not appear at its old position first.
    if (flags & SWP_SHOWWINDOW) w->show();
    if (flags & SWP_HIDEWINDOW) w->hide();
    return true;
}

void CWnd::GetWindowRect(CRect* rect) const {
    QWidget* w = s_->widget;
    if (!rect) return;
    if (!w) {
        *rect = CRect();
        return;
    }
    // The right and bottom of a CRect lie just past the last pixel, so they are left + width and
    // top + height: left 10 and width 100 give 110, where QRect::right() would say 109.
    const QRect g = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    *rect = CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
}

void CWnd::GetClientRect(CRect* rect) const {
    if (!rect) return;
    QWidget* c = ClientWidget();
    *rect = c ? CRect(0, 0, c->width(), c->height()) : CRect();
}

void CWnd::ClientToScreen(CPoint* p) const {
    QWidget* c = ClientWidget();
    if (!p || !c) return;
    const QPoint g = c->mapToGlobal(QPoint(p->x, p->y));
    *p = {g.x(), g.y()};
}

void CWnd::ClientToScreen(CRect* r) const {
    if (!r) return;
    CPoint a = r->TopLeft(), b = r->BottomRight();
    ClientToScreen(&a);
    ClientToScreen(&b);
    *r = CRect(a.x, a.y, b.x, b.y);
}

void CWnd::ScreenToClient(CPoint* p) const {
    QWidget* c = ClientWidget();
    if (!p || !c) return;
    const QPoint l = c->mapFromGlobal(QPoint(p->x, p->y));
    *p = {l.x(), l.y()};
}

void CWnd::ScreenToClient(CRect* r) const {
    if (!r) return;
    CPoint a = r->TopLeft(), b = r->BottomRight();
    ScreenToClient(&a);
    ScreenToClient(&b);
    *r = CRect(a.x, a.y, b.x, b.y);
}

bool CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    // Bits are removed before others are added, so a bit named in both ends up set.
    const DWORD style = (style_ & ~remove) | add;
    if (style == style_) return false;
    style_ = style;
    if (s_->widget) ApplyStyle();
    return true;
}

bool CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
    const DWORD style = (exStyle_ & ~remove) | add;
    if (style == exStyle_) return false;
    const bool top = style & WS_EX_TOPMOST;
    // Only a change of the topmost bit touches the widget; SetWindowPos updates that bit in
    // exStyle_, and the full new value is stored below.
    if (s_->widget && top != bool(exStyle_ & WS_EX_TOPMOST)) SetWindowPos(top ? &wndTopMost : &wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    exStyle_ = style;
    return true;
}

// ---- painting ----

void CWnd::EnableBackBuffer(COLORREF background) {
    // The buffer itself is made later, by BackBuffer, when the client area's size is known.
    s_->hasBuffer = true;
    s_->background = background;
    s_->eraseDirty = true;
    if (QWidget* c = ClientWidget()) {
        s_->dirty = QRegion(c->rect());
        // The copy from the buffer covers each painted pixel, so Qt need not fill the background
        // first.
        c->setAttribute(Qt::WA_OpaquePaintEvent, true);
        c->update();
    }
}

namespace {

// A back buffer of a few megabytes (a main window's client area) is new memory at every start:
// in whole large pages, where the system grants them, its first fill costs a few page faults
// instead of one for every 4 KB (imaging::AllocateInLargePages).
std::unique_ptr<QImage> NewBackBuffer(QSize size) {
    // Four bytes a pixel: a client area of 1920x1080 has rows of 7680 bytes and needs 8,294,400 in
    // all.
    const qsizetype stride = qsizetype{size.width()} * 4;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height());
    void* data = bytes >= imaging::kLargePageBytes ? imaging::AllocateInLargePages(bytes) : nullptr;
    // Small buffers, and large ones whose allocation failed, get memory from QImage itself.
    if (!data) return std::make_unique<QImage>(size, QImage::Format_RGB32);
    return std::make_unique<QImage>(static_cast<uchar*>(data), size.width(), size.height(), stride, QImage::Format_RGB32,
                                    [](void* p) { std::free(p); }, data);
}

}  // namespace

QImage* CWnd::BackBuffer() {
    if (!s_->hasBuffer) return nullptr;
    QWidget* c = ClientWidget();
    if (!c) return nullptr;
    // At least 1x1, since a QImage without width or height is null and cannot be painted on.
    const QSize size = c->size().expandedTo(QSize(1, 1));
    // A change of size drops the old picture. The new buffer starts in the background colour and
    // wholly dirty, which also covers what was stale.
    if (!s_->buffer || s_->buffer->size() != size) {
        auto image = NewBackBuffer(size);
        image->fill(QColor(GetRValue(s_->background), GetGValue(s_->background), GetBValue(s_->background)));
        s_->buffer = std::move(image);
        s_->dirty = QRegion(QRect(QPoint(0, 0), size));
        s_->eraseDirty = true;
        s_->stale = QRegion();
        s_->eraseStale = false;
    }
    return s_->buffer.get();
}

void CWnd::ClientDCOpened(bool open) {
    // Only the first DC needs this; it runs before the count rises, so the DC draws on a current
    // picture. Each opening must be matched by one closing.
    if (open && s_->clientDCs == 0) detail::WndAccess::PaintStale(this);
    s_->clientDCs += open ? 1 : -1;
}

void CWnd::Invalidate(bool erase) { InvalidateRect(nullptr, erase); }

void CWnd::InvalidateRect(const CRect* rect, bool erase) {
    if (!IsGuiThread()) {
        const std::uint32_t id = id_;
        const bool whole = rect == nullptr;
        // Copied, because the caller's rectangle may be gone when the call runs on the GUI thread.
        const CRect r = rect ? *rect : CRect();
        RunOnGuiThread([id, whole, r, erase] {
            if (CWnd* w = FromId(id)) w->InvalidateRect(whole ? nullptr : &r, erase);
        });
        return;
    }
    QWidget* c = ClientWidget();
    if (!c) return;
    const QRect area = rect ? QRect(rect->left, rect->top, rect->Width(), rect->Height()) : c->rect();
    if (s_->hasBuffer) {
        // Only buffered windows keep their own dirty area; for others the region Qt collects is
        // enough.
        s_->dirty += area;
        s_->eraseDirty = s_->eraseDirty || erase;
    }
    c->update(area);
}

void CWnd::UpdateWindow() {
    QWidget* c = ClientWidget();
    if (!c || !c->isVisible()) return;
    // repaint() paints before it returns, unlike update(). Windows without a buffer are left to
    // Qt's next paint.
    if (s_->hasBuffer && !s_->dirty.isEmpty()) c->repaint(s_->dirty.boundingRect());
}

void CWnd::UpdateWindowUnbuffered() {
    s_->unbuffered = true;
    UpdateWindow();
    // Paint clears the flag too, but when nothing was dirty no paint ran, and a later one must not
    // find it set.
    s_->unbuffered = false;
}

// ---- timers ----

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs) {
    if (!IsGuiThread()) {
        UINT_PTR result = 0;
        const std::uint32_t wid = id_;
        CallOnGuiThread([&] {
            if (CWnd* w = FromId(wid)) result = w->SetTimer(id, elapseMs);
        });
        return result;
    }
    // 0 means failure to the caller, so it cannot serve as a timer id.
    if (!s_->widget || id == 0) return 0;
    // Setting an id that already runs reuses its timer: it starts anew with the new interval and
    // does not tick twice.
    QTimer*& timer = s_->timers[id];
    if (!timer) {
        timer = new QTimer;
        const std::uint32_t wid = id_;
        QObject::connect(timer, &QTimer::timeout, timer, [wid, id] { detail::DeliverTimer(wid, id); });
    }
    // At least 1 ms, since a Qt timer of 0 would fire at each turn of the event loop.
    timer->start(static_cast<int>(std::max<UINT>(elapseMs, 1)));
    return id;
}

bool CWnd::KillTimer(UINT_PTR id) {
    if (!IsGuiThread()) {
        bool result = false;
        const std::uint32_t wid = id_;
        CallOnGuiThread([&] {
            if (CWnd* w = FromId(wid)) result = w->KillTimer(id);
        });
        return result;
    }
    auto it = s_->timers.find(id);
    if (it == s_->timers.end()) return false;
    it->second->stop();
    it->second->deleteLater();  // it may be the timer whose message runs now
    s_->timers.erase(it);
    return true;
}

// ---- messages ----

bool CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return id_ && ui::PostMessage(GetSafeHwnd(), message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return id_ ? ui::SendMessage(GetSafeHwnd(), message, wParam, lParam) : 0;
}

// Takes wParam and lParam apart for each message and calls its handler. Numbers without a case go
// to DefWindowProc, which asks for the widget's own handling.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Computed for all messages, but meaningful only for those whose lParam holds a position.
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    const UINT flags = static_cast<UINT>(wParam);
    switch (message) {
        case WM_CREATE: return OnCreate(reinterpret_cast<CREATESTRUCT*>(lParam));
        case WM_DESTROY: OnDestroy(); return 0;
        case WM_COMMAND: return OnCommand(wParam, lParam) ? 1 : 0;
        case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wParam)); return 0;
        case WM_CLOSE: OnClose(); return 0;
        case WM_SETTEXT: ApplyText(lParam ? reinterpret_cast<const char*>(lParam) : ""); return 1;
        case WM_PAINT:
            if (s_->paintDC) OnPaint(s_->paintDC);
            else {
                // A WM_PAINT from outside a paint has no DC. It invalidates the client area, and
                // where UpdateWindow repaints at once, the message comes back with one.
                Invalidate(false);
                UpdateWindow();
            }
            return 0;
        case WM_ERASEBKGND: return OnEraseBkgnd(reinterpret_cast<CDC*>(wParam)) ? 1 : 0;
        case WM_NCPAINT: OnNcPaint(reinterpret_cast<CDC*>(wParam)); return 0;
        case WM_NCACTIVATE: return OnNcActivate(wParam != 0) ? 1 : 0;
        case WM_NCMOUSEMOVE: OnNcMouseMove(flags, point); return 0;
        case WM_NCLBUTTONDOWN: OnNcLButtonDown(flags, point); return 0;
        case WM_SIZE: OnSize(flags, LOWORD(static_cast<std::uint64_t>(lParam)), HIWORD(static_cast<std::uint64_t>(lParam))); return 0;
        case WM_MOVE: OnMove(point.x, point.y); return 0;
        case WM_ACTIVATE: OnActivate(LOWORD(wParam), nullptr, HIWORD(wParam) != 0); return 0;
        case WM_MOUSEACTIVATE: return OnMouseActivate(nullptr, LOWORD(lParam), HIWORD(lParam));
        // One message may carry several orders, carried out in this sequence; of the last two, the
        // topmost order also shows the window.
        case WM_WINDOWORDER: {
            const UINT keep = SWP_NOMOVE | SWP_NOSIZE;
            if (wParam & kOrderForeground) SetForegroundWindow();
            if (wParam & kOrderTopMost) SetWindowPos(&wndTopMost, 0, 0, 0, 0, keep | SWP_SHOWWINDOW);
            if (wParam & kOrderNoTopMost) SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, keep);
            return 0;
        }
        case WM_MOUSEMOVE: OnMouseMove(flags, point); return 0;
        case WM_LBUTTONDOWN: OnLButtonDown(flags, point); return 0;
        case WM_LBUTTONUP: OnLButtonUp(flags, point); return 0;
        case WM_LBUTTONDBLCLK: OnLButtonDblClk(flags, point); return 0;
        case WM_RBUTTONDOWN: OnRButtonDown(flags, point); return 0;
        case WM_RBUTTONUP: OnRButtonUp(flags, point); return 0;
        case WM_RBUTTONDBLCLK: OnRButtonDblClk(flags, point); return 0;
        case WM_MBUTTONDOWN: OnMButtonDown(flags, point); return 0;
        case WM_MBUTTONUP: OnMButtonUp(flags, point); return 0;
        case WM_MOUSEWHEEL:
            return OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), point) ? 1 : 0;
        // The handlers get a repeat count of 1 and the high word of lParam as flags, where the Alt
        // bit 29 is bit 13.
        case WM_KEYDOWN: OnKeyDown(flags, 1, HIWORD(static_cast<std::uint64_t>(lParam))); return 0;
        case WM_KEYUP: OnKeyUp(flags, 1, HIWORD(static_cast<std::uint64_t>(lParam))); return 0;
        // lParam: the scroll-bar control that sent it, 0 for the window's own bars.
        case WM_VSCROLL:
            OnVScroll(LOWORD(wParam), HIWORD(wParam), lParam ? FromHandle(static_cast<WindowHandle>(lParam)) : nullptr);
            return 0;
        case WM_HSCROLL:
            OnHScroll(LOWORD(wParam), HIWORD(wParam), lParam ? FromHandle(static_cast<WindowHandle>(lParam)) : nullptr);
            return 0;
        default: return DefWindowProc(message, wParam, lParam);
    }
}

// Only makes a note. The widget's handling runs after the handler has returned, so a handler
// cannot count on its effect straight after this call.
LRESULT CWnd::Default() {
    s_->defaultRequested = true;
    return 0;
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return Default(); }

// Returning -1 from an override refuses the creation.
int CWnd::OnCreate(CREATESTRUCT*) { return 0; }

bool CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A zero lParam means a menu or accelerator, whose high word is no notification code; only a
    // control's message has one.
    const UINT code = lParam == 0 ? 0 : HIWORD(wParam);
    return OnCmdMsg(LOWORD(wParam), code);
}

void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnClose() { DestroyWindow(); }
void CWnd::OnDestroy() {}
// Called last by DestroyWindow; an override may delete the object.
void CWnd::PostNcDestroy() {}
void CWnd::OnPaint(CDC*) { Default(); }

bool CWnd::OnEraseBkgnd(CDC* dc) {
    if (dc && s_->hasBuffer) {
        CRect r;
        GetClientRect(&r);
        // Fills the whole client rectangle in the colour given to EnableBackBuffer; without a
        // buffer the widget erases itself.
        dc->FillSolidRect(r, s_->background);
        return true;
    }
    Default();
    return false;
}

void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, bool) { Default(); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) {
    Default();
    return MA_ACTIVATE;
}
bool CWnd::OnNcActivate(bool) {
    Default();
    return true;
}
void CWnd::OnNcPaint(CDC*) { Default(); }
void CWnd::OnNcMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
bool CWnd::OnMouseWheel(UINT, short, CPoint) {
    Default();
    return false;
}
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CWnd*) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { Default(); }

// ---- scroll bars without a widget of their own: the values are kept ----

int CWnd::SetScrollPos(int bar, int pos, bool) {
    if (bar != SB_HORZ && bar != SB_VERT) return 0;
    auto& b = s_->bars[bar];
    const int old = b.pos;
    // The upper bound is raised to min if need be, since std::clamp requires ordered bounds. In a
    // range of 0 to 100 a position of 120 is kept as 100, and the old one is returned.
    b.pos = std::clamp(pos, b.min, std::max(b.min, b.max));
    return old;
}

int CWnd::GetScrollPos(int bar) const { return bar == SB_HORZ || bar == SB_VERT ? s_->bars[bar].pos : 0; }

void CWnd::SetScrollRange(int bar, int minPos, int maxPos, bool) {
    if (bar != SB_HORZ && bar != SB_VERT) return;
    s_->bars[bar].min = minPos;
    s_->bars[bar].max = maxPos;
}

void CWnd::GetScrollRange(int bar, int* minPos, int* maxPos) const {
    // Other bar numbers read as 0 to 0, and either pointer may be null.
    const bool ok = bar == SB_HORZ || bar == SB_VERT;
    if (minPos) *minPos = ok ? s_->bars[bar].min : 0;
    if (maxPos) *maxPos = ok ? s_->bars[bar].max : 0;
}

void CWnd::ShowScrollBar(UINT, bool) {}

namespace {
// A count and not a flag, so batches can nest: repaints stay batched until the outermost one ends.
int g_repaintBatches = 0;
}  // namespace

RepaintBatch::RepaintBatch() { ++g_repaintBatches; }
RepaintBatch::~RepaintBatch() { --g_repaintBatches; }
bool RepaintsBatched() { return g_repaintBatches > 0; }

}  // namespace platform::ui
