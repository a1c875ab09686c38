// Window timers: ids per window, restart with a new time, kill, one-shot timers that kill
// themselves, and the end of a window's timers with the window.
#include <gtest/gtest.h>

#include <map>

#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/wnd.h"

using namespace platform;
using namespace platform::ui;

namespace {

class TimerWnd : public CWnd {
public:
    // Firings by timer id. Reading an id that has not fired adds it with a count of 0, so the
    // tests can compare without looking it up first.
    std::map<UINT_PTR, int> fired;
    // The id that kills itself at its first firing. 0 means none, as SetTimer refuses that id.
    UINT_PTR oneShot = 0;

protected:
    void OnTimer(UINT_PTR id) override {
        ++fired[id];
        if (id == oneShot) KillTimer(id);
    }
};

class WindowTimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(a_.Create("TimerTest", "a", 0, CRect(0, 0, 50, 50), nullptr));
        ASSERT_TRUE(b_.Create("TimerTest", "b", 0, CRect(0, 0, 50, 50), nullptr));
    }
    void TearDown() override {
        a_.DestroyWindow();
        b_.DestroyWindow();
        kvtest::FlushDeletes();
    }
    TimerWnd a_, b_;
};

TEST_F(WindowTimersTest, IdsArePerWindowAndKillStopsOneTimer) {
    EXPECT_EQ(a_.SetTimer(1, 5), 1u);
    EXPECT_EQ(a_.SetTimer(2, 5), 2u);
    EXPECT_EQ(b_.SetTimer(1, 5), 1u);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return a_.fired[1] >= 3 && a_.fired[2] >= 3 && b_.fired[1] >= 3; }));
    EXPECT_TRUE(a_.KillTimer(1));
    EXPECT_FALSE(a_.KillTimer(1));   // no longer set
    EXPECT_FALSE(a_.KillTimer(99));  // never set
    const int stopped = a_.fired[1];
    // The two timers that must go on are counted together: six more firings between them give the
    // killed one, set to the same 5 ms, time to show itself if it still ran.
    const int others = a_.fired[2] + b_.fired[1];
    ASSERT_TRUE(kvtest::WaitUntil([&] { return a_.fired[2] + b_.fired[1] >= others + 6; }));
    EXPECT_EQ(a_.fired[1], stopped);  // the same id of the other window runs on
}

TEST_F(WindowTimersTest, SettingARunningIdRestartsItWithTheNewTime) {
    // 100 seconds is far beyond the 10 seconds WaitUntil allows, so two firings can only come from
    // the 5 ms set next.
    a_.SetTimer(3, 100000);
    a_.SetTimer(3, 5);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return a_.fired[3] >= 2; }));
}

TEST_F(WindowTimersTest, OneShotTimerKilledInItsOwnMessageRunsOnce) {
    a_.oneShot = 4;
    a_.SetTimer(4, 1);
    a_.SetTimer(5, 1);
    // Timer 5 is the measure of time: with the same interval it fires 20 times, which leaves timer
    // 4 many chances to fire again wrongly.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return a_.fired[4] == 1 && a_.fired[5] >= 20; }));
    EXPECT_EQ(a_.fired[4], 1);
}

TEST_F(WindowTimersTest, TimersNeedAWindowAndEndWithIt) {
    TimerWnd none;
    EXPECT_EQ(none.SetTimer(1, 5), 0u);
    EXPECT_EQ(a_.SetTimer(0, 5), 0u);
    a_.SetTimer(6, 1);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return a_.fired[6] >= 1; }));
    a_.DestroyWindow();
    // Taken after the window is destroyed, so a firing during the following 20 ms would raise the
    // count above it.
    const int count = a_.fired[6];
    kvtest::RunEventsFor(20);
    EXPECT_EQ(a_.fired[6], count);
    EXPECT_FALSE(a_.KillTimer(6));
}

}  // namespace
