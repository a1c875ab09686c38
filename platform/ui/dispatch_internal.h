#pragma once
// Shared between the dispatcher, the windows and the mouse loop; not for program code.
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/win_types.h"

class QScrollBar;

namespace platform::ui::detail {

// A scroll bar's actions as WM_HSCROLL / WM_VSCROLL (message) to the target window, lParam as
// given; the bar stays where it stood until the program moves it, as a classic one does.
void ConnectScrollBar(QScrollBar* bar, WindowHandle target, UINT message, LPARAM lParam);

// A posted message for a window of this process.
struct PostedMessage {
    std::uint32_t windowId = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::optional<std::string> text;  // carried by value; lParam points at it when delivered
};

// The object on the GUI thread that receives posted messages and calls.
QObject* Dispatcher();
// Queues a posted message (any thread).
void Post(PostedMessage message);
// Delivers a posted message now (GUI thread), as if it came from the queue unheld.
void DeliverPosted(const PostedMessage& message);

// Runs a message in the window (GUI thread); *delivered false when the window does not exist.
LRESULT DeliverToWindow(std::uint32_t windowId, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered);
// A window timer that went off (GUI thread); held while a mouse tool waits.
void DeliverTimer(std::uint32_t windowId, UINT_PTR timerId);
// The timer message, if the timer is still set (GUI thread).
void DeliverTimerIfSet(std::uint32_t windowId, UINT_PTR timerId);

// Mouse loop: while it holds, posted messages and timers are kept for later.
bool MouseLoopHolding();
void HoldPostedMessage(PostedMessage message);
void HoldTimer(std::uint32_t windowId, UINT_PTR timerId);

}  // namespace platform::ui::detail
