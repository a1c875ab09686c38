#include "platform/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/test_seams.h"

namespace platform {
namespace {

constexpr std::string_view kTemporaryHead = "~kv";
constexpr std::string_view kTemporaryTail = ".part";
constexpr std::size_t kTemporaryTagDigits = 8;  // ".%08x"
// A writer holds this byte of its temporary locked until the temporary is renamed or gone, so
// that a start-up's sweep can tell a temporary still being written from one a killed writer
// left. It lies past any content, apart from the ranges readers and writers lock in files.
constexpr std::int64_t kWriterLockOffset = std::int64_t{1} << 62;

// Releases the writer's hold on its temporary (the lock lives as long as a descriptor of it).
void ReleaseHold(int* fd) {
    if (*fd < 0) return;
    ::close(*fd);
    *fd = -1;
}

// The seams: which writes count, and what happens at the chosen one.
struct Seams {
    std::mutex mutex;
    int failFrom = 0;
    int killAt = 0;
    std::string pathPart;
    std::atomic<int> count{0};
    std::atomic<bool> active{false};
};

Seams& TheSeams() {
    static Seams* seams = [] {
        auto* s = new Seams;
        const auto number = [](TestSeam seam) {
            const char* v = TestSeamValue(seam);
            return v && *v ? std::atoi(v) : 0;
        };
        s->failFrom = number(TestSeam::WriteFail);
        s->killAt = number(TestSeam::WriteKill);
        if (const char* p = TestSeamValue(TestSeam::WritePath)) s->pathPart = p;
        s->active = s->failFrom > 0 || s->killAt > 0;
        return s;
    }();
    return *seams;
}

bool Counted(const std::string& finalNative) {
    Seams& s = TheSeams();
    if (!s.active) return false;
    std::lock_guard lock(s.mutex);
    return s.pathPart.empty() || finalNative.find(s.pathPart) != std::string::npos;
}

// What the seams say of the next counted write: 0 go on, an errno to fail with, or -1 to write
// half and die.
int SeamVerdict() {
    Seams& s = TheSeams();
    const int n = ++s.count;
    std::lock_guard lock(s.mutex);
    if (s.killAt > 0 && n == s.killAt) return -1;
    if (s.failFrom > 0 && n >= s.failFrom) return ENOSPC;
    return 0;
}

bool PwriteAll(int fd, const char* data, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

std::atomic<std::int64_t> syncWallNs{0}, syncProcessorNs{0};

std::int64_t ClockNs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Runs a sync and adds its time to the totals.
template <typename Sync>
auto TimedSync(Sync&& sync) {
    const std::int64_t wall = ClockNs(CLOCK_MONOTONIC), processor = ClockNs(CLOCK_THREAD_CPUTIME_ID);
    const auto result = sync();
    syncProcessorNs += ClockNs(CLOCK_THREAD_CPUTIME_ID) - processor;
    syncWallNs += ClockNs(CLOCK_MONOTONIC) - wall;
    return result;
}

mode_t ProcessUmask() {
    static const mode_t mask = [] {
        // Read without changing it: another thread may be creating files right now.
        mode_t m = 022;
        if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[128];
            while (std::fgets(line, sizeof line, f)) {
                if (std::strncmp(line, "Umask:", 6) == 0) {
                    m = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
                    break;
                }
            }
            std::fclose(f);
        }
        return m;
    }();
    return mask;
}

void SyncFolderOf(const std::string& native) {
    const auto slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool Publish(const std::string& temporary, const std::string& target, bool keepExisting) {
    if (!keepExisting) return ::rename(temporary.c_str(), target.c_str()) == 0;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: link refuses an existing target just as well.
    if (::link(temporary.c_str(), target.c_str()) != 0) return false;
    ::unlink(temporary.c_str());
    return true;
}

std::string FolderOfNative(const std::string& native) {
    const auto slash = native.find_last_of('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : native.substr(0, slash);
}

// A name that is a link (a settings file shared from elsewhere) is written where it points, so
// that the rename replaces the file and not the link. Only a link nobody else could have put
// there is followed: in a folder others may write, the link itself is replaced, and a file of
// the user's that it points at stays as it is. A link to nothing is replaced as well.
std::string LinkTarget(const std::string& native) {
    std::string at = native;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        const std::string folder = FolderOfNative(at);
        if (!FolderClosedToOthers(folder)) break;
        std::string to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) break;
        to.resize(static_cast<std::size_t>(n));
        if (to[0] != '/') to = (folder.empty() ? std::string() : folder == "/" ? folder : folder + "/") + to;
        if (::lstat(to.c_str(), &st) != 0) break;
        at = to;
    }
    return at;
}

// stdio over the writer, so that fwrite-based code goes through the same checks.
ssize_t CookieWrite(void* cookie, const char* data, size_t size) {
    return static_cast<WholeFileWriter*>(cookie)->Write(data, size) ? static_cast<ssize_t>(size) : -1;
}
ssize_t CookieRead(void* cookie, char* data, size_t size) {
    const long long n = static_cast<WholeFileWriter*>(cookie)->Read(data, size);
    return n < 0 ? -1 : static_cast<ssize_t>(n);
}
int CookieSeek(void* cookie, off64_t* offset, int whence) {
    const std::int64_t at = static_cast<WholeFileWriter*>(cookie)->Seek(*offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}
int CookieClose(void*) { return 0; }

}  // namespace

WholeFileWriter::~WholeFileWriter() { Abort(); }

bool WholeFileWriter::Open(std::string_view path, WholeFileOptions options) {
    const std::string full = FullPath(path);
    if (FileNamePart(full).empty()) {
        Abort();
        errno = EINVAL;
        return Fail(EINVAL);
    }
    return OpenNative(NativePath(full), options);
}

bool WholeFileWriter::OpenNative(const std::string& native, WholeFileOptions options) {
    Abort();
    error_ = 0;
    position_ = end_ = 0;
    options_ = options;
    finalNative_ = native;
    finalNative_ = LinkTarget(native);
    const std::string& target = finalNative_;
    existingMode_ = -1;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) existingMode_ = static_cast<int>(st.st_mode & 07777);
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) {
        errno = EINVAL;
        return Fail(EINVAL);
    }
    if (WriteRefused(FromNativePath(native))) {
        errno = EACCES;
        return Fail(EACCES);
    }
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const unsigned tag = random() ^ (static_cast<unsigned>(::getpid()) << 12) ^ serial++;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", tag);
        const std::string temporary = (slash == std::string::npos ? std::string() : folder) +
                                      std::string(kTemporaryHead) + name + suffix + std::string(kTemporaryTail);
        // Created for the owner alone until it is whole; its final mode is set at the commit.
        fd_ = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            temporaryNative_ = temporary;
            counted_ = Counted(finalNative_);
            // A second descriptor of the same open file keeps the lock past the close that the
            // commit checks, up to the rename.
            if (TryLockRange(fd_, kWriterLockOffset, 1)) holdFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
            return true;
        }
        if (errno != EEXIST) break;
    }
    const int e = errno;
    Fail(e);
    errno = e;
    return false;
}

bool WholeFileWriter::Fail(int error) {
    if (error_ == 0) error_ = error ? error : EIO;
    return false;
}

bool WholeFileWriter::Write(const void* data, std::size_t size) {
    if (fd_ < 0 || error_ != 0) return Fail(EBADF);
    if (size == 0) return true;
    const char* bytes = static_cast<const char*>(data);
    if (counted_) {
        const int verdict = SeamVerdict();
        if (verdict < 0) {
            PwriteAll(fd_, bytes, size / 2, position_);
            ::kill(::getpid(), SIGKILL);
        }
        if (verdict > 0) return Fail(verdict);
    }
    if (!PwriteAll(fd_, bytes, size, position_)) return Fail(errno);
    position_ += static_cast<std::int64_t>(size);
    if (position_ > end_) end_ = position_;
    return true;
}

std::int64_t WholeFileWriter::Seek(std::int64_t offset, int whence) {
    if (fd_ < 0) return -1;
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : whence == SEEK_END ? end_ : -1;
    if (base < 0 || base + offset < 0) {
        errno = EINVAL;
        return -1;
    }
    position_ = base + offset;
    return position_;
}

long long WholeFileWriter::Read(void* data, std::size_t size) {
    if (fd_ < 0) return -1;
    for (;;) {
        const ssize_t n = ::pread(fd_, data, size, position_);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) position_ += n;
        return n;
    }
}

std::FILE* WholeFileWriter::Stream() {
    if (stream_ || fd_ < 0) return stream_;
    cookie_io_functions_t io{CookieRead, CookieWrite, CookieSeek, CookieClose};
    stream_ = fopencookie(this, "w+", io);
    return stream_;
}

bool WholeFileWriter::Commit(std::int64_t expectedLength) {
    if (fd_ < 0) return Fail(EBADF);
    if (stream_) {
        if (std::fflush(stream_) != 0 || std::ferror(stream_)) Fail(errno);
        std::fclose(stream_);
        stream_ = nullptr;
    }
    struct stat st {};
    if (error_ == 0 && ::fstat(fd_, &st) != 0) Fail(errno);
    const std::int64_t meant = expectedLength >= 0 ? expectedLength : end_;
    if (error_ == 0 && (static_cast<std::int64_t>(st.st_size) != meant || end_ != meant)) Fail(EIO);
    const mode_t mode = options_.keepMode && existingMode_ >= 0
                            ? static_cast<mode_t>(existingMode_)
                            : static_cast<mode_t>(options_.mode) & ~ProcessUmask() & 07777;
    if (error_ == 0 && ::fchmod(fd_, mode) != 0) Fail(errno);
    if (error_ == 0 && options_.modifiedAt) {
        const timespec times[2] = {{0, UTIME_OMIT}, options_.modifiedAt()};
        if (::futimens(fd_, times) != 0) Fail(errno);
    }
    if (error_ == 0 && options_.durable && TimedSync([this] { return ::fsync(fd_); }) != 0) Fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && error_ == 0) Fail(errno);
    if (error_ == 0 && !Publish(temporaryNative_, finalNative_, options_.keepExisting)) Fail(errno);
    if (error_ != 0) {
        ::unlink(temporaryNative_.c_str());
        temporaryNative_.clear();
        ReleaseHold(&holdFd_);
        errno = error_;
        return false;
    }
    temporaryNative_.clear();
    ReleaseHold(&holdFd_);
    if (options_.durable) TimedSync([this] {
        SyncFolderOf(finalNative_);
        return 0;
    });
    return true;
}

void WholeFileWriter::Abort() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporaryNative_.empty()) {
        ::unlink(temporaryNative_.c_str());
        temporaryNative_.clear();
    }
    ReleaseHold(&holdFd_);
}

bool WriteWholeFile(std::string_view path, std::string_view content, WholeFileOptions options) {
    WholeFileWriter writer;
    return writer.Open(path, options) && writer.Write(content) && writer.Commit();
}

WholeFileSyncTime WholeFileSyncTotals() { return {syncWallNs.load(), syncProcessorNs.load()}; }

bool IsWholeFileTemporary(std::string_view name) {
    const std::size_t tagged = 1 + kTemporaryTagDigits + kTemporaryTail.size();
    // "~kv", the final name (never empty), ".", the writer's random tag, ".part".
    if (name.size() <= kTemporaryHead.size() + tagged || name.substr(0, kTemporaryHead.size()) != kTemporaryHead ||
        name.substr(name.size() - kTemporaryTail.size()) != kTemporaryTail)
        return false;
    const std::string_view tag = name.substr(name.size() - tagged, 1 + kTemporaryTagDigits);
    if (tag[0] != '.') return false;
    for (const char c : tag.substr(1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

int RemoveWholeFileTemporaries(const std::string& folderNative, std::time_t before) {
    const int dir = ::open(folderNative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(listing)) {
        if (!IsWholeFileTemporary(e->d_name)) continue;
        // Only a plain file of this user's, last written before the start, that no writer holds:
        // another account's, and one a writer running now still fills, are theirs.
        struct stat st {};
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_uid != ::geteuid() || st.st_mtime >= before) continue;
        const int fd = ::openat(dir, e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
        if (same && TryLockRange(fd, kWriterLockOffset, 1) && ::unlinkat(dir, e->d_name, 0) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

namespace {

void SetSeams(int failFrom, int killAt, std::string_view pathPart) {
    Seams& s = TheSeams();
    std::lock_guard lock(s.mutex);
    s.failFrom = failFrom;
    s.killAt = killAt;
    s.pathPart = pathPart;
    s.count = 0;
    s.active = failFrom > 0 || killAt > 0;
}

}  // namespace

void SetTestWriteFailure(int fromWrite, std::string_view pathPart) { SetSeams(fromWrite, 0, pathPart); }

void SetTestWriteKill(int atWrite, std::string_view pathPart) { SetSeams(0, atWrite, pathPart); }

}  // namespace platform
