#pragma once
// Helpers of the GUI tests of the platform layer: running the event loop for a while or until
// something happened, and starting this test program again as a peer process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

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

// This test program, to be started again as a peer.
inline std::string SelfExecutable() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace kvtest
