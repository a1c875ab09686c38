#pragma once
// Helpers of the GUI tests: running the event loop for a while or until
// something happened, and starting this test program again as a peer process.
#include <QApplication>
#include <QCoreApplication>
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

}  // namespace kvtest
