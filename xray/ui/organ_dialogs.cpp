#include "xray/ui/organ_dialogs.h"

#include "base/protocol_log.h"
#include "platform/message_box.h"

namespace xray::ui {

// TODO(xray/organ_dialogs): the organ selection replaces this stand-in; until then no organ
// can be chosen and the current organ program stays.
int RunOrganGroupDialog() {
    kv::WriteProtocol("RunOrganGroupDialog: the organ selection is not built yet");
    return platform::IDCANCEL;
}

}  // namespace xray::ui
