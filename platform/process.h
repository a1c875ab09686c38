#pragma once
// Outside programs, started with an argument vector (never through a shell). The child runs
// in its own process group, with default signal handling, and inherits no descriptor but
// stdin, stdout and stderr (descriptors opened by platform code carry FD_CLOEXEC as well).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessOptions {
    // argv[0] is the program: a program path (through NativePath), or a name without a folder
    // looked up on PATH. Further arguments are passed byte for byte; a caller passing a
    // program path as an argument converts it with NativePath.
    std::vector<std::string> argv;
    std::string workingFolder;      // a program path; empty: the process's own working folder
    bool hidden = true;             // no console/output: stdin, stdout and stderr go to /dev/null
    std::string logFile;            // when set, stdout and stderr are appended to this file
                                    // (a program path; Start fails when it cannot be opened)
    // With a log file: the output passes through this process, which appends at most this many
    // bytes of it (whole lines) per start; further lines are counted and dropped, and a last line
    // says how many once the output ends. A log already that long is first moved to "<log>.1"
    // (replacing the one there), so the log and its predecessor hold at most twice the bound.
    // 0: the output goes to the file unbounded.
    std::uint64_t logLimitBytes = 0;
    // Called once, from another thread, when the first line is dropped.
    std::function<void()> onLogDropping;
    std::vector<std::string> extraEnvironment;  // "NAME=value" entries added to the environment
    bool idlePriority = false;      // the process (and what it starts) runs at the lowest priority
    // When set (a program path), the started process is also recorded in this file, so that a
    // later run of the program can still end it as a process it started (LoadStartedRecords).
    std::string recordFile;
};

class Process {
public:
    // The value ExitCode() returns while the process runs.
    static constexpr int StillActive = 259;

    Process();
    ~Process();  // does not end the process; it is left running and reaped in the background
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts the program; false when it could not be started (missing file, not executable).
    bool Start(const ProcessOptions& options);
    bool Started() const;
    long Pid() const;

    bool Running();
    // The exit code, StillActive while it runs; a process ended by signal N gives 128 + N.
    int ExitCode();
    // Waits up to timeoutMs (negative: no bound), returning as soon as the process ends, and
    // returns the exit code, or StillActive.
    int Wait(int timeoutMs);
    // Asks the process to end (SIGTERM), then kills it (SIGKILL) when it has not ended
    // within graceMs; returns true when it has ended.
    bool Terminate(int graceMs = 2000);
    // With a bounded log: a call that takes into the log what the output holds so far (all a
    // process that has ended wrote); usable from any thread, also after this object is gone.
    // Empty without one.
    std::function<void()> LogDrain() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// How a program run to its end with a bound went.
struct RunResult {
    enum class State { NotStarted, TimedOut, Exited };
    State state = State::NotStarted;
    // Exited: the program's exit code; TimedOut: the code the ended process left (128 + N for
    // signal N); NotStarted: -1.
    int exitCode = -1;

    bool Started() const { return state != State::NotStarted; }
    bool TimedOut() const { return state == State::TimedOut; }
    bool ExitedWith(int code) const { return state == State::Exited && exitCode == code; }
    // The one-number form: the exit code, -1 when not started, StillActive when timed out.
    int Code() const;
};

struct RunBound {
    int timeoutMs = -1;  // negative: no bound
    // 0: the bound is kept on the real clock. N: the exit code is polled every N ms through
    // pauses of the program's clock (platform::SleepUnless), so the bound follows it (and a
    // test's time scale), as a polling loop with pauses of its own does; a pause ends as soon
    // as the program does.
    unsigned pollMs = 0;
    int graceMs = 2000;  // a program over its bound gets this long between SIGTERM and SIGKILL
};

// Runs a program to its end within the bound; one over it is ended (Terminate).
RunResult RunProcess(const ProcessOptions& options, const RunBound& bound);
// The same with the result as one number (RunResult::Code).
int RunProcess(const ProcessOptions& options, int timeoutMs);

// Waits up to timeoutMs (real clock) for a child process that a Process started to end, without
// collecting it, so that its Process still reads the exit code; safe beside that Process's own
// calls on another thread. The exit code as ExitCode gives it, StillActive while it runs, -1
// when it is no child of this process (any more: collected meanwhile).
int WaitForChildEnd(long pid, int timeoutMs);

// The id of the running process.
long CurrentProcessId();

// Processes of this user, for finding a left-over instance of the same program file.
std::vector<long> ListUserProcesses();
// The program file (full path, as the system reports it) a process runs; "" when unreadable.
std::string ProcessProgramFile(long pid);
// Whether a process still writes the file: true when a process of the file's owner holds it open
// for writing, false when none does. Empty when that cannot be told: the file is gone, or it
// belongs to another user, whose processes are not ours to look into.
std::optional<bool> FileBeingWritten(std::string_view path);
// The same for many files with one look through the processes: what FileBeingWritten says of
// each, in their order.
std::vector<std::optional<bool>> FilesBeingWritten(const std::vector<std::string>& paths);
// Tests: a function FileBeingWritten calls before it looks (a writer finishing in the meantime).
// Empty: none.
void SetTestWriterLookObserver(std::function<void(std::string_view path)> observer);
// Tests: how many times a look for writers has gone through the processes so far.
std::uint64_t WriterLookWalkCount();
// Asks a process of this user to end (SIGTERM), ends it by force (SIGKILL) after graceMs;
// true when it has ended. Never signals a process group or our own process.
bool TerminateProcessById(long pid, int graceMs);

// Every process Start() starts is recorded with its id, program file and start time; a process
// is ended only when it is still the one recorded and this user's, never by a name alone (a
// process of another program or user, or one that took over the id of an ended one, is left
// alone).
// The recorded processes that still run whose program file has the name (lower case, without
// ".exe" and folder); by id ascending. With a record file: only those recorded in it (the file
// is read first, LoadStartedRecords).
std::vector<long> StartedProcessesNamed(const std::string& name, const std::string& recordFile = {});
// The processes of a record file that still run as recorded but that no running instance of
// this program file holds as its child any more: what a run that was killed left running. By id
// ascending.
std::vector<long> StartedProcessesLeftOver(const std::string& recordFile);
// Asks a recorded process to end (SIGTERM to it alone); false for any other process.
bool AskStartedProcessToEnd(long pid);
// Takes the records of a record file (ProcessOptions::recordFile) written by earlier runs into
// the recorded processes, those still running as recorded; the lines of ended ones leave the file.
void LoadStartedRecords(const std::string& recordFile);
// Ends a recorded process together with the processes of its group (what it started in turn):
// SIGTERM, SIGKILL after graceMs, then a bounded wait. Its record goes, also from its file.
// False for a process that is not recorded or still there at the bound.
bool EndStartedProcess(long pid, int graceMs);

}  // namespace platform
