/*
 * Removes a patient's worklist entries from a folder shared with another program, and empties the
 * worklist service's own folder. RemoveWorklistFile finds the shared folder through the index
 * file, holds the folder's lock while it walks the data sets, and for a matching one drops the
 * index section before it deletes the file. WorklistServiceFolder turns the configured title into
 * a path kept below "wlist", and EmptyWorklistFolder purges what that path names.
 */
#include "orders/worklist_files.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/file_utils.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace orders {

namespace {

constexpr char kWorklistIndex[] = "wlstkenn.ini";
constexpr unsigned kWlLockPause = 500;
// A lock that stays refused this long leaves the folder unchanged.
constexpr int kWlLockRefusalsAllowed = 60;

// kWithout means the lock file could not be opened, and the caller goes on without a lock. Only
// kRefused, a lock held by someone else throughout, stops the removal.
enum class WlLock { kTaken, kWithout, kRefused };

// Takes the worklist service's lock: an exclusive lock on byte 0, which excludes the service's
// read lock on the whole file. The descriptor is opened for writing, as a write lock needs.
WlLock WlTakeLock(const std::string& lockPath, int* fd, platform::FileLock* lock) {
    // Two counts run side by side. Six failed opens from the start give kWithout after five
    // pauses, about 2.5 s; the 61st refusal gives kRefused after 60 pauses, about 30 s. With
    // kTaken the open descriptor passes to the caller, who must unlock and close it.
    int failedOpens = 0, refusals = 0;
    for (;;) {
        *fd = platform::OpenDescriptor(lockPath, platform::OpenFlags::ReadWrite);
        if (*fd < 0) {
            if (++failedOpens >= 6) return WlLock::kWithout;
            platform::Sleep(kWlLockPause);
            continue;
        }
        if (lock->TryLock(*fd, 0, 1)) return WlLock::kTaken;
        // Closing before the pause makes the next try open the file by name again, so a lock file
        // replaced in the meantime is the one tried.
        platform::CloseDescriptor(*fd);
        *fd = -1;
        if (++refusals > kWlLockRefusalsAllowed) return WlLock::kRefused;
        platform::Sleep(kWlLockPause);
        // The count restarts at 1, so after a refusal five failed opens in a row, not six, end in
        // kWithout.
        failedOpens = 1;
    }
}

// Makes the file writable and deletes it, ten more tries 100 ms apart.
void WlDeleteEntryFile(const std::string& path) {
    for (int attempt = 0; attempt <= 10; ++attempt) {
        if (attempt > 0) platform::Sleep(100);
        std::error_code error;
        const std::filesystem::path native = platform::NativePath(path);
        std::filesystem::permissions(native, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                     error);
        if (platform::DeleteFile(path)) return;
    }
}

// The "file" of an index entry, when it lies inside the worklist folder.
bool WlInsideFolder(const std::string& folder, const std::string& file, std::string* path) {
    if (file.empty()) return false;
    const std::string full = platform::FullPath(file);
    // The added slash keeps a neighbour with the same beginning out: with the folder "/data/wl",
    // the file "/data/wl2/a.wl" does not match "/data/wl/".
    const std::string base = platform::FullPath(folder) + "/";
    if (full.compare(0, base.size(), base) != 0 || full.size() == base.size()) return false;
    *path = full;
    return true;
}

}  // namespace

void RemoveWorklistFile(const char* patientKey) {
    // An empty key must not get further: a section without "pat" also reads as empty and would
    // match it.
    if (!patientKey || !*patientKey) return;
    char folderText[256] = {};
    kv::IniReadString("path", "lock", "", folderText, sizeof folderText, kWorklistIndex);
    if (!folderText[0]) return;
    const std::string folder = platform::FullPath(folderText);
    const std::string lockPath = platform::JoinPath(folder, "lockfile");

    int fd = -1;
    platform::FileLock lock;
    // Without a lock file nothing is locked and fd stays -1, which the end of the method relies
    // on.
    if (platform::FileExists(lockPath) &&
        WlTakeLock(lockPath, &fd, &lock) == WlLock::kRefused) {
        kv::WriteProtocol(
            kv::FormatText("RemoveWorklistFile: %s stayed locked; worklist entry of %s not removed", lockPath.c_str(),
                           patientKey)
                .c_str());
        return;
    }

    for (const platform::FileEntry& entry : platform::ListFolder(folder, "*.wl")) {
        if (entry.folder || entry.name.size() < 3) continue;
        const std::string section = entry.name.substr(0, entry.name.size() - 3);
        std::string pat;
        kv::IniReadString(section.c_str(), "pat", "", &pat, kWorklistIndex);
        if (pat != patientKey) continue;
        std::string file;
        kv::IniReadString(section.c_str(), "file", "", &file, kWorklistIndex);
        // The section goes whether or not the file may be deleted, so "file" has to be read before
        // this.
        kv::IniWriteString(section.c_str(), nullptr, nullptr, kWorklistIndex);
        std::string path;
        if (WlInsideFolder(folder, file, &path)) {
            WlDeleteEntryFile(path);
        } else {
            kv::WriteProtocol(
                kv::FormatText("RemoveWorklistFile: \"%s\" of entry %s lies outside %s; not deleted", file.c_str(),
                               section.c_str(), folder.c_str())
                    .c_str());
        }
    }

    if (fd >= 0) {
        platform::SeekDescriptor(fd, 0, SEEK_SET);
        lock.Unlock();
        platform::CloseDescriptor(fd);
    }
}

bool WorklistServiceFolder(std::string* folder) {
    const std::string wlist = shell::RootPath("wlist");
    if (!shell::WorklistSettings.ownTitle[0]) {
        *folder = wlist;
        return true;
    }
    return platform::ConfinedPath(wlist, shell::WorklistSettings.ownTitle, folder);
}

namespace {

constexpr int kWorklistLockFileTries = 10;
constexpr unsigned kWorklistLockFileWaitMs = 100;

}  // namespace

// The worklist service's own folder, named by the settings; a name that would leave
// "wlist" is not followed.
void EmptyWorklistFolder() {
    std::string folder;
    // An empty title is turned away here although WorklistServiceFolder accepts it: it would yield
    // "wlist" itself, and the purge would then empty that folder.
    if (!shell::WorklistSettings.ownTitle[0] || !WorklistServiceFolder(&folder)) {
        kv::WriteProtocol(("Closing: worklist folder name \"" + std::string(shell::WorklistSettings.ownTitle) +
                           "\" not below wlist, not emptied")
                              .c_str());
        return;
    }
    const std::string lockFile = platform::JoinPath(folder, "lockfile");
    for (int i = 0; i < kWorklistLockFileTries && platform::FileExists(lockFile); ++i) {
        if (platform::DeleteFile(lockFile)) break;
        platform::Sleep(kWorklistLockFileWaitMs);
    }
    // The purge runs even when the lock file could not be deleted. The second one, 100 ms later,
    // catches files that arrived during the first.
    kv::Purge(folder.c_str(), "*.*");
    std::fflush(nullptr);
    platform::Sleep(100);
    kv::Purge(folder.c_str(), "*.*");
}

}  // namespace orders
