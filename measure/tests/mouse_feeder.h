#pragma once
// Mouse events handed to a window one by one from the event loop, as the window system
// delivers them while a modal mouse tool waits.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

namespace kvtest {

struct MouseStep {
    QEvent::Type type;
    int x, y;
    Qt::MouseButton button;
};

inline MouseStep LeftPress(int x, int y) { return {QEvent::MouseButtonPress, x, y, Qt::LeftButton}; }
inline MouseStep RightPress(int x, int y) { return {QEvent::MouseButtonPress, x, y, Qt::RightButton}; }
inline MouseStep MoveTo(int x, int y) { return {QEvent::MouseMove, x, y, Qt::NoButton}; }

// Sends the steps to the widget, one per turn of the event loop; calls during() before each.
class MouseFeeder {
public:
    MouseFeeder(QWidget* target, std::vector<MouseStep> steps, std::function<void()> during = {})
        : target_(target), steps_(std::move(steps)), during_(std::move(during)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (next_ >= steps_.size()) return timer_.stop();
            if (during_) during_();
            const MouseStep& s = steps_[next_++];
            const Qt::MouseButtons held = s.type == QEvent::MouseButtonPress ? Qt::MouseButtons(s.button) : Qt::NoButton;
            QMouseEvent e(s.type, QPointF(s.x, s.y), target_->mapToGlobal(QPointF(s.x, s.y)), s.button, held,
                          Qt::NoModifier);
            QCoreApplication::sendEvent(target_, &e);
        });
        timer_.start(0);
    }
    bool Done() const { return next_ >= steps_.size(); }

private:
    QWidget* target_;
    std::vector<MouseStep> steps_;
    std::size_t next_ = 0;
    std::function<void()> during_;
    QTimer timer_;
};

}  // namespace kvtest
