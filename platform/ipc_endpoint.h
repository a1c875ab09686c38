#pragma once
// Windows across processes. Each process has one endpoint, a Unix-domain socket
// "<runtime folder>/<pid>.sock", that lists the process's top-level windows (id, class, current
// title) and accepts posts and sends to them. A window handle is (pid << 32) | window id.
// FindWindow asks every live endpoint; a title that no endpoint has is matched against the
// processes this program started (by their program file's name, lower case, without ".exe"),
// and the quit message to such a process is SIGTERM, sent only while it is still the process
// started (same program file and start time). Endpoints of processes that have died read as absent; a process
// that is alive but does not answer keeps the windows it published last.
// Registered messages travel by name, so each side uses its own number.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "platform/window_lookup.h"

namespace platform::ipc {

// ---- this process's windows ----

// Registers a window; returns its id (never 0). Only top-level windows are listed to others.
std::uint32_t RegisterWindow(const std::string& windowClass, const std::string& title, bool topLevel = true);
void UnregisterWindow(std::uint32_t id);
void SetWindowTitle(std::uint32_t id, const std::string& title);
std::string WindowTitle(std::uint32_t id);
bool WindowRegistered(std::uint32_t id);

WindowHandle MakeWindowHandle(long pid, std::uint32_t windowId);
long HandleProcessId(WindowHandle handle);
std::uint32_t HandleWindowId(WindowHandle handle);
bool IsOwnHandle(WindowHandle handle);
WindowHandle OwnWindowHandle(std::uint32_t windowId);

// ---- delivery into this process ----

struct IncomingMessage {
    std::uint32_t windowId = 0;
    UINT message = 0;  // already mapped to this process's number for registered messages
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct Delivery {
    // Queues a posted message for the window (any thread); false when it cannot be queued.
    std::function<bool(const IncomingMessage&)> post;
    // Runs a sent message and returns its result; called on the owner thread only.
    std::function<LRESULT(const IncomingMessage&)> runSend;
    // Asks the owner thread to call ServeIncomingSends soon (any thread).
    std::function<void()> wakeOwner;
};

// What other programs may post or send to a window here: messages registered in this process
// (by name) and these plain ones: commands (WM_COMMAND), WM_CLOSE, WM_QUIT, the show request and
// the z-order request below. Any other message is refused and never delivered. wParam and lParam
// arrive as numbers: a handler never takes them for an address.
bool AcceptedFromOtherProgram(UINT message);
// A command whose lParam is an address inside this process (a path a thread of its own hands
// over): refused when another program sends it, where lParam can only be a number.
void KeepCommandInProcess(unsigned commandId);

// Sets the delivery; the calling thread becomes the owner thread that runs sent messages.
void SetDelivery(Delivery delivery);
// Runs the sent messages that wait for the owner thread; call on the owner thread.
void ServeIncomingSends();

// Opens this process's endpoint (and listens on a thread of its own); false when the socket
// cannot be made. Closing removes the socket file.
bool OpenEndpoint();
void CloseEndpoint();
bool EndpointOpen();
// The on-disk path of a process's endpoint.
std::string EndpointPath(long pid);
// Beside it, the process's top-level windows as it last listed them; they stand for the
// windows of a process that is alive but does not answer (stopped, or too busy), so that
// such a process is still found.
std::string PublishedPath(long pid);
// Removes this process's endpoint files at once (safe in a process that is about to end
// without running its exit handlers).
void RemoveEndpointFiles();

// ---- all processes ----

struct WindowInfo {
    WindowHandle handle = 0;
    std::string windowClass;
    std::string title;
    std::string scope;  // the instance scope of the window's process (platform::InstanceScope)
};

// Top-level windows of this process and of every live endpoint.
std::vector<WindowInfo> ListWindows();
// Class and title compare without regard to case; an empty one matches any. This process's
// windows come first, then the other processes by process id; then the process-name fallback
// for a title alone. 0 when nothing matches.
WindowHandle FindWindow(const std::string& windowClass, const std::string& title);
// A window of the class in a process whose instance scope is the given one; no process-name
// fallback.
WindowHandle FindWindowInScope(const std::string& windowClass, const std::string& scope);
bool PostMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam);
// Waits at most boundMs for the result, serving sends to this process meanwhile when called on
// the owner thread; a worker thread gives up when its stop flag is set. False when the message
// was not run (no such window, timeout, peer gone).
bool SendMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                 unsigned boundMs = 5000);
// WM_QUIT to a window of an endpoint; SIGTERM to a process this program started, found by name.
bool PostQuit(WindowHandle window);

// Showing, hiding, minimising or restoring a window of another program (ShowWindowAsync): a
// post of this message with the SW_ command in wParam, which the window's program obeys.
// Closing is a post of WM_CLOSE.
inline constexpr UINT kShowWindowRequest = 0x0018;  // WM_SHOWWINDOW
bool ShowWindowAsync(WindowHandle window, int command);

// Binds platform::FindWindow, PostMessageToWindow and PostQuit to these.
void BindWindowLookup();

}  // namespace platform::ipc
