#include "base/settings_file.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/whole_file.h"

namespace kv {

namespace {

IniCacheEntry g_cache[kIniSlotCount];

constexpr int kResolvePasses = 10;
constexpr unsigned kResolvePauseMs = 100;
constexpr int kOpenAttempts = 16;
constexpr unsigned kOpenPauseMs = 300;
constexpr int kLockRetries = 15;
constexpr unsigned kLockPauseMs = 300;
constexpr int kTemporaryNames = 99;  // ".0" to ".98"
// A file that cannot be replaced ends the save after a few seconds of retries.
constexpr int kReplaceAttempts = 300;
constexpr unsigned kReplacePauseMs = 10;

// Case folding of names: ASCII capitals and the OEM capitals Ä, Ö, Ü.
unsigned char Fold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + ('a' - 'A'));
    switch (c) {
        case 0x8E: return 0x84;
        case 0x99: return 0x94;
        case 0x9A: return 0x81;
        default: return c;
    }
}

// When text[from...] is `name`, blanks and the terminator: the offset behind the terminator.
long MatchName(std::string_view text, size_t from, const char* name, char terminator) {
    size_t i = from;
    for (const char* n = name; *n; ++n, ++i) {
        if (i >= text.size() ||
            Fold(static_cast<unsigned char>(text[i])) != Fold(static_cast<unsigned char>(*n)))
            return -1;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] != terminator) return -1;
    return static_cast<long>(i + 1);
}

bool SectionMatches(std::string_view text, const char* section) {
    return !text.empty() && text[0] == '[' && MatchName(text, 1, section, ']') >= 0;
}

// The value of a key line named `key` (leading blanks skipped), or false.
bool KeyValue(std::string_view text, const char* key, std::string_view* value) {
    long at = MatchName(text, 0, key, '=');
    if (at < 0) return false;
    size_t i = static_cast<size_t>(at);
    while (i < text.size() && text[i] == ' ') ++i;
    *value = text.substr(i);
    return true;
}

int Classify(std::string_view text) {
    if (text.empty() || text[0] == '#' || text[0] == ';') return kIniCommentLine;
    if (text[0] == '[') return kIniSectionLine;
    return kIniKeyLine;
}

std::string_view DropLeadingBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    return text.substr(i);
}

std::string_view DropTrailingBlanks(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return text.substr(0, n);
}

// Calls f(line) for every line of the data: a line ends at CR, LF, CR LF or the end, and
// longer lines come as pieces of at most kIniMaxLineLength characters. f returns false to stop.
template <typename F>
void ForEachLine(std::string_view data, F f) {
    size_t pos = 0;
    const size_t n = data.size();
    while (pos < n) {
        size_t start = pos;
        while (pos < n && data[pos] != '\r' && data[pos] != '\n' &&
               pos - start < static_cast<size_t>(kIniMaxLineLength))
            ++pos;
        std::string_view line = data.substr(start, pos - start);
        if (pos < n) {
            if (data[pos] == '\r') {
                ++pos;
                if (pos < n && data[pos] == '\n') ++pos;
            } else if (data[pos] == '\n') {
                ++pos;
            }
        }
        if (!f(line)) return;
    }
}

bool ReadAll(std::FILE* file, std::string* data) {
    data->clear();
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    char chunk[32768];
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, file);
        data->append(chunk, n);
        if (n < sizeof chunk) return !std::ferror(file);
    }
}

void CopyCut(std::string_view text, char* destination, int destinationSize) {
    if (!destination || destinationSize <= 0) return;
    size_t n = text.size();
    if (n > static_cast<size_t>(destinationSize - 1)) n = static_cast<size_t>(destinationSize - 1);
    if (n > 0) std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

void CopyDefault(const char* defaultText, char* destination, int destinationSize) {
    if (defaultText && *defaultText) CopyCut(defaultText, destination, destinationSize);
}

// atoi, saturating instead of overflowing.
int DecimalValue(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Line breaks inside a text written as one line would turn into lines of their own on the
// next read, out of step with the cache that wrote them.
std::string OneLine(const char* text) {
    std::string s;
    for (const char* p = text; *p; ++p)
        if (*p != '\r' && *p != '\n') s.push_back(*p);
    return s;
}

// ---- the cache -------------------------------------------------------------------------------

bool SlotInUse(const IniCacheEntry& e) { return e.file != nullptr || e.createdNew != 0; }

IniCacheEntry* Slot(int handle) {
    if (handle < 0 || handle >= kIniSlotCount) return nullptr;
    IniCacheEntry* e = &g_cache[handle];
    return SlotInUse(*e) ? e : nullptr;
}

IniLine* LineAt(const IniCacheEntry& e, int index) {
    return static_cast<IniLine*>(e.lines.items[index]);
}

std::string_view LineText(const IniLine* line) {
    return line->text ? std::string_view(line->text, static_cast<size_t>(line->length))
                      : std::string_view();
}

bool SetLineText(IniLine* line, std::string_view text) {
    char* copy = nullptr;
    if (!text.empty()) {
        copy = static_cast<char*>(std::malloc(text.size() + 1));
        if (!copy) return false;
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    std::free(line->text);
    line->text = copy;
    line->length = static_cast<int>(text.size());
    return true;
}

// A new line at `index` (at the end when index >= count); its index, or -1.
int InsertLine(IniCacheEntry& e, int index, int kind, std::string_view text) {
    IniLine line;
    line.kind = kind;
    if (!SetLineText(&line, text)) return -1;
    if (index > e.lines.count) index = e.lines.count;
    if (!ListInsert(&e.lines, &line, index, 0)) {
        std::free(line.text);
        return -1;
    }
    return index;
}

void RemoveLines(IniCacheEntry& e, int index, int count) {
    for (int i = 0; i < count && index < e.lines.count; ++i) {
        std::free(LineAt(e, index)->text);
        ListRemove(&e.lines, index);
    }
}

void FreeLines(IniCacheEntry& e) {
    for (int i = 0; i < e.lines.count; ++i) std::free(LineAt(e, i)->text);
    ListFree(&e.lines);
}

// Links every section line to the next one; the last gets 0.
void LinkSections(IniCacheEntry& e) {
    int previous = -1;
    for (int i = 0; i < e.lines.count; ++i) {
        IniLine* line = LineAt(e, i);
        line->nextSection = 0;
        if (line->kind != kIniSectionLine) continue;
        if (previous >= 0) LineAt(e, previous)->nextSection = i;
        previous = i;
    }
}

int FirstSection(const IniCacheEntry& e) {
    for (int i = 0; i < e.lines.count; ++i)
        if (LineAt(e, i)->kind == kIniSectionLine) return i;
    return -1;
}

int FindSection(const IniCacheEntry& e, const char* section, int start) {
    int index = start == 0 ? FirstSection(e) : start;
    while (index >= 0 && index < e.lines.count) {
        const IniLine* line = LineAt(e, index);
        if (line->kind != kIniSectionLine) return -1;
        if (SectionMatches(LineText(line), section)) return index;
        if (line->nextSection == 0) return -1;
        index = line->nextSection;
    }
    return -1;
}

// The end of a section's lines: the next section line, or the end of the file.
int SectionEnd(const IniCacheEntry& e, int sectionIndex) {
    int next = LineAt(e, sectionIndex)->nextSection;
    return next > sectionIndex ? next : e.lines.count;
}

int FindKey(const IniCacheEntry& e, int sectionIndex, const char* key, std::string_view* value) {
    int end = SectionEnd(e, sectionIndex);
    std::string_view found;
    for (int i = sectionIndex + 1; i < end; ++i) {
        const IniLine* line = LineAt(e, i);
        if (line->kind == kIniKeyLine && KeyValue(LineText(line), key, &found)) {
            if (value) *value = found;
            return i;
        }
    }
    return -1;
}

void Unlock(std::FILE* file, bool readOnly);

void ReleaseFile(IniCacheEntry& e) {
    if (!e.file) return;
    if (e.lockHeld) Unlock(e.file, e.readOnly != 0);
    std::fclose(e.file);
    e.file = nullptr;
    e.lockHeld = 0;
}

void ResetSlot(IniCacheEntry& e) {
    ReleaseFile(e);
    FreeLines(e);
    e = IniCacheEntry{};
}

// Byte 0 of the file, and on a descriptor that may only read (where the byte lock can only be
// shared, so two readers would both hold it) the whole file as well: one handle at a time.
bool TryLock(std::FILE* file, bool readOnly) {
    const int fd = platform::FileDescriptorOf(file);
    if (readOnly && !platform::TryLockWholeFile(fd)) return false;
    if (platform::TryLockRange(fd, 0, 1)) return true;
    if (readOnly) platform::UnlockWholeFile(fd);
    return false;
}

// The file's own read-only attribute: no write permission for its owner.
bool HasReadOnlyAttribute(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(platform::NativePath(path), ec);
    return !ec && (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

// Opens the file read-write, else read-only; the flag says which.
std::FILE* OpenForCache(const std::string& path, bool* readOnly) {
    *readOnly = false;
    std::FILE* file = platform::OpenFile(path, "r+b");
    if (!file) {
        file = platform::OpenFile(path, "rb");
        *readOnly = true;
    }
    return file;
}

// A save replaces the file by a new one: a lock taken on the file it replaced guards nothing.
bool StillAtPath(std::FILE* file, const std::string& path) {
    struct stat held {}, named {};
    return ::fstat(platform::FileDescriptorOf(file), &held) == 0 &&
           ::stat(platform::NativePath(path).c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

void Unlock(std::FILE* file, bool readOnly) {
    const int fd = platform::FileDescriptorOf(file);
    platform::UnlockRange(fd, 0, 1);
    if (readOnly) platform::UnlockWholeFile(fd);
}

// Opens the file read-write (else read-only) and locks byte 0, with the bounded retries. A
// lock won on a file that another save replaced meanwhile is given up for the new file.
int OpenAndLock(const std::string& path, std::FILE** out, bool* readOnly) {
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt > 0) platform::Sleep(kOpenPauseMs);
        file = OpenForCache(path, readOnly);
        if (file || !platform::FileExists(path)) break;
    }
    if (!file) return -1;
    int replaced = 0;
    for (int retry = 0; retry <= kLockRetries;) {
        if (TryLock(file, *readOnly)) {
            if (StillAtPath(file, path)) {
                *out = file;
                return 0;
            }
            Unlock(file, *readOnly);
            std::fclose(file);
            file = OpenForCache(path, readOnly);
            if (!file) return -1;
            if (++replaced <= kLockRetries) continue;
        }
        if (++retry <= kLockRetries) platform::Sleep(kLockPauseMs);
    }
    std::fclose(file);
    return -2;
}

bool WholeCopyOfCutFile(const std::string& path, const std::string& data, std::string* copyPath,
                        std::string* copy);
bool ReplaceByCopy(const std::string& copy, const std::string& path);
void HoldReplacement(IniCacheEntry& e);

bool LoadLines(IniCacheEntry& e) {
    std::string data;
    if (!ReadAll(e.file, &data)) return false;
    std::string copyPath, copy;
    if (WholeCopyOfCutFile(e.path, data, &copyPath, &copy)) {
        data.swap(copy);
        // The copy takes the file's place, as the interrupted save would have done.
        if (!e.readOnly && !HasReadOnlyAttribute(e.path) && ReplaceByCopy(copyPath, e.path)) HoldReplacement(e);
    }
    bool ok = true;
    ForEachLine(data, [&](std::string_view raw) {
        std::string_view text = DropLeadingBlanks(raw);
        ok = InsertLine(e, e.lines.count, Classify(text), text) >= 0;
        return ok;
    });
    LinkSections(e);
    return ok;
}

// The file's new content; trailing blanks leave the cached lines too.
std::string RenderLines(IniCacheEntry& e) {
    std::string out;
    for (int i = 0; i < e.lines.count; ++i) {
        IniLine* line = LineAt(e, i);
        std::string_view text = DropTrailingBlanks(LineText(line));
        if (line->text && text.size() != static_cast<size_t>(line->length)) {
            line->length = static_cast<int>(text.size());
            line->text[line->length] = '\0';
        }
        out.append(text);
        out.push_back('\n');
    }
    return out;
}

// The keys whose values are secrets: the passwords of the send targets and of the practice
// table's FTP logins, and the CR reader database's login. `numbered`: the key is the name
// followed by a number.
struct SecretKey {
    const char* section;
    const char* name;
    bool numbered;
};
constexpr SecretKey kSecretKeys[] = {
    {"SendTo", "Pass", true}, {"MULTIPRX", "prxpwd", true}, {"DAVEZO", "LOGIN", false}, {"DAVEZO", "PASSWORD", false}};

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool IsSecretKey(std::string_view section, std::string_view key) {
    for (const SecretKey& s : kSecretKeys) {
        if (!SameName(section, s.section)) continue;
        const std::string_view name = s.name;
        if (!s.numbered) {
            if (SameName(key, name)) return true;
            continue;
        }
        if (key.size() <= name.size() || !SameName(key.substr(0, name.size()), name)) continue;
        bool digits = true;
        for (char c : key.substr(name.size())) digits = digits && c >= '0' && c <= '9';
        if (digits) return true;
    }
    return false;
}

// Whether the content gives one of the secret keys a value.
bool HoldsSecret(std::string_view content) {
    std::string_view section;
    bool secret = false;
    ForEachLine(content, [&](std::string_view raw) {
        const std::string_view text = DropLeadingBlanks(raw);
        const int kind = Classify(text);
        if (kind == kIniSectionLine) {
            const size_t close = text.find(']');
            section = DropTrailingBlanks(text.substr(1, close == std::string_view::npos ? text.size() - 1 : close - 1));
        } else if (kind == kIniKeyLine) {
            const size_t equals = text.find('=');
            if (equals == std::string_view::npos) return true;
            const std::string_view value = DropLeadingBlanks(DropTrailingBlanks(text.substr(equals + 1)));
            secret = !value.empty() && IsSecretKey(section, DropTrailingBlanks(text.substr(0, equals)));
        }
        return !secret;
    });
    return secret;
}

// IniWriteLines: 0, -2 when the file cannot be created, -4 on a write error. Whole or not at
// all: the lines go to a temporary beside the file and replace it only when complete, so a
// kill or a full disk leaves the old file. The file keeps its permissions; one that holds a
// secret is for its owner only, whether it is new or was readable by others before.
int WriteLines(const std::string& path, const std::string& content) {
    platform::WholeFileOptions options;
    if (HoldsSecret(content)) {
        options.mode = 0600;
        options.keepMode = false;
    }
    platform::WholeFileWriter writer;
    if (!writer.Open(path, options)) return -2;
    return writer.Write(content) && writer.Commit() ? 0 : -4;
}

std::int64_t ModifiedNanoseconds(const std::string& path) {
    struct stat st {};
    if (::stat(platform::NativePath(path).c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A save writes its complete copy "<file>.<n>" (the first free n) before it rewrites the file.
// A save of an older run killed during the rewrite left the file empty or cut there, with the
// copy whole beside it: the file is then a proper beginning of that copy, and the copy is not
// newer than the file. That copy's path and content, or false.
bool WholeCopyOfCutFile(const std::string& path, const std::string& data, std::string* copyPath,
                        std::string* copy) {
    const std::int64_t fileTime = ModifiedNanoseconds(path);
    bool found = false;
    for (int n = 0; n < kTemporaryNames; ++n) {
        const std::string candidate = path + "." + std::to_string(n);
        if (!platform::FileExists(candidate)) break;
        std::FILE* file = platform::OpenFile(candidate, "rb");
        if (!file) continue;
        std::string bytes;
        const bool read = ReadAll(file, &bytes);
        std::fclose(file);
        if (!read || bytes.size() <= data.size() || bytes.back() != '\n' ||
            bytes.compare(0, data.size(), data) != 0 || ModifiedNanoseconds(candidate) > fileTime)
            continue;
        *copyPath = candidate;
        *copy = std::move(bytes);
        found = true;
    }
    return found;
}

// Puts the complete copy in the file's place in one step, so that the file is never missing.
bool ReplaceByCopy(const std::string& copy, const std::string& path) {
    return std::rename(platform::NativePath(copy).c_str(), platform::NativePath(path).c_str()) == 0;
}

// After the file was replaced: the handle locks and holds the new file before it lets the old
// one go, so that a workstation waiting for the old one's lock finds the new one held.
void HoldReplacement(IniCacheEntry& e) {
    bool readOnly = false;
    std::FILE* file = OpenForCache(e.path, &readOnly);
    if (file && !TryLock(file, readOnly)) {
        std::fclose(file);
        file = nullptr;
    }
    ReleaseFile(e);
    if (!file) {
        e.createdNew = 1;  // holds no file: the next save writes the file anew
        return;
    }
    e.file = file;
    e.lockHeld = 1;
    e.createdNew = 0;
    e.readOnly = readOnly ? 1 : 0;
}

// IniScanFile: the one-off lookup, without lock.
bool ScanFile(const char* fileName, const char* section, const char* key, std::string* value) {
    std::string path;
    if (!IniResolvePath(fileName, &path)) return false;
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) return false;
    std::string data;
    bool read = ReadAll(file, &data);
    std::fclose(file);
    if (!read) return false;
    std::string copyPath, copy;
    if (WholeCopyOfCutFile(path, data, &copyPath, &copy)) data.swap(copy);
    bool inSection = false;
    bool found = false;
    ForEachLine(data, [&](std::string_view raw) {
        std::string_view text = DropLeadingBlanks(raw);
        int kind = Classify(text);
        if (kind == kIniSectionLine) {
            if (inSection) return false;
            inSection = SectionMatches(text, section);
        } else if (kind == kIniKeyLine && inSection) {
            std::string_view v;
            if (KeyValue(text, key, &v)) {
                value->assign(DropTrailingBlanks(v));
                found = true;
                return false;
            }
        }
        return true;
    });
    return found;
}

}  // namespace

// ---- name resolution -------------------------------------------------------------------------

int IniResolvePath(const char* name, std::string* resolved) {
    resolved->clear();
    if (!name || !*name) return 0;
    std::string n(name);
    const bool isPath = n.find_first_of("/\\") != std::string::npos || (n.size() >= 2 && n[1] == ':');
    if (n.find('.') == std::string::npos) n += ".ini";
    const std::string inIni = "ini/" + n;
    const bool once = n.rfind("//", 0) == 0 || n.rfind("\\\\", 0) == 0;
    for (int pass = 0; pass < kResolvePasses; ++pass) {
        if (!isPath && platform::FileExists(inIni)) {
            *resolved = inIni;
            return 1;
        }
        if (platform::FileExists(n)) {
            *resolved = n;
            return 1;
        }
        if (once) break;
        platform::Sleep(kResolvePauseMs);
    }
    *resolved = isPath ? n : inIni;
    return platform::FileExists(*resolved) ? 1 : 0;
}

// ---- one-off access --------------------------------------------------------------------------

int IniReadString(const char* section, const char* key, const char* defaultText,
                  char* destination, int destinationSize, const char* fileName) {
    if (destination && destinationSize > 0) destination[0] = '\0';
    if (!section || !*section || !key || !*key) return 0;
    std::string value;
    if (fileName && ScanFile(fileName, section, key, &value)) {
        CopyCut(value, destination, destinationSize);
        return 1;
    }
    CopyDefault(defaultText, destination, destinationSize);
    return 0;
}

int IniReadString(const char* section, const char* key, const char* defaultText,
                  std::string* destination, const char* fileName) {
    destination->clear();
    if (!section || !*section || !key || !*key) return 0;
    if (fileName && ScanFile(fileName, section, key, destination)) return 1;
    if (defaultText) destination->assign(defaultText);
    return 0;
}

int IniReadInt(const char* section, const char* key, int defaultValue, const char* fileName) {
    if (!section || !*section || !key || !*key) return 0;
    char buffer[30];
    if (!IniReadString(section, key, nullptr, buffer, sizeof buffer, fileName)) return defaultValue;
    return DecimalValue(buffer);
}

int IniWriteString(const char* section, const char* key, const char* value, const char* fileName) {
    if (!section || !fileName) return 0;
    if (key && !*key) return 0;  // only a null key means the whole section
    int handle = IniOpen(fileName);
    if (handle < 0) return 0;
    int changed = (!key || !value) ? IniDeleteEntry(handle, section, key, 0)
                                   : IniSetString(handle, section, key, value, 0, 0);
    int saved = IniClose(handle);
    return changed >= 0 && saved == 0 ? 1 : 0;
}

// ---- cached access ---------------------------------------------------------------------------

int IniOpen(const char* fileName) {
    if (!fileName || !*fileName) return -1;
    int handle = -1;
    for (int i = 0; i < kIniSlotCount && handle < 0; ++i)
        if (!SlotInUse(g_cache[i])) handle = i;
    if (handle < 0) return -3;

    IniCacheEntry& e = g_cache[handle];
    ResetSlot(e);
    std::string path;
    bool found = IniResolvePath(fileName, &path) != 0;
    if (path.size() >= sizeof e.path) return -1;
    if (!ListInit(&e.lines, kIniLineGrowthStep, static_cast<int>(sizeof(IniLine)))) return -1;
    std::memcpy(e.path, path.c_str(), path.size() + 1);
    if (!found) {
        e.createdNew = 1;
        return handle;
    }
    std::FILE* file = nullptr;
    bool readOnly = false;
    int rc = OpenAndLock(path, &file, &readOnly);
    if (rc < 0) {
        ResetSlot(e);
        return rc;
    }
    e.file = file;
    e.lockHeld = 1;
    e.readOnly = readOnly ? 1 : 0;
    if (!LoadLines(e)) {
        ResetSlot(e);
        return -1;
    }
    return handle;
}

int IniFindLine(int handle, const char* section, const char* key, int start) {
    IniCacheEntry* e = Slot(handle);
    if (!e || !section) return -1;
    int sectionIndex = FindSection(*e, section, start);
    if (sectionIndex < 0 || !key || !*key) return sectionIndex;
    return FindKey(*e, sectionIndex, key, nullptr);
}

namespace {

// The line index of a key (or of the section, without a key) and the key's value; -1 when
// missing.
int LookUpValue(int handle, const char* section, const char* key, int start, std::string_view* value) {
    IniCacheEntry* e = Slot(handle);
    if (!e || !section) return -1;
    int index = FindSection(*e, section, start);
    if (index >= 0 && key && *key) index = FindKey(*e, index, key, value);
    return index;
}

}  // namespace

int IniGetString(int handle, const char* section, const char* key, char* destination,
                 int destinationSize, const char* defaultText, int start) {
    if (destination && destinationSize > 0) destination[0] = '\0';
    std::string_view value;
    const int index = LookUpValue(handle, section, key, start, &value);
    if (index < 0) {
        CopyDefault(defaultText, destination, destinationSize);
        return -1;
    }
    CopyCut(value, destination, destinationSize);
    return index;
}

int IniGetString(int handle, const char* section, const char* key, std::string* destination,
                 const char* defaultText, int start) {
    destination->clear();
    std::string_view value;
    const int index = LookUpValue(handle, section, key, start, &value);
    if (index < 0) {
        if (defaultText) destination->assign(defaultText);
        return -1;
    }
    destination->assign(value);
    return index;
}

int IniGetInt(int handle, const char* section, const char* key, int defaultValue, int start) {
    char buffer[30];
    if (IniGetString(handle, section, key, buffer, sizeof buffer, nullptr, start) < 0)
        return defaultValue;
    return DecimalValue(buffer);
}

int IniSetString(int handle, const char* section, const char* key, const char* value, int start,
                 int mode) {
    IniCacheEntry* e = Slot(handle);
    if (!e || !section || !key || !*key) return -1;
    const std::string keyLine = OneLine(key) + "=" + OneLine(value ? value : "");

    int sectionIndex = FindSection(*e, section, start);
    if (sectionIndex < 0) {
        if (mode != 0) return -1;
        std::string sectionLine = OneLine(section);
        sectionLine.insert(sectionLine.begin(), '[');
        sectionLine.push_back(']');
        if (InsertLine(*e, e->lines.count, kIniSectionLine, sectionLine) < 0) return -1;
        int index = InsertLine(*e, e->lines.count, kIniKeyLine, keyLine);
        LinkSections(*e);
        if (index < 0) return -1;
        e->dirty = 1;
        return index;
    }
    int keyIndex = FindKey(*e, sectionIndex, key, nullptr);
    if (keyIndex >= 0) {
        if (!SetLineText(LineAt(*e, keyIndex), keyLine)) return -1;
        e->dirty = 1;
        return keyIndex;
    }
    if (mode == 2) return -1;

    int at = e->lines.count;
    if (LineAt(*e, sectionIndex)->nextSection != 0) {
        // Comment and blank lines closing a section stay behind the new key.
        at = sectionIndex + 1;
        for (int i = sectionIndex + 1; i < SectionEnd(*e, sectionIndex); ++i)
            if (LineAt(*e, i)->kind != kIniCommentLine) at = i + 1;
    }
    int index = InsertLine(*e, at, kIniKeyLine, keyLine);
    if (index < 0) return -1;
    LinkSections(*e);
    e->dirty = 1;
    return index;
}

int IniDeleteEntry(int handle, const char* section, const char* key, int start) {
    IniCacheEntry* e = Slot(handle);
    if (!e || !section) return -1;
    int sectionIndex = FindSection(*e, section, start);
    if (sectionIndex < 0) return -1;
    int index = sectionIndex;
    int count = 1;
    if (key && *key) {
        index = FindKey(*e, sectionIndex, key, nullptr);
        if (index < 0) return -1;
    } else {
        count = SectionEnd(*e, sectionIndex) - sectionIndex;
    }
    RemoveLines(*e, index, count);
    LinkSections(*e);
    e->dirty = 1;
    return index;
}

int IniNextSection(int handle, std::string* destination, int index) {
    destination->clear();
    IniCacheEntry* e = Slot(handle);
    if (!e) return -1;
    int found = -1;
    if (index < 0) {
        found = FirstSection(*e);
    } else if (index < e->lines.count) {
        const IniLine* line = LineAt(*e, index);
        if (line->kind == kIniSectionLine) {
            found = line->nextSection != 0 ? line->nextSection : -1;
        } else {
            for (int i = index; i < e->lines.count && found < 0; ++i)
                if (LineAt(*e, i)->kind == kIniSectionLine) found = i;
        }
    }
    if (found < 0) return -1;
    // Between '[' and the line's last character; the line's own trailing blanks do not count.
    std::string_view text = DropTrailingBlanks(LineText(LineAt(*e, found)));
    std::string_view name = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
    destination->assign(DropTrailingBlanks(name));
    return found;
}

int IniNextSection(int handle, char* destination, int index, int destinationSize) {
    std::string name;
    int found = IniNextSection(handle, &name, index);
    if (destination && destinationSize > 0) {
        destination[0] = '\0';
        if (found >= 0) CopyCut(name, destination, destinationSize);
    }
    return found;
}

int IniSave(int handle) {
    IniCacheEntry* e = Slot(handle);
    if (!e) return -1;
    const std::string content = RenderLines(*e);
    std::string path(e->path);

    if (e->createdNew) {
        int rc = WriteLines(path, content);
        if (rc == -2 && path.rfind("ini", 0) == 0 && path.size() > 4) {
            path.erase(0, 4);
            rc = WriteLines(path, content);
            if (rc == 0) std::memcpy(e->path, path.c_str(), path.size() + 1);
        }
        if (rc == 0) e->dirty = 0;
        return rc;
    }

    std::string temporary;
    for (int n = 0; n < kTemporaryNames && temporary.empty(); ++n) {
        std::string candidate = path + "." + std::to_string(n);
        if (!platform::PathExists(candidate)) temporary = candidate;
    }
    if (temporary.empty()) return -1;
    // The complete new content first; a failure here leaves the file as it was.
    const int rc = WriteLines(temporary, content);
    if (rc != 0) return rc;

    // A file that may only be read is neither rewritten nor replaced (deleting it would
    // succeed wherever its folder may be written); the new content stays in the temporary file.
    if (e->readOnly || HasReadOnlyAttribute(path)) return -5;

    // The file is replaced whole; the handle keeps its lock until the new file is complete
    // and held, so a workstation waiting for it reads the new lines, never half of them.
    if (WriteLines(path, content) == 0) {
        platform::DeleteFile(temporary);
        e->dirty = 0;
        HoldReplacement(*e);
        return 0;
    }

    // The new file could not be written beside the old one (a full disk): the complete copy
    // takes the file's name instead.
    bool replaced = false;
    for (int attempt = 0; attempt < kReplaceAttempts && !replaced; ++attempt) {
        if (attempt > 0) platform::Sleep(kReplacePauseMs);
        replaced = ReplaceByCopy(temporary, path);
        if (!replaced && !platform::FileExists(temporary)) return -6;
    }
    if (!replaced) return -5;
    e->dirty = 0;
    HoldReplacement(*e);
    return 0;
}

int IniClose(int handle) {
    IniCacheEntry* e = Slot(handle);
    if (!e) return -1;
    int rc = e->dirty ? IniSave(handle) : 0;
    ResetSlot(*e);
    return rc;
}

// ---- numbers ---------------------------------------------------------------------------------

double IniParseDouble(const char* text) {
    if (!text) return 0.0;
    const char* separator = std::localeconv()->decimal_point;
    if (!separator || std::strcmp(separator, ".") == 0 || !std::strchr(text, '.'))
        return std::strtod(text, nullptr);
    // The locale reads its own separator only: rebuild the number with it.
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    std::string number;
    auto take = [&](char c) {
        if (number.size() < 99) number.push_back(c);
    };
    if (*p == '+' || *p == '-') take(*p++);
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        take(*p);
        digits = true;
    }
    if (*p == '.') {
        ++p;
        for (const char* s = separator; *s; ++s) take(*s);
        for (; *p >= '0' && *p <= '9'; ++p) {
            take(*p);
            digits = true;
        }
    }
    if (!digits) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (*q >= '0' && *q <= '9') {
            while (p < q) take(*p++);
            while (*p >= '0' && *p <= '9') take(*p++);
        }
    }
    return std::strtod(number.c_str(), nullptr);
}

}  // namespace kv
