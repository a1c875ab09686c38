#pragma once
// Helpers of the GUI tests: running the event loop for a while or until
// something happened, and starting this test program again as a peer process.
#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/testsupport/test_support.h"

namespace kvtest {

// Runs the event loop (waiting for events, as the program's loop does) for about ms.
inline void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() or the bound; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int boundMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > boundMs) return done();
        RunEventsFor(5);
    }
    return true;
}

// Deletes the widgets whose deletion is pending.
inline void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Runs work on the modal widget once one shows (polled from the event loop that the modal
// dialog runs).
inline void WhenModal(std::function<void(QWidget*)> work) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [work, poll] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            work(dialog);
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(5, [poll] { if (*poll) (*poll)(); });
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

// Feeds mouse events one by one from the event loop, as the window system does (each event is
// made when it is delivered).
class MouseFeeder {
public:
    struct Step {
        QEvent::Type type;
        QPoint at;
        Qt::MouseButton button;
    };
    MouseFeeder(QWidget* w, std::vector<Step> steps) : widget_(w), steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Next(); });
        timer_.start(0);
    }

private:
    void Next() {
        if (next_ >= steps_.size()) {
            timer_.stop();
            return;
        }
        const Step& s = steps_[next_++];
        const Qt::MouseButtons held = s.type == QEvent::MouseButtonPress ? Qt::MouseButtons(s.button) : Qt::NoButton;
        QMouseEvent e(s.type, s.at, widget_->mapToGlobal(s.at), s.button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget_, &e);
    }
    QWidget* widget_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

}  // namespace kvtest
