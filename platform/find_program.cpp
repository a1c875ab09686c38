#include "platform/find_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/paths.h"

namespace platform {

bool IsExecutableFile(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.c_str(), X_OK) == 0;
}

namespace {

bool HasFolderPart(std::string_view name) {
    return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
           (name.size() >= 2 && name[1] == ':');
}

// An empty folder leaves the name relative to CurrentFolder.
std::string Join(std::string_view folder, std::string_view name) {
    return folder.empty() ? std::string(name) : JoinPath(folder, name);
}

}  // namespace

std::string ProgramName(std::string_view name) {
    std::string s(name);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, ".exe") == 0) s.resize(s.size() - 4);
    return s;
}

std::string FindProgram(std::string_view folder, std::string_view name) {
    // Only the file part is a program name; a folder part keeps its spelling.
    const std::string normalized = NormalizeSeparators(name);
    const size_t slash = normalized.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : normalized.substr(0, slash + 1);
    const std::string file = ProgramName(std::string_view(normalized).substr(prefix.size()));
    if (file.empty()) return "";
    const bool hasFolder = HasFolderPart(name);

    std::string candidate;
    if (IsAbsolutePath(name)) candidate = prefix + file;
    else if (hasFolder) candidate = Join(folder, prefix + file);
    else candidate = Join(folder, file);
    // NativePath finds "UpdCpy" for "updcpy" (case-insensitive lookup of a missing name).
    std::string native = NativePath(candidate);
    if (IsExecutableFile(native)) return FromNativePath(native);
    if (hasFolder) return "";

    // Debian's programs are found on PATH by their plain name; empty entries (the process's
    // working directory) are skipped, as the program never depends on it.
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty()) continue;
        std::string onPath = std::string(dir) + "/" + file;
        if (IsExecutableFile(onPath)) return FromNativePath(onPath);
    }
    return "";
}

}  // namespace platform
