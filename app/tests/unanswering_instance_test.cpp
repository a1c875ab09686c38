// A first instance that is alive but does not answer (stopped) still counts as running: the
// second start waits its bounded time and refuses, and never runs beside it on the same root.
// Every instance removes its endpoint when it ends, however it ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_layout.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/ipc_endpoint.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_lookup.h"

namespace fs = std::filesystem;

namespace {

class UnansweringInstance : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        fs::create_hard_link(kvtest::InstallFolder() + "/kolvanto", root / "kolvanto", ec);
        if (ec) fs::copy_file(kvtest::InstallFolder() + "/kolvanto", root / "kolvanto");
        platform::CreateFolder(root / "proto");
        platform::CreateFolder(root / "picin");
        runtime = platform::RuntimeFolder();
        platform::ipc::BindWindowLookup();
    }
    void TearDown() override {
        for (auto& p : started) {
            if (p->Running()) {
                ::kill(static_cast<pid_t>(p->Pid()), SIGCONT);
                p->Terminate(2000);
            }
        }
        platform::UnbindWindowLookup();
    }

    platform::Process& Start(const std::vector<std::string>& args, const std::string& log,
                             const std::string& timeScale = "") {
        auto p = std::make_unique<platform::Process>();
        platform::ProcessOptions o;
        o.argv = {root / "kolvanto"};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.workingFolder = root.Path();
        o.logFile = root / log;
        o.extraEnvironment = {"KOLVANTO_RUNTIME_DIR=" + runtime, "KOLVANTO_TEST_MESSAGEBOX_LOG=" + (root / "boxes.log"),
                              "KOLVANTO_TEST_FREE_SPACE=100000000000",
                              "QT_QPA_PLATFORM=offscreen:configfile=" + kvtest::ScriptsFolder() +
                                  "/offscreen-1280x1024.json"};
        if (!timeScale.empty()) o.extraEnvironment.push_back("KOLVANTO_TEST_TIME_SCALE=" + timeScale);
        EXPECT_TRUE(p->Start(o));
        started.push_back(std::move(p));
        return *started.back();
    }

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
        for (const auto& e : fs::directory_iterator(runtime))
            if (e.path().filename().string().rfind(std::to_string(pid) + ".", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }

    kvtest::TempFolder root;
    std::string runtime;
    std::vector<std::unique_ptr<platform::Process>> started;
};

TEST_F(UnansweringInstance, AStoppedFirstInstanceRefusesTheSecondStart) {
    platform::Process& first = Start({}, "first.log");
    ASSERT_NE(WaitForWindow(app::kMainWindowClass), 0u) << kvtest::ReadFileBytes(root / "first.log");
    ASSERT_EQ(::kill(static_cast<pid_t>(first.Pid()), SIGSTOP), 0);

    // The second start's 60 s wait runs a hundred times faster.
    platform::Process& second = Start({}, "second.log", "100");
    EXPECT_EQ(second.Wait(120000), 1) << kvtest::ReadFileBytes(root / "second.log");
    EXPECT_NE(kvtest::ReadFileBytes(root / "proto/kolvanto.pro").find("did not end within"), std::string::npos);
    EXPECT_TRUE(LeftBy(second.Pid()).empty());

    // The first runs on once it may, still the only instance.
    ASSERT_EQ(::kill(static_cast<pid_t>(first.Pid()), SIGCONT), 0);
    const platform::WindowHandle w = WaitForWindow(app::kMainWindowClass);
    EXPECT_EQ(platform::ipc::HandleProcessId(w), first.Pid());
    EXPECT_EQ(first.Wait(0), platform::Process::StillActive);
}

TEST_F(UnansweringInstance, EveryWayOfEndingRemovesTheEndpoint) {
    // Ended by the second start's command 33038, and the second ended by SIGTERM.
    platform::Process& first = Start({}, "first.log");
    ASSERT_NE(WaitForWindow(app::kMainWindowClass), 0u) << kvtest::ReadFileBytes(root / "first.log");
    platform::Process& second = Start({}, "second.log");
    EXPECT_EQ(first.Wait(60000), 0) << kvtest::ReadFileBytes(root / "first.log");
    EXPECT_TRUE(LeftBy(first.Pid()).empty());
    ASSERT_NE(WaitForWindow(app::kMainWindowClass), 0u) << kvtest::ReadFileBytes(root / "second.log");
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
