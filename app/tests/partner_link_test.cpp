// The partner-program link at a partner window of this test, and the main frame's timers,
// mouse activation and closing as the window sees them.
#include "shell/partner_link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/main_frame_harness.h"
#include "app/ui/child_frame.h"
#include "app/ui/main_frame.h"
#include "app/ui/progress_display.h"
#include "document/kolvan32_doc.h"
#include "platform/ipc_endpoint.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/registered_messages.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/testsupport/test_support.h"
#include "platform/threads.h"
#include "platform/ui/application.h"
#include "platform/ui/ipc_binding.h"
#include "platform/ui/view.h"
#include "platform/window_lookup.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_timers.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"

namespace {

using platform::UINT;
using platform::WPARAM;

// The partner program's window: records the registered messages and order requests it gets
// (and applies the requests as any window does).
class TestPartner : public platform::ui::CWnd {
public:
    // Message number and wParam in arrival order; lParam is not kept. The tests clear it between
    // steps, so each comparison covers only what came since the last clear.
    std::vector<std::pair<UINT, WPARAM>> got;
    platform::LRESULT WindowProc(UINT message, WPARAM wParam, platform::LPARAM lParam) override {
        // Ordinary window traffic such as painting is left out, otherwise the exact counts the
        // tests compare would depend on when the window is drawn. The entry is written before the
        // base class acts on the message.
        if (message >= platform::WM_REGISTERED_FIRST || message == platform::WM_WINDOWORDER)
            got.emplace_back(message, wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Reads the table that SetUp fills by registering the names, so the number is valid only inside a
// running test.
UINT LinkMessageNumber(shell::PartnerMessage m) { return shell::PartnerMessages[m]; }

// Gives each test a visible partner window in this process, with the link not yet handed over: a
// test either dispatches the partner window command or sets PartnerWindow itself.
class PartnerLinkTest : public ::testing::Test {
protected:
    // The shell's state is global to the process, so it is reset before anything is built on it.
    // The endpoint must be open before the window lookup lists windows through it.
    void SetUp() override {
        shell::ResetStartState();
        shell::ResetStartupSettings();
        shell::ResetShellState();
        shell::ResetToolWindows();
        shell::MouseActivationPending = 0;
        ASSERT_TRUE(platform::ui::OpenProcessEndpoint());
        // Windows of this process only: a closing here must never reach another program's
        // service of the same name.
        platform::BindWindowLookup({
            [](const std::string& cls, const std::string& title) -> platform::WindowHandle {
                // The upper 32 bits of a handle are compared with the process id: for process 7, a
                // handle 0x700000001 shifted right by 32 gives 7 and is accepted. An empty class
                // or title matches any window, and the first match wins.
                for (const platform::ipc::WindowInfo& w : platform::ipc::ListWindows())
                    if (w.handle >> 32 == static_cast<platform::WindowHandle>(platform::CurrentProcessId()) &&
                        (cls.empty() || w.windowClass == cls) && (title.empty() || w.title == title))
                        return w.handle;
                return 0;
            },
            [](platform::WindowHandle w, unsigned m, std::uint64_t wp, std::int64_t lp) {
                return platform::ipc::PostMessage(w, m, wp, lp);
            },
            [](platform::WindowHandle w) { return platform::ipc::PostQuit(w); },
            {},
        });
        // The enumerator of a message is also its index in the name table, so both tables must
        // keep the same order.
        for (int i = 0; i < shell::kPartnerMessageCount; ++i)
            shell::PartnerMessages[i] = platform::RegisterWindowMessage(platform::kPartnerMessageNames[i]);
        // Clearing first means that only the partner arms are registered when a test dispatches a
        // command.
        shell::ClearCommandArms();
        shell::RegisterPartnerArms();
        ASSERT_TRUE(partner.Create("ZQPARTNER", "partner", platform::WS_POPUP, platform::CRect(0, 0, 80, 60), nullptr));
        partner.ShowWindow(platform::SW_SHOW);
    }
    // PartnerWindow is zeroed along with the window's end, so no later report goes to a handle
    // that no longer exists.
    void TearDown() override {
        partner.DestroyWindow();
        shell::PartnerWindow = 0;
        shell::ClearCommandArms();
        shell::ResetToolWindows();
        shell::ResetStartState();
        shell::ResetStartupSettings();
    }
    // The callback handed over answers false, so it cannot be the source of a true result that a
    // test expects.
    static bool Dispatch(unsigned id, platform::LPARAM lParam = 0) {
        return shell::DispatchCommand(id, lParam, false, [] { return false; });
    }
    // Posted messages arrive through the event loop.
    std::vector<std::pair<UINT, WPARAM>> Received(std::size_t count) {
        // The wait ends at `count` messages or at its time limit, so the result can be shorter
        // than asked. The short run afterwards lets surplus messages in, which makes a check for
        // an exact count meaningful.
        kvtest::WaitUntil([&] { return partner.got.size() >= count; });
        kvtest::RunEventsFor(10);
        return partner.got;
    }

    TestPartner partner;
};

TEST_F(PartnerLinkTest, NothingBeforeTheHandOverThenTheFlagWord) {
    shell::DataOverlayActive = 1;
    EXPECT_FALSE(shell::PostFlagWord());
    EXPECT_FALSE(shell::ReportModalTool(true));
    EXPECT_FALSE(shell::ReportMouseActivation());
    // Runs the loop so that a message posted by mistake would arrive before the check for
    // emptiness.
    kvtest::RunEventsFor(20);
    EXPECT_TRUE(partner.got.empty());

    // The tool window is bound to two small callbacks, so it can count as shown without a real
    // window being created.
    shell::BindToolWindow("CRntGrad", [] { return true; }, [] {});
    shell::ShowToolWindow("CRntGrad");
    struct Case {
        int tomography, controlled, shutter;
        WPARAM word;
    };
    // The data overlay and CRntGrad are on in all three cases and give 36 = 32 + 4. The tomography
    // layout adds 2 for 38; controlled operation and the shutter, switched together, add 16 for
    // 54.
    const Case cases[] = {{0, 0, 0, 36}, {1, 0, 0, 38}, {1, 1, 1, 54}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        partner.got.clear();
        shell::TomographyLayout = c.tomography;
        shell::ControlledOperation = c.controlled;
        shell::ToolWindows.rectangleShutter = c.shutter;
        // The handle travels in lParam. The command both stores it and posts the flag word, so one
        // message per case is expected.
        EXPECT_TRUE(Dispatch(shell::kPartnerWindowCommand, static_cast<platform::LPARAM>(partner.GetSafeHwnd())));
        EXPECT_EQ(shell::PartnerWindow, partner.GetSafeHwnd());
        const auto got = Received(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], (std::pair<UINT, WPARAM>{LinkMessageNumber(shell::kZQFlagMessage), c.word}));
        EXPECT_EQ(shell::PartnerFlagWord, c.word);
    }
    // Every bit at once, each from its own source.
    shell::LockMaximize = 1;
    shell::MeasurementOverlayActive = 1;
    shell::BindToolWindow("CBildPara", [] { return true; }, [] {});
    shell::ShowToolWindow("CBildPara");
    // The last case left 54 standing; the three sources switched on here add the missing 1, 8 and
    // 64, and 54 + 73 = 127.
    EXPECT_EQ(shell::BuildFlagWord(), 127);

    // 33085 with 0 switches the link off.
    partner.got.clear();
    Dispatch(shell::kPartnerWindowCommand, 0);
    EXPECT_EQ(shell::PartnerWindow, 0u);
    EXPECT_FALSE(shell::ReportModalTool(true));
    kvtest::RunEventsFor(20);
    EXPECT_TRUE(partner.got.empty());
}

TEST_F(PartnerLinkTest, EscOnlyUnderAPartnerAndTheModalToolReport) {
    // Set directly instead of through the command, so no flag word is posted into the record.
    shell::PartnerWindow = partner.GetSafeHwnd();
    shell::ControlledOperation = 0;
    Dispatch(33113);
    kvtest::RunEventsFor(20);
    EXPECT_TRUE(partner.got.empty());
    shell::ControlledOperation = 1;
    Dispatch(33113);
    // Sent: there at once.
    ASSERT_EQ(partner.got.size(), 1u);
    EXPECT_EQ(partner.got[0], (std::pair<UINT, WPARAM>{LinkMessageNumber(shell::kZQEscapeMessage), 0}));

    partner.got.clear();
    EXPECT_TRUE(shell::ReportModalTool(true));
    EXPECT_TRUE(shell::ReportModalTool(false));
    // wParam carries the argument of the report, 1 for true and 0 for false. The record is
    // compared without running the event loop, so both must have been delivered during the calls.
    const std::vector<std::pair<UINT, WPARAM>> expected = {{LinkMessageNumber(shell::kZQShutterEdit), 1},
                                                           {LinkMessageNumber(shell::kZQShutterEdit), 0}};
    EXPECT_EQ(partner.got, expected);
}

TEST_F(PartnerLinkTest, ActivationRaisesThePartnerAroundItsReport) {
    // Without a partner only the mark is kept.
    EXPECT_FALSE(shell::ReportMouseActivation());
    EXPECT_EQ(shell::MouseActivationPending, 1);
    // The paint step clears the mark even when there is no partner to tell.
    shell::ReportActivationAtPaint();
    EXPECT_EQ(shell::MouseActivationPending, 0);

    shell::PartnerWindow = partner.GetSafeHwnd();
    EXPECT_TRUE(shell::ReportMouseActivation());
    const auto got = Received(3);
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {platform::WM_WINDOWORDER, platform::kOrderForeground | platform::kOrderTopMost},
        {LinkMessageNumber(shell::kZQActivateMessage), 0},
        {platform::WM_WINDOWORDER, platform::kOrderNoTopMost}};
    // Comparing the whole list checks order as well as count: raised to topmost, told, then
    // released from topmost.
    EXPECT_EQ(got, expected);
    // Back in the normal order at the end.
    EXPECT_EQ(partner.GetExStyle() & platform::WS_EX_TOPMOST, 0u);

    // The next paint reports once more, then no more.
    partner.got.clear();
    // The first call finds the mark set by the activation, reports and clears it; the second finds
    // none. Two messages in all prove that, where a repeated report would give four.
    shell::ReportActivationAtPaint();
    shell::ReportActivationAtPaint();
    // This raise asks for the foreground without topmost, so no releasing order follows.
    const std::vector<std::pair<UINT, WPARAM>> again = {{platform::WM_WINDOWORDER, platform::kOrderForeground},
                                                        {LinkMessageNumber(shell::kZQActivateMessage), 0}};
    EXPECT_EQ(Received(2), again);
}

// ---- the main frame ----

class FrameLinkTest : public PartnerLinkTest {
protected:
    // The base part runs first, so the window lookup is limited to this process and the messages
    // are registered before the main frame opens.
    void SetUp() override {
        PartnerLinkTest::SetUp();
        kvtest::StartMainFrameState(root.Path());
        kvtest::AddImageTemplate<kvtest::TableImageDoc, kvtest::PlainView>(app_, 1);
        frame = kvtest::OpenMainFrame(app_, platform::SW_SHOW);
        ASSERT_NE(frame, nullptr);
    }
    void TearDown() override {
        // A test that quits the program has already closed the frame and left m_pMainWnd null;
        // closing it again would use a dead pointer.
        if (app_.m_pMainWnd) kvtest::CloseMainFrame(app_, frame);
        kvtest::EndMainFrameState();
        platform::ResetShutdownForTests();
        PartnerLinkTest::TearDown();
    }
    // Members are destroyed in reverse order, so the folder and the box recorder outlive the
    // application object.
    kvtest::TempFolder root;
    platform::MessageBoxRecorder boxes;
    platform::ui::CWinApp app_{"KOLVANTO"};
    // Keeps its old value after the program has quit; app_.m_pMainWnd tells whether the frame
    // still exists.
    app::ui::CMainFrame* frame = nullptr;
};

TEST_F(FrameLinkTest, MouseActivationAndTheFrontCommands) {
    shell::PartnerWindow = partner.GetSafeHwnd();
    EXPECT_EQ(frame->WindowProc(platform::WM_MOUSEACTIVATE, 0, platform::MAKELPARAM(platform::HTCLIENT, 0)),
              static_cast<platform::LRESULT>(platform::MA_ACTIVATE));
    const auto got = Received(3);
    // A lower bound, because the repaint may run while Received is waiting: 3 messages from the
    // activation plus at most 2 from the paint give the limit of 5 below.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0].first, static_cast<UINT>(platform::WM_WINDOWORDER));
    EXPECT_EQ(got[1], (std::pair<UINT, WPARAM>{LinkMessageNumber(shell::kZQActivateMessage), 0}));
    EXPECT_EQ(frame->GetExStyle() & platform::WS_EX_TOPMOST, 0u);
    // The client's next paint reported it once more (foreground and the message) and cleared it.
    EXPECT_LE(got.size(), 5u);
    EXPECT_TRUE(kvtest::WaitUntil([] { return shell::MouseActivationPending == 0; }));
    // A front command clears the mark too.
    shell::MouseActivationPending = 1;
    frame->SendMessage(platform::WM_COMMAND, shell::kBringToFrontCommand1, 0);
    EXPECT_EQ(shell::MouseActivationPending, 0);
}

TEST_F(FrameLinkTest, TheDisplaySplittingDialogReportsItsEnd) {
    shell::PartnerWindow = partner.GetSafeHwnd();
    // The answer must be set before the command, since the dialog runs inside SendMessage.
    // Cancelling still counts as an end that is reported.
    boxes.AnswerDialog("1047", platform::IDCANCEL);
    frame->SendMessage(platform::WM_COMMAND, shell::kDisplaySplittingCommand, 0);
    ASSERT_EQ(partner.got.size(), 1u);
    EXPECT_EQ(partner.got[0], (std::pair<UINT, WPARAM>{LinkMessageNumber(shell::kZQControlMessage), 0}));
}

TEST_F(FrameLinkTest, TimersOfTheFrame) {
    shell::MarkerRerunPending = 1;
    // The timer message is delivered by hand, so the test does not depend on a running clock.
    frame->SendMessage(platform::WM_TIMER, shell::kTimerMarkerRerun, 0);
    EXPECT_EQ(shell::MarkerRerunPending.load(), 0);
    // An id of no timer here goes to the framework's default and changes nothing.
    shell::MarkerRerunPending = 1;
    frame->SendMessage(platform::WM_TIMER, 4711, 0);
    EXPECT_EQ(shell::MarkerRerunPending.load(), 1);
    shell::MarkerRerunPending = 0;
}

TEST_F(FrameLinkTest, QuitAskedNoKeepsTheProgramRunningYesEndsIt) {
    shell::OperatingMode = shell::kModeXray;
    const std::string image = root / "a.tif";
    kvtest::WriteFileBytes(image, "x");
    ASSERT_NE(app_.OpenDocumentFile(image.c_str()), nullptr);
    kvtest::WriteFileBytes(root / "picin_keep.txt", "x");

    boxes.Answer({platform::IDNO});
    frame->SendMessage(platform::WM_COMMAND, shell::kQuitCommand, 0);
    kvtest::RunEventsFor(50);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // Six characters are the five digits of the text number and the line break after it.
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, 6), "11097\n");
    EXPECT_EQ(app_.m_pMainWnd, frame);
    // The quit command's closing marks are taken back: the program goes on as before.
    EXPECT_EQ(shell::ProgramClosing, 0);
    EXPECT_EQ(shell::SuspendArrangement, 0);
    EXPECT_EQ(shell::OpenDocumentTable.count, 1);

    boxes.Answer({platform::IDYES});
    frame->SendMessage(platform::WM_COMMAND, shell::kQuitCommand, 0);
    // The closing finishes in the event loop, not within SendMessage, so the test waits for the
    // main window pointer to become null.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return app_.m_pMainWnd == nullptr; }, 10000));
    EXPECT_EQ(shell::ThreadStopFlag.load(), 1);
}

}  // namespace
