#pragma once
// Binds the core's display services to the GUI: message boxes, the screen source.
namespace platform::ui {

// Call once after the QApplication exists. Scripted boxes from the environment
// (unattended runs) take precedence over shown ones.
void BindGuiServices();

// Ends the event loop cleanly on SIGTERM, SIGINT and SIGHUP.
void QuitOnTerminationSignals();

}  // namespace platform::ui
