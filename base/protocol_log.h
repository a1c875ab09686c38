#pragma once
// The protocol log, one line per file or acquisition failure, and the library log, which is
// present but stays silent because nothing switches it on.
#include <string>

namespace kv {

// The protocol file every caller passes (relative to the current folder).
inline constexpr const char* kProtocolPath = ".\\proto\\kolvanto.pro";

// Appends "<local date and time, strftime %c> - <text>\n"; the file is opened and closed
// each time. 1, or 0 when an argument is missing or the file cannot be opened.
// A line whose log folder does not exist yet (the start-up makes "proto" late) is kept, with
// its time, and written before the next line that reaches the same file, or by
// FlushPendingProtocolLines once the folder is there.
int WriteProtocol(const char* logPath, const char* text);
// The same into kProtocolPath.
int WriteProtocol(const char* text);

// Writes the kept lines whose files can be opened now; the number still kept.
int FlushPendingProtocolLines();
// Forgets the kept lines (tests).
void DiscardPendingProtocolLines();

// Library-log switches; they start cleared.
struct LibraryLogSettings {
    bool enabled = false;
    int minimumLevel = 0;
    bool console = false;
    std::string filePath;  // empty: no file
};
LibraryLogSettings& LibraryLog();

// When enabled and level >= the minimum: "<pid> <date> <time> <text>\n" to standard output
// (console flag) and appended to the log file (path set).
void WriteLibraryLog(int level, const char* text);

}  // namespace kv
