#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <atomic>
#include <cstdlib>
#include <limits>

#include "platform/paths.h"

namespace platform {
namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
std::atomic<std::uint64_t> testFree{kNone};

std::uint64_t EnvFree() {
    const char* s = std::getenv("KOLVANTO_TEST_FREE_SPACE");
    return s && *s ? std::strtoull(s, nullptr, 10) : kNone;
}

bool Stat(const std::string& path, struct statvfs* out) {
    // A missing file's folder still tells the disk it would be on.
    std::string p = NativePath(path);
    while (!p.empty()) {
        if (statvfs(p.c_str(), out) == 0) return true;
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

std::uint64_t TotalDiskBytes(const std::string& path) {
    struct statvfs s {};
    if (!Stat(path, &s)) return 0;
    return static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize;
}

void SetTestFreeSpace(std::uint64_t bytes) { testFree = bytes; }

}  // namespace platform
