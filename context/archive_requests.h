#pragma once
// The archived images the practice system asked for: the disk (or archive folder) and file
// name of each, whether it still has to be fetched, and where a fetched image landed.
namespace context {

inline constexpr int kArchiveRequestCount = 32;
inline constexpr int kArchiveNameSize = 128;
inline constexpr int kArchivePathSize = 260;

struct ArchiveRequestListRecord {
    int count = 0;  // requests filled, 0 to 32, in the order read
    unsigned char pending[kArchiveRequestCount] = {};  // 1 until the image was fetched
    char diskId[kArchiveRequestCount][kArchiveNameSize] = {};
    char fileName[kArchiveRequestCount][kArchiveNameSize] = {};
    // The "picin" path of an image fetched from the diagnosis worklist ("unbefund"); the
    // opening of that path marks its document as fetched for the patient and empties it.
    char fetchedPath[kArchiveRequestCount][kArchivePathSize] = {};
};

extern ArchiveRequestListRecord ArchiveRequestList;

// Every request gone: names, disk ids, fetched paths, pending flags and count.
void ClearArchiveRequestList();
// 1 when the name may be joined to an archive folder, a drive root and "picin": not empty, no
// separator, no drive, no "..", no '*' ('?' stands for one character and stays allowed).
bool IsPlainArchiveName(const char* name);
// Appends a pending request (texts cut to their fields). False when the list is full or the
// file name is no plain name (IsPlainArchiveName): such a name is refused with a protocol line.
bool AppendArchiveRequest(const char* diskId, const char* fileName);
// The opening of a document at path: a non-empty fetched path equal to it (case and
// separators ignored) is emptied. True when one was, so the document is an archived image
// fetched for the current patient.
bool TakeFetchedArchivePath(const char* path);

// Fills the list from the "DISKID=" line pairs of an exchange file (the list is emptied
// first; a file that cannot be opened leaves it empty): the disk id behind "DISKID=", the file
// name from the sixth character of the next line, both cut at trailing controls; a trailing
// 'z' or 'Z' of the name becomes '?'. Lines are cut to 253 characters. At most 32 requests.
void ReadDiskIdList(const char* path);
// Fetches every pending request into "picin": first from the folders the workstation reaches,
// then from archive CDs the user is asked to insert. What was fetched shows in the pending
// flags and in "picin". The work is the transfer's (a later floor), bound at start-up;
// unbound, nothing is fetched.
void FetchArchivedImages();
using ArchiveFetcher = void (*)();
void BindArchiveFetcher(ArchiveFetcher fetcher);

}  // namespace context
