#pragma once
// Ending a left-over process of the same program file: with the multiple-start switch a new
// start ends the instance that still runs the same program (the main window of that instance
// does not answer any more, or the start wants a fresh one).
//
// The walk over the system's processes goes through a process table that the platform binds:
// the processes of this user, the program file each runs, and their termination (asked to end
// first, ended by force after a bound). Unbound, nothing is found.
#include <functional>
#include <string>
#include <vector>

#include "platform/window_lookup.h"

namespace app {

// How long a process asked to end may take before it is ended by force.
inline constexpr int kTerminateGraceMs = 2000;

struct ProcessTableBinding {
    // Ids of the running processes of this user.
    std::function<std::vector<long>()> listProcesses;
    // The program file (full path) the process runs; empty when it cannot be read.
    std::function<std::string(long pid)> programFileOf;
    // Asks the process to end, then ends it by force after graceMs; true when it has ended.
    std::function<bool(long pid, int graceMs)> terminateProcess;
};

// Replaces the bound table (a default binding unbinds it).
void BindProcessTable(ProcessTableBinding binding);
bool ProcessTableBound();

// 1 when the process runs the program file `path` and is not the own process `ownPid`.
int FindOtherModuleProcess(long pid, long ownPid, const std::string& path);

// Ends the first other process that runs the same program file as the process of the window
// (the own main window); 1 when one was ended, 0 when there was none or it could not be ended.
int TerminateOtherInstance(platform::WindowHandle window);
// The same for a program file and the process to leave alone.
int TerminateOtherInstanceOf(const std::string& programFile, long ownPid);

}  // namespace app
