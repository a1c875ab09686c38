#include "xray/cr_fetch.h"

#include "base/protocol_log.h"

namespace xray {

// TODO(xray/cr_fetch): the CR database fetch thread replaces this stand-in, which starts nothing.
bool ArmCrDatabaseFetch() {
    kv::WriteProtocol("TODO(xray/cr_fetch): CR database fetch not built yet, no fetch thread started");
    return false;
}

}  // namespace xray
