#include "xray/raw_store.h"

#include <string>

#include "base/protocol_log.h"

namespace xray {

// TODO(xray/raw_store): the raw store replaces this stand-in, which stores nothing.
int StoreRawImage(const char* targetFolder, ImageRecord* record, int, int) {
    kv::WriteProtocol(("StoreRawImage: not built yet, " + std::string(record ? record->fileName : "") +
                       " not stored in " + (targetFolder ? targetFolder : ""))
                          .c_str());
    return -1;
}

}  // namespace xray
