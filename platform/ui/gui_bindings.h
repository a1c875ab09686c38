#pragma once
// Binds the core's display services to the GUI: message boxes, the screen source, and the
// process's inter-process endpoint.
#include <string>

namespace platform::ui {

// Call once on the GUI thread after the QApplication exists. Scripted boxes from the
// environment (unattended runs) take precedence over shown ones.
void BindGuiServices();

// The core's wait cursor as Qt's application override cursor (part of BindGuiServices).
void BindWaitCursorToOverrideCursor();

// The box the GUI binding shows: on the GUI thread at once; from another thread marshalled
// there, the caller waiting for the answer, IDCANCEL once the caller's stop flag is set.
int ShowMessageBoxOnGuiThread(const std::string& text, const std::string& caption, unsigned type);

// SIGTERM, SIGINT and SIGHUP (logout, shutdown, the end of the session) end the program as its
// own closing does: taken on the GUI thread, they cancel the open modal dialogs and boxes and
// every loop, then the main window's closing runs unasked (platform::TerminationRequested).
void QuitOnTerminationSignals();

}  // namespace platform::ui
