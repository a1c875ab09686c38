#include "document/work_folders.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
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
#include "platform/process.h"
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

void ForgetHeldInboxFiles(const std::string& folder) {
    const std::filesystem::path where = std::filesystem::path(HeldKey(folder));
    std::lock_guard lock(heldMutex);
    std::erase_if(heldFiles, [&](const std::string& held) { return std::filesystem::path(held).parent_path() == where; });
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

namespace {

// How a file of an earlier keeping stands to the waiting file of its name.
enum class EarlierCopy {
    None,  // none there, or another file
    Same,  // the same bytes (or the same file under two names)
    Cut,   // their beginning only
};

EarlierCopy CompareEarlierCopy(const std::string& copy, const std::string& source) {
    const std::int64_t copySize = platform::FileSize(copy), size = platform::FileSize(source);
    if (copySize < 0 || size < 0 || copySize > size) return EarlierCopy::None;
    if (platform::IsSameFile(copy, source)) return copySize == size ? EarlierCopy::Same : EarlierCopy::None;
    std::FILE* a = platform::OpenFile(copy, "rb");
    std::FILE* b = a ? platform::OpenFile(source, "rb") : nullptr;
    bool equal = a && b;
    char x[16384], y[sizeof x];
    for (std::int64_t left = copySize; equal && left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof x));
        equal = std::fread(x, 1, n, a) == n && std::fread(y, 1, n, b) == n && std::memcmp(x, y, n) == 0;
        left -= static_cast<std::int64_t>(n);
    }
    if (a) std::fclose(a);
    if (b) std::fclose(b);
    if (!equal) return EarlierCopy::None;
    return copySize == size ? EarlierCopy::Same : EarlierCopy::Cut;
}

// A keeping the end of a run cut short (a kill) leaves the file it was moving in both places:
// copied whole onto the kept folder's disk with its source not yet gone, linked under both
// names, or copied only part way. True when an earlier kept folder already holds the file
// whole: its source alone goes. A copy cut short goes, the source holding all of it. Either
// folder was never named to the user (the run ended before its box): it goes into *named.
bool KeptBefore(const std::string& keptRoot, const std::string& name, const std::string& source,
                std::set<std::string>* named) {
    for (const platform::FileEntry& k : platform::ListFolder(keptRoot, "*")) {
        if (!k.folder) continue;
        const std::string folder = platform::JoinPath(keptRoot, k.name), copy = platform::JoinPath(folder, name);
        const EarlierCopy earlier = CompareEarlierCopy(copy, source);
        if (earlier == EarlierCopy::Cut && platform::DeleteFile(copy)) {
            kv::WriteProtocol(("Keeping: a copy cut short of " + source + " removed from " + folder).c_str());
            if (!platform::RemoveFolder(folder)) named->insert(folder);  // it holds what was kept before
        }
        if (earlier != EarlierCopy::Same) continue;
        const std::optional<bool> written = platform::FileBeingWritten(source);
        if ((written && *written) || !platform::DeleteFile(source)) return false;
        kv::WriteProtocol(("Keeping: " + source + " was already kept whole in " + folder).c_str());
        named->insert(folder);
        return true;
    }
    return false;
}

}  // namespace

namespace {

std::string UntoldNotePath() { return shell::RootPath("proto/kept-untold"); }

void NoteKeptFolderUntold(const std::string& folder) {
    std::FILE* f = platform::OpenFile(UntoldNotePath(), "ab");
    if (!f) return;
    std::fprintf(f, "%s\n", folder.c_str());
    std::fflush(f);
    std::fclose(f);
}

}  // namespace

std::vector<std::string> UntoldKeptFolders() {
    std::vector<std::string> folders;
    std::string note;
    if (std::FILE* f = platform::OpenFile(UntoldNotePath(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) note.append(buffer, n);
        std::fclose(f);
    }
    for (std::size_t start = 0, end; start < note.size(); start = end + 1) {
        end = note.find('\n', start);
        if (end == std::string::npos) end = note.size();
        const std::string folder = note.substr(start, end - start);
        // Only the root's own kept folders: the note is a file anybody with the root could write.
        const bool kept = platform::PathTextBeginsWith(folder, shell::RootPath("tomoin-kept/")) ||
                          platform::PathTextBeginsWith(folder, shell::RootPath("video-kept/"));
        if (kept && HoldsAFile(folder) && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

void ForgetUntoldKeptFolders() { platform::DeleteFile(UntoldNotePath()); }

std::string KeepWaitingImages(const char* name, const std::string& stamp, int* stayed,
                              const std::function<void()>& handled) {
    const std::string folder = shell::RootPath(name);
    const bool inbox = std::string_view(name) == "tomoin";
    const std::string keptRoot = shell::RootPath(std::string(name) + "-kept");
    std::set<std::string> keptBefore;
    std::vector<std::string> left;
    std::string kept;
    bool made = false, tried = false;
    int moved = 0;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*")) {
        const std::string path = platform::JoinPath(folder, e.name);
        struct Handled {
            const std::function<void()>& call;
            ~Handled() {
                if (call) call();
            }
        } tell{handled};
        if (e.folder && !HoldsAFile(path)) {
            RemoveEmptyFolders(platform::NativePath(path));
            continue;
        }
        if (HeldWhole(path, e.folder)) continue;
        if (!e.folder && KeptBefore(keptRoot, e.name, path, &keptBefore)) continue;
        if (!tried) {
            tried = true;
            const std::string base = shell::RootPath(std::string(name) + "-kept/" + stamp);
            kept = base;
            for (int n = 2; platform::PathExists(kept); ++n) kept = base + "-" + std::to_string(n);
            made = platform::CreateFolders(kept);
            if (made) NoteKeptFolderUntold(kept);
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
    std::string folders;
    for (const std::string& before : keptBefore) folders.append(folders.empty() ? "" : "\n").append(before);
    if (!moved) {
        // A folder that took nothing is named nowhere and goes.
        if (made) platform::RemoveFolder(kept);
        return folders;
    }
    kv::WriteProtocol(
        kv::FormatText("%d entries left waiting in %s kept in %s", moved, folder.c_str(), kept.c_str()).c_str());
    return folders.append(folders.empty() ? "" : "\n").append(kept);
}

}  // namespace document
