#include "document/work_folders.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file_report.h"
#include "base/message_text.h"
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

bool IsHeld(const std::string& path) {
    std::lock_guard lock(heldMutex);
    return heldFiles.count(HeldKey(path)) > 0;
}

// What a series file or a stored image holds (a collection's work sub-folder of an open series
// document): its holder keeps it, and the keeping leaves it where its holder finds it.
bool HeldWhole(const std::string& path, bool folder) {
    if (!folder) return IsHeld(path);
    std::error_code error;
    bool any = false;
    for (std::filesystem::recursive_directory_iterator it(platform::NativePath(path), error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_directory(error)) continue;
        if (!IsHeld(platform::FromNativePath(it->path().string()))) return false;
        any = true;
    }
    return any;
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

bool IsInboxFileHeld(const std::string& path) { return IsHeld(path); }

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

namespace {

std::mutex earlierMutex;
std::set<std::string> earlierImages;  // as HeldKey writes them

}  // namespace

bool IsEarlierInboxImage(const std::string& path) {
    std::lock_guard lock(earlierMutex);
    return earlierImages.count(HeldKey(path)) > 0;
}

std::string StayedImagesText(const std::string& folder, int stayed) {
    if (stayed <= 0) return {};
    return kv::FormatText(kv::Translate("%d image(s) could not be moved there (a full or read-only disk, or still "
                                        "being received) and stay in %s.\nA new series does not take them."),
                          stayed, folder.c_str());
}

std::string KeepWaitingImages(const char* name, const std::string& stamp, int* stayed) {
    const std::string folder = shell::RootPath(name);
    const bool inbox = std::string_view(name) == "tomoin";
    std::vector<std::string> left;
    std::string kept;
    bool made = false, tried = false;
    int moved = 0;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*")) {
        const std::string path = platform::JoinPath(folder, e.name);
        if (e.folder && !HoldsAFile(path)) {
            RemoveEmptyFolders(platform::NativePath(path));
            continue;
        }
        if (HeldWhole(path, e.folder)) continue;
        if (!tried) {
            tried = true;
            const std::string base = shell::RootPath(std::string(name) + "-kept/" + stamp);
            kept = base;
            for (int n = 2; platform::PathExists(kept); ++n) kept = base + "-" + std::to_string(n);
            made = platform::CreateFolders(kept);
            if (!made)
                kv::WriteProtocol(kv::FormatText("%s cannot be made; the images waiting in %s stay there", kept.c_str(),
                                                 folder.c_str())
                                      .c_str());
        }
        if (made && platform::MoveFile(path, platform::JoinPath(kept, e.name)))
            ++moved;
        else
            left.push_back(path);
    }
    if (inbox) {
        std::lock_guard lock(earlierMutex);
        earlierImages.clear();
        for (const std::string& path : left) earlierImages.insert(HeldKey(path));
    }
    if (stayed) *stayed = static_cast<int>(left.size());
    if (!left.empty())
        kv::WriteProtocol(kv::FormatText("%d entries of %s could not be moved and stay there; no new series takes them",
                                         static_cast<int>(left.size()), folder.c_str())
                              .c_str());
    if (!moved) {
        // A folder that took nothing is named nowhere and goes.
        if (made) platform::RemoveFolder(kept);
        return {};
    }
    kv::WriteProtocol(
        kv::FormatText("%d entries left waiting in %s kept in %s", moved, folder.c_str(), kept.c_str()).c_str());
    return kept;
}

}  // namespace document
