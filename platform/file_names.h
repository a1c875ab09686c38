#pragma once
// File-system operations on program paths (1252, see paths.h), with Windows rules for
// wildcards: case-insensitive, "*.*" matches every name (also one without a dot),
// '?' one character (none at the end of the name, as Windows does for "?" before the dot).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool MatchWildcard(std::string_view pattern, std::string_view name);

struct FileEntry {
    std::string name;  // the name in the folder (1252)
    bool folder = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // seconds since 1970
};

// Entries of a folder matching a pattern ("*.*" for all); "." and ".." never listed;
// sorted by name, case-insensitively. Empty when the folder is missing.
std::vector<FileEntry> ListFolder(std::string_view folder, std::string_view pattern = "*.*");
// Tests: how many folders ListFolder has listed so far.
std::uint64_t FolderListingCount();
// "folder/pattern" in one string, as FindFirstFile takes it.
std::vector<FileEntry> FindFiles(std::string_view pathWithPattern);

bool FileExists(std::string_view path);    // a file (not a folder)
// The entry itself (a link is not followed) belongs to this user or to the administrator
// (root); false when it cannot be examined.
bool OwnedByUserOrAdministrator(std::string_view path);
bool FolderExists(std::string_view path);
bool PathExists(std::string_view path);
bool IsSameFile(std::string_view a, std::string_view b);  // both exist and are one file
std::int64_t FileSize(std::string_view path);  // -1 when missing

// What tells one state of a file from another: a replacement (a new inode), a write in place or
// a change of its status moves one of them. Kept copies of what a file holds compare it to know
// whether the file is still the one they were read from.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
// Empty when the path names no regular file.
std::optional<FileIdentity> IdentifyFile(std::string_view path);
// A file's times move in clock ticks: a second write in the tick of the first can leave its
// identity as it was. Only a file last written seconds ago may be known by it.
bool IdentitySettled(const FileIdentity& identity);
bool FileReadable(std::string_view path);      // opens for reading
// A file that opens for reading and writing (a FIFO or device without waiting), or a folder in
// which a probe file can be made and removed: what permissions alone do not tell (shares,
// read-only mounts).
bool ReadableAndWritable(std::string_view path);
// The name in the folder, or with ".1", ".2" … added where that is taken (the folder's path
// joined to it).
std::string FreeNameInFolder(std::string_view folder, std::string_view name);
bool DeleteFile(std::string_view path);
// Fails when the target exists. Onto another file system a file is copied, and the source goes
// only when no process holds it open for writing (FileBeingWritten) and it did not change
// meanwhile (a writer still at it, however long it pauses): otherwise the copy goes, the source
// stays, and the move fails.
bool MoveFile(std::string_view from, std::string_view to);
bool CopyFile(std::string_view from, std::string_view to, bool failIfExists);
// As CopyFile, from a file already open for reading (checked where it was opened); closes it.
bool CopyOpenFile(int descriptor, std::string_view to);
bool CreateFolder(std::string_view path);      // one level; true when it exists already
bool CreateFolders(std::string_view path);     // all levels
bool RemoveFolder(std::string_view path);      // an empty folder

// Tests: every write of a file directly in one of these folders is refused, as a share without write
// access refuses it: opening for writing, copying and moving there fail. Empty: none.
void SetTestRefusedFolders(std::vector<std::string> folders);
bool WriteRefused(std::string_view path);  // by that seam
// Tests: a function a move onto another file system calls once the copy is made, before the
// source goes (a writer going on in the meantime). Empty: none.
void SetTestMoveCopyObserver(std::function<void(std::string_view source)> observer);

// How OpenDescriptor opens a file; the flags combine with '|'.
enum class OpenFlags : unsigned {
    Read = 0x1,
    Write = 0x2,
    ReadWrite = Read | Write,
    Create = 0x4,     // made when missing (with the permissions given)
    Exclusive = 0x8,  // with Create: fails when the file exists
    Truncate = 0x10,  // emptied when opened for writing
    NoWait = 0x20,    // a FIFO or device is opened without waiting for its other end
};
constexpr OpenFlags operator|(OpenFlags a, OpenFlags b) {
    return static_cast<OpenFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Opening through the program's path rules (returns nullptr / -1 on failure).
std::FILE* OpenFile(std::string_view path, const char* mode);
// Appends the bytes to the end of the file (made when missing), for logs that several writers
// append to: true only when all of them are there and the close succeeded. A write the disk cut
// short is taken back, so that the file never ends in part of the bytes.
bool AppendToFile(std::string_view path, std::string_view bytes);
int OpenDescriptor(std::string_view path, OpenFlags flags, int mode = 0644);

// Descriptor operations, so that core code needs no system header.
bool CloseDescriptor(int fd);
// Only the owner may read and write the open file from now on (mode 0600); false on failure.
bool RestrictToOwner(int fd);
// Writes all bytes (retrying short writes); false on any failure.
bool WriteDescriptor(int fd, const void* data, std::size_t size);
// Reads up to size bytes; the count read, -1 on failure.
long long ReadDescriptor(int fd, void* data, std::size_t size);
// Reads size bytes from offset on without moving the file position, so that several threads
// may read one file at once; fewer only at the end of the file. The count, -1 on failure.
long long ReadDescriptorAt(int fd, void* data, std::size_t size, std::int64_t offset);
bool FlushDescriptor(int fd);                    // to the disk
std::int64_t DescriptorSize(int fd);             // -1 on failure
std::int64_t SeekDescriptor(int fd, std::int64_t offset, int whence);  // SEEK_SET/CUR/END; -1 on failure
int FileDescriptorOf(std::FILE* file);           // -1 for nullptr

}  // namespace platform
