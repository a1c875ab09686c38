/*
 * Serves Qt's event queue from inside a blocking call on the user-interface thread, either between
 * short sleeps or in one pass under a temporary filter that catches a key press.
 */
#include "platform/ui/event_pump.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>
#include <algorithm>

#include "platform/clock.h"
#include "platform/window_messages.h"

namespace platform::ui {

namespace {

// Swallows the first key press while events are served; the rest pass on.
class FirstKeyFilter : public QObject {
public:
    UINT key = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (key == 0 && event->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(event)->key();
            // The mask drops the high bits of Qt's special keys, and the floor of 1 keeps key
            // nonzero, because 0 means that nothing was caught yet.
            key = k == Qt::Key_Escape ? VK_ESCAPE : static_cast<UINT>(std::max(k & 0xFFFF, 1));
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void PumpingSleep(unsigned milliseconds) {
    // 130 ms sleeps 50, 50 and 30, with events served before each slice and once more at the end.
    constexpr unsigned kSlice = 50;
    unsigned left = milliseconds;
    do {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        const unsigned slice = std::min(left, kSlice);
        if (slice) platform::Sleep(slice);
        left -= slice;
    } while (left > 0);
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

UINT TakePendingKey() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return 0;
    FirstKeyFilter filter;
    app->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&filter);
    return filter.key;
}

}  // namespace platform::ui
