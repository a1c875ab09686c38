#include "view/mammography_arrangement.h"

#include "base/protocol_log.h"

namespace view {

// TODO(view/mammography_arrangement): the mammography arrangement replaces this stand-in.
void ArrangeMammography(int) { kv::WriteProtocol("ArrangeMammography: not built yet, images left in place"); }

}  // namespace view
