// The main frame's overview picture: the histogram panel while a raw image is windowed with the
// mouse (columns in the panel colour, the window lines in XOR, the frame drawn once); the
// overview of a zoomed image with its visible part, and the drag in it that moves that part.
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include "app/tests/main_frame_harness.h"
#include "app/ui/main_frame.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/cursors.h"
#include "shell/command_ids.h"
#include "shell/start_word.h"
#include "view/tests/main_frame_view_fixture.h"
#include "view/ui/overview_navigator.h"

namespace {

using HistogramPanelTest = MainFrameViewTest;

// A CT-like 12-bit slice: a body of soft tissue with bone and air.
void FillSlice(ImageRecord* r) {
    const int w = 512, h = 512;
    FillGrey(r, w, h);
    r->xray = 1;
    r->bitsStored = 12;
    r->inversionWord = 65535;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(static_cast<std::size_t>(w) * h * 2));
    std::uint32_t noise = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - 256) / 200.0, dy = (y - 270) / 150.0, d = dx * dx + dy * dy;
            const double lung = std::pow((std::fabs(dx) - 0.45) / 0.3, 2) + std::pow((y - 250) / 100.0, 2);
            const double spine = std::hypot((x - 256) / 30.0, (y - 370) / 30.0);
            double v = d > 1 ? 30 : lung < 1 ? 400 : spine < 1 ? 2600 : 1050;
            noise = noise * 1664525u + 1013904223u;
            v += ((noise >> 16) % 80);
            r->rawBuffer[y * w + x] = static_cast<std::uint16_t>(v);
        }
    r->windowMinimum = 700;
    r->windowMaximum = 1500;
    std::strcpy(r->fileName, "thorax_ct.rraw");
    EXPECT_TRUE(view::BuildDisplayLut(r));
    EXPECT_EQ(view::UpdateDisplayImage(r), view::kRenderOk);
}

TEST_F(HistogramPanelTest, WindowingDrawsColumnsAndWindowLines) {
    shell::Screen.oldmode = 1;
    shell::ToolWindows.magnifier = 0;
    g_nextRecord = FillSlice;
    auto* doc = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile("thorax.rraw"));
    ASSERT_NE(doc, nullptr);
    CKolvan32View* v = view::ui::FirstImageView(doc);
    kvtest::RunEventsFor(50);
    auto move = [v](int x, int y) {
        QWidget* w = v->ClientWidget();
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    v->lastMouseX = v->lastMouseY = -1;
    move(100, 100);
    move(104, 100);
    move(104, 96);
    EXPECT_EQ(v->mouseToolState, 1);
    EXPECT_EQ(doc->record.windowMinimum, 700);  // widened by 64, then raised by 64
    EXPECT_EQ(doc->record.windowMaximum, 1628);

    const QImage bar = frame_->LeftPicBar().GetWidget()->grab().toImage();
    platform::CRect client;
    frame_->LeftPicBar().GetClientRect(&client);
    const int pw = client.Width() - 8;
    ASSERT_GT(pw, 16);
    int columns = 0, windowLines = 0;
    for (int x = 5; x < 5 + pw; ++x) {
        const QRgb bottom = bar.pixel(x, pw + 3);
        if (bottom == qRgb(170, 170, 21)) ++columns;
        // Lines in XOR over the white background.
        const QRgb top = bar.pixel(x, 5);
        if (top == qRgb(255 ^ 21, 255 ^ 170, 255 ^ 21) || top == qRgb(255 ^ 170, 255 ^ 21, 255 ^ 21)) ++windowLines;
    }
    EXPECT_GT(columns, 3);
    EXPECT_EQ(windowLines, 3);

    if (const char* folder = std::getenv("KV_VIEW_SCREENSHOTS"))
        frame_->GetWidget()->grab().save(QString::fromUtf8(folder) + "/k18-windowing-histogram.png");
    QWidget* w = v->ClientWidget();
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(104, 96), w->mapToGlobal(QPointF(104, 96)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
    EXPECT_EQ(v->mouseToolState, 0);
}

// Four quarters of distinct greys, so that the overview shows where the image is.
void FillQuarters(ImageRecord* r) {
    FillGrey(r, 800, 600);
    imaging::ImageBits bits;
    imaging::GetImageBits(r->displayImage, &bits);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) bits.Row(y)[x] = static_cast<std::uint8_t>(x < 400 ? (y < 300 ? 30 : 90) : (y < 300 ? 160 : 230));
    std::strcpy(r->fileName, "quarters.tif");
}

void SendBarMouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The navigation button is the right one with [Screen] "oldmode", else the left one.
TEST_F(HistogramPanelTest, OverviewShowsTheZoomedImageAndItsDragMovesTheVisiblePart) {
    for (const int oldmode : {1, 0}) {
        SCOPED_TRACE(oldmode);
        shell::Screen.oldmode = oldmode;
        const Qt::MouseButton navigation = oldmode ? Qt::RightButton : Qt::LeftButton;
        g_nextRecord = FillQuarters;
        auto* doc = dynamic_cast<CKolvan32Doc*>(app_.OpenDocumentFile("quarters.tif"));
        ASSERT_NE(doc, nullptr);
        CKolvan32View* v = view::ui::FirstImageView(doc);
        v->SendMessage(platform::WM_COMMAND, shell::kZoom200Command, 0);
        kvtest::RunEventsFor(50);
        ImageRecord& r = doc->record;
        ASSERT_EQ(r.fitFlag, 0);

        QWidget* bar = frame_->LeftPicBar().ClientWidget();
        platform::CRect client;
        frame_->LeftPicBar().GetClientRect(&client);
        const int g = client.Width() - 16;  // the 800 x 600 image: g wide, 3/4 g high, centred
        ASSERT_GT(g, 40);
        const int top = 8 + (g - g * 3 / 4) / 2;
        // The window system repaints the bar whenever it likes (uncovered, resized): the
        // overview stays.
        frame_->LeftPicBar().Invalidate(true);
        frame_->LeftPicBar().UpdateWindow();
        const QImage shown = bar->grab().toImage();
        if (const char* folder = std::getenv("KV_VIEW_SCREENSHOTS"))
            frame_->GetWidget()->grab().save(QString::fromUtf8(folder) + QString("/overview-bar-%1.png").arg(oldmode));
        // Each quarter in its own grey (the visible-part frame runs along the top left).
        const auto grey = [&shown](int x, int y) { return qGray(shown.pixel(x, y)); };
        EXPECT_EQ(grey(8 + g / 4, top + g * 3 / 16 + 3), 30);
        EXPECT_EQ(grey(8 + g * 3 / 4, top + g * 3 / 16), 160);
        EXPECT_EQ(grey(8 + g / 4 + 3, top + g * 9 / 16), 90);
        EXPECT_EQ(grey(8 + g * 3 / 4, top + g * 9 / 16), 230);

        imaging::Rect before;
        imaging::GetImageRect(r.displayImage, &before);
        const imaging::Rect expected =
            view::ui::NavigatedRect(client.Width(), r.width, r.height, before, 8 + g / 2, top + g * 3 / 8);
        ASSERT_NE(expected.left, before.left);
        const Qt::MouseButton other = oldmode ? Qt::LeftButton : Qt::RightButton;
        SendBarMouse(bar, QEvent::MouseButtonPress, 8 + g / 2, top + 10, other, other);  // not the navigation button
        SendBarMouse(bar, QEvent::MouseButtonRelease, 8 + g / 2, top + 10, other, Qt::NoButton);
        imaging::Rect unmoved;
        imaging::GetImageRect(r.displayImage, &unmoved);
        EXPECT_EQ(unmoved.left, before.left);
        SendBarMouse(bar, QEvent::MouseButtonPress, 8 + g / 4, top + 10, navigation, navigation);
        SendBarMouse(bar, QEvent::MouseMove, 8 + g / 2, top + g * 3 / 8, Qt::NoButton, navigation);
        SendBarMouse(bar, QEvent::MouseButtonRelease, 8 + g / 2, top + g * 3 / 8, navigation, Qt::NoButton);
        imaging::Rect moved;
        imaging::GetImageRect(r.displayImage, &moved);
        EXPECT_EQ(moved.left, expected.left);
        EXPECT_EQ(moved.top, expected.top);
        EXPECT_EQ(moved.Width(), before.Width());
        app_.CloseAllDocuments(false);
        kvtest::RunEventsFor(5);
    }
}

}  // namespace
