#pragma once
// The transfer commands on the command bus: "Send image" (32854) on the active image, the send
// targets (32853) and the remote settings (32791); and the remote settings dialog bound for the
// start-up.
#include <functional>

class CKolvan32Doc;

namespace platform::ui {
class CWnd;
}

namespace transfer::ui {

// frame: the dialogs' parent; activeDocument: the main frame's active image document, null
// without one.
void RegisterTransferCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument);

}  // namespace transfer::ui
