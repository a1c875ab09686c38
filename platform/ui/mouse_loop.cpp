#include "platform/ui/mouse_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWheelEvent>
#include <QWidget>
#include <deque>
#include <memory>

#include "platform/threads.h"
#include "platform/ui/application.h"
#include "platform/ui/dispatch_internal.h"
#include "platform/ui/wnd.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"

namespace platform::ui {
namespace {

// A mouse event as taken: enough to make it again for a replay. (Pointer events of one device
// share their point data, so a copy made now would not keep its position.)
struct MouseRecord {
    UINT message = 0;
    QEvent::Type type = QEvent::None;
    QPoint local, global;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    QPoint angleDelta;
    QPointer<QObject> receiver;
};

void Replay(const MouseRecord& m) {
    if (!m.receiver) return;
    if (m.type == QEvent::Wheel) {
        QWheelEvent e(m.local, m.global, QPoint(), m.angleDelta, m.buttons, m.modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m.receiver, &e);
    } else {
        QMouseEvent e(m.type, m.local, m.global, m.button, m.buttons, m.modifiers);
        QCoreApplication::sendEvent(m.receiver, &e);
    }
}

struct Held {
    enum Kind { Posted, Event, Timer } kind = Posted;
    detail::PostedMessage posted;
    std::unique_ptr<QEvent> event;
    QPointer<QObject> receiver;
    std::uint32_t windowId = 0;
    UINT_PTR timerId = 0;
};

UINT MouseMessage(const QEvent* e) {
    if (e->type() == QEvent::Wheel) return WM_MOUSEWHEEL;
    if (e->type() == QEvent::MouseMove) return WM_MOUSEMOVE;
    const int offset = e->type() == QEvent::MouseButtonPress ? 0 : e->type() == QEvent::MouseButtonRelease ? 1 : 2;
    switch (static_cast<const QMouseEvent*>(e)->button()) {
        case Qt::LeftButton: return WM_LBUTTONDOWN + offset;
        case Qt::RightButton: return WM_RBUTTONDOWN + offset;
        case Qt::MiddleButton: return WM_MBUTTONDOWN + offset;
        default: return 0;
    }
}

class Loop : public QObject {
public:
    bool holding = false;
    int waitDepth = 0;
    bool exitRequested = false;
    std::deque<MouseRecord> mouse;
    // Presses outside the tool's window: each ended the tool and reaches its window afterwards,
    // with what followed it there.
    std::deque<MouseRecord> passOn;
    bool passingOn = false;
    // Buttons whose press the tool took and whose release it has not read: that release, the
    // drag with the button held and the context menu of the press belong to the tool too.
    // (The release goes where the press went, so only that window's events are looked at.)
    Qt::MouseButtons taken;
    QPointer<QObject> takenOn;
    bool filtering = false;
    std::deque<Held> held;
    std::function<void()> exitHook;
    QMetaObject::Connection blockConnection, awakeConnection;

    void Filter(bool on) {
        if (on == filtering) return;
        filtering = on;
        if (on) QCoreApplication::instance()->installEventFilter(this);
        else QCoreApplication::instance()->removeEventFilter(this);
    }

    // An event that belongs to a press the tool took.
    bool Taken(const QObject* receiver, const QEvent* e) const {
        if (!taken || receiver != takenOn) return false;
        if (e->type() == QEvent::ContextMenu) return taken & Qt::RightButton;
        if (e->type() == QEvent::MouseMove) return static_cast<const QMouseEvent*>(e)->buttons() & taken;
        if (e->type() == QEvent::MouseButtonRelease) return static_cast<const QMouseEvent*>(e)->button() & taken;
        return false;
    }
    bool Taken(const MouseRecord& m) const {
        if (!taken || m.receiver != takenOn) return false;
        if (m.type == QEvent::MouseMove) return m.buttons & taken;
        if (m.type == QEvent::MouseButtonRelease) return m.button & taken;
        return false;
    }
    void Take(Qt::MouseButton button, QObject* receiver) {
        if (receiver != takenOn) taken = Qt::NoButton;
        taken |= button;
        takenOn = receiver;
    }

    void StartHolding() {
        if (holding) return;
        holding = true;
        Filter(true);
        if (auto* d = QAbstractEventDispatcher::instance(QThread::currentThread())) {
            // The loop that runs again after the tool has returned ends the holding.
            auto end = [this] {
                if (waitDepth == 0) EndHolding();
            };
            blockConnection = connect(d, &QAbstractEventDispatcher::aboutToBlock, this, end);
            awakeConnection = connect(d, &QAbstractEventDispatcher::awake, this, end);
        }
    }

    void EndHolding() {
        if (!holding) return;
        holding = false;
        disconnect(blockConnection);
        disconnect(awakeConnection);
        exitRequested = false;
        std::deque<Held> items = std::move(held);
        held.clear();
        std::deque<MouseRecord> left = std::move(passOn);
        passOn.clear();
        passingOn = false;
        for (MouseRecord& m : mouse) {
            if (Taken(m)) {
                if (m.type == QEvent::MouseButtonRelease) taken &= ~m.button;
                continue;
            }
            left.push_back(std::move(m));
        }
        mouse.clear();
        // A release still to come is taken when it arrives (a button no longer down has none).
        taken &= QGuiApplication::mouseButtons();
        Filter(taken != Qt::NoButton && takenOn);
        // Replayed in the order they came, behind what is queued already.
        for (Held& h : items) {
            switch (h.kind) {
                case Held::Posted: detail::Post(std::move(h.posted)); break;
                case Held::Event:
                    if (h.receiver) QCoreApplication::postEvent(h.receiver, h.event.release());
                    break;
                case Held::Timer: {
                    const std::uint32_t w = h.windowId;
                    const UINT_PTR t = h.timerId;
                    QMetaObject::invokeMethod(detail::Dispatcher(), [w, t] { detail::DeliverTimerIfSet(w, t); },
                                              Qt::QueuedConnection);
                    break;
                }
            }
        }
        if (!left.empty()) {
            auto events = std::make_shared<std::deque<MouseRecord>>(std::move(left));
            QMetaObject::invokeMethod(detail::Dispatcher(), [events] {
                for (const MouseRecord& m : *events) Replay(m);
            }, Qt::QueuedConnection);
        }
    }

    bool eventFilter(QObject* obj, QEvent* e) override {
        if (!holding) {
            // The window that had the press is gone, and its release with it.
            if (!takenOn) {
                taken = Qt::NoButton;
                Filter(false);
                return false;
            }
            if (obj != takenOn) return false;
            // A press of the button again, or a move without it: its release was missed.
            if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove) {
                auto* me = static_cast<QMouseEvent*>(e);
                taken &= e->type() == QEvent::MouseMove ? me->buttons() : ~me->button();
                if (!taken) {
                    Filter(false);
                    return false;
                }
            }
            if (!Taken(obj, e)) return false;
            if (e->type() == QEvent::MouseButtonRelease) {
                taken &= ~static_cast<QMouseEvent*>(e)->button();
                if (!taken) Filter(false);
            }
            return true;
        }
        switch (e->type()) {
            case QEvent::ContextMenu:
                // Made from a press the tool reads.
                return obj->isWidgetType();
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel: {
                if (!obj->isWidgetType()) return false;
                const UINT msg = MouseMessage(e);
                if (!msg) return true;
                MouseRecord m;
                m.message = msg;
                m.type = e->type();
                m.receiver = obj;
                if (e->type() == QEvent::Wheel) {
                    auto* we = static_cast<QWheelEvent*>(e);
                    m.local = we->position().toPoint();
                    m.global = we->globalPosition().toPoint();
                    m.buttons = we->buttons();
                    m.modifiers = we->modifiers();
                    m.angleDelta = we->angleDelta();
                } else {
                    auto* me = static_cast<QMouseEvent*>(e);
                    m.local = me->position().toPoint();
                    m.global = me->globalPosition().toPoint();
                    m.button = me->button();
                    m.buttons = me->buttons();
                    m.modifiers = me->modifiers();
                }
                mouse.push_back(std::move(m));
                return true;
            }
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Shortcut: {
                Held h;
                h.kind = Held::Event;
                h.event.reset(e->clone());
                h.receiver = obj;
                held.push_back(std::move(h));
                return true;
            }
            default:
                return false;
        }
    }
};

Loop& TheLoop() {
    static Loop* loop = new Loop;
    return *loop;
}

// Processes events until ready() holds; a held quit ends the process.
template <class Ready>
void Pump(Ready ready) {
    Loop& l = TheLoop();
    l.StartHolding();
    ++l.waitDepth;
    while (!ready()) {
        if (l.exitRequested) {
            if (auto hook = std::move(l.exitHook)) hook();
            ExitProcess(0);
        }
        // No input comes any more: the program closes from here, and the tool never resumes.
        if (TerminationRequested()) {
            CWinApp* app = AfxGetApp();
            ExitProcess(app ? app->EndRun() : 0);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    --l.waitDepth;
}

}  // namespace

namespace detail {

bool MouseLoopHolding() { return TheLoop().holding; }

void HoldPostedMessage(PostedMessage message) {
    Loop& l = TheLoop();
    if ((message.message == WM_COMMAND &&
         (LOWORD(message.wParam) == shell::kQuitCommand || LOWORD(message.wParam) == shell::kCloseInstanceCommand)) ||
        message.message == WM_CLOSE)
        l.exitRequested = true;
    Held h;
    h.kind = Held::Posted;
    h.posted = std::move(message);
    l.held.push_back(std::move(h));
}

void HoldTimer(std::uint32_t windowId, UINT_PTR timerId) {
    Loop& l = TheLoop();
    for (const Held& h : l.held)
        if (h.kind == Held::Timer && h.windowId == windowId && h.timerId == timerId) return;
    Held h;
    h.kind = Held::Timer;
    h.windowId = windowId;
    h.timerId = timerId;
    l.held.push_back(std::move(h));
}

}  // namespace detail

int WaitForMouseInput() {
    Loop& l = TheLoop();
    Pump([&l] { return !l.mouse.empty(); });
    return 1;
}

namespace {

bool IsPress(QEvent::Type type) { return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick; }

// The tool's window: its own widget and everything inside it.
bool InsideWindow(CWnd* window, const QObject* receiver) {
    QWidget* own = window ? window->GetWidget() : nullptr;
    auto* w = qobject_cast<const QWidget*>(receiver);
    return !own || !w || own == w || own->isAncestorOf(w);
}

}  // namespace

UINT GetNextMouseMessage(CWnd* window, int* x, int* y) {
    Loop& l = TheLoop();
    MouseRecord r;
    for (;;) {
        Pump([&l] { return !l.mouse.empty(); });
        r = std::move(l.mouse.front());
        l.mouse.pop_front();
        if (InsideWindow(window, r.receiver)) break;
        // A press outside the tool's window ends the tool, as the right press does, and then
        // reaches what was pressed; what follows there goes the same way.
        if (IsPress(r.type) || l.passingOn) {
            const bool press = IsPress(r.type) && !l.passingOn;
            l.passingOn = true;
            l.passOn.push_back(r);
            if (!press) continue;
            r.message = WM_RBUTTONDOWN;
            r.button = Qt::NoButton;
        }
        break;
    }
    if (IsPress(r.type) && r.button != Qt::NoButton) l.Take(r.button, r.receiver);
    if (r.type == QEvent::MouseButtonRelease && r.receiver == l.takenOn) l.taken &= ~r.button;
    QPoint p = r.global;
    if (QWidget* client = window ? window->ClientWidget() : nullptr) p = client->mapFromGlobal(p);
    if (x) *x = p.x();
    if (y) *y = p.y();
    return r.message;
}

void DiscardMouseMessages() { TheLoop().mouse.clear(); }

void SetMouseToolExitHook(std::function<void()> hook) { TheLoop().exitHook = std::move(hook); }

short GetKeyState(int virtualKey) {
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    bool down = false;
    switch (virtualKey) {
        case VK_SHIFT: down = mods & Qt::ShiftModifier; break;
        case VK_CONTROL: down = mods & Qt::ControlModifier; break;
        case VK_MENU: down = mods & Qt::AltModifier; break;
        case VK_LBUTTON: down = buttons & Qt::LeftButton; break;
        case VK_RBUTTON: down = buttons & Qt::RightButton; break;
        case VK_MBUTTON: down = buttons & Qt::MiddleButton; break;
        default: break;
    }
    return down ? static_cast<short>(0x8000) : 0;
}

}  // namespace platform::ui
