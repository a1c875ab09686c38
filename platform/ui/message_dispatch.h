#pragma once
// Posting and sending messages to windows from any thread, and running window work on the
// user-interface (GUI) thread. Handles name windows of this or another process.
//
// Post: queued, from any thread. Send: from the GUI thread the message runs at once; from
// another thread the caller waits until it has run, and gives up when its stop flag is set or
// the program is shutting down (the message then never runs). A send to another process waits
// at most 5 s.
#include <functional>
#include <string>

#include "platform/win_types.h"
#include "platform/window_lookup.h"

namespace platform::ui {

bool IsGuiThread();

bool PostMessage(WindowHandle window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// A message whose lParam is a text carried by value (a path): the handler's lParam points at
// the carried copy, NUL-terminated, valid while the handler runs. Inside this process only.
bool PostMessageWithText(WindowHandle window, UINT message, WPARAM wParam, const std::string& text);
// The message's result; *delivered (when given) tells whether it ran.
LRESULT SendMessage(WindowHandle window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool* delivered = nullptr);

// Queues fn to run on the GUI thread (at once when called there).
void RunOnGuiThread(std::function<void()> fn);
// Runs fn on the GUI thread and waits for it. A caller on another thread gives up once its stop
// flag is set or the program shuts down: fn then does not run, or, when it already runs,
// whenAbandoned (if given) is called on the caller's thread and the wait ends at once (fn must
// then hold no references to the caller's stack). Returns false when it gave up.
bool CallOnGuiThread(const std::function<void()>& fn, const std::function<void()>& whenAbandoned = {});

}  // namespace platform::ui
