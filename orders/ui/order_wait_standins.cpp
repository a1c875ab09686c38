#include "base/protocol_log.h"
#include "orders/ui/order_wait_dialogs.h"

namespace orders::ui {

// TODO(orders/ui wait dialogs): CPicAufWart replaces this stand-in, which finds no image
// information (the caller then ends the run as without "pselect.ini").
int RunPictureOrderWaitDialog(platform::ui::CWnd*) {
    kv::WriteProtocol("TODO(orders/ui wait dialogs): picture order wait dialog not built yet, no image information");
    return -1;
}

// TODO(orders/ui wait dialogs): CAuftinfo replaces this stand-in, which shows nothing.
void ToggleWorklistInfoWindow() {
    kv::WriteProtocol("TODO(orders/ui wait dialogs): worklist info window not built yet, nothing shown");
}

}  // namespace orders::ui
