// The raw-data profiles apart from their windows: the value scale, the placement beside the
// picked column or row, the polyline read only inside the current page, and the readout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "document/image_record.h"
#include "measure/raw_profile.h"

namespace raw_profile_test {

using measure::ProfileAxis;

class RawProfileTest : public ::testing::Test {
protected:
    void SetUp() override { document::InitImageRecord(&record); }
    void TearDown() override { document::ReleaseImageRecord(&record); }
    // A raw buffer of exactly the given pages (the sanitizer sees every read past it); page k
    // holds value(x, y) + 1000 * k.
    template <typename F>
    void Raw(int w, int h, int pages, F value) {
        record.width = w;
        record.height = h;
        record.pageCount = pages;
        record.rawBuffer = static_cast<std::uint16_t*>(std::malloc(sizeof(std::uint16_t) * w * h * pages));
        for (int k = 0; k < pages; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    record.rawBuffer[(static_cast<std::size_t>(k) * h + y) * w + x] = static_cast<std::uint16_t>(value(x, y) + 1000 * k);
    }
    ImageRecord record;
};

TEST_F(RawProfileTest, ValueScaleFitsTheLargestValue) {
    const struct {
        int largest;
        double scale;
    } cases[] = {{4095, 16.0}, {4096, 16.0}, {4097, 32.0}, {0, 2.0 / 256}, {65535, 256.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.largest);
        document::ReleaseImageRecord(&record);
        document::InitImageRecord(&record);
        Raw(8, 8, 1, [&](int x, int y) { return x == 5 && y == 6 ? c.largest : 0; });
        EXPECT_DOUBLE_EQ(measure::ProfileValueScale(&record), c.scale);
    }
    // Under a processed page the raw values count too.
    record.processedBuffer = static_cast<std::uint16_t*>(std::calloc(64, sizeof(std::uint16_t)));
    record.processedBuffer[3] = 100;
    EXPECT_DOUBLE_EQ(measure::ProfileValueScale(&record), 256.0);
    document::ReleaseImageRecord(&record);
    document::InitImageRecord(&record);
    EXPECT_EQ(measure::ProfileValueScale(&record), 0.0);  // no pixel data
}

TEST_F(RawProfileTest, PlacementBesideThePickedPlace) {
    measure::ProfileMetrics m;
    m.frame = m.verticalFrame = 4;
    m.caption = 23;
    m.fullWidth = 1280;
    m.fullHeight = 1001;
    // Column profile: right of the column, or left of it when it would leave the screen.
    auto r = measure::ProfilePlacement(ProfileAxis::Column, 900, 100, 600, m);
    EXPECT_EQ(r.x, 910);
    EXPECT_EQ(r.y, 100 - 23 - 4 - 2);
    EXPECT_EQ(r.width, 269);
    EXPECT_EQ(r.height, 600 + 2 * 27);
    r = measure::ProfilePlacement(ProfileAxis::Column, 1000, 100, 600, m);
    EXPECT_EQ(r.x, 1000 - 279);
    // Line profile: below the row, or above it near the bottom.
    r = measure::ProfilePlacement(ProfileAxis::Line, 50, 400, 700, m);
    EXPECT_EQ(r.x, 50 - 4 - 3);
    EXPECT_EQ(r.y, 410);
    EXPECT_EQ(r.width, 700 + 8 + 4);
    EXPECT_EQ(r.height, 2 * 27 + 260);
    r = measure::ProfilePlacement(ProfileAxis::Line, 50, 800, 700, m);
    EXPECT_EQ(r.y, 800 - (8 + 290) - 23);
}

TEST_F(RawProfileTest, PolylineOfTheCurrentPageInsideTheBuffer) {
    Raw(100, 50, 2, [](int x, int y) { return 16 * (x + y); });
    record.currentPage = 1;
    measure::ProfileFrame frame;
    ASSERT_TRUE(measure::ProfileFrameOf(&record, false, &frame));
    // A view wider and taller than the image: column 150 and rows up to 700 were picked.
    int x = 150, y0 = -3, y1 = 700;
    measure::ClampProfileRange(ProfileAxis::Column, frame, &x, &y0, &y1);
    EXPECT_EQ(x, 99);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 49);
    const auto column = measure::ProfilePolyline(ProfileAxis::Column, frame, 150, 0, 700, 2.0, 16.0);
    ASSERT_EQ(column.size(), 51u);
    // Row 10 of column 99 on page 1: 16 * 109 + 1000 = 2744, 258 - 171 = 87, at 10 * 2 + 3.
    EXPECT_EQ(column[11].x, 258 - (16 * 109 + 1000) / 16);
    EXPECT_EQ(column[11].y, 23);
    EXPECT_EQ(column[0].y, 3);
    const auto line = measure::ProfilePolyline(ProfileAxis::Line, frame, 80, -5, 400, 0.5, 16.0);
    ASSERT_EQ(line.size(), 101u);
    EXPECT_EQ(line[101 - 1].x, static_cast<int>(99 * 0.5) + 3);
    EXPECT_EQ(line[100].y, 258 - (16 * (99 + 49) + 1000) / 16);
}

TEST_F(RawProfileTest, ReadoutFollowsTheValueAxis) {
    const struct {
        ProfileAxis axis;
        int px, py;
        int offset;
        int position;
        long value;
    } cases[] = {
        {ProfileAxis::Column, 3, 42, 0, 20 + 20, 4095},           // left edge: top of the range
        {ProfileAxis::Column, 259, 42, 0, 40, 0},                  // x 259 or beyond: 0
        {ProfileAxis::Column, 400, 42, 0, 40, 0},
        {ProfileAxis::Column, 131, 2, 0, 20, 2047},                // the middle; row at the top
        {ProfileAxis::Column, 131, 9000, 0, 20 + 300, 2047},       // position kept to the plot
        {ProfileAxis::Column, 3, 42, 32768, 40, 4095 - 32768},     // signed values shift down
        {ProfileAxis::Line, 42, 3, 0, 40, 4095},
        {ProfileAxis::Line, 42, 259, 0, 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
        const auto r = measure::ProfileReadingAt(c.axis, c.px, c.py, 600, 2.0, 20, 16.0, c.offset);
        EXPECT_EQ(r.position, c.position);
        EXPECT_EQ(r.value, c.value);
    }
    EXPECT_EQ(measure::ProfileReadoutText(3, 259, 4095), "[0003:0259] = 4095");
    EXPECT_EQ(measure::ProfileReadoutText(12, 7, -32768), "[0012:0007] = -32768");
}

}  // namespace raw_profile_test
