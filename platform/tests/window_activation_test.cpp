// A press in an inactive top-level window reaches it first as WM_MOUSEACTIVATE; windows apply
// the order requests that other processes post to them.
#include <gtest/gtest.h>

#include <QWidget>
#include <QtTest/QTest>
#include <vector>

#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/wnd.h"

namespace {

using platform::CRect;
using platform::UINT;

// Keeps the activation question and the press itself apart, so a test can tell a press that was
// asked about from one that was also delivered.
class ActivationWnd : public platform::ui::CWnd {
public:
    std::vector<UINT> activations;  // the mouse message of each WM_MOUSEACTIVATE
    int presses = 0;
    // Returned to the window code for each WM_MOUSEACTIVATE. MA_ACTIVATE lets the press through to
    // OnLButtonDown, while MA_ACTIVATEANDEAT activates the window and drops the press.
    int answer = platform::MA_ACTIVATE;

protected:
    int OnMouseActivate(CWnd*, UINT hitTest, UINT message) override {
        EXPECT_EQ(hitTest, static_cast<UINT>(platform::HTCLIENT));
        activations.push_back(message);
        return answer;
    }
    void OnLButtonDown(UINT, platform::CPoint) override { ++presses; }
};

// Two separate popups, 40 pixels apart, so that activating one makes the other the inactive window
// that a press can land in.
class WindowActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(a.Create("ActivationTest", "a", platform::WS_POPUP, CRect(0, 0, 60, 60), nullptr));
        ASSERT_TRUE(b.Create("ActivationTest", "b", platform::WS_POPUP, CRect(100, 0, 160, 60), nullptr));
        a.ShowWindow(platform::SW_SHOW);
        b.ShowWindow(platform::SW_SHOW);
    }
    void TearDown() override {
        a.DestroyWindow();
        b.DestroyWindow();
        kvtest::FlushDeletes();
    }
    // Waits up to 2000 ms, as activation arrives through the event loop. False means the platform
    // gave b no activation, and the caller then skips, as a would not be known to be inactive.
    bool ActivateB() {
        b.SetForegroundWindow();
        return kvtest::WaitUntil([&] { return b.GetWidget()->isActiveWindow(); }, 2000);
    }
    ActivationWnd a, b;
};

TEST_F(WindowActivationTest, APressInAnInactiveWindowActivatesItFirst) {
    if (!ActivateB()) GTEST_SKIP() << "the platform does not activate windows";
    QTest::mousePress(a.ClientWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(a.activations.size(), 1u);
    EXPECT_EQ(a.activations[0], static_cast<UINT>(platform::WM_LBUTTONDOWN));
    EXPECT_EQ(a.presses, 1);
    QTest::mouseRelease(a.ClientWidget(), Qt::LeftButton, {}, QPoint(5, 5));

    // A press in the active window is no activation; a window may eat the activating press.
    if (!ActivateB()) GTEST_SKIP() << "the platform does not activate windows";
    QTest::mousePress(b.ClientWidget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b.activations.empty());
    EXPECT_EQ(b.presses, 1);
    a.answer = platform::MA_ACTIVATEANDEAT;
    QTest::mousePress(a.ClientWidget(), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(a.activations.size(), 2u);
    // Still 1 from the first press: the second one raised the activation count to 2 but was eaten
    // before OnLButtonDown.
    EXPECT_EQ(a.presses, 1);
}

TEST_F(WindowActivationTest, OrderRequestsAreAppliedByTheWindow) {
    // Sent directly, without a second process: the window reads the order flags from the first
    // parameter. Foreground and topmost are combined here to show that one request can carry both.
    a.SendMessage(platform::WM_WINDOWORDER, platform::kOrderForeground | platform::kOrderTopMost, 0);
    EXPECT_NE(a.GetExStyle() & platform::WS_EX_TOPMOST, 0u);
    EXPECT_TRUE(a.IsWindowVisible());
    a.SendMessage(platform::WM_WINDOWORDER, platform::kOrderNoTopMost, 0);
    EXPECT_EQ(a.GetExStyle() & platform::WS_EX_TOPMOST, 0u);
}

}  // namespace
