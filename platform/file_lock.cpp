#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Exclusive on a writable descriptor, shared on a read-only one; -1 for a bad descriptor.
int LockTypeOf(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    return (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
}

// A length of 0 would mean "to the end of the file and beyond" to fcntl; here a range is
// always explicit, so empty or negative ranges are refused.
bool ValidRange(std::int64_t offset, std::int64_t length) { return offset >= 0 && length > 0; }

struct flock RangeOf(int type, std::int64_t offset, std::int64_t length) {
    struct flock fl {};
    fl.l_type = static_cast<short>(type);
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // must be 0 for open-file-description locks
    return fl;
}

}  // namespace

bool TryLockRange(int fd, std::int64_t offset, std::int64_t length) {
    if (!ValidRange(offset, length)) return false;
    int type = LockTypeOf(fd);
    if (type < 0) return false;
    struct flock fl = RangeOf(type, offset, length);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool UnlockRange(int fd, std::int64_t offset, std::int64_t length) {
    if (!ValidRange(offset, length)) return false;
    struct flock fl = RangeOf(F_UNLCK, offset, length);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool RangeIsFree(int fd, std::int64_t offset, std::int64_t length) {
    if (!ValidRange(offset, length)) return false;
    int type = LockTypeOf(fd);
    if (type < 0) return false;
    struct flock fl = RangeOf(type, offset, length);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type == F_UNLCK;
}

bool TryLockWholeFile(int fd) {
    if (fd < 0) return false;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno != EWOULDBLOCK;
    }
    return true;
}

void UnlockWholeFile(int fd) {
    if (fd >= 0) ::flock(fd, LOCK_UN);
}

bool FileLock::TryLock(int fd, std::int64_t offset, std::int64_t length) {
    Unlock();
    if (!TryLockRange(fd, offset, length)) return false;
    fd_ = fd;
    offset_ = offset;
    length_ = length;
    return true;
}

void FileLock::Unlock() {
    if (fd_ < 0) return;
    UnlockRange(fd_, offset_, length_);
    fd_ = -1;
}

}  // namespace platform
