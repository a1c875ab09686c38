// The progress and status display: the bar texts, "Ready...", the dialog style before the status
// bar exists, ControlledOperation and the tomography mode; first against a recording sink, then
// bound to the real status bar and progress strip of a main window.
#include "shell/progress_status.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ui/progress_display.h"
#include "controls/ui/progress_dialog.h"
#include "controls/ui/status_bar.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "shell/language.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace fs = std::filesystem;

namespace {

using kvtest::RunEventsFor;

// Appended piece by piece: GCC 12 at -O3 takes a text put in front of a temporary for a copy
// beyond any object's size (-Wstringop-overflow) where there is none.
std::string Bar(int bars) {
    // Builds the expected text: '[', then the strokes, then spaces up to 99 places, then ']'.
    // Bar(30) has 30 strokes and 69 spaces, 101 characters in all. The count must lie between 0
    // and 99, since beyond that the number of spaces would turn negative.
    std::string bar(1, '[');
    // Both append calls return the string itself, so the closing bracket lands on bar and not on a
    // copy.
    bar.append(bars, '|').append(99 - bars, ' ') += ']';
    return bar;
}

// Records what reaches the windows.
struct Recorder {
    // A test sets this by hand, while dialog below follows the create and destroy calls, so the
    // code under test sees the effect of its own calls.
    bool statusBar = true;
    bool dialog = false;
    std::vector<std::string> log;

    // The functions handed over keep a pointer to this recorder, so it has to live until another
    // sink is bound.
    void Bind() {
        shell::ProgressStatusSink s;
        s.statusBarExists = [this] { return statusBar; };
        s.setStatusText = [this](const char* text) {
            // A null text cannot be joined to a string, so null has to be stopped before it gets
            // here.
            log.push_back(std::string("text ") + text);
            // SetStatusBarText passes this 1 on as its own result when the text is shown at once.
            return 1;
        };
        s.progressDialogExists = [this] { return dialog; };
        s.createProgressDialog = [this] {
            dialog = true;
            log.push_back("create");
        };
        s.setProgressPosition = [this](int p) { log.push_back("pos " + std::to_string(p)); };
        s.destroyProgressDialog = [this] {
            dialog = false;
            log.push_back("destroy");
        };
        shell::BindProgressStatusSink(std::move(s));
    }
};

class ProgressStatusTest : public ::testing::Test {
protected:
    // Tests change shell globals such as OperatingMode and do not put them back, so the state is
    // reset both before and after each one.
    void SetUp() override {
        shell::ResetStartState();
        recorder_.Bind();
    }
    void TearDown() override {
        // An empty sink is bound before the recorder goes away, otherwise the shell would keep
        // functions that point to a dead object.
        shell::BindProgressStatusSink({});
        shell::ResetStartState();
    }
    Recorder recorder_;
};

TEST_F(ProgressStatusTest, TheStatusBarShowsABarOfOneHundredAndOneCharacters) {
    // Values below 0 show the empty bar, and 100 or more shows the finished text instead of a full
    // bar.
    struct Case {
        int percent;
        std::string shown;
    } cases[] = {
        {-5, Bar(0)}, {0, Bar(0)}, {1, Bar(1)}, {50, Bar(50)}, {99, Bar(99)}, {100, "Ready..."}, {250, "Ready..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        recorder_.log.clear();
        shell::ShowProgress(c.percent);
        ASSERT_EQ(recorder_.log.size(), 1u);
        EXPECT_EQ(recorder_.log[0], "text " + c.shown);
        if (c.percent < 100) {
            EXPECT_EQ(c.shown.size(), 101u);
        }
    }
    EXPECT_EQ(shell::ProgressBarText(0), Bar(0));
    EXPECT_EQ(shell::ProgressBarText(99), Bar(99));
}

TEST_F(ProgressStatusTest, BeforeTheStatusBarTheProgressDialogComesAndGoes) {
    recorder_.statusBar = false;
    // The 0 and -3 leave no position in the log, and the 120 leaves no second "destroy" because
    // 250 has already removed the dialog. The 30 after the first "destroy" shows that the dialog
    // can come back.
    for (int p : {0, 1, 50, 99, 100, 0, -3, 30, 250, 120}) shell::ShowProgress(p);
    const std::vector<std::string> expected = {"create", "pos 1", "pos 50", "pos 99", "destroy",
                                               "create", "pos 30", "destroy"};
    EXPECT_EQ(recorder_.log, expected);
}

TEST_F(ProgressStatusTest, ControlledOperationAndTheTomographyModeShowNothing) {
    shell::ControlledOperation = 1;
    EXPECT_EQ(shell::SetStatusBarText("Loading..."), 0);
    shell::ShowProgress(40);
    shell::ShowProgress(100);
    EXPECT_TRUE(recorder_.log.empty());

    shell::ControlledOperation = 0;
    // Tried with the status bar and then without it, since each case takes another way to the
    // windows and both have to stay silent.
    shell::OperatingMode = shell::kModeTomography;
    shell::ShowProgress(40);
    recorder_.statusBar = false;
    shell::ShowProgress(40);
    EXPECT_TRUE(recorder_.log.empty());
    EXPECT_FALSE(recorder_.dialog);
    // The status line itself is not the progress display's business in that mode.
    recorder_.statusBar = true;
    EXPECT_EQ(shell::SetStatusBarText("Loading..."), 1);
}

// Held, the texts of a short action count as shown, and the status bar gets only the last one,
// when the outermost hold ends; the rules above still apply to each text.
TEST_F(ProgressStatusTest, AHoldHandsOnlyTheLastTextToTheStatusBar) {
    {
        shell::StatusTextHold outer;
        // The result is 1 although the sink has received nothing yet: a held text counts as shown.
        EXPECT_EQ(shell::SetStatusBarText("Process image..."), 1);
        {
            shell::StatusTextHold inner;
            // The bar for 40 replaces "Process image..." as the held text, and "Ready..." then
            // replaces the bar.
            shell::ShowProgress(40);
            shell::ShowProgress(100);
        }
        EXPECT_TRUE(recorder_.log.empty());
        // Refused texts must not push out the held one. Both "not shown" and the null text return
        // 0, so "Ready..." is still what the outer hold hands on.
        shell::ControlledOperation = 1;
        EXPECT_EQ(shell::SetStatusBarText("not shown"), 0);
        shell::ControlledOperation = 0;
        EXPECT_EQ(shell::SetStatusBarText(nullptr), 0);
    }
    EXPECT_EQ(recorder_.log, (std::vector<std::string>{"text Ready..."}));
    // A hold without texts hands nothing on; afterwards texts go through at once again.
    { shell::StatusTextHold empty; }
    shell::SetStatusBarText("Next");
    EXPECT_EQ(recorder_.log, (std::vector<std::string>{"text Ready...", "text Next"}));
}

TEST_F(ProgressStatusTest, NoStatusBarNoTextAndUnboundDoNothing) {
    EXPECT_EQ(shell::SetStatusBarText(nullptr), 0);
    recorder_.statusBar = false;
    EXPECT_EQ(shell::SetStatusBarText("x"), 0);
    EXPECT_TRUE(recorder_.log.empty());
    // With nothing bound, texts return 0 and ShowProgress has to come back without calling an
    // empty function.
    shell::BindProgressStatusSink({});
    EXPECT_EQ(shell::SetStatusBarText("x"), 0);
    shell::ShowProgress(50);
    shell::ShowProgress(100);
}

// ---- bound to the windows ----

class ProgressDisplayTest : public ::testing::Test {
protected:
    // The folder to go back to is read before it is changed, and the main window is up and placed
    // before the display is bound to it.
    void SetUp() override {
        shell::ResetStartState();
        saved_ = platform::CurrentFolder();
        fs::create_directories(root_ / "proto");
        platform::SetCurrentFolder(root_.Path());
        shell::SetRootFolder(root_.Path());
        main_ = new platform::ui::CMDIFrameWnd;
        ASSERT_TRUE(main_->LoadFrame(1));
        app_.m_pMainWnd = main_;
        main_->MoveWindow(20, 10, 1000, 700);
        main_->ShowWindow(platform::SW_SHOW);
        RunEventsFor(20);
        app::ui::BindProgressDisplay();
    }
    void TearDown() override {
        // A test points this at a status bar on its own stack. If an ASSERT leaves that test
        // early, the pointer is still set here, so it is cleared before anything can use it.
        app::ui::MainStatusBar = nullptr;
        // The strip is reached through a function and is not owned by the fixture, so an open one
        // would stay for the next test.
        if (app::ui::ProgressDialog().GetSafeHwnd()) app::ui::ProgressDialog().DestroyWindow();
        if (app_.m_pMainWnd) app_.m_pMainWnd->DestroyWindow();
        RunEventsFor(10);
        shell::BindProgressStatusSink({});
        shell::ResetLanguage();
        shell::ResetStartState();
        shell::SetRootFolder("");
        // Leaves the temporary folder before root_ is destroyed, which happens only after
        // TearDown.
        platform::SetCurrentFolder(saved_);
    }

    kvtest::TempFolder root_;
    std::string saved_;
    platform::ui::CWinApp app_;
    platform::ui::CMDIFrameWnd* main_ = nullptr;
};

TEST_F(ProgressDisplayTest, WithoutAStatusBarTheStripShowsAlongTheMainWindowsBottom) {
    controls::ui::CFortschritt& dialog = app::ui::ProgressDialog();
    shell::ShowProgress(40);
    ASSERT_TRUE(dialog.GetSafeHwnd());
    EXPECT_EQ(dialog.ProgressBar().GetPos(), 40);
    platform::CRect client, strip;
    main_->GetClientRect(&client);
    // GetWindowRect gives screen coordinates, so the client area is converted before the two are
    // compared.
    main_->ClientToScreen(&client);
    dialog.GetWindowRect(&strip);
    EXPECT_EQ(strip.left, client.left);
    EXPECT_EQ(strip.bottom, client.bottom);
    // Same as the width given to MoveWindow in SetUp: the strip spans the whole main window.
    EXPECT_EQ(strip.Width(), 1000);
    shell::ShowProgress(70);
    EXPECT_EQ(dialog.ProgressBar().GetPos(), 70);
    shell::ShowProgress(100);
    EXPECT_FALSE(dialog.GetSafeHwnd());

    // No main window: no parent for the strip, so nothing shows.
    app_.m_pMainWnd = nullptr;
    shell::ShowProgress(40);
    EXPECT_FALSE(dialog.GetSafeHwnd());
    // Put back so that TearDown finds the window and destroys it.
    app_.m_pMainWnd = main_;
}

TEST_F(ProgressDisplayTest, TheStatusBarShowsTheBarAndTheTranslatedReady) {
    fs::copy(kvtest::InstallFolder() + "/lang", root_ / "lang", fs::copy_options::recursive);
    fs::create_directories(root_ / "ini");
    // The language is chosen through this file, which has to exist before SetUpLanguage runs. With
    // DE the finished text becomes "Fertig...".
    kvtest::WriteFileBytes(root_ / "ini/aqs.ini", "[Allgemein]\nsprachversion=DE\n");
    platform::SetTimeScale(1000);
    shell::SetUpLanguage();
    platform::SetTimeScale(0);

    controls::ui::CMyStatusbar bar;
    ASSERT_TRUE(bar.Create(main_));
    // The display finds the bar through this pointer. The bar is a local object, so the pointer is
    // cleared again at the end of the test.
    app::ui::MainStatusBar = &bar;
    RunEventsFor(20);
    shell::ShowProgress(30);
    EXPECT_EQ(bar.StatusText(), Bar(30));
    EXPECT_FALSE(app::ui::ProgressDialog().GetSafeHwnd());
    if (const char* shot = std::getenv("KV_SCREENSHOT_DIR"))
        bar.GetWidget()->grab().save(QString::fromLocal8Bit(shot) + "/status_bar_progress.png");
    shell::ShowProgress(100);
    EXPECT_EQ(bar.StatusText(), "Fertig...");
    // This text appears as passed although the language is German.
    EXPECT_EQ(shell::SetStatusBarText("open ini's ..."), 1);
    EXPECT_EQ(bar.StatusText(), "open ini's ...");
    if (const char* shot = std::getenv("KV_SCREENSHOT_DIR"))
        bar.GetWidget()->grab().save(QString::fromLocal8Bit(shot) + "/status_bar_text.png");

    // Refused calls leave the earlier text standing and do not blank the bar.
    shell::ControlledOperation = 1;
    EXPECT_EQ(shell::SetStatusBarText("hidden"), 0);
    shell::ShowProgress(10);
    EXPECT_EQ(bar.StatusText(), "open ini's ...");
    app::ui::MainStatusBar = nullptr;
}

}  // namespace
