#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/find_program.h"
#include "platform/paths.h"
#include "platform/whole_file.h"

extern char** environ;

// Descriptor hygiene: POSIX_SPAWN_CLOEXEC_DEFAULT does not exist in glibc, so every
// descriptor platform code opens carries FD_CLOEXEC (O_CLOEXEC). Where glibc offers
// posix_spawn_file_actions_addclosefrom_np (2.34+), the child additionally closes every
// descriptor above stderr, which also covers descriptors opened by libraries.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define KV_SPAWN_CLOSEFROM 1
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
#define KV_SPAWN_CHDIR 1
#endif

namespace platform {

namespace {

// How long a killed process may take to disappear.
constexpr int kKillBoundMs = 2000;

// Exit code of a wait status, the way a Windows parent sees it: signals become 128 + N.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// As execvp: a name with a slash is a path, any other is looked up on PATH.
bool HasSlash(std::string_view name) {
    return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

// environ with the extra "NAME=value" entries; an extra entry replaces one of the same name.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra) {
            if (std::string_view(x).substr(0, x.find('=')) == name) {
                replaced = true;
                break;
            }
        }
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<char*> PointersOf(std::vector<std::string>& strings) {
    std::vector<char*> p;
    p.reserve(strings.size() + 1);
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// A process whose handle went away while it ran: reaped by a thread of its own so that it
// does not stay a zombie. The thread touches nothing but the pid.
void ReapInBackground(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the zombie stays until the program ends.
    }
}

// ---- the processes this program started ----

// What identifies a started process later: its id, its program file and its start time (in
// clock ticks after boot), so that an id the system has given to another process since is
// never taken for it.
struct StartedRecord {
    long pid = 0;
    std::string programFile;
    unsigned long long startTime = 0;
    std::string recordFile;  // the file that keeps the record across runs; empty: none
};

std::mutex startedMutex;
std::vector<StartedRecord>& StartedRecords() {
    static auto* records = new std::vector<StartedRecord>;
    return *records;
}

// The fields of /proc/<pid>/stat from the third (the state) on; empty when there is no such
// process. "pid (name) S ...": the name may hold blanks and parentheses, so the fields follow the
// last ')'.
std::istringstream ProcessStatFields(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return std::istringstream();
    return std::istringstream(line.substr(close + 2));
}

// Field 22, the start time; 0 when there is no such process or it has ended (a zombie).
unsigned long long ProcessStartTime(long pid) {
    std::istringstream fields = ProcessStatFields(pid);
    std::string field;
    unsigned long long value = 0;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
        if (n == 3 && (field == "Z" || field == "X" || field == "x")) return 0;
        if (n == 22) value = std::strtoull(field.c_str(), nullptr, 10);
    }
    return value;
}

// Field 4, the parent's id; 0 when there is no such process.
long ParentProcessId(long pid) {
    std::istringstream fields = ProcessStatFields(pid);
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    return parent;
}

// The process belongs to this user (a record file names an id; another user's is never ours).
bool OwnedByThisUser(long pid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

std::string LowerProgramName(std::string_view path) {
    std::string name(path.substr(path.find_last_of("/\\") + 1));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

bool StillAsStarted(const StartedRecord& r);

// A record file's lines: "pid start-time program-file" (the program file last, it may hold blanks).
std::vector<StartedRecord> ReadRecordFile(const std::string& file) {
    std::vector<StartedRecord> out;
    std::ifstream in(NativePath(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        StartedRecord r;
        if (!(fields >> r.pid >> r.startTime) || r.pid <= 0) continue;
        std::getline(fields >> std::ws, r.programFile);
        if (r.programFile.empty()) continue;
        r.recordFile = file;
        out.push_back(std::move(r));
    }
    return out;
}

// Writes the file's records as a whole (never half of it for a reader); no file when none is left.
void RewriteRecordFileLocked(const std::string& file) {
    std::string text;
    for (const StartedRecord& r : StartedRecords())
        if (r.recordFile == file)
            text += std::to_string(r.pid) + ' ' + std::to_string(r.startTime) + ' ' + r.programFile + '\n';
    const std::string native = NativePath(file);
    if (text.empty()) {
        ::unlink(native.c_str());
        return;
    }
    // A failed write leaves the former file whole; the table keeps every record, and the next
    // start or end of a process writes them all again.
    static_cast<void>(WriteWholeFile(file, text));
}

// Takes the file's live records that are not known yet into the table.
void MergeRecordFileLocked(const std::string& file) {
    auto& records = StartedRecords();
    for (StartedRecord& r : ReadRecordFile(file)) {
        const bool known = std::any_of(records.begin(), records.end(), [&r](const StartedRecord& x) { return x.pid == r.pid; });
        if (!known && StillAsStarted(r)) records.push_back(std::move(r));
    }
}

// Drops the records of ended processes; their files are written again.
void DropEndedLocked() {
    auto& records = StartedRecords();
    std::vector<std::string> touched;
    std::erase_if(records, [&touched](const StartedRecord& r) {
        if (StillAsStarted(r)) return false;
        if (!r.recordFile.empty()) touched.push_back(r.recordFile);
        return true;
    });
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (const std::string& file : touched) RewriteRecordFileLocked(file);
}

// Records a process just started; the records of processes that have ended go at the same time.
void RecordStarted(long pid, const std::string& recordFile) {
    StartedRecord r;
    r.pid = pid;
    r.programFile = ProcessProgramFile(pid);
    r.startTime = ProcessStartTime(pid);
    r.recordFile = recordFile;
    if (r.programFile.empty() || r.startTime == 0) return;  // ended already
    std::lock_guard lock(startedMutex);
    auto& records = StartedRecords();
    if (!recordFile.empty()) MergeRecordFileLocked(recordFile);
    std::erase_if(records, [pid](const StartedRecord& x) { return x.pid == pid; });
    DropEndedLocked();
    records.push_back(std::move(r));
    if (!recordFile.empty()) RewriteRecordFileLocked(recordFile);
}

// Still the process that was started: same id, program file and start time, and this user's.
bool StillAsStarted(const StartedRecord& r) {
    return ProcessStartTime(r.pid) == r.startTime && ProcessProgramFile(r.pid) == r.programFile &&
           OwnedByThisUser(r.pid);
}

// The records of the started processes that still run; the others are dropped.
std::vector<StartedRecord> LiveStartedRecords() {
    std::lock_guard lock(startedMutex);
    DropEndedLocked();
    return StartedRecords();
}

// A process that is not our child has ended once signal 0 finds nothing, or only a zombie left
// to its parent.
bool ProcessGone(long pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool WaitUntilGone(long pid, int boundMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(boundMs, 0));
    while (!ProcessGone(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// No process of the group is left but zombies: a forked child of a service still holds what it
// inherited (a listening socket) after its leader ended.
bool GroupGone(pid_t group) {
    if (::kill(-group, 0) != 0) return errno == ESRCH;
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool gone = true;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end) continue;
        std::istringstream fields = ProcessStatFields(pid);
        std::string state;
        long parent = 0, pgrp = 0;
        if (!(fields >> state >> parent >> pgrp) || pgrp != group || state == "Z" || state == "X") continue;
        gone = false;
        break;
    }
    ::closedir(proc);
    return gone;
}

bool WaitUntilGroupGone(pid_t group, std::chrono::steady_clock::time_point deadline) {
    while (!GroupGone(group)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The signal to the process's group while it still leads the group it was started in, so that
// what it forked ends with it; to the process alone otherwise.
void SignalWithGroup(long pid, int signal) {
    const pid_t p = static_cast<pid_t>(pid);
    if (::getpgid(p) == p && ::kill(-p, signal) == 0) return;
    ::kill(p, signal);
}

}  // namespace

// The output of a process with a bounded log: read from a pipe and appended to the log, whole
// lines up to the bound, then only counted. A thread of its own takes it until every writer (the
// process and what it started) has closed the pipe; Drain takes what the pipe holds at once.
class LogRelay {
public:
    LogRelay(int in, int out, std::uint64_t limit, std::function<void()> onDropping)
        : in_(in), out_(out), limit_(limit), onDropping_(std::move(onDropping)) {}
    ~LogRelay() {
        ::close(in_);
        ::close(out_);
    }

    static void Run(const std::shared_ptr<LogRelay>& relay) {
        for (;;) {
            pollfd p{relay->in_, POLLIN, 0};
            if (::poll(&p, 1, -1) < 0 && errno == EINTR) continue;
            const std::lock_guard lock(relay->mutex_);
            if (!relay->Pump()) break;
        }
        const std::lock_guard lock(relay->mutex_);
        if (relay->dropping_) {
            const std::string last = "[" + std::to_string(relay->droppedLines_ + (relay->droppedPartial_ ? 1 : 0)) +
                                     " lines of output dropped: the log takes at most " +
                                     std::to_string(relay->limit_) + " bytes a start]\n";
            relay->Write(last.data(), last.size());
        }
    }

    void Drain() {
        const std::lock_guard lock(mutex_);
        Pump();
    }

private:
    // Takes what the pipe holds now; false at its end.
    bool Pump() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(in_, buffer, sizeof buffer);
            if (n > 0) {
                Take(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void Take(const char* data, std::size_t size) {
        if (!dropping_) {
            const std::uint64_t room = written_ < limit_ ? limit_ - written_ : 0;
            if (size <= room) {
                Write(data, size);
                written_ += size;
                atLineStart_ = data[size - 1] == '\n';
                return;
            }
            // Whole lines while they fit; the first that does not begins the dropping.
            const void* lastEnd = room > 0 ? ::memrchr(data, '\n', static_cast<std::size_t>(room)) : nullptr;
            const std::size_t take =
                lastEnd ? static_cast<std::size_t>(static_cast<const char*>(lastEnd) - data) + 1 : 0;
            Write(data, take);
            written_ += take;
            if (take == 0 && !atLineStart_) Write("\n", 1);  // the line begun is cut there
            data += take;
            size -= take;
            dropping_ = true;
            if (onDropping_) onDropping_();
        }
        // Only a new start gives the log room again.
        droppedLines_ += static_cast<std::uint64_t>(std::count(data, data + size, '\n'));
        if (size > 0) droppedPartial_ = data[size - 1] != '\n';
    }

    void Write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(out_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // a full disk: the output is lost, not the process's work
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    std::mutex mutex_;
    const int in_, out_;
    const std::uint64_t limit_;
    const std::function<void()> onDropping_;
    std::uint64_t written_ = 0, droppedLines_ = 0;
    bool dropping_ = false, atLineStart_ = true, droppedPartial_ = false;
};

namespace {

// The log opened for appending, moved aside first when it holds the bound already; -1 on failure.
int OpenBoundedLog(const std::string& native, std::uint64_t limit) {
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= limit)
        ::rename(native.c_str(), (native + ".1").c_str());
    return ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

}  // namespace

struct Process::Impl {
    pid_t pid = -1;
    bool ended = false;
    int exitCode = StillActive;
    // Readable once the process has ended (Linux 5.3+); -1 until asked for or where there is none.
    int endFd = -1;
    bool endFdTried = false;
    std::shared_ptr<LogRelay> relay;

    // One waitpid; true once the process has ended (its exit code kept).
    bool Poll(bool block) {
        if (pid <= 0 || ended) return ended;
        int status = 0;
        for (;;) {
            pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
            if (r == pid) {
                ended = true;
                exitCode = ExitCodeOf(status);
                return true;
            }
            if (r == 0) return false;
            if (errno == EINTR) continue;
            // ECHILD: reaped elsewhere (SIGCHLD ignored); the code is lost.
            ended = true;
            exitCode = -1;
            return true;
        }
    }

    // Waits up to timeoutMs on the real clock and returns as soon as the process ends: on its
    // process descriptor where the system has one, else in short steps. True once it has ended.
    bool WaitEnd(int timeoutMs) {
        if (Poll(false)) return true;
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
#ifdef SYS_pidfd_open
        if (!endFdTried) {
            endFdTried = true;
            // Close-on-exec from the start (the system sets it on every process descriptor).
            endFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        }
        if (endFd >= 0) {
            for (;;) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                pollfd p{endFd, POLLIN, 0};
                const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
                if (r < 0 && errno == EINTR) continue;
                return Poll(false);
            }
        }
#endif
        auto step = std::chrono::milliseconds(1);
        while (!Poll(false)) {
            auto now = Clock::now();
            if (now >= deadline) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
            if (step < std::chrono::milliseconds(20)) step *= 2;
        }
        return true;
    }

    void CloseEndFd() {
        if (endFd >= 0) ::close(endFd);
        endFd = -1;
        endFdTried = false;
    }

    void Release() {
        CloseEndFd();
        if (pid > 0 && !Poll(false)) ReapInBackground(pid);
        pid = -1;
        ended = false;
        exitCode = StillActive;
        relay.reset();
    }
};

Process::Process() : impl_(std::make_unique<Impl>()) {}

Process::~Process() { impl_->Release(); }

bool Process::Start(const ProcessOptions& options) {
    impl_->Release();
    if (options.argv.empty() || options.argv[0].empty()) return false;

    std::vector<std::string> args = options.argv;
    const bool searchPath = !HasSlash(args[0]);
    if (!searchPath) {
        args[0] = NativePath(args[0]);
        if (!IsExecutableFile(args[0])) return false;
    }
    std::vector<char*> argvPtrs = PointersOf(args);
    std::vector<std::string> env = BuildEnvironment(options.extraEnvironment);
    std::vector<char*> envPtrs = PointersOf(env);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }

    bool ok = true;
    auto check = [&ok](int rc) {
        if (rc != 0) ok = false;
    };

    if (options.hidden) {
        check(posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
        if (options.logFile.empty()) {
            check(posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
            check(posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO));
        }
    }
    std::string logNative;
    // A bounded log: the child writes into a pipe that this process reads.
    int relayIn = -1, relayOut = -1, pipeWrite = -1;
    const auto closeRelay = [&] {
        for (int* fd : {&relayIn, &relayOut, &pipeWrite})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
    };
    if (!options.logFile.empty() && options.logLimitBytes > 0) {
        logNative = NativePath(options.logFile);
        int ends[2];
        relayOut = OpenBoundedLog(logNative, options.logLimitBytes);
        if (relayOut < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
            closeRelay();
            posix_spawnattr_destroy(&attr);
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        relayIn = ends[0];
        pipeWrite = ends[1];
        ::fcntl(relayIn, F_SETFL, ::fcntl(relayIn, F_GETFL) | O_NONBLOCK);
        check(posix_spawn_file_actions_adddup2(&actions, pipeWrite, STDOUT_FILENO));
        check(posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO));
    } else if (!options.logFile.empty()) {
        logNative = NativePath(options.logFile);
        check(posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logNative.c_str(),
                                               O_WRONLY | O_APPEND | O_CREAT, 0644));
        check(posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO));
    }
    std::string folderNative;
    if (!options.workingFolder.empty()) {
        folderNative = NativePath(options.workingFolder);
#ifdef KV_SPAWN_CHDIR
        check(posix_spawn_file_actions_addchdir_np(&actions, folderNative.c_str()));
#else
        ok = false;  // no way to set the child's folder without changing ours
#endif
    }
#ifdef KV_SPAWN_CLOSEFROM
    check(posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1));
#endif

    // Own process group, so that Terminate reaches what the program starts in turn; no
    // blocked or ignored signals handed down, but one: a service whose output this process
    // relays outlives it when it ends outright (as one writing its log itself does), so a write
    // into the relay's pipe without reader fails instead of ending the service; the next start
    // ends such a service. The ignored disposition reaches the child only through this process.
    check(posix_spawnattr_setpgroup(&attr, 0));
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (relayIn >= 0) {
        static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
        if (ignored) sigdelset(&all, SIGPIPE);
    }
    check(posix_spawnattr_setsigmask(&attr, &none));
    check(posix_spawnattr_setsigdefault(&attr, &all));
    check(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    pid_t pid = -1;
    if (ok) {
        // glibc reports a failed exec (missing, not executable) through the return code.
        int rc = searchPath ? posix_spawnp(&pid, args[0].c_str(), &actions, &attr, argvPtrs.data(), envPtrs.data())
                            : posix_spawn(&pid, args[0].c_str(), &actions, &attr, argvPtrs.data(), envPtrs.data());
        ok = rc == 0;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeWrite >= 0) ::close(std::exchange(pipeWrite, -1));
    if (!ok) {
        closeRelay();
        return false;
    }
    if (relayIn >= 0) {
        auto relay = std::make_shared<LogRelay>(std::exchange(relayIn, -1), std::exchange(relayOut, -1),
                                                options.logLimitBytes, options.onLogDropping);
        // Runs until every writer has gone, which may be after this object.
        std::thread([relay] { LogRelay::Run(relay); }).detach();
        impl_->relay = std::move(relay);
    }

    impl_->pid = pid;
    impl_->ended = false;
    impl_->exitCode = StillActive;
    // Set at once, before the program can start anything of its own that would inherit more.
    if (options.idlePriority) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
    RecordStarted(static_cast<long>(pid), options.recordFile);
    return true;
}

bool Process::Started() const { return impl_->pid > 0; }

std::function<void()> Process::LogDrain() const {
    if (!impl_->relay) return {};
    return [relay = impl_->relay] { relay->Drain(); };
}

long Process::Pid() const { return impl_->pid > 0 ? static_cast<long>(impl_->pid) : 0; }

bool Process::Running() { return impl_->pid > 0 && !impl_->Poll(false); }

int Process::ExitCode() {
    if (impl_->pid <= 0) return -1;
    impl_->Poll(false);
    return impl_->exitCode;
}

int Process::Wait(int timeoutMs) {
    if (impl_->pid <= 0) return -1;
    if (timeoutMs < 0) impl_->Poll(true);
    else impl_->WaitEnd(timeoutMs);
    return impl_->exitCode;
}

bool Process::Terminate(int graceMs) {
    if (impl_->pid <= 0) return false;
    if (impl_->Poll(false)) return true;
    const pid_t pid = impl_->pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(graceMs, 0));
    // The group first; a child that left its group is still reached by its own pid. The group's
    // end is waited for too: a service started again at once would find its port still held.
    if (::kill(-pid, SIGTERM) != 0) ::kill(pid, SIGTERM);
    if (Wait(graceMs < 0 ? 0 : graceMs) != StillActive && WaitUntilGroupGone(pid, deadline)) return true;
    ::kill(-pid, SIGKILL);
    if (!impl_->ended) ::kill(pid, SIGKILL);
    impl_->Poll(true);
    WaitUntilGroupGone(pid, std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
    return impl_->ended;
}

int RunResult::Code() const {
    switch (state) {
    case State::NotStarted: return -1;
    case State::TimedOut: return Process::StillActive;
    case State::Exited: break;
    }
    return exitCode;
}

RunResult RunProcess(const ProcessOptions& options, const RunBound& bound) {
    RunResult result;
    Process p;
    if (!p.Start(options)) return result;
    bool ended = false;
    if (bound.pollMs == 0 || bound.timeoutMs < 0) {
        ended = p.Wait(bound.timeoutMs) != Process::StillActive;
    } else {
        for (unsigned waited = 0;; waited += bound.pollMs) {
            ended = p.ExitCode() != Process::StillActive;
            if (ended || waited >= static_cast<unsigned>(bound.timeoutMs)) break;
            // The poll's pause ends as soon as the program does.
            SleepUnless(bound.pollMs, [&p](unsigned ms) { return p.Wait(static_cast<int>(ms)) != Process::StillActive; });
        }
    }
    if (!ended) p.Terminate(bound.graceMs);
    result.state = ended ? RunResult::State::Exited : RunResult::State::TimedOut;
    result.exitCode = p.ExitCode();
    return result;
}

int RunProcess(const ProcessOptions& options, int timeoutMs) {
    RunBound bound;
    bound.timeoutMs = timeoutMs;
    return RunProcess(options, bound).Code();
}

namespace {

// The end of a child as it stands, left for its Process to collect.
int PeekChildEnd(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        if (errno != EINTR) return -1;
    if (info.si_pid != pid) return Process::StillActive;
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

}  // namespace

int WaitForChildEnd(long pid, int timeoutMs) {
    if (pid <= 0) return -1;
    const auto child = static_cast<pid_t>(pid);
    int code = PeekChildEnd(child);
    if (code != Process::StillActive || timeoutMs <= 0) return code;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
#ifdef SYS_pidfd_open
    const int endFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (endFd >= 0) {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{endFd, POLLIN, 0};
            if (::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0) < 0 && errno == EINTR) continue;
            break;
        }
        ::close(endFd);
        return PeekChildEnd(child);
    }
#endif
    while ((code = PeekChildEnd(child)) == Process::StillActive && Clock::now() < deadline)
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), deadline - Clock::now()));
    return code;
}

long CurrentProcessId() { return static_cast<long>(::getpid()); }

std::vector<long> ListUserProcesses() {
    std::vector<long> out;
    const uid_t me = ::getuid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end) continue;
        struct stat st {};
        const std::string dir = std::string("/proc/") + e->d_name;
        if (::stat(dir.c_str(), &st) == 0 && st.st_uid == me) out.push_back(pid);
    }
    ::closedir(proc);
    return out;
}

std::string ProcessProgramFile(long pid) {
    if (pid <= 0) return {};
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<size_t>(n));
    // A program file replaced since the process started still names the process's program.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return FromNativePath(path);
}

namespace {

// The files looked for, by (device, inode): their places in the caller's list.
using WantedFiles = std::map<std::pair<dev_t, ino_t>, std::vector<std::size_t>>;

// Marks as written the wanted files the process holds open for writing; descriptors it does not
// let us see count as not holding one. How many places it marked.
std::size_t MarkHeldForWriting(const std::string& processDir, const WantedFiles& wanted,
                               std::vector<std::optional<bool>>* written) {
    const std::string fdDir = processDir + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) return 0;
    std::size_t marked = 0;
    while (dirent* e = ::readdir(fds)) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        if (::stat((fdDir + "/" + e->d_name).c_str(), &st) != 0) continue;
        const auto file = wanted.find({st.st_dev, st.st_ino});
        if (file == wanted.end() || *(*written)[file->second.front()]) continue;
        std::ifstream info(processDir + "/fdinfo/" + e->d_name);
        std::string key;
        while (info >> key) {
            if (key != "flags:") continue;
            unsigned long flags = 0;
            info >> std::oct >> flags;
            if ((flags & O_ACCMODE) != O_RDONLY)
                for (std::size_t place : file->second) {
                    (*written)[place] = true;
                    ++marked;
                }
            break;
        }
    }
    ::closedir(fds);
    return marked;
}

std::function<void(std::string_view)>& WriterLookObserver() {
    static std::function<void(std::string_view)> observer;
    return observer;
}

std::atomic<std::uint64_t> writerLookWalks{0};

}  // namespace

void SetTestWriterLookObserver(std::function<void(std::string_view path)> observer) {
    WriterLookObserver() = std::move(observer);
}

std::optional<bool> FileBeingWritten(std::string_view path) { return FilesBeingWritten({std::string(path)}).front(); }

std::vector<std::optional<bool>> FilesBeingWritten(const std::vector<std::string>& paths) {
    std::vector<std::optional<bool>> written(paths.size());
    WantedFiles wanted;
    const uid_t user = ::geteuid();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (const auto& observer = WriterLookObserver()) observer(paths[i]);
        struct stat file {};
        // Another user's file: their processes are not ours to look into.
        if (::stat(NativePath(paths[i]).c_str(), &file) != 0 || file.st_uid != user) continue;
        written[i] = false;
        wanted[{file.st_dev, file.st_ino}].push_back(i);
    }
    std::size_t left = 0;
    for (const auto& [file, places] : wanted) left += places.size();
    if (left == 0) return written;
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::vector<std::optional<bool>>(paths.size());
    ++writerLookWalks;
    while (left > 0) {
        const dirent* e = ::readdir(proc);
        if (!e) break;
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end) continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0 && st.st_uid == user) left -= MarkHeldForWriting(dir, wanted, &written);
    }
    ::closedir(proc);
    return written;
}

std::uint64_t WriterLookWalkCount() { return writerLookWalks.load(); }

bool TerminateProcessById(long pid, int graceMs) {
    if (pid <= 0 || pid == CurrentProcessId()) return false;
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) return errno == ESRCH;
    if (WaitUntilGone(pid, graceMs)) return true;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    return WaitUntilGone(pid, kKillBoundMs);
}

std::vector<long> StartedProcessesNamed(const std::string& name, const std::string& recordFile) {
    if (!recordFile.empty()) LoadStartedRecords(recordFile);
    const std::string wanted = LowerProgramName(name);
    std::vector<long> pids;
    for (const StartedRecord& r : LiveStartedRecords())
        if (LowerProgramName(r.programFile) == wanted && (recordFile.empty() || r.recordFile == recordFile))
            pids.push_back(r.pid);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<long> StartedProcessesLeftOver(const std::string& recordFile) {
    std::vector<long> pids;
    if (recordFile.empty()) return pids;
    LoadStartedRecords(recordFile);
    const std::string ownProgram = ProcessProgramFile(CurrentProcessId());
    for (const StartedRecord& r : LiveStartedRecords()) {
        if (r.recordFile != recordFile) continue;
        // A running instance of this program (this one too) holds what it started as its child.
        const long parent = ParentProcessId(r.pid);
        if (parent > 0 && !ownProgram.empty() && ProcessProgramFile(parent) == ownProgram) continue;
        pids.push_back(r.pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

bool AskStartedProcessToEnd(long pid) {
    if (pid <= 0 || pid == CurrentProcessId()) return false;
    std::lock_guard lock(startedMutex);
    for (const StartedRecord& r : StartedRecords())
        if (r.pid == pid && StillAsStarted(r)) return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
    return false;
}

void LoadStartedRecords(const std::string& recordFile) {
    if (recordFile.empty()) return;
    std::lock_guard lock(startedMutex);
    MergeRecordFileLocked(recordFile);
    DropEndedLocked();
    RewriteRecordFileLocked(recordFile);
}

bool EndStartedProcess(long pid, int graceMs) {
    if (pid <= 0 || pid == CurrentProcessId()) return false;
    std::string file;
    {
        std::lock_guard lock(startedMutex);
        auto& records = StartedRecords();
        const auto it = std::find_if(records.begin(), records.end(),
                                     [pid](const StartedRecord& r) { return r.pid == pid && StillAsStarted(r); });
        if (it == records.end()) return false;
        file = it->recordFile;
        SignalWithGroup(pid, SIGTERM);
    }
    bool ended = WaitUntilGone(pid, graceMs);
    if (!ended) {
        std::lock_guard lock(startedMutex);
        for (const StartedRecord& r : StartedRecords())
            if (r.pid == pid && StillAsStarted(r)) SignalWithGroup(pid, SIGKILL);
    }
    if (!ended) ended = WaitUntilGone(pid, kKillBoundMs);
    if (ended) {
        std::lock_guard lock(startedMutex);
        std::erase_if(StartedRecords(), [pid](const StartedRecord& r) { return r.pid == pid; });
        DropEndedLocked();
        if (!file.empty()) RewriteRecordFileLocked(file);
    }
    return ended;
}

}  // namespace platform
