// The pixel processors of the 24-bit tool bar and the placement of pop-up menus.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "controls/image_processors.h"
#include "controls/menu_placement.h"

using namespace controls;
using platform::CRect;
using platform::CSize;

namespace {

constexpr std::uint32_t Px(int r, int g, int b) {
    return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}
constexpr std::uint32_t kMagenta = Px(255, 0, 255);

// A background whose pixels tell their column.
BackgroundPicture Columns(int width, int height) {
    BackgroundPicture b;
    b.width = width;
    b.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.pixels.push_back(Px(x, y, 7));
    return b;
}

std::uint32_t Process(C32BitImageProcessor& p, std::uint32_t pixel) {
    std::uint32_t out = 0;
    EXPECT_TRUE(p.ProcessPixels(&pixel, CSize(1, 1), &out, CSize(1, 1)));
    return out;
}

class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSize_ = ToolBarImageSize;
        savedTable_ = ButtonLayoutTable;
    }
    void TearDown() override {
        ToolBarImageSize = savedSize_;
        ButtonLayoutTable = savedTable_;
    }
    int savedSize_ = 16;
    std::vector<ButtonLayoutEntry> savedTable_;
};

}  // namespace

TEST_F(ProcessorTest, GreyPicturesLightenDarkPixels) {
    CImageGrayer grayer(true, platform::RGB(255, 0, 255), Columns(4, 4));
    struct Case {
        std::uint32_t in, out;
    };
    const Case cases[] = {
        {Px(64, 64, 64), Px(191, 191, 191)},
        {Px(200, 200, 200), Px(200, 200, 200)},
        {Px(0, 0, 0), Px(255, 255, 255)},
        {Px(255, 0, 0), Px(179, 179, 179)},  // v = 76 -> 255 - 76
    };
    for (const Case& c : cases) EXPECT_EQ(Process(grayer, c.in), c.out) << std::hex << c.in;
}

TEST_F(ProcessorTest, HotPicturesRaiseTheLuminance) {
    CImageHigh high(true, platform::RGB(255, 0, 255), Columns(4, 4), 0.04f);
    EXPECT_EQ(Process(high, Px(255, 255, 255)), Px(255, 255, 255));
    EXPECT_EQ(Process(high, Px(0, 0, 0)), Px(10, 10, 10));
    // A colour keeps its hue: red gets lighter, still red.
    const std::uint32_t red = Process(high, Px(200, 0, 0));
    EXPECT_GT((red >> 16) & 0xFF, 200u);
    EXPECT_EQ((red >> 8) & 0xFF, red & 0xFF);
    CImageHigh lower(true, platform::RGB(255, 0, 255), Columns(4, 4), -0.04f);
    EXPECT_EQ(Process(lower, Px(0, 0, 0)), Px(0, 0, 0));
}

TEST_F(ProcessorTest, HlsConversionsRoundTrip) {
    for (std::uint32_t p : {Px(12, 200, 77), Px(255, 255, 0), Px(30, 30, 30), Px(0, 0, 255), Px(211, 214, 223)}) {
        HlsColor c((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        HlsColor back;
        back.SetHls(c.Hue(), c.Luminance(), c.Saturation());
        EXPECT_NEAR(back.Red(), (p >> 16) & 0xFF, 1);
        EXPECT_NEAR(back.Green(), (p >> 8) & 0xFF, 1);
        EXPECT_NEAR(back.Blue(), p & 0xFF, 1);
    }
    HlsColor blue(0, 0, 255);
    EXPECT_FLOAT_EQ(blue.Hue(), 240.0f);
    EXPECT_FLOAT_EQ(blue.Luminance(), 0.5f);
    EXPECT_FLOAT_EQ(blue.Saturation(), 1.0f);
}

TEST_F(ProcessorTest, LayoutPutsButtonsAfterSeparators) {
    EXPECT_EQ(BuildButtonLayout({3, 0, 1, 0}, 16).size(), 2u);
    const auto layout = BuildButtonLayout({3, 0, 1, 0}, 16);
    EXPECT_EQ(layout[0].x, 3);
    EXPECT_EQ(layout[1].x, 3 + 16 + 7 + 6);
    EXPECT_EQ(layout[1].y, 3);
    EXPECT_TRUE(BuildButtonLayout({}, 16).empty());
    // A count larger than the flags given stops at the flags.
    EXPECT_EQ(BuildButtonLayout({9, 0}, 24).size(), 1u);
}

TEST_F(ProcessorTest, KeyPixelsTakeTheBackgroundUnderTheirButton) {
    ToolBarImageSize = 2;
    ButtonLayoutTable = BuildButtonLayout({3, 0, 1, 0}, 2);  // buttons at x = 3 and x = 3 + 2 + 7 + 6 = 18
    // A strip of two 2 x 2 pictures: key, plain, key, plain in the first row.
    const std::uint32_t strip[8] = {kMagenta, Px(1, 2, 3), kMagenta, Px(1, 2, 3), Px(9, 9, 9), kMagenta, Px(9, 9, 9),
                                    Px(9, 9, 9)};
    std::uint32_t out[8] = {};
    CImageGrayer grayer(true, platform::RGB(255, 0, 255), Columns(40, 10));
    ASSERT_TRUE(grayer.ProcessPixels(strip, CSize(4, 2), out, CSize(4, 2)));
    EXPECT_EQ(out[0], Px(3, 3, 7));   // button 0, column 3 + 0, row 3 + 0
    EXPECT_EQ(out[2], Px(18, 3, 7));  // button 1
    EXPECT_EQ(out[5], Px(4, 4, 7));   // button 0, column 3 + 1, row 3 + 1
    // The normal picture samples one column further left.
    CImageNormal normal(true, platform::RGB(255, 0, 255), Columns(40, 10));
    ASSERT_TRUE(normal.ProcessPixels(strip, CSize(4, 2), out, CSize(4, 2)));
    EXPECT_EQ(out[0], Px(2, 3, 7));
    EXPECT_EQ(out[1], Px(1, 2, 3));
    // Without the key every pixel is its own.
    CImageNormal noKey(false, platform::RGB(255, 0, 255), Columns(40, 10));
    ASSERT_TRUE(noKey.ProcessPixels(strip, CSize(4, 2), out, CSize(4, 2)));
    EXPECT_EQ(out[0], kMagenta);
    // The background tiles: a column past its width wraps.
    CImageGrayer tiled(true, platform::RGB(255, 0, 255), Columns(10, 10));
    ASSERT_TRUE(tiled.ProcessPixels(strip, CSize(4, 2), out, CSize(4, 2)));
    EXPECT_EQ(out[2], Px(8, 3, 7));
}

TEST(MenuPlacementTest, TopLevelMenusFitRightAndDownFirst) {
    const CRect desktop(0, 0, 1280, 1024);
    struct Case {
        int x, y, mainLeft;
        CRect expected;
    };
    const Case cases[] = {
        {100, 50, 0, CRect(100, 50, 300, 350)},       // right and down
        {1200, 50, 0, CRect(1000, 50, 1200, 350)},    // left and down
        {100, 900, 0, CRect(100, 600, 300, 900)},     // right and up
        {1200, 900, 0, CRect(1000, 600, 1200, 900)},  // left and up
        {100, 50, 1280, CRect(300, 50, 500, 350)},    // main window right of the primary monitor
    };
    for (const Case& c : cases) {
        const MenuPlacement p = PlaceTopLevelMenu(c.x, c.y, 200, 300, desktop, c.mainLeft);
        EXPECT_TRUE(p.moved);
        EXPECT_EQ(p.rect, c.expected) << c.x << "," << c.y;
    }
    // A menu that fits nowhere opens at the anchor anyway, moved into the desktop along the
    // sides it is not larger than (a menu broken into columns below the menu bar).
    const MenuPlacement huge = PlaceTopLevelMenu(100, 50, 2000, 2000, desktop, 0);
    EXPECT_EQ(huge.rect, CRect(100, 50, 2100, 2050));
    EXPECT_EQ(PlaceTopLevelMenu(475, 52, 928, 900, desktop, 0).rect, CRect(352, 52, 1280, 952));
    EXPECT_EQ(PlaceTopLevelMenu(475, 52, 928, 2000, desktop, 0).rect, CRect(352, 52, 1280, 2052));
}

// How tall a menu may be before it breaks into columns: the room of the taller of the places
// tried, below the anchor or above it (strictly inside the desktop).
TEST(MenuPlacementTest, HeightLimitIsTheRoomOfTheTallerPlace) {
    const CRect desktop(0, 0, 1280, 1024);
    EXPECT_EQ(MenuHeightLimit(52, 52, desktop), 971);
    EXPECT_EQ(MenuHeightLimit(900, 900, desktop), 899);
    EXPECT_EQ(MenuHeightLimit(950, 970, desktop), 969);  // a submenu beside a low item
    // A menu of that height fits where the placement tries it.
    EXPECT_TRUE(PlaceTopLevelMenu(100, 52, 200, MenuHeightLimit(52, 52, desktop), desktop, 0).rect.top == 52);
    EXPECT_TRUE(PlaceSubmenu(CRect(100, 950, 300, 970), 150, MenuHeightLimit(950, 970, desktop), desktop, 0).moved);
}

TEST(MenuPlacementTest, SubmenusGoBesideTheirItem) {
    const CRect desktop(0, 0, 1280, 1024);
    const CRect item(100, 100, 300, 120);
    EXPECT_EQ(PlaceSubmenu(item, 150, 200, desktop, 0).rect, CRect(300, 100, 450, 300));
    const CRect rightItem(1100, 100, 1250, 120);
    EXPECT_EQ(PlaceSubmenu(rightItem, 150, 200, desktop, 0).rect, CRect(950, 100, 1100, 300));
    const CRect lowItem(100, 950, 300, 970);
    EXPECT_EQ(PlaceSubmenu(lowItem, 150, 200, desktop, 0).rect, CRect(300, 770, 450, 970));
    // One that fits nowhere keeps its place.
    EXPECT_FALSE(PlaceSubmenu(item, 2000, 2000, desktop, 0).moved);
}
