#include "transfer/server_transfer.h"

#include <string>

#include "base/protocol_log.h"

namespace transfer {

// TODO(transfer/server_transfer): the server transfer replaces this stand-in, which sends
// nothing.
int SendVideoImage(const char* targetPath, ImageRecord* record) {
    kv::WriteProtocol(("SendVideoImage: not built yet, " + std::string(record ? record->filePath : "") +
                       " not sent to " + (targetPath ? targetPath : ""))
                          .c_str());
    return 0;
}

// TODO(transfer/remote_transfer): the remote transfer replaces this stand-in, which sends
// nothing.
int SendImageToServer(const char* targetPath) {
    kv::WriteProtocol(("SendImageToServer: not built yet, " + std::string(targetPath ? targetPath : "") + " not sent")
                          .c_str());
    return 0;
}

// TODO(transfer/remote_transfer): the remote transfer replaces this stand-in, which sends
// nothing.
int SendImageViaInbuff(const char* targetFolder, ImageRecord* record) {
    kv::WriteProtocol(("SendImageViaInbuff: not built yet, " + std::string(record ? record->filePath : "") +
                       " not sent to " + (targetFolder ? targetFolder : ""))
                          .c_str());
    return 0;
}

// TODO(transfer/remote_transfer): the inbuff quota replaces this stand-in, which copies nothing.
int CopyToInbuffWithQuota(const char* path) {
    kv::WriteProtocol(("CopyToInbuffWithQuota: not built yet, " + std::string(path ? path : "") + " not copied to inbuff")
                          .c_str());
    return 0;
}

}  // namespace transfer
