#pragma once
// The widgets behind windows: each forwards its events to its CWnd. Not for program code.
#include <QAbstractScrollArea>
#include <QEvent>
#include <QWidget>
#include <functional>
#include <utility>

namespace platform::ui {
class CWnd;
}

namespace platform::ui::detail {

using BaseHandler = std::function<bool(QEvent*)>;

// Runs an event of one of the window's widgets (the widget itself or its client widget) as the
// window's message; returns what event() returns. base is the widget's own handling.
bool WindowEvent(CWnd* wnd, QWidget* receiver, QEvent* e, const BaseHandler& base);

class BridgeBase {
public:
    virtual ~BridgeBase() = default;
    CWnd* wnd = nullptr;
};

template <class Base>
class WndBridge : public Base, public BridgeBase {
public:
    template <class... A>
    explicit WndBridge(A&&... a) : Base(std::forward<A>(a)...) {}

protected:
    bool event(QEvent* e) override {
        if (!wnd) return Base::event(e);
        return WindowEvent(wnd, this, e, [this](QEvent* ev) { return Base::event(ev); });
    }
};

// Scroll areas (views, the MDI client): the client area is the viewport.
template <class Base>
class ScrollBridge : public WndBridge<Base> {
public:
    template <class... A>
    explicit ScrollBridge(A&&... a) : WndBridge<Base>(std::forward<A>(a)...) {}

protected:
    bool viewportEvent(QEvent* e) override {
        if (!this->wnd) return Base::viewportEvent(e);
        return WindowEvent(this->wnd, this->viewport(), e, [this](QEvent* ev) { return Base::viewportEvent(ev); });
    }
};

// The bridge of a widget (null when it is not a window's widget).
BridgeBase* BridgeOf(QWidget* widget);

}  // namespace platform::ui::detail
