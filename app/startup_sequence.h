#pragma once
// The start-up sequence of the process, as plain steps over the process-wide values, so that
// each can run and be tested without a window. RunStartupSteps runs them in order; what needs
// a window (progress window, splash, main frame, the commands sent to it) goes through
// StartupHooks, which the GUI binds. Steps whose work another module owns go through
// StartupServices, which that module binds; an unbound one leaves a protocol line.
#include "shell/frame_layout.h"
#include <ctime>
#include <functional>
#include <string>

#include "platform/window_lookup.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "shell/startup_services.h"

namespace app {

// Window classes of a running instance's main window.
// A second start waits for the old window in these steps, at most this long.
inline constexpr unsigned kInstanceWaitStepMs = 500;
inline constexpr unsigned kInstanceWaitBoundMs = 60000;

// How a step leaves the start-up: go on, or end the process with an exit code.
struct StartOutcome {
    bool proceed = true;
    int exitCode = 0;  // when !proceed: 0 a normal end ("CLOSEA", an update), 1 a refused start
    static StartOutcome Continue() { return {true, 0}; }
    static StartOutcome End(int code) { return {false, code}; }
};

// Values that live only while the start-up runs.
struct StartupRun {
    shell::SettingsRun settings;          // today, computer name, root names, open settings files
    std::string startFolder;       // the current folder when the process started
    bool newDay = false;           // "uptime" of "update.ini" lay before today
    bool smpteDue = false;         // "smptetime" of "update.ini" lay before today
    bool diagnosisFallback = false;  // the diagnosis output went to "bufout" (server missing)
    bool imageFallback = false;      // the server images went to "picout"
    std::time_t started = 0;         // when the start-up began (the real clock)
};

// What the start-up needs of the windows. Each may be empty (nothing happens).
struct StartupHooks {
    std::function<void()> createProgressWindow;
    std::function<void(const char* text)> setProgressStatus;
    std::function<void()> destroyProgressWindow;
    std::function<void(unsigned displayMs)> startSplash;
    // The language is chosen: what the GUI library shows itself (the buttons of the boxes
    // from here on) speaks it.
    std::function<void()> languageChosen;
    // The recent-file list (4 entries) and the one document template.
    std::function<void()> createDocumentTemplate;
    // Creates, loads and shows the main frame (hidden under ControlledOperation, shown
    // normally otherwise); false when it could not be loaded. Boxes have it as owner from here.
    std::function<bool()> createMainFrame;
    // The main window's icon by the program's name (the small one cleared under
    // ControlledOperation).
    std::function<void()> setWindowIcon;
    // The main frame's own window handle (for ending a left-over instance of the program).
    std::function<platform::WindowHandle()> mainWindowHandle;
    // Removes the framework menu bar, activates the frame and shows it maximised (hidden under
    // ControlledOperation).
    std::function<void()> showMainFrame;
    std::function<void(unsigned command)> sendCommand;
    std::function<void()> minimizeMainFrame;
    // The computer name; empty hook or empty result: the environment's, else "KOLVANTO".
    std::function<std::string()> computerName;
};

// ---- the steps, in their order -------------------------------------------------------------

// "zqstart.ini" in the program folder (client switch, multiple-start switch), then the
// degraded-workstation warning of "update.ini" in the start folder.
void ReadStartFiles(StartupRun* run);
// RootFolder: the start folder with the client switch (which also clears MultipleStart),
// else the program folder; relative names resolve against it from here on.
void SettleRootFolder(const StartupRun& run);
// Monitor table, today and the computer name; then the two network names of the root.
void ReadMonitorTable();
void FillRunValues(StartupRun* run, const StartupHooks& hooks);
// "\\\\<computer>\\<drive>" and "\\\\<computer>\\<drive>\\<root without drive>"; a root
// without a drive letter counts as drive "c".
void BuildRootNames(shell::SettingsRun* settings);

// The single-instance rule. Ends with 0 after "CLOSEA", with 1 when an X-ray instance runs
// or the old instance's window does not go within kInstanceWaitBoundMs.
StartOutcome ApplySingleInstanceRule();

// The one writer's temporaries that a run killed while writing left behind: files of its name
// pattern, this user's, last written before the start. Those in the root and every folder below
// it go before the work folders are emptied; those in the folders the settings name (and the
// server's settings folder) once the settings are read.
void RemoveLeftTemporariesInRoot(std::time_t start);
void RemoveLeftTemporariesInSettingsFolders(std::time_t start);

// Emptying of the work folders before anything else uses them. Images still waiting in
// "tomoin" and "video" (not taken by a run that ended badly) are moved to
// "tomoin-kept/<YYYYMMDD-HHMMSS>" and "video-kept/<…>" below the root with a protocol line and
// one box naming where, whose images each folder holds and how to open them; under controlled
// operation "video" is emptied as before. status (when given) shows the keeping's progress.
void EmptyWorkFolders(const std::function<void(const char*)>& status = {});
// The scanner server of the CR stations (kSubModeCrStations; started when its window is missing).
StartOutcome StartScannerServer();
// "kolvanto.ini" opened, "param.ini", server location and refresh, the settings, the screen
// check.
StartOutcome ReadSettings(StartupRun* run, const StartupHooks& hooks);
void CheckScreen();
// After the main frame exists: server folders, colour depth, tomography files.
void CheckServerFolders(StartupRun* run);
StartOutcome CheckModeRequirements();
// Creation of the work folders.
StartOutcome CreateWorkFolders();
// The X-ray station's checks (kModeXray: the CR stations' and the registration tool's).
StartOutcome CheckXrayRequirements();
void CheckDiskSpace();
// Viewer mode: the temporary video and tomography folders.
void PrepareViewerFolders();
// Resending of pending images, the image-parameter window, the CR database clean-up.
void RunFinalServices(const StartupRun& run, const StartupHooks& hooks);
// The first command of the operating mode (0 none).
unsigned FirstCommand(const StartupRun& run);

// The whole sequence. argv as the process got it.
StartOutcome RunStartupSteps(int argc, const char* const* argv, const StartupHooks& hooks);

// Command 33038 of a running instance: closes the video driver when it is open and ends the
// process with exit code 0. Nothing else of the closing runs.
[[noreturn]] void CloseForSecondInstance();
// Its first half, also run before a quit held by a mouse tool ends the process.
void CloseVideoDriverIfOpen();

// Every value of this module back to its start (tests).
void ResetStartupSequence();

}  // namespace app
