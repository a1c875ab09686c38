#include "platform/process.h"

#include "platform/find_program.h"
#include "platform/paths.h"
#include <algorithm>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/testsupport/test_support.h"

namespace {

using platform::Process;
using platform::ProcessOptions;
using platform::RunProcess;

// The test program itself, started again as a child in one of the helper modes below.
std::string SelfPath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

constexpr const char* kHelperVar = "KV_TEST_PROCESS_HELPER";

ProcessOptions Options(std::vector<std::string> argv, std::string workingFolder = "") {
    ProcessOptions o;
    o.argv = std::move(argv);
    o.workingFolder = std::move(workingFolder);
    return o;
}

ProcessOptions HelperOptions(const std::string& mode) {
    ProcessOptions o;
    o.argv = {SelfPath(), "--gtest_filter=ProcessHelper.Child"};
    // Appended, not "+": GCC 12 warns of a bounds fault in the optimised build that is not there.
    std::string entry = kHelperVar;
    o.extraEnvironment = {entry.append("=").append(mode)};
    return o;
}

bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 3000; ++i) {
        if (std::filesystem::exists(path)) return true;
        platform::Sleep(10);
    }
    return false;
}

}  // namespace

// Skipped in a normal run. Started as a child with KV_TEST_PROCESS_HELPER set:
//   "exit N"        ends with exit code N
//   "kill"          ends itself with SIGKILL
//   "ignore-term F" ignores SIGTERM, writes marker F, then waits up to 30 s
//   "fork F"        forks; writes the child's id to F; both wait up to 30 s
//   "earlier-run R F" an earlier run of a program: starts "fork F" recorded in the file R and
//                   ends without ending it
TEST(ProcessHelper, Child) {
    const char* mode = std::getenv(kHelperVar);
    if (!mode) GTEST_SKIP() << "runs as a child of the process tests only";
    std::string m = mode;
    if (m.rfind("fork ", 0) == 0) {
        const pid_t child = ::fork();
        if (child > 0) kvtest::WriteFileBytes(m.substr(5) + ".tmp", std::to_string(child));
        if (child > 0) std::filesystem::rename(m.substr(5) + ".tmp", m.substr(5));
        for (int i = 0; i < 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::_Exit(0);
    }
    if (m.rfind("earlier-run ", 0) == 0) {
        const std::string rest = m.substr(12);
        const std::string record = rest.substr(0, rest.find(' ')), marker = rest.substr(rest.find(' ') + 1);
        ProcessOptions o = HelperOptions("fork " + marker);
        o.recordFile = record;
        auto* p = new Process;  // never ended nor reaped by this run
        std::_Exit(p->Start(o) ? 0 : 1);
    }
    if (m.rfind("exit ", 0) == 0) std::_Exit(std::atoi(m.c_str() + 5));
    if (m == "kill") ::kill(::getpid(), SIGKILL);
    if (m.rfind("ignore-term ", 0) == 0) {
        ::signal(SIGTERM, SIG_IGN);
        kvtest::WriteFileBytes(m.substr(12), "ready");
        for (int i = 0; i < 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::_Exit(0);
    }
    std::_Exit(99);
}

TEST(Process, ArgumentsAreNeverShellText) {
    kvtest::TempFolder tmp;
    ProcessOptions o;
    o.argv = {"/bin/echo", "a; touch x", "$HOME", "`id`"};
    o.workingFolder = tmp.Path();
    o.logFile = tmp / "log";
    EXPECT_EQ(RunProcess(o, 10000), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(tmp / "log"), "a; touch x $HOME `id`\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "x"));
}

TEST(Process, ExitCodes) {
    kvtest::TempFolder tmp;
    std::string plain = tmp / "plain";
    kvtest::WriteFileBytes(plain, "data");
    struct Case {
        ProcessOptions options;
        int expected;
    } cases[] = {
        {Options({"/bin/true"}), 0},
        {Options({"/bin/false"}), 1},
        {Options({"/usr/bin/test", "a", "=", "b"}), 1},
        {Options({"true"}), 0},  // a bare name is looked up on PATH
        {HelperOptions("exit 3"), 3},
        {HelperOptions("kill"), 128 + SIGKILL},
        {Options({"/nonexistent/program"}), -1},
        {Options({"kv-no-such-program"}), -1},
        {Options({plain}), -1},       // not executable
        {Options({tmp.Path()}), -1},  // a folder
        {Options({}), -1},
        {Options({"/bin/true"}, tmp / "missing"), -1},  // working folder missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.argv.empty() ? std::string("(empty)") : c.options.argv[0]);
        EXPECT_EQ(RunProcess(c.options, 30000), c.expected);
    }
}

TEST(Process, StartReportsStateAndExitCode) {
    Process p;
    EXPECT_FALSE(p.Started());
    EXPECT_EQ(p.Pid(), 0);
    EXPECT_FALSE(p.Start(Options({"/nonexistent/program"})));
    EXPECT_FALSE(p.Started());
    ProcessOptions badLog = Options({"/bin/true"});
    badLog.logFile = "/nonexistent-kv/log";
    EXPECT_FALSE(p.Start(badLog));

    ASSERT_TRUE(p.Start(HelperOptions("exit 7")));
    EXPECT_TRUE(p.Started());
    EXPECT_GT(p.Pid(), 0);
    EXPECT_EQ(p.Wait(-1), 7);
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(p.ExitCode(), 7);
}

// Another thread sees a started child's end without collecting it: its Process still reads the
// exit code afterwards. A running child is still active; what is no child (any more) gives -1.
TEST(Process, AChildsEndIsSeenWithoutCollectingIt) {
    struct Case {
        const char* mode;
        int code;
    };
    for (const Case& c : {Case{"exit 5", 5}, Case{"kill", 128 + SIGKILL}}) {
        SCOPED_TRACE(c.mode);
        Process p;
        ASSERT_TRUE(p.Start(HelperOptions(c.mode)));
        int seen = Process::StillActive;
        std::thread watcher([&p, &seen] {
            for (int i = 0; i < 600 && seen == Process::StillActive; ++i) seen = platform::WaitForChildEnd(p.Pid(), 100);
        });
        watcher.join();
        EXPECT_EQ(seen, c.code);
        EXPECT_EQ(platform::WaitForChildEnd(p.Pid(), 0), c.code);
        EXPECT_EQ(p.Wait(-1), c.code);
        EXPECT_EQ(platform::WaitForChildEnd(p.Pid(), 0), -1);
    }
    Process sleeper;
    ASSERT_TRUE(sleeper.Start(Options({"/bin/sleep", "30"})));
    EXPECT_EQ(platform::WaitForChildEnd(sleeper.Pid(), 50), Process::StillActive);
    EXPECT_TRUE(sleeper.Terminate());
    EXPECT_EQ(platform::WaitForChildEnd(static_cast<long>(::getppid()), 0), -1);
}

TEST(Process, LogIsAppendedAndWorkingFolderHonoured) {
    kvtest::TempFolder tmp;
    std::filesystem::create_directory(tmp / "work");
    ProcessOptions o;
    o.argv = {"/bin/pwd"};
    o.workingFolder = tmp / "work";
    o.logFile = tmp / "log";
    kvtest::WriteFileBytes(o.logFile, "before\n");
    ASSERT_EQ(RunProcess(o, 10000), 0);
    o.argv = {"/bin/ls", "/nonexistent-kv"};  // stderr goes to the log too
    EXPECT_NE(RunProcess(o, 10000), 0);

    std::string real = std::filesystem::canonical(tmp / "work").string();
    std::string log = kvtest::ReadFileBytes(tmp / "log");
    EXPECT_EQ(log.rfind("before\n" + real + "\n", 0), 0u) << log;
    EXPECT_NE(log.find("nonexistent-kv"), std::string::npos) << log;
}

// A bounded log takes whole lines up to its bound from each start, counts the rest in a last
// line once the output has ended, and tells the first drop once. A log that long is moved aside
// at the next start. Everything a process that has ended wrote is in the log once drained,
// without waiting for the thread that takes the output.
TEST(Process, BoundedLogTakesWholeLinesUpToItsBoundAndCountsTheRest) {
    kvtest::TempFolder tmp;
    std::atomic<int> told{0};
    ProcessOptions o;
    o.argv = {platform::FindProgram("", "seq"), "-f", "line %g", "0", "499"};
    o.logFile = tmp / "log";
    o.logLimitBytes = 1000;
    o.onLogDropping = [&told] { ++told; };
    kvtest::WriteFileBytes(o.logFile, "before\n");
    ASSERT_EQ(RunProcess(o, 30000), 0);
    ASSERT_TRUE(
        kvtest::PollUntil([&] { return kvtest::ReadFileBytes(tmp / "log").find(" dropped") != std::string::npos; }));
    const std::string log = kvtest::ReadFileBytes(tmp / "log");
    std::string kept = "before\n";
    int lines = 0;
    while (kept.size() + ("line " + std::to_string(lines) + "\n").size() <= 7 + 1000)
        kept += "line " + std::to_string(lines++) + "\n";
    EXPECT_EQ(log, kept + "[" + std::to_string(500 - lines) +
                       " lines of output dropped: the log takes at most 1000 bytes a start]\n");
    EXPECT_EQ(told.load(), 1);

    // The next start: the long log is moved aside, the new one begins empty.
    o.argv = {"/bin/echo", "again"};
    Process p;
    ASSERT_TRUE(p.Start(o));
    EXPECT_EQ(p.Wait(30000), 0);
    const std::function<void()> drain = p.LogDrain();
    ASSERT_TRUE(drain);
    drain();
    EXPECT_EQ(kvtest::ReadFileBytes(tmp / "log"), "again\n");
    EXPECT_EQ(kvtest::ReadFileBytes(tmp / "log.1"), log);
    EXPECT_EQ(told.load(), 1);
    // An unbounded log has nothing to drain.
    o.logLimitBytes = 0;
    Process unbounded;
    ASSERT_TRUE(unbounded.Start(o));
    EXPECT_FALSE(unbounded.LogDrain());
    unbounded.Wait(30000);
}

TEST(Process, ExtraEnvironmentAddsAndReplaces) {
    kvtest::TempFolder tmp;
    kvtest::ScopedEnv existing("KV_TEST_EXISTING", "old");
    ProcessOptions o;
    o.argv = {"/usr/bin/env"};
    o.extraEnvironment = {"KV_TEST_EXTRA=one two", "KV_TEST_EXISTING=new"};
    o.logFile = tmp / "log";
    ASSERT_EQ(RunProcess(o, 10000), 0);
    std::string log = kvtest::ReadFileBytes(tmp / "log");
    EXPECT_NE(log.find("\nKV_TEST_EXTRA=one two\n"), std::string::npos);
    EXPECT_NE(log.find("\nKV_TEST_EXISTING=new\n"), std::string::npos);
    EXPECT_EQ(log.find("KV_TEST_EXISTING=old"), std::string::npos);
}

TEST(Process, ChildInheritsNoOtherDescriptors) {
    kvtest::TempFolder tmp;
    kvtest::WriteFileBytes(tmp / "open", "x");
    int fd = ::open((tmp / "open").c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 3);
    ProcessOptions o;
    o.argv = {"/bin/ls", "/proc/self/fd"};
    o.logFile = tmp / "log";
    int rc = RunProcess(o, 10000);
    ::close(fd);
    ASSERT_EQ(rc, 0);
    // 0, 1, 2 and the descriptor ls reads the folder with.
    EXPECT_EQ(kvtest::ReadFileBytes(tmp / "log"), "0\n1\n2\n3\n");
}

TEST(Process, BoundExceededEndsTheProcess) {
    ProcessOptions o;
    o.argv = {"sleep", "30"};
    EXPECT_EQ(RunProcess(o, 300), Process::StillActive);
}

// The result form tells a program that never started from one ended for its bound and from one
// that exited, with the code each left.
TEST(Process, RunResultTellsHowTheRunWent) {
    using State = platform::RunResult::State;
    struct Case {
        ProcessOptions options;
        platform::RunBound bound;
        State state;
        int exitCode;
    } cases[] = {
        {Options({"/nonexistent/program"}), {30000}, State::NotStarted, -1},
        {HelperOptions("exit 0"), {30000}, State::Exited, 0},
        {HelperOptions("exit 3"), {30000}, State::Exited, 3},
        {HelperOptions("exit 3"), {30000, 10}, State::Exited, 3},
        {Options({"sleep", "30"}), {300}, State::TimedOut, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.argv[0] + (c.options.extraEnvironment.empty() ? "" : " " + c.options.extraEnvironment[0]));
        const platform::RunResult r = RunProcess(c.options, c.bound);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.Started(), c.state != State::NotStarted);
        EXPECT_EQ(r.TimedOut(), c.state == State::TimedOut);
        EXPECT_EQ(r.ExitedWith(c.exitCode), c.state == State::Exited);
        EXPECT_EQ(r.Code(), c.state == State::TimedOut ? Process::StillActive : c.exitCode);
    }
}

// A polled bound is counted in pauses of the program's clock: the bound of 3 s polled every
// second gives three pauses before the program is ended, however the clock is scaled.
TEST(Process, PolledBoundFollowsTheProgramClock) {
    platform::SetTimeScale(1000);
    platform::ResetSleepCount();
    const platform::RunResult r = RunProcess(Options({"sleep", "30"}), platform::RunBound{3000, 1000});
    const std::uint64_t pauses = platform::SleepCount();
    const std::uint64_t slept = platform::SleptMilliseconds();
    const std::uint64_t woken = platform::WokenSleepCount();
    platform::SetTimeScale(0);
    EXPECT_TRUE(r.TimedOut());
    EXPECT_EQ(pauses, 3u);
    EXPECT_EQ(slept, 3000u);
    EXPECT_EQ(woken, 0u);
}

// A program that ends during a pause of the poll ends that pause: with a poll of 30 s, the pause
// the short program falls into is woken by its end instead of running out.
TEST(Process, PolledBoundReturnsWhenTheProgramEnds) {
    platform::SetTimeScale(1);
    platform::ResetSleepCount();
    const platform::RunResult r = RunProcess(Options({"sleep", "0.1"}), platform::RunBound{600000, 30000});
    const std::uint64_t pauses = platform::SleepCount();
    const std::uint64_t woken = platform::WokenSleepCount();
    platform::SetTimeScale(0);
    EXPECT_TRUE(r.ExitedWith(0));
    EXPECT_EQ(pauses, 1u);
    EXPECT_EQ(woken, 1u);
}

TEST(Process, TerminateEndsProcessGroup) {
    Process p;
    ASSERT_TRUE(p.Start(Options({"sleep", "30"})));
    EXPECT_TRUE(p.Running());
    EXPECT_EQ(p.ExitCode(), Process::StillActive);
    EXPECT_EQ(::getpgid(static_cast<pid_t>(p.Pid())), static_cast<pid_t>(p.Pid()));
    EXPECT_EQ(p.Wait(0), Process::StillActive);
    EXPECT_TRUE(p.Terminate(10000));
    EXPECT_EQ(p.ExitCode(), 128 + SIGTERM);
    EXPECT_TRUE(p.Terminate());  // already ended
}

// A forked child that takes a moment to end after the group's SIGTERM (as a receiving
// service's association does) has ended, and let go of what it held, when Terminate returns.
TEST(Process, TerminateReturnsOnceTheGroupHasEnded) {
    kvtest::TempFolder tmp;
    const std::string ready = tmp / "ready", ended = tmp / "ended";
    Process p;
    ASSERT_TRUE(p.Start(Options(
        {"sh", "-c",
         "(trap 'sleep 0.4; : > \"$1\"; exit 0' TERM; : > \"$0\"; while :; do sleep 0.05; done) & wait",
         ready, ended})));
    ASSERT_TRUE(WaitForFile(ready));
    EXPECT_TRUE(p.Terminate(10000));
    EXPECT_EQ(::access(ended.c_str(), F_OK), 0);
}

TEST(Process, TerminateKillsWhatIgnoresSigterm) {
    kvtest::TempFolder tmp;
    Process p;
    ASSERT_TRUE(p.Start(HelperOptions("ignore-term " + (tmp / "ready"))));
    ASSERT_TRUE(WaitForFile(tmp / "ready"));
    EXPECT_TRUE(p.Terminate(200));
    EXPECT_EQ(p.ExitCode(), 128 + SIGKILL);
}

TEST(Process, DroppedHandleLeavesNoZombie) {
    long pid = 0;
    {
        Process p;
        ASSERT_TRUE(p.Start(Options({"sleep", "0.2"})));
        pid = p.Pid();
    }  // still running here: reaped in the background
    bool gone = false;
    for (int i = 0; i < 3000 && !gone; ++i) {
        // A zombie still answers kill(pid, 0); a reaped process does not.
        gone = ::kill(static_cast<pid_t>(pid), 0) != 0;
        if (!gone) platform::Sleep(10);
    }
    EXPECT_TRUE(gone);
}

// The process table: this user's processes, their program files, ending one by id.
TEST(ProcessTableTest, FindsAndEndsAProcessOfThisUser) {
    platform::Process p;
    platform::ProcessOptions o;
    o.argv = {"sleep", "30"};
    ASSERT_TRUE(p.Start(o));
    const auto pids = platform::ListUserProcesses();
    EXPECT_NE(std::find(pids.begin(), pids.end(), p.Pid()), pids.end());
    EXPECT_NE(std::find(pids.begin(), pids.end(), platform::CurrentProcessId()), pids.end());
    const std::string file = platform::ProcessProgramFile(p.Pid());
    EXPECT_EQ(platform::FileNamePart(file), "sleep") << file;
    EXPECT_EQ(platform::ProcessProgramFile(-5), "");
    EXPECT_FALSE(platform::TerminateProcessById(platform::CurrentProcessId(), 100));
    EXPECT_FALSE(platform::TerminateProcessById(0, 100));
    EXPECT_TRUE(platform::TerminateProcessById(p.Pid(), 2000));
    EXPECT_EQ(p.Wait(5000), 128 + SIGTERM);
}

// Many files are looked at with one walk through the processes: one held open for writing (by
// this process, and by another one), one only read, one nobody holds, one twice in the list, and
// one that is gone, each as FileBeingWritten tells it.
TEST(ProcessTableTest, TheWritersOfManyFilesAreLookedForInOneWalk) {
    kvtest::TempFolder folder;
    const std::string written = folder / "written", read = folder / "read", idle = folder / "idle",
                      other = folder / "other";
    for (const std::string& f : {written, read, idle, other}) kvtest::WriteFileBytes(f, "x");
    const int writer = ::open(written.c_str(), O_WRONLY | O_CLOEXEC);
    const int reader = ::open(read.c_str(), O_RDONLY | O_CLOEXEC);
    platform::Process p;
    platform::ProcessOptions o;
    o.argv = {"sleep", "60"};
    o.logFile = other;  // its output: held open for writing
    ASSERT_TRUE(p.Start(o));
    ASSERT_TRUE(kvtest::PollUntil([&] { return platform::FileBeingWritten(other) == true; }));
    const std::vector<std::string> files = {written, read, idle, written, folder / "gone", other};
    const std::uint64_t walks = platform::WriterLookWalkCount();
    const std::vector<std::optional<bool>> looked = platform::FilesBeingWritten(files);
    EXPECT_EQ(platform::WriterLookWalkCount() - walks, 1u);
    const std::vector<std::optional<bool>> expected = {true, false, false, true, std::nullopt, true};
    EXPECT_EQ(looked, expected);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(platform::FileBeingWritten(files[i]), expected[i]) << i;
    ::close(writer);
    ::close(reader);
    p.Terminate(2000);
}

// Services started with a record file can be ended by a later run, and only while the recorded
// process is still the one started; what it forked ends with it.
TEST(ProcessRecordFile, ALaterRunEndsWhatAnEarlierRunStartedAndNothingElse) {
    kvtest::TempFolder tmp;
    const std::string record = tmp / "services.pid", marker = tmp / "forked";
    ASSERT_EQ(RunProcess(HelperOptions("earlier-run " + record + " " + marker), 30000), 0);
    ASSERT_TRUE(WaitForFile(marker));
    const long forked = std::atol(kvtest::ReadFileBytes(marker).c_str());
    const std::string line = kvtest::ReadFileBytes(record);
    const long leader = std::atol(line.c_str());
    ASSERT_GT(leader, 0);
    ASSERT_GT(forked, 0);
    const std::string program = platform::FileNamePart(platform::ProcessProgramFile(leader));

    // Not known before the file is read.
    EXPECT_TRUE(platform::StartedProcessesNamed(program).empty());
    EXPECT_FALSE(platform::EndStartedProcess(leader, 100));
    // Stale lines beside it: an id now used by another process (this one), a wrong start time,
    // an ended process.
    const std::string self = platform::ProcessProgramFile(platform::CurrentProcessId());
    kvtest::WriteFileBytes(record, line + std::to_string(platform::CurrentProcessId()) + " 1 " + self + "\n" +
                                       std::to_string(leader) + " 1 " + platform::ProcessProgramFile(leader) + "\n" +
                                       "999999999 1 /bin/sleep\n");
    platform::LoadStartedRecords(record);
    EXPECT_EQ(kvtest::ReadFileBytes(record), line);
    const std::vector<long> named = platform::StartedProcessesNamed(program);
    EXPECT_NE(std::find(named.begin(), named.end(), leader), named.end());

    EXPECT_TRUE(platform::EndStartedProcess(leader, 5000));
    bool forkedGone = false;
    for (int i = 0; i < 500 && !forkedGone; ++i) {
        forkedGone = ::kill(static_cast<pid_t>(forked), 0) != 0;
        if (!forkedGone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(forkedGone);
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_FALSE(platform::EndStartedProcess(platform::CurrentProcessId(), 100));
}

TEST(ProcessRecordFile, StartedServicesAreWrittenAndLeaveTheFileWhenEnded) {
    kvtest::TempFolder tmp;
    const std::string record = tmp / "services.pid";
    ProcessOptions o = Options({"sleep", "30"});
    o.recordFile = record;
    o.idlePriority = true;
    Process a, b;
    ASSERT_TRUE(a.Start(o));
    ASSERT_TRUE(b.Start(o));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(a.Pid())), 19);
    const std::string text = kvtest::ReadFileBytes(record);
    EXPECT_EQ(text.rfind(std::to_string(a.Pid()) + " ", 0), 0u) << text;
    EXPECT_NE(text.find("\n" + std::to_string(b.Pid()) + " "), std::string::npos) << text;
    EXPECT_TRUE(a.Terminate());
    EXPECT_TRUE(platform::EndStartedProcess(b.Pid(), 2000));
    EXPECT_FALSE(std::filesystem::exists(record));
}
