/*
 * Checks what the frame's timers do on a tick: grab an image on a foot switch request, send the
 * archive or marker command, place the window; also how foot switch threads start, end and are
 * counted. No real timer fires here: the tests call RunFootSwitchTimer or RunFrameTimer themselves
 * and then read what was asked of a recording host. Input travels through process-wide shell
 * globals, so the fixture sets a known state first and puts the settings back afterwards. The
 * thread tests run fake bodies, which stop through ThreadStopFlag and are waited for through
 * FootSwitchThreadCount.
 */
#include "app/frame_timer_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

struct FakeTimerHost : shell::FrameTimerHost {
    std::vector<std::pair<int, unsigned>> set;
    std::vector<int> killed, sent;
    int titles = 0, placed = 0;
    void SetTimer(int id, unsigned ms) override { set.emplace_back(id, ms); }
    void KillTimer(int id) override { killed.push_back(id); }
    void SendCommand(int id) override { sent.push_back(id); }
    void RefreshTitle() override { ++titles; }
    void PlaceMainWindow() override { ++placed; }
};

// A foot switch that runs until the stop flag is set, or ends at once (a port that fails).
struct FakeSwitchBody : shell::WorkerBody {
    bool failPort = false;
    // Atomic because the worker thread writes it while the test thread reads it.
    std::atomic<int> ran{0};
    void Run(const std::atomic<int>& stop) override {
        ran = 1;
        while (!failPort && !stop.load()) platform::Sleep(20);
    }
};

class FrameTimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "proto");
        platform::SetCurrentFolder(dir.Path());
        platform::SetTimeScale(1000);
        // These globals outlive a test; a latch left at 1, for example, would swallow the first
        // single grab of the next one.
        shell::OperatingMode = shell::kModeNormal;
        shell::FootSwitchThreadCount = 0;
        shell::CaptureRunning = 0;
        shell::SingleGrabRequest = shell::SeriesGrabRequest = shell::SingleGrabLatch = 0;
        shell::MarkerRerunPending = 0;
        saved = shell::Devices;
        savedXray = shell::Xray;
        savedModes = shell::Modes;
    }
    void TearDown() override {
        // The stop flag comes before the wait: a fake body whose port works leaves its loop only
        // when it sees the flag.
        shell::ThreadStopFlag = 1;
        WaitForNoFootSwitch();
        shell::Devices = saved;
        shell::Xray = savedXray;
        shell::Modes = savedModes;
        shell::CaptureRunning = 0;
        platform::SetTimeScale(0);
    }
    static void SetPorts(const char* p1, const char* p2) {
        std::strcpy(shell::Devices.footSwitch1, p1);
        std::strcpy(shell::Devices.footSwitch2, p2);
    }
    // A bound, not a timing check: threads that never end fail the test.
    static bool WaitForNoFootSwitch() {
        for (int i = 0; i < 30000 && shell::FootSwitchThreadCount.load() > 0; ++i) platform::Sleep(1000);
        return shell::FootSwitchThreadCount.load() == 0;
    }
    // One run of timer 100 with the switches as given.
    static bool Run(FakeTimerHost& host, int single, int series) {
        // Both requests are written anew for each run, but SingleGrabLatch is left alone, so it
        // carries over from run to run. Note the order single, series; DecideGrab takes series
        // first.
        shell::SingleGrabRequest = single;
        shell::SeriesGrabRequest = series;
        return app::RunFootSwitchTimer(host);
    }

    kvtest::TempFolder dir;
    shell::DeviceSettings saved;
    shell::XraySettings savedXray;
    shell::ModeSettings savedModes;
};

// A single request grabs only while the latch is 0, and sets it; a series request grabs whatever
// the latch says and never sets it by itself. The last row keeps the latch at 1 with both switches
// up, so DecideGrab does not clear it on release; the next test relies on the timer run for that.
TEST_F(FrameTimersTest, GrabDecisionTable) {
    struct Case {
        int series, single, latch;
        bool grab;
        int latchAfter;
    } cases[] = {
        {0, 0, 0, false, 0}, {0, 1, 0, true, 1}, {0, 1, 1, false, 1}, {1, 0, 0, true, 0},
        {1, 1, 0, true, 1},  {1, 1, 1, true, 1}, {0, 0, 1, false, 1},
    };
    for (const Case& c : cases) {
        const app::GrabDecision d = app::DecideGrab(c.series, c.single, c.latch);
        EXPECT_EQ(d.grab, c.grab) << c.series << c.single << c.latch;
        EXPECT_EQ(d.latch, c.latchAfter) << c.series << c.single << c.latch;
    }
}

TEST_F(FrameTimersTest, HeldSingleSwitchGrabsOnceHeldSeriesEveryRun) {
    FakeTimerHost host;
    shell::FootSwitchThreadCount = 1;  // counted as running; no real thread needed here
    shell::CaptureRunning = 1;
    // Two seconds of 10 ms runs with the single switch held: one image.
    int grabs = 0;
    for (int i = 0; i < 200; ++i) grabs += Run(host, 1, 0);
    EXPECT_EQ(grabs, 1);
    EXPECT_FALSE(Run(host, 0, 0));  // released
    EXPECT_TRUE(Run(host, 1, 0));   // pressed again
    // One title refresh per grab: the first press and the second. The 199 held runs without an
    // image and the release add none.
    EXPECT_EQ(host.titles, 2);
    // Held series switch: every run.
    grabs = 0;
    for (int i = 0; i < 20; ++i) grabs += Run(host, 0, 1);
    EXPECT_EQ(grabs, 20);
    // Re-armed after every run, never left killed.
    EXPECT_EQ(host.set.back(), std::make_pair(shell::kTimerFootSwitch, shell::kFootSwitchPeriodMs));
    // Equal sizes mean that every kill was paired with a new arming, also in the runs that grabbed
    // nothing.
    EXPECT_EQ(host.set.size(), host.killed.size());
    // No thread will ever lower this faked count, so left at 1 it would keep TearDown waiting
    // through all its rounds.
    shell::FootSwitchThreadCount = 0;
}

TEST_F(FrameTimersTest, FootSwitchTimerIdlesWithoutCaptureOrCamera) {
    FakeTimerHost host;
    shell::FootSwitchThreadCount = 1;
    EXPECT_FALSE(Run(host, 1, 1));  // capture not running
    shell::CaptureRunning = 1;
    shell::OperatingMode = shell::kModeDermatology;        // dermatology camera not ready
    EXPECT_FALSE(Run(host, 1, 1));
    // An idle run leaves the timer as it is, neither killed nor armed again, unlike a run that
    // finds no foot switch thread.
    EXPECT_TRUE(host.killed.empty());
    EXPECT_TRUE(host.set.empty());
    shell::FootSwitchThreadCount = 0;
}

TEST_F(FrameTimersTest, DermatologyGrabKeepsTheSiteInTheTitle) {
    FakeTimerHost host;
    shell::FootSwitchThreadCount = 1;
    shell::CaptureRunning = 1;
    shell::OperatingMode = shell::kModeDermatology;
    shell::DermaCameraReady = 1;
    EXPECT_TRUE(Run(host, 1, 0));
    EXPECT_EQ(host.titles, 0);  // not the order title
    // SetUp does not reset this flag, and the idle test above needs it to be 0.
    shell::DermaCameraReady = 0;
    shell::OperatingMode = shell::kModeNormal;
    shell::FootSwitchThreadCount = 0;
}

TEST_F(FrameTimersTest, NoPortsStartNoThreadAndNoTimer) {
    SetPorts("keine", "keine");
    FakeTimerHost host;
    FakeSwitchBody a, b;
    EXPECT_EQ(shell::StartFootSwitchThreads(host, &a, &b), 0);
    // A second start must find nothing to do either.
    EXPECT_EQ(shell::StartFootSwitchThreads(host, &a, &b), 0);
    EXPECT_TRUE(host.set.empty());
    EXPECT_EQ(shell::FootSwitchThreadCount.load(), 0);
    EXPECT_EQ(a.ran.load() + b.ran.load(), 0);
}

TEST_F(FrameTimersTest, EndedFootSwitchThreadsLeaveTheCountAndTheTimerStops) {
    SetPorts("COM1", "COM2");
    FakeTimerHost host;
    FakeSwitchBody single, series;
    series.failPort = true;
    EXPECT_EQ(shell::StartFootSwitchThreads(host, &single, &series), 2);
    // Two threads share one timer. ASSERT, since the next line indexes the first entry.
    ASSERT_EQ(host.set.size(), 1u);
    EXPECT_EQ(host.set[0].first, shell::kTimerFootSwitch);
    // SetUp left this at 0, so starting the threads is what switched capture on.
    EXPECT_EQ(shell::CaptureRunning.load(), 1);
    // The failed port's thread has left the count; the held one still runs.
    for (int i = 0; i < 30000 && shell::FootSwitchThreadCount.load() > 1; ++i) platform::Sleep(1000);
    EXPECT_EQ(shell::FootSwitchThreadCount.load(), 1);
    shell::ThreadStopFlag = 1;
    ASSERT_TRUE(WaitForNoFootSwitch());
    // With capture on and both requests set, only the thread count of 0 can make the run refuse.
    shell::CaptureRunning = 1;
    EXPECT_FALSE(Run(host, 1, 1));
    EXPECT_EQ(host.killed, std::vector<int>{shell::kTimerFootSwitch});
    EXPECT_EQ(host.set.size(), 1u);  // not re-armed
}

// autoUnbef wins over autoEnd when both are set. dicomOnly replaces either command with 32867 but
// sends nothing on its own. An id of 0 in the table means that no command is expected.
TEST_F(FrameTimersTest, AutoArchiveSendsOneCommand) {
    struct Case {
        int unbef, end, dcmOnly, id;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 10008}, {0, 1, 0, 10007}, {1, 1, 0, 10008},
                 {1, 1, 1, 32867}, {0, 1, 1, 32867}, {0, 0, 1, 0}};
    for (const Case& c : cases) {
        shell::Xray.autoUnbef = c.unbef;
        shell::Xray.autoEnd = c.end;
        shell::Modes.dicomOnly = c.dcmOnly;
        FakeTimerHost host;
        EXPECT_TRUE(app::RunFrameTimer(host, shell::kTimerAutoArchive));
        // The timer is killed even when no command follows, so it acts once per arming.
        EXPECT_EQ(host.killed, std::vector<int>{shell::kTimerAutoArchive});
        EXPECT_EQ(host.sent, c.id ? std::vector<int>{c.id} : std::vector<int>{}) << c.unbef << c.end << c.dcmOnly;
    }
}

TEST_F(FrameTimersTest, MarkerRerunPlacementAndOtherIds) {
    FakeTimerHost host;
    shell::MarkerRerunPending = 1;
    app::RunFrameTimer(host, shell::kTimerMarkerRerun);
    app::RunFrameTimer(host, shell::kTimerMarkerRerun);
    // Two runs, one command: the first clears MarkerRerunPending, and the second finds nothing
    // pending.
    EXPECT_EQ(host.sent, std::vector<int>{33117});
    EXPECT_EQ(shell::MarkerRerunPending.load(), 0);
    app::RunFrameTimer(host, shell::kTimerPlacement);
    EXPECT_EQ(host.placed, 1);
    // False tells the caller that the id is none of the timers handled here.
    EXPECT_FALSE(app::RunFrameTimer(host, 1000));
}

TEST_F(FrameTimersTest, TimerPeriodsFollowTheTestTimeScale) {
    platform::SetTimeScale(1);
    EXPECT_EQ(shell::ScaledTimerPeriod(1000), 1000u);
    platform::SetTimeScale(100);
    EXPECT_EQ(shell::ScaledTimerPeriod(1000), 10u);
    // 10 / 100 would give 0 in whole numbers; the period is held at 1 ms or more.
    EXPECT_EQ(shell::ScaledTimerPeriod(10), 1u);
}

}  // namespace
