/*
 * Checks the calculations behind the two curve windows without opening a window. For the VOI
 * curve, the record gives a range, the range gives six default points, dragging changes them, and
 * applying writes them to the record, from which the display table is built. For the X-ray
 * gradation, typed fields become a window that is cut to the range, dragged by its lines, drawn as
 * a curve and accepted into a settings file. The VOI screen conversions read one shared geometry,
 * so its origin and scale must be set before they are used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "document/tests/record_fixture.h"
#include "platform/testsupport/test_support.h"
#include "processing/gradation.h"
#include "processing/voi_curve.h"
#include "view/display_lut.h"

namespace {

using processing::VoiCurvePoints;

// ---- VOI curve ----------------------------------------------------------------------------

TEST(VoiCurveTest, RangeOfTheShownImage) {
    // Stored bits decide the range as a power of two, capped at 65536. With 0 bits the largest
    // pixel value is rounded up to a power of two, at least 2: 3 gives 4 and 4097 gives 8192. A
    // largest value of 0 or below says nothing and gives the full 65536.
    struct Case {
        int bitsStored, largest, range;
    } cases[] = {{12, 100, 4096}, {16, 0, 65536}, {0, 0, 65536}, {0, -5, 65536}, {0, 1, 2},      {0, 2, 2},
                 {0, 3, 4},       {0, 4, 4},     {0, 4095, 4096}, {0, 4096, 4096}, {0, 4097, 8192},
                 // Bits stored above 16 would give 2^17 and more: the counters hold 65,536 values.
                 {17, 0, 65536},  {20, 0, 65536}, {32, 0, 65536}};
    for (const Case& c : cases) {
        kvtest::Record rec;
        rec->bitsStored = static_cast<std::uint16_t>(c.bitsStored);
        rec->largestPixelValue = c.largest;
        EXPECT_EQ(processing::VoiRange(rec.get()), c.range) << c.bitsStored << " " << c.largest;
    }
}

TEST(VoiCurveTest, DefaultPointsByRange) {
    // Points 0 and 1 start at the same place, as do points 4 and 5, so the default curve is one
    // falling line with two inner handles.
    const std::vector<int> falling = {65535, 65535, 43692, 21846, 0, 0};
    const struct {
        int range;
        std::vector<int> x;
    } cases[] = {{4096, {0, 0, 1364, 2728, 4095, 4095}},
                 {65536, {0, 0, 21846, 43692, 65535, 65535}},
                 {8192, {0, 0, 21846, 43692, 65535, 65535}}};
    for (const auto& c : cases) {
        const VoiCurvePoints p = processing::VoiDefaultPoints(c.range);
        EXPECT_EQ(std::vector<int>(p.x, p.x + 6), c.x) << c.range;
        EXPECT_EQ(std::vector<int>(p.y, p.y + 6), falling) << c.range;
    }
}

// Sets the shared geometry for a 12-bit image, since the conversions and the hit test depend on
// it.
class VoiGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        processing::SetVoiGraphOrigin(532);  // left 10
        processing::VoiGeometry().xScale = processing::VoiXScale(4096);
    }
    // Moves the mouse with the left button down from one place to another in small steps.
    static void Drag(VoiCurvePoints* p, int x0, int y0, int x1, int y1) {
        // The distance is split so that one step is shorter than 4 pixels. Each step is tested for
        // a hit again, so a longer jump could leave the 10-pixel reach of the handle and lose it.
        const int steps = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1}) / 4 + 1;
        for (int s = 1; s <= steps; ++s)
            processing::VoiDragPoints(p, x0 + (x1 - x0) * s / steps, y0 + (y1 - y0) * s / steps);
    }
    static int ScreenX(int value) { return processing::VoiPixelToScreen(value); }
    static int ScreenY(int value) { return processing::VoiLutToScreen(value); }
};

TEST_F(VoiGraphTest, ScreenConversionsTruncate) {
    EXPECT_EQ(processing::VoiGeometry().left, 10);
    EXPECT_DOUBLE_EQ(processing::VoiXScale(4096), 4095.0 / 512);
    EXPECT_DOUBLE_EQ(processing::VoiXScale(256), 1.0);
    // 512 columns stand for 4095, so column 256 is 2047.5 and loses its fraction.
    EXPECT_EQ(processing::VoiScreenToPixel(10 + 256), 2047);
    EXPECT_EQ(processing::VoiScreenToLut(4 + 256), 32768);
    EXPECT_EQ(processing::VoiPixelToScreen(4095), 522);
    // Rows count downwards: the largest value is at row 4 and value 0 is 512 rows lower.
    EXPECT_EQ(processing::VoiLutToScreen(65535), 4);
    EXPECT_EQ(processing::VoiLutToScreen(0), 516);
    // Hits include the 10-pixel bounds on both axes.
    EXPECT_EQ(processing::VoiHitTest(10 + 10, 516 - 10, 0, 0), 1);
    // The point (0, 0) is drawn at (10, 516), so 11 pixels to either side just miss it.
    EXPECT_EQ(processing::VoiHitTest(10 + 11, 516, 0, 0), 0);
    EXPECT_EQ(processing::VoiHitTest(10, 516 - 11, 0, 0), 0);
}

TEST_F(VoiGraphTest, FallingCurveKeepsPointTwoBelowAndRightOfPointOne) {
    VoiCurvePoints p;
    const std::uint16_t x[] = {0, 1000, 2000, 3000, 4000, 4095}, y[] = {65535, 50000, 40000, 20000, 0, 0};
    std::copy_n(x, 6, p.x);
    std::copy_n(y, 6, p.y);
    Drag(&p, ScreenX(2000), ScreenY(40000), ScreenX(2000), 20);  // up, above point 1
    EXPECT_EQ(p.y[2], 50000);
    // The horizontal place goes through whole screen columns: 2000 is drawn at column 260, which
    // reads back as 1999.
    EXPECT_EQ(p.x[2], processing::VoiScreenToPixel(ScreenX(2000)));
    // The exact values are put back so that the next drag starts on the handle again.
    p.x[2] = 2000;
    p.y[2] = 40000;
    // The path passes nearly 80 rows below point 1, outside its reach, so point 1 stays where it
    // is and acts as the bound.
    Drag(&p, ScreenX(2000), ScreenY(40000), ScreenX(500), ScreenY(40000));  // left of point 1
    EXPECT_EQ(p.x[2], 1000);
    EXPECT_EQ(p.x[1], 1000);
    // Points 1 and 4 move only sideways at the level of their outer neighbour; 0 and 5 never.
    Drag(&p, ScreenX(3000), ScreenY(20000), ScreenX(3000), ScreenY(0));
    EXPECT_EQ(p.y[3], 0);
    Drag(&p, ScreenX(4000), ScreenY(0), ScreenX(3900), ScreenY(30000));
    EXPECT_EQ(p.y[4], 0);
    EXPECT_EQ(p.x[0], 0);
    EXPECT_EQ(p.x[5], 4095);
}

TEST_F(VoiGraphTest, TwoHandlesNearTheMouseMoveInOneEvent) {
    VoiCurvePoints p;
    const std::uint16_t x[] = {0, 500, 2000, 2016, 4000, 4095}, y[] = {65535, 65535, 40000, 39000, 0, 0};
    std::copy_n(x, 6, p.x);
    std::copy_n(y, 6, p.y);
    // Points 2 and 3 are drawn at columns 260 and 262, and the mouse at 263 is within reach of
    // both. Column 263 reads as 2023, so point 2 is stopped at 2016 and point 3 moves on to 2023.
    const int mx = ScreenX(2000) + 3, my = ScreenY(40000) + 4;
    processing::VoiDragPoints(&p, mx, my);
    const int vx = processing::VoiScreenToPixel(mx), vy = processing::VoiScreenToLut(my);
    // Point 2 is bounded by the unmoved point 3, point 3 by the moved point 2.
    EXPECT_EQ(p.x[2], std::min(vx, 2016));
    EXPECT_EQ(p.y[2], std::clamp(vy, 39000, 65535));
    EXPECT_EQ(p.x[3], std::max<int>(vx, p.x[2]));
    EXPECT_EQ(p.y[3], std::min<int>(vy, p.y[2]));
    EXPECT_NE(p.x[3], 2016);
}

TEST_F(VoiGraphTest, MovesWithoutAHitChangeNothing) {
    VoiCurvePoints p = processing::VoiDefaultPoints(4096);
    const VoiCurvePoints before = p;
    // This place is more than 100 columns from point 2 near (180, 175) and about 50 from point 3
    // near (351, 346).
    processing::VoiDragPoints(&p, 300, 300);
    EXPECT_TRUE(std::equal(p.x, p.x + 6, before.x) && std::equal(p.y, p.y + 6, before.y));
}

TEST(VoiCurveTest, ClickWithoutDragAppliesTheDefaultsAndDeleteReturnsToLinear) {
    for (const bool signedPixels : {false, true}) {
        kvtest::Record rec;
        rec->signedPixels = signedPixels;
        rec->bitsStored = 12;
        rec->windowMinimum = 100;
        const int range = processing::VoiRange(rec.get());
        ASSERT_EQ(processing::VoiApplyPoints(rec.get(), processing::VoiDefaultPoints(range), range), 1);
        EXPECT_EQ(rec->curveType, 2);
        EXPECT_EQ(rec->useVoiPoints, 1);
        EXPECT_EQ(rec->voiTableFlag, 1);
        EXPECT_EQ(rec->windowMinimum, 0);
        EXPECT_EQ(rec->windowMaximum, 4095);
        EXPECT_EQ(rec->windowWidth, 4095);
        // The limits are raw values for both kinds of pixels, but the centre of signed pixels is
        // counted from the middle of the range, so 2048 becomes 0.
        EXPECT_EQ(rec->windowCentre, signedPixels ? 0 : 2048);
        EXPECT_EQ(rec->voiPixelValues[3], 2728);
        EXPECT_EQ(rec->voiBrightnessValues[1], 65535);

        ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
        // The display follows all six points: past the fourth it keeps falling to the fifth.
        EXPECT_EQ(rec->voiTable[2728], 21846);
        // From (2728, 21846) to (4095, 0) the value at 4000 is about 1518. A curve that ended at
        // the fourth point would still show 21846.
        EXPECT_LT(rec->voiTable[4000], 2000);
        EXPECT_EQ(rec->voiTable[4095], 0);

        // A mark in the seventh slot shows that deleting clears no more than the six points of the
        // window.
        rec->voiPixelValues[6] = 77;
        processing::VoiDeletePoints(rec.get());
        // Deleting keeps the table allocated and fills it with zeros.
        ASSERT_NE(rec->voiTable, nullptr);
        EXPECT_TRUE(std::all_of(rec->voiTable, rec->voiTable + kDisplayTableEntries, [](std::uint16_t v) { return v == 0; }));
        EXPECT_EQ(rec->curveType, 0);
        EXPECT_EQ(rec->useVoiPoints, 0);
        EXPECT_EQ(rec->voiTableFlag, 0);
        EXPECT_EQ(rec->voiPixelValues[3], 0);
        EXPECT_EQ(rec->voiPixelValues[6], 77);  // the seventh pair is not the window's
        // The window limits from applying remain; deleting does not bring back the earlier minimum
        // of 100.
        EXPECT_EQ(rec->windowMaximum, 4095);
        // With no points in use, the record yields the default points again.
        EXPECT_EQ(processing::VoiPointsOf(rec.get(), 4096).x[2], 1364);
    }
}

TEST(VoiCurveTest, RecordsWithFourPairsKeepTheirTable) {
    kvtest::Record rec;
    // The zeros after the fourth pair are unused places and not points of the curve. Position 150
    // is half way from (100, 1000) to (200, 30000), which gives 15500, and past 300 the last
    // brightness holds.
    const std::uint16_t x[] = {0, 100, 200, 300, 0, 0, 0}, y[] = {0, 1000, 30000, 60000, 0, 0, 0};
    std::copy_n(x, 7, rec->voiPixelValues);
    std::copy_n(y, 7, rec->voiBrightnessValues);
    rec->voiTableFlag = rec->useVoiPoints = 1;
    ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
    EXPECT_EQ(rec->voiTable[150], 15500);
    EXPECT_EQ(rec->voiTable[5000], 60000);
}

TEST(VoiCurveTest, CountsAndHistogramColumns) {
    std::vector<std::uint16_t> values;
    for (int i = 0; i < 1003; ++i) values.push_back(static_cast<std::uint16_t>((i * 37) % 4096));
    // The largest 16-bit value needs the last of the 65536 counters.
    values.push_back(65535);
    std::vector<std::uint32_t> counters(65536, 0), naive(65536, 0);
    processing::CountPixelValues(values.data(), values.size(), counters.data());
    for (std::uint16_t v : values) ++naive[v];
    EXPECT_EQ(counters, naive);

    std::vector<std::uint32_t> flat(65536, 0);
    flat[0] = 99;  // one bin with all counts: full height; empty bins: none
    int heights[512];
    processing::VoiHistogramHeights(flat.data(), 4096, processing::VoiXScale(4096), heights);
    EXPECT_EQ(heights[0], 512);
    EXPECT_EQ(heights[1], 0);
    // Without any counts there is no highest column to scale by, and the heights must still come
    // out as 0.
    std::vector<std::uint32_t> none(65536, 0);
    processing::VoiHistogramHeights(none.data(), 65536, processing::VoiXScale(65536), heights);
    EXPECT_EQ(*std::max_element(heights, heights + 512), 0);
}

// ---- X-ray gradation ------------------------------------------------------------------------

processing::GradationFields MinMax(const char* minimum, const char* maximum, const char* k = "100",
                                   const char* s = "0") {
    // centreWidth keeps its default, so the typed minimum and maximum define the window and the
    // centre and width fields are not used.
    processing::GradationFields f;
    f.minimum = minimum;
    f.maximum = maximum;
    f.steepness = k;
    f.shift = s;
    return f;
}

TEST(GradationTest, TypedWindowGivesCentreAndWidth) {
    const processing::GradationWindow w = processing::GradationFromFields(MinMax("1000", "3000"), 0, 0, 4096);
    EXPECT_EQ(w.width, 2000);
    EXPECT_EQ(w.c, 2000);

    processing::GradationFields f;
    f.centreWidth = true;
    f.centre = "-100";
    f.width = "601";
    // The typed centre is counted from 32768, and 24 is then taken off both ends. Half of 601 is
    // 300 in whole numbers, which gives 32344 to 32944, a width of 600.
    const processing::GradationWindow s = processing::GradationFromFields(f, 32768, 24, 65536);
    EXPECT_EQ(s.a, 32768 - 100 - 300 - 24);
    EXPECT_EQ(s.b, 32768 - 100 + 300 - 24);
}

TEST(GradationTest, WindowWiderThanTheRangeIsCut) {
    processing::GradationFields f;
    f.centreWidth = true;
    f.centre = "2000";
    f.width = "10000";
    // Half the width on either side of 2000 puts the ends 10000 apart; the maximum is then pulled
    // in to 4095 above the minimum.
    const processing::GradationWindow w = processing::GradationFromFields(f, 0, 0, 4096);
    EXPECT_EQ(w.b, w.a + 4095);
    EXPECT_EQ(w.width, 4095);
}

TEST(GradationTest, TypedNumbersBeyondTheFieldsNeverWrapTheWindow) {
    // The window fields are 32 bits: a typed window wider than they hold is cut to the range
    // as any other, and typed numbers beyond them end at their limits.
    const struct {
        const char *minimum, *maximum;
        int z, m;
        std::int32_t a, b;
    } cases[] = {
        {"-2000000000", "2000000000", 0, 4096, -2000000000, -2000000000 + 4095},
        {"-2000000000", "2000000000", 32768, 65536, -2000000000 + 32768, -2000000000 + 32768 + 65535},
        {"-2147483648", "2147483647", 0, 4096, -2147483647 - 1 + 65536, -2147483647 - 1 + 65536 + 4095},
        {"99999999999", "-99999999999", 0, 4096, 2147483647 - 65536, 2147483647 - 65536 + 1},
        {"0", "99999999999", 32768, 65536, 32768, 32768 + 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.minimum) + " " + c.maximum);
        const processing::GradationWindow w = processing::GradationFromFields(MinMax(c.minimum, c.maximum), c.z, 0, c.m);
        EXPECT_EQ(w.a, c.a);
        EXPECT_EQ(w.b, c.b);
        EXPECT_EQ(w.width, c.b - c.a);
        // The centre is counted from z, while a and b are raw values.
        EXPECT_EQ(w.c, c.a - c.z + (c.b - c.a) / 2);
    }
    processing::GradationFields f;
    f.centreWidth = true;
    f.centre = "2000000000";
    f.width = "2000000000";
    const processing::GradationWindow w = processing::GradationFromFields(f, 0, 0, 4096);
    // The maximum would be 3000000000, more than 32 bits hold with a sign; the minimum is kept and
    // the width is cut to the range.
    EXPECT_EQ(w.a, 1000000000);
    EXPECT_EQ(w.width, 4095);
}

TEST(GradationTest, ReversedWindowBecomesOneValueWide) {
    // A typed maximum below the minimum would divide the curve by a zero width.
    const processing::GradationWindow w = processing::GradationFromFields(MinMax("3000", "1000"), 0, 0, 4096);
    EXPECT_EQ(w.a, 3000);
    EXPECT_EQ(w.b, 3001);
    // The curve falls from full brightness at the minimum to 0 at the maximum. Type 0 is the
    // linear curve and type 1 the S-curve.
    EXPECT_EQ(processing::GradationCurveValue(w, 0, 4096, 0, 3000), 65535);
    EXPECT_EQ(processing::GradationCurveValue(w, 1, 4096, 0, 3001), 0);
}

TEST(GradationTest, SteepnessAndShiftFields) {
    // Steepness is held to 1 to 65535 and shift to 0 to 1000. A field that is empty or not a
    // number gives 10000 and 500, which differs from a typed 0.
    const struct {
        const char *k, *s;
        int steepness, shift;
    } cases[] = {{"", "", 10000, 500},  {"0", "1500", 1, 1000}, {"70000", "-3", 65535, 0},
                 {"abc", "x", 10000, 500}, {"250", "20", 250, 20}};
    for (const auto& c : cases) {
        const processing::GradationWindow w = processing::GradationFromFields(MinMax("0", "100", c.k, c.s), 0, 0, 4096);
        EXPECT_EQ(w.k, c.steepness) << c.k;
        EXPECT_EQ(w.s, c.shift) << c.s;
    }
    // Empty limits open the window to the end of the range.
    EXPECT_EQ(processing::GradationFromFields(MinMax("", ""), 0, 0, 65536).b, 65535);
}

TEST(GradationTest, RangeStartAndBinWidth) {
    kvtest::Record rec;
    rec->bitsStored = 12;
    processing::GradationRange r = processing::GradationRangeOf(rec.get(), 0);
    EXPECT_EQ(r.m, 4096);
    // The graph has 128 columns, so o is m / 128: 4096 gives 32 values a column.
    EXPECT_EQ(r.o, 32);
    EXPECT_EQ(r.l, 0);
    rec->bitsStored = 20;  // capped: 65536 / m stays above 0
    r = processing::GradationRangeOf(rec.get(), 0);
    EXPECT_EQ(r.m, 65536);
    EXPECT_EQ(r.o, 512);
    rec->bitsStored = 0;
    rec->largestPixelValue = 100;
    // Without stored bits, 100 is rounded up to 128, which leaves one value a column.
    EXPECT_EQ(processing::GradationRangeOf(rec.get(), 0).o, 1);
    rec->signedPixels = 1;
    rec->smallestPixelValue = 30000;
    rec->largestPixelValue = 34000;
    // For signed pixels the two sides of 32768 are rounded up on their own: 34000 is 1232 above
    // and gives 2048, 30000 is 2768 below and gives 4096. The range starts 4096 below the middle,
    // and its 8192 values are twice the larger side.
    r = processing::GradationRangeOf(rec.get(), 32768);
    EXPECT_EQ(r.h1, 2048);
    EXPECT_EQ(r.h2, 4096);
    EXPECT_EQ(r.l, 32768 - 4096);
    EXPECT_EQ(r.m, 8192);
    EXPECT_EQ(r.o, 64);
}

TEST(GradationTest, DraggedLinesStopAtTheirBounds) {
    processing::GradationRange r;
    r.m = 4096;
    r.o = 32;
    processing::GradationWindow w;
    w.a = 1000;
    w.b = 2000;
    w.width = 1000;
    const int left = 20;
    // The result names the line near the mouse: 2 is the minimum, 3 the maximum, 1 the centre and
    // -1 none. The minimum is drawn 1000 / 32 = 31 columns from the left edge, so 3 pixels beside
    // it still hits.
    EXPECT_EQ(processing::GradationLineAt(w, r, left, (1000 / 32) + left + 3), 2);
    EXPECT_EQ(processing::GradationLineAt(w, r, left, (2000 / 32) + left - 2), 3);
    EXPECT_EQ(processing::GradationLineAt(w, r, left, (1500 / 32) + left), 1);
    EXPECT_EQ(processing::GradationLineAt(w, r, left, 5), -1);
    processing::GradationWindow m = w;
    // Column 120 stands for 3840, past the maximum of 2000.
    processing::GradationDragLine(&m, 2, r, left, left + 120, false);
    EXPECT_EQ(m.a, 1997);  // 3 below the maximum
    EXPECT_EQ(m.b, 2000);
    m = w;
    // Column 1 stands for 32, below the minimum, so the maximum stops 3 above it.
    processing::GradationDragLine(&m, 3, r, left, left + 1, false);
    EXPECT_EQ(m.b, 1003);
    m = w;
    // The centre line moves both ends and keeps the width. Column 200 would be 6400; the centre is
    // held at 4095, and the maximum may then lie beyond the range.
    processing::GradationDragLine(&m, 1, r, left, left + 200, false);
    EXPECT_EQ(m.a, 4095 - 500);
    EXPECT_EQ(m.b, 4095 + 500);
}

TEST(GradationTest, PreviewCurveIsTheDisplayTablesCurve) {
    for (const int type : {0, 1}) {
        kvtest::Record rec;
        rec->bitsStored = 12;
        rec->windowMinimum = 500;
        rec->windowMaximum = 3500;
        rec->slope = 700;
        rec->shift = 300;
        rec->curveType = static_cast<std::uint8_t>(type);
        ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
        processing::GradationWindow w;
        w.a = 500;
        w.b = 3500;
        w.k = 700;
        w.s = 300;
        // The positions start below the minimum of 500 and run past the maximum of 3500, so both
        // flat ends are compared too. A difference of 1 is allowed for rounding.
        for (int x = 400; x < 3600; x += 37)
            EXPECT_NEAR(processing::GradationCurveValue(w, type, 4096, 0, x), rec->displayTable[x], 1) << type << " " << x;
    }
}

TEST(GradationTest, AcceptTargets) {
    processing::GradationAcceptTarget t = processing::GradationAcceptTargetOf(false, "", "", "/p", 2, 7);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.file, "rntorgan.ini");
    EXPECT_EQ(t.section, "ORGAN2-7");
    // With the first argument true, the section is the name up to its underscore and the file lies
    // in the ini folder below the given path.
    t = processing::GradationAcceptTargetOf(true, "THORAXPA_LONG", "organs.ini", "/p", 2, 7);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.file, "/p/ini/organs.ini");
    EXPECT_EQ(t.section, "THORAXPA");
    // An empty name, ".." and names with either kind of slash are refused, so the target cannot
    // leave the ini folder.
    for (const char* bad : {"", "../organs.ini", "sub/organs.ini", "..", "a\\b.ini"})
        EXPECT_FALSE(processing::GradationAcceptTargetOf(true, "THORAX", bad, "/p", 0, 0).ok) << bad;
    EXPECT_FALSE(processing::GradationAcceptTargetOf(true, "", "organs.ini", "/p", 0, 0).ok);

    kvtest::TempFolder folder;
    // Only the file is replaced; t still holds the section THORAXPA from above, as the refused
    // targets were temporaries.
    t.file = folder / "organs.ini";
    // The arguments are shift, steepness and curve type, in that order.
    ASSERT_TRUE(processing::WriteGradationAccept(t, 250, 9000, 1));
    EXPECT_EQ(kv::IniReadInt("THORAXPA", "SHIFT", -1, t.file.c_str()), 250);
    EXPECT_EQ(kv::IniReadInt("THORAXPA", "STEIL", -1, t.file.c_str()), 9000);
    EXPECT_EQ(kv::IniReadInt("THORAXPA", "KURVE", -1, t.file.c_str()), 1);
}

TEST(GradationTest, AcceptOffered) {
    // With the first argument true, the name alone decides: it must be neither empty nor "dummy"
    // in any spelling of case, and the last two arguments do not help. With it false, the 6 or the
    // 1 is enough by itself.
    EXPECT_FALSE(processing::GradationAcceptOffered(true, "", 3, 1));
    EXPECT_FALSE(processing::GradationAcceptOffered(true, "DuMmY", 3, 1));
    EXPECT_TRUE(processing::GradationAcceptOffered(true, "server1", 0, 0));
    EXPECT_TRUE(processing::GradationAcceptOffered(false, "", 6, 0));
    EXPECT_TRUE(processing::GradationAcceptOffered(false, "", 0, 1));
    EXPECT_FALSE(processing::GradationAcceptOffered(false, "", 0, 0));
}

}  // namespace
