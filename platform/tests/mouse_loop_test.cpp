// Modal mouse tools: mouse events reach the tool one by one in client coordinates, while
// posted commands, keys and timers wait until the tool has returned; a quit, close command or
// WM_CLOSE that arrives while a tool waits ends the process with exit code 0, and so does a
// termination signal, after the program's own closing.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/threads.h"
#include "platform/ui/application.h"
#include "platform/ui/gui_bindings.h"
#include "platform/ui/mouse_loop.h"
#include "platform/ui/wnd.h"

using namespace platform;
using namespace platform::ui;

namespace {

class ToolWnd : public CWnd {
public:
    std::vector<UINT> commands, keys;
    std::vector<CPoint> moves;
    std::vector<UINT> buttons;
    int timers = 0;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) buttons.push_back(message);
        if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
        if (message == WM_KEYDOWN) keys.push_back(static_cast<UINT>(wParam));
        if (message == WM_TIMER) ++timers;
        if (message == WM_MOUSEMOVE) moves.emplace_back(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Feeds mouse events one by one from the event loop, as the window system does (each event is
// made when it is delivered).
class MouseFeeder {
public:
    struct Step {
        QEvent::Type type;
        QPoint at;
        Qt::MouseButton button;
    };
    MouseFeeder(QWidget* w, std::vector<Step> steps) : widget_(w), steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Next(); });
        timer_.start(0);
    }

private:
    void Next() {
        if (next_ >= steps_.size()) {
            timer_.stop();
            return;
        }
        const Step& s = steps_[next_++];
        const Qt::MouseButtons held = s.type == QEvent::MouseButtonPress ? Qt::MouseButtons(s.button) : Qt::NoButton;
        QMouseEvent e(s.type, s.at, widget_->mapToGlobal(s.at), s.button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget_, &e);
    }
    QWidget* widget_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

using Got = std::tuple<UINT, int, int>;

TEST(MouseLoopTest, ToolGetsTheMouseWhilePostedCommandsKeysAndTimersWait) {
    ToolWnd wnd;
    ASSERT_TRUE(wnd.Create("ToolTest", "tool", WS_VISIBLE, CRect(100, 100, 400, 300), nullptr));
    QWidget* w = wnd.GetWidget();
    wnd.PostMessage(WM_COMMAND, 33103);
    wnd.SetTimer(111, 1);
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    MouseFeeder feeder(w, {{QEvent::MouseMove, {10, 20}, Qt::NoButton},
                           {QEvent::MouseButtonPress, {30, 40}, Qt::RightButton},
                           {QEvent::MouseButtonRelease, {31, 41}, Qt::RightButton},
                           {QEvent::MouseMove, {50, 60}, Qt::NoButton}});

    // The tool, as the view's tools are written.
    std::vector<Got> got;
    while (WaitForMouseInput()) {
        int x = 0, y = 0;
        const UINT m = GetNextMouseMessage(&wnd, &x, &y);
        got.emplace_back(m, x, y);
        if (m == WM_RBUTTONUP) break;
    }
    EXPECT_EQ(got, (std::vector<Got>{{WM_MOUSEMOVE, 10, 20}, {WM_RBUTTONDOWN, 30, 40}, {WM_RBUTTONUP, 31, 41}}));
    EXPECT_TRUE(wnd.commands.empty());
    EXPECT_TRUE(wnd.keys.empty());
    EXPECT_EQ(wnd.timers, 0);

    // Back in the event loop, what waited is delivered.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !wnd.commands.empty() && !wnd.keys.empty() && wnd.timers > 0; }));
    EXPECT_EQ(wnd.commands, std::vector<UINT>{33103});
    EXPECT_EQ(wnd.keys, std::vector<UINT>{'A'});
    // Mouse input after the tool is the window's own again.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !wnd.moves.empty(); }));
    EXPECT_EQ(wnd.moves, std::vector<CPoint>{CPoint(50, 60)});
    wnd.DestroyWindow();
    kvtest::FlushDeletes();
}

// What was queued before a step is dropped: the step reads only what comes after.
TEST(MouseLoopTest, DiscardedMouseMessagesAreNotRead) {
    ToolWnd wnd;
    ASSERT_TRUE(wnd.Create("ToolTest", "tool", WS_VISIBLE, CRect(100, 100, 400, 300), nullptr));
    MouseFeeder feeder(wnd.GetWidget(), {{QEvent::MouseMove, {10, 20}, Qt::NoButton},
                                         {QEvent::MouseButtonPress, {30, 40}, Qt::LeftButton},
                                         {QEvent::MouseButtonRelease, {31, 41}, Qt::LeftButton}});
    ASSERT_TRUE(WaitForMouseInput());  // the move is queued
    DiscardMouseMessages();
    int x = 0, y = 0;
    const UINT first = GetNextMouseMessage(&wnd, &x, &y);
    EXPECT_NE(Got(first, x, y), Got(WM_MOUSEMOVE, 10, 20));
    for (UINT m = first; m != WM_LBUTTONUP;) m = GetNextMouseMessage(&wnd, &x, &y);
    wnd.DestroyWindow();
    kvtest::FlushDeletes();
}

// The press that ends a tool ends it only: its release and a drag with its button reach no
// window afterwards; a press outside the tool's window ends the tool as a right
// press does and then reaches that window with its release.
TEST(MouseLoopTest, ThePressThatEndsAToolEndsItOnly) {
    ToolWnd wnd, other;
    ASSERT_TRUE(wnd.Create("ToolTest", "tool", WS_VISIBLE, CRect(100, 100, 400, 300), nullptr));
    ASSERT_TRUE(other.Create("ToolTest", "bar", WS_VISIBLE, CRect(500, 100, 700, 150), nullptr));
    QWidget* w = wnd.GetWidget();
    QTimer::singleShot(0, [w] { QTest::mousePress(w, Qt::RightButton, Qt::NoModifier, QPoint(30, 40)); });
    int x = 0, y = 0;
    EXPECT_EQ(GetNextMouseMessage(&wnd, &x, &y), UINT(WM_RBUTTONDOWN));
    kvtest::RunEventsFor(20);
    QTest::mouseMove(w, QPoint(32, 42));
    QTest::mouseRelease(w, Qt::RightButton, Qt::NoModifier, QPoint(32, 42));
    QTest::mouseMove(w, QPoint(50, 60));
    EXPECT_TRUE(wnd.buttons.empty());
    EXPECT_EQ(wnd.moves, std::vector<CPoint>{CPoint(50, 60)});

    MouseFeeder feeder(other.GetWidget(), {{QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton},
                                           {QEvent::MouseButtonRelease, {10, 10}, Qt::LeftButton}});
    EXPECT_EQ(GetNextMouseMessage(&wnd, &x, &y), UINT(WM_RBUTTONDOWN));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return other.buttons.size() >= 2; }));
    EXPECT_EQ(other.buttons, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_TRUE(wnd.buttons.empty());
    other.DestroyWindow();
    wnd.DestroyWindow();
    kvtest::FlushDeletes();
}

// The main window of the peer's application: says when its closing runs.
class ClosingMain : public CWnd {
public:
    void OnClose() override {
        std::printf("closing ran\n");
        if (CWinApp* app = AfxGetApp()) app->m_pMainWnd = nullptr;
        DestroyWindow();
    }
};

// The peer: posts the message named by the environment (or takes a SIGTERM), then waits as a
// tool.
TEST(MouseLoopPeer, HeldQuitEndsTheProcess) {
    const char* what = std::getenv("KV_MOUSE_QUIT_PEER");
    if (!what) GTEST_SKIP() << "runs as a peer only";
    ToolWnd wnd;
    ASSERT_TRUE(wnd.Create("ToolTest", "tool", WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
    CWinApp app;
    ClosingMain main;
    ASSERT_TRUE(main.Create("MainTest", "main", WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
    app.m_pMainWnd = &main;
    const std::string w = what;
    if (w == "close") wnd.PostMessage(WM_CLOSE);
    else if (w == "term") {
        QuitOnTerminationSignals();
        ::raise(SIGTERM);
    } else wnd.PostMessage(WM_COMMAND, static_cast<WPARAM>(std::stoul(w)));
    SetMouseToolExitHook([] { std::printf("video driver closed\n"); });
    // The process ends without its test main's clean-up: the private folder goes now.
    if (const char* runtime = std::getenv("KOLVANTO_RUNTIME_DIR")) std::filesystem::remove_all(runtime);
    WaitForMouseInput();
    std::printf("still running\n");
    std::exit(5);
}

TEST(MouseLoopTest, QuitCloseCommandOrWmCloseWhileAToolWaitsEndsWithExitCodeZero) {
    kvtest::TempFolder tmp;
    for (const char* what : {"2014", "33038", "close", "term"}) {
        const std::string log = tmp / (std::string(what) + ".log");
        Process peer;
        ProcessOptions options;
        options.argv = {kvtest::SelfExecutable(), "--gtest_filter=MouseLoopPeer.HeldQuitEndsTheProcess"};
        options.logFile = log;
        options.extraEnvironment = {std::string("KV_MOUSE_QUIT_PEER=") + what};
        ASSERT_TRUE(peer.Start(options));
        EXPECT_EQ(peer.Wait(60000), 0) << what;
        const std::string out = kvtest::ReadFileBytes(log);
        // A termination signal runs the program's own closing instead of ending it at once.
        const bool signal = std::string(what) == "term";
        EXPECT_EQ(out.find("video driver closed") != std::string::npos, !signal) << what << out;
        EXPECT_EQ(out.find("closing ran") != std::string::npos, signal) << what << out;
        EXPECT_EQ(out.find("still running"), std::string::npos) << what;
    }
}

// The handler runs between any two instructions, also between a failed call and its look at
// errno: it leaves errno as it found it, also when its own write fails (the pipe to the GUI
// thread is full because nobody took the earlier signals). It notes the signal at once, before
// the GUI thread takes it.
TEST(TerminationSignalTest, HandlerKeepsErrnoAndNotesTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QuitOnTerminationSignals();
            int failures = 0;
            // A pipe holds 64 KB; every signal writes one byte.
            for (int i = 0; i < 70000; ++i) {
                errno = ERANGE;
                ::raise(SIGTERM);
                if (errno != ERANGE) ++failures;
            }
            const int code = (failures ? 1 : 0) | (TerminationSignalled() ? 0 : 2) | (TerminationRequested() ? 4 : 0);
            std::fflush(nullptr);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
