#pragma once
// The waits of modal mouse tools. While a tool waits, the mouse events of the program's windows
// are queued for it one by one; keyboard input, posted messages and window timers are held and
// replayed once the tool has returned to the event loop; painting and sent messages go on.
// A quit (2014) or close (33038) command or a WM_CLOSE that arrives while a tool waits ends the
// process with exit code 0.
#include <functional>

#include "platform/win_types.h"

namespace platform::ui {

class CWnd;

// Returns non-zero once a mouse message is queued; the message stays queued.
int WaitForMouseInput();
// Waits for the next mouse message, removes it and stores its position in the window's client
// coordinates; returns its id (WM_MOUSEMOVE to WM_MOUSEWHEEL). A press outside the window comes
// as WM_RBUTTONDOWN, the press that ends a tool, and reaches its own window once the tool has
// returned. A press the tool read is the tool's with its release, its drag and its context
// menu: none of them reaches a window afterwards.
UINT GetNextMouseMessage(CWnd* window, int* x, int* y);

// Drops the mouse messages queued for the tool (a step that starts afresh ignores what came
// before it).
void DiscardMouseMessages();
// Runs once before a quit held by a mouse tool ends the process.
void SetMouseToolExitHook(std::function<void()> hook);

// As the system's GetKeyState for VK_SHIFT, VK_CONTROL, VK_MENU and the mouse buttons: negative
// while down.
short GetKeyState(int virtualKey);

}  // namespace platform::ui
