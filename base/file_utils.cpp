#include "base/file_utils.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "imaging/allocation_watch.h"
#include "imaging/image_heap.h"
#include "platform/disk_space.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/start_word.h"

namespace kv {
namespace {

using namespace file_detail;

bool IsSlash(char c) { return c == '\\' || c == '/'; }

// The root of a path for the free-space query: the current folder for ".…" and "\…",
// "X:\" for a drive path, "\\host\share\" for a network name, else the path itself.
std::string VolumeRoot(const std::string& path) {
    if (path[0] == '.' || (path[0] == '\\' && path[1] != '\\')) return platform::CurrentFolder();
    if (IsSlash(path[0]) && path.size() > 1 && IsSlash(path[1])) {
        const std::size_t host = path.find_first_of("\\/", 2);
        if (host == std::string::npos) return path;
        const std::size_t share = path.find_first_of("\\/", host + 1);
        return share == std::string::npos ? path : path.substr(0, share + 1);
    }
    if (path.size() >= 2 && path[1] == ':') {
        const std::size_t slash = path.find_first_of("\\/", 2);
        return slash == std::string::npos ? path : path.substr(0, slash + 1);
    }
    return path;
}

}  // namespace

std::int64_t GetDiskFreeBytes(const char* path) {
    if (!path || !*path) return -1;
    const std::string root = VolumeRoot(path);
    // A drive or a share that is not there has no disk; a folder not made yet has the disk it
    // would be made on.
    const bool driveOrShare = root != path || (IsSlash(root[0]) && root.size() > 1 && IsSlash(root[1])) ||
                              (root.size() >= 2 && root[1] == ':');
    if (driveOrShare && !platform::PathExists(root)) return -1;
    return platform::QueryFreeDiskBytes(root);
}

int FileExists(const char* path) { return path && platform::PathExists(path) ? 1 : 0; }

int IsDriveReady(int drive) {
    if (drive < 1 || drive > 26) return 0;
    const char root[] = {static_cast<char>('A' + drive - 1), ':', '\\', '\0'};
    // The drive's folder (linked to a mount point at the site) must be readable, not just be
    // there; the current folder stays as it is.
    std::error_code ec;
    std::filesystem::directory_iterator listing(platform::NativePath(root), ec);
    return ec ? 0 : 1;
}

int CheckFreeMemory(std::uint64_t bytes) {
    // No workstation has a terabyte to give; larger requests are not even tried, since the
    // allocator would refuse them anyway.
    constexpr std::uint64_t kLargest = std::uint64_t(1) << 40;
    bool available = false;
    // The imaging layer's allocation check sees the probe too, so that a watch bounds it.
    if (bytes < kLargest && imaging::AllocationAllowed(static_cast<std::size_t>(bytes))) {
        available = imaging::CanAllocate(static_cast<std::size_t>(bytes));
    }
    if (available) return 1;
    ShowCodedMessage("11776",
                     "There is no more storage space on the computer!\n"
                     "Perhaps there are unnecessary files on the hard drive!",
                     "ERROR", platform::MB_OK | platform::MB_ICONERROR);
    return 0;
}

int IsGzipFile(const char* path) {
    if (!path) return 0;
    const int mode = OperatingModeValue();
    const int subMode = OperatingSubModeValue();
    if (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) &&
        shell::ModeIn(subMode, {shell::kSubModeCrStations, shell::kSubModeHandedOverRaw}))
        return 0;
    std::FILE* f = platform::OpenFile(path, "rb");
    if (!f) return 0;
    unsigned char magic[2] = {0, 0};
    const bool gzip = std::fread(magic, 1, 2, f) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    std::fclose(f);
    return gzip ? 1 : 0;
}

std::string GetDirPart(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    const std::size_t last = out.rfind('\\');
    if (last != std::string::npos) out.resize(last);
    return out;
}

void GetDirPart(const char* path, char* destination, std::size_t size) {
    if (!destination || size == 0) return;
    const std::string part = GetDirPart(path ? std::string_view(path) : std::string_view());
    const std::size_t n = part.size() < size ? part.size() : size - 1;
    std::memcpy(destination, part.data(), n);
    destination[n] = '\0';
}

void GetProgramDir(char* destination, std::size_t size) {
    if (!destination || size == 0) return;
    const std::string& folder = ClientSwitchValue() ? platform::CurrentFolder() : platform::ProgramFolder();
    std::snprintf(destination, size, "%s", folder.c_str());
}

int ComparePaths(char* a, char* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    ConvertSlashes(a, '\\');
    ConvertSlashes(b, '\\');
    return platform::ComparePathTexts(a, b, false);
}

int ComparePathsNoCase(char* a, char* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    ConvertSlashes(a, '\\');
    ConvertSlashes(b, '\\');
    return platform::ComparePathTexts(a, b, true);
}

int ComparePathsPrefix(char* a, char* b, std::size_t count) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    ConvertSlashes(a, '\\');
    ConvertSlashes(b, '\\');
    return platform::ComparePathTexts(a, b, true, count);
}

int CompareImageNames(const char* a, const char* b) {
    if (!a || !b) return 0;
    std::string x;
    std::string y;
    if (std::strlen(a) >= 12 && std::strlen(b) >= 12) {
        // Century, year and seconds of the year: "%08lu.%02d" sorts in time order as
        // "<0|1><yy><seconds>", 0 for 19xx and 1 for 20xx (years below 93).
        const auto key = [](const char* name) {
            const char yy[3] = {name[9], name[10], '\0'};
            std::string k(1, std::atoi(yy) < 93 ? '1' : '0');
            k.append(name + 9, 2);
            k.append(name, 8);
            return k;
        };
        x = key(a);
        y = key(b);
    } else {
        x = a;
        y = b;
    }
    return ComparePaths(x.data(), y.data()) > 0 ? 1 : 0;
}

namespace {

// Nobody but this user or the administrator can change the entry; a folder above the update
// folder may be sticky instead, where others may add entries but not replace ours.
bool TrustedEntry(const struct stat& st, bool folderAbove) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return folderAbove && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

}  // namespace

TrustedUpdateFolder::TrustedUpdateFolder(const std::string& folder) : path_(folder) {
    // Links in the configured path are resolved once; from then on every folder is opened
    // relative to the one checked before it and never through a link.
    char resolved[PATH_MAX];
    if (!::realpath(platform::NativePath(folder).c_str(), resolved)) {
        refused_ = folder;
        return;
    }
    const std::string full = resolved;
    int current = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string reached = "/";
    std::size_t at = 1;
    for (;;) {
        struct stat st;
        const bool last = at > full.size();
        if (current < 0 || ::fstat(current, &st) != 0 || !S_ISDIR(st.st_mode) || !TrustedEntry(st, !last)) {
            if (current >= 0) ::close(current);
            refused_ = platform::FromNativePath(reached);
            return;
        }
        if (last) break;
        std::size_t end = full.find('/', at);
        if (end == std::string::npos) end = full.size();
        const std::string name = full.substr(at, end - at);
        at = end + 1;
        reached = full.substr(0, end);
        const int flags = (at > full.size() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int next = name.empty() ? ::dup(current) : ::openat(current, name.c_str(), flags);
        ::close(current);
        current = next;
    }
    // The root alone ("/") was opened for a path only.
    if (full == "/") {
        ::close(current);
        current = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    descriptor_ = current;
}

TrustedUpdateFolder::~TrustedUpdateFolder() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::vector<std::string> TrustedUpdateFolder::Names(std::string_view pattern) const {
    std::vector<std::string> names;
    if (descriptor_ < 0) return names;
    const int listing = ::openat(descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && platform::MatchWildcard(pattern, name)) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool TrustedUpdateFolder::IsFolder(const std::string& name) const {
    struct stat st;
    return descriptor_ >= 0 && platform::IsPlainName(name) &&
           ::fstatat(descriptor_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

int TrustedUpdateFolder::OpenFile(const std::string& name) const {
    if (descriptor_ < 0 || !platform::IsPlainName(name)) return -1;
    // Not blocking on a FIFO someone put there; a link is not followed.
    const int fd = ::openat(descriptor_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !TrustedEntry(st, false)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool TrustedUpdateFolder::CopyFile(const std::string& name, const std::string& to) const {
    const int fd = OpenFile(name);
    return fd >= 0 && platform::CopyOpenFile(fd, to);
}

}  // namespace kv
