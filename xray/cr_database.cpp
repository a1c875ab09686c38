#include "xray/cr_database.h"

#include "base/protocol_log.h"

namespace xray {

CrImageStateData CrImageState;

// TODO(xray/cr_database): the search through the reader's database replaces this; until then
// nothing is found, so the link state stays as it is.
int SearchCrPatients() {
    kv::WriteProtocol("SearchCrPatients: the CR reader database is not available; no image searched");
    return CrImageState.linkState.load();
}

}  // namespace xray
