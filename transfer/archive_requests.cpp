#include "transfer/archive_requests.h"

#include <cstring>
#include <string>

#include "base/protocol_log.h"
#include "base/text_utils.h"

namespace transfer {

ArchiveRequestListRecord ArchiveRequestList;

void ClearArchiveRequestList() { ArchiveRequestList = ArchiveRequestListRecord{}; }

namespace {

// The name becomes a path below an archive folder and "picin": it must stay a plain name.
bool IsPlainArchiveName(const char* name) {
    if (!*name) return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) return false;
    return std::strstr(name, "..") == nullptr;
}

}  // namespace

bool AppendArchiveRequest(const char* diskId, const char* fileName) {
    ArchiveRequestListRecord& list = ArchiveRequestList;
    if (list.count >= kArchiveRequestCount) return false;
    if (!IsPlainArchiveName(fileName)) {
        kv::WriteProtocol(("Archive request refused, file name is no plain name: " + std::string(fileName)).c_str());
        return false;
    }
    const int i = list.count++;
    kv::CopyStringN(list.diskId[i], diskId, kArchiveNameSize - 1);
    kv::CopyStringN(list.fileName[i], fileName, kArchiveNameSize - 1);
    list.fetchedPath[i][0] = '\0';
    list.pending[i] = 1;
    return true;
}

// TODO(transfer/archive_retrieval): the archive retrieval reads the exchange file here.
int ReadArchiveRequest(const char* path) {
    kv::WriteProtocol(("ReadArchiveRequest: archive retrieval not built yet, " + std::string(path ? path : "") +
                       " not read")
                          .c_str());
    return 0;
}

// TODO(transfer/archive_retrieval): the archive retrieval fetches the pending requests here.
void FetchArchivedImages() {
    kv::WriteProtocol(("FetchArchivedImages: archive retrieval not built yet, " +
                       std::to_string(ArchiveRequestList.count) + " requests not fetched")
                          .c_str());
}

}  // namespace transfer
