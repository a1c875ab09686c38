// The collage layouts: cells, bands and rotation for a target page, and the dialog by id.
#include <gtest/gtest.h>

#include <vector>

#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "print/collage_layout.h"
#include "print/ui/collage_dialog.h"
#include "shell/settings_startup.h"

namespace {

using print::CollageCell;
using print::CollageLayout;

// Page passes its scribor argument through the global shell::Overlay, so each test saves that
// switch first and puts it back afterwards. The paper warning is a field of the layout itself.
class CollageTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = shell::Overlay.smallscribor; }
    void TearDown() override { shell::Overlay.smallscribor = saved_; }
    static CollageLayout Page(int w, int h, int res, int scribor, int warning) {
        shell::Overlay.smallscribor = scribor;
        CollageLayout l;
        l.pageW = w, l.pageH = h, l.resX = l.resY = res, l.paperWarning = warning;
        return l;
    }
    int saved_ = 0;
};

// Compares cells with numbers worked out by hand. With both bands at 36 pixels, 2_2_P starts its
// cells at 108, three band heights down, and halves the remaining 3,292 rows into 1,646 each. The
// rotated case does the same on a page of 3400 x 2400: (2400 - 108) / 2 = 1146. In 23_13_P the 108
// pixels are spread instead: 36 above the first cell, 36 between the cells and the rest at the
// foot.
TEST_F(CollageTest, LayoutsOfTheTargetPage) {
    struct Case {
        const char* what;
        int w, h, res, bands, button;
        int rotated, T, W;
        std::vector<CollageCell> cells;
    } cases[] = {
        {"2_2_P", 2400, 3400, 300, 1, 1250, 0, 36, 36,
         {{0, 108, 1200, 1646}, {1200, 108, 1200, 1646}, {0, 1754, 1200, 1646}, {1200, 1754, 1200, 1646}}},
        {"1_2_L rotated", 2400, 3400, 300, 1, 1255, 1, 36, 36, {{0, 108, 3400, 1146}, {0, 1254, 3400, 1146}}},
        {"23_13_P", 2400, 3400, 300, 1, 1301, 0, 36, 36, {{0, 36, 2400, 2194}, {0, 2266, 2400, 1097}}},
        {"21_22_P without bands", 2400, 3400, 300, 0, 1276, 0, 0, 0,
         {{0, 0, 1200, 1700}, {1200, 0, 1200, 1700}, {0, 1700, 2400, 1700}}},
        // Thirds of a 2,000-pixel-wide page: two thirds truncated, or twice a third.
        {"23_13_L", 2000, 1000, 100, 0, 1310, 0, 0, 0, {{0, 0, 1333, 1000}, {1333, 0, 666, 1000}}},
        {"23_23_P", 2000, 3000, 100, 0, 1280, 0, 0, 0,
         {{0, 0, 1332, 2000}, {1332, 0, 666, 2000}, {0, 2000, 2000, 1000}}},
    };
    for (const Case& c : cases) {
        // One value switches scribor and paper warning together, so T and W are either both set or
        // both 0.
        CollageLayout l = Page(c.w, c.h, c.res, c.bands, c.bands);
        l.ClearCells();
        ASSERT_TRUE(l.ChooseLayout(c.button)) << c.what;
        EXPECT_EQ(l.rotated, c.rotated) << c.what;
        EXPECT_EQ(l.T, c.T) << c.what;
        EXPECT_EQ(l.W, c.W) << c.what;
        ASSERT_EQ(l.cellCount, static_cast<int>(c.cells.size())) << c.what;
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            const CollageCell& got = l.cells[i];
            EXPECT_EQ(got, c.cells[i]) << c.what << " cell " << i << ": " << got.x << "," << got.y << "," << got.width
                                       << "," << got.height;
        }
    }
}

TEST_F(CollageTest, BandHeightsFollowTheResolutionWithTwelveAtLeast) {
    // 600 gives 71 and not twice the 36 of 300: the height is rounded from each resolution, not
    // multiplied from a base band. 72 and 96 both end at the minimum of 12.
    const std::pair<int, int> cases[] = {{72, 12}, {96, 12}, {200, 24}, {203, 24}, {300, 36}, {600, 71}};
    for (auto [res, band] : cases) {
        CollageLayout l = Page(1000, 1400, res, 1, 1);
        ASSERT_TRUE(l.ChooseLayout(1248));
        EXPECT_EQ(l.T, band) << res;
        EXPECT_EQ(l.W, band) << res;
    }
    CollageLayout none = Page(1000, 1400, 300, 0, 0);
    none.ChooseLayout(1248);
    EXPECT_EQ(none.T, 0);
    EXPECT_EQ(none.W, 0);
}

TEST_F(CollageTest, SquarePagesAreNeverRotatedAndUnevenResolutionsCountInInches) {
    int count = 0;
    const print::CollageButton* buttons = print::CollageButtons(&count);
    // A button added to the table must be counted here, and must carry a layout, since the loop
    // expects ChooseLayout to accept each id.
    ASSERT_EQ(count, 48);
    for (int i = 0; i < count; ++i) {
        CollageLayout l = Page(3000, 3000, 300, 0, 0);
        ASSERT_TRUE(l.ChooseLayout(buttons[i].id)) << buttons[i].caption;
        EXPECT_EQ(l.rotated, 0) << buttons[i].caption;
        // Every cell lies on the page.
        for (int k = 0; k < l.cellCount; ++k) {
            EXPECT_LE(l.cells[k].x + l.cells[k].width, l.PageWidth()) << buttons[i].caption;
            EXPECT_LE(l.cells[k].y + l.cells[k].height, l.PageHeight()) << buttons[i].caption;
        }
    }
    // 2,000 x 1,000 pixels at 200 x 100 dpi is 10 x 10 inches: square as well.
    CollageLayout l = Page(2000, 1000, 0, 0, 0);
    // Page sets one resolution for both axes, so the uneven pair is filled in afterwards.
    l.resX = 200, l.resY = 100;
    l.ChooseLayout(1254);
    EXPECT_EQ(l.rotated, 0);
}

TEST_F(CollageTest, TheFiveCellLayoutLeavesItsFifthCellEmpty) {
    // ClearCells is left out on purpose here: ChooseLayout itself has to overwrite the stale fifth
    // cell. As cellCount is still 5, code that walks the cells must cope with an empty one.
    CollageLayout l = Page(2400, 3400, 300, 0, 0);
    l.cells[4] = CollageCell{1, 2, 3, 4};  // what an earlier layout may have left
    ASSERT_TRUE(l.ChooseLayout(1295));
    EXPECT_EQ(l.cellCount, 5);
    EXPECT_EQ(l.cells[4], CollageCell{});
    EXPECT_FALSE(l.ChooseLayout(1296));  // a "No" button carries no layout
}

TEST_F(CollageTest, DialogEndsWithTheLayoutOrWithMinus100) {
    {
        // "No" leaves the dialog open and chooses nothing.
        print::ui::CCollage d;
        // Created without a modal loop, so the test can look at the dialog after the press, while
        // it is still open.
        ASSERT_TRUE(d.Create(print::ui::CCollage::IDD));
        d.SendMessage(platform::WM_COMMAND, platform::MAKEWPARAM(1297, platform::BN_CLICKED), 0);
        EXPECT_EQ(d.cellCount, 0);
        EXPECT_TRUE(d.IsWindowVisible());
        d.DestroyWindow();
    }
    struct Case {
        int press;
        int result;
        int cells;
    } cases[] = {{1250, 0, 4}, {platform::IDCANCEL, -100, 0}};
    for (const Case& c : cases) {
        platform::MessageBoxRecorder boxes;
        // The press is arranged beforehand because DoModal does not return until the dialog has
        // ended.
        boxes.AnswerDialog("178", c.press);
        shell::Overlay.smallscribor = 0;
        print::ui::CCollage d;
        d.pageW = 2400, d.pageH = 3400, d.resX = d.resY = 300;
        EXPECT_EQ(d.DoModal(), c.result) << c.press;
        EXPECT_EQ(d.cellCount, c.cells);
        if (c.cells) {
            // Without bands the page splits into quarters of 1200 x 1700, and the last one starts
            // at the middle of the page.
            EXPECT_EQ(d.cells[3], (CollageCell{1200, 1700, 1200, 1700}));
        }
    }
}

}  // namespace
