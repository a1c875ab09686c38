// Body-site codes: the region table, descriptions, cells of codes and clicks, and the sites of
// an image's folder outside the dermatology mode.
#include "capture/derma_site.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/testsupport/test_support.h"

namespace {

// A code is two letters of region and two of orientation, and lower case is accepted ("raho"). The
// orientation words depend on the region: "BAVZ" gives just "Stomach", "FLLU" adds side and level,
// and an unknown region such as "XX" spells out both, even the "middle" that "RAVZ" leaves unsaid.
TEST(DermaSite, DescriptionsFollowTheRegionTable) {
    struct Case {
        const char* map;
        const char* text;
    } cases[] = {
        {"RAVZ", "Right upper arm, front"}, {"BAVZ", "Stomach"},     {"raho", "Right upper arm, back"},
        {"FLLU", "Flank, left, down"},      {"RKHO", "Back, up"},    {"Z6VO", "Right 2nd toe, up"},
        {"M9VZ", "Nail, right little toe"}, {"XXVZ", "unknown!!, front, middle"},
        {"GWVU", "female genitals, down"},  {"SDVZ", "Skullcap"},
    };
    for (const Case& c : cases) EXPECT_EQ(capture::DescribeSiteText(c.map), c.text) << c.map;
}

// The index counts from 1 to 70; 0 and 71 lie just outside and give a null code. Sex changes the
// code for 2 and 6 in these cases, while the orientation names below take no sex and stay neutral.
TEST(DermaSite, RegionsByIndexAndSex) {
    struct Case {
        int index;
        bool male;
        const char* code;
    } cases[] = {{1, true, "BA"}, {2, true, "BM"}, {2, false, "BW"}, {6, true, "GM"}, {6, false, "GW"},
                 {30, false, "F0"}, {49, false, "N9"}, {56, false, "Z6"}, {60, false, "M0"}, {70, false, "SD"},
                 {0, false, nullptr}, {71, false, nullptr}};
    for (const Case& c : cases) {
        const capture::DermaRegion r = capture::DermaRegionOf(c.index, c.male);
        if (c.code) {
            EXPECT_STREQ(r.code, c.code) << c.index;
        } else {
            EXPECT_EQ(r.code, nullptr) << c.index;
        }
    }
    EXPECT_STREQ(capture::DermaOrientationName(56), "Right 2nd toe");
    EXPECT_STREQ(capture::DermaOrientationName(2), "Breast");
    EXPECT_STREQ(capture::DermaOrientationName(6), "Genitals");
}

TEST(DermaSite, OnlyWellFormedCodesNameACell) {
    struct Case {
        const char* code;
        bool valid;
        int column, row;
    } cases[] = {{"RAVZ0512", true, 5, 12}, {"BAVZ9999", true, 99, 99}, {"RAVZ-112", false, 0, 0},
                 {"RAVZ05123", false, 0, 0}, {"RA/Z0512", false, 0, 0}, {"RAVZ0A12", false, 0, 0},
                 {"../Z0512", false, 0, 0}, {"", false, 0, 0}};
    for (const Case& c : cases) {
        // Start values no valid code can give, so a call that returns true without writing its
        // outputs fails the comparison below.
        int column = -7, row = -7;
        EXPECT_EQ(capture::DermaSiteCell(c.code, &column, &row), c.valid) << c.code;
        if (c.valid) {
            // Both outputs are checked as one number: column 5 and row 12 give 512.
            EXPECT_EQ(column * 100 + row, c.column * 100 + c.row) << c.code;
        }
    }
    EXPECT_EQ(capture::DermaSiteCode("BAVZ", 7, 3), "BAVZ0703");
    EXPECT_EQ(capture::DermaSiteDisplayText("Stomach", 7, 3), "Stomach [07/03]");
}

// With origin 5 and cell size 2, offset 199 gives 199 / 2 = 99, the last cell, and 200 gives 100,
// which is out of range and becomes -1. Offset -1 still lands in cell 0 because integer division
// drops the fraction; -2 is the first to miss.
TEST(DermaSite, ClicksTruncateTowardZero) {
    struct Case {
        int offset, cell;
    } cases[] = {{-1, 0}, {-2, -1}, {-10, -1}, {0, 0}, {1, 0}, {2, 1}, {199, 99}, {200, -1}};
    for (const Case& c : cases) EXPECT_EQ(capture::DermaCellAt(5 + c.offset, 5, 2), c.cell) << c.offset;
}

// Mask 0 gives the defaults V and Z. When several bits of one group are set, the highest decides:
// 0x03 gives H although 0x01 alone gives V. Side and level are judged apart, so 0x84 takes R from
// its low bit and Z from its high one.
TEST(DermaSite, OrientationLettersLastBitWins) {
    struct Case {
        int mask;
        char side, level;
    } cases[] = {{0, 'V', 'Z'}, {0x01, 'V', 'Z'}, {0x03, 'H', 'Z'}, {0x0C, 'L', 'Z'}, {0x50, 'V', 'U'}, {0x84, 'R', 'Z'}};
    for (const Case& c : cases) {
        const capture::DermaOrientation o = capture::DermaOrientationOf(c.mask);
        EXPECT_EQ(o.side, c.side) << c.mask;
        EXPECT_EQ(o.level, c.level) << c.mask;
    }
}

TEST(DermaSite, FolderSitesOfAnImage) {
    kvtest::TempFolder dir;
    // The files are empty because the names alone count. The extension does not matter (the BMP is
    // marked), but "xx12" and "01" are no cells and "BAVZ" belongs to another map.
    for (const char* name : {"RAVZ0512.DSV", "RAVZ0101.DSV", "RAVZ9999.BMP", "RAVZxx12.DSV", "BAVZ0303.DSV", "RAVZ01.DSV"})
        if (std::FILE* f = std::fopen((dir.Path() + "/" + name).c_str(), "wb")) std::fclose(f);
    // A folder whose name would pass as a site must not be marked.
    std::filesystem::create_directories(dir.Path() + "/RAVZ0202.DIR");
    capture::DermaGrids grids;
    ASSERT_TRUE(capture::MarkFolderSites(&grids, "RAVZ0512", dir.Path()));
    EXPECT_EQ(grids.mark[5][12], capture::kMarkChosen);
    EXPECT_EQ(grids.mark[1][1], capture::kMarkTaken);
    EXPECT_EQ(grids.mark[99][99], capture::kMarkTaken);
    EXPECT_EQ(grids.mark[3][3], 0);
    EXPECT_EQ(grids.mark[2][2], 0);
    // A code from a file that is no site code marks nothing.
    EXPECT_FALSE(capture::MarkFolderSites(&grids, "RAVZ-512", dir.Path()));
    // The refused call also clears the grid: this cell was marked as taken by the call before.
    EXPECT_EQ(grids.mark[1][1], 0);
}

}  // namespace
