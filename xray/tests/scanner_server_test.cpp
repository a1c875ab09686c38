// The scanner servers started for real in temporary station folders: the lock bytes they hold,
// an exposure driven by a worklist, and their end by the exit file or the quit message.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/settings_file.h"
#include "base/window_utils.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/ipc_endpoint.h"
#include "platform/process.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "xray/cr_stations.h"
#include "xray/tests/cr_station_fixture.h"

namespace {

using shell::CrStationTable;

class ScannerServerTest : public crtest::CrStationFixture {
protected:
    void SetUp() override {
        CrStationFixture::SetUp();
        platform::ipc::BindWindowLookup();
        platform::SetTimeScale(20);
    }
    void TearDown() override {
        platform::SetTimeScale(0);
        platform::UnbindWindowLookup();
        CrStationFixture::TearDown();
    }
    static std::string Runtime() { return std::getenv("KOLVANTO_RUNTIME_DIR"); }
    static std::string Server(const char* name) {
        const std::string program = platform::FindProgram(kvtest::InstallFolder(), name);
        EXPECT_FALSE(program.empty()) << name << " is not installed";
        return program;
    }
    // The worklist as the order cycle hands it over: written aside, then given its name.
    static void HandOver(const std::string& station) {
        const std::string worklist = station + "/orexctrl/zevo.ini";
        kvtest::WriteFileBytes(worklist + ".new",
                               "[PATDAT]\npkzl=PK1\nvname=Max\nfname=Muster\n[SCANDAT]\naufnahme=Thorax pa\nkv=70\n");
        ASSERT_TRUE(platform::MoveFile(worklist + ".new", worklist));
    }
    // Waits on the wall clock (pauses run shortened here) until done, at most 30 s.
    static bool Eventually(const std::function<bool()>& done) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > bound) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Ready: the server holds byte 0 of the station's lock file (its window may be found by the
    // program's name before it is up).
    static bool WaitUntilReady(const std::string& station) {
        return Eventually([&] { return xray::GetZevoLockState(station.c_str()) == 1; });
    }
    static std::string Lastpic(const std::string& station, const char* key) {
        std::string value;
        kv::IniReadString("LASTPIC", key, "", &value, (station + "/roentin/savedat.ini").c_str());
        return value;
    }

};

TEST_F(ScannerServerTest, StartedServerExposesAWorklistAndEndsOnTheExitFile) {
    const std::string second = Station(1);
    kvtest::WriteFileBytes(root_ / "kolvanto.ini", "[zevo]\nscanner2=" + second + "\n");
    ASSERT_TRUE(platform::CopyFile(Server("orexsrv"), root_ / "orexsrv", false));
    std::snprintf(CrStationTable.folders[0], sizeof CrStationTable.folders[0], "%s", root_.Path().c_str());

    xray::StartScannerServer();  // its one pause may end before the window is up
    ASSERT_TRUE(kvtest::WaitForWindows("KvScannerServer", Runtime()));
    for (int i : {0, 1}) EXPECT_EQ(xray::GetZevoLockState(CrStationTable.folders[i]), 1) << i;
    // Running: a second try starts nothing.
    EXPECT_TRUE(xray::StartScannerServer());
    xray::PollCrStations();
    EXPECT_EQ(CrStationTable.idleCount, 2);

    HandOver(second);
    ASSERT_TRUE(kvtest::WaitForFile(second + "/roentin/savedat.ini"));
    EXPECT_EQ(platform::FileSize(second + "/roentin/zevo.raw"), 1024 * 1280 * 2);
    // The server removes the worklist just after it renamed the image data into place.
    EXPECT_TRUE(Eventually([&] { return !platform::FileExists(second + "/orexctrl/zevo.ini"); }));
    EXPECT_EQ(Lastpic(second, "fname"), "Muster");
    EXPECT_EQ(Lastpic(second, "aufnahme"), "Thorax pa");
    EXPECT_EQ(Lastpic(second, "kv"), "70");
    EXPECT_EQ(Lastpic(second, "Image Width"), "1024");
    EXPECT_EQ(Lastpic(second, "Image Height"), "1280");
    EXPECT_EQ(Lastpic(second, "biXPelsPerMeter"), "10000");
    xray::PollCrStations();
    EXPECT_EQ(CrStationTable.imageReady[1], 1);
    EXPECT_EQ(CrStationTable.readyCount, 1);
    EXPECT_EQ(CrStationTable.idleCount, 1);

    CrStationTable.currentStation = 1;
    xray::StopScannerServer();
    EXPECT_TRUE(Eventually([] { return !kv::WindowExists(nullptr, "OREXSRV"); }));
    for (int i : {0, 1}) {
        EXPECT_EQ(xray::GetZevoLockState(CrStationTable.folders[i]), 0) << i;
        EXPECT_FALSE(platform::FileExists(std::string(CrStationTable.folders[i]) + "/orexctrl/exit.ini")) << i;
    }
    EXPECT_EQ(CrStationTable.readyCount, 0);
}

TEST_F(ScannerServerTest, EachFamilyDeliversItsImageAndEndsOnTheQuitMessage) {
    const struct {
        const char* program;
        const char* title;
        const char* image;
        std::int64_t headerBytes;
    } cases[] = {
        {"drserver", "DR-SERVER", "rimage.img", 0},
        {"txserver", "TX-SERVER", "rimage.img", 128},
        {"agserver", "AG-SERVER", "rimage.img", 0},
        {"orexsrv", "OREXSRV", "zevo.raw", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        kvtest::TempFolder station;
        platform::ProcessOptions o;
        o.argv = {Server(c.program), "--station=" + station.Path(), "--width=64", "--height=32"};
        o.workingFolder = station.Path();
        platform::Process server;
        ASSERT_TRUE(server.Start(o));
        ASSERT_TRUE(WaitUntilReady(station.Path()));
        ASSERT_TRUE(kvtest::WaitForWindows("KvScannerServer", Runtime()));
        EXPECT_TRUE(kv::WindowExists(nullptr, c.title));
        HandOver(station.Path());
        ASSERT_TRUE(kvtest::WaitForFile(station / "roentin/savedat.ini"));
        EXPECT_EQ(platform::FileSize(station / (std::string("roentin/") + c.image)), c.headerBytes + 64 * 32 * 2);
        EXPECT_EQ(kv::PostQuitToWindow(nullptr, c.title), 1);
        EXPECT_EQ(server.Wait(30000), 0);
        EXPECT_EQ(xray::GetZevoLockState(station.Path().c_str()), 0);
    }
}

TEST_F(ScannerServerTest, AnImageNotYetTakenIsNeverOverwritten) {
    kvtest::TempFolder first, second;
    for (const kvtest::TempFolder* f : {&first, &second}) platform::CreateFolders(*f / "roentin");
    kvtest::WriteFileBytes(first / "roentin/rimage.img", "earlier");
    platform::ProcessOptions o;
    o.argv = {Server("orexsrv"), "--station=" + first.Path(), "--station=" + second.Path(), "--width=8",
              "--height=8", "--image-name=rimage.img"};
    platform::Process server;
    ASSERT_TRUE(server.Start(o));
    ASSERT_TRUE(WaitUntilReady(second.Path()));
    HandOver(first.Path());
    HandOver(second.Path());
    // The second station is served after the first in each round: once its image is there, the
    // first has been passed over at least once.
    ASSERT_TRUE(kvtest::WaitForFile(second / "roentin/savedat.ini"));
    EXPECT_EQ(kvtest::ReadFileBytes(first / "roentin/rimage.img"), "earlier");
    EXPECT_TRUE(platform::FileExists(first / "orexctrl/zevo.ini"));
    // Taken: the waiting worklist is exposed.
    platform::DeleteFile(first / "roentin/rimage.img");
    ASSERT_TRUE(kvtest::WaitForFile(first / "roentin/savedat.ini"));
    ASSERT_TRUE(kvtest::WaitForFile(first / "roentin/rimage.img"));
    EXPECT_EQ(platform::FileSize(first / "roentin/rimage.img"), 8 * 8 * 2);
    kvtest::WriteFileBytes(second / "orexctrl/exit.ini", "");
    EXPECT_EQ(server.Wait(30000), 0);
    EXPECT_FALSE(platform::FileExists(second / "orexctrl/exit.ini"));
}

// The scanner server is the program's: however the program that started it ends (its own end,
// the termination signal, killed), the server ends with it and leaves the station free. The
// program is a child that runs this test again in the same root, starts the server as the program
// does and ends.
TEST_F(ScannerServerTest, TheServerEndsWithTheProgramThatStartedIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* inherited = std::getenv("KV_TEST_SCANNER_ROOT");
    const std::string shared = inherited ? inherited : root_.Path();
    const kvtest::ScopedEnv share("KV_TEST_SCANNER_ROOT", shared.c_str());
    if (!inherited) {
        ASSERT_TRUE(platform::CopyFile(Server("orexsrv"), shared + "/orexsrv", false));
    }
    const std::string pidFile = shared + "/server.pid";
    const auto startServer = [&] {
        shell::SetRootFolder(shared);
        std::snprintf(CrStationTable.folders[0], sizeof CrStationTable.folders[0], "%s", shared.c_str());
        xray::StartScannerServer();
        if (!WaitUntilReady(shared)) std::_Exit(3);
        const std::vector<long> started = platform::StartedProcessesNamed("orexsrv");
        if (started.size() != 1) std::_Exit(4);
        kvtest::WriteFileBytes(pidFile, std::to_string(started[0]));
    };
    const auto ended = [](long pid) {
        const std::string stat = kvtest::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
    };
    const struct {
        const char* how;
        int signal;  // 0: the program's own end
    } cases[] = {{"own end", 0}, {"terminated", SIGTERM}, {"killed", SIGKILL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        platform::DeleteFile(pidFile);
        if (c.signal == 0) {
            EXPECT_EXIT((startServer(), std::exit(0)), ::testing::ExitedWithCode(0), "");
        } else {
            EXPECT_EXIT((startServer(), ::raise(c.signal)), ::testing::KilledBySignal(c.signal), "");
        }
        if (inherited) continue;  // the child of an earlier case passes on to its own
        const long pid = std::atol(kvtest::ReadFileBytes(pidFile).c_str());
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(Eventually([&] { return ended(pid); }));
        EXPECT_TRUE(Eventually([&] { return xray::GetZevoLockState(shared.c_str()) == 0; }));
        if (!ended(pid)) platform::TerminateProcessById(pid, 2000);
    }
}

}  // namespace
