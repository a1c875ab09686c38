#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <vector>

#include "platform/codepage.h"

namespace platform {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrive(std::string_view path) {
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}

bool IsUnc(std::string_view path) {
    return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
           !IsSeparator(path[2]);
}

std::vector<std::string_view> SplitComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i])) ++i;
        std::size_t start = i;
        while (i < path.size() && !IsSeparator(path[i])) ++i;
        if (i > start) parts.push_back(path.substr(start, i - start));
    }
    return parts;
}

// "." and ".." folded on an absolute path, never above "/".
std::string FoldAbsolute(std::string_view path) {
    std::vector<std::string_view> kept;
    for (std::string_view part : SplitComponents(path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    if (kept.empty()) return "/";
    std::string out;
    for (std::string_view part : kept) {
        out += '/';
        out += part;
    }
    return out;
}

std::string EnvValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string WorkingFolderNative() {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    return ec || cwd.empty() ? std::string("/") : cwd;
}

// The working folder as the process found it; nothing in the program changes it.
const std::string& StartFolder() {
    static const std::string folder = FromNativePath(WorkingFolderNative());
    return folder;
}

std::string ExecutableFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return StartFolder();
    return FolderPart(FromNativePath(exe.string()));
}

// A process-wide path value that readers get by reference while another thread may set a
// new one: each value stays alive for the life of the process (they are few), and readers
// load the pointer to the current one.
class PathValue {
public:
    const std::string* Get() const { return current_.load(std::memory_order_acquire); }
    void Set(std::string value) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& kept : values_) {
            if (kept == value) {
                current_.store(&kept, std::memory_order_release);
                return;
            }
        }
        values_.push_back(std::move(value));
        current_.store(&values_.back(), std::memory_order_release);
    }
    // Sets the value once, unless it has been set already.
    template <typename Make>
    const std::string& GetOr(Make make) {
        if (const std::string* p = Get()) return *p;
        std::string value = make();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!current_.load(std::memory_order_acquire)) {
            values_.push_back(std::move(value));
            current_.store(&values_.back(), std::memory_order_release);
        }
        return *current_.load(std::memory_order_acquire);
    }

private:
    std::mutex mutex_;
    std::list<std::string> values_;
    std::atomic<const std::string*> current_{nullptr};
};

PathValue& CurrentFolderValue() {
    static PathValue value;
    return value;
}

PathValue& ProgramFolderValue() {
    static PathValue value;
    return value;
}

std::mutex& WindowsFolderMutex() {
    static std::mutex m;
    return m;
}
std::string& WindowsFolderDefault() {
    static std::string folder;
    return folder;
}

std::string DrivesRoot() {
    std::string root = FromNativePath(EnvValue("KOLVANTO_DRIVES"));
    if (root.empty()) root = "/mnt";
    root = NormalizeSeparators(root);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// The entry of a native folder whose name equals `name` (1252) ignoring case; "" if none.
// The smallest such name wins, so that the choice does not depend on directory order.
std::string FindNoCase(const std::string& folder, std::string_view name) {
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* e = readdir(dir)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (!EqualNoCase1252(FromNativePath(entry), name)) continue;
        if (found.empty() || entry < found) found = entry;
    }
    closedir(dir);
    return found;
}

// Stays with mkdir's error when the folder cannot be made; true when it is there.
bool MakeFolderPrivate(const std::string& native) {
    if (mkdir(native.c_str(), 0700) == 0) return true;
    return errno == EEXIST;
}

bool IsPrivateFolder(const std::string& native) {
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

std::string TempFolderNative() {
    std::string tmp = EnvValue("TMPDIR");
    if (tmp.empty() || tmp[0] != '/') tmp = "/tmp";
    while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
    return tmp;
}

}  // namespace

std::string NormalizeSeparators(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    std::size_t i = 0;
    if (IsUnc(path)) {
        out = "//";
        i = 2;
    }
    bool lastWasSeparator = false;
    for (; i < path.size(); ++i) {
        if (IsSeparator(path[i])) {
            if (!lastWasSeparator) out += '/';
            lastWasSeparator = true;
        } else {
            out += path[i];
            lastWasSeparator = false;
        }
    }
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    if (folder.empty()) return NormalizeSeparators(name);
    std::string joined = NormalizeSeparators(folder);
    std::string tail = NormalizeSeparators(name);
    std::size_t skip = tail.find_first_not_of('/');
    if (skip == std::string::npos) return joined;
    if (joined.back() != '/') joined += '/';
    joined.append(tail, skip);
    return joined;
}

int ComparePathTexts(std::string_view a, std::string_view b, bool noCase, std::size_t count) {
    const auto at = [noCase](std::string_view s, std::size_t i) {
        unsigned char c = i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
        if (c == '/') c = '\\';
        if (noCase && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
        return c;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char x = at(a, i), y = at(b, i);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

bool SamePathText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ComparePathTexts(a, b, true) == 0;
}

bool PathTextBeginsWith(std::string_view path, std::string_view prefix) {
    return !prefix.empty() && path.size() >= prefix.size() && ComparePathTexts(path, prefix, true, prefix.size()) == 0;
}

bool PathInFolder(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.remove_suffix(1);
    const std::size_t cut = path.find_last_of("/\\");
    return !folder.empty() && cut != std::string_view::npos && SamePathText(path.substr(0, cut), folder);
}

void ConvertSlashes(char* path, char character) {
    if (!path) return;
    for (; *path; ++path) {
        if (character == '\\') {
            if (*path == '/') *path = '\\';
        } else if (*path == '\\') {
            *path = character;
        }
    }
}

std::string FileNamePart(std::string_view path) {
    std::size_t start = 0;
    if (HasDrive(path)) start = 2;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsSeparator(path[i])) start = i + 1;
    }
    return std::string(path.substr(start));
}

std::string FolderPart(std::string_view path) {
    std::size_t last = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsSeparator(path[i])) last = i;
    }
    if (last == std::string_view::npos) {
        return HasDrive(path) ? std::string(path.substr(0, 2)) : std::string();
    }
    // Separators before the name belong to neither part; a root keeps its separator.
    std::size_t end = last;
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    if (end == 0) return IsUnc(path) ? std::string() : std::string("/");
    if (end == 2 && HasDrive(path)) return NormalizeSeparators(path.substr(0, 3));
    return NormalizeSeparators(path.substr(0, end));
}

bool IsAbsolutePath(std::string_view path) {
    if (!path.empty() && IsSeparator(path[0])) return true;
    return HasDrive(path) && path.size() >= 3 && IsSeparator(path[2]);
}

const std::string& CurrentFolder() {
    return CurrentFolderValue().GetOr([] { return StartFolder(); });
}

void SetCurrentFolder(const std::string& folder) {
    CurrentFolderValue().Set(FullPath(folder));
}

void InitProgramFolder(const char* argv0) {
    std::string_view arg = argv0 ? argv0 : "";
    if (arg.find('/') == std::string_view::npos) {
        // Started through PATH (or without argv[0]): the file the kernel started.
        ProgramFolderValue().Set(ExecutableFolder());
        return;
    }
    std::string program = FromNativePath(arg);
    if (program[0] != '/') program = StartFolder() + "/" + program;
    ProgramFolderValue().Set(FolderPart(FoldAbsolute(program)));
}

const std::string& ProgramFolder() {
    return ProgramFolderValue().GetOr([] { return ExecutableFolder(); });
}

void SetProgramFolder(const std::string& folder) { ProgramFolderValue().Set(FullPath(folder)); }

std::string MapWindowsPath(std::string_view path) {
    if (HasDrive(path)) {
        std::string mapped = DrivesRoot();
        mapped += '/';
        mapped += static_cast<char>(path[0] | 0x20);
        mapped += '/';
        mapped += path.substr(2);
        return NormalizeSeparators(mapped);
    }
    if (IsUnc(path)) {
        std::string mapped = DrivesRoot();
        mapped += '/';
        mapped += path.substr(2);
        return NormalizeSeparators(mapped);
    }
    return NormalizeSeparators(path);
}

std::string WindowsFolder() {
    std::string fromEnv = EnvValue("KOLVANTO_WINDIR");
    if (!fromEnv.empty()) return FullPath(FromNativePath(fromEnv));
    {
        std::lock_guard<std::mutex> lock(WindowsFolderMutex());
        if (!WindowsFolderDefault().empty()) return WindowsFolderDefault();
    }
    return ProgramFolder() + "/windows";
}

void SetWindowsFolderDefault(const std::string& folder) {
    std::string full = folder.empty() ? std::string() : FullPath(folder);
    std::lock_guard<std::mutex> lock(WindowsFolderMutex());
    WindowsFolderDefault() = full;
}

std::string FullPath(std::string_view path) {
    std::string mapped = MapWindowsPath(path);
    if (mapped.empty() || mapped[0] != '/') mapped = CurrentFolder() + "/" + mapped;
    return FoldAbsolute(mapped);
}

namespace {

// The on-disk name of a full path (UTF-8).
std::string NativeOfFull(std::string full) {
    // A path there as it is spelt needs no look-up of its names in another case: one status
    // call instead of one for each level.
    struct stat st;
    if (full.find('\0') == std::string::npos && lstat(full.c_str(), &st) == 0) return full;
    std::vector<std::string_view> parts = SplitComponents(full);
    std::string native;
    std::size_t i = 0;
    for (; i < parts.size(); ++i) {
        std::string candidate = native + "/" + std::string(parts[i]);
        struct stat st;
        if (lstat(candidate.c_str(), &st) == 0) {
            native = std::move(candidate);
            continue;
        }
        std::string other = FindNoCase(native, FromNativePath(parts[i]));
        if (other.empty()) break;
        native += "/" + other;
    }
    // From the first name that is not there at all, the rest stays as given.
    for (; i < parts.size(); ++i) {
        native += '/';
        native += parts[i];
    }
    return native.empty() ? std::string("/") : native;
}

}  // namespace

std::string NativePath(std::string_view path) { return NativeOfFull(Cp1252ToUtf8(FullPath(path))); }

bool StatNativePath(std::string_view path, struct stat* status) {
    std::string full = Cp1252ToUtf8(FullPath(path));
    // What stat() finds as spelt, lstat() finds too: NativePath gives the path as it is.
    if (full.find('\0') == std::string::npos && stat(full.c_str(), status) == 0) return true;
    return stat(NativeOfFull(std::move(full)).c_str(), status) == 0;
}

std::string FromNativePath(std::string_view native) { return Utf8ToCp1252(native); }

bool ConfinedPath(std::string_view folder, std::string_view name, std::string* out) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (IsSeparator(name[0]) || HasDrive(name)) return false;
    std::string kept;
    for (std::string_view part : SplitComponents(name)) {
        if (part == "..") return false;
        if (part == ".") continue;
        if (!kept.empty()) kept += '/';
        kept += part;
    }
    // Nothing but "." and separators names the folder itself, not something inside it.
    if (kept.empty()) return false;
    *out = JoinPath(folder, kept);
    return true;
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char ch : name)
        if (ch == '/' || ch == '\\' || ch == ':' || ch < 0x20 || ch == 0x7F) return false;
    return true;
}

std::string RuntimeFolder() {
    std::string native = EnvValue("KOLVANTO_RUNTIME_DIR");
    if (native.empty()) {
        std::string xdg = EnvValue("XDG_RUNTIME_DIR");
        if (!xdg.empty() && xdg[0] == '/') {
            native = xdg + "/kolvanto";
        } else {
            native = TempFolderNative() + "/kolvanto-" + std::to_string(geteuid());
        }
    }
    while (native.size() > 1 && native.back() == '/') native.pop_back();

    // Missing levels are made private too; an existing parent is left as it is.
    std::size_t pos = 1;
    while ((pos = native.find('/', pos)) != std::string::npos) {
        std::string level = native.substr(0, pos);
        struct stat st;
        if (stat(level.c_str(), &st) != 0) MakeFolderPrivate(level);
        ++pos;
    }
    MakeFolderPrivate(native);
    if (IsPrivateFolder(native)) return FromNativePath(native);

    // The folder belongs to someone else or others may write into it (a shared temporary
    // folder where another user was first): endpoints there could be faked or removed, so
    // this process uses a fresh private folder of its own instead, made once. Peers started
    // the same way will not meet it there; that is the price of not trusting the folder.
    static std::mutex fallbackMutex;
    static std::string fallback;
    std::lock_guard<std::mutex> lock(fallbackMutex);
    if (fallback.empty() || !IsPrivateFolder(fallback)) {
        std::string pattern = TempFolderNative() + "/kolvanto-" + std::to_string(geteuid()) + "-XXXXXX";
        if (mkdtemp(pattern.data())) fallback = pattern;
    }
    return FromNativePath(fallback);
}

std::string UserTempFolder() {
    const std::string temp = JoinPath(RuntimeFolder(), "temp");
    MakeOwnFolder(temp);
    return temp;
}

std::string ProcessTempFolder() {
    static std::mutex mutex;
    static std::string made;
    std::lock_guard<std::mutex> lock(mutex);
    if (made.empty() || !IsOwnFolder(made)) {
        std::string pattern = NativePath(RuntimeFolder()) + "/temp-XXXXXX";
        made = mkdtemp(pattern.data()) ? FromNativePath(pattern) : std::string();
    }
    return made;
}

namespace {

bool OwnFolderStatus(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool IsOwnFolder(std::string_view path) {
    struct stat st;
    return lstat(NativePath(path).c_str(), &st) == 0 && OwnFolderStatus(st);
}

bool MakeOwnFolder(std::string_view path) {
    const std::string native = NativePath(path);
    // Made 0700 at once: there is no moment in which another account could open it.
    if (mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    return lstat(native.c_str(), &st) == 0 && OwnFolderStatus(st);
}

bool FolderClosedToOthers(const std::string& native) {
    struct stat st;
    if (stat(native.empty() ? "." : native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace platform
