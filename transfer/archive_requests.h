#pragma once
// The archived images the practice system asked for: the disk (or archive folder) and file
// name of each, whether it still has to be fetched, and where a fetched image landed.
namespace transfer {

inline constexpr int kArchiveRequestCount = 32;
inline constexpr int kArchiveNameSize = 128;
inline constexpr int kArchivePathSize = 260;

struct ArchiveRequestListRecord {
    int count = 0;  // requests filled, 0 to 32, in the order read
    unsigned char pending[kArchiveRequestCount] = {};  // 1 until the image was fetched
    char diskId[kArchiveRequestCount][kArchiveNameSize] = {};
    char fileName[kArchiveRequestCount][kArchiveNameSize] = {};
    char fetchedPath[kArchiveRequestCount][kArchivePathSize] = {};
};

extern ArchiveRequestListRecord ArchiveRequestList;

// Every request gone: names, disk ids, fetched paths, pending flags and count.
void ClearArchiveRequestList();
// Appends a pending request (texts cut to their fields). False when the list is full or the
// file name could take a path anywhere else than the archive folder (a separator, "..", a
// drive): such a name is refused with a protocol line.
bool AppendArchiveRequest(const char* diskId, const char* fileName);

// Reads the patient and the requests of a "[PATDAT]" exchange file. 1 when read, 0 when the
// file does not exist.
int ReadArchiveRequest(const char* path);
// Fetches every pending request into "picin".
void FetchArchivedImages();

}  // namespace transfer
