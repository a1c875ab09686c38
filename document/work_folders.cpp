#include "document/work_folders.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "base/file_report.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace document {

namespace {

// The viewer unpacks a patient's images into these: only a folder of the user's own that nobody
// else can enter will do, never one another account made first or may look into.
std::string UserTempCandidate(const char* name) { return platform::JoinPath(platform::UserTempFolder(), name); }
std::string DriveCandidate(const char* name) { return platform::MapWindowsPath(std::string("c:\\") + name); }

bool OwnUserTemp(const char* name, bool make) {
    const std::string temp = platform::UserTempFolder();
    const std::string folder = UserTempCandidate(name);
    return make ? platform::MakeOwnFolder(temp) && platform::MakeOwnFolder(folder)
                : platform::IsOwnFolder(temp) && platform::IsOwnFolder(folder);
}

}  // namespace

bool MakeViewerInputFolder(const char* name, std::string* tried) {
    *tried = UserTempCandidate(name);
    if (OwnUserTemp(name, true)) return true;
    const std::string drive = DriveCandidate(name);
    platform::CreateFolders(platform::FolderPart(drive));
    return platform::MakeOwnFolder(drive);
}

std::string ViewerInputFolder(const char* name) {
    // The same two places as the start-up tries, in the same order.
    if (OwnUserTemp(name, false)) return UserTempCandidate(name);
    const std::string drive = DriveCandidate(name);
    if (platform::IsOwnFolder(drive)) return drive;
    // Neither can be trusted (the start-up said so): a folder of this run's own instead, or the
    // root's as in the other modes when not even that can be made.
    const std::string run = platform::ProcessTempFolder();
    if (run.empty()) return shell::RootPath(name);
    const std::string own = platform::JoinPath(run, name);
    platform::MakeOwnFolder(own);
    return own;
}

std::string TomographyInbox() {
    return shell::ViewerMode ? ViewerInputFolder("tomoin") : shell::RootPath("tomoin");
}

namespace {

std::mutex heldMutex;
std::set<std::string> heldFiles;  // as HeldKey writes them

std::string HeldKey(const std::string& path) {
    std::filesystem::path key = std::filesystem::path(platform::NativePath(path)).lexically_normal();
    if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();  // "a/b/" is "a/b"
    return key.string();
}

// A folder holds something to keep when a file lies somewhere below it.
bool HoldsAFile(const std::string& folder) {
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(platform::NativePath(folder), error), end;
         !error && it != end; it.increment(error))
        if (!it->is_directory(error)) return true;
    return false;
}

// Removes the folders below and the folder itself, deepest first, each only while empty: a file
// written into one meanwhile keeps it and the folders above it. A link is no folder of the
// inbox: neither it nor where it leads is touched.
void RemoveEmptyFolders(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_symlink(folder, error) || error) return;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind)) RemoveEmptyFolders(it->path());
    }
    std::filesystem::remove(folder, error);  // refuses a folder that is not empty
}

}  // namespace

void NoteInboxFileHeld(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard lock(heldMutex);
    heldFiles.insert(HeldKey(path));
}

void ForgetHeldInboxFiles() {
    std::lock_guard lock(heldMutex);
    heldFiles.clear();
}

int RemoveHeldInboxFiles(const std::string& folder, bool below) {
    const std::filesystem::path where = std::filesystem::path(HeldKey(folder));
    const auto inside = [&](const std::filesystem::path& held) {
        if (!below) return held.parent_path() == where;
        const std::filesystem::path rest = held.lexically_relative(where);
        return !rest.empty() && *rest.begin() != "..";
    };
    std::lock_guard lock(heldMutex);
    int removed = 0;
    for (auto it = heldFiles.begin(); it != heldFiles.end();) {
        const std::filesystem::path held(*it);
        if (!inside(held)) {
            ++it;
            continue;
        }
        if (platform::FileExists(*it)) {
            kv::file_detail::MakeWritable(*it);
            if (!platform::DeleteFile(*it)) {
                ++it;  // still held: a later removal tries again
                continue;
            }
            ++removed;
            // A collection's work sub-folder goes with its last member; a folder that still
            // holds anything refuses.
            std::error_code error;
            for (std::filesystem::path up = held.parent_path(); up != where && up.has_relative_path();
                 up = up.parent_path())
                if (!std::filesystem::remove(up, error)) break;
        }
        it = heldFiles.erase(it);
    }
    return removed;
}

std::string KeptImagesStamp() {
    const std::tm now = platform::LocalTime(platform::Now());
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now);
    return stamp;
}

std::string KeepWaitingImages(const char* name, const std::string& stamp) {
    const std::string folder = shell::RootPath(name);
    std::string kept;
    int moved = 0, left = 0;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*")) {
        const std::string path = platform::JoinPath(folder, e.name);
        if (e.folder && !HoldsAFile(path)) {
            RemoveEmptyFolders(platform::NativePath(path));
            continue;
        }
        if (kept.empty()) {
            const std::string base = shell::RootPath(std::string(name) + "-kept/" + stamp);
            kept = base;
            for (int n = 2; platform::PathExists(kept); ++n) kept = base + "-" + std::to_string(n);
            if (!platform::CreateFolders(kept)) {
                kv::WriteProtocol(kv::FormatText("%s cannot be made; the images waiting in %s stay there",
                                                 kept.c_str(), folder.c_str())
                                      .c_str());
                return {};
            }
        }
        if (platform::MoveFile(path, platform::JoinPath(kept, e.name))) ++moved;
        else ++left;
    }
    if (kept.empty()) return {};
    kv::WriteProtocol(
        kv::FormatText("%d entries left waiting in %s kept in %s", moved, folder.c_str(), kept.c_str()).c_str());
    if (left)
        kv::WriteProtocol(
            kv::FormatText("%d entries of %s could not be moved and stay there", left, folder.c_str()).c_str());
    return kept;
}

}  // namespace document
