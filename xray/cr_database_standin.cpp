#include "base/protocol_log.h"
#include "xray/cr_link_state.h"

namespace xray {

// TODO(xray/cr_database): the CR station database's CrImageState replaces this stand-in, which
// knows of no pending image.
int CrImageLinkState() {
    kv::WriteProtocol("TODO(xray/cr_database): CR link state not built yet, nothing pending assumed");
    return 0;
}

}  // namespace xray
