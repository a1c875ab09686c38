/*
 * Measures free and total bytes with statvfs, climbing from a path that does not exist to the
 * nearest folder above it that does. Both free-space readings take the value of SetTestFreeSpace
 * first, then that of the test seam, and ask the disk last; the total comes straight from the
 * disk.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "platform/paths.h"
#include "platform/test_seams.h"

namespace platform {
namespace {

// The largest value marks "no replacement", so that a replacement of 0 can still stand for a full
// disk.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
std::atomic<std::uint64_t> testFree{kNone};

std::uint64_t EnvFree() {
    const char* s = TestSeamValue(TestSeam::FreeSpace);
    return s && *s ? std::strtoull(s, nullptr, 10) : kNone;
}

bool Stat(const std::string& path, struct statvfs* out) {
    // A missing file's folder still tells the disk it would be on; any other failure (a folder
    // that may not be searched) leaves the disk unknown.
    std::string p = NativePath(path);
    // With only /a present, "/a/b/c.txt" is tried as itself, then as /a/b, then as /a. The climb
    // ends at "/" or at a relative name without a slash.
    while (!p.empty()) {
        if (statvfs(p.c_str(), out) == 0) return true;
        if (errno != ENOENT && errno != ENOTDIR) break;
        const auto slash = p.find_last_of('/');
        if (slash == std::string::npos || p == "/") break;
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
    return false;
}

}  // namespace

std::uint64_t FreeDiskBytes(const std::string& path) {
    if (testFree != kNone) return testFree;
    if (const std::uint64_t v = EnvFree(); v != kNone) return v;
    struct statvfs s {};
    if (!Stat(path, &s)) return 0;
    return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

std::int64_t QueryFreeDiskBytes(const std::string& path) {
    if (testFree != kNone) return static_cast<std::int64_t>(testFree);
    if (const std::uint64_t v = EnvFree(); v != kNone) return static_cast<std::int64_t>(v);
    struct statvfs s {};
    if (path.empty() || !Stat(path, &s)) return -1;
    const std::uint64_t bytes = static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
    // Capped, because a larger count would turn negative and look like the -1 of a failure.
    return bytes > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(bytes);
}

std::uint64_t TotalDiskBytes(const std::string& path) {
    struct statvfs s {};
    if (!Stat(path, &s)) return 0;
    return static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize;
}

void SetTestFreeSpace(std::uint64_t bytes) { testFree = bytes; }

}  // namespace platform
