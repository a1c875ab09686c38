// Device contexts on back buffers: the classic raster operations and edge rules, text with the
// installed fonts, and drawing on a window that shows at once and survives repaints.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/dc.h"
#include "platform/ui/image_painting.h"
#include "platform/ui/qt_text.h"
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

// The device context keeps each text's shaped glyphs and draws its copies from them: the pixels
// must be those of QPainter::drawText, for every face, decoration and background mode, for the
// first copy and for the cached ones, and after the font changes.
TEST(DcTest, CachedTextDrawsTheSamePixelsAsPlainText) {
    struct FontCase {
        int height, weight;
        bool underline;
        const char* face;
    };
    const FontCase fonts[] = {{-13, FW_NORMAL, false, "Arial"},  {-27, FW_BOLD, false, "Arial"},
                              {-16, FW_NORMAL, false, "Times New Roman"}, {-11, FW_NORMAL, false, "Courier New"},
                              {-14, FW_NORMAL, false, "MS Gothic"}, {-15, FW_NORMAL, true, "Arial"},
                              {-9, FW_NORMAL, false, "Arial"}};
    const char* texts[] = {"Doe, John",   "AVATAR Ty Wa To", "\xC4\xD6\xDC \xDF \xB5 \xE9\x80", "5 cm  ", " 42",
                           "",            "a\tb",            "Image without scales",           "fi fl ffi office",
                           "W 400 C 40", "12.11.2024 14:22"};
    for (const FontCase& fc : fonts) {
        CFont font, other;
        font.CreateFont(fc.height, 0, 0, 0, fc.weight, 0, fc.underline, 0, 0, 0, 0, 0, 0, fc.face);
        other.CreateFont(fc.height - 3, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, fc.face);
        const QFontMetrics fm(font.font);
        for (const char* text : texts)
            for (const bool opaque : {false, true}) {
                QImage ours = Ground(300, 60), plain = Ground(300, 60);
                const std::string t = text;
                const QPoint at[] = {{3, 4}, {4, 5}, {2, 6}, {-5, 30}};
                {
                    CDC dc(&ours, nullptr);
                    dc.SetTextColor(RGB(0, 0, 0));
                    dc.SetBkColor(RGB(200, 0, 0));
                    dc.SetBkMode(opaque ? OPAQUE : TRANSPARENT);
                    // Another font first: its glyphs must not be reused for this one.
                    dc.SelectObject(&other);
                    dc.TextOut(1, 1, t);
                    dc.SelectObject(&font);
                    for (const QPoint& p : at) {
                        if (p == at[3]) dc.SetTextColor(RGB(255, 255, 255));
                        dc.TextOut(p.x(), p.y(), t);
                    }
                    const CSize extent = dc.GetTextExtent(t);
                    EXPECT_EQ(extent.cx, fm.horizontalAdvance(FromCp1252(t))) << fc.face << " " << t;
                    EXPECT_EQ(extent.cy, fm.height());
                }
                {
                    QPainter p(&plain);
                    p.setRenderHint(QPainter::Antialiasing, false);
                    p.setRenderHint(QPainter::TextAntialiasing, false);
                    const QString s = FromCp1252(t);
                    auto put = [&](const QFont& f, int x, int y, QColor colour) {
                        p.setFont(f);
                        const QFontMetrics m(f);
                        if (opaque) p.fillRect(QRect(x, y, m.horizontalAdvance(s), m.height()), QColor(200, 0, 0));
                        p.setPen(colour);
                        p.drawText(x, y + m.ascent(), s);
                    };
                    put(other.font, 1, 1, Qt::black);
                    for (const QPoint& at1 : at) put(font.font, at1.x(), at1.y(), at1 == at[3] ? Qt::white : Qt::black);
                }
                EXPECT_TRUE(ours == plain) << fc.face << " " << fc.height << " '" << t << "' opaque " << opaque;
            }
    }
}

// A repaint of a small part of a line (a caption's changed page number) draws only the glyphs
// that can reach it: within its clip the pixels are the plain text's, clipped the same way,
// also for italic overhangs, kerned pairs and glyphs that straddle the clip's edges.
TEST(DcTest, TextUnderANarrowClipDrawsThePlainTextsPixelsThere) {
    struct FontCase {
        int height, weight;
        bool italic;
        const char* face;
    };
    const FontCase fonts[] = {{-13, FW_NORMAL, false, "Arial"}, {-27, FW_BOLD, true, "Arial"},
                              {-16, FW_NORMAL, true, "Times New Roman"}, {-11, FW_NORMAL, false, "Courier New"}};
    const std::string text = "KOLVANTO - [Doe, John  12.11.2024  AVATAR Ty Wa To  Page 511/1000  Z: 100%]";
    const QRegion clips[] = {QRegion(0, 0, 6, 60),    QRegion(180, 0, 3, 60),  QRegion(300, 10, 40, 20),
                             QRegion(590, 0, 30, 60), QRegion(900, 0, 50, 60), QRegion(100, 0, 2, 60) + QRegion(420, 0, 9, 60),
                             QRegion(-20, -5, 25, 70)};
    for (const FontCase& fc : fonts) {
        CFont font;
        font.CreateFont(fc.height, 0, 0, 0, fc.weight, fc.italic, 0, 0, 0, 0, 0, 0, 0, fc.face);
        for (const QRegion& clip : clips) {
            QImage ours = Ground(960, 60), plain = Ground(960, 60);
            {
                CDC dc(&ours, nullptr, clip);
                dc.SelectObject(&font);
                dc.SetBkMode(TRANSPARENT);
                dc.SetTextColor(RGB(255, 255, 255));
                dc.TextOut(3, 8, text);
            }
            {
                QPainter p(&plain);
                p.setRenderHint(QPainter::TextAntialiasing, false);
                p.setClipRegion(clip);
                p.setFont(font.font);
                p.setPen(Qt::white);
                p.drawText(3, 8 + QFontMetrics(font.font).ascent(), FromCp1252(text));
            }
            EXPECT_TRUE(ours == plain) << fc.face << " " << fc.height << " clip " << clip.boundingRect().x() << ","
                                       << clip.boundingRect().width();
        }
    }
}

// Dotted lines along an axis are written straight into the pixels: they must be the raster
// engine's pixels in both directions, at every phase, at and beyond the image's edges, and for
// lines drawn one after another.
TEST(DcTest, DottedAxisLinesDrawTheSamePixelsAsThePainter) {
    constexpr int kW = 23, kH = 17;
    const QColor colour(250, 240, 0);
    auto painted = [&](const std::vector<QLine>& lines) {
        QImage image = Ground(kW, kH);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(colour);
        pen.setWidth(0);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        for (const QLine& l : lines) p.drawLine(l);
        return image;
    };
    auto drawn = [&](const std::vector<QLine>& lines, int width) {
        QImage image = Ground(kW, kH);
        CDC dc(&image, nullptr);
        CPen pen(PS_DOT, width, RGB(250, 240, 0));
        dc.SelectObject(&pen);
        for (const QLine& l : lines) {
            dc.MoveTo(l.x1(), l.y1());
            dc.LineTo(l.x2(), l.y2());
        }
        return image;
    };
    const int ends[] = {-1000000, -5, -2, -1, 0, 1, 2, 3, 4, 7, 15, 16, 17, 18, 21, 22, 23, 24, 25, 30, 1000000};
    const int acrosses[] = {-2, -1, 0, 5, 16, 17, 18, 22, 23};
    for (const int a : ends)
        for (const int b : ends)
            for (const int c : acrosses) {
                if (a == b) continue;  // the DC draws nothing for a line without length

                for (const QLine& l : {QLine(a, c, b, c), QLine(c, a, c, b)}) {
                    const std::vector<QLine> one{l};
                    EXPECT_TRUE(drawn(one, a % 2 ? 0 : 1) == painted(one))
                        << l.x1() << "," << l.y1() << " - " << l.x2() << "," << l.y2();
                }
            }
    // A run of lines, an outline drawn both ways and a slanted line (left to the painter).
    const std::vector<QLine> run{{2, 3, 20, 3}, {20, 3, 20, 14}, {20, 14, 2, 14}, {2, 14, 2, 3}, {19, 5, 4, 5},
                                 {1, 1, 21, 12}, {5, 16, 5, 0}};
    EXPECT_TRUE(drawn(run, 1) == painted(run));
}

// Solid XOR lines along an axis are written straight into the pixels too (the raster engine
// would hand a long one to its thread pool): the painter's pixels, in both directions, at and
// beyond the edges, for lines drawn over each other.
TEST(DcTest, XorAxisLinesDrawTheSamePixelsAsThePainter) {
    constexpr int kW = 23, kH = 17;
    auto painted = [&](const std::vector<QLine>& lines, const QColor& colour) {
        QImage image = Ground(kW, kH);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        QPen pen(colour);
        pen.setWidth(0);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        for (const QLine& l : lines) p.drawLine(l);
        return image;
    };
    auto drawn = [&](const std::vector<QLine>& lines, const QColor& colour, int width) {
        QImage image = Ground(kW, kH);
        CDC dc(&image, nullptr);
        CPen pen(PS_SOLID, width, RGB(colour.red(), colour.green(), colour.blue()));
        dc.SelectObject(&pen);
        dc.SetROP2(R2_XORPEN);
        for (const QLine& l : lines) {
            dc.MoveTo(l.x1(), l.y1());
            dc.LineTo(l.x2(), l.y2());
        }
        return image;
    };
    const QColor white(255, 255, 255), yellow(250, 240, 0);
    const int ends[] = {-1000000, -2, -1, 0, 1, 2, 7, 16, 17, 18, 22, 23, 24, 1000000};
    const int acrosses[] = {-1, 0, 5, 16, 17, 22, 23};
    for (const int a : ends)
        for (const int b : ends)
            for (const int c : acrosses) {
                if (a == b) continue;
                for (const QLine& l : {QLine(a, c, b, c), QLine(c, a, c, b)}) {
                    const std::vector<QLine> one{l};
                    EXPECT_TRUE(drawn(one, white, a % 2 ? 0 : 1) == painted(one, white))
                        << l.x1() << "," << l.y1() << " - " << l.x2() << "," << l.y2();
                }
            }
    // A frame drawn twice over itself, crossing lines and a slanted one (left to the painter).
    const std::vector<QLine> run{{2, 3, 20, 3}, {20, 3, 20, 14}, {20, 14, 2, 14}, {2, 14, 2, 3}, {2, 3, 20, 3},
                                 {20, 3, 20, 14}, {11, 0, 11, 16}, {0, 8, 22, 8}, {1, 1, 21, 12}};
    EXPECT_TRUE(drawn(run, white, 1) == painted(run, white));
    EXPECT_TRUE(drawn(run, yellow, 1) == painted(run, yellow));
}

// Rectangles with a pen wider than a pixel: the outline is the painter's stroke of the
// rectangle, mitred at the corners, over any fill, also under a clip and off the image's edges.
TEST(DcTest, WidePenRectanglesDrawTheSamePixelsAsThePainter) {
    constexpr int kW = 40, kH = 30;
    const QRegion clip = QRegion(0, 0, 25, 30) + QRegion(30, 5, 10, 10);
    auto painted = [&](int l, int t, int r, int b, int width, bool filled, bool clipped) {
        QImage image = Ground(kW, kH);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        if (clipped) p.setClipRegion(clip);
        if (filled && r - l > 2 && b - t > 2) p.fillRect(QRect(l + 1, t + 1, r - l - 2, b - t - 2), QColor(0, 90, 0));
        QPen pen(QColor(200, 50, 30));
        pen.setWidth(width);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        if (r - l == 1 || b - t == 1) p.fillRect(QRect(l, t, r - l, b - t), pen.color());
        else p.drawRect(l, t, r - l - 1, b - t - 1);
        return image;
    };
    auto drawn = [&](int l, int t, int r, int b, int width, bool filled, bool clipped) {
        QImage image = Ground(kW, kH);
        CDC dc(&image, nullptr, clipped ? clip : QRegion());
        CPen pen(PS_SOLID, width, RGB(200, 50, 30));
        CBrush brush(RGB(0, 90, 0));
        dc.SelectObject(&pen);
        if (filled) dc.SelectObject(&brush);
        else dc.SelectStockObject(HOLLOW_BRUSH);
        dc.Rectangle(l, t, r, b);
        return image;
    };
    const int lefts[] = {-50, -3, 0, 1, 4, 9};
    const int sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 31, 60};
    for (int width = 2; width <= 8; ++width)
        for (const int l : lefts)
            for (const int w : sizes)
                for (const int h : {1, 2, 3, 5, 8, 17, 40})
                    for (const bool filled : {false, true})
                        for (const bool clipped : {false, true}) {
                            const int t = l / 2 + 1;
                            EXPECT_TRUE(drawn(l, t, l + w, t + h, width, filled, clipped) ==
                                        painted(l, t, l + w, t + h, width, filled, clipped))
                                << width << ": " << l << "," << t << " " << w << "x" << h << (filled ? " filled" : "")
                                << (clipped ? " clipped" : "");
                        }
}

class PaintedWnd : public CWnd {
public:
    int paints = 0;
    // A window of 200 x 100 with a back buffer, painted once.
    bool Show() {
        if (!Create("PaintTest", "paint", 0, CRect(0, 0, 200, 100), nullptr)) return false;
        EnableBackBuffer(RGB(255, 255, 255));
        ShowWindow(SW_SHOW);
        return kvtest::WaitUntil([&] { return paints > 0; });
    }

protected:
    void OnPaint(CDC* dc) override {
        ++paints;
        dc->FillSolidRect(CRect(0, 0, 200, 100), RGB(0, 0, 200));
    }
};

// A white XOR line along row y, drawn through a client DC of the window.
void XorRowThroughClientDc(CWnd* window, int y, int from, int to) {
    CClientDC dc(window);
    CPen white(PS_SOLID, 1, RGB(255, 255, 255));
    dc.SelectObject(&white);
    dc.SetROP2(R2_XORPEN);
    dc.MoveTo(from, y);
    dc.LineTo(to, y);
}

TEST(DcTest, ClientDrawingShowsAtOnceAndSurvivesRepaints) {
    PaintedWnd wnd;
    ASSERT_TRUE(wnd.Show());
    XorRowThroughClientDc(&wnd, 50, 10, 100);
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

// A picture drawn in several strokes shows in one repaint when the DC goes, with the same
// pixels as drawn stroke by stroke.
TEST(DcTest, ClientDrawingRepaintedAtTheEndShowsOnce) {
    QImage shown[2];
    int repaints[2] = {};
    for (const CClientDC::Repaint mode : {CClientDC::Repaint::EachDrawing, CClientDC::Repaint::AtEnd}) {
        const int k = mode == CClientDC::Repaint::AtEnd;
        PaintedWnd wnd;
        ASSERT_TRUE(wnd.Show());
        kvtest::PaintCounter counter(wnd.ClientWidget());
        {
            CClientDC dc(&wnd, mode);
            CPen white(PS_SOLID, 1, RGB(255, 255, 255));
            dc.SelectObject(&white);
            dc.SetROP2(R2_XORPEN);
            dc.MoveTo(10, 10);
            dc.LineTo(150, 10);
            dc.LineTo(150, 80);
            dc.LineTo(10, 80);
            dc.LineTo(10, 10);
            if (k) {
                EXPECT_EQ(counter.paints, 0);
            }
        }
        repaints[k] = counter.paints;
        shown[k] = wnd.GetWidget()->grab().toImage();
        wnd.DestroyWindow();
        kvtest::FlushDeletes();
    }
    EXPECT_EQ(repaints[0], 4);
    EXPECT_EQ(repaints[1], 1);
    EXPECT_EQ(shown[1].pixelColor(80, 10), QColor(255, 255, 55));
    EXPECT_TRUE(shown[0] == shown[1]);
}

// A repaint of a region of several rectangles shows the back buffer there, rectangle by
// rectangle, and leaves the screen elsewhere as it was.
TEST(DcTest, ARepaintOfSeveralRectanglesShowsTheBufferInEach) {
    PaintedWnd wnd;
    ASSERT_TRUE(wnd.Show());
    QWidget* client = wnd.ClientWidget();
    const auto screen = [client] {
        const QPoint at = client->mapTo(client->window(), QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(client->window()->winId(), at.x(), at.y(), client->width(), client->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = screen();
    {
        CDC dc(wnd.BackBuffer(), nullptr);
        dc.FillSolidRect(CRect(0, 0, 200, 100), RGB(200, 30, 40));
    }
    const QRegion region = QRegion(10, 10, 30, 120) + QRegion(100, 40, 60, 20) + QRegion(150, 0, 10, 10);
    ASSERT_GT(region.rectCount(), 2);
    client->repaint(region);
    const QImage after = screen();
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            ASSERT_EQ(after.pixel(x, y), region.contains(QPoint(x, y)) ? wnd.BackBuffer()->pixel(x, y) : before.pixel(x, y))
                << x << "," << y;
    wnd.DestroyWindow();
    kvtest::FlushDeletes();
}

// ---- a repaint straight onto the screen ----

// A child window at an odd place in its parent, painted as a view paints a page: a fill, a
// picture at its size and one shrunk (both written straight into the pixels), text and an XOR
// frame; each page shows other pixels. An opaque widget may cover a corner of it.
class PageWnd : public CWnd {
public:
    int paints = 0;
    int page = 0;
    CWnd parent;
    std::unique_ptr<QWidget> cover;

    ~PageWnd() override {
        cover.reset();
        DestroyWindow();
        parent.DestroyWindow();
        kvtest::FlushDeletes();
    }
    bool Show(bool covered = false) {
        if (!parent.Create("PaintTest", "parent", 0, CRect(0, 0, 320, 220), nullptr)) return false;
        parent.ShowWindow(SW_SHOW);
        if (!Create("PaintTest", "page", WS_CHILD | WS_VISIBLE, CRect(37, 23, 237, 143), &parent)) return false;
        EnableBackBuffer(RGB(255, 255, 255));
        ShowWindow(SW_SHOW);
        if (!covered) return kvtest::WaitUntil([&] { return paints > 0; });
        cover = std::make_unique<QWidget>(GetWidget()->parentWidget());
        cover->setGeometry(QRect(GetWidget()->geometry().topLeft() + QPoint(150, 90), QSize(80, 50)));
        cover->setAutoFillBackground(true);
        QPalette palette = cover->palette();
        palette.setColor(QPalette::Window, QColor(220, 30, 40));
        cover->setPalette(palette);
        cover->show();
        cover->raise();
        return kvtest::WaitUntil([&] { return paints > 0; });
    }
    // The client area as the screen shows it, the cover included.
    QImage Screen() const {
        QWidget* client = ClientWidget();
        const QPoint at = client->mapTo(client->window(), QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(client->window()->winId(), at.x(), at.y(), client->width(), client->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    void Repaint(bool unbuffered, bool erase) {
        Invalidate(erase);
        if (unbuffered) UpdateWindowUnbuffered();
        else UpdateWindow();
    }

protected:
    void OnPaint(CDC* dc) override {
        ++paints;
        dc->FillSolidRect(CRect(0, 0, 200, 120), RGB(0, 0, 200 - page));
        const auto picture = [&](int width, int height, const imaging::Rect& device) {
            imaging::ImageHandle image = 0;
            ASSERT_EQ(imaging::CreateImage(width, height, 8, &image), imaging::kOk);
            imaging::ImageBits bits;
            imaging::GetImageBits(image, &bits);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) bits.Row(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 13 + page * 29);
            imaging::SetImageRect(image, {0, 0, width - 1, height - 1});
            imaging::SetDeviceRect(image, device);
            EXPECT_EQ(PaintImage(*dc->GetPainter(), image), imaging::kOk);
            imaging::DeleteImage(image);
        };
        picture(61, 43, {4, 6, 64, 48});
        picture(150, 90, {80, 10, 139, 45});
        dc->TextOut(10, 90, "Page " + std::to_string(page));
        CPen white(PS_SOLID, 1, RGB(255, 255, 255));
        CPen* old = dc->SelectObject(&white);
        dc->SetROP2(R2_XORPEN);
        dc->MoveTo(2, 2);
        dc->LineTo(190, 2);
        dc->LineTo(190, 110);
        dc->LineTo(2, 110);
        dc->LineTo(2, 2);
        dc->SetROP2(R2_COPYPEN);
        dc->SelectObject(old);
    }
};

// A page painted straight onto the screen shows what the same page painted through the buffer
// shows, with and without the background erased first; the buffer is left as it was. Partly
// covered, the window is painted through its buffer.
TEST(UnbufferedRepaint, ShowsWhatABufferedRepaintShows) {
    for (const bool covered : {false, true}) {
        SCOPED_TRACE(covered ? "covered" : "whole");
        PageWnd w;
        ASSERT_TRUE(w.Show(covered));
        for (int page = 1; page <= 4; ++page) {
            SCOPED_TRACE(page);
            const bool erase = page % 2 == 0;
            w.page = page;
            const QImage buffer = *w.BackBuffer();
            const int paints = w.paints;
            w.Repaint(true, erase);
            ASSERT_EQ(w.paints, paints + 1);
            EXPECT_EQ(*w.BackBuffer() == buffer, !covered);
            const QImage unbuffered = w.Screen();
            w.Repaint(false, erase);
            EXPECT_EQ(unbuffered, w.Screen());
            EXPECT_NE(*w.BackBuffer(), buffer);
        }
    }
}

// What was painted on the screen only is painted into the buffer before a client DC draws on
// it, and before the buffer shows a part of the window that was not invalid.
TEST(UnbufferedRepaint, TheBufferIsPaintedBeforeItIsDrawnOnOrShown) {
    PageWnd w;
    ASSERT_TRUE(w.Show());
    const auto xorLine = [&w] { XorRowThroughClientDc(&w, 60, 10, 180); };
    w.page = 2;
    w.Repaint(true, false);
    int paints = w.paints;
    xorLine();
    EXPECT_EQ(w.paints, paints + 1);
    const QImage drawnOn = w.Screen();
    w.Repaint(false, false);
    xorLine();
    EXPECT_EQ(drawnOn, w.Screen());

    w.page = 3;
    w.Repaint(true, false);
    const QImage shown = w.Screen();
    paints = w.paints;
    w.ClientWidget()->repaint(QRect(20, 20, 50, 30));
    EXPECT_EQ(w.paints, paints + 1);
    EXPECT_EQ(w.Screen(), shown);
    // Painted once: nothing is due any more.
    w.ClientWidget()->repaint(QRect(0, 0, 30, 30));
    EXPECT_EQ(w.paints, paints + 1);
    EXPECT_EQ(w.Screen(), shown);
}

}  // namespace
