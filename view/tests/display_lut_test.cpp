/*
 * Checks the table that turns 16-bit raw values into 16-bit display values. The helpers set the
 * window, curve and VOI fields of a record, view::BuildDisplayLut then fills displayTable, and the
 * tests compare single entries or whole tables. One list of window cases serves two tests: one
 * checks known entries, the other that a rebuild over an old table leaves nothing behind. The
 * settings have to be in the record before the build, since changing a field does not touch a
 * table already made. The last test covers DisplayValueRange, the number of values the data can
 * take.
 */
#include "view/display_lut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "document/image_record.h"
#include "document/tests/record_fixture.h"

namespace {

using kvtest::Record;

// Copies the whole table, so that two records compare in one step. The record must have been built
// first, as the pointer is read without a check.
std::vector<std::uint16_t> Table(ImageRecord* r) { return {r->displayTable, r->displayTable + kDisplayTableEntries}; }

// Writes curve type and inversion word on every call, also when they are left to their defaults,
// so a curve type chosen by hand has to be set after this call. windowWidth is left out because
// the build works it out; shift and slope keep their values.
void SetWindow(ImageRecord* r, int minimum, int maximum, int curve = 0, int inversion = 0) {
    r->windowMinimum = minimum;
    r->windowMaximum = maximum;
    r->curveType = static_cast<std::uint8_t>(curve);
    r->inversionWord = static_cast<std::uint16_t>(inversion);
}

// The VOI points (0, 0), (1000, 20000), (2000, 40000), (3000, 40000).
void SetVoiPoints(ImageRecord* r) {
    const std::uint16_t xs[] = {0, 1000, 2000, 3000};
    const std::uint16_t ys[] = {0, 20000, 40000, 40000};
    for (int i = 0; i < 4; ++i) {
        r->voiPixelValues[i] = xs[i];
        r->voiBrightnessValues[i] = ys[i];
    }
    // The points end where the pixel values fall back: the fifth pair does not count.
    r->voiPixelValues[4] = 2500;
    // Were this pair counted, the curve would run down from 40000 towards 1 instead of staying at
    // 40000 beyond raw value 3000.
    r->voiBrightnessValues[4] = 1;
    r->voiTableFlag = 1;
    r->useVoiPoints = 1;
}

// The six points the VOI curve window starts with: a falling curve over the range.
void SetDefaultVoiPoints(ImageRecord* r, int range) {
    // The first and the last pixel value each appear twice: equal neighbours do not end the list,
    // only a falling value does. For 12 bits the steps are 1364, 1364 and 1367, so raw value 2046,
    // halfway between 1364 and 2728, gets 43692 - 10923 = 32769.
    const std::uint16_t x12[] = {0, 0, 1364, 2728, 4095, 4095};
    const std::uint16_t x16[] = {0, 0, 21846, 43692, 65535, 65535};
    const std::uint16_t ys[] = {65535, 65535, 43692, 21846, 0, 0};
    for (int i = 0; i < 6; ++i) {
        r->voiPixelValues[i] = range == 4096 ? x12[i] : x16[i];
        r->voiBrightnessValues[i] = ys[i];
    }
    r->voiTableFlag = 1;
    r->useVoiPoints = 1;
}

// A VOI table as a loader leaves it (no points): each raw value maps to its half.
void SetHalvingVoiTable(ImageRecord* r) {
    // Overwrites the pointer without releasing an earlier table, so the record must not have one
    // yet. useVoiPoints is not set here; with that flag the build would work the table out from
    // the points and lose the halves.
    r->voiTable = static_cast<std::uint16_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint16_t)));
    for (int x = 0; x < kDisplayTableEntries; ++x) r->voiTable[x] = static_cast<std::uint16_t>(x / 2);
    r->voiTableFlag = 1;
}

// One setting and the entries it must give. The list may be empty where a case is only compared
// with another table.
struct WindowCase {
    const char* name;
    std::function<void(ImageRecord*)> set;
    std::vector<std::pair<int, int>> entries;  // raw value, table entry
};

// Linear entries fall from 65535 at the minimum to 0 at the maximum and are cut to whole numbers;
// the inversion word is XORed in afterwards. Raw value 1500 in the window 1000..2000 gives 500 /
// 1000 * 65535 = 32767.5, so 32767, and 32767 ^ 65535 = 32768 with the word set. A window may
// reach past the raw values: in 65000..70000 raw value 65535 gets 4465 / 5000 * 65535, cut to
// 58522.
std::vector<WindowCase> EachCurveCases() {
    // The centred S-curve is symmetric: 250 values either side of raw value 500 the entries are
    // 65494 and 41, which add up to 65535. For a loader's table with inversion word 0, raw value
    // 65535 has the half 32767, mirrored to 65535 - 32767 = 32768, and (40000 - 32768) / 40000 *
    // 65535 gives 11848. Raw value 51070 is mirrored to 40000, the window's maximum, and so gets
    // 0.
    return {
        {"linear, higher values brighter", [](ImageRecord* r) { SetWindow(r, 1000, 2000, 0, 65535); },
         {{0, 0}, {999, 0}, {1000, 0}, {1500, 32768}, {2000, 65535}, {2001, 65535}, {65535, 65535}}},
        {"linear, higher values darker", [](ImageRecord* r) { SetWindow(r, 1000, 2000, 0, 0); },
         {{0, 65535}, {999, 65535}, {1000, 65535}, {1500, 32767}, {2000, 0}, {2001, 0}, {65535, 0}}},
        {"window reaching below 0", [](ImageRecord* r) { SetWindow(r, -100, 100); },
         {{0, 32767}, {100, 0}, {101, 0}}},
        {"window reaching above 65535", [](ImageRecord* r) { SetWindow(r, 65000, 70000); },
         {{64999, 65535}, {65000, 65534}, {65535, 58522}}},
        // d / (W / 65535) is a hair below 65535 for some widths: kept as the stored tables have it.
        {"width 33 at its minimum", [](ImageRecord* r) { SetWindow(r, 0, 33); }, {{0, 65534}, {1, 63549}, {33, 0}}},
        {"S-curve centred", [](ImageRecord* r) { SetWindow(r, 0, 1000, 1); r->shift = 500; },
         {{0, 65535}, {250, 65494}, {499, 49172}, {500, 32767}, {501, 16363}, {750, 41}, {1000, 0}, {1001, 0}}},
        {"S-curve steepest at the maximum", [](ImageRecord* r) { SetWindow(r, 0, 1000, 1); r->shift = 0; },
         {{0, 65535}, {250, 65522}, {500, 65494}, {750, 65410}, {990, 61416}, {999, 32788}, {1000, 0}}},
        {"S-curve of 12-bit data", [](ImageRecord* r) { SetWindow(r, 0, 4095, 1); r->shift = 500; r->slope = 16; r->bitsStored = 12; },
         {{0, 65535}, {1000, 65526}, {2047, 42443}, {3000, 11}, {4095, 0}}},
        // The VOI points' outputs are display values: the table is their curve, whatever the
        // window, the range and the inversion word.
        {"VOI points, higher values brighter", [](ImageRecord* r) { SetWindow(r, 0, 40000, 2, 65535); SetVoiPoints(r); },
         {{0, 0}, {1, 20}, {500, 10000}, {1500, 30000}, {3000, 40000}, {65535, 40000}}},
        {"VOI points, higher values darker", [](ImageRecord* r) { SetWindow(r, 0, 40000, 2, 0); SetVoiPoints(r); },
         {{0, 0}, {500, 10000}, {1500, 30000}, {3000, 40000}, {65535, 40000}}},
        {"VOI points, narrower window", [](ImageRecord* r) { SetWindow(r, 1000, 30000, 2, 0); SetVoiPoints(r); },
         {{500, 10000}, {1500, 30000}, {3000, 40000}, {65535, 40000}}},
        {"VOI table of a loader, higher values brighter", [](ImageRecord* r) { SetWindow(r, 0, 40000, 2, 65535); SetHalvingVoiTable(r); },
         {{1000, 64716}, {20000, 49152}, {65535, 11851}}},
        {"VOI table of a loader, higher values darker", [](ImageRecord* r) { SetWindow(r, 0, 40000, 2, 0); SetHalvingVoiTable(r); },
         {{1000, 0}, {51070, 0}, {65535, 11848}}},
        {"VOI points of 12-bit data", [](ImageRecord* r) { SetWindow(r, 0, 4095, 2, 65535); r->bitsStored = 12; SetDefaultVoiPoints(r, 4096); },
         {{0, 65535}, {1364, 43692}, {2046, 32769}, {2728, 21846}, {3500, 9508}, {4095, 0}, {65535, 0}}},
        {"VOI points of 16-bit data", [](ImageRecord* r) { SetWindow(r, 0, 65535, 2, 65535); SetDefaultVoiPoints(r, 65536); },
         {{0, 65535}, {10923, 54613}, {21846, 43692}, {32769, 32769}, {43692, 21846}, {65535, 0}}},
        {"VOI points of 16-bit data, higher values darker", [](ImageRecord* r) { SetWindow(r, 0, 65535, 2, 0); SetDefaultVoiPoints(r, 65536); },
         {{0, 65535}, {21846, 43692}, {32769, 32769}, {65535, 0}}},
    };
}

TEST(BuildDisplayLut, TableEntriesOfEachCurve) {
    for (const WindowCase& c : EachCurveCases()) {
        SCOPED_TRACE(c.name);
        Record rec;
        c.set(rec.get());
        ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
        for (const auto& [raw, entry] : c.entries) EXPECT_EQ(rec->displayTable[raw], entry) << "raw value " << raw;
        // The build stores the width as maximum minus minimum, so the window -100..100 gives 200
        // although half of it lies below the raw values.
        EXPECT_EQ(rec->windowWidth, rec->windowMaximum - rec->windowMinimum);
    }
}

// A table built again over the one a page had (a page step) is the table built afresh: no entry
// of the old one is left, also where the window lies wholly outside the values.
TEST(BuildDisplayLut, ATableBuiltAgainIsTheFreshOne) {
    std::vector<WindowCase> cases = EachCurveCases();
    // The extra cases carry no expected entries, since this test only compares the rebuilt table
    // with a fresh one.
    cases.push_back({"window wholly below 0", [](ImageRecord* r) { SetWindow(r, -300, -100, 0, 65535); }, {}});
    cases.push_back({"window wholly above 65535", [](ImageRecord* r) { SetWindow(r, 70000, 80000, 1); }, {}});
    cases.push_back({"empty window", [](ImageRecord* r) { SetWindow(r, 700, 700); }, {}});
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Record fresh;
        c.set(fresh.get());
        ASSERT_EQ(view::BuildDisplayLut(fresh.get()), 1);
        Record again;
        SetWindow(again.get(), 0, 4095);
        ASSERT_EQ(view::BuildDisplayLut(again.get()), 1);
        // A pattern the first build did not leave: an entry the second build fails to write would
        // keep 0x5A5A and differ from the fresh table.
        std::fill(again->displayTable, again->displayTable + kDisplayTableEntries, std::uint16_t{0x5A5A});
        c.set(again.get());
        ASSERT_EQ(view::BuildDisplayLut(again.get()), 1);
        EXPECT_EQ(Table(again.get()), Table(fresh.get()));
    }
}

TEST(BuildDisplayLut, DefaultWindowIsLinearOverTheWholeRange) {
    Record rec;
    ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
    // The record's start window covers 0..65535 with inversion word 0, so each entry is the
    // mirrored raw value: 0 gives 65535 and 65535 gives 0.
    for (int x = 0; x < kDisplayTableEntries; ++x) ASSERT_EQ(rec->displayTable[x], 65535 - x) << x;
    EXPECT_EQ(rec->windowWidth, 65535);
    EXPECT_EQ(rec->voiTable, nullptr);  // only with the VOI-table flag
}

TEST(BuildDisplayLut, EmptyOrReversedWindowGivesZeros) {
    for (const auto& [minimum, maximum] : {std::pair{500, 500}, std::pair{2000, 1000}}) {
        SCOPED_TRACE(minimum);
        Record rec;
        SetWindow(rec.get(), 0, 4095);
        ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);  // a table to overwrite
        SetWindow(rec.get(), minimum, maximum, 0, 65535);
        // A marker value: for a window without a positive width the build still returns 1 and
        // zeroes the table, but leaves windowWidth alone. The inversion word 65535 does not turn
        // these zeros into 65535 either.
        rec->windowWidth = 1234;
        ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
        EXPECT_EQ(Table(rec.get()), std::vector<std::uint16_t>(kDisplayTableEntries, 0));
        EXPECT_EQ(rec->windowWidth, 1234);
    }
}

TEST(BuildDisplayLut, InversionWordFlipsEveryEntry) {
    for (int curve : {0, 1}) {
        Record plain, inverted;
        SetWindow(plain.get(), 300, 3000, curve, 0);
        SetWindow(inverted.get(), 300, 3000, curve, 65535);
        plain->shift = inverted->shift = 400;
        ASSERT_EQ(view::BuildDisplayLut(plain.get()), 1);
        ASSERT_EQ(view::BuildDisplayLut(inverted.get()), 1);
        // XOR with 0xFFFF equals 65535 minus the entry, so the flip is exact and brings no
        // rounding of its own: 32767 becomes 32768.
        for (int x = 0; x < kDisplayTableEntries; ++x)
            ASSERT_EQ(inverted->displayTable[x], plain->displayTable[x] ^ 0xFFFF) << "curve " << curve << " at " << x;
    }
}

// Pairs of settings that must give the same table.
TEST(BuildDisplayLut, EquivalentSettings) {
    struct Pair {
        const char* name;
        std::function<void(ImageRecord*)> a, b;
    };
    auto sCurve = [](ImageRecord* r) { SetWindow(r, 100, 3900, 1); r->shift = 300; };
    // Each lambda calls sCurve first and overrides fields afterwards, because SetWindow inside it
    // rewrites the curve type. The slope is scaled to the data's range: 12 bits have 4096 values,
    // 65536 / 4096 = 16, so slope 16 there acts like slope 1 on 16 bits. A largest value of 3000
    // is rounded up to the range 4096 and so scales the slope in the same way.
    const Pair pairs[] = {
        {"slope 0 counts as t = 1", [&](ImageRecord* r) { sCurve(r); r->slope = 0; },
         [&](ImageRecord* r) { sCurve(r); r->slope = 1; }},
        {"12 bits: slope divided by 16",
         [&](ImageRecord* r) { sCurve(r); r->bitsStored = 12; r->slope = 16; },
         [&](ImageRecord* r) { sCurve(r); r->slope = 1; }},
        {"largest value 3000 gives the range of 12 bits",
         [&](ImageRecord* r) { sCurve(r); r->largestPixelValue = 3000; r->slope = 48; },
         [&](ImageRecord* r) { sCurve(r); r->bitsStored = 12; r->slope = 48; }},
        {"largest value above 65536 counts as 16 bits",
         [&](ImageRecord* r) { sCurve(r); r->largestPixelValue = 70000; r->slope = 5; },
         [&](ImageRecord* r) { sCurve(r); r->slope = 5; }},
        {"bits stored above 16 counts as 16",
         [&](ImageRecord* r) { sCurve(r); r->bitsStored = 20; r->slope = 5; },
         [&](ImageRecord* r) { sCurve(r); r->bitsStored = 16; r->slope = 5; }},
        {"curve type 2 without VOI table is the S-curve", [&](ImageRecord* r) { sCurve(r); r->curveType = 2; }, sCurve},
        {"unknown curve type is the S-curve", [&](ImageRecord* r) { sCurve(r); r->curveType = 9; }, sCurve},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        Record a, b;
        p.a(a.get());
        p.b(b.get());
        ASSERT_EQ(view::BuildDisplayLut(a.get()), 1);
        ASSERT_EQ(view::BuildDisplayLut(b.get()), 1);
        EXPECT_EQ(Table(a.get()), Table(b.get()));
    }
    // And a slope that does matter: 16 on a 16-bit range is a different curve.
    Record a, b;
    sCurve(a.get());
    sCurve(b.get());
    b->slope = 16;
    EXPECT_TRUE(view::BuildDisplayLut(a.get()));
    EXPECT_TRUE(view::BuildDisplayLut(b.get()));
    EXPECT_NE(Table(a.get()), Table(b.get()));
}

TEST(BuildDisplayLut, VoiTableFromTheRisingPoints) {
    Record rec;
    SetWindow(rec.get(), 0, 40000, 2, 65535);
    SetVoiPoints(rec.get());
    ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
    ASSERT_NE(rec->voiTable, nullptr);
    // Between the first points the table rises by 20 per raw value, so 1 gives 20 and 500 gives
    // 10000. From raw value 2000 on it stays at 40000, also past the last point.
    const std::pair<int, int> expected[] = {{0, 0}, {1, 20}, {500, 10000}, {1500, 30000}, {2999, 40000},
                                            {3000, 40000}, {60000, 40000}, {65535, 40000}};
    for (const auto& [x, v] : expected) EXPECT_EQ(rec->voiTable[x], v) << x;

    // Up to six rising points count, the points the VOI curve window draws.
    Record six;
    SetWindow(six.get(), 0, 40000, 2, 65535);
    SetVoiPoints(six.get());
    six->voiPixelValues[4] = 4000;
    six->voiBrightnessValues[4] = 0;
    six->voiPixelValues[5] = 4000;
    six->voiBrightnessValues[5] = 0;
    six->voiPixelValues[6] = 5000;  // a seventh pair never counts
    six->voiBrightnessValues[6] = 9999;
    ASSERT_EQ(view::BuildDisplayLut(six.get()), 1);
    // Raw value 3500 lies halfway between the points (3000, 40000) and (4000, 0). The zero at 6000
    // shows that the seventh pair, with 9999 at 5000, is ignored.
    EXPECT_EQ(six->voiTable[3500], 20000);
    EXPECT_EQ(six->voiTable[4000], 0);
    EXPECT_EQ(six->voiTable[6000], 0);

    // Entry 0 keeps what it held; without the points flag the table is left as it is.
    rec->voiTable[0] = 77;
    ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
    EXPECT_EQ(rec->voiTable[0], 77);
    rec->useVoiPoints = 0;
    // A table made from the points again would hold 30000 here, so the 5 that stays proves the
    // build did not touch it.
    rec->voiTable[1500] = 5;
    ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
    EXPECT_EQ(rec->voiTable[1500], 5);
}

TEST(BuildDisplayLut, VoiPointsEndingAtZeroFillTheWholeTable) {
    Record rec;
    rec->voiTableFlag = 1;
    rec->useVoiPoints = 1;
    // With no pixel value above 0 there is no rising stretch, and the fourth brightness fills the
    // table, entry 0 included, whereas entry 0 keeps its content when the points rise.
    rec->voiBrightnessValues[3] = 1234;  // all pixel values 0
    ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
    for (int x = 0; x < kDisplayTableEntries; ++x) ASSERT_EQ(rec->voiTable[x], 1234) << x;
}

TEST(DisplayValueRange, FromBitsStoredOrLargestValue) {
    struct Case {
        int bitsStored, largest, range;
    };
    // Bits stored win over the largest value when they are not 0: 8 bits give 256 even beside
    // 70000, and more than 16 count as 16. With 0 bits the range is the next power of two not
    // below the largest value, at least 2 and at most 65536: 3 gives 4, 3000 gives 4096 and 4096
    // stays 4096. A largest value of 0 or less says nothing about the data and gives 65536.
    const Case cases[] = {{12, 0, 4096}, {16, 0, 65536}, {8, 70000, 256}, {0, 0, 65536}, {0, -5, 65536},
                          {0, 1, 2},     {0, 2, 2},      {0, 3, 4},     {0, 3000, 4096}, {0, 4096, 4096},
                          {0, 65536, 65536}, {0, 70000, 65536}, {0, 2147483647, 65536}, {17, 0, 65536}};
    for (const Case& c : cases) {
        ImageRecord r;
        r.bitsStored = static_cast<std::uint16_t>(c.bitsStored);
        r.largestPixelValue = c.largest;
        EXPECT_EQ(view::DisplayValueRange(&r), c.range) << c.bitsStored << " " << c.largest;
    }
}

}  // namespace
