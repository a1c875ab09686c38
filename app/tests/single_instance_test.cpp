// The single-instance rule: the decision over a fake window lookup, and the installed program
// started twice for real.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

struct Post {
    platform::WindowHandle window;
    unsigned message;
    std::uint64_t wParam;
};

class SingleInstanceRule : public ::testing::Test {
protected:
    void SetUp() override {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        app::ResetStartupSequence();
        shell::SetRootFolder(root.Path());
        platform::SetCurrentFolder(root.Path());
        platform::CreateFolder(root / "proto");
        platform::CreateFolder(root / "picin");
        kvtest::WriteFileBytes(root / "picin/old.img", "x");
        platform::SetTimeScale(1000);
        platform::ResetSleepCount();
        platform::BindWindowLookup({[this](const std::string& cls, const std::string&) -> platform::WindowHandle {
                                        ++finds[cls];
                                        auto it = windows.find(cls);
                                        if (it == windows.end()) return 0;
                                        // A window that goes after a number of looks.
                                        if (vanishAfter.count(cls) && finds[cls] > vanishAfter[cls]) return 0;
                                        return it->second;
                                    },
                                    [this](platform::WindowHandle w, unsigned m, std::uint64_t wp, std::int64_t) {
                                        posts.push_back({w, m, wp});
                                        return true;
                                    },
                                    {},
                                    {}});
    }
    void TearDown() override {
        platform::UnbindWindowLookup();
        platform::SetTimeScale(0);
        shell::SetRootFolder("");
        shell::ResetStartState();
    }

    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
    std::map<std::string, platform::WindowHandle> windows;
    std::map<std::string, int> vanishAfter;
    std::map<std::string, int> finds;
    std::vector<Post> posts;
};

struct RuleCase {
    const char* name;
    int mode;
    bool xrayRunning;
    bool mainRunning;
    int mainVanishAfter;  // looks before the old main window goes; -1 never
    bool proceed;
    int exitCode;
    bool posted;          // 33038 went to the running window
    bool picinEmptied;
    const char* box;      // start of the shown message, or nullptr
};

TEST_F(SingleInstanceRule, DecisionTable) {
    const RuleCase cases[] = {
        {"nothing running", 0, false, false, 0, true, 0, false, false, nullptr},
        {"CLOSEA, nothing running", 99, false, false, 0, false, 0, false, false, nullptr},
        {"x-ray instance refuses", 0, true, false, 0, false, 1, false, false, "11142\nThe x-ray software"},
        {"CLOSEA ends the x-ray instance", 99, true, false, 0, false, 0, true, false, nullptr},
        {"second start ends the first", 0, false, true, 3, true, 0, true, true, nullptr},
        {"CLOSEA ends the main instance", 99, false, true, 1, false, 0, true, true, nullptr},
        {"old window stays: refused", 0, false, true, -1, false, 1, true, true, nullptr},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        shell::OperatingMode = c.mode;
        if (c.xrayRunning) windows[shell::kXrayWindowClass] = 0x100000001ull;
        if (c.mainRunning) windows[shell::kMainWindowClass] = 0x200000001ull;
        if (c.mainVanishAfter >= 0) vanishAfter[shell::kMainWindowClass] = c.mainVanishAfter;
        const app::StartOutcome o = app::ApplySingleInstanceRule();
        EXPECT_EQ(o.proceed, c.proceed);
        if (!o.proceed) {
            EXPECT_EQ(o.exitCode, c.exitCode);
        }
        ASSERT_EQ(posts.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(posts[0].window, c.xrayRunning ? 0x100000001ull : 0x200000001ull);
            EXPECT_EQ(posts[0].message, platform::WM_COMMAND);
            EXPECT_EQ(posts[0].wParam, shell::kCloseInstanceCommand);
        }
        EXPECT_EQ(!platform::FileExists(root / "picin/old.img"), c.picinEmptied);
        if (c.box) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text.rfind(c.box, 0), 0u) << boxes.Boxes()[0].text;
            EXPECT_EQ(boxes.Boxes()[0].caption, "OPERATING ERROR");
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
        if (c.mainRunning && c.mainVanishAfter > 0) {
            EXPECT_EQ(platform::SleepCount(), static_cast<std::uint64_t>(c.mainVanishAfter - 1));
        }
        if (c.mainRunning && c.mainVanishAfter < 0) {
            // 60 s in 500 ms steps, then the refusal is logged.
            EXPECT_EQ(platform::SleepCount(), 120u);
            EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro").find("did not end within 60 s"),
                      std::string::npos);
        }
        TearDown();
        boxes.Clear();
        posts.clear();
        finds.clear();
        windows.clear();
        vanishAfter.clear();
    }
}

TEST_F(SingleInstanceRule, PartnerOperationSkipsTheRule) {
    shell::ControlledOperation = 1;
    windows[shell::kXrayWindowClass] = 0x100000001ull;
    windows[shell::kMainWindowClass] = 0x200000001ull;
    const app::StartOutcome o = app::ApplySingleInstanceRule();
    EXPECT_TRUE(o.proceed);
    EXPECT_EQ(shell::MultipleStart, 1);
    EXPECT_TRUE(finds.empty());
    EXPECT_TRUE(posts.empty());
    // "CLOSEA" still never starts a working instance.
    shell::OperatingMode = shell::kModeCloseRunning;
    const app::StartOutcome closea = app::ApplySingleInstanceRule();
    EXPECT_FALSE(closea.proceed);
    EXPECT_EQ(closea.exitCode, 0);
}

// ---- the installed program, twice ------------------------------------------------------------
// These need the main frame to register its window ("KOLVANTO MAIN" / "KOLVANTO RNTG").

class TwoInstances : public ::testing::Test {
protected:
    void SetUp() override {
        Install(root.Path());
        runtime = platform::RuntimeFolder();
        platform::ipc::BindWindowLookup();
    }
    void TearDown() override {
        for (auto& p : started) {
            if (p->Running()) {
                ::kill(static_cast<pid_t>(p->Pid()), SIGCONT);  // a test may have stopped it
                p->Terminate(2000);
            }
        }
        platform::UnbindWindowLookup();
    }

    // An installation: the program and its first folders.
    static void Install(const std::string& folder) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::create_hard_link(kvtest::InstallFolder() + "/kolvanto", folder + "/kolvanto", ec);
        if (ec) fs::copy_file(kvtest::InstallFolder() + "/kolvanto", folder + "/kolvanto");
        platform::CreateFolder(folder + "/proto");
        platform::CreateFolder(folder + "/picin");
    }

    // The start-up's pauses (server starts, archive steps: some 15 s) run ten times faster; the
    // wait for an old instance to end is still 6 s. Started from the test's installation unless
    // another is named, with the display the test runs on unless another is given.
    platform::Process& Start(const std::vector<std::string>& args, const std::string& log,
                             const std::string& timeScale = "10", const std::string& display = "",
                             const std::string& installation = "") {
        const std::string at = installation.empty() ? root.Path() : installation;
        auto p = std::make_unique<platform::Process>();
        platform::ProcessOptions o;
        o.argv = {at + "/kolvanto"};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.workingFolder = at;
        o.logFile = root / log;
        o.extraEnvironment = {"KOLVANTO_RUNTIME_DIR=" + runtime, "KOLVANTO_TEST_MESSAGEBOX_LOG=" + (root / "boxes.log"),
                              "KOLVANTO_TEST_FREE_SPACE=100000000000",
                              "QT_QPA_PLATFORM=offscreen:configfile=" + kvtest::ScriptsFolder() +
                                  "/offscreen-1280x1024.json"};
        o.extraEnvironment.push_back("KOLVANTO_TEST_TIME_SCALE=" + timeScale);
        if (!display.empty()) o.extraEnvironment.push_back("DISPLAY=" + display);
        EXPECT_TRUE(p->Start(o));
        started.push_back(std::move(p));
        return *started.back();
    }

    // Waits (bounded) until a window of the class exists in another process.
    platform::WindowHandle WaitForWindow(const char* cls) {
        for (int i = 0; i < 600; ++i) {
            if (platform::WindowHandle w = platform::FindWindow(cls, "")) return w;
            platform::Sleep(100);
        }
        return 0;
    }

    // The endpoint files a process left in the runtime folder.
    std::vector<std::string> LeftBy(long pid) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(runtime))
            if (e.path().filename().string().rfind(std::to_string(pid) + ".", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }

    kvtest::TempFolder root;
    std::string runtime;
    std::vector<std::unique_ptr<platform::Process>> started;
};

TEST_F(TwoInstances, SecondStartEndsTheFirstAndRuns) {
    platform::Process& first = Start({}, "first.log");
    ASSERT_NE(WaitForWindow(shell::kMainWindowClass), 0u) << kvtest::ReadFileBytes(root / "first.log");
    kvtest::WriteFileBytes(root / "picin/left.img", "x");
    platform::Process& second = Start({}, "second.log");
    // The first ends through 33038 with exit code 0; the second goes on running.
    EXPECT_EQ(first.Wait(30000), 0) << kvtest::ReadFileBytes(root / "first.log");
    EXPECT_FALSE(platform::FileExists(root / "picin/left.img"));
    const platform::WindowHandle w = WaitForWindow(shell::kMainWindowClass);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(platform::ipc::HandleProcessId(w), second.Pid());
    EXPECT_EQ(second.Wait(0), platform::Process::StillActive);
}

TEST_F(TwoInstances, XrayInstanceRefusesASecondStart) {
    platform::Process& xray = Start({"SROENT"}, "xray.log");
    ASSERT_NE(WaitForWindow(shell::kXrayWindowClass), 0u) << kvtest::ReadFileBytes(root / "xray.log");
    platform::Process& second = Start({}, "second.log");
    EXPECT_EQ(second.Wait(30000), 1) << kvtest::ReadFileBytes(root / "second.log");
    EXPECT_NE(kvtest::ReadFileBytes(root / "boxes.log").find("11142"), std::string::npos);
    EXPECT_EQ(xray.Wait(0), platform::Process::StillActive);
}

// Instances meet only on one display and in one installation, although all share the runtime
// folder here: neither another installation's X-ray window nor one on another display refuses
// a start or is ended by it.
TEST_F(TwoInstances, OtherDisplaysAndInstallationsAreNotThisInstance) {
    kvtest::TempFolder elsewhere;
    Install(elsewhere.Path());
    platform::Process& xray = Start({"SROENT"}, "xray.log", "10", ":91");
    ASSERT_NE(WaitForWindow(shell::kXrayWindowClass), 0u) << kvtest::ReadFileBytes(root / "xray.log");

    platform::Process& otherDisplay = Start({}, "display.log", "10", ":92");
    platform::Process& otherInstallation = Start({}, "installation.log", "10", ":91", elsewhere.Path());
    auto mainWindowOf = [](long pid) {
        for (int i = 0; i < 600; ++i) {
            for (const auto& w : platform::ipc::ListWindows())
                if (w.windowClass == shell::kMainWindowClass && platform::ipc::HandleProcessId(w.handle) == pid) return true;
            platform::Sleep(100);
        }
        return false;
    };
    EXPECT_TRUE(mainWindowOf(otherDisplay.Pid())) << kvtest::ReadFileBytes(root / "display.log");
    EXPECT_TRUE(mainWindowOf(otherInstallation.Pid())) << kvtest::ReadFileBytes(root / "installation.log");
    EXPECT_EQ(kvtest::ReadFileBytes(root / "boxes.log").find("11142"), std::string::npos);
    EXPECT_EQ(xray.Wait(0), platform::Process::StillActive);
    EXPECT_EQ(otherDisplay.Wait(0), platform::Process::StillActive);
    EXPECT_EQ(otherInstallation.Wait(0), platform::Process::StillActive);
}

TEST_F(TwoInstances, CloseaEndsTheRunningInstanceAndItself) {
    platform::Process& first = Start({}, "first.log");
    ASSERT_NE(WaitForWindow(shell::kMainWindowClass), 0u) << kvtest::ReadFileBytes(root / "first.log");
    platform::Process& closea = Start({"CLOSEA"}, "closea.log");
    EXPECT_EQ(closea.Wait(30000), 0) << kvtest::ReadFileBytes(root / "closea.log");
    EXPECT_EQ(first.Wait(30000), 0) << kvtest::ReadFileBytes(root / "first.log");
}

TEST_F(TwoInstances, StaleEndpointOfADeadInstanceIsIgnored) {
    // A socket file left by a process that no longer exists.
    kvtest::WriteFileBytes(runtime + "/999999999.sock", "");
    platform::Process& p = Start({}, "first.log");
    EXPECT_NE(WaitForWindow(shell::kMainWindowClass), 0u) << kvtest::ReadFileBytes(root / "first.log");
    EXPECT_EQ(p.Wait(0), platform::Process::StillActive);
}

// A first instance that is alive but does not answer (stopped) still counts as running: the
// second start waits its bounded time and refuses, and never runs beside it on the same root.
TEST_F(TwoInstances, AStoppedFirstInstanceRefusesTheSecondStart) {
    platform::Process& first = Start({}, "first.log");
    ASSERT_NE(WaitForWindow(shell::kMainWindowClass), 0u) << kvtest::ReadFileBytes(root / "first.log");
    ASSERT_EQ(::kill(static_cast<pid_t>(first.Pid()), SIGSTOP), 0);

    // The second start's 60 s wait runs a hundred times faster.
    platform::Process& second = Start({}, "second.log", "100");
    EXPECT_EQ(second.Wait(120000), 1) << kvtest::ReadFileBytes(root / "second.log");
    EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro").find("did not end within"), std::string::npos);
    EXPECT_TRUE(LeftBy(second.Pid()).empty());

    // The first runs on once it may, still the only instance.
    ASSERT_EQ(::kill(static_cast<pid_t>(first.Pid()), SIGCONT), 0);
    const platform::WindowHandle w = WaitForWindow(shell::kMainWindowClass);
    EXPECT_EQ(platform::ipc::HandleProcessId(w), first.Pid());
    EXPECT_EQ(first.Wait(0), platform::Process::StillActive);
}

// Every instance removes its endpoint when it ends, however it ends.
TEST_F(TwoInstances, EveryWayOfEndingRemovesTheEndpoint) {
    // Ended by the second start's command 33038, and the second ended by SIGTERM.
    platform::Process& first = Start({}, "first.log");
    ASSERT_NE(WaitForWindow(shell::kMainWindowClass), 0u) << kvtest::ReadFileBytes(root / "first.log");
    platform::Process& second = Start({}, "second.log");
    EXPECT_EQ(first.Wait(60000), 0) << kvtest::ReadFileBytes(root / "first.log");
    EXPECT_TRUE(LeftBy(first.Pid()).empty());
    ASSERT_NE(WaitForWindow(shell::kMainWindowClass), 0u) << kvtest::ReadFileBytes(root / "second.log");
    // "CLOSEA" ends the running one and itself.
    platform::Process& closea = Start({"CLOSEA"}, "closea.log");
    EXPECT_EQ(closea.Wait(60000), 0) << kvtest::ReadFileBytes(root / "closea.log");
    EXPECT_EQ(second.Wait(60000), 0) << kvtest::ReadFileBytes(root / "second.log");
    EXPECT_TRUE(LeftBy(closea.Pid()).empty());
    EXPECT_TRUE(LeftBy(second.Pid()).empty());
    // "CLOSEA" with nothing running ends at once.
    platform::Process& alone = Start({"CLOSEA"}, "alone.log");
    EXPECT_EQ(alone.Wait(60000), 0) << kvtest::ReadFileBytes(root / "alone.log");
    EXPECT_TRUE(LeftBy(alone.Pid()).empty());
}

}  // namespace
