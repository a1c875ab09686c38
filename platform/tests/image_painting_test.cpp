// Painting images of the imaging layer through Qt, and images on the clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_clipboard.h"
#include "imaging/image_display.h"
#include "platform/ui/image_clipboard.h"
#include "platform/ui/image_painting.h"

namespace platform::ui {
namespace {

using namespace imaging;

// An image of w x h whose pixel (x, y) has value x + 10 y (8 bits) or that value in each
// channel with blue doubled (24 bits).
ImageHandle Make(int w, int h, int bits) {
    ImageHandle img = 0;
    EXPECT_EQ(CreateImage(w, h, bits, &img), kOk);
    ImageBits b;
    GetImageBits(img, &b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>(x + 10 * y);
            if (bits == 8) {
                b.Row(y)[x] = v;
            } else if (bits == 16) {
                const auto s = static_cast<std::uint16_t>(v << 8 | 0x55);
                std::memcpy(b.Row(y) + 2 * x, &s, 2);
            } else {
                b.Row(y)[3 * x] = static_cast<std::uint8_t>(2 * v);
                b.Row(y)[3 * x + 1] = v;
                b.Row(y)[3 * x + 2] = v;
            }
        }
    return img;
}

QRgb Shown(ImageHandle img, int x, int y) {
    const QImage q = DisplayQImage(img);
    return q.pixel(x, y);
}

TEST(ImagePainting, PaletteAndPlainColourImagesAreWrappedNotCopied) {
    ImageHandle grey = Make(6, 4, 8);
    ImageBits bits;
    GetImageBits(grey, &bits);
    QImage q = DisplayQImage(grey);
    EXPECT_EQ(q.format(), QImage::Format_Indexed8);
    EXPECT_EQ(q.constBits(), bits.data);
    EXPECT_EQ(q.pixel(3, 2), qRgb(23, 23, 23));

    // The formula goes into the colour table; the rows stay shared.
    ASSERT_EQ(SetDisplayAdjustments(grey, 1.0, 40, 1.0), kOk);
    std::uint8_t red[256], same[256];
    for (int i = 0; i < 256; ++i) red[i] = static_cast<std::uint8_t>(255 - i), same[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(SetDisplayTables(grey, red, same, same), kOk);
    q = DisplayQImage(grey);
    EXPECT_EQ(q.constBits(), bits.data);
    EXPECT_EQ(q.pixel(3, 2), qRgb(255 - 63, 63, 63));

    // The QImage keeps the rows after the image is gone.
    DeleteImage(grey);
    EXPECT_EQ(q.pixel(3, 2), qRgb(255 - 63, 63, 63));

    ImageHandle colour = Make(6, 4, 24);
    GetImageBits(colour, &bits);
    q = DisplayQImage(colour);
    EXPECT_EQ(q.constBits(), bits.data);
    EXPECT_EQ(q.pixel(3, 2), qRgb(23, 23, 46));
    // Adjusted colour images are rendered through the formula.
    ASSERT_EQ(SetDisplayAdjustments(colour, 2.0, 0, 1.0), kOk);
    q = DisplayQImage(colour);
    EXPECT_NE(q.constBits(), bits.data);
    const auto t = AdjustmentTable(2.0, 0, 1.0);
    EXPECT_EQ(q.pixel(3, 2), qRgb(t[23], t[23], t[46]));

    ImageHandle wide = Make(6, 4, 16);
    EXPECT_EQ(Shown(wide, 3, 2), qRgb(23, 23, 23));  // the high byte
    DeleteImage(colour);
    DeleteImage(wide);
    EXPECT_TRUE(DisplayQImage(colour).isNull());
}

TEST(ImagePainting, PaintsTheImageRectangleIntoTheDeviceRectangle) {
    for (int bits : {8, 16, 24}) {
        SCOPED_TRACE(bits);
        ImageHandle img = Make(4, 2, bits);
        if (bits == 24) SetDisplayAdjustments(img, 1.0, 0, 1.0);
        QImage canvas(100, 60, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        ASSERT_EQ(SetDeviceRect(img, {10, 10, 49, 29}), kOk);  // ten device pixels per image pixel
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);  // painting ignores it
            ASSERT_EQ(PaintImage(painter, img), kOk);
        }
        EXPECT_EQ(canvas.pixel(15, 15), Shown(img, 0, 0));
        EXPECT_EQ(canvas.pixel(19, 19), Shown(img, 0, 0));
        EXPECT_EQ(canvas.pixel(20, 20), Shown(img, 1, 1));
        EXPECT_EQ(canvas.pixel(49, 29), Shown(img, 3, 1));
        EXPECT_EQ(canvas.pixel(9, 9), qRgb(0, 0, 0));
        EXPECT_EQ(canvas.pixel(50, 30), qRgb(0, 0, 0));

        // A part of the image, given one pixel beyond its edge as some callers do.
        canvas.fill(Qt::black);
        ASSERT_EQ(SetImageRect(img, {2, 0, 4, 2}), kOk);
        ASSERT_EQ(SetDeviceRect(img, {0, 0, 19, 19}), kOk);
        ASSERT_EQ(SetDisplayAdjustments(img, 1.0, 30, 1.0), kOk);
        {
            QPainter painter(&canvas);
            ASSERT_EQ(PaintImage(painter, img), kOk);
        }
        EXPECT_EQ(canvas.pixel(5, 5), Shown(img, 2, 0));
        EXPECT_EQ(canvas.pixel(15, 15), Shown(img, 3, 1));
        EXPECT_EQ(canvas.pixel(25, 5), qRgb(0, 0, 0));

        ASSERT_EQ(SetDeviceRect(img, {5, 5, 4, 9}), kOk);
        QPainter painter(&canvas);
        EXPECT_EQ(PaintImage(painter, img), kErrorArgument);
        DeleteImage(img);
        EXPECT_EQ(PaintImage(painter, img), kErrorInvalidHandle);
    }
}

// A palette image of w x h with values that differ from pixel to pixel without a pattern.
ImageHandle MakeNoise(int w, int h) {
    ImageHandle img = 0;
    EXPECT_EQ(CreateImage(w, h, 8, &img), kOk);
    ImageBits b;
    GetImageBits(img, &b);
    std::uint32_t v = 12345u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            v = v * 1664525u + 1013904223u;
            b.Row(y)[x] = static_cast<std::uint8_t>(v >> 24);
        }
    return img;
}

// Painting goes its own way to the pixels of a palette image (Qt's raster engine draws an
// indexed picture slowly); what shows must be what Qt draws of the picture itself, at its size,
// enlarged by any factor, shrunk, and for a part of the image; under a clip, in bands, moved by
// the painter (as a widget's painter is moved to its place on the screen) and copying instead
// of drawing over (as a device context's fill leaves its painter) too.
TEST(ImagePainting, PaletteImagesPaintAsQtDrawsThem) {
    struct Case {
        int width, height;
        imaging::Rect image, device;
        QSize canvas{100, 60};
    } cases[] = {
        {37, 23, {0, 0, 36, 22}, {3, 4, 39, 26}},       // at its size
        {37, 23, {0, 0, 36, 22}, {0, 0, 99, 59}},       // enlarged, not by a whole factor
        {37, 23, {5, 3, 30, 20}, {10, 2, 89, 57}},      // a part, enlarged
        {37, 23, {0, 0, 37, 23}, {1, 1, 38, 24}},       // given one pixel beyond its edge
        {37, 23, {0, 0, 36, 22}, {0, 0, 14, 9}},        // shrunk
        {37, 23, {2, 2, 34, 20}, {7, 7, 39, 25}},       // a part at its size
        {37, 23, {0, 0, 36, 22}, {-5, -3, 31, 19}},     // at its size, over the canvas' edge
        {37, 23, {0, 0, 36, 22}, {80, 50, 116, 72}},    // at its size, over the far edges
        {37, 23, {0, 0, 36, 22}, {8, 8, 24, 20}},       // shrunk by a broken factor
        {37, 23, {0, 0, 36, 22}, {2, 3, 31, 11}},       // shrunk unevenly
        {37, 23, {3, 1, 33, 21}, {0, 0, 19, 11}},       // a part, shrunk
        {37, 23, {0, 0, 36, 22}, {90, 50, 109, 61}},    // shrunk, over the far edges
        {37, 23, {0, 0, 36, 22}, {-9, -4, 10, 7}},      // shrunk, over the canvas' edge
        {512, 512, {0, 0, 512, 512}, {8, 14, 8 + 164, 14 + 151}, {190, 180}},  // a page in the overview
        {512, 512, {0, 0, 511, 511}, {0, 0, 97, 58}},
        {512, 512, {6, 0, 506, 461}, {0, 0, 99, 59}},
        {300, 200, {0, 0, 299, 199}, {1, 1, 99, 58}},
        // pictures of a radiograph's size in a view
        {1500, 1100, {0, 0, 1499, 1099}, {3, 2, 3 + 732, 2 + 536}, {760, 560}},
        {3000, 3000, {0, 0, 2999, 2999}, {151, 0, 151 + 900, 0 + 899}, {1200, 920}},
        {3000, 3000, {417, 95, 2871, 2930}, {0, 7, 0 + 640, 7 + 700}, {700, 760}},
    };
    enum class Way { Plain, Clipped, Framed, Bands, Moved, Copying };
    for (const bool grey : {true, false}) {
        SCOPED_TRACE(grey ? "grey ramp" : "coloured table");
        for (const Case& c : cases) {
            ImageHandle img = c.width == 37 ? Make(37, 23, 8) : MakeNoise(c.width, c.height);
            if (!grey) {
                std::uint8_t red[256], green[256], blue[256];
                for (int i = 0; i < 256; ++i)
                    red[i] = static_cast<std::uint8_t>(255 - i), green[i] = static_cast<std::uint8_t>(i / 2),
                    blue[i] = static_cast<std::uint8_t>(i * 7);
                ASSERT_EQ(SetDisplayTables(img, red, green, blue), kOk);
            }
            for (const Way way : {Way::Plain, Way::Clipped, Way::Framed, Way::Bands, Way::Moved, Way::Copying}) {
                SCOPED_TRACE(testing::Message() << c.width << " " << c.device.left << "," << c.device.top << " "
                                                << c.device.right << "x" << c.device.bottom << " way "
                                                << static_cast<int>(way));
                ASSERT_EQ(SetImageRect(img, c.image), kOk);
                ASSERT_EQ(SetDeviceRect(img, c.device), kOk);
                QImage ours(c.canvas, QImage::Format_RGB32), qt(c.canvas, QImage::Format_RGB32);
                ours.fill(Qt::darkCyan);
                qt.fill(Qt::darkCyan);
                const QRegion clip = QRegion(3, 2, 40, 30) + QRegion(50, 20, 45, 38);
                const QRect frame = QRect(QPoint(0, 0), c.canvas).adjusted(1, 1, -2, -1);
                {
                    QPainter painter(&ours);
                    if (way == Way::Clipped) painter.setClipRegion(clip);
                    if (way == Way::Framed) painter.setClipRect(frame);
                    if (way == Way::Moved) painter.translate(7, -3);
                    if (way == Way::Copying) painter.setCompositionMode(QPainter::CompositionMode_Source);
                    ASSERT_EQ(PaintImage(painter, img, way == Way::Bands ? 4 : 0), kOk);
                }
                {
                    const QImage picture = DisplayQImage(img);
                    ASSERT_EQ(picture.format(), QImage::Format_Indexed8);
                    const int left = std::max(c.image.left, 0), top = std::max(c.image.top, 0);
                    const int right = std::min(c.image.right, c.width - 1), bottom = std::min(c.image.bottom, c.height - 1);
                    QPainter painter(&qt);
                    if (way == Way::Clipped) painter.setClipRegion(clip);
                    if (way == Way::Framed) painter.setClipRect(frame);
                    if (way == Way::Moved) painter.translate(7, -3);
                    if (way == Way::Copying) painter.setCompositionMode(QPainter::CompositionMode_Source);
                    painter.drawImage(QRect(c.device.left, c.device.top, c.device.Width(), c.device.Height()), picture,
                                      QRect(left, top, right - left + 1, bottom - top + 1));
                }
                EXPECT_EQ(ours, qt);
            }
            DeleteImage(img);
        }
    }
}

// A shrunk picture is painted from the rows and columns Qt picks, learnt from probes a row high
// and a column wide: for every geometry, also of pictures wider and taller than 256, of parts of
// them, over the canvas' edges, under a clip and moved by the painter, the canvas must show what
// Qt draws of the picture itself.
TEST(ImagePainting, ShrunkPicturesShowTheRowsAndColumnsQtPicks) {
    ImageHandle img = MakeNoise(2900, 1700);
    const QImage picture = DisplayQImage(img);
    ASSERT_EQ(picture.format(), QImage::Format_Indexed8);
    std::uint32_t v = 99;
    auto next = [&v](int below) {
        v = v * 1664525u + 1013904223u;
        return static_cast<int>((v >> 8) % static_cast<std::uint32_t>(below));
    };
    for (int i = 0; i < 40; ++i) {
        const int left = next(400), top = next(300);
        const int width = 300 + next(2900 - left - 300), height = 200 + next(1700 - top - 200);
        const int targetWidth = 1 + next(std::min(width, 900)), targetHeight = 1 + next(std::min(height, 700));
        const imaging::Rect image{left, top, left + width - 1, top + height - 1};
        const imaging::Rect device{next(120) - 60, next(120) - 60, 0, 0};
        const QRect clip(next(200), next(200), 200 + next(760), 200 + next(560));
        const bool clipped = i % 2 == 1;
        const QPoint moved = i % 3 == 2 ? QPoint(next(90) - 30, next(90) - 30) : QPoint();
        const QRect target(device.left, device.top, targetWidth, targetHeight);
        SCOPED_TRACE(testing::Message() << left << "," << top << " " << width << "x" << height << " into " << target.x()
                                        << "," << target.y() << " " << targetWidth << "x" << targetHeight
                                        << (clipped ? " clipped" : "") << " moved " << moved.x() << "," << moved.y());
        ASSERT_EQ(SetImageRect(img, image), kOk);
        ASSERT_EQ(SetDeviceRect(img, {target.left(), target.top(), target.right(), target.bottom()}), kOk);
        QImage ours(960, 760, QImage::Format_RGB32), qt(960, 760, QImage::Format_RGB32);
        ours.fill(Qt::darkCyan);
        qt.fill(Qt::darkCyan);
        {
            QPainter painter(&ours);
            painter.translate(moved);
            if (clipped) painter.setClipRect(clip);
            ASSERT_EQ(PaintImage(painter, img, 0), kOk);
        }
        {
            QPainter painter(&qt);
            painter.translate(moved);
            if (clipped) painter.setClipRect(clip);
            painter.drawImage(target, picture, QRect(left, top, width, height));
        }
        ASSERT_EQ(ours, qt);
    }
    DeleteImage(img);
}

TEST(ImagePainting, QImageConversionsKeepPixelsPaletteAndResolution) {
    for (int bits : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(bits);
        ImageHandle img = 0;
        ASSERT_EQ(CreateImage(5, 3, bits, &img), kOk);
        std::vector<std::uint8_t> px;
        for (int i = 0; i < 15 * (bits <= 8 ? 1 : bits / 8); ++i) px.push_back(static_cast<std::uint8_t>(i * 37 % (bits < 8 ? 1 << bits : 256)));
        ASSERT_EQ(WritePixelRect(img, {0, 0, 4, 2}, px.data()), kOk);
        if (bits <= 8) SetPaletteEntry(img, 1, {9, 99, 199});
        SetResolution(img, {300, 1, 300, 1, 3});
        const QImage q = ToQImage(img);
        ASSERT_FALSE(q.isNull());
        EXPECT_EQ(q.dotsPerMeterX(), 11811);
        ImageHandle back = 0;
        ASSERT_EQ(FromQImage(q, &back), kOk);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                PixelValue a, b;
                ReadPixel(img, x, y, &a);
                ReadPixel(back, x, y, &b);
                EXPECT_EQ(a.red, b.red);
                EXPECT_EQ(a.green, b.green);
                EXPECT_EQ(a.blue, b.blue);
            }
        Resolution r;
        GetResolution(back, &r);
        EXPECT_EQ(r, (Resolution{11811, 1, 11811, 1, 2}));
        DeleteImage(img);
        DeleteImage(back);
    }
}

TEST(ImageClipboard, PutTestPasteThroughQClipboard) {
    BindImageClipboard();
    QGuiApplication::clipboard()->setText("no image here");
    EXPECT_FALSE(ClipboardHasImage());
    ImageHandle none = 0;
    EXPECT_EQ(PasteClipboardImage(&none), kErrorNoClipboardImage);
    EXPECT_EQ(none, 0);

    ImageHandle img = Make(7, 5, 24);
    ASSERT_EQ(PutImageOnClipboard(img), kOk);
    EXPECT_TRUE(ClipboardHasImage());
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
    ImageHandle pasted = 0;
    ASSERT_EQ(PasteClipboardImage(&pasted), kOk);
    int w = 0, h = 0;
    GetImageSize(pasted, &w, &h, nullptr);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    PixelValue p;
    ASSERT_EQ(ReadPixel(pasted, 3, 2, &p), kOk);
    EXPECT_EQ(p.red, 23);
    EXPECT_EQ(p.blue, 46);
    EXPECT_EQ(PutImageOnClipboard(0), kErrorInvalidHandle);
    DeleteImage(img);
    DeleteImage(pasted);
    UnbindImageClipboard();
}

}  // namespace
}  // namespace platform::ui
