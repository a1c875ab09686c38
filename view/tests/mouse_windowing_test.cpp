// The arithmetic of the mouse windowing: steps, limits and clamps of the three windowings, the
// window of an area, and the histogram panel's range, columns and lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "document/image_record.h"
#include "view/mouse_windowing.h"

namespace {

// A record that frees what it holds.
struct WindowingRecord : ImageRecord {
    WindowingRecord() { document::InitImageRecord(this); }
    ~WindowingRecord() { document::ReleaseImageRecord(this); }
};

struct MouseWindowCase {
    const char* what;
    int tool, bitsStored, sense;
    int minimum, maximum;
    int dx, dy;
    bool changed;
    int newMinimum, newMaximum, width, centre;
};

TEST(MouseWindowing, StepsLimitsAndClamps) {
    const MouseWindowCase cases[] = {
        {"widen", 1, 12, 64, 1000, 3000, 5, 0, true, 936, 3064, 2128, 2000},
        {"narrow", 1, 12, 64, 1000, 3000, -5, 2, true, 1064, 2936, 1872, 2000},
        {"raise", 1, 12, 64, 1000, 3000, 1, -5, true, 1064, 3064, 2000, 2064},
        {"lower", 1, 12, 64, 1000, 3000, 0, 5, true, 936, 2936, 2000, 1936},
        {"sense 16", 1, 12, 16, 1000, 3000, 5, 0, true, 744, 3256, 2512, 2000},
        {"sense 0 counts as 1", 1, 12, 0, 1000, 3000, 0, -1, true, 5096, 6143, 1047, 4095},
        {"windowing 2 ignores the sense", 2, 12, 16, 1000, 3000, 5, 0, true, 936, 3064, 2128, 2000},
        {"lower limit", 1, 12, 64, -2040, 100, 0, 5, true, -2047, 36, 2083, 0},
        {"upper limit", 1, 12, 64, 5000, 6100, 0, -5, true, 5064, 6143, 1079, 4095},
        {"maximum at least 1", 1, 12, 64, -2000, 30, 0, 5, true, -2047, 1, 2048, 0},
        {"narrowed past itself", 1, 12, 64, 2000, 2050, -5, 0, true, 1985, 1986, 1, 1985},
        {"width at most R", 1, 12, 64, -2000, 6100, 5, 0, true, -2047, 6143, 4096, 2048},
        {"windowing 2 keeps wider", 2, 12, 64, -2000, 6100, 5, 0, true, -2047, 6143, 8190, 2048},
        {"at the limits nothing changes", 1, 12, 64, -2047, 6143, 5, 0, false, -2047, 6143, 0, 0},
        {"no movement", 1, 12, 64, 1000, 3000, 0, 0, false, 1000, 3000, 0, 0},
        {"windowing 3 centre above", 3, 16, 64, 65000, 66000, 0, -5, true, 65034, 66034, 1000, 65534},
        {"windowing 3 centre below", 3, 16, 64, -600, 400, 0, 5, true, -812, 813, 1625, 0},
    };
    for (const MouseWindowCase& c : cases) {
        WindowingRecord r;
        r.bitsStored = static_cast<std::uint16_t>(c.bitsStored);
        r.xray = 1;
        r.windowMinimum = c.minimum;
        r.windowMaximum = c.maximum;
        r.storedGradation = 1;
        EXPECT_EQ(view::ApplyWindowingStep(&r, c.tool, c.dx, c.dy, c.sense), c.changed) << c.what;
        EXPECT_EQ(r.windowMinimum, c.newMinimum) << c.what;
        EXPECT_EQ(r.windowMaximum, c.newMaximum) << c.what;
        if (!c.changed) {
            EXPECT_EQ(r.storedGradation, 1) << c.what;
            continue;
        }
        EXPECT_EQ(r.storedGradation, 0) << c.what;
        EXPECT_EQ(r.windowWidth, c.width) << c.what;
        EXPECT_EQ(r.windowCentre, c.centre) << c.what;
    }
}

TEST(MouseWindowing, StepSizeOf12BitData) {
    WindowingRecord r;
    r.bitsStored = 12;
    EXPECT_EQ(view::WindowingStepSize(&r, view::kWindowing1, 64), 64);
    EXPECT_EQ(view::WindowingStepSize(&r, view::kWindowing1, -3), 4096);
    EXPECT_EQ(view::WindowingStepSize(&r, view::kWindowing3, 1), 64);
    EXPECT_EQ(view::WindowingStepSize(&r, view::kWindowing1, 100000), 1);
}

TEST(MouseWindowing, InterceptAndSignedOffsetMoveTheCentre) {
    WindowingRecord r;
    r.bitsStored = 12;
    r.rescaleIntercept = -1024.0;
    r.windowMinimum = 1000;
    r.windowMaximum = 3000;
    ASSERT_TRUE(view::ApplyWindowingStep(&r, view::kWindowing1, 5, 0, 64));
    EXPECT_EQ(r.windowCentre, 976);  // not an X-ray image: 2000 - 1024
    r.xray = 1;
    ASSERT_TRUE(view::ApplyWindowingStep(&r, view::kWindowing1, 5, 0, 64));
    EXPECT_EQ(r.windowCentre, 2000);

    WindowingRecord s;
    s.xray = 1;
    s.bitsStored = 16;
    s.signedPixels = 1;
    s.windowMinimum = 32000;
    s.windowMaximum = 34000;
    ASSERT_TRUE(view::ApplyWindowingStep(&s, view::kWindowing2, 5, 0, 64));
    EXPECT_EQ(s.windowMinimum, 30976);
    EXPECT_EQ(s.windowCentre, 232);  // 33000 - 32768
    s.windowMinimum = 100;
    s.windowMaximum = 2000;
    ASSERT_TRUE(view::ApplyWindowingStep(&s, view::kWindowing2, 5, 0, 64));
    EXPECT_EQ(s.windowCentre, 0);  // below the offset: clamped
}

// A raw record of w x h with the values given, row by row.
void WindowingRawRecord(ImageRecord* r, int w, int h, const std::vector<std::uint16_t>& values) {
    r->width = r->tileWidth = w;
    r->height = r->tileHeight = h;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(values.size() * sizeof(std::uint16_t)));
    std::memcpy(r->rawBuffer, values.data(), values.size() * sizeof(std::uint16_t));
}

TEST(MouseWindowing, AreaRangeOfTheProcessedElseTheRawBuffer) {
    WindowingRecord r;
    WindowingRawRecord(&r, 4, 3, {1, 2, 3, 4, 50, 60, 70, 80, 9, 10, 11, 12});
    int lo = 0, hi = 0;
    ASSERT_TRUE(view::AreaValueRange(&r, 2, 2, 1, 0, &lo, &hi));  // corners in any order
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 70);
    ASSERT_TRUE(view::AreaValueRange(&r, -5, -5, 100, 100, &lo, &hi));  // clamped to the image
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 80);
    r.processedBuffer = static_cast<std::uint16_t*>(std::malloc(12 * sizeof(std::uint16_t)));
    for (int i = 0; i < 12; ++i) r.processedBuffer[i] = static_cast<std::uint16_t>(500 + i);
    ASSERT_TRUE(view::AreaValueRange(&r, 1, 1, 2, 1, &lo, &hi));
    EXPECT_EQ(lo, 505);
    EXPECT_EQ(hi, 506);
    WindowingRecord empty;
    empty.width = empty.height = 4;
    EXPECT_FALSE(view::AreaValueRange(&empty, 0, 0, 1, 1, &lo, &hi));
}

TEST(MouseWindowing, HistogramRangeUnsignedAndSigned) {
    WindowingRecord r;
    WindowingRawRecord(&r, 4, 1, {0, 10, 500, 1000});
    r.bitsStored = 12;
    r.windowMinimum = 0;
    r.windowMaximum = 1000;
    view::HistogramPanel p;
    ASSERT_TRUE(view::ComputeHistogramPanel(&r, view::kWindowing1, 100, &p));
    EXPECT_EQ(p.start, 0);
    EXPECT_EQ(p.span, 1024);
    EXPECT_EQ(p.smallest, 0);
    EXPECT_EQ(p.largest, 1000);
    EXPECT_EQ(p.minimumX, 5);
    EXPECT_EQ(p.maximumX, 105);
    EXPECT_EQ(p.centreX, 55);
    ASSERT_EQ(p.heights.size(), 100u);
    // 0 and 10 share no column (10 per column); the fullest column is drawn full height.
    EXPECT_EQ(p.heights[0], 100);
    EXPECT_EQ(p.heights[1], 100);
    EXPECT_EQ(p.heights[50], 100);
    EXPECT_EQ(p.heights[2], 0);
    ASSERT_TRUE(view::ComputeHistogramPanel(&r, view::kWindowing2, 100, &p));
    EXPECT_EQ(p.span, 4096);  // R

    WindowingRecord s;
    WindowingRawRecord(&s, 3, 1, {32768 - 300, 32768, 32768 + 1000});
    s.signedPixels = 1;
    s.windowMinimum = 32000;
    s.windowMaximum = 33000;
    ASSERT_TRUE(view::ComputeHistogramPanel(&s, view::kWindowing1, 64, &p));
    EXPECT_EQ(p.start, 32768 - 1024);
    EXPECT_EQ(p.span, 2048);
    EXPECT_EQ(p.minimumX, 5 + (32000 - 31744) / 32);
}

TEST(MouseWindowing, HistogramAdjustsAnEmptyWindowAndStaysInsideThePage) {
    WindowingRecord r;
    // The tile fields claim three tiles; the buffer holds one page of 2 x 2.
    WindowingRawRecord(&r, 2, 2, {7, 7, 7, 9});
    r.tileCount = 3;
    r.largestPixelValue = 9;
    r.windowMinimum = 20;
    r.windowMaximum = 0;
    view::HistogramPanel p;
    ASSERT_TRUE(view::ComputeHistogramPanel(&r, view::kWindowing1, 16, &p));
    EXPECT_EQ(r.windowMaximum, 9);
    EXPECT_EQ(r.windowMinimum, 8);
    std::uint64_t total = 0;
    for (int v = 0; v < 65536; ++v) total += r.histogram[v];
    EXPECT_EQ(total, 4u);
    EXPECT_EQ(r.histogram[7], 3u);
    EXPECT_FALSE(view::ComputeHistogramPanel(&r, view::kWindowing1, 0, &p));  // no panel below 1 column
}

}  // namespace
