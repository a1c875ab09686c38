// Display bitmaps from packed DIBs: every uncompressed depth, both row orders, and the copy to a
// device context's origin.
#include "controls/ui/dib_display.h"
#include "platform/testsupport/test_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <vector>

namespace {

using kvtest::Bytes;
using kvtest::U32;

// A packed DIB: header, colour table and bits.
controls::PackedDib Dib(int width, int height, int bits, const Bytes& table, const Bytes& pixels,
                        std::uint32_t compression = 0) {
    // The image size field takes the length of the pixels given, and the colour count is a quarter
    // of the table's length, so the 8 bytes of kTable2 declare two colours. A negative height
    // passes through the unsigned cast as two's complement: -2 becomes 0xFFFFFFFE, which marks the
    // rows as top-down.
    Bytes b;
    U32(b, 40);
    U32(b, static_cast<std::uint32_t>(width));
    U32(b, static_cast<std::uint32_t>(height));
    b.insert(b.end(), {1, 0, static_cast<std::uint8_t>(bits), 0});
    U32(b, compression);
    U32(b, static_cast<std::uint32_t>(pixels.size()));
    U32(b, 0);
    U32(b, 0);
    U32(b, static_cast<std::uint32_t>(table.size() / 4));
    U32(b, 0);
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return {b};
}

// Two colours: 0 blue-ish, 1 red-ish (table entries are blue, green, red, 0).
const Bytes kTable2 = {200, 10, 20, 0, 30, 40, 250, 0};

TEST(DibDisplay, EveryDepthGivesTheSamePixels) {
    // The channel order turns round between table and QRgb: entry 0 holds 200, 10, 20 as blue,
    // green, red, hence qRgb(20, 10, 200).
    const QRgb a = qRgb(20, 10, 200), b = qRgb(250, 40, 30);
    struct Case {
        const char* what;
        controls::PackedDib dib;
    } cases[] = {
        // 2 x 2, bottom row first: bottom a b, top b a.
        {"1 bit", Dib(2, 2, 1, kTable2, {0x40, 0, 0, 0, 0x80, 0, 0, 0})},
        {"4 bits", Dib(2, 2, 4, kTable2, {0x01, 0, 0, 0, 0x10, 0, 0, 0})},
        {"8 bits", Dib(2, 2, 8, kTable2, {0, 1, 0, 0, 1, 0, 0, 0})},
        {"24 bits", Dib(2, 2, 24, {}, {200, 10, 20, 30, 40, 250, 0, 0, 30, 40, 250, 200, 10, 20, 0, 0})},
        {"32 bits", Dib(2, 2, 32, {}, {200, 10, 20, 0, 30, 40, 250, 0, 30, 40, 250, 0, 200, 10, 20, 0})},
        {"top-down", Dib(2, -2, 8, kTable2, {1, 0, 0, 0, 0, 1, 0, 0})},
    };
    // Rows are padded to four bytes and the leftmost pixel sits in the highest bits. In the 1-bit
    // case 0x40 starts with the bits 01, so the bottom row is a b, and 0x80 puts b a above it. At
    // 24 bits a row has 6 bytes of pixels and 2 of padding.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controls::ui::HBITMAP image = controls::ui::DibToDdb(&c.dib, nullptr);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->size(), QSize(2, 2));
        EXPECT_EQ(image->pixel(0, 0), b);
        EXPECT_EQ(image->pixel(1, 0), a);
        EXPECT_EQ(image->pixel(0, 1), a);
        EXPECT_EQ(image->pixel(1, 1), b);
    }
}

TEST(DibDisplay, SixteenBitsAreFiveFiveFive) {
    // 0x7C00 is full red; 0x001F full blue.
    const controls::PackedDib dib = Dib(2, 1, 16, {}, {0x00, 0x7C, 0x1F, 0x00});
    // Five bits of 31 must widen to the full 255; a plain shift by three would stop at 248.
    controls::ui::HBITMAP image = controls::ui::DibToDdb(&dib, nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image->pixel(1, 0), qRgb(0, 0, 255));
}

TEST(DibDisplay, BlocksThatCannotBeShownGiveNothing) {
    // The pixels are those of the 8-bit case above, so what differs is the compression value 1
    // (BI_RLE8).
    const controls::PackedDib rle = Dib(2, 2, 8, kTable2, {0, 1, 0, 0, 1, 0, 0, 0}, 1);
    // Two rows of 6 bytes padded to 8 need 16 bytes, and the block brings 3.
    const controls::PackedDib shortBits = Dib(2, 2, 24, {}, {1, 2, 3});
    const controls::PackedDib noWidth = Dib(0, 2, 24, {}, {});
    EXPECT_FALSE(controls::ui::DibToDdb(nullptr, nullptr));
    EXPECT_FALSE(controls::ui::DibToDdb(&rle, nullptr));
    EXPECT_FALSE(controls::ui::DibToDdb(&shortBits, nullptr));
    EXPECT_FALSE(controls::ui::DibToDdb(&noWidth, nullptr));
}

TEST(DibDisplay, TheBitmapGoesToTheOriginWhateverXAndY) {
    QImage target(6, 4, QImage::Format_RGB32);
    target.fill(Qt::white);
    QImage bitmap(2, 2, QImage::Format_RGB32);
    bitmap.fill(qRgb(1, 2, 3));
    {
        // The inner block ends the device context's life before the target's pixels are read.
        platform::ui::CDC dc(&target, nullptr);
        EXPECT_TRUE(controls::ui::DrawBitmapAtOrigin(&dc, 3, 2, &bitmap, controls::ui::SRCCOPY));
        EXPECT_FALSE(controls::ui::DrawBitmapAtOrigin(&dc, 0, 0, nullptr, controls::ui::SRCCOPY));
        EXPECT_FALSE(controls::ui::DrawBitmapAtOrigin(nullptr, 0, 0, &bitmap, controls::ui::SRCCOPY));
    }
    EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(1, 1), qRgb(1, 2, 3));
    // The 2 x 2 bitmap covers columns and rows 0 and 1, so column 2 is still white, and so is (3,
    // 2), the position that was passed in.
    EXPECT_EQ(target.pixel(2, 0), qRgb(255, 255, 255));
    EXPECT_EQ(target.pixel(3, 2), qRgb(255, 255, 255));
}

}  // namespace
