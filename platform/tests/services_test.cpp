// Message boxes, clock, free space, screen metrics, clipboard and window lookup.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/disk_space.h"
#include "platform/message_box.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/test_support.h"
#include "platform/window_lookup.h"

using namespace platform;

// Puts each service into a known state through a hook of its own, such as a recorder, a bound
// callback, a time scale or an environment variable, then calls it as a program would and compares
// the answer. The hooks act on the whole process, so the state is put back when a scope ends
// (MessageBoxRecorder, ScopedEnv) or by a call such as SetTestNow(0) or SetScreenSource({}). Where
// a test reads a value and resets the hook before its checks, the reading is kept in a local
// first.
TEST(MessageBoxTest, UnboundAnswersTheDefaultButton) {
    struct Case { unsigned type; int answer; };
    // The answer is the button at the default position: MB_YESNOCANCEL with MB_DEFBUTTON3 counts
    // Yes, No, Cancel and gives IDCANCEL. Without a default flag the first button answers, and an
    // icon flag does not shift the count.
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, IDOK},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_OK | MB_DEFBUTTON3, IDOK},  // no third button: the first
    };
    for (const Case& c : cases) EXPECT_EQ(MessageBox("t", "c", c.type), c.answer) << c.type;
}

TEST(MessageBoxTest, RecorderRecordsAndAnswersInOrder) {
    MessageBoxRecorder rec;
    // Two answers for three boxes: the third box has to fall back to its own first button.
    rec.Answer({IDNO, IDCANCEL});
    EXPECT_EQ(MessageBox("first\nline", "ERROR", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox("second", "Q", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox("third", "Q", MB_YESNO), IDYES);  // queue empty: default
    ASSERT_EQ(rec.Boxes().size(), 3u);
    EXPECT_EQ(rec.Boxes()[0].text, "first\nline");
    EXPECT_EQ(rec.Boxes()[0].caption, "ERROR");
    EXPECT_EQ(rec.Boxes()[1].answer, IDCANCEL);

    int answer = 0;
    // Dialog answers are looked up by the dialog's name. With none given the call returns false,
    // which tells the caller that no script stood in for the dialog.
    EXPECT_FALSE(ScriptedDoModal("IDD_ABOUTBOX", &answer));
    rec.AnswerDialog("IDD_ABOUTBOX", IDCANCEL);
    EXPECT_TRUE(ScriptedDoModal("IDD_ABOUTBOX", &answer));
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(rec.Boxes().back().dialog);
}

TEST(MessageBoxTest, NestedRecorderRestoresThePrevious) {
    MessageBoxRecorder outer;
    {
        MessageBoxRecorder inner;
        MessageBox("inner", "c", MB_OK);
        EXPECT_EQ(inner.Boxes().size(), 1u);
    }
    MessageBox("outer", "c", MB_OK);
    // Exactly one box: the outer recorder missed the inner one's box and took over again once the
    // inner scope ended.
    ASSERT_EQ(outer.Boxes().size(), 1u);
    EXPECT_EQ(outer.Boxes()[0].text, "outer");
}

TEST(MessageBoxTest, EnvironmentScriptLogsBoxesAndAnswers) {
    kvtest::TempFolder dir;
    // The line with # is skipped, NO and 7 answer boxes in turn, and the DIALOG line waits for the
    // dialog it names without holding up the boxes.
    kvtest::WriteFileBytes(dir / "answers.txt", "# script\nNO\nDIALOG IDD_PATIENT CANCEL\n7\n");
    kvtest::ScopedEnv log("KOLVANTO_TEST_MESSAGEBOX_LOG", (dir / "boxes.log").c_str());
    kvtest::ScopedEnv ans("KOLVANTO_TEST_MESSAGEBOX_ANSWERS", (dir / "answers.txt").c_str());
    // The handler in place is taken out and kept, so that the last line can put it back after the
    // scripted one.
    auto previous = SetMessageBoxHandler({});
    ASSERT_TRUE(InstallScriptedBoxesFromEnvironment());
    EXPECT_EQ(MessageBox("11051\nno server", "ERROR", MB_YESNO | MB_ICONERROR), IDNO);
    int answer = 0;
    EXPECT_TRUE(ScriptedDoModal("IDD_PATIENT", &answer));
    EXPECT_EQ(answer, IDCANCEL);
    // The script's one line for this dialog was used up by the call above.
    EXPECT_FALSE(ScriptedDoModal("IDD_PATIENT", &answer));
    EXPECT_EQ(MessageBox("x", "y", MB_YESNO), IDNO);  // scripted 7 = IDNO
    EXPECT_EQ(MessageBox("z", "y", MB_OKCANCEL), IDOK);  // script exhausted
    // A box of UTF-8 texts is logged as it is, its type telling so.
    EXPECT_EQ(MessageBox("1 image(s) of Dvořák, Šimon", "KOLVANTO", MB_OK | MB_UTF8), IDOK);
    // A box line holds the type in hexadecimal, the answer, the caption and the text, with a
    // newline written as \n to keep one box on one line. MB_YESNO | MB_ICONERROR is 0x04 | 0x10,
    // hence 14, and IDNO is 7.
    EXPECT_EQ(kvtest::ReadFileBytes(dir / "boxes.log"),
              "BOX 14 7|ERROR|11051\\nno server\n"
              "DIALOG IDD_PATIENT 2\n"
              "BOX 4 7|y|x\n"
              "BOX 1 1|y|z\n"
              "BOX 10000000 1|KOLVANTO|1 image(s) of Dvořák, Šimon\n");
    SetMessageBoxHandler(previous);
}

TEST(ClockTest, TimeScaleShortensRetryPauses) {
    SetTimeScale(1000);
    ResetSleepCount();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 15; ++i) Sleep(2000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    SetTimeScale(0);
    EXPECT_EQ(SleepCount(), 15u);
    // The total counts the pauses as asked for, 15 * 2000 = 30000, not the shortened time really
    // slept.
    EXPECT_EQ(SleptMilliseconds(), 30000u);
    // Unscaled the loop would take 30 s at the least, scaled 30 ms: a thousandfold margin that
    // no busy machine uses up.
    EXPECT_LT(elapsed, std::chrono::milliseconds(30000));
}

TEST(ClockTest, TestNowRunsOnFromTheGivenTime) {
    SetTestNow(1000000000);
    const std::time_t t = Now();
    SetTestNow(0);
    EXPECT_GE(t, 1000000000);
    EXPECT_LT(t, 1000000000 + 60);
    // Far above the test time set before, so passing shows that the real clock is back.
    EXPECT_GT(Now(), 1700000000);
}

// Every reader of the wall clock and of the time scale sees the same test settings.
TEST(ClockTest, MillisecondsAndScaleFollowTheTestSettings) {
    SetTestNow(1000000000);
    const std::int64_t ms = NowMilliseconds();
    SetTestNow(0);
    EXPECT_GE(ms, std::int64_t{1000000000} * 1000);
    EXPECT_LT(ms, std::int64_t{1000000060} * 1000);

    // The source counts in milliseconds, and Now() cuts them to whole seconds: 1772600767005
    // becomes 1772600767. Of that, 18367 seconds belong to the last day, which is 5 h 6 min 7 s
    // and gives the hour 5 below.
    SetTestClockSource([] { return std::int64_t{1772600767005}; });
    EXPECT_EQ(NowMilliseconds(), 1772600767005);
    EXPECT_EQ(Now(), 1772600767);
    const std::tm utc = UtcTime(Now());
    SetTestClockSource({});
    EXPECT_EQ(utc.tm_year + 1900, 2026);
    EXPECT_EQ(utc.tm_mon + 1, 3);
    EXPECT_EQ(utc.tm_hour, 5);
    EXPECT_GT(Now(), 1700000000);

    SetTimeScale(250);
    EXPECT_EQ(TimeScale(), 250u);
    SetTimeScale(0);
}

TEST(DiskSpaceTest, TestValuesReplaceTheReading) {
    kvtest::TempFolder dir;
    EXPECT_GT(FreeDiskBytes(dir.Path()), 0u);
    EXPECT_GT(FreeDiskBytes(dir / "missing/sub/file"), 0u);  // the disk the file would be on
    {
        kvtest::ScopedEnv env("KOLVANTO_TEST_FREE_SPACE", "12345");
        EXPECT_EQ(FreeDiskBytes(dir.Path()), 12345u);
        // The value set in code goes before the environment variable. UINT64_MAX is no size but
        // the mark for "not set", after which the variable's 12345 shows again.
        SetTestFreeSpace(99);
        EXPECT_EQ(FreeDiskBytes(dir.Path()), 99u);
        SetTestFreeSpace(UINT64_MAX);
        EXPECT_EQ(FreeDiskBytes(dir.Path()), 12345u);
    }
}

TEST(SystemMetricsTest, ScreensFromTheTestSetting) {
    SetScreenSource({});
    kvtest::ScopedEnv env("KOLVANTO_TEST_SCREEN", "1600x1200,1280x1024");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1600);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1200);
    EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1600);
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 1200 - GetSystemMetrics(SM_CYCAPTION));
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    // The screens stand side by side: 1600 + 1280 = 2880, and the second one starts at x = 1600.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2880);
    const auto screens = Screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[1].geometry.left, 1600);
    SetTestMetric(SM_CYCAPTION, 30);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 30);
    SetTestMetric(SM_CYCAPTION, -1);
    EXPECT_EQ(GetDeviceCaps(BITSPIXEL), 32);
}

TEST(SystemMetricsTest, BoundSourceWins) {
    SetScreenSource([] {
        ScreenInfo s;
        s.geometry = {0, 0, 1920, 1080};
        // 40 pixels less than the geometry, so that the checks can tell the two apart: the
        // full-screen height comes from the available area, 1040 less the caption.
        s.available = {0, 0, 1920, 1040};
        s.primary = true;
        return std::vector<ScreenInfo>{s};
    });
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 1040 - GetSystemMetrics(SM_CYCAPTION));
    SetScreenSource({});
}

TEST(ClipboardTest, UnboundClipboardKeepsTextAndOemText) {
    UnbindClipboard();
    ASSERT_TRUE(ClearClipboard());
    EXPECT_FALSE(GetClipboardText().has_value());
    ASSERT_TRUE(SetClipboardText("zq:\nloadfile"));
    EXPECT_EQ(GetClipboardText().value(), "zq:\nloadfile");
    EXPECT_FALSE(GetClipboardOemText().has_value());
    ASSERT_TRUE(SetClipboardOemText("\x84\x94\x81"));
    EXPECT_EQ(GetClipboardOemText().value(), "\x84\x94\x81");
    ClearClipboard();
}

TEST(WindowLookupTest, UnboundFindsNothing) {
    UnbindWindowLookup();
    EXPECT_FALSE(WindowLookupBound());
    EXPECT_EQ(FindWindow("KOLVANTO MAIN", ""), 0u);
    EXPECT_FALSE(PostQuit(42));
    // The handle has bits above the lower 32, so a lookup that cut it to 32 bits would fail the
    // comparison below.
    BindWindowLookup({[](const std::string& cls, const std::string&) -> WindowHandle {
                          return cls == "KOLVANTO MAIN" ? (WindowHandle(7) << 32 | 1) : 0;
                      },
                      nullptr, [](WindowHandle) { return true; }, {}});
    EXPECT_EQ(FindWindow("KOLVANTO MAIN", ""), WindowHandle(7) << 32 | 1);
    EXPECT_FALSE(PostMessageToWindow(1, 273, 33038, 0));  // no post bound
    EXPECT_TRUE(PostQuit(5));
    // The bound function accepts any handle, so the refusal of 0 comes from PostQuit itself.
    EXPECT_FALSE(PostQuit(0));
    UnbindWindowLookup();
}
