// The CR stations: the lock probe of "zevo.lok", the poll of the four stations and the
// hand-over counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "xray/cr_stations.h"
#include "xray/tests/cr_station_fixture.h"

namespace {

using shell::CrStationTable;
using crtest::HeldStation;

// The station state comes from the shared fixture. What is added here is the other side of the
// exchange, the files a station puts down when an image has arrived.
class CrStationsTest : public crtest::CrStationFixture {
protected:
    // The contents are placeholders: the polls below count a station on these few bytes, so the
    // names and the presence of the files matter, not a valid image.
    static void Deliver(const std::string& folder, const char* image = "zevo.raw") {
        platform::CreateFolders(folder + "/roentin");
        kvtest::WriteFileBytes(folder + "/roentin/" + image, "raw");
        kvtest::WriteFileBytes(folder + "/roentin/savedat.ini", "[LASTPIC]\n");
    }
};

// Byte 0 of the lock file stands for ready and byte 1 for scanning. Scanning wins when both are
// held, and a lock file that nobody locks gives 0, which is distinct from the -1 of a missing one.
TEST_F(CrStationsTest, LockStateFollowsTheBytesTheServerHolds) {
    const struct {
        const char* name;
        bool lockFile, ready, scanning;
        int expected;
    } cases[] = {
        {"no lock file", false, false, false, -1},
        {"nothing locked", true, false, false, 0},
        {"ready", true, true, false, 1},
        {"scanning", true, false, true, 2},
        {"both bytes", true, true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempFolder folder;
        // Declared after the folder, so it is destroyed first: the locks are released and the
        // descriptor closed before the folder object goes. The vector stays empty in the case
        // without a lock file.
        std::vector<std::unique_ptr<HeldStation>> server;
        if (c.lockFile) {
            server.push_back(std::make_unique<HeldStation>(folder.Path(), c.ready, c.scanning));
        }
        EXPECT_EQ(xray::GetZevoLockState(folder.Path().c_str()), c.expected);
        // The probe leaves nothing behind: a second probe sees the same.
        EXPECT_EQ(xray::GetZevoLockState(folder.Path().c_str()), c.expected);
    }
    // An empty folder name gives the same answer as a folder without a lock file.
    EXPECT_EQ(xray::GetZevoLockState(""), -1);
}

TEST_F(CrStationsTest, PollSortsStationsIntoIdleAndReady) {
    // Station 0: ready, nothing waiting -> idle.
    HeldStation s0(Station(0), true, false);
    // Station 1: ready with a worklist handed over, image not yet there -> neither.
    HeldStation s1(Station(1), true, false);
    // The mark alone keeps station 1 out of the idle count; without it the station would look like
    // station 0 and the count would be 2.
    CrStationTable.imageReady[1] = 1;
    // Station 2 is left empty although station 3 is configured.
    // Station 3: no server, but both roentin files wait -> ready-counted, offline.
    Deliver(Station(3));
    // The state in the table lies one below the lock state: ready is 1 in the probe and 0 here,
    // scanning is 2 in the probe and 1 here.
    xray::PollCrStations();
    EXPECT_EQ(CrStationTable.state[0], 0);
    EXPECT_EQ(CrStationTable.state[1], 0);
    EXPECT_EQ(CrStationTable.state[2], -1);
    EXPECT_EQ(CrStationTable.state[3], -1);
    EXPECT_EQ(CrStationTable.imageReady[0], 0);
    EXPECT_EQ(CrStationTable.imageReady[1], 1);
    EXPECT_EQ(CrStationTable.imageReady[3], 1);
    EXPECT_EQ(CrStationTable.idleCount, 1);
    EXPECT_EQ(CrStationTable.readyCount, 1);

    // The image of station 0 arrives while its server scans the next plate: ready-counted.
    s0.Hold(false, true);
    // The files go to station 1, which was waiting for them. With station 0 scanning and the files
    // of station 3 still in place, the ready count becomes 3 and no station is idle.
    Deliver(CrStationTable.folders[1]);
    xray::PollCrStations();
    EXPECT_EQ(CrStationTable.state[0], 1);
    EXPECT_EQ(CrStationTable.idleCount, 0);
    EXPECT_EQ(CrStationTable.readyCount, 3);
}

TEST_F(CrStationsTest, PollOutsideSubModeOneChangesNothing) {
    HeldStation s0(Station(0), true, false);
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    // A count that no poll of this table could give, so a reset or a recount would show. The ready
    // server of station 0 would likewise have turned its state from -1 to 0.
    CrStationTable.readyCount = 7;
    xray::PollCrStations();
    EXPECT_EQ(CrStationTable.state[0], -1);
    EXPECT_EQ(CrStationTable.readyCount, 7);
    EXPECT_EQ(CrStationTable.idleCount, 0);
}

// The Kodak switch is tried while ReaderDROENT is still 1, which shows that it takes precedence
// over that flag.
TEST_F(CrStationsTest, ImageNameFollowsTheReaderKind) {
    EXPECT_STREQ(xray::CrImageFileName(), "zevo.raw");
    shell::CrReader.kodak = 1;
    EXPECT_STREQ(xray::CrImageFileName(), "rimage.img");
    shell::CrReader.kodak = 0;
    shell::ReaderDROENT = 0;
    int* flags[] = {&shell::ReaderTROENT, &shell::ReaderTRXRNT, &shell::ReaderDRTRNT,
                    &shell::ReaderAGFRNT, &shell::ReaderCROENT, &shell::ReaderXROENT};
    // The fixture does not keep these six flags, so they are put back here at once. EXPECT rather
    // than ASSERT lets the loop reach that step after a mismatch.
    for (int* flag : flags) {
        const int saved = *flag;
        *flag = 1;
        EXPECT_STREQ(xray::CrImageFileName(), "rimage.img");
        *flag = saved;
    }
    // A poll looks for the reader kind's image only.
    shell::ReaderDROENT = 1;
    HeldStation s0(Station(0), true, false);
    // The savedat.ini is written too, so the image name is the one thing that keeps the station
    // idle.
    Deliver(CrStationTable.folders[0], "rimage.img");
    xray::PollCrStations();
    EXPECT_EQ(CrStationTable.imageReady[0], 0);
    EXPECT_EQ(CrStationTable.idleCount, 1);
}

TEST_F(CrStationsTest, StartUpProbeCountsReadyServersAsIdle) {
    HeldStation s0(Station(0), true, false);
    HeldStation s1(Station(1), false, true);
    // Called for its table entry: a configured station without a lock file has to stay offline.
    Station(2);
    xray::ProbeCrStationsAtStart();
    EXPECT_EQ(CrStationTable.state[0], 0);
    EXPECT_EQ(CrStationTable.state[1], 1);
    EXPECT_EQ(CrStationTable.state[2], -1);
    EXPECT_EQ(CrStationTable.idleCount, 1);
    // Nothing is awaited at start-up: the ready count is the poll's.
    EXPECT_EQ(CrStationTable.readyCount, 0);
}

// The second release finds nothing to take back and must leave the count at 0 instead of -1.
TEST_F(CrStationsTest, HandOverAndIntakeKeepTheCounters) {
    xray::MarkCrStationHandedOver(2, "Muster, Max, 01.02.1960", "Thorax, pa");
    EXPECT_EQ(CrStationTable.readyCount, 1);
    EXPECT_EQ(CrStationTable.imageReady[2], 1);
    EXPECT_STREQ(CrStationTable.patientText[2], "Muster, Max, 01.02.1960");
    EXPECT_STREQ(CrStationTable.orderText[2], "Thorax, pa");
    xray::ReleaseCrStation(2);
    xray::ReleaseCrStation(2);
    EXPECT_EQ(CrStationTable.readyCount, 0);
    EXPECT_EQ(CrStationTable.imageReady[2], 0);
    EXPECT_STREQ(CrStationTable.patientText[2], "");
    EXPECT_STREQ(CrStationTable.orderText[2], "");
}

TEST_F(CrStationsTest, StopLeavesExitFilesInTheCurrentStationAndStationOne) {
    const std::string first = Station(0), third = Station(2), second = Station(1);
    for (const std::string& f : {first, second, third}) platform::CreateFolders(f + "/orexctrl");
    platform::SetTimeScale(100);
    const struct {
        int current;
        bool firstFile, secondFile, thirdFile;
    } cases[] = {{2, true, false, true}, {0, true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        // A file left by the first case would otherwise be found in station 2's folder during the
        // second, where it must be missing.
        for (const std::string& f : {first, second, third}) platform::DeleteFile(f + "/orexctrl/exit.ini");
        CrStationTable.currentStation = c.current;
        CrStationTable.readyCount = 2;
        xray::StopScannerServer();
        EXPECT_EQ(platform::FileExists(first + "/orexctrl/exit.ini"), c.firstFile);
        EXPECT_EQ(platform::FileExists(second + "/orexctrl/exit.ini"), c.secondFile);
        EXPECT_EQ(platform::FileExists(third + "/orexctrl/exit.ini"), c.thirdFile);
        EXPECT_EQ(CrStationTable.readyCount, 0);
    }
    // The fixture does not restore the time scale, so the tests that follow depend on this.
    platform::SetTimeScale(0);
}

}  // namespace
