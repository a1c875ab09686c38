#pragma once
// The start-up's own jobs between reading the settings and creating the main frame: the
// conversion of an old organ-program file, the daily jobs with the automatic update from the
// server and the unpacking of an update archive, and the daily zip backup of the
// configuration, kept locally and on the server.
//
// The update runs program files taken from the server, so it runs only what nobody but their
// owner could have changed: the server's update folder, its parent and every file that the
// update uses must be real files and folders (no links) that neither group nor others may
// write; otherwise the update is refused and logged. The updater checks each file again as
// it copies.
#include <functional>
#include <string>

#include "app/startup_sequence.h"

namespace app {

// Set when "update.ini" [kolvanto] "version" is 9999: the "Software update" command is off.
extern int UpdateLock;
inline constexpr int kUpdateLockVersion = 9999;

// Command 32847 "Software update": the locked workstation's message or the user's question,
// the copy tool refreshed, the log line, "uptime", the copy tool started. True when it was
// started (the caller ends the program); a copy tool that cannot be started is reported.
bool RunSoftwareUpdate(const std::string& computerName);

// The bound of each wait for an outside program of these jobs (the wait itself has none).
inline constexpr int kOutsideProgramBoundMs = 10 * 60 * 1000;

// What the daily jobs need of the start-up when an update ends it.
struct DailyJobHooks {
    std::function<void()> closeSettingsFiles;
    std::function<void()> destroyProgressWindow;
    std::function<void(const char*)> setProgressStatus;
};

// "rntorgan.ini" without [Fileinfo] "Version": "rkonvert.exe" converts it. Ends the start-up
// when that fails in the X-ray modes (kModeXray, and fluoroscopy "WDURCH").
StartOutcome ConvertOrganPrograms(const DailyJobHooks& hooks);

// Update lock, new day, SMPTE due, the automatic update, the update archive, the program
// version. Ends the start-up (exit code 0) when an update was started.
StartOutcome RunDailyJobs(StartupRun* run, const DailyJobHooks& hooks);

// The daily zip backup of the configuration, after the settings files are closed.
void RunConfigurationBackup(const StartupRun& run, const DailyJobHooks& hooks);

// The start word handed to the updater for the restart: the start word when its first six
// letters are a known start word and at most two letters follow, else empty.
std::string RestartWord(const char* startWord);

// True when every entry name of the archive stays inside the folder it is unpacked into and
// no entry is a link. `unzip` is the unzip program; the listing runs in `folder`.
bool ArchiveStaysInside(const std::string& unzip, const std::string& folder, const std::string& archive);

}  // namespace app
