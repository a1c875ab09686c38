#include "base/protocol_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "base/time_stamp.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace kv {

namespace {

// Lines kept until their log folder exists: the file (made absolute when the line was
// written, so a later change of the current folder does not move it) and the stamped line.
struct PendingLine {
    std::string file;
    std::string line;
};
// Enough for a start-up's messages; a log that never comes keeps no more than this.
constexpr std::size_t kMaxPendingLines = 256;
std::mutex pendingLock;
std::vector<PendingLine> pending;

// Writes the kept lines of one file into the open file, in their order.
void WritePendingLocked(const std::string& file, std::FILE* f) {
    std::vector<PendingLine> rest;
    for (PendingLine& p : pending) {
        if (p.file == file) std::fputs(p.line.c_str(), f);
        else rest.push_back(std::move(p));
    }
    pending.swap(rest);
}

}  // namespace

int WriteProtocol(const char* logPath, const char* text) {
    if (!logPath || !text) return 0;
    const std::tm now = platform::LocalTime(platform::Now());
    char stamp[128];
    if (std::strftime(stamp, sizeof stamp, "%c", &now) == 0) stamp[0] = '\0';
    std::string line = stamp;
    line += " - ";
    line += text;
    line += '\n';
    const std::string file = platform::FullPath(logPath);
    std::lock_guard<std::mutex> guard(pendingLock);
    std::FILE* f = platform::OpenFile(file, "a");
    if (!f) {
        // Only a missing folder is worth waiting for; any other failure skips the line.
        if (!platform::FolderExists(platform::FolderPart(file)) && pending.size() < kMaxPendingLines)
            pending.push_back({file, std::move(line)});
        return 0;
    }
    WritePendingLocked(file, f);
    std::fputs(line.c_str(), f);
    std::fclose(f);
    return 1;
}

int FlushPendingProtocolLines() {
    std::lock_guard<std::mutex> guard(pendingLock);
    std::vector<std::string> files;
    for (const PendingLine& p : pending)
        if (std::find(files.begin(), files.end(), p.file) == files.end()) files.push_back(p.file);
    for (const std::string& file : files) {
        if (std::FILE* f = platform::OpenFile(file, "a")) {
            WritePendingLocked(file, f);
            std::fclose(f);
        }
    }
    return static_cast<int>(pending.size());
}

void DiscardPendingProtocolLines() {
    std::lock_guard<std::mutex> guard(pendingLock);
    pending.clear();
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
