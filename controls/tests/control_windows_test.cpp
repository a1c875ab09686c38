// The progress strip along the bottom of the main window and the status bar's text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QProgressBar>
#include <QTimer>
#include <cstdlib>

#include "controls/ui/progress_dialog.h"
#include "controls/ui/status_bar.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "platform/ui/resources.h"

using namespace platform;
using namespace platform::ui;

namespace {

using kvtest::RunEventsFor;

// Counts pixels darker than the background: drawn text.
int DarkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 100;
    return n;
}

class ControlWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterResources());
        main_ = new CMDIFrameWnd;
        ASSERT_TRUE(main_->LoadFrame(1));
        app_.m_pMainWnd = main_;
        main_->MoveWindow(40, 30, 900, 600);
        main_->ShowWindow(SW_SHOW);
        RunEventsFor(20);
    }
    void TearDown() override {
        if (app_.m_pMainWnd) app_.m_pMainWnd->DestroyWindow();
        RunEventsFor(10);
    }
    CWinApp app_;
    CMDIFrameWnd* main_ = nullptr;
};

TEST_F(ControlWindowsTest, TheProgressStripLiesAlongTheBottomOfTheMainClientArea) {
    controls::ui::CFortschritt progress;
    ASSERT_TRUE(progress.Create(controls::ui::CFortschritt::IDD, main_));
    RunEventsFor(20);
    CRect client, strip, bar;
    main_->GetClientRect(&client);
    main_->ClientToScreen(&client);
    progress.GetWindowRect(&strip);
    const int height = controls::ui::CFortschritt::StripHeight();
    EXPECT_GT(height, 10);
    EXPECT_EQ(strip, CRect(client.left, client.bottom - height, client.right, client.bottom));
    EXPECT_TRUE(progress.GetExStyle() & WS_EX_TOPMOST);

    controls::ui::CProgressCtrl& b = progress.ProgressBar();
    ASSERT_TRUE(b.GetSafeHwnd());
    EXPECT_EQ(b.GetDlgCtrlID(), 2105u);
    b.GetWindowRect(&bar);
    EXPECT_EQ(bar, strip);
    int lower = -1, upper = -1;
    b.GetRange(&lower, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);
    EXPECT_EQ(b.GetPos(), 0);
    EXPECT_EQ(b.SetPos(40), 0);
    EXPECT_EQ(b.GetPos(), 40);
    EXPECT_EQ(b.SetStep(10), 100);

    if (const char* shot = std::getenv("KV_SCREENSHOT_DIR"))
        progress.GetWidget()->grab().save(QString::fromLocal8Bit(shot) + "/progress_strip.png");

    // A second run makes the window again, for the main window's width then.
    ASSERT_TRUE(progress.DestroyWindow());
    EXPECT_FALSE(progress.GetSafeHwnd());
    main_->MoveWindow(40, 30, 700, 500);
    RunEventsFor(20);
    ASSERT_TRUE(progress.Create(controls::ui::CFortschritt::IDD, main_));
    progress.GetWindowRect(&strip);
    EXPECT_EQ(strip.Width(), 700);
    EXPECT_EQ(progress.ProgressBar().GetPos(), 0);
}

TEST_F(ControlWindowsTest, AStatusTextShowsAtOnce) {
    controls::ui::CMyStatusbar bar;
    ASSERT_TRUE(bar.Create(main_));
    RunEventsFor(20);
    ASSERT_NE(bar.BackBuffer(), nullptr);
    const int before = DarkPixels(*bar.BackBuffer());

    EXPECT_EQ(bar.SetStatusText(nullptr), 0);
    EXPECT_EQ(bar.StatusText(), "");
    // No pass of the event loop: the text is in the bar when the call returns.
    EXPECT_NE(bar.SetStatusText("Loading image 3 of 12"), 0);
    EXPECT_EQ(bar.StatusText(), "Loading image 3 of 12");
    const int after = DarkPixels(*bar.BackBuffer());
    EXPECT_GT(after, before + 20);
    // Two pixels right of the pane's edge: nothing drawn in the first columns.
    const QImage& image = *bar.BackBuffer();
    for (int y = 0; y < image.height(); ++y) EXPECT_GT(qGray(image.pixel(2, y)), 100) << y;

    EXPECT_NE(bar.SetStatusText(""), 0);
    EXPECT_EQ(DarkPixels(*bar.BackBuffer()), before);
}

// The text the bar holds already is not drawn again; a paint the bar has pending still shows
// at once.
TEST_F(ControlWindowsTest, TheSameStatusTextAgainPaintsOnlyWhatIsPending) {
    controls::ui::CMyStatusbar bar;
    ASSERT_TRUE(bar.Create(main_));
    RunEventsFor(20);
    ASSERT_NE(bar.SetStatusText("Ready..."), 0);
    const QImage shown = *bar.BackBuffer();
    kvtest::PaintCounter counter(bar.ClientWidget());
    EXPECT_NE(bar.SetStatusText("Ready..."), 0);
    EXPECT_EQ(counter.paints, 0);
    bar.Invalidate(false);
    EXPECT_NE(bar.SetStatusText("Ready..."), 0);
    EXPECT_EQ(counter.paints, 1);
    EXPECT_NE(bar.SetStatusText("Process image..."), 0);
    EXPECT_EQ(counter.paints, 2);
    EXPECT_NE(bar.SetStatusText("Ready..."), 0);
    EXPECT_EQ(counter.paints, 3);
    EXPECT_TRUE(*bar.BackBuffer() == shown);
}

}  // namespace
