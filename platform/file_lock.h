#pragma once
// Byte-range locks shared by processes and workstations. Open-file-description locks: a
// second descriptor of the same file conflicts even inside one process. Exclusive on a
// writable descriptor, shared on a read-only one (a shared lock still conflicts with a
// writer's exclusive lock). Never blocking: callers retry with their own pauses.
#include <cstdint>

namespace platform {

// Tries to lock [offset, offset+length) on the descriptor; false when another holds it.
bool TryLockRange(int fd, std::int64_t offset, std::int64_t length);
bool UnlockRange(int fd, std::int64_t offset, std::int64_t length);
// True when a lock of this descriptor's kind could be taken now (does not take it).
bool RangeIsFree(int fd, std::int64_t offset, std::int64_t length);

// Excludes every other open description of the file that takes this lock too, also on a
// descriptor opened for reading only, where a range lock can only be shared. Never blocking.
// False when another holds it; true when taken, or when the file system has no such lock
// (the range lock then stands alone).
bool TryLockWholeFile(int fd);
void UnlockWholeFile(int fd);

// Holds one range while it lives.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { Unlock(); }

    bool TryLock(int fd, std::int64_t offset, std::int64_t length);
    void Unlock();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::int64_t offset_ = 0;
    std::int64_t length_ = 0;
};

}  // namespace platform
