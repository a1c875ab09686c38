#include "xray/ui/organ_dialogs.h"

#include "platform/message_box.h"

namespace xray::ui {

// TODO(xray/organ_dialogs): the organ group dialog; until it is there the organ program stays.
int RunOrganGroupDialog() { return platform::IDCANCEL; }

}  // namespace xray::ui
