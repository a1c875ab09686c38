#include "base/protocol_log.h"

#include <cstdio>
#include <ctime>
#include <mutex>


#include "base/time_stamp.h"
#include "platform/process.h"
#include "platform/clock.h"
#include "platform/file_names.h"

namespace kv {

int WriteProtocol(const char* logPath, const char* text) {
    if (!logPath || !text) return 0;
    std::FILE* f = platform::OpenFile(logPath, "a");
    if (!f) return 0;
    const std::tm now = platform::LocalTime(platform::Now());
    char stamp[128];
    if (std::strftime(stamp, sizeof stamp, "%c", &now) == 0) stamp[0] = '\0';
    std::fprintf(f, "%s - %s\n", stamp, text);
    std::fclose(f);
    return 1;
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
