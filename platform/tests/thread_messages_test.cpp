// Worker threads and the GUI thread: sends that wait for the GUI thread and give up on the
// stop flag or at shutdown, posts with a text carried by value, window operations marshalled
// from workers (message box, window text, timers), and the bounded join of threads.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/threads.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gui_bindings.h"
#include "platform/ui/message_dispatch.h"
#include "platform/ui/resources.h"
#include "platform/ui/wnd.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Starts real worker threads against a window of the GUI thread and checks what passes between
// them. CommandWnd notes the commands and timer ticks that reach its WindowProc, and a Job takes
// the window to the worker and brings the results back. The worker writes the plain fields first
// and the atomic done last, so the test may read them once it has seen done. WaitUntil lets the
// GUI thread run events, so that marshalled calls get through; WaitWithoutEvents holds them back,
// so that a send stays waiting.
class CommandWnd : public CWnd {
public:
    std::vector<std::pair<UINT, std::string>> commands;  // id, lParam text
    std::map<UINT_PTR, int> timers;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            // The text is copied at once, since a sent lParam points into the sender's memory and
            // is good only while the send waits. A zero lParam is noted as an empty text.
            commands.emplace_back(LOWORD(wParam), lParam ? reinterpret_cast<const char*>(lParam) : "");
            // A reply made from the id, 11034 giving 11134, shows that the result came from this
            // window and is no default.
            return 100 + LOWORD(wParam);
        }
        if (message == WM_TIMER) ++timers[wParam];
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Waits on the calling (GUI) thread without running its events.
bool WaitWithoutEvents(const std::atomic<bool>& flag) {
    // Bounded at 5000 rounds of 2 ms, about 10 s unscaled, so that a send that never gives up
    // fails the test instead of hanging it.
    for (int i = 0; i < 5000 && !flag; ++i) Sleep(2);
    return flag;
}

// The starting values differ from what an abandoned send leaves: result goes from -1 to 0 and
// delivered from true to false, so both are seen to be written. The job lives on the test's stack
// and must outlast its worker.
struct Job {
    CommandWnd* wnd = nullptr;
    std::atomic<int> stop{0};
    std::atomic<bool> started{false}, done{false};
    LRESULT result = -1;
    bool delivered = true;
    std::string text;
    int box = 0;
    UINT_PTR timer = 0;
    bool killed = false;
};

unsigned SendJob(void* p) {
    auto* job = static_cast<Job*>(p);
    std::string path = job->text;  // lives on this thread's stack while the send waits
    // Set before the send, as the worker cannot report while it waits. A test that sees it knows
    // only that the send is under way or about to begin.
    job->started = true;
    job->result = SendMessage(job->wnd->GetSafeHwnd(), WM_COMMAND, 11034, reinterpret_cast<LPARAM>(path.c_str()),
                              &job->delivered);
    job->done = true;
    return 0;
}

class ThreadMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shutdown state belongs to the whole process, and with it still on from an earlier
        // test the sends would give up at once.
        ResetShutdownForTests();
        ASSERT_TRUE(wnd_.Create("ThreadTest", "worker target", 0, CRect(0, 0, 50, 50), nullptr));
    }
    void TearDown() override {
        wnd_.DestroyWindow();
        kvtest::FlushDeletes();
        // The join itself turns the shutdown state on, so the reset has to come after it.
        EXPECT_TRUE(JoinThreads(5000));
        ResetShutdownForTests();
    }
    CommandWnd wnd_;
};

TEST_F(ThreadMessagesTest, SendFromAWorkerRunsOnTheGuiThreadAndWaits) {
    Job job;
    job.wnd = &wnd_;
    job.text = "C:/root/tomoin/0001.dcm";
    ASSERT_TRUE(StartThread(SendJob, &job, &job.stop));
    // Has to run events: the worker's send is carried out by this thread, and a plain sleep here
    // would leave both waiting.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return job.done.load(); }));
    EXPECT_TRUE(job.delivered);
    EXPECT_EQ(job.result, 100 + 11034);
    ASSERT_EQ(wnd_.commands.size(), 1u);
    EXPECT_EQ(wnd_.commands[0], (std::pair<UINT, std::string>{11034, "C:/root/tomoin/0001.dcm"}));
}

TEST_F(ThreadMessagesTest, WaitingSendGivesUpOnTheStopFlagAndNeverRuns) {
    Job job;
    job.wnd = &wnd_;
    job.text = "gone";
    ASSERT_TRUE(StartThread(SendJob, &job, &job.stop));
    for (int i = 0; i < 5000 && !job.started; ++i) Sleep(1);
    job.stop = 1;  // the GUI thread has not run any event meanwhile
    ASSERT_TRUE(WaitWithoutEvents(job.done));
    EXPECT_FALSE(job.delivered);
    EXPECT_EQ(job.result, 0);
    // Only now do events run. A message left in the queue would be handled here, with a pointer
    // into the stack of a worker that has given up.
    kvtest::RunEventsFor(20);
    EXPECT_TRUE(wnd_.commands.empty());
}

TEST_F(ThreadMessagesTest, WaitingSendGivesUpWhenTheProgramShutsDown) {
    Job job;
    job.wnd = &wnd_;
    // No stop flag is given, so only the shutdown can end this wait.
    ASSERT_TRUE(StartThread(SendJob, &job, nullptr));
    for (int i = 0; i < 5000 && !job.started; ++i) Sleep(1);
    BeginShutdown();
    ASSERT_TRUE(WaitWithoutEvents(job.done));
    EXPECT_FALSE(job.delivered);
    kvtest::RunEventsFor(20);
    EXPECT_TRUE(wnd_.commands.empty());
}

TEST_F(ThreadMessagesTest, PostedTextTravelsByValue) {
    Job job;
    job.wnd = &wnd_;
    ASSERT_TRUE(StartThread(
        [](void* p) -> unsigned {
            auto* j = static_cast<Job*>(p);
            {
                // The inner braces end the string's life right after the posts, so the window can
                // only receive the text if the post carried a copy.
                std::string name = "C:/root/tomoin/0002.dcm";
                PostMessageWithText(j->wnd->GetSafeHwnd(), WM_COMMAND, 11034, name);
                PostMessage(j->wnd->GetSafeHwnd(), WM_COMMAND, 32848, 0);
            }
            j->done = true;
            return 0;
        },
        &job));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return wnd_.commands.size() == 2; }));
    // The worker still touches the job after posting: it must be done before the job goes.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return job.done.load(); }));
    EXPECT_EQ(wnd_.commands[0], (std::pair<UINT, std::string>{11034, "C:/root/tomoin/0002.dcm"}));
    EXPECT_EQ(wnd_.commands[1], (std::pair<UINT, std::string>{32848, ""}));
}

TEST_F(ThreadMessagesTest, WindowTextAndTimersFromAWorker) {
    Job job;
    job.wnd = &wnd_;
    ASSERT_TRUE(StartThread(
        [](void* p) -> unsigned {
            auto* j = static_cast<Job*>(p);
            j->wnd->SetWindowText("N Doe, John :3");
            j->text = j->wnd->GetWindowText();  // the text just set, before the GUI thread ran
            j->timer = j->wnd->SetTimer(100, 5);
            j->done = true;
            return 0;
        },
        &job));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return job.done.load(); }));
    EXPECT_EQ(job.text, "N Doe, John :3");
    EXPECT_EQ(job.timer, 100u);
    // A second tick shows that the timer repeats.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return wnd_.timers[100] >= 2; }));
    EXPECT_EQ(wnd_.GetWidget()->windowTitle().toStdString(), "N Doe, John :3");

    // KillTimer from the worker returns once the timer is gone.
    Job kill;
    kill.wnd = &wnd_;
    ASSERT_TRUE(StartThread(
        [](void* p) -> unsigned {
            auto* j = static_cast<Job*>(p);
            j->killed = j->wnd->KillTimer(100);
            j->done = true;
            return 0;
        },
        &kill));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kill.done.load(); }));
    EXPECT_TRUE(kill.killed);
    // The worker's KillTimer has already removed the timer, so there is nothing left to kill.
    EXPECT_FALSE(wnd_.KillTimer(100));
}

unsigned BoxJob(void* p) {
    auto* job = static_cast<Job*>(p);
    job->box = ShowMessageBoxOnGuiThread("Non saved images exists!", "WARNING", MB_YESNO | MB_ICONWARNING);
    job->done = true;
    return 0;
}

TEST_F(ThreadMessagesTest, MessageBoxFromAWorkerIsShownByTheGuiThread) {
    Job job;
    // The box runs its own loop on the GUI thread; a timer in it answers "No".
    QTimer answer;
    // The timer repeats, because the box may not be up yet at the first ticks; those find no modal
    // box and do nothing.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(box->text().toStdString(), "Non saved images exists!");
            box->button(QMessageBox::No)->click();
        }
    });
    answer.start(5);
    ASSERT_TRUE(StartThread(BoxJob, &job, &job.stop));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return job.done.load(); }));
    EXPECT_EQ(job.box, IDNO);
}

// A box's text is plain, as a dialog's labels are: a name holding markup shows as typed.
TEST_F(ThreadMessagesTest, MessageBoxTextIsPlain) {
    const std::string text = "Patient <h1>Doe</h1> <!-- John";
    QTimer answer;
    bool seen = false;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->text().toStdString(), text);
            seen = true;
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(5);
    // Called on the GUI thread itself, this returns only after the timer has clicked OK in the
    // box's own loop, so seen is settled by the next line.
    EXPECT_EQ(ShowMessageBoxOnGuiThread(text, "Note", MB_OK | MB_UTF8), IDOK);
    EXPECT_TRUE(seen);
}

TEST_F(ThreadMessagesTest, MessageBoxOfAStoppedWorkerAnswersCancelAndCloses) {
    Job job;
    QTimer stop;
    bool seen = false;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = true;
            // No button is clicked: the flag alone has to end the worker's wait and close the box.
            job.stop = 1;
        }
    });
    stop.start(5);
    ASSERT_TRUE(StartThread(BoxJob, &job, &job.stop));
    // Both are awaited, since the worker may have its answer before the GUI thread has closed the
    // box.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return job.done.load() && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(seen);
    EXPECT_EQ(job.box, IDCANCEL);
}

// As the splash window is shown: made, placed topmost and destroyed by a worker thread.
struct SplashJob {
    CDialog dialog{317};
    std::atomic<bool> shown{false}, proceed{false}, done{false};
    bool created = false, destroyed = false;
};

TEST_F(ThreadMessagesTest, AWorkerMakesAndDestroysAModelessDialog) {
    ASSERT_TRUE(RegisterResources());
    SplashJob job;
    ASSERT_TRUE(StartThread(
        [](void* p) -> unsigned {
            auto* j = static_cast<SplashJob*>(p);
            j->created = j->dialog.Create();
            j->dialog.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
            // Raised once the dialog is placed. The worker then holds until proceed, so the checks
            // below look at a dialog that is not being changed or destroyed meanwhile.
            j->shown = true;
            while (!j->proceed) Sleep(1);
            j->destroyed = j->dialog.DestroyWindow();
            j->done = true;
            return 0;
        },
        &job));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return job.shown.load(); }));
    EXPECT_TRUE(job.created);
    ASSERT_NE(job.dialog.GetWidget(), nullptr);
    EXPECT_TRUE(job.dialog.IsWindowVisible());
    // Topmost has to show in both places, the window style the program reads and the hint Qt acts
    // on.
    EXPECT_TRUE(job.dialog.GetExStyle() & WS_EX_TOPMOST);
    EXPECT_TRUE(job.dialog.GetWidget()->windowFlags() & Qt::WindowStaysOnTopHint);
    job.proceed = true;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return job.done.load(); }));
    EXPECT_TRUE(job.destroyed);
    EXPECT_EQ(job.dialog.GetWidget(), nullptr);
}

TEST_F(ThreadMessagesTest, JoinWaitsForThreadsUpToItsBound) {
    // Static, so that the flags outlive the test's stack if a failed check ends it while a thread
    // still reads them.
    static std::atomic<int> stop{0};
    static std::atomic<int> release{0};
    ASSERT_TRUE(StartThread(
        [](void* p) -> unsigned {
            while (!static_cast<std::atomic<int>*>(p)->load()) Sleep(1);
            return 0;
        },
        &stop, &stop));
    // This thread polls release as its argument but is started without a stop flag, so the join
    // has no means of ending it.
    ASSERT_TRUE(StartThread(
        [](void* p) -> unsigned {
            while (!static_cast<std::atomic<int>*>(p)->load()) Sleep(1);
            return 0;
        },
        &release));
    EXPECT_EQ(RunningThreadCount(), 2);
    stop = 1;
    // The second thread does not look at any stop flag: the join gives up on it.
    EXPECT_FALSE(JoinThreads(50));
    EXPECT_TRUE(ShuttingDown());
    release = 1;
    // The thread is let go and awaited here, so that the join in TearDown finds none running.
    for (int i = 0; i < 5000 && RunningThreadCount() > 0; ++i) Sleep(1);
    EXPECT_EQ(RunningThreadCount(), 0);
}

}  // namespace
