/*
 * Brings messages and function calls from other threads to the GUI thread as events posted to one
 * dispatcher object, whose event() runs them there. Messages for windows of another process go to
 * the ipc layer instead. A send from another thread is built on CallOnGuiThread: the queued
 * function delivers the message and stores its result for the waiting caller. Caller and GUI
 * thread share a CallState, whose mutex settles whether a call is cancelled or runs.
 */
#include "platform/ui/message_dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/ipc_endpoint.h"
#include "platform/threads.h"
#include "platform/ui/dispatch_internal.h"
#include "platform/window_messages.h"

namespace platform::ui {
namespace detail {
namespace {

QEvent::Type MessageEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
QEvent::Type CallEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Held by both the caller and the queued event, so it outlives whichever lets go first. The GUI
// thread moves it from Pending to Running to Done, the caller from Pending to Cancelled, each time
// under m.
struct CallState {
    std::mutex m;
    std::condition_variable cv;
    enum State { Pending, Running, Done, Cancelled } state = Pending;
};

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(PostedMessage m) : QEvent(MessageEventType()), message(std::move(m)) {}
    PostedMessage message;
};

class CallEvent : public QEvent {
public:
    CallEvent(std::function<void()> f, std::shared_ptr<CallState> s)
        : QEvent(CallEventType()), fn(std::move(f)), state(std::move(s)) {}
    std::function<void()> fn;
    std::shared_ptr<CallState> state;  // null for a queued call
};

class DispatcherObject : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == MessageEventType()) {
            auto* m = static_cast<MessageEvent*>(e);
            // While a mouse tool waits for input, posted messages are set aside and posted again
            // when the holding ends. Calls below are not held, so threads waiting for them go on.
            if (MouseLoopHolding()) HoldPostedMessage(std::move(m->message));
            else DeliverPosted(m->message);
            return true;
        }
        if (e->type() == CallEventType()) {
            auto* c = static_cast<CallEvent*>(e);
            if (!c->state) {
                c->fn();
                return true;
            }
            {
                // Test and change happen under one lock, so a call cannot be both cancelled and
                // run. The lock is released before fn, which lets the caller keep checking its
                // stop flag meanwhile.
                std::lock_guard lock(c->state->m);
                if (c->state->state != CallState::Pending) return true;  // the caller gave up
                c->state->state = CallState::Running;
            }
            c->fn();
            std::lock_guard lock(c->state->m);
            c->state->state = CallState::Done;
            c->state->cv.notify_all();
            return true;
        }
        return QObject::event(e);
    }
};

}  // namespace

QObject* Dispatcher() {
    static QObject* d = [] {
        auto* o = new DispatcherObject;
        // The first use may come from another thread, while events run in the thread their
        // receiver belongs to.
        if (QCoreApplication* app = QCoreApplication::instance()) o->moveToThread(app->thread());
        return o;
    }();
    return d;
}

void Post(PostedMessage message) { QCoreApplication::postEvent(Dispatcher(), new MessageEvent(std::move(message))); }

void DeliverPosted(const PostedMessage& m) {
    // Ends the event loop with wParam as exit code; no window is looked up, so the window id does
    // not matter.
    if (m.message == WM_QUIT) {
        QCoreApplication::exit(static_cast<int>(m.wParam));
        return;
    }
    const LPARAM l = m.text ? reinterpret_cast<LPARAM>(m.text->c_str()) : m.lParam;
    DeliverToWindow(m.windowId, m.message, m.wParam, l, nullptr);
}

}  // namespace detail

bool IsGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool PostMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!ipc::IsOwnHandle(window)) return ipc::PostMessage(window, message, wParam, lParam);
    const std::uint32_t id = ipc::HandleWindowId(window);
    // Checked when posting: true means queued, not handled, as the window may be gone by the time
    // the message is delivered.
    if (!ipc::WindowRegistered(id)) return false;
    detail::Post({id, message, wParam, lParam, std::nullopt});
    return true;
}

bool PostMessageWithText(WindowHandle window, UINT message, WPARAM wParam, const std::string& text) {
    // The handler gets a pointer to the text, which would mean nothing in another process.
    if (!ipc::IsOwnHandle(window)) return false;
    const std::uint32_t id = ipc::HandleWindowId(window);
    if (!ipc::WindowRegistered(id)) return false;
    detail::Post({id, message, wParam, 0, text});
    return true;
}

LRESULT SendMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered) {
    if (delivered) *delivered = false;
    if (!ipc::IsOwnHandle(window)) {
        LRESULT result = 0;
        const bool ok = ipc::SendMessage(window, message, wParam, lParam, &result);
        if (delivered) *delivered = ok;
        return ok ? result : 0;
    }
    const std::uint32_t id = ipc::HandleWindowId(window);
    if (IsGuiThread()) return detail::DeliverToWindow(id, message, wParam, lParam, delivered);
    LRESULT result = 0;
    bool ran = false;
    // The function writes to locals of this frame. No whenAbandoned is passed, so once it is
    // running the wait lasts until it is done; if it is cancelled before, ran stays false and the
    // result is 0.
    CallOnGuiThread([&] { result = detail::DeliverToWindow(id, message, wParam, lParam, &ran); });
    if (delivered) *delivered = ran;
    return result;
}

void RunOnGuiThread(std::function<void()> fn) {
    if (IsGuiThread()) {
        fn();
        return;
    }
    // The null state marks a call nobody waits for. fn may run after the caller has returned, so
    // it must own or outlive what it uses.
    QCoreApplication::postEvent(detail::Dispatcher(), new detail::CallEvent(std::move(fn), nullptr));
}

bool CallOnGuiThread(const std::function<void()>& fn, const std::function<void()>& whenAbandoned) {
    if (IsGuiThread()) {
        fn();
        return true;
    }
    auto state = std::make_shared<detail::CallState>();
    // The event holds its own copy of fn, but whatever fn captured by reference still belongs to
    // the caller.
    QCoreApplication::postEvent(detail::Dispatcher(), new detail::CallEvent(fn, state));
    std::unique_lock lock(state->m);
    // Done is tested before the stop flag, so a finished call returns true even when a stop was
    // requested.
    while (state->state != detail::CallState::Done) {
        if (CurrentThreadShouldStop()) {
            if (state->state == detail::CallState::Pending) {
                // The event stays queued; the dispatcher sees this state and skips fn.
                state->state = detail::CallState::Cancelled;
                return false;
            }
            if (whenAbandoned) {
                // Unlocked first, so the GUI thread can record Done while whenAbandoned runs.
                // Without whenAbandoned a running fn is waited for despite the stop.
                lock.unlock();
                whenAbandoned();
                return false;
            }
        }
        // Completion wakes the wait at once, but a stop request does not signal cv, so the flag is
        // looked at again about every 10 ms.
        state->cv.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace platform::ui
