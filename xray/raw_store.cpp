#include "xray/raw_store.h"

#include <string>

#include "base/protocol_log.h"

namespace xray {

// TODO(xray/raw_store): the raw-image store of the acquisition replaces this stand-in, which
// stores nothing and reports the failure.
int StoreRawImage(const char* targetFolder, ImageRecord*, int, int) {
    kv::WriteProtocol((std::string("StoreRawImage: not built yet, nothing stored in ") + (targetFolder ? targetFolder : "")).c_str());
    return 1;
}

}  // namespace xray
