#pragma once
// "Stop-Tomo" (32848): the receiving programs and the watcher ended, the received files
// compiled into the series file (store service only), and the series opened as a document.
#include <functional>

namespace dicom_services {

struct StopTomoHooks {
    std::function<void()> showNotice;    // the modeless notice of the compilation
    std::function<void()> removeNotice;
    std::function<void(const char* path)> open;  // the framework's OpenDocumentFile
    bool imageWindowActive = false;      // an image window was active when the command began
};

// Enabled in kModeTomography while images were received (taken or set aside) and the watcher runs.
bool StopTomoEnabled();
// The command. 1 when a series was opened, 0 otherwise. A failed compilation leaves the
// received files for the next series start to move aside. Received files the series does not
// hold (not shown yet, still arriving) stay in "tomoin"; a box counts them before it opens.
int RunStopTomo(const StopTomoHooks& hooks);

}  // namespace dicom_services
