#pragma once
// Mouse steps handed to a real image view one by one from the event loop while a modal tool
// waits for them, as the window system delivers them.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>
#include <functional>
#include <vector>

#include "view/ui/kolvan32_view.h"

namespace measuretest {

struct ToolStep {
    QEvent::Type type;
    int x, y;
    Qt::MouseButton button;
};

inline ToolStep Left(int x, int y) { return {QEvent::MouseButtonPress, x, y, Qt::LeftButton}; }
inline ToolStep Up(int x, int y) { return {QEvent::MouseButtonRelease, x, y, Qt::LeftButton}; }
inline ToolStep Over(int x, int y) { return {QEvent::MouseMove, x, y, Qt::NoButton}; }
inline ToolStep Right() { return {QEvent::MouseButtonPress, 5, 5, Qt::RightButton}; }

// Calls during() before each step.
class ToolFeeder {
public:
    ToolFeeder(view::ui::CKolvan32View* v, std::vector<ToolStep> steps, std::function<void()> during = [] {})
        : v_(v), steps_(std::move(steps)), during_(std::move(during)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (next_ >= steps_.size()) return timer_.stop();
            during_();
            const ToolStep& s = steps_[next_++];
            QWidget* w = v_->ClientWidget();
            const Qt::MouseButtons held = s.type == QEvent::MouseButtonPress ? Qt::MouseButtons(s.button) : Qt::NoButton;
            QMouseEvent e(s.type, QPointF(s.x, s.y), w->mapToGlobal(QPointF(s.x, s.y)), s.button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        });
        timer_.start(0);
    }

private:
    view::ui::CKolvan32View* v_;
    std::vector<ToolStep> steps_;
    std::size_t next_ = 0;
    std::function<void()> during_;
    QTimer timer_;
};

}  // namespace measuretest
