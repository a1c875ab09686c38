// Emptying of work folders, folder sizes and the rotation of configuration backups.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <fcntl.h>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/text_utils.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace kv {
namespace {

using namespace file_detail;

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.empty() || text.size() < prefix.size()) return false;
    std::string head = text.substr(0, prefix.size());
    std::string p = prefix;
    return ComparePathsNoCase(head.data(), p.data()) == 0;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    std::string x = a;
    std::string y = b;
    return ComparePathsNoCase(x.data(), y.data()) == 0;
}

// The folder with links resolved as far as it exists ("" when that fails).
std::string ResolvedFolder(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(platform::NativePath(folder), ec);
    return ec ? std::string() : platform::FromNativePath(p.string());
}

// The guards of Purge and ClearDir. The system folders (the Windows folder and everything
// below it, and the file-system root) and RootFolder are refused, by their text and by the
// folder they really are, so that "..", links and doubled separators do not slip past.
bool Refused(const std::string& folder, const char* systemCode, const char* systemText, const char* userCode,
             const char* userText, bool refuseAboveRoot) {
    const std::string given = folder;
    const std::string full = platform::FullPath(given);
    const std::string real = ResolvedFolder(given);
    const std::string windows = platform::FullPath(platform::WindowsFolder());
    const std::string windowsReal = ResolvedFolder(windows);
    const bool system = StartsWithNoCase(given, platform::WindowsFolder()) || StartsWithNoCase(full, windows) ||
                        (!windowsReal.empty() && StartsWithNoCase(real, windowsReal)) || full == "/" ||
                        real == "/" || real.empty();
    if (system) {
        ShowCodedMessage(systemCode, systemText, "");
        return true;
    }
    const std::string root = RootFolderText();
    if (!root.empty()) {
        const std::string rootReal = ResolvedFolder(root);
        // Clearing a folder that holds RootFolder would empty the root's own sub-folders.
        const bool aboveRoot = refuseAboveRoot && !rootReal.empty() &&
                               (real == "/" || (rootReal.size() > real.size() && rootReal.compare(0, real.size(), real) == 0 &&
                                                rootReal[real.size()] == '/'));
        if (EqualNoCase(given, root) || EqualNoCase(full, platform::FullPath(root)) ||
            (!rootReal.empty() && real == rootReal) || aboveRoot) {
            ShowCodedMessage(userCode, userText, "");
            return true;
        }
    }
    return false;
}

// Deletes one entry (a file, or a link, which goes itself); one more try after 100 ms.
// errno of the last failure in *error.
bool DeleteEntry(const std::string& path, int* error) {
    MakeWritable(path);
    if (!platform::PathExists(path) && !IsLink(path)) return true;
    errno = 0;
    if (platform::DeleteFile(path)) return true;
    platform::Sleep(100);
    MakeWritable(path);
    errno = 0;
    if (platform::DeleteFile(path)) return true;
    *error = errno;
    return false;
}

void WarnDelete(const char* code, const char* folder, const std::string& name, int error) {
    ShowCodedText(code,
                  FormatText(Translate("Delete: %s\\%s\nError: %s\nWorkingDir: %s"), folder, name.c_str(),
                             ErrorText(error).c_str(), platform::CurrentFolder().c_str()),
                  "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
}

bool Listable(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator probe(platform::NativePath(folder), ec);
    return !ec;
}

// -1 when a folder of the tree cannot be listed: a sum without it would be too small.
std::int64_t FolderSize(const std::string& folder, std::set<std::string>* visited, int depth) {
    // Each real folder counts once: a link back up the tree ends the walk there.
    const std::string real = ResolvedFolder(folder);
    if (real.empty() || !visited->insert(real).second || depth > 512) return 0;
    if (!Listable(folder)) return -1;
    std::int64_t sum = 0;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*")) {
        if (e.folder) {
            const std::int64_t below = FolderSize(platform::JoinPath(folder, e.name), visited, depth + 1);
            if (below < 0) return -1;
            sum += below;
        } else {
            sum += static_cast<std::int64_t>(e.size);
        }
    }
    return sum;
}

}  // namespace

void Purge(const char* folder, const char* pattern) {
    if (!folder || !*folder || !pattern || !*pattern) return;
    if (Refused(folder, "11290", "Purge in windows directory!", "11293", "Purge in user directory!", false)) return;
    bool first = true;
    for (const platform::FileEntry& e : platform::ListFolder(folder, pattern)) {
        // A link to a folder is listed as a folder too and stays.
        if (e.folder) continue;
        int error = 0;
        if (!DeleteEntry(platform::JoinPath(folder, e.name), &error)) {
            WarnDelete(first ? "11229" : "12131", folder, e.name, error);
        }
        first = false;
    }
}

void ClearDir(const char* folder) {
    if (!folder || !*folder) return;
    // The clearing runs from RootFolder, so a relative name means the folder below it; the
    // guard must judge that folder, not the one below the current folder.
    const std::string root = RootFolderText();
    const std::string target =
        platform::IsAbsolutePath(folder) || root.empty() ? std::string(folder) : platform::JoinPath(root, folder);
    if (Refused(target, "11292", "ClearDir in windows directory!", "11294", "ClearDir in user directory!", true))
        return;
    ChangeToRootFolder();
    std::fflush(nullptr);
    bool afterFirstFile = false;
    for (const platform::FileEntry& e : platform::ListFolder(target, "*")) {
        const std::string path = platform::JoinPath(target, e.name);
        int error = 0;
        if (e.folder && !IsLink(path)) {
            Purge(path.c_str(), "*.*");
            platform::Sleep(50);
            MakeWritable(path);
            ChangeToRootFolder();
            bool removed = !platform::FolderExists(path);
            if (!removed) {
                errno = 0;
                removed = platform::RemoveFolder(path);
                if (!removed) {
                    platform::Sleep(100);
                    MakeWritable(path);
                    errno = 0;
                    removed = platform::RemoveFolder(path);
                    error = errno;
                }
            }
            if (!removed) WarnDelete(afterFirstFile ? "12133" : "11230", folder, e.name, error);
        } else {
            // A file, or a link (to a file or a folder), which is removed and not followed.
            if (!DeleteEntry(path, &error)) WarnDelete(afterFirstFile ? "12134" : "12132", folder, e.name, error);
            afterFirstFile = true;
        }
    }
}

std::int64_t GetFolderSize(const char* folder) {
    if (!folder || !platform::FolderExists(folder)) return -1;
    std::set<std::string> visited;
    return FolderSize(folder, &visited, 0);
}

const char* FindAccessibleFile(const char* folder) {
    thread_local char result[kMaxPath];
    result[0] = '\0';
    if (!folder) return result;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*")) {
        if (e.folder) continue;
        const std::string path = platform::JoinPath(folder, e.name);
        // A cut path would name another file.
        if (path.size() >= sizeof result || !platform::ReadableAndWritable(path)) continue;
        std::memcpy(result, path.c_str(), path.size() + 1);
        break;
    }
    return result;
}

// Counts the "????????_inis.zip" sets; with ten or more the set with the smallest number
// goes ("%u_inis.zip", "_txts", "_cfgs", "_dini", "_dorx"), again while more than ten remain.
void PruneIniBackups(const char* folder) {
    if (!folder) return;
    std::size_t previous = SIZE_MAX;
    for (bool firstPass = true;; firstPass = false) {
        const auto sets = platform::ListFolder(folder, "????????_inis.zip");
        const std::size_t count = sets.size();
        if (firstPass ? count < 10 : count <= 10) return;
        // A set whose name is not its plain number cannot be deleted by number; stop rather
        // than count the same sets for ever.
        if (count >= previous) return;
        previous = count;
        unsigned long smallest = ULONG_MAX;
        for (const platform::FileEntry& e : sets) {
            const unsigned long n = std::strtoul(e.name.c_str(), nullptr, 10);
            if (n < smallest) smallest = n;
        }
        for (const char* kind : {"inis", "txts", "cfgs", "dini", "dorx"}) {
            char name[64];
            std::snprintf(name, sizeof name, "%lu_%s.zip", smallest, kind);
            const std::string path = platform::JoinPath(folder, name);
            MakeWritable(path);
            platform::DeleteFile(path);
        }
    }
}

}  // namespace kv
