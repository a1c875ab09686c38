#include "xray/ui/linearisation_dialogs.h"

#include "base/protocol_log.h"
#include "platform/message_box.h"

namespace xray::ui {

// TODO(xray/linearisation_dialogs): the body-part filter editor comes with its module; until
// then the stage stays as it is and the button says so in the protocol.
int EditOrganFilterStage(bool /*postFilter*/) {
    kv::WriteProtocol("TODO(xray/linearisation_dialogs): the body-part filter editor is not built yet");
    return platform::IDCANCEL;
}

}  // namespace xray::ui
