// The main window's own caption: its layout from fixed system metrics, the program icon, and
// the painted band with its buttons that light up, click, go inactive and stay away in
// full-screen mode.
#include "app/frame_caption.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdlib>

#include "app/ui/bee_main_frame.h"
#include "app/ui/shell_pictures.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/application.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

using platform::CPoint;
using platform::CRect;
using platform::CSize;

namespace {

using kvtest::RunEventsFor;
using kvtest::WaitUntil;

// Fixed metrics for the life of the object.
class Metrics {
public:
    // The three overrides are global to the platform layer, so the object must stay alive while
    // the layout is computed, and two of them should not overlap: the first to go would clear the
    // values of the other.
    Metrics(int cxFrame, int cyFrame, int cySize) {
        platform::SetTestMetric(platform::SM_CXFRAME, cxFrame);
        platform::SetTestMetric(platform::SM_CYFRAME, cyFrame);
        platform::SetTestMetric(platform::SM_CYSIZE, cySize);
    }
    // The value -1 ends each override, so a later test does not inherit the sizes of this one.
    ~Metrics() {
        for (int m : {platform::SM_CXFRAME, platform::SM_CYFRAME, platform::SM_CYSIZE}) platform::SetTestMetric(m, -1);
    }
};

// The expected numbers follow from the metrics. Band height is cyFrame + cySize (4 + 18 = 22, 5 +
// 25 = 30); the icon's side and the font height are cySize - cyFrame (14, 20). The rightmost
// button ends cyFrame before the right edge (1000 - 4 = 996, 640 - 5 = 635) and starts its 18
// pixels further left. The minimize button touches the close button, or takes its place when there
// is none: 800 - 4 = 796, back to 778.
TEST(CaptionLayoutTest, PartsFollowTheSystemMetrics) {
    struct Case {
        const char* what;
        int cxFrame, cyFrame, cySize, width;
        bool close, minimize;
        CRect band, icon;
        CPoint title;
        int fontHeight;
        CRect closeRect, minimizeRect;
    } cases[] = {
        {"96 dpi, both buttons", 4, 4, 18, 1000, true, true, {0, 0, 1000, 22}, {4, 4, 18, 18}, {22, 6}, 14,
         {978, 4, 996, 18}, {960, 4, 978, 18}},
        {"close only (video, dermatology)", 4, 4, 18, 1000, true, false, {0, 0, 1000, 22}, {4, 4, 18, 18}, {22, 6}, 14,
         {978, 4, 996, 18}, {}},
        {"minimize only", 4, 4, 18, 800, false, true, {0, 0, 800, 22}, {4, 4, 18, 18}, {22, 6}, 14, {},
         {778, 4, 796, 18}},
        {"other frame sizes", 3, 5, 25, 640, true, true, {0, 0, 640, 30}, {3, 5, 23, 25}, {30, 6}, 20,
         {617, 5, 635, 19}, {599, 5, 617, 19}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so each row's metrics hold for its own computation and are
        // cleared before the next row sets others.
        Metrics m(c.cxFrame, c.cyFrame, c.cySize);
        const app::CaptionLayout l = app::ComputeCaptionLayout(c.width, c.close, CSize(18, 14), c.minimize, CSize(18, 14));
        EXPECT_EQ(l.band, c.band);
        EXPECT_EQ(l.icon, c.icon);
        EXPECT_EQ(l.title, c.title);
        EXPECT_EQ(l.fontHeight, c.fontHeight);
        // A button that is switched off must come back as an empty rectangle, the {} of the table,
        // even though its size is passed in.
        EXPECT_EQ(l.close, c.closeRect);
        EXPECT_EQ(l.minimize, c.minimizeRect);
    }
}

// The first three letters decide, whatever their case: "kolibri" gives 364 like "KOLVANTO", while
// "KO" is too short and falls to 2. An empty or null name gets 2 as well.
TEST(CaptionLayoutTest, TheProgramNameChoosesTheIcon) {
    struct Case {
        const char* name;
        int icon;
    } cases[] = {
        {"KOLVANTO", 364}, {"kolibri", 364}, {"Kol", 364}, {"QUIlto", 311}, {"Quilto", 311},
        {"Other", 2},      {"KO", 2},        {"", 2},      {nullptr, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(app::ProgramIconId(c.name), c.icon) << (c.name ? c.name : "null");
}

// ---- the painted band ----

class CaptionFrameTest : public ::testing::Test {
protected:
    // The shell's globals are put back before the frame exists, and the colours and bitmaps are
    // set before it loads. The four ids of a button are normal, under the mouse, inactive, and
    // inactive under the mouse.
    void SetUp() override {
        shell::ResetStartState();
        shell::FullScreenMode = 0;
        frame_ = new app::ui::CBeeMainFrame;
        frame_->SetCaptionTextColors(platform::RGB(0, 0, 0), platform::RGB(90, 90, 90));
        frame_->SetCloseButtonBitmaps(335, 333, 336, 336);
        frame_->SetMinimizeButtonBitmaps(343, 341, 344, 342);
        // A failed load leaves SetUp here, before the frame becomes the main window; the test body
        // is then skipped, but TearDown still runs.
        ASSERT_TRUE(frame_->LoadFrame(2));
        app_.m_pMainWnd = frame_;
        frame_->SetWindowText("KOLVANTO - Test patient");
        frame_->MoveWindow(0, 0, 900, 600);
        frame_->ShowWindow(platform::SW_SHOW);
        RunEventsFor(30);
    }
    // A test that closed the frame leaves m_pMainWnd null, so the window is destroyed only if it
    // is still there. The globals come last, after the pending events have run, because closing
    // sets ProgramClosing.
    void TearDown() override {
        if (app_.m_pMainWnd) app_.m_pMainWnd->DestroyWindow();
        RunEventsFor(10);
        shell::ProgramClosing = 0;
        shell::FullScreenMode = 0;
        shell::ResetStartState();
    }
    // The band is the main window's menu widget. grab() paints it afresh into a picture and does
    // not read the screen; the fixed format matters because QImage's comparison also fails on
    // differing formats.
    QImage Band() const {
        auto* main = qobject_cast<QMainWindow*>(frame_->GetWidget());
        return main->menuWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The screen point in the middle of a rectangle of the window.
    CPoint Screen(const CRect& r) const {
        // Layout rectangles count from the window's corner, but non-client mouse messages carry
        // screen coordinates.
        CRect window;
        frame_->GetWindowRect(&window);
        return {window.left + r.CenterPoint().x, window.top + r.CenterPoint().y};
    }
    // The message goes straight to the window procedure, so the state can be checked at once. The
    // hit code is HTCAPTION even over a button: the frame has to find the button from the point.
    void Move(CPoint p) { frame_->WindowProc(platform::WM_NCMOUSEMOVE, platform::HTCAPTION, platform::MAKELPARAM(p.x, p.y)); }
    // Only the press is sent, with no release: the buttons act on the press.
    void Click(CPoint p) {
        frame_->WindowProc(platform::WM_NCLBUTTONDOWN, platform::HTCAPTION, platform::MAKELPARAM(p.x, p.y));
    }
    // True when the band shows the bitmap at the rectangle.
    bool Shows(const QImage& band, const CRect& r, int bitmapId) const {
        // The cut-out has the size of the rectangle, so a bitmap of another size counts as not
        // shown.
        const QImage bitmap = app::ui::ShellPicture(bitmapId);
        return band.copy(r.left, r.top, r.Width(), r.Height()) == bitmap.convertToFormat(QImage::Format_RGB32);
    }
    // The width must match the MoveWindow call in SetUp. No metrics are fixed here, so the layout
    // uses the same current ones as the frame.
    app::CaptionLayout Layout() const {
        return app::ComputeCaptionLayout(900, true, CSize(18, 14), true, CSize(18, 14));
    }

    platform::ui::CWinApp app_;
    app::ui::CBeeMainFrame* frame_ = nullptr;
};

TEST_F(CaptionFrameTest, TheBandShowsPatternIconTitleAndButtons) {
    EXPECT_EQ(frame_->CaptionHeight(), 22);
    EXPECT_FALSE(frame_->GetStyle() & platform::WS_SYSMENU);
    const QImage band = Band();
    ASSERT_EQ(band.height(), 22);
    const app::CaptionLayout l = Layout();
    EXPECT_TRUE(Shows(band, l.close, 335));
    EXPECT_TRUE(Shows(band, l.minimize, 343));
    // The icon of the product in its square, and the title in black after it.
    const QImage icon = band.copy(l.icon.left, l.icon.top, l.icon.Width(), l.icon.Height());
    // The middle of the 14-pixel icon is compared with a point of bare pattern, near the top edge
    // and clear of the title.
    EXPECT_NE(icon.pixel(7, 7), band.pixel(300, 1));
    int black = 0;
    // Counts dark pixels between the start of the title and column 299. The second text colour
    // from SetUp, with a grey of 90, would not pass the limit of 60.
    for (int y = 6; y < 20; ++y)
        for (int x = l.title.x; x < 300; ++x) black += qGray(band.pixel(x, y)) < 60;
    EXPECT_GT(black, 30);
    if (const char* shot = std::getenv("KV_SCREENSHOT_DIR"))
        band.save(QString::fromLocal8Bit(shot) + "/caption_band.png");
}

TEST_F(CaptionFrameTest, ButtonsLightUpUnderTheMouse) {
    const app::CaptionLayout l = Layout();
    Move(Screen(l.close));
    EXPECT_EQ(frame_->CloseButtonState(), 333u);
    EXPECT_EQ(frame_->MinimizeButtonState(), 343u);
    EXPECT_TRUE(Shows(Band(), l.close, 333));
    Move(Screen(l.minimize));
    EXPECT_EQ(frame_->CloseButtonState(), 335u);
    EXPECT_EQ(frame_->MinimizeButtonState(), 341u);
    EXPECT_TRUE(Shows(Band(), l.minimize, 341));
    if (const char* shot = std::getenv("KV_SCREENSHOT_DIR"))
        Band().save(QString::fromLocal8Bit(shot) + "/caption_band_hover.png");
    // The centre, (401, 5), lies on the band but on neither button.
    Move(Screen(CRect(400, 4, 402, 6)));
    EXPECT_EQ(frame_->CloseButtonState(), 335u);
    EXPECT_EQ(frame_->MinimizeButtonState(), 343u);
    // Leaving the band over a button puts it out.
    Move(Screen(l.close));
    // No real pointer is over the window, so the event is made by hand; sendEvent delivers it
    // before returning.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(qobject_cast<QMainWindow*>(frame_->GetWidget())->menuWidget(), &leave);
    EXPECT_EQ(frame_->CloseButtonState(), 335u);
    EXPECT_TRUE(Shows(Band(), l.close, 335));
}

TEST_F(CaptionFrameTest, AnInactiveFrameShowsTheInactiveBitmaps) {
    const app::CaptionLayout l = Layout();
    // A zero wParam tells the frame that it turns inactive.
    frame_->WindowProc(platform::WM_NCACTIVATE, 0, 0);
    EXPECT_FALSE(frame_->FrameActive());
    EXPECT_EQ(frame_->CloseButtonState(), 336u);
    EXPECT_EQ(frame_->MinimizeButtonState(), 344u);
    EXPECT_TRUE(Shows(Band(), l.close, 336));
    // Over a button: the close button shows the same bitmap; the minimize button its own.
    Move(Screen(l.close));
    // SetUp gives 336 for both inactive states of the close button, so it cannot light up here.
    EXPECT_EQ(frame_->CloseButtonState(), 336u);
    Move(Screen(l.minimize));
    EXPECT_EQ(frame_->MinimizeButtonState(), 342u);
    // Activation comes back through WM_ACTIVATE too.
    frame_->WindowProc(platform::WM_ACTIVATE, platform::WA_CLICKACTIVE, 0);
    EXPECT_TRUE(frame_->FrameActive());
    // The pointer was last over the minimize button, so the close button returns to its normal 335
    // and not to the lit 333.
    EXPECT_EQ(frame_->CloseButtonState(), 335u);
}

TEST_F(CaptionFrameTest, ANewTitleRepaintsTheBand) {
    const QImage before = Band();
    frame_->SetWindowText("KOLVANTO - Another patient with a longer name");
    const QImage after = Band();
    EXPECT_NE(before, after);
    // The icon ends at column 18 and the title starts at 22, so the first 20 columns hold no text.
    EXPECT_EQ(before.copy(0, 0, 20, 22), after.copy(0, 0, 20, 22));  // the icon stays
}

// A new title repaints only the band's part that changed: what the screen shows is the band
// painted whole, for titles changed at the end, in the middle, at the start, shorter and longer,
// and next to letters that kern or join.
TEST_F(CaptionFrameTest, TheScreenShowsEveryNewTitleWhole) {
    // The order matters: each title is painted over what the one before it left. The list also
    // covers an empty title and the same title set twice.
    static const char* const kTitles[] = {
        "KOLVANTO - Series, Bench, Birth.: 21.03.1970 [100%] 03/1000",
        "KOLVANTO - Series, Bench, Birth.: 21.03.1970 [100%] 04/1000",
        "KOLVANTO - Series, Bench, Birth.: 21.03.1970 [100%] 10/1000",
        "KOLVANTO - Series, Bench, Birth.: 21.03.1970 [75%] 10/1000",
        "KOLVANTO - Series",
        "XOLVANTO - Series, a much longer title that reaches past the middle of the band",
        "KOLVANTO - AVAVA To Ty Wa",
        "KOLVANTO - AVAVA To Ty Wo",
        "KOLVANTO - AVAVA To Ty W",
        "KOLVANTO - office affine",
        "KOLVANTO - office affix",
        "KOLVANTO - M\xFCller, J\xF6rg",
        "",
        "KOLVANTO",
        "KOLVANTO",
    };
    auto* main = qobject_cast<QMainWindow*>(frame_->GetWidget());
    QWidget* band = main->menuWidget();
    // Reads the pixels really on the screen, while Band() paints everything anew; remains of an
    // old title show up as a difference between the two.
    const auto onScreen = [&] {
        const QImage window = QGuiApplication::primaryScreen()->grabWindow(main->winId()).toImage();
        return window.copy(band->geometry()).convertToFormat(QImage::Format_RGB32);
    };
    for (bool batched : {false, true})
        for (const char* title : kTitles) {
            // The batch ends with this block, before the wait. Without a batch the new title must
            // be on the screen as soon as SetWindowText returns, with no event loop run.
            if (batched) {
                platform::ui::RepaintBatch batch;
                frame_->SetWindowText(title);
            } else {
                frame_->SetWindowText(title);
            }
            // The batch's paint comes from the event loop, however late a busy machine runs it.
            if (batched) WaitUntil([&] { return onScreen() == Band(); }, 30000);
            EXPECT_TRUE(onScreen() == Band()) << title << (batched ? " (batched)" : "");
        }
}

// Within a repaint batch (a page step) the band waits for the next paint of the window.
TEST_F(CaptionFrameTest, InARepaintBatchANewTitleShowsWithTheNextPaint) {
    kvtest::PaintCounter counter(qobject_cast<QMainWindow*>(frame_->GetWidget())->menuWidget());
    {
        platform::ui::RepaintBatch batch;
        frame_->SetWindowText("KOLVANTO - Another patient with a longer name");
        EXPECT_EQ(counter.paints, 0);
    }
    frame_->SetWindowText("KOLVANTO - Test patient");
    // One paint in all: the end of the batch painted nothing by itself, and the title set outside
    // it painted at once.
    EXPECT_EQ(counter.paints, 1);
    {
        platform::ui::RepaintBatch batch;
        frame_->SetWindowText("KOLVANTO - Another patient with a longer name");
    }
    WaitUntil([&] { return counter.paints >= 2; }, 30000);
    EXPECT_EQ(counter.paints, 2);
}

TEST_F(CaptionFrameTest, TheButtonsCloseAndMinimize) {
    const app::CaptionLayout l = Layout();
    Click(Screen(l.minimize));
    EXPECT_TRUE(frame_->IsIconic());
    // A posted system command toggles: restored, then minimized again.
    frame_->PostMessage(platform::WM_SYSCOMMAND);
    EXPECT_TRUE(WaitUntil([&] { return !frame_->IsIconic(); }, 30000));
    frame_->PostMessage(platform::WM_SYSCOMMAND);
    EXPECT_TRUE(WaitUntil([&] { return frame_->IsIconic(); }, 30000));
    // Maximized, as the main window runs, it is minimized too.
    frame_->ShowWindow(platform::SW_MAXIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return frame_->IsZoomed(); }, 30000));
    frame_->PostMessage(platform::WM_SYSCOMMAND);
    EXPECT_TRUE(WaitUntil([&] { return frame_->IsIconic(); }, 30000));
    frame_->ShowWindow(platform::SW_RESTORE);

    // The handle is taken before the click because frame_ must not be used once the window is
    // gone; the lookup by handle then shows when that happens.
    const platform::WindowHandle handle = frame_->GetSafeHwnd();
    Click(Screen(l.close));
    // The closing flag is set within the click itself, whereas the window's end is waited for in
    // the event loop.
    EXPECT_EQ(shell::ProgramClosing, 1);
    WaitUntil([&] { return platform::ui::CWnd::FromHandle(handle) == nullptr; }, 30000);
    EXPECT_EQ(platform::ui::CWnd::FromHandle(handle), nullptr);
    EXPECT_EQ(app_.m_pMainWnd, nullptr);
}

TEST_F(CaptionFrameTest, InFullScreenModeTheButtonsNeitherReactNorShow) {
    const app::CaptionLayout l = Layout();
    shell::FullScreenMode = 1;
    frame_->RepaintCaption();
    EXPECT_FALSE(Shows(Band(), l.close, 335));
    Move(Screen(l.close));
    EXPECT_EQ(frame_->CloseButtonState(), 335u);
    Click(Screen(l.close));
    EXPECT_EQ(shell::ProgramClosing, 0);
    // Closing finishes through the event loop, so a close started by mistake gets time to show
    // before the main window is checked.
    RunEventsFor(20);
    EXPECT_NE(app_.m_pMainWnd, nullptr);
}

// Stands outside the fixture because ControlledOperation has to be set before LoadFrame, and the
// fixture's SetUp has already loaded its frame by the time a test body runs.
TEST(CaptionControlledTest, UnderControlledOperationTheFrameHasNoBand) {
    shell::ResetStartState();
    shell::ControlledOperation = 1;
    platform::ui::CWinApp application;
    auto* frame = new app::ui::CBeeMainFrame;
    ASSERT_TRUE(frame->LoadFrame(2));
    application.m_pMainWnd = frame;
    EXPECT_EQ(frame->CaptionHeight(), 0);
    frame->DestroyWindow();
    RunEventsFor(10);
    shell::ResetStartState();
}

}  // namespace
