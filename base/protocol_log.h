#pragma once
// The protocol log, one line per file or acquisition failure, and the library log, which is
// present but stays silent because nothing switches it on.
#include <functional>
#include <string>

namespace kv {

// The protocol file every caller passes (relative to the current folder).
inline constexpr const char* kProtocolPath = ".\\proto\\kolvanto.pro";

// Appends "<local date and time, strftime %c> - <text>\n", each line break within the text
// written as " | " (an entry is one line); the file is opened and closed each time, and a line
// is in it whole or not at all. 1, or 0 when an argument is missing or
// the line could not be written (a missing folder, a full disk, a file that refuses it).
// A line not written is kept, with its time (up to a bound), and written before the next line
// that reaches the same file, or by FlushPendingProtocolLines: the start-up makes "proto" late,
// and a full disk may get room again.
int WriteProtocol(const char* logPath, const char* text);
// The same into kProtocolPath.
int WriteProtocol(const char* text);

// Writes the kept lines whose files take them now; the number still kept.
int FlushPendingProtocolLines();
// Forgets the kept lines and that a failure was told of (tests).
void DiscardPendingProtocolLines();

// Told once a run, outside the log's lock, of the first line that could not be written into a
// folder that exists, with its file; unbound (test programs), nothing is said. The program binds
// ShowProtocolFailureBox.
void BindProtocolFailureNotice(std::function<void(const std::string& file)> notice);
// Says in a box that the protocol cannot be written; the box itself writes no protocol line.
void ShowProtocolFailureBox(const std::string& file);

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
