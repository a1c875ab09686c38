#include "transfer/video_send.h"

#include <string>

#include "base/protocol_log.h"

namespace transfer {

// TODO(transfer/video_send): the transfer module's image sending replaces this stand-in, which
// sends nothing and reports the failure.
int SendVideoImage(const char* targetPath, ImageRecord*) {
    kv::WriteProtocol((std::string("SendVideoImage: not built yet, nothing sent to ") + (targetPath ? targetPath : "")).c_str());
    return 0;
}

}  // namespace transfer
