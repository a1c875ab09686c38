// The view's mouse tools driven by mouse events on a real view: the first move only anchors,
// windowing 1, 2 and 3 with their cursor, pan within the image, the zoom drag's limits, the
// window from a rectangle (also after a band without width) and a quit while it waits.
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "platform/process.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/cursors.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "view/tests/image_view_fixture.h"
#include "view/tests/mouse_feeder.h"

namespace {

// A 12-bit raw X-ray image: a ramp from left to right, page 0 of the raw buffer, shown fitted.
void FillRaw(ImageRecord* r, int width, int height) {
    FillGrey(r, width, height);
    r->xray = 1;
    r->bitsStored = 12;
    r->inversionWord = 65535;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(static_cast<std::size_t>(width) * height * 2));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) r->rawBuffer[y * width + x] = static_cast<std::uint16_t>(x * 4095 / (width - 1));
    r->windowMinimum = 1000;
    r->windowMaximum = 3000;
    EXPECT_TRUE(view::BuildDisplayLut(r));
}

void Move(CKolvan32View* v, int x, int y, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    SendMouse(v, QEvent::MouseMove, x, y, Qt::NoButton, held, modifiers);
}

class MouseToolsTest : public ImageViewTest {
protected:
    void SetUp() override {
        ImageViewTest::SetUp();
        shell::Screen.mousesense = 64;
        shell::Screen.context = 0;
        shell::ToolWindows.magnifier = 0;
    }
    void TearDown() override {
        platform::ui::RestoreCursor();
        shell::InstallationMode = 0;
        ImageViewTest::TearDown();
    }
};

TEST_F(MouseToolsTest, FirstMoveAnchorsThenWindowing1StepsWithItsCursor) {
    shell::Screen.oldmode = 1;
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 400, 300); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    v->lastMouseX = v->lastMouseY = -1;
    Move(v, 50, 50, Qt::LeftButton);
    EXPECT_EQ(r.windowMinimum, 1000);
    EXPECT_EQ(v->lastMouseX, 50);
    EXPECT_FALSE(platform::ui::CursorChanged());
    Move(v, 53, 51, Qt::LeftButton);  // right: wider by 64 on each side
    EXPECT_EQ(r.windowMinimum, 936);
    EXPECT_EQ(r.windowMaximum, 3064);
    EXPECT_EQ(r.windowWidth, 2128);
    EXPECT_EQ(r.storedGradation, 0);
    EXPECT_EQ(platform::ui::ToolCursorId(), view::ui::kWindowingCursor);
    Move(v, 53, 40, Qt::LeftButton);  // up: raised
    EXPECT_EQ(r.windowMinimum, 1000);
    EXPECT_EQ(r.windowMaximum, 3128);
    SendMouse(v, QEvent::MouseButtonRelease, 53, 40, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(platform::ui::CursorChanged());
    EXPECT_EQ(v->mouseToolState, 0);

    // Windowing 2 (right + Alt) and 3 (left + Ctrl) step by R / 64 whatever the sense.
    shell::Screen.mousesense = 16;
    Move(v, 60, 40, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(r.windowMinimum, 936);
    QTest::keyPress(v->ClientWidget(), Qt::Key_Alt, Qt::AltModifier);
    Move(v, 60, 30, Qt::RightButton, Qt::AltModifier);
    QTest::keyRelease(v->ClientWidget(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(r.windowMinimum, 1000);
}

TEST_F(MouseToolsTest, PanStopsAtTheLastRowAndColumnAndFittedImagesStay) {
    shell::Screen.oldmode = 0;
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 1600, 1400); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    ASSERT_EQ(r.fitFlag, 1);
    imaging::Rect before, after;
    imaging::GetImageRect(r.displayImage, &before);
    Move(v, 100, 100, Qt::LeftButton);
    Move(v, 20, 30, Qt::LeftButton);
    imaging::GetImageRect(r.displayImage, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_FALSE(platform::ui::CursorChanged());

    v->OnZoomCommand(shell::kZoom200Command);
    imaging::GetImageRect(r.displayImage, &before);
    ASSERT_EQ(before.left, 0);
    Move(v, 200, 200, Qt::LeftButton);
    Move(v, 190, 195, Qt::LeftButton);  // the image follows the mouse one pixel per pixel
    imaging::GetImageRect(r.displayImage, &after);
    EXPECT_EQ(after.left, 10);
    EXPECT_EQ(after.top, 5);
    EXPECT_EQ(after.Width(), before.Width());
    // The view's own bars follow the part.
    int across = -1, down = -1;
    ASSERT_TRUE(v->GetContentBar(platform::SB_HORZ, nullptr, nullptr, &across));
    ASSERT_TRUE(v->GetContentBar(platform::SB_VERT, nullptr, nullptr, &down));
    EXPECT_EQ(across, 10);
    EXPECT_EQ(down, 5);
    EXPECT_EQ(platform::ui::CursorChanged(), true);
    Move(v, -5000, -5000, Qt::LeftButton);
    imaging::GetImageRect(r.displayImage, &after);
    EXPECT_EQ(after.right, r.width - 1);
    EXPECT_EQ(after.bottom, r.height - 1);
    Move(v, 9000, 9000, Qt::LeftButton);
    imaging::GetImageRect(r.displayImage, &after);
    EXPECT_EQ(after.left, 0);
    EXPECT_EQ(after.top, 0);
    Move(v, 9000, 9000, Qt::NoButton);  // no button: the cursor goes back
    EXPECT_FALSE(platform::ui::CursorChanged());
}

TEST_F(MouseToolsTest, ZoomDragBetweenTheFillingZoomAndTheLimit) {
    struct Case {
        int installation;
        int dy;
        double expected;  // < 0: the filling zoom
    } cases[] = {{0, 1, 5.0}, {1, 1, 20.0}, {0, -1, -1}, {1, 200, -2}};
    for (const Case& c : cases) {
        shell::InstallationMode = c.installation;
        CKolvan32Doc* doc = Open([](ImageRecord* r) { FillGrey(r, 1600, 1400); });
        ASSERT_NE(doc, nullptr);
        CKolvan32View* v = ViewOf(doc);
        ImageRecord& r = doc->record;
        platform::CRect client;
        v->GetClientRect(&client);
        imaging::Rect rect;
        imaging::GetImageRect(r.displayImage, &rect);
        const double start = static_cast<double>(client.Width()) / (rect.right - rect.left);
        if (c.dy == 1 || c.dy == -1) {
            // Far beyond either limit, in steps that fit the 16-bit positions of mouse messages.
            for (int i = 0; i < 3; ++i) {
                Move(v, 100, -16000 * c.dy, Qt::NoButton);
                Move(v, 100, 16000 * c.dy, Qt::LeftButton, Qt::ShiftModifier);
            }
        } else {
            Move(v, 100, 100, Qt::LeftButton);
            Move(v, 100, 100 + c.dy, Qt::LeftButton, Qt::ShiftModifier);
        }
        EXPECT_EQ(r.fitFlag, 0);
        // The window the image fills, with or without the view's own bars of the zoomed image.
        platform::CRect area;
        v->GetContentArea(&area);
        const double filling = std::max(static_cast<double>(area.Height()) / r.height,
                                        static_cast<double>(area.Width()) / r.width) + 0.001;
        if (c.expected > 0) EXPECT_DOUBLE_EQ(r.zoom, c.expected) << c.installation;
        else if (c.expected == -1) EXPECT_DOUBLE_EQ(r.zoom, filling);
        else EXPECT_NEAR(r.zoom, std::max(filling, start + 0.1), 1e-9);
        EXPECT_DOUBLE_EQ(r.zoomPerMille, r.zoom * 1000.0);
        app_.CloseAllDocuments(false);
    }
}

TEST_F(MouseToolsTest, WindowFromARectangleOfTheProcessedElseTheRawBuffer) {
    shell::Screen.oldmode = 1;
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 400, 300); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    ImageRecord& r = doc->record;
    platform::CRect client;
    v->GetClientRect(&client);
    const double s = r.fitFlag ? static_cast<double>(client.Width() + 1) / r.width : r.zoom;
    Move(v, 40, 40, Qt::RightButton, Qt::ControlModifier);
    {
        // A release without width first: the tool goes on to the second band.
        Feeder feeder(v, {{QEvent::MouseMove, 50, 80, Qt::NoButton, Qt::RightButton},
                          {QEvent::MouseButtonRelease, 50, 80, Qt::RightButton, Qt::NoButton},
                          {QEvent::MouseButtonPress, 50, 80, Qt::RightButton, Qt::RightButton},
                          {QEvent::MouseMove, 120, 90, Qt::NoButton, Qt::RightButton},
                          {QEvent::MouseButtonRelease, 120, 90, Qt::RightButton, Qt::NoButton}},
                      Qt::ControlModifier);
        Move(v, 50, 50, Qt::RightButton, Qt::ControlModifier);
    }
    const int x0 = static_cast<int>(50 / s), x1 = static_cast<int>(120 / s);
    EXPECT_EQ(r.windowMinimum, x0 * 4095 / 399);
    EXPECT_EQ(r.windowMaximum, x1 * 4095 / 399);
    EXPECT_EQ(platform::ui::ToolCursorId(), view::ui::kAreaWindowCursor);

    r.processedBuffer = static_cast<std::uint16_t*>(std::malloc(static_cast<std::size_t>(r.width) * r.height * 2));
    for (int i = 0; i < r.width * r.height; ++i) r.processedBuffer[i] = static_cast<std::uint16_t>(700 + i % 3);
    // Back in the event loop first: what the tool held is delivered.
    kvtest::RunEventsFor(20);
    v->lastMouseX = v->lastMouseY = 60;
    {
        Feeder feeder(v, {{QEvent::MouseMove, 90, 90, Qt::NoButton, Qt::RightButton},
                          {QEvent::MouseButtonRelease, 90, 90, Qt::RightButton, Qt::NoButton}},
                      Qt::ControlModifier);
        Move(v, 60, 60, Qt::RightButton, Qt::ControlModifier);
    }
    EXPECT_EQ(r.windowMinimum, 700);
    EXPECT_EQ(r.windowMaximum, 702);
}

// The peer: a quit posted while the window-from-rectangle tool waits ends the process.
TEST_F(MouseToolsTest, PeerQuitWhileTheToolWaits) {
    if (!std::getenv("KV_VIEW_QUIT_PEER")) GTEST_SKIP() << "runs as a peer only";
    shell::Screen.oldmode = 1;
    CKolvan32Doc* doc = Open([](ImageRecord* r) { FillRaw(r, 400, 300); });
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = ViewOf(doc);
    Move(v, 40, 40, Qt::RightButton, Qt::ControlModifier);
    v->PostMessage(platform::WM_COMMAND, shell::kQuitCommand);
    if (const char* runtime = std::getenv("KOLVANTO_RUNTIME_DIR")) std::filesystem::remove_all(runtime);
    Move(v, 50, 50, Qt::RightButton, Qt::ControlModifier);
    std::printf("still running\n");
    std::exit(5);
}

TEST(MouseToolsQuit, QuitPostedDuringTheToolEndsTheProcessWithZero) {
    kvtest::TempFolder tmp;
    platform::Process peer;
    platform::ProcessOptions options;
    options.argv = {kvtest::SelfExecutable(), "--gtest_filter=MouseToolsTest.PeerQuitWhileTheToolWaits"};
    options.logFile = tmp / "peer.log";
    options.extraEnvironment = {"KV_VIEW_QUIT_PEER=1"};
    ASSERT_TRUE(peer.Start(options));
    EXPECT_EQ(peer.Wait(60000), 0);
    EXPECT_EQ(kvtest::ReadFileBytes(tmp / "peer.log").find("still running"), std::string::npos);
}

}  // namespace
