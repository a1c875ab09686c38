#pragma once
// The inter-process endpoint of a GUI process: messages from other processes reach this
// process's windows on the GUI thread (posts queued, sends run while the sender waits), and
// platform::FindWindow, PostMessageToWindow and PostQuit work across processes.
namespace platform::ui {

// Call on the GUI thread. False when the endpoint could not be made; finding and posting to
// other processes' windows still works then.
bool OpenProcessEndpoint();

}  // namespace platform::ui
