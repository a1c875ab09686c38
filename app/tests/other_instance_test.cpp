// Ending a left-over instance: only another process of the same program file, the first one
// found, asked to end before it is ended by force; first over a table of made-up processes,
// then with copies of the installed program running.
#include "app/other_instance.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ipc_endpoint.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "shell/shell_state.h"

namespace fs = std::filesystem;

namespace {

// The processes a test makes up, and what was ended.
struct Table {
    std::map<long, std::string> files;
    bool ends = true;
    std::vector<std::pair<long, int>> terminated;

    void Bind() {
        app::ProcessTableBinding b;
        b.listProcesses = [this] {
            std::vector<long> pids;
            for (const auto& [pid, file] : files) pids.push_back(pid);
            return pids;
        };
        b.programFileOf = [this](long pid) {
            auto it = files.find(pid);
            return it == files.end() ? std::string() : it->second;
        };
        b.terminateProcess = [this](long pid, int graceMs) {
            terminated.emplace_back(pid, graceMs);
            return ends;
        };
        app::BindProcessTable(std::move(b));
    }
};

class OtherInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::CurrentFolder();
        fs::create_directories(root_ / "proto");
        platform::SetCurrentFolder(root_.Path());
    }
    void TearDown() override {
        app::BindProcessTable({});
        platform::SetCurrentFolder(saved_);
    }
    kvtest::TempFolder root_;
    std::string saved_;
};

constexpr const char* kOwn = "/opt/kv/kolvanto";

TEST_F(OtherInstanceTest, OnlyTheFirstOtherProcessOfTheSameFileIsEnded) {
    using Ended = std::vector<std::pair<long, int>>;
    struct Case {
        const char* what;
        std::map<long, std::string> files;
        bool ends;
        int result;
        Ended ended;
    } cases[] = {
        {"two others of the same file", {{5, "/opt/other/kolvanto"}, {7, kOwn}, {9, kOwn}, {100, kOwn}}, true, 1, {{7, 2000}}},
        {"none but the own", {{5, "/opt/other/kolvanto"}, {100, kOwn}}, true, 0, {}},
        {"another name in other case", {{8, "/OPT/KV/KOLVANTO"}, {100, kOwn}}, true, 0, {}},
        {"a process whose file cannot be read", {{6, ""}, {100, kOwn}}, true, 0, {}},
        {"one that does not end", {{7, kOwn}, {100, kOwn}}, false, 0, {{7, 2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table table;
        table.files = c.files;
        table.ends = c.ends;
        table.Bind();
        EXPECT_EQ(app::TerminateOtherInstanceOf(kOwn, 100), c.result);
        EXPECT_EQ(table.terminated, c.ended);
    }
}

TEST_F(OtherInstanceTest, TheOwnWindowNamesTheProcessAndItsFile) {
    Table table;
    table.files = {{7, kOwn}, {100, kOwn}};
    table.Bind();
    EXPECT_EQ(app::FindOtherModuleProcess(7, 100, kOwn), 1);
    EXPECT_EQ(app::FindOtherModuleProcess(100, 100, kOwn), 0);
    EXPECT_EQ(app::TerminateOtherInstance(platform::ipc::MakeWindowHandle(100, 3)), 1);
    EXPECT_EQ(table.terminated, (std::vector<std::pair<long, int>>{{7, app::kTerminateGraceMs}}));
    EXPECT_EQ(app::TerminateOtherInstance(0), 0);
}

TEST_F(OtherInstanceTest, WithoutAProcessTableNothingIsEndedAndTheProtocolSaysSo) {
    EXPECT_FALSE(app::ProcessTableBound());
    EXPECT_EQ(app::TerminateOtherInstanceOf(kOwn, 100), 0);
    EXPECT_NE(kvtest::ReadFileBytes(root_ / "proto/kolvanto.pro").find("no process table"), std::string::npos);
}

// Copies of the installed program, each started from its own folder.
class ProgramCopy {
public:
    ProgramCopy(const kvtest::TempFolder& runtime, const std::string& folder) : folder_(folder) {
        file_ = folder + "/kolvanto";
        // The whole installation: a bare program file would start without its settings.
        kvtest::CopyInstallation(folder);
        platform::ProcessOptions o;
        o.argv = {file_};
        o.workingFolder = folder;
        o.logFile = folder + "/out.log";
        o.extraEnvironment = {"KOLVANTO_RUNTIME_DIR=" + runtime.Path(), "KOLVANTO_TEST_MESSAGEBOX_LOG=" + folder + "/boxes.log",
                              "QT_QPA_PLATFORM=offscreen:configfile=" + kvtest::ScriptsFolder() +
                                  "/offscreen-1280x1024.json"};
        started_ = process_.Start(o);
    }
    ~ProgramCopy() { process_.Terminate(100); }
    bool Started() const { return started_; }
    platform::Process& Process() { return process_; }
    const std::string& File() const { return file_; }
    std::string Log() const { return kvtest::ReadFileBytes(folder_ + "/out.log"); }

private:
    std::string folder_, file_;
    platform::Process process_;
    bool started_ = false;
};

TEST_F(OtherInstanceTest, ACopyOfTheProgramIsEndedPolitelyAndAnotherCopyStays) {
    // Separate runtime folders: the copies must not meet through the single-instance rule.
    kvtest::TempFolder runtimeA, runtimeB, a, b;
    ProgramCopy first(runtimeA, a.Path());
    ProgramCopy second(runtimeB, b.Path());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(second.Started());
    // Both have started: their main windows are there.
    ASSERT_TRUE(kvtest::WaitForWindows("KOLVANTO MAIN", runtimeA.Path())) << first.Log();
    ASSERT_TRUE(kvtest::WaitForWindows("KOLVANTO MAIN", runtimeB.Path())) << second.Log();
    ASSERT_EQ(first.Process().Wait(10), platform::Process::StillActive) << first.Log();
    ASSERT_EQ(second.Process().Wait(10), platform::Process::StillActive) << second.Log();

    // The table the platform's process walk gives: here the processes this test started.
    std::map<long, platform::Process*> running{{first.Process().Pid(), &first.Process()},
                                               {second.Process().Pid(), &second.Process()}};
    std::map<long, std::string> files{{first.Process().Pid(), first.File()}, {second.Process().Pid(), second.File()}};
    app::ProcessTableBinding binding;
    binding.listProcesses = [&] {
        std::vector<long> pids{platform::CurrentProcessId()};
        for (const auto& [pid, p] : running) pids.push_back(pid);
        return pids;
    };
    binding.programFileOf = [&](long pid) { return files.count(pid) ? files[pid] : std::string(); };
    // The program's grace is what a workstation needs; a loaded test machine may need longer
    // for the child to end itself, which is what is checked here.
    binding.terminateProcess = [&](long pid, int graceMs) {
        return running.at(pid)->Terminate(std::max(graceMs, 20000));
    };
    app::BindProcessTable(binding);

    // As the instance of the first copy's file (another process id) ends the first copy.
    EXPECT_EQ(app::TerminateOtherInstanceOf(first.File(), platform::CurrentProcessId()), 1);
    EXPECT_EQ(first.Process().ExitCode(), 0) << first.Log();  // it ended itself, cleanly
    EXPECT_EQ(second.Process().Wait(10), platform::Process::StillActive);
    // Nothing else runs that file now.
    running.erase(first.Process().Pid());
    files.erase(first.Process().Pid());
    EXPECT_EQ(app::TerminateOtherInstanceOf(first.File(), platform::CurrentProcessId()), 0);
    EXPECT_EQ(second.Process().Wait(10), platform::Process::StillActive);
}

}  // namespace
