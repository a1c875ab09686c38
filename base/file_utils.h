#pragma once
// Files and folders shared with other workstations and programs: emptying work folders,
// copying image files while another program may still write them, readiness tests, free
// space and folder sizes, parts of paths and their comparison, the order of image file names
// and the rotation of the configuration backups.
//
// A file is ready when its first 1024 bytes can be locked without waiting; writers anywhere
// in the system hold that lock while they write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace kv {

inline constexpr std::size_t kMaxPath = 260;
inline constexpr std::int64_t kImageLockBytes = 1024;

// Deletes every entry of the folder that matches the pattern (Windows wildcard rules) and is
// not a folder. Refuses (with a coded message, nothing deleted) the Windows folder and what
// lies below it, the file-system root and RootFolder. Links are removed, never followed.
void Purge(const char* folder, const char* pattern);
// Deletes every file of the folder and each sub-folder with its files, one level deep; the
// same refusals as Purge. A link is removed itself, never entered.
void ClearDir(const char* folder);

// Bytes free for the caller on the volume of the path; -1 on failure.
std::int64_t GetDiskFreeBytes(const char* path);
// Sum of the sizes of all files in the folder and all folders below it (each real folder
// counted once, so link loops end); -1 when the folder cannot be listed.
std::int64_t GetFolderSize(const char* folder);

// Copies source to destination, inflating a gzip source, while holding the source's image
// lock. The copy takes the destination's name only when it is complete (synced, its length
// checked); until then, and after any failure, the destination is as it was. 1 when the copy
// is complete, else 0. Failures are written to the protocol log and, with showErrors, shown.
int CopyFileRobust(const char* source, const char* destination, int showErrors);
// 1 when the file can be read and its first 1024 bytes locked; up to 5 tries 100 ms apart.
int IsFileReady(const char* path);
// 1 when the file opens for reading and writing and its first 1024 bytes can be locked.
int CanLockFile(const char* path);
// 1 when the path exists (file or folder).
int FileExists(const char* path);
// 1 when the drive (1 = A) is there.
int IsDriveReady(int drive);
// 1 when that much memory can be had, else the coded message 11776 and 0.
int CheckFreeMemory(std::uint64_t bytes);
// 1 when the file begins with 0x1F 0x8B; always 0 in kModeXray, kModeManualAllocation or
// kModeManualXray with kSubModeCrStations or kSubModeHandedOverRaw, whose raw files may begin so.
int IsGzipFile(const char* path);

// The path with every '/' turned into '\\', cut before its last '\\' (a path without a
// separator whole), into destination of size bytes (cut to fit).
void GetDirPart(const char* path, char* destination, std::size_t size);
std::string GetDirPart(std::string_view path);
// The folder of the program file (with the client switch on: the current folder).
void GetProgramDir(char* destination, std::size_t size);
// The full path of the first file of the folder that can be read and written, or an empty
// text; one buffer per thread, overwritten by the next call.
const char* FindAccessibleFile(const char* folder);
// Deletes the oldest configuration backup sets ("%u_inis.zip" and companions) while ten or
// more remain; see the .cpp.
void PruneIniBackups(const char* folder);

// Each turns '/' into '\\' in both texts (in place) first. -1, 0 or 1.
int ComparePaths(char* a, char* b);
int ComparePathsNoCase(char* a, char* b);
// Only the first count characters, without regard to ASCII case.
int ComparePathsPrefix(char* a, char* b, std::size_t count);
// With '\\': every '/' becomes '\\'; with any other character: every '\\' becomes it.
using platform::ConvertSlashes;
// 1 when image file name a ("%08lu.%02d" plus a letter) is later than b by its time stamp
// (a two-digit year below 93 is 20xx), else 0.
int CompareImageNames(const char* a, const char* b);

// The update folder as the updater takes files from it: opened from the root down without
// following a link, every folder on the way of this user or the administrator and written by
// nobody else (a sticky folder above excepted, as /tmp; the update folder itself never), so that
// no other account can swap the tree between the check and the copy. Its files are opened
// relative to it, again without following a link, and checked on the opened descriptor.
class TrustedUpdateFolder {
public:
    explicit TrustedUpdateFolder(const std::string& folder);
    ~TrustedUpdateFolder();
    TrustedUpdateFolder(const TrustedUpdateFolder&) = delete;
    TrustedUpdateFolder& operator=(const TrustedUpdateFolder&) = delete;

    bool Open() const { return descriptor_ >= 0; }
    // The path that may be changed by other users when the folder was refused.
    const std::string& Refused() const { return refused_; }
    // The names of the entries matching the pattern, sorted; empty when the folder was refused.
    std::vector<std::string> Names(std::string_view pattern = "*.*") const;
    // The entry is a folder (a link is not followed).
    bool IsFolder(const std::string& name) const;
    // The entry opened for reading when it is a plain file nobody else may change, else -1.
    int OpenFile(const std::string& name) const;
    // The entry copied through the one writer to `to`; false when refused or not written.
    bool CopyFile(const std::string& name, const std::string& to) const;

private:
    int descriptor_ = -1;
    std::string path_, refused_;
};

}  // namespace kv
