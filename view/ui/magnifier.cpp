#include "view/ui/magnifier.h"

#include "base/protocol_log.h"

namespace view::ui {

// TODO(view/magnifier): the magnifier replaces this stand-in.
int RunMagnifier(CKolvan32View*, int, int, bool) {
    kv::WriteProtocol("RunMagnifier: the magnifier is not built yet");
    return -1;
}

}  // namespace view::ui
