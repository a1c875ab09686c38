#pragma once
// The transfer commands on the command bus: "Send image" (32854) on the active image, the exports
// and the mail (export_commands.h), the hand-over commands (hand_over_commands.h), the partner's
// window orders (partner_commands.h); and the remote settings dialog bound for the
// start-up.
#include <functional>
#include <vector>

#include "platform/cmd_target.h"

class CKolvan32Doc;

namespace platform::ui {
class CWnd;
}

namespace transfer::ui {

// frame: the dialogs' parent; activeDocument: the main frame's active image document, null
// without one.
void RegisterTransferCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument);
// The update entries of "Send image", the DICOM send, the archiving commands 10007 to 10009,
// the exports and the hand-over commands for the main frame's message map.
std::vector<platform::MessageMapEntry> TransferUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

}  // namespace transfer::ui
