#pragma once
// Helpers of the GUI tests: running the event loop for a while or until
// something happened, and starting this test program again as a peer process.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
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

// Counts the paint events a widget gets while it is alive.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~PaintCounter() override {
        if (widget_) widget_->removeEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }

private:
    QPointer<QWidget> widget_;
};

// Deletes the widgets whose deletion is pending.
inline void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Calls tick from whatever event loop runs (a modal dialog runs its own), every intervalMs,
// until it answers true. Each timer holds the tick: no closure owns or destroys itself, so the
// tick's captures live as long as it runs, also when it runs a dialog of its own.
inline void PollUntilDone(std::shared_ptr<const std::function<bool()>> tick, int intervalMs, int firstMs = 0) {
    QTimer::singleShot(firstMs, [tick, intervalMs] {
        if (!(*tick)()) PollUntilDone(tick, intervalMs, intervalMs);
    });
}
inline void PollUntilDone(std::function<bool()> tick, int intervalMs) {
    PollUntilDone(std::make_shared<const std::function<bool()>>(std::move(tick)), intervalMs);
}

// Runs work on the modal widget once one shows (polled from the event loop that the modal
// dialog runs).
inline void WhenModal(std::function<void(QWidget*)> work) {
    PollUntilDone([work] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog) work(dialog);
        return dialog != nullptr;
    }, 5);
}

// Types the text into the widget key by key: letters of ASCII through QTest::keyClicks, each other
// letter as the key a keyboard layout of its script gives (a key event carrying the letter), as
// QTest's own clicks take ASCII only.
inline void TypeText(QWidget* widget, const QString& text) {
    QString ascii;
    const auto flush = [&] {
        if (!ascii.isEmpty()) QTest::keyClicks(widget, ascii);
        ascii.clear();
    };
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            ascii += c;
            continue;
        }
        flush();
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    flush();
}

}  // namespace kvtest
