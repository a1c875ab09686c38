#include "print/multi_scribor.h"

#include "base/protocol_log.h"

namespace print {

// TODO(print/multi_scribor): the chooser dialog of the preset texts replaces this.
int RunMultiScribor(char*, std::size_t) {
    kv::WriteProtocol("RunMultiScribor: text chooser not built yet, closed without a choice");
    return 0;
}

}  // namespace print
