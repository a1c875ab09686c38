#include "orders/xray_journal.h"

#include <string>

#include "base/protocol_log.h"

namespace orders {

// TODO(orders/xray_journal): the journal dialogs replace this stand-in. It answers "closed,
// nothing written" (2), never 3: the detector import would show it again for ever.
int RunXrayJournal(ImageRecord* record, bool veterinary) {
    kv::WriteProtocol(("X-ray journal not built yet (" + std::string(veterinary ? "veterinary" : "human") +
                       "), nothing written for " + (record ? record->fileName : ""))
                          .c_str());
    return 2;
}

}  // namespace orders
