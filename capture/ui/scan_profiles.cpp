#include "capture/ui/scan_profiles.h"

#include "base/protocol_log.h"

namespace capture::ui {

// TODO(capture/scan_profiles): the scan-profile dialog replaces this.
void RunScanProfileEditor(platform::ui::CWnd*) {
    kv::WriteProtocol("RunScanProfileEditor: scan profiles not built yet, nothing edited");
}

}  // namespace capture::ui
