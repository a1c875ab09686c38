// Device contexts on back buffers: the classic raster operations and edge rules, text with the
// installed fonts, and drawing on a window that shows at once and survives repaints.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QWidget>

#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/dc.h"
#include "platform/ui/wnd.h"

using namespace platform;
using namespace platform::ui;

namespace {

constexpr COLORREF kGround = RGB(10, 20, 30);

QImage Ground(int w = 40, int h = 40) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(10, 20, 30));
    return img;
}

TEST(DcTest, XorDrawingTwiceRestoresTheImage) {
    QImage img = Ground();
    const QImage before = img.copy();
    CPen white(PS_SOLID, 1, RGB(255, 255, 255));
    {
        CDC dc(&img, nullptr);
        dc.SelectObject(&white);
        dc.SelectStockObject(NULL_BRUSH);
        dc.SetROP2(R2_XORPEN);
        for (int pass = 0; pass < 2; ++pass) {
            dc.MoveTo(2, 2);
            dc.LineTo(30, 2);
            dc.LineTo(30, 30);
            dc.Rectangle(5, 5, 20, 25);
            dc.Ellipse(8, 8, 35, 35);
            if (pass == 0) {
                EXPECT_EQ(dc.GetPixel(2, 2), RGB(245, 235, 225));  // white XOR the ground
                EXPECT_EQ(dc.GetPixel(30, 2), RGB(245, 235, 225));  // the corner once, not twice
            }
        }
    }
    EXPECT_EQ(img, before);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ASSERT_EQ(qAlpha(img.pixel(x, y)), 255);
}

TEST(DcTest, EdgesFollowTheClassicRules) {
    QImage img = Ground();
    CDC dc(&img, nullptr);
    CPen red(PS_SOLID, 1, RGB(255, 0, 0));
    CBrush blue(RGB(0, 0, 255));
    dc.SelectObject(&red);
    dc.SelectObject(&blue);
    dc.MoveTo(0, 0);
    dc.LineTo(10, 0);
    EXPECT_EQ(dc.GetPixel(9, 0), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(10, 0), kGround);  // a line leaves out its last pixel
    dc.Rectangle(10, 10, 20, 16);
    EXPECT_EQ(dc.GetPixel(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(19, 15), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(20, 15), kGround);  // right and bottom are outside
    EXPECT_EQ(dc.GetPixel(19, 16), kGround);
    EXPECT_EQ(dc.GetPixel(15, 12), RGB(0, 0, 255));
    dc.SelectStockObject(NULL_BRUSH);
    dc.Rectangle(22, 22, 30, 30);
    EXPECT_EQ(dc.GetPixel(25, 25), kGround);
    dc.SetROP2(R2_NOT);
    dc.MoveTo(0, 35);
    dc.LineTo(5, 35);
    EXPECT_EQ(dc.GetPixel(0, 35), RGB(245, 235, 225));
    dc.FillSolidRect(CRect(0, 38, 4, 40), RGB(1, 2, 3));  // fills ignore the raster operation
    EXPECT_EQ(dc.GetPixel(3, 39), RGB(1, 2, 3));
    EXPECT_EQ(dc.SetPixel(39, 39, RGB(9, 9, 9)), RGB(9, 9, 9));
    EXPECT_EQ(dc.GetPixel(39, 39), RGB(9, 9, 9));
    EXPECT_EQ(dc.GetPixel(40, 0), CLR_INVALID);
}

TEST(DcTest, TextUsesTheInstalledFontsAndTheBackgroundMode) {
    struct Case {
        const char* face;
        const char* family;
    };
    for (const Case& c : {Case{"Arial", "Liberation Sans"}, Case{"Times New Roman", "Liberation Serif"},
                          Case{"Courier New", "Liberation Mono"}, Case{"MS Gothic", "DejaVu Sans"}}) {
        CFont f;
        f.CreateFont(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, c.face);
        EXPECT_EQ(QFontInfo(f.font).family().toStdString(), c.family) << c.face;
    }
    QImage img = Ground(120, 40);
    CDC dc(&img, nullptr);
    CFont font;
    font.CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    dc.SelectObject(&font);
    dc.SetTextColor(RGB(255, 255, 0));
    dc.SetBkColor(RGB(0, 0, 0));
    dc.SetBkMode(OPAQUE);
    const CSize extent = dc.GetTextExtent("Ready...");
    EXPECT_GT(extent.cx, 20);
    EXPECT_GT(extent.cy, 10);
    dc.TextOut(2, 2, "Ready...");
    int text = 0;
    for (int y = 2; y < 2 + extent.cy; ++y)
        for (int x = 2; x < 2 + extent.cx; ++x) {
            const COLORREF p = dc.GetPixel(x, y);
            EXPECT_TRUE(p == RGB(255, 255, 0) || p == RGB(0, 0, 0)) << x << "," << y;
            text += p == RGB(255, 255, 0);
        }
    EXPECT_GT(text, 20);
    EXPECT_EQ(dc.GetPixel(2 + extent.cx + 2, 5), kGround);
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(2, 22, "\xC4");  // 1252 text
    EXPECT_EQ(dc.GetPixel(2, 22), kGround);
}

class PaintedWnd : public CWnd {
public:
    int paints = 0;

protected:
    void OnPaint(CDC* dc) override {
        ++paints;
        dc->FillSolidRect(CRect(0, 0, 200, 100), RGB(0, 0, 200));
    }
};

TEST(DcTest, ClientDrawingShowsAtOnceAndSurvivesRepaints) {
    PaintedWnd wnd;
    ASSERT_TRUE(wnd.Create("PaintTest", "paint", 0, CRect(0, 0, 200, 100), nullptr));
    wnd.EnableBackBuffer(RGB(255, 255, 255));
    wnd.ShowWindow(SW_SHOW);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return wnd.paints > 0; }));
    {
        CClientDC dc(&wnd);
        CPen white(PS_SOLID, 1, RGB(255, 255, 255));
        dc.SelectObject(&white);
        dc.SetROP2(R2_XORPEN);
        dc.MoveTo(10, 50);
        dc.LineTo(100, 50);
    }
    const int paints = wnd.paints;
    QImage shot = wnd.GetWidget()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 50), QColor(255, 255, 55));  // white XOR the blue OnPaint made
    EXPECT_EQ(shot.pixelColor(50, 60), QColor(0, 0, 200));
    EXPECT_EQ(wnd.paints, paints);  // showing the drawing did not paint the window again
    // Invalidating paints it again from OnPaint, which removes the rubber band.
    wnd.Invalidate();
    wnd.UpdateWindow();
    EXPECT_EQ(wnd.paints, paints + 1);
    EXPECT_EQ(wnd.GetWidget()->grab().toImage().pixelColor(50, 50), QColor(0, 0, 200));
    wnd.DestroyWindow();
    kvtest::FlushDeletes();
}

}  // namespace
