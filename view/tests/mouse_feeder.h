#pragma once
// Mouse events on a view's client area as the window system delivers them, and a feeder that
// hands them in one by one from the event loop while a modal mouse tool waits for them.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>
#include <utility>
#include <vector>

#include "view/ui/kolvan32_view.h"

namespace {

[[maybe_unused]] void SendMouse(view::ui::CKolvan32View* v, QEvent::Type type, int x, int y, Qt::MouseButton button,
                                Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* w = v->ClientWidget();
    QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), button, held, modifiers);
    QCoreApplication::sendEvent(w, &e);
}

class Feeder {
public:
    struct Step {
        QEvent::Type type;
        int x, y;
        Qt::MouseButton button;
        Qt::MouseButtons held;
    };
    Feeder(view::ui::CKolvan32View* v, std::vector<Step> steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
        : v_(v), steps_(std::move(steps)), modifiers_(modifiers) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (next_ >= steps_.size()) return timer_.stop();
            const Step& s = steps_[next_++];
            SendMouse(v_, s.type, s.x, s.y, s.button, s.held, modifiers_);
        });
        timer_.start(0);
    }

private:
    view::ui::CKolvan32View* v_;
    std::vector<Step> steps_;
    Qt::KeyboardModifiers modifiers_;
    std::size_t next_ = 0;
    QTimer timer_;
};

// The steps the tool tests feed: the left button pressed, moved with buttons held, released;
// the right button pressed.
using Step = Feeder::Step;
[[maybe_unused]] Step Press(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    return {QEvent::MouseButtonPress, x, y, b, b};
}
[[maybe_unused]] Step Over(int x, int y, Qt::MouseButtons held = Qt::LeftButton) {
    return {QEvent::MouseMove, x, y, Qt::NoButton, held};
}
[[maybe_unused]] Step Release(int x, int y) { return {QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton}; }
[[maybe_unused]] Step Right(int x = 5, int y = 5) {
    return {QEvent::MouseButtonPress, x, y, Qt::RightButton, Qt::RightButton};
}

}  // namespace
