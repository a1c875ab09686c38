/*
 * Finds, tests, copies, moves and deletes files by name, and wraps descriptors for reading and
 * writing. Paths are put into native form before they reach the system; names read from a folder
 * are converted back, then matched and sorted on case-folded 1252 bytes. Copies run through
 * CopyDescriptor, which closes the descriptor it is given; MoveFile falls back on it where a
 * rename cannot cross file systems. Moving, copying, appending and opening for writing first ask
 * WriteRefused, whose folder list is shared state set by SetTestRefusedFolders.
 */
#include "platform/file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/whole_file.h"

namespace platform {

namespace {

std::vector<std::string>& RefusedFolders() {
    static std::vector<std::string> folders;
    return folders;
}


// Plain matching with '*' (any run, dots included) and '?' (one character; none where the
// name ends or where the name has a dot that the pattern continues with after its run of
// '?', the DOS rule that lets "a??.txt" match "a.txt"). Both strings are already folded.
bool MatchFolded(std::string_view p, std::string_view n) {
    const std::size_t P = p.size();
    const std::size_t N = n.size();
    // ok[i][j]: p[i..] matches n[j..]; filled from the ends.
    std::vector<char> ok((P + 1) * (N + 1), 0);
    // The table is one flat array with a row of N + 1 cells for each pattern position; the extra
    // row and column stand for "nothing left".
    auto at = [&](std::size_t i, std::size_t j) -> char& { return ok[i * (N + 1) + j]; };
    at(P, N) = 1;
    // Runs backwards because a cell needs the row below it (i + 1) and the cell to its right (j +
    // 1). Work and memory grow with P times N, however many '*' the pattern has.
    for (std::size_t i = P; i-- > 0;) {
        // Finds the first character after the run of '?', which decides whether these may stand
        // for nothing before a dot.
        std::size_t afterRun = i;
        while (afterRun < P && p[afterRun] == '?') ++afterRun;
        for (std::size_t j = N + 1; j-- > 0;) {
            bool m = false;
            if (p[i] == '*') {
                // The '*' either ends here or takes one more character and stays in force.
                m = at(i + 1, j) || (j < N && at(i, j + 1));
            } else if (p[i] == '?') {
                bool zeroWidth = j == N || (n[j] == '.' && afterRun < P && p[afterRun] == '.');
                m = (j < N && at(i + 1, j + 1)) || (zeroWidth && at(i + 1, j));
            } else {
                m = j < N && p[i] == n[j] && at(i + 1, j + 1);
            }
            at(i, j) = m;
        }
    }
    return at(0, 0);
}

// Folds byte for byte, so the length and the positions of dots and wildcards stay as they were.
std::string Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(Cp1252ToLower(static_cast<unsigned char>(c)));
    return out;
}

bool StatNative(std::string_view path, struct stat* st) { return StatNativePath(path, st); }

std::int64_t Nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Device and inode together name a file, so two hard links, or a link followed by stat and its
// target, count as one file.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A copy is whole under its name or not there: it goes through the one writer, synced, as the
// files copied are mostly images.
// Copies from the open descriptor, which it closes.
bool CopyDescriptor(int in, const std::string& to, bool failIfExists) {
    struct stat src;
    if (fstat(in, &src) != 0 || S_ISDIR(src.st_mode)) {
        close(in);
        return false;
    }
    // Copying a file onto itself would truncate it before it is read.
    struct stat dst;
    if (stat(to.c_str(), &dst) == 0 && SameFile(src, dst)) {
        close(in);
        return false;
    }
    // lstat also sees a symbolic link whose target is missing, so such a name counts as taken.
    // errno is set after close, which could otherwise overwrite it.
    if (failIfExists && lstat(to.c_str(), &dst) == 0) {
        close(in);
        errno = EEXIST;
        return false;
    }
    WholeFileWriter out;
    // The copy gets the source's permission bits; failIfExists goes along too, as the name may be
    // taken after the test above.
    if (!out.OpenNative(to, {static_cast<int>(src.st_mode & 0777), true, failIfExists})) {
        close(in);
        return false;
    }
    bool good = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) good = false;
        // Zero is the end of the source and a negative count an error; only the error has cleared
        // good.
        if (n <= 0) break;
        if (!out.Write(buffer, static_cast<std::size_t>(n))) {
            good = false;
            break;
        }
    }
    // The copy keeps the time of last change, as CopyFile does.
    if (good) {
        // Set after the last write, which would move the time again, and before Commit, while the
        // descriptor is still open.
        struct timespec times[2] = {src.st_atim, src.st_mtim};
        futimens(out.Descriptor(), times);
    }
    close(in);
    // Leaving without Commit is what keeps a partial copy from appearing under the target's name.
    if (!good) return false;
    return out.Commit();
}

bool CopyNative(const std::string& from, const std::string& to, bool failIfExists) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    return CopyDescriptor(in, to, failIfExists);
}

}  // namespace

// Settles the DOS special cases on the pattern's ending and leaves the rest to MatchFolded. "*.*"
// takes every non-empty name, with or without a dot.
bool MatchWildcard(std::string_view pattern, std::string_view name) {
    if (pattern.empty() || name.empty()) return false;
    if (pattern == "*" || pattern == "*.*") return true;
    std::string p = Fold(pattern);
    std::string n = Fold(name);
    bool nameHasDot = n.find('.') != std::string::npos;
    // "x.*" also matches "x": an empty extension counts as one.
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0) {
        if (MatchFolded(p, n)) return true;
        // For "x.*" and "x" the full match fails for want of a dot; with ".*" cut off, "x" matches
        // "x". A name that has a dot gets no second try.
        return !nameHasDot && MatchFolded(std::string_view(p).substr(0, p.size() - 2), n);
    }
    // A trailing dot asks for a name without an extension ("*." lists names without a dot).
    if (p.back() == '.' && p.find_first_not_of('.') != std::string::npos) {
        std::string_view stem = p;
        while (stem.back() == '.') stem.remove_suffix(1);
        // "*." becomes the stem "*": "readme" matches, "a.txt" is refused for its dot. A stem with
        // a dot of its own, as in "a.b.", may match a name with a dot. A pattern of dots alone
        // does not get here, so the stem cannot run empty.
        if (stem.find('.') == std::string_view::npos && nameHasDot) return false;
        return MatchFolded(stem, n);
    }
    return MatchFolded(p, n);
}

namespace {
// Counts folders that were really opened; atomic, so that listings in several threads can add to
// it.
std::atomic<std::uint64_t> folderListings{0};
}  // namespace

std::uint64_t FolderListingCount() { return folderListings.load(); }

// A folder that cannot be opened gives an empty list, just like one where nothing matches; callers
// that must tell them apart need FolderExists.
std::vector<FileEntry> ListFolder(std::string_view folder, std::string_view pattern) {
    std::vector<FileEntry> entries;
    std::string native = NativePath(folder);
    DIR* dir = opendir(native.c_str());
    if (!dir) return entries;
    ++folderListings;
    while (dirent* e = readdir(dir)) {
        std::string_view raw = e->d_name;
        if (raw == "." || raw == "..") continue;
        std::string name = FromNativePath(raw);
        // A file still being written is nobody's to take yet.
        if (IsWholeFileTemporary(name) || !MatchWildcard(pattern, name)) continue;
        FileEntry entry;
        entry.name = std::move(name);
        // Built from the raw name, not the converted one, so that the status is asked of exactly
        // the entry that was read.
        std::string full = native + "/" + std::string(raw);
        struct stat st;
        // stat describes the target of a link; lstat steps in for a link that leads nowhere. When
        // both fail, as for a file deleted since readdir, the entry is listed with its default
        // fields.
        if (stat(full.c_str(), &st) == 0 || lstat(full.c_str(), &st) == 0) {
            entry.folder = S_ISDIR(st.st_mode);
            entry.size = entry.folder ? 0 : static_cast<std::uint64_t>(st.st_size);
            entry.modified = static_cast<std::int64_t>(st.st_mtime);
        }
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    // readdir promises no order. Names differing only in case, such as "A.txt" and "a.txt", can
    // stand side by side here, so the exact bytes break the tie and the order is the same each
    // time.
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
        int c = CompareNoCase1252(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return entries;
}

// Wildcards are matched in the last part of the path only; the part before it names one folder.
std::vector<FileEntry> FindFiles(std::string_view pathWithPattern) {
    std::string pattern = FileNamePart(pathWithPattern);
    std::string folder = FolderPart(pathWithPattern);
    return ListFolder(folder, pattern);
}

// Two missing files are not the same file: both paths must exist.
bool IsSameFile(std::string_view a, std::string_view b) {
    struct stat sa, sb;
    return StatNative(a, &sa) && StatNative(b, &sb) && SameFile(sa, sb);
}

// Whatever is not a folder counts, devices and pipes included; IdentifyFile is stricter and takes
// regular files only.
bool FileExists(std::string_view path) {
    struct stat st;
    return StatNative(path, &st) && !S_ISDIR(st.st_mode);
}

bool FolderExists(std::string_view path) {
    struct stat st;
    return StatNative(path, &st) && S_ISDIR(st.st_mode);
}

// lstat judges the owner of a link itself, not of the file it points to. User 0 is the
// administrator.
bool OwnedByUserOrAdministrator(std::string_view path) {
    struct stat st;
    if (::lstat(NativePath(path).c_str(), &st) != 0) return false;
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

bool PathExists(std::string_view path) {
    struct stat st;
    return StatNative(path, &st);
}

bool FileReadable(std::string_view path) {
    std::FILE* f = OpenFile(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool ReadableAndWritable(std::string_view path) {
    if (path.empty()) return false;
    // A folder is tested by creating and deleting a file in it, which shows what the file system
    // really permits.
    if (FolderExists(path)) {
        // Named by the process, so that workstations sharing the folder do not meet.
        const std::string probe = JoinPath(path, "~kv" + std::to_string(::getpid()) + ".tmp");
        std::FILE* f = OpenFile(probe, "wb");
        if (!f) return false;
        std::fclose(f);
        return DeleteFile(probe);
    }
    // Without O_CREAT and O_TRUNC the test neither makes a missing file nor empties an existing
    // one; O_NONBLOCK keeps the open from waiting on a device.
    const int fd = ::open(NativePath(path).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Besides device and inode it holds the size and both times, so a file rewritten in place gets
// another identity as well as one replaced by a new file.
std::optional<FileIdentity> IdentifyFile(std::string_view path) {
    struct stat st {};
    if (!StatNative(path, &st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// A file changed again shortly after it was read may carry the same time stamp, so its identity
// tells little until more than two seconds have passed. Modified at second 10, it is unsettled at
// 11.5 and settled at 12.5; a time in the future is unsettled too.
bool IdentitySettled(const FileIdentity& identity) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    // A status change (permissions, times set) leaves the content as it was.
    return Nanoseconds(now) - identity.modifiedNs > 2'000'000'000;
}

// -1 stands for a missing path or a folder, so 0 means a file that is there and empty.
std::int64_t FileSize(std::string_view path) {
    struct stat st;
    if (!StatNative(path, &st) || S_ISDIR(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// The number follows the whole name: with "a.txt" and "a.txt.1" taken, the result is "a.txt.2".
// The name is looked up, not reserved.
std::string FreeNameInFolder(std::string_view folder, std::string_view name) {
    std::string target = JoinPath(folder, name);
    for (int n = 1; PathExists(target) && n < 10000; ++n)
        target = JoinPath(folder, std::string(name) + "." + std::to_string(n));
    return target;
}

// lstat and unlink act on a link itself, so its target stays, and a link to a folder can be
// deleted where a real folder is refused.
bool DeleteFile(std::string_view path) {
    std::string native = NativePath(path);
    struct stat st;
    if (lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(native.c_str()) == 0;
}

// The list starts empty, and then no path is refused.
bool WriteRefused(std::string_view path) {
    for (const std::string& folder : RefusedFolders())
        if (PathInFolder(path, folder)) return true;
    return false;
}

void SetTestRefusedFolders(std::vector<std::string> folders) { RefusedFolders() = std::move(folders); }

namespace {

std::function<void(std::string_view)>& CopyObserver() {
    static std::function<void(std::string_view)> observer;
    return observer;
}

// The same file with the same contents as far as its status tells.
bool Unchanged(const struct stat& a, const struct stat& b) {
    // The status change time is compared as well, because a program can set the modification time
    // back after writing but not this one. The access time is left out, as the copying itself may
    // change it.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

bool MoveFile(std::string_view from, std::string_view to) {
    if (WriteRefused(to)) return false;
    std::string source = NativePath(from);
    std::string target = NativePath(to);
    // Renames and refuses an existing target in one step, so no other process can slip a file in
    // between a test and the rename.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Saved at once, since the lstat below may overwrite errno.
    int error = errno;
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) return false;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without RENAME_NOREPLACE: link refuses an existing target just as well.
        if (S_ISDIR(st.st_mode)) {
            // Folders cannot be hard-linked, so the target is looked up first; rename alone would
            // replace an empty folder.
            if (access(target.c_str(), F_OK) == 0) return false;
            return rename(source.c_str(), target.c_str()) == 0;
        }
        // The file has both names for a moment, and at no time none.
        if (link(source.c_str(), target.c_str()) == 0) {
            unlink(source.c_str());
            return true;
        }
        // The reason link failed now decides: EXDEV leads on to the copy below, EEXIST to a
        // refusal.
        error = errno;
    }
    // Another file system: a file moves as copy and delete; a folder does not move. A writer may
    // still be filling the source (a receiver writing as the data arrive, pausing between two
    // reads from the network): the source goes only when no process holds it open for writing
    // once it is copied, and it did not change while it was copied; else the copy goes and the
    // source stays.
    if (error == EXDEV && S_ISREG(st.st_mode)) {
        // The status is taken from the same descriptor that is copied, so it describes the copied
        // file even if the path is given to another one meanwhile.
        const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat before {};
        if (in < 0) return false;
        if (fstat(in, &before) != 0) {
            close(in);
            return false;
        }
        // CopyDescriptor closes the descriptor on success and failure alike, so it must not be
        // closed again here. An existing target is refused, as in the rename.
        if (!CopyDescriptor(in, target, true)) return false;
        // Runs between the copy and the checks, so a test can change the source at just this
        // point.
        if (const auto& observer = CopyObserver()) observer(from);
        struct stat after {};
        const std::optional<bool> written = FileBeingWritten(from);
        // Deleting the source comes last, after the checks have passed. When no answer on writers
        // is to be had, the comparison of the two states decides alone. If the source cannot be
        // deleted the copy goes too, so a failed move does not leave two files.
        if ((written && *written) || lstat(source.c_str(), &after) != 0 || !Unchanged(before, after) ||
            unlink(source.c_str()) != 0) {
            unlink(target.c_str());
            return false;
        }
        return true;
    }
    return false;
}

void SetTestMoveCopyObserver(std::function<void(std::string_view source)> observer) {
    CopyObserver() = std::move(observer);
}

bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
    if (WriteRefused(to)) return false;
    return CopyNative(NativePath(from), NativePath(to), failIfExists);
}

// Takes over the descriptor: it is closed even when the target is refused. An existing target does
// not stop the copy.
bool CopyOpenFile(int descriptor, std::string_view to) {
    if (WriteRefused(to)) {
        close(descriptor);
        return false;
    }
    return CopyDescriptor(descriptor, NativePath(to), false);
}

bool CreateFolder(std::string_view path) {
    std::string native = NativePath(path);
    if (mkdir(native.c_str(), 0777) == 0) return true;
    struct stat st;
    // A folder that is already there counts as success, also when another process made it a moment
    // ago; a file of that name does not.
    return errno == EEXIST && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(std::string_view path) {
    std::string full = FullPath(path);
    // Starts behind the leading slash, so "/a/b/c" makes /a, then /a/b, and the last call makes
    // /a/b/c. Results on the way are not looked at: a parent that could not be made lets the last
    // call fail.
    std::size_t pos = 1;
    while ((pos = full.find('/', pos)) != std::string::npos) {
        CreateFolder(full.substr(0, pos));
        ++pos;
    }
    return CreateFolder(full);
}

// rmdir takes an empty folder only; one with files in it stays and gives false.
bool RemoveFolder(std::string_view path) { return rmdir(NativePath(path).c_str()) == 0; }

std::FILE* OpenFile(std::string_view path, const char* mode) {
    std::string m = mode ? mode : "r";
    // Each fopen mode that can write has one of these three letters. EACCES makes the refusal look
    // to callers like a missing permission.
    if (m.find_first_of("wa+") != std::string::npos && WriteRefused(path)) {
        errno = EACCES;
        return nullptr;
    }
    // 'e' closes the file in programs started later, as O_CLOEXEC does for descriptors.
    if (m.find('e') == std::string::npos) m += 'e';
    return std::fopen(NativePath(path).c_str(), m.c_str());
}

bool AppendToFile(std::string_view path, std::string_view bytes) {
    if (WriteRefused(path)) return false;
    const int fd = open(NativePath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat before {};
    // The size before writing is where a failed append cuts back to; if it cannot be read, nothing
    // is written.
    const bool sized = ::fstat(fd, &before) == 0;
    bool written = sized && WriteDescriptor(fd, bytes.data(), bytes.size());
    // A full disk takes part of the bytes; what it took goes again (shrinking needs no room).
    if (!written && sized) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, before.st_size);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0) written = false;
    return written;
}

int OpenDescriptor(std::string_view path, OpenFlags flags, int mode) {
    const auto has = [flags](OpenFlags f) { return (static_cast<unsigned>(flags) & static_cast<unsigned>(f)) != 0; };
    const bool read = has(OpenFlags::Read), write = has(OpenFlags::Write);
    if (write && WriteRefused(path)) {
        errno = EACCES;
        return -1;
    }
    // With neither Read nor Write given, the file is opened for reading.
    int native = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (has(OpenFlags::Create)) native |= O_CREAT;
    if (has(OpenFlags::Exclusive)) native |= O_EXCL;
    if (has(OpenFlags::Truncate)) native |= O_TRUNC;
    if (has(OpenFlags::NoWait)) native |= O_NONBLOCK;
    // The mode matters only when Create makes a new file, and the process's umask still takes bits
    // from it.
    return open(NativePath(path).c_str(), native | O_CLOEXEC, mode);
}



bool CloseDescriptor(int fd) { return fd >= 0 && ::close(fd) == 0; }

// Works on the open file, not on its name, so a rename meanwhile cannot turn it to another file.
bool RestrictToOwner(int fd) { return fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0; }

bool WriteDescriptor(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // write may take less than it was given: of 100 bytes it may take 60, and the next round
        // sends the other 40. A size of 0 succeeds without a call.
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One read, repeated only when a signal broke it off: the count may be smaller than size, 0 is the
// end and -1 an error.
long long ReadDescriptor(int fd, void* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// Unlike ReadDescriptor it goes on until size bytes are there or the file ends, and pread leaves
// the descriptor's position alone. 100 bytes asked at offset 950 of a 1000-byte file give 50. An
// error gives -1 even after some bytes were read.
long long ReadDescriptorAt(int fd, void* data, std::size_t size, std::int64_t offset) {
    auto* at = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, at + done, size - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

// Returns once the system has passed the file's data on to the disk, so it can take long.
bool FlushDescriptor(int fd) { return ::fsync(fd) == 0; }

std::int64_t DescriptorSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Gives the new position from the start of the file, or -1 on failure; whence is one of lseek's
// own constants.
std::int64_t SeekDescriptor(int fd, std::int64_t offset, int whence) {
    return static_cast<std::int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

// The descriptor still belongs to the FILE and is closed by fclose, so it must not go to
// CloseDescriptor. Bytes in the FILE's buffer are not seen through it until they are flushed.
int FileDescriptorOf(std::FILE* file) { return file ? ::fileno(file) : -1; }

}  // namespace platform
