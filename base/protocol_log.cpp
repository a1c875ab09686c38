#include "base/protocol_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace kv {

namespace {

// Lines kept until their file takes them: the file (made absolute when the line was written,
// so a later change of the current folder does not move it) and the stamped line.
struct PendingLine {
    std::string file;
    std::string line;
};
// Enough for a start-up's messages; a log that never comes keeps no more than this.
constexpr std::size_t kMaxPendingLines = 256;
std::mutex pendingLock;
std::vector<PendingLine> pending;
std::function<void(const std::string&)> failureNotice;
bool failureTold = false;

// Appends the kept lines of the file, in their order, then the line (when given), in one piece:
// true when they are written and no longer kept, false when nothing was written.
bool AppendLocked(const std::string& file, const std::string* line) {
    std::string text;
    for (const PendingLine& p : pending)
        if (p.file == file) text += p.line;
    if (line) text += *line;
    if (text.empty()) return true;
    if (!platform::AppendToFile(file, text)) return false;
    std::erase_if(pending, [&file](const PendingLine& p) { return p.file == file; });
    return true;
}

// An entry is one line whatever its text holds (a peer's value, a name, a message of several
// lines): each line break within it (also Unicode's, in UTF-8) is written as " | ", so that no part
// of it stands as a line of the program's own, and a terminal's control characters (ESC, DEL, the
// C1 controls in UTF-8) as their codes ("\x1B", "\u009B"), so that showing the protocol runs none.
std::string EntryLine(const char* text) {
    std::string line;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        const bool unicodeBreak = (c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) || (c == 0xC2 && p[1] == 0x85);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f' || unicodeBreak) {
            if (c == '\r' && p[1] == '\n') ++p;
            if (unicodeBreak) p += c == 0xE2 ? 2 : 1;
            line += " | ";
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            line += FormatText("\\x%02X", c);
        } else if (c == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {
            line += FormatText("\\u%04X", *++p);
        } else {
            line += static_cast<char>(c);
        }
    }
    return line;
}

}  // namespace

int WriteProtocol(const char* logPath, const char* text) {
    if (!logPath || !text) return 0;
    const std::tm now = platform::LocalTime(platform::Now());
    char stamp[128];
    if (std::strftime(stamp, sizeof stamp, "%c", &now) == 0) stamp[0] = '\0';
    std::string line = stamp;
    line += " - ";
    line += EntryLine(text);
    line += '\n';
    const std::string file = platform::FullPath(logPath);
    std::function<void(const std::string&)> notice;
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        if (AppendLocked(file, &line)) return 1;
        if (pending.size() < kMaxPendingLines) pending.push_back({file, std::move(line)});
        // A folder that is not there yet is the start-up's, not a failure to tell of.
        if (!failureTold && platform::FolderExists(platform::FolderPart(file))) {
            failureTold = true;
            notice = failureNotice;
        }
    }
    // Outside the lock: the box may run events that write lines of their own.
    if (notice) notice(file);
    return 0;
}

int FlushPendingProtocolLines() {
    std::lock_guard<std::mutex> guard(pendingLock);
    std::vector<std::string> files;
    for (const PendingLine& p : pending)
        if (std::find(files.begin(), files.end(), p.file) == files.end()) files.push_back(p.file);
    for (const std::string& file : files) AppendLocked(file, nullptr);
    return static_cast<int>(pending.size());
}

void DiscardPendingProtocolLines() {
    std::lock_guard<std::mutex> guard(pendingLock);
    pending.clear();
    failureTold = false;
}

void BindProtocolFailureNotice(std::function<void(const std::string& file)> notice) {
    std::lock_guard<std::mutex> guard(pendingLock);
    failureNotice = std::move(notice);
}

void ShowProtocolFailureBox(const std::string& file) {
    platform::MessageBox(FormatText(Translate("The protocol %s cannot be written (the disk may be full).\nEvents of "
                                              "this run may be missing from it."),
                                    file.c_str()),
                         Translate("ERROR"), platform::MB_OK | platform::MB_ICONWARNING);
}

int WriteProtocol(const char* text) { return WriteProtocol(kProtocolPath, text); }

LibraryLogSettings& LibraryLog() {
    static LibraryLogSettings settings;
    return settings;
}

void WriteLibraryLog(int level, const char* text) {
    const LibraryLogSettings& s = LibraryLog();
    if (!s.enabled || level < s.minimumLevel || !text) return;
    char date[16];
    char time[16];
    FormatCurrentDate(date);
    FormatCurrentTime(time);
    const long pid = static_cast<long>(platform::CurrentProcessId());
    // Worker threads may log too; keep their lines whole.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (s.console) {
        std::printf("%ld %s %s %s\n", pid, date, time, text);
        std::fflush(stdout);
    }
    if (!s.filePath.empty()) {
        if (std::FILE* f = platform::OpenFile(s.filePath, "a")) {
            std::fprintf(f, "%ld %s %s %s\n", pid, date, time, text);
            std::fclose(f);
        }
    }
}

}  // namespace kv
