#include "patient/ui/brief_findings_call.h"

#include "base/protocol_log.h"
#include "platform/message_box.h"

namespace patient::ui {

// TODO(patient/brief_findings): the brief-diagnosis dialog replaces this stand-in.
int RunBriefFindings(platform::ui::CWnd*, std::string*, bool) {
    kv::WriteProtocol("Brief diagnosis dialog not available");
    return platform::IDCANCEL;
}

}  // namespace patient::ui
