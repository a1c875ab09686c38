// The raw-data profile windows on the offscreen screen: where they open, what they paint into
// their own client area and the readout under the mouse. Set KV_SCREENSHOT_DIR to keep a
// picture of the column profile over a ramp image.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "document/image_record.h"
#include "measure/ui/raw_profile_window.h"
#include "platform/message_box.h"
#include "platform/system_metrics.h"
#include "platform/testsupport/gui_test_helpers.h"

namespace raw_profile_window_test {

class RawProfileWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        document::InitImageRecord(&record);
        // A ramp of 12-bit values: column x row y holds 8 * x + 2 * y, at most 4095.
        record.width = 400;
        record.height = 300;
        record.rawBuffer = static_cast<std::uint16_t*>(std::malloc(sizeof(std::uint16_t) * 400 * 300));
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) record.rawBuffer[y * 400 + x] = static_cast<std::uint16_t>(std::min(8 * x + 2 * y, 4095));
    }
    void TearDown() override { document::ReleaseImageRecord(&record); }
    // Runs the window modally; inside(window) runs once it is shown, then the window ends.
    int Run(measure::ui::CProfileWindow* w, std::function<void(measure::ui::CProfileWindow*)> inside) {
        QTimer::singleShot(0, [w, inside] {
            kvtest::WaitUntil([w] { return w->GetWidget() && w->GetWidget()->isVisible(); });
            kvtest::RunEventsFor(20);
            inside(w);
            w->EndDialog(platform::IDOK);
        });
        return static_cast<int>(w->DoModal());
    }
    static QImage Client(measure::ui::CProfileWindow* w) {
        w->Invalidate(false);
        w->UpdateWindow();
        return w->BackBuffer() ? w->BackBuffer()->copy() : QImage();
    }
    static void MoveMouse(measure::ui::CProfileWindow* w, int x, int y) {
        QWidget* c = w->ClientWidget();
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), c->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(c, &e);
    }
    ImageRecord record;
};

TEST_F(RawProfileWindowTest, ColumnProfilePlotAndReadout) {
    measure::ui::CSHell w;
    w.record = &record;
    w.x = 120;
    w.y0 = 0;
    w.y1 = 299;
    w.anchor = {300, 100};
    w.plotLength = 300;
    w.step = 1.0;
    QImage shot;
    EXPECT_EQ(Run(&w, [&](measure::ui::CProfileWindow* p) {
        platform::CRect client;
        p->GetWindowRect(&client);
        EXPECT_EQ(client.left, 300 + 10 + 4);
        EXPECT_EQ(client.top, 100 - 23 - 4 - 2 + 23 + 4);
        shot = Client(p);
        MoveMouse(p, 3, 52);
        EXPECT_STREQ(p->readout, "[0120:0050] = 4095");
        MoveMouse(p, 259, 52);
        EXPECT_STREQ(p->readout, "[0120:0050] = 0");
        if (const char* dir = std::getenv("KV_SCREENSHOT_DIR")) p->GetWidget()->grab().save(QString::fromLocal8Bit(dir) + "/column_profile.png");
    }), platform::IDOK);
    EXPECT_DOUBLE_EQ(w.valueScale, 16.0);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixel(2, 2), qRgb(0, 0, 127));        // the frame
    EXPECT_EQ(shot.pixel(100, 100), qRgb(255, 255, 255)); // inside, off the curve
    // Row 100 holds 8 * 120 + 200 = 1160: x = 258 - 72 = 186, y = 103; cyan XOR white is red.
    EXPECT_EQ(shot.pixel(186, 103), qRgb(255, 0, 0));
    // The XOR curve is unbroken: one inverted pixel in every plotted row, joints included.
    for (int y = 3; y < 301; ++y) {
        int inverted = 0;
        for (int x = 3; x < 260; ++x) inverted += shot.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_EQ(inverted, 1) << "row " << y;
    }
}

TEST_F(RawProfileWindowTest, LineProfileWiderViewSignedAndNearTheScreenEdge) {
    record.signedPixels = 1;
    record.currentPage = 0;
    measure::ui::CZHell w;
    w.record = &record;
    w.x0 = 0;
    w.y = 30;
    w.x1 = 899;  // the view area is wider than the image: only its 400 columns are read
    const int fullHeight = platform::GetSystemMetrics(platform::SM_CYFULLSCREEN);
    w.anchor = {10, fullHeight - 50};
    w.plotLength = 900;
    w.step = 1.0;
    // A processed page of 2048 everywhere: plotted in cyan, the raw row under it in magenta.
    record.processedBuffer = static_cast<std::uint16_t*>(std::malloc(sizeof(std::uint16_t) * 400 * 300));
    std::fill(record.processedBuffer, record.processedBuffer + 400 * 300, std::uint16_t{2048});
    QImage shot;
    EXPECT_EQ(Run(&w, [&](measure::ui::CProfileWindow* p) {
        platform::CRect client;
        p->GetWindowRect(&client);
        EXPECT_EQ(client.top, fullHeight - 50 - (8 + 290) - 23 + 23 + 4);  // above the row
        shot = Client(p);
        MoveMouse(p, 43, 3);
        EXPECT_STREQ(p->readout, "[0041:0030] = -28673");  // 4095 - 32768
    }), platform::IDOK);
    EXPECT_EQ(w.x1, 399);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), 900 + 4);
    EXPECT_EQ(shot.pixel(103, 258 - 2048 / 16), qRgb(255, 0, 0));     // processed: cyan on white
    EXPECT_EQ(shot.pixel(103, 258 - (800 + 60) / 16), qRgb(0, 255, 0));  // raw: magenta on white
    EXPECT_EQ(shot.pixel(500, 200), qRgb(255, 255, 255));             // nothing past the image's columns
}

TEST_F(RawProfileWindowTest, WithoutPixelDataTheWindowEndsWithMinusOne) {
    document::ReleaseImageRecord(&record);
    document::InitImageRecord(&record);
    record.width = 10;
    record.height = 10;
    measure::ui::CSHell w;
    w.record = &record;
    w.plotLength = 10;
    EXPECT_EQ(w.DoModal(), -1);
}

}  // namespace raw_profile_window_test
