/*
 * Checks the text strips burnt into raw pixels and the search that finds them again in a shown
 * image. Most tests build a record filled with one value, burn into it, and compare the changed
 * rows or single pixels with the expected strip. Glyph shapes are not stored here: they come from
 * rendering the same text with RenderTextStrip and mapping its grey levels to pixel values. The
 * last test moves the burnt image into an 8-bit display image, optionally through a JPEG file,
 * before it asks for the strip heights.
 */
#include "processing/burn_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/testsupport/test_support.h"

namespace {

using processing::BurnExposureIndex;
using processing::BurnTextLine;
using processing::RenderTextStrip;

// The fill lies outside the range from kLow to kHigh, so a burnt pixel can never pass for an
// untouched one.
constexpr std::uint16_t kFill = 5000, kLow = 100, kHigh = 4000;

using kvtest::OwnedRecord;

// The two limits set here are the values that the burnt text and its ground are expected to take.
// The pixels come from malloc, matching the std::free in the last test.
OwnedRecord MakeImage(int width, int height) {
    OwnedRecord r(new ImageRecord);
    r->xray = 1;
    r->width = width;
    r->height = height;
    r->smallestPixelValue = kLow;
    r->largestPixelValue = kHigh;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(n * sizeof(std::uint16_t)));
    for (std::size_t i = 0; i < n; ++i) r->rawBuffer[i] = kFill;
    return r;
}

std::uint16_t At(const ImageRecord* r, int x, int y) { return r->rawBuffer[static_cast<std::size_t>(y) * r->width + x]; }

// Rows that hold any pixel other than the fill.
std::vector<int> ChangedRows(const ImageRecord* r) {
    // Rows come out ascending and once each, as the scan leaves a row at its first changed pixel;
    // this allows a direct comparison with Range.
    std::vector<int> rows;
    for (int y = 0; y < r->height; ++y)
        for (int x = 0; x < r->width; ++x)
            if (At(r, x, y) != kFill) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// Both ends are included: Range(84, 99) has 16 entries.
std::vector<int> Range(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
}

// A text line is 16 rows high, so at height 100 the bottom one starts at 100 - 16 = 84. An image
// of 10 rows is covered completely, whichever edge is asked for.
TEST(BurnTextLine, WritesExactlyTheStripInMinimumAndMaximum) {
    struct Case {
        const char* name;
        int height;
        int top;
        int first, last;
    } cases[] = {
        {"top line", 100, 1, 0, 15},
        {"bottom line", 100, 0, 84, 99},
        {"bottom of an image lower than the strip", 10, 0, 0, 9},
        {"top of an image lower than the strip", 10, 1, 0, 9},
    };
    for (const auto& c : cases) {
        auto rec = MakeImage(120, c.height);
        BurnTextLine(rec.get(), "Meier, Anna 01.02.1950", c.top);
        EXPECT_EQ(ChangedRows(rec.get()), Range(c.first, c.last)) << c.name;
        int glyph = 0;
        for (int y = c.first; y <= c.last; ++y)
            for (int x = 0; x < 120; ++x) {
                const std::uint16_t v = At(rec.get(), x, y);
                EXPECT_TRUE(v == kLow || v == kHigh) << c.name << " at " << x << "," << y;
                // Counting the dark pixels proves that text was drawn; a strip filled with kHigh
                // alone would pass the two-value check.
                glyph += v == kLow;
            }
        EXPECT_GT(glyph, 20) << c.name;
    }
}

TEST(BurnTextLine, EmptyTextFillsTheStripWithTheMaximum) {
    auto rec = MakeImage(50, 40);
    BurnTextLine(rec.get(), "", 0);
    // The strip begins at 40 - 16 = 24 and is filled across the full width even without glyphs.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(At(rec.get(), x, y), y >= 24 ? kHigh : kFill) << x << "," << y;
}

TEST(BurnTextLine, GlyphsFollowTheRenderedStrip) {
    auto rec = MakeImage(200, 30);
    BurnTextLine(rec.get(), "\xc4rztin M\xfcller", 1);  // 1252 umlauts
    std::vector<std::uint8_t> strip;
    ASSERT_TRUE(RenderTextStrip("\xc4rztin M\xfcller", 14, 200, 16, 0, false, &strip));
    // The strip is rendered as wide as the image, so both share x and y. Only full 255 counts as
    // glyph; any other level must have become the maximum.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(At(rec.get(), x, y), strip[y * 200 + x] == 255 ? kLow : kHigh) << x << "," << y;
}

// The index strip has 32 rows and ends where the 16-row bottom line begins: 100 - 16 - 32 = 52 is
// its first row, 83 its last.
TEST(BurnExposureIndex, CentredBoxAboveTheBottomLine) {
    auto rec = MakeImage(200, 100);
    std::strcpy(rec->EUNIT, "S");
    std::strcpy(rec->SWERT, "200");
    BurnExposureIndex(rec.get());
    std::vector<int> rows = ChangedRows(rec.get());
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), 52);
    EXPECT_LE(rows.back(), 83);
    EXPECT_EQ(rows.front(), 52);  // the cell starts at the strip's first row

    // The text is "S200" centred on x = 100: the box in the maximum, glyphs in 0, the rest kept.
    std::vector<std::uint8_t> strip;
    // The ground level 128 differs from the box (0) and the glyphs (255), which lets the loop
    // below tell pixels that must stay unchanged from those of the box.
    ASSERT_TRUE(RenderTextStrip("S200", 30, 200, 32, 128, true, &strip));
    int left = 200, right = -1, zeros = 0;
    for (int y = 52; y <= 83; ++y)
        for (int x = 0; x < 200; ++x) {
            const std::uint8_t s = strip[(y - 52) * 200 + x];
            const std::uint16_t expected = s == 255 ? 0 : s == 0 ? kHigh : kFill;
            ASSERT_EQ(At(rec.get(), x, y), expected) << x << "," << y;
            // Everything that is not ground widens the box's extent, which the checks after the
            // loop use for centring and for free margins on both sides.
            if (s != 128) left = std::min(left, x), right = std::max(right, x);
            zeros += s == 255;
        }
    EXPECT_GT(zeros, 30);
    // Halving in whole pixels can shift the centre by one, hence the tolerance. A box from 60 to
    // 139 gives (60 + 139 + 1) / 2 = 100.
    EXPECT_LE(std::abs((left + right + 1) / 2 - 100), 1);
    EXPECT_GT(left, 0);
    EXPECT_LT(right, 199);
}

// A unit without a number must not leave even an empty box in the image.
TEST(BurnExposureIndex, NothingWithoutAValue) {
    auto rec = MakeImage(200, 100);
    std::strcpy(rec->EUNIT, "S");
    BurnExposureIndex(rec.get());
    EXPECT_TRUE(ChangedRows(rec.get()).empty());
}

TEST(BurnExposureIndex, LowImagesAreClipped) {
    auto rec = MakeImage(200, 40);  // strip rows -8 … 23
    std::strcpy(rec->SWERT, "1234");
    BurnExposureIndex(rec.get());
    const std::vector<int> rows = ChangedRows(rec.get());
    ASSERT_FALSE(rows.empty());
    // The strip's first 8 rows fall above the image, so the visible part has to start at row 0
    // rather than be moved down.
    EXPECT_EQ(rows.front(), 0);
    EXPECT_LE(rows.back(), 23);

    // Here the strip would span rows 10 - 48 = -38 to -7, so no row is left to write.
    auto tiny = MakeImage(200, 10);  // the strip lies wholly above the image
    std::strcpy(tiny->SWERT, "1234");
    BurnExposureIndex(tiny.get());
    EXPECT_TRUE(ChangedRows(tiny.get()).empty());
}

// Both a record with a null pixel buffer and a null record must be accepted without a write or an
// allocation.
TEST(BurnIn, RecordsWithoutPixelsAreLeftAlone) {
    OwnedRecord rec(new ImageRecord);
    std::strcpy(rec->SWERT, "1");
    BurnTextLine(rec.get(), "x", 1);
    BurnExposureIndex(rec.get());
    BurnTextLine(nullptr, "x", 1);
    BurnExposureIndex(nullptr);
    EXPECT_EQ(rec->rawBuffer, nullptr);
}

// Burnt strips are found in the shown image of a received copy, also when a lossy compression
// on the way left their two values only nearly; ordinary image rows are no strip, before the
// compression and after: greys that spread, and a bright structure on a dark ground (the ring of
// a section reaching into the strips' rows).
TEST(BurntRows, FoundThroughALossyCompressionAndNotInOrdinaryRows) {
    // kBurnt and kGreys share the same grey ground, so the burnt strips are the only difference
    // between them; kRing has its own picture.
    enum class Content { kBurnt, kGreys, kRing };
    kvtest::TempFolder folder;
    for (const Content content : {Content::kBurnt, Content::kGreys, Content::kRing})
        for (const bool lossy : {false, true}) {
            const bool burnt = content == Content::kBurnt;
            SCOPED_TRACE(std::string(burnt ? "burnt" : content == Content::kGreys ? "greys" : "ring") +
                         (lossy ? ", lossy" : ""));
            auto rec = MakeImage(420, 180);
            for (int y = 0; y < rec->height; ++y)
                for (int x = 0; x < rec->width; ++x) {
                    // r is 1 on an ellipse around (210, 90) that reaches from row 6 to row 174,
                    // and so into the rows where the top and bottom strips would lie.
                    const double dx = (x - 210.0) / 150.0, dy = (y - 90.0) / 84.0, r = dx * dx + dy * dy;
                    // The ring and its surroundings use exactly the two strip values, the hardest
                    // case to tell from burnt text.
                    const int ring = r > 1.0 ? kLow : r > 0.8 ? kHigh : 1800 + static_cast<int>(200 * std::sin(x / 9.0));
                    // The ramp runs from 1000 to 2596 and the wave adds at most 300 either way, so
                    // the greys stay between kLow and kHigh.
                    const int greys = 1000 + x * 1600 / rec->width + static_cast<int>(300 * std::sin(y / 7.0 + x / 31.0));
                    rec->rawBuffer[static_cast<std::size_t>(y) * rec->width + x] =
                        static_cast<std::uint16_t>(content == Content::kRing ? ring : greys);
                }
            if (burnt) {
                BurnTextLine(rec.get(), "KOLVANTO  Praxis Dr. Muster", 1);
                BurnTextLine(rec.get(), "Muster, Max  24.12.1958  Thorax p.a.", 0);
                std::strcpy(rec->EUNIT, "S");
                std::strcpy(rec->SWERT, "200");
                BurnExposureIndex(rec.get());
            }
            // The shown image as the received copy has it: 8-bit greys, no raw acquisition.
            imaging::ImageHandle shown = 0;
            ASSERT_EQ(imaging::CreateImage(rec->width, rec->height, 8, &shown), imaging::kOk);
            std::vector<std::uint8_t> greys(static_cast<std::size_t>(rec->width) * rec->height);
            // Scaling by kHigh maps 4000 to 255 and 100 to 6, so strip ground and glyphs stay far
            // apart in 8 bits.
            for (std::size_t i = 0; i < greys.size(); ++i)
                greys[i] = static_cast<std::uint8_t>(std::min<int>(255, rec->rawBuffer[i] * 255 / kHigh));
            ASSERT_EQ(imaging::WritePixelRect(shown, imaging::Rect{0, 0, rec->width - 1, rec->height - 1}, greys.data()),
                      imaging::kOk);
            if (lossy) {
                const std::string file = folder / "received.jpg";
                ASSERT_EQ(imaging::SaveImage(shown, file, imaging::kSaveJpeg), imaging::kOk);
                // The handle is released before the load stores a new one in the same variable;
                // otherwise the first image would leak.
                imaging::DeleteImage(shown);
                shown = 0;
                ASSERT_EQ(imaging::LoadImageFile(file, &shown), imaging::kOk);
            }
            rec->displayImage = shown;
            // Without raw pixels the row search has only the display image to go by. The pointer
            // is cleared so that the record holds no freed memory.
            std::free(rec->rawBuffer);
            rec->rawBuffer = nullptr;
            EXPECT_EQ(processing::BurntTopRows(rec.get()), burnt ? 16 : 0);
            // The foot holds the 16-row bottom line and the 32-row index strip above it, together
            // 48; the top has a single line of 16.
            EXPECT_EQ(processing::BurntFootRows(rec.get()), burnt ? 48 : 0);
            imaging::DeleteImage(shown);
            // The image is already deleted, so the record must not keep its handle.
            rec->displayImage = 0;
        }
}

}  // namespace
