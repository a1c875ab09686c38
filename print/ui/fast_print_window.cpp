#include "base/protocol_log.h"
#include "print/ui/print_commands.h"

namespace print::ui {

// TODO(print/fast_print): the fast-print window replaces this.
bool CreateFastPrintWindow(platform::ui::CWnd*) {
    kv::WriteProtocol("CreateFastPrintWindow: fast print not built yet, window not created");
    return false;
}

}  // namespace print::ui
