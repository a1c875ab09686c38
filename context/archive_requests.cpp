/*
 * Holds up to 32 requests for archived images in one global list. Reading an exchange file empties
 * the list and refills it through the append function, which checks each name before it takes a
 * slot. Fetching is handed to a function that must be bound beforehand. When a document is opened,
 * its path is matched against the fetched paths, and a match is used up.
 */
#include "context/archive_requests.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/file_utils.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "platform/file_names.h"

namespace context {

namespace {

// Lines of the exchange file are read whole; what lies beyond this is cut, never read as a
// line of its own (it could begin "DISKID=").
constexpr std::size_t kArchiveLineLimit = 253;
constexpr const char kArchiveDiskIdWord[] = "DISKID=";

// The next line without its LF (and a CR before it), cut to the limit. False at the end.
bool ArchiveReadLine(std::FILE* f, std::string* line) {
    // A blank line returns true with empty text, so it is not mistaken for the end of the file. A
    // last line without LF still counts, and bytes over the limit are consumed up to the LF.
    line->clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line->size() < kArchiveLineLimit) line->push_back(static_cast<char>(c));
    }
    return any;
}

// Removes trailing blanks and control characters, including a CR left at the line end. The
// unsigned cast keeps bytes from 128 up, such as umlauts, from comparing as negative and being
// cut.
std::string ArchiveTrimmed(std::string text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
    return text;
}

}  // namespace

ArchiveRequestListRecord ArchiveRequestList;

void ClearArchiveRequestList() { ArchiveRequestList = ArchiveRequestListRecord{}; }

bool IsPlainArchiveName(const char* name) {
    if (!name || !*name) return false;
    // A '*' would take whatever file of a folder or disc comes first.
    for (const char c : {'/', '\\', ':', '*'})
        if (std::strchr(name, c)) return false;
    // Two dots are refused anywhere, so "a..b" fails as well.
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
    // The slot is claimed only after both checks, so entries 0 to count - 1 stay without gaps.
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
    // All 32 slots are searched and each match is emptied, so a second call with the same path
    // returns false.
    for (char* entry : ArchiveRequestList.fetchedPath) {
        if (!entry[0]) continue;
        char a[kArchivePathSize];
        char b[kArchivePathSize];
        kv::CopyStringN(a, entry, sizeof a - 1);
        kv::CopyStringN(b, path, sizeof b - 1);
        // A path of 260 characters or more would be cut in the copy and could equal a stored one
        // by accident; the length test rules that out.
        if (std::strlen(path) < sizeof b && kv::ComparePathsNoCase(a, b) == 0) {
            entry[0] = '\0';
            taken = true;
        }
    }
    return taken;
}

void ReadDiskIdList(const char* path) {
    ClearArchiveRequestList();
    std::FILE* f = path ? platform::OpenFile(path, "rb") : nullptr;
    if (!f) return;
    const std::size_t wordLength = std::strlen(kArchiveDiskIdWord);
    std::string line;
    while (ArchiveRequestList.count < kArchiveRequestCount && ArchiveReadLine(f, &line)) {
        if (line.compare(0, wordLength, kArchiveDiskIdWord) != 0) continue;
        const std::string diskId = ArchiveTrimmed(line.substr(wordLength));
        std::string fileLine;
        // The line after a "DISKID=" line is taken as its file line whatever it holds.
        if (!ArchiveReadLine(f, &fileLine)) {
            kv::WriteProtocol(("Archive request without a file line, disk " + diskId).c_str());
            break;
        }
        // The first five characters are skipped unchecked: "12345scan.dcz" gives "scan.dcz", and
        // the next step makes it "scan.dc?". Trimming comes first, or a CR would hide the final
        // 'z'.
        std::string name = ArchiveTrimmed(fileLine.size() > 5 ? fileLine.substr(5) : std::string());
        if (name.empty()) {
            // An empty pattern would take the first file of every source.
            kv::WriteProtocol(("Archive request without a file name, disk " + diskId).c_str());
            continue;
        }
        if (name.back() == 'z' || name.back() == 'Z') name.back() = '?';
        // A refused name uses no slot and reading goes on with the next pair.
        AppendArchiveRequest(diskId.c_str(), name.c_str());
    }
    std::fclose(f);
}

namespace {
ArchiveFetcher BoundArchiveFetcher = nullptr;
}

// The last binding counts; binding null returns to the unbound state.
void BindArchiveFetcher(ArchiveFetcher fetcher) { BoundArchiveFetcher = fetcher; }

void FetchArchivedImages() {
    if (!BoundArchiveFetcher) {
        kv::WriteProtocol("FetchArchivedImages: no archive retrieval bound");
        return;
    }
    BoundArchiveFetcher();
}

}  // namespace context
