#include "context/archive_requests.h"

#include <cstring>
#include <string>

#include "base/file_utils.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"

namespace transfer {

ArchiveRequestListRecord ArchiveRequestList;

void ClearArchiveRequestList() { ArchiveRequestList = ArchiveRequestListRecord{}; }

bool IsPlainArchiveName(const char* name) {
    if (!name || !*name) return false;
    // A '*' would take whatever file of a folder or disc comes first.
    for (const char c : {'/', '\\', ':', '*'})
        if (std::strchr(name, c)) return false;
    return std::strstr(name, "..") == nullptr;
}

bool AppendArchiveRequest(const char* diskId, const char* fileName) {
    ArchiveRequestListRecord& list = ArchiveRequestList;
    if (list.count >= kArchiveRequestCount) return false;
    if (!IsPlainArchiveName(fileName)) {
        kv::WriteProtocol(
            ("Archive request refused, file name is no plain name: " + std::string(fileName ? fileName : "")).c_str());
        return false;
    }
    const int i = list.count++;
    kv::CopyStringN(list.diskId[i], diskId ? diskId : "", kArchiveNameSize - 1);
    kv::CopyStringN(list.fileName[i], fileName, kArchiveNameSize - 1);
    list.fetchedPath[i][0] = '\0';
    list.pending[i] = 1;
    return true;
}

bool TakeFetchedArchivePath(const char* path) {
    if (!path || !*path) return false;
    bool taken = false;
    for (char* entry : ArchiveRequestList.fetchedPath) {
        if (!entry[0]) continue;
        char a[kArchivePathSize];
        char b[kArchivePathSize];
        kv::CopyStringN(a, entry, sizeof a - 1);
        kv::CopyStringN(b, path, sizeof b - 1);
        if (std::strlen(path) < sizeof b && kv::ComparePathsNoCase(a, b) == 0) {
            entry[0] = '\0';
            taken = true;
        }
    }
    return taken;
}

}  // namespace transfer
