/*
 * Checks the 16-bit image filters, the 8-bit display sharpening and the one-dimensional running
 * median against small hand-worked results, a slow sorted-window median and random images. The
 * image tests build a record with MakeRecord, call a filter, then compare copies taken by RawPage
 * and Processed: results go to processedBuffer while rawBuffer must stay as it was. A filter reads
 * processedBuffer once it exists, so a test that needs a fresh start builds a new record.
 * Rectangles are given as x0, y0, x1, y1 with both ends included. The thread count and the
 * progress sink outlive a test, so the tests that change them set them again at the end.
 */
#include "processing/spatial_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "document/image_record.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "shell/progress_status.h"

namespace {

using namespace processing;
using namespace imaging;
using Pixels = std::vector<std::uint16_t>;

// Kernel 0.3 mm at 100 µm per pixel gives k = 3, 0.5 mm gives 5, and so on.
constexpr double kPixelSize = 100.0;
// Gives the kernel in millimetres for a width of k pixels, valid only with kPixelSize: 0.5 mm at
// 100 µm is 5 pixels.
double KernelFor(int k) { return k / 10.0; }

using kvtest::OwnedRecord;

// Builds an uncompressed record whose pages lie one after another in a single raw buffer. The
// processed buffer is left alone, so the first filter call starts from the raw pixels.
OwnedRecord MakeRecord(int width, int height, const Pixels& values, int pages = 1) {
    OwnedRecord r(new ImageRecord);
    // The 16-bit filters refuse a record that is neither X-ray nor has a 16-bit plane, so this
    // flag lets the test images through.
    r->xray = 1;
    r->width = width;
    r->height = height;
    r->pixelSize = kPixelSize;
    r->pageCount = pages;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(n * pages * sizeof(std::uint16_t)));
    // The values repeat until all pages are full: {700} gives a flat image, and six values for a 3
    // × 1 image of two pages fill each page with its own three. The list must not be empty, since
    // its size is the divisor.
    for (std::size_t i = 0; i < n * pages; ++i) r->rawBuffer[i] = values[i % values.size()];
    return r;
}

// Copies one page, so a snapshot taken before a filter call can be compared with the buffer
// afterwards. The page number must be below the page count.
Pixels RawPage(const ImageRecord* r, int page = 0) {
    const std::size_t n = static_cast<std::size_t>(r->width) * r->height;
    return Pixels(r->rawBuffer + page * n, r->rawBuffer + (page + 1) * n);
}

// The processed buffer holds a single page, whichever page was filtered, so no page offset is
// added. Without a buffer the result is empty, which differs from the expected pixels and fails
// the comparison instead of reading through null.
Pixels Processed(const ImageRecord* r) {
    if (!r->processedBuffer) return {};
    return Pixels(r->processedBuffer, r->processedBuffer + static_cast<std::size_t>(r->width) * r->height);
}

// A fixed seed makes a failure repeatable and lets two records start from equal pixels. The upper
// bound top is itself a possible value.
Pixels RandomPixels(std::size_t n, unsigned seed, int top = 65535) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(0, top);
    Pixels p(n);
    for (auto& v : p) v = static_cast<std::uint16_t>(dist(gen));
    return p;
}

// The median as the border rule defines it, window by window.
Pixels ReferenceMedian(const Pixels& src, int width, int height, int k, int x0, int y0, int x1, int y1) {
    // Starting from a copy keeps the pixels outside the rectangle. The windows below read src,
    // never out, so a median already written cannot enter a later window.
    Pixels out = src;
    const int half = (k - 1) / 2;
    // A coordinate outside the rectangle is replaced by the pixel's own coordinate, for rows and
    // columns separately. With k = 5 and x0 = 0, the window at x = 1 reads columns 1, 0, 1, 2, 3.
    // The limits are those of the rectangle, not of the image, so pixels beside a partial
    // rectangle are not read.
    auto sub = [](int p, int own, int lo, int hi) { return p < lo || p > hi ? own : p; };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            std::vector<std::uint16_t> w;
            for (int j = -half; j <= half; ++j)
                for (int i = -half; i <= half; ++i)
                    w.push_back(src[sub(y + j, y, y0, y1) * width + sub(x + i, x, x0, x1)]);
            // The window holds k × k values, an odd count, so the element at half the size is the
            // exact middle: index 4 of 9 for k = 3.
            std::sort(w.begin(), w.end());
            out[y * width + x] = w[w.size() / 2];
        }
    (void)height;
    return out;
}

// Conversion goes from millimetres to pixels, then to an odd count between 3 and 255. For example,
// 0.4 mm at 100 µm is 4 pixels and becomes 5. Zero and negative kernels end at 3, and 1e300 must
// end at 255 although the pixel count fits no integer type.
TEST(FilterKernelSize, MillimetresToOddPixelCounts) {
    struct Case {
        double kernel, pixelSize;
        int expected;
    } cases[] = {
        {1.0, 100, 11},  // 10 raised to odd
        {0.1, 100, 3},   // 1 raised to the smallest kernel
        {2.0, 0, 21},    // uncalibrated: 0.1 mm per pixel
        {25.5, 50, 255},  // 510 kept at 255
        {0.5, 100, 5},   {0.4, 100, 5},  {0.0, 100, 3}, {-3.0, 100, 3}, {1e300, 100, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterKernelSize(c.kernel, c.pixelSize), c.expected) << c.kernel << " mm at " << c.pixelSize;
}

// Every 16-bit filter refuses the same bad calls and leaves the record as it was.
TEST(SpatialFilters, RefusedCallsChangeNothing) {
    using Call = std::function<int(ImageRecord*, int, int, int, int)>;
    // The wrappers give the filters one common signature, with the other arguments fixed at valid
    // values, so a refusal can only come from the record or the rectangle.
    const std::vector<std::pair<const char*, Call>> filters = {
        {"UnsharpMask", [](ImageRecord* r, int a, int b, int c, int d) { return UnsharpMask(r, 0.3, 1, a, b, c, d); }},
        {"BoxMeanFilter", [](ImageRecord* r, int a, int b, int c, int d) { return BoxMeanFilter(r, 0.3, a, b, c, d); }},
        {"SubtractBackground",
         [](ImageRecord* r, int a, int b, int c, int d) { return SubtractBackground(r, 0.3, 1, a, b, c, d, 100); }},
        {"MedianFilter", [](ImageRecord* r, int a, int b, int c, int d) { return MedianFilter(r, 0.3, a, b, c, d); }},
        {"AdaptiveFilter",
         [](ImageRecord* r, int a, int b, int c, int d) { return AdaptiveFilter(r, 0.3, 1, a, b, c, d); }},
        {"HarmonizeImage", [](ImageRecord* r, int a, int b, int c, int d) { return HarmonizeImage(r, a, b, c, d); }},
    };
    for (const auto& [name, filter] : filters) {
        // The largest valid rectangle of this 4 × 3 image is 0, 0, 3, 2; the calls below each step
        // just outside it.
        auto rec = MakeRecord(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        const Pixels raw = RawPage(rec.get());
        const int largest = rec->largestPixelValue;
        EXPECT_EQ(filter(rec.get(), 0, 0, 4, 2), -1) << name << ": x1 equal to the width";
        EXPECT_EQ(filter(rec.get(), 0, 0, 3, 3), -1) << name << ": y1 equal to the height";
        EXPECT_EQ(filter(rec.get(), -1, 0, 3, 2), -1) << name << ": negative x0";
        EXPECT_EQ(filter(nullptr, 0, 0, 3, 2), -1) << name;
        // From here the rectangle is valid, so the refusal depends on the kind of image alone.
        rec->xray = 0;
        EXPECT_EQ(filter(rec.get(), 0, 0, 3, 2), -1) << name << ": neither X-ray nor deep grey DICOM";
        // Checked before the accepted call below, which creates the buffer: a refused call must
        // not even allocate it.
        EXPECT_EQ(rec->processedBuffer, nullptr) << name;
        EXPECT_EQ(RawPage(rec.get()), raw) << name;
        EXPECT_EQ(rec->largestPixelValue, largest) << name;
        rec->has16BitPlane = 1;  // a grey DICOM image of more than 8 bits is accepted
        // The same rectangle now succeeds on the same record, which shows that the earlier
        // refusals left it usable.
        EXPECT_EQ(filter(rec.get(), 0, 0, 3, 2), 0) << name;
        EXPECT_EQ(RawPage(rec.get()), raw) << name << ": raw buffer untouched";
    }
}

// A column slid in keeps the substitution it was computed with; rows follow the plain rule.
TEST(BoxMeanFilter, BorderRuleWithSlidingColumnSums) {
    // With k = 5 the first window of the row is 0 0 0 10 20, mean 6. Sliding to x = 1 drops one 0
    // and adds 30, giving 60 / 5 = 12, because the column left of the image still counts as 0 and
    // not as the new pixel's own 10. At x = 5 the window is 30 40 50 40 50, mean 42, since the
    // column that entered at x = 4 keeps the value 40.
    const Pixels ramp = {0, 10, 20, 30, 40, 50};
    struct Case {
        const char* name;
        int width, height, x0, y0, x1, y1;
        Pixels expected;
    } cases[] = {
        // Plain rule R would give 14 at x = 1 and 44 at x = 5.
        {"along a row", 6, 1, 0, 0, 5, 0, {6, 12, 20, 30, 36, 42}},
        {"down a column", 1, 6, 0, 0, 0, 5, {6, 14, 20, 30, 36, 44}},
        {"a part of the row; outside kept", 6, 1, 1, 0, 4, 0, {0, 16, 22, 26, 32, 50}},
    };
    // The part from 1 to 4 shows that the rule works from the rectangle's edge: x = 1 averages 10
    // 10 10 20 30 to 16, without reading the 0 beside it.
    for (const auto& c : cases) {
        auto rec = MakeRecord(c.width, c.height, ramp);
        ASSERT_EQ(BoxMeanFilter(rec.get(), KernelFor(5), c.x0, c.y0, c.x1, c.y1), 0) << c.name;
        EXPECT_EQ(Processed(rec.get()), c.expected) << c.name;
        EXPECT_EQ(RawPage(rec.get()), ramp) << c.name;
    }
}

TEST(BoxMeanFilter, WorksOnTheCurrentPage) {
    auto rec = MakeRecord(3, 1, {9, 9, 9, 30, 60, 90}, 2);
    // Page 0 is all 9, so reading the wrong page would give 9 everywhere.
    rec->currentPage = 1;
    ASSERT_EQ(BoxMeanFilter(rec.get(), KernelFor(3), 0, 0, 2, 0), 0);
    // x = 0: 30 30 60 -> 40; x = 1: 60; x = 2: 60 90 90 -> 80.
    EXPECT_EQ(Processed(rec.get()), (Pixels{40, 60, 80}));
}

// Only the centre pixel is checked, as its 3 × 3 window lies wholly inside the image and no border
// rule applies. The mean is cut to an integer: 8 × 888 + 1000 = 8104, and 8104 / 9 gives 900. The
// centre is then 100 above it, which multiplier 1 adds in full and 0.5 adds by half. Near the top,
// 65500 + 100 would pass 65535 and is clamped, not wrapped.
TEST(UnsharpMask, GainGrowsTowardsDarkValuesAndClamps) {
    struct Case {
        const char* name;
        std::uint16_t centre, around;
        double multiplier;
        std::uint16_t expected;
    } cases[] = {
        {"0 in a region of mean 100 falls below 0", 0, 113, 1.0, 0},
        {"the maximum 100 above its mean rises by 100", 1000, 888, 1.0, 1100},
        {"near the top it is clamped", 65500, 65388, 1.0, 65535},
        {"half gain at the maximum", 1000, 888, 0.5, 1050},
    };
    for (const auto& c : cases) {
        auto rec = MakeRecord(3, 3, {c.around, c.around, c.around, c.around, c.centre, c.around, c.around, c.around,
                                     c.around});
        ASSERT_EQ(UnsharpMask(rec.get(), KernelFor(3), c.multiplier, 0, 0, 2, 2), 0);
        EXPECT_EQ(rec->processedBuffer[4], c.expected) << c.name;
    }
}

TEST(UnsharpMask, MultiplierAboveTenWorksAsTenAndZeroImageStaysZero) {
    // Values up to 4000 leave room below 65535, so a stronger gain would show as a difference
    // instead of being hidden by the clamp everywhere.
    const Pixels image = RandomPixels(20 * 15, 7, 4000);
    auto a = MakeRecord(20, 15, image);
    auto b = MakeRecord(20, 15, image);
    ASSERT_EQ(UnsharpMask(a.get(), KernelFor(5), 20.0, 0, 0, 19, 14), 0);
    ASSERT_EQ(UnsharpMask(b.get(), KernelFor(5), 10.0, 0, 0, 19, 14), 0);
    EXPECT_EQ(Processed(a.get()), Processed(b.get()));

    // An image of zeros has a largest value of 0 and no difference from its means, so the result
    // must be 0 throughout.
    auto zero = MakeRecord(5, 5, {0});
    ASSERT_EQ(UnsharpMask(zero.get(), KernelFor(3), 1.0, 0, 0, 4, 4), 0);
    EXPECT_EQ(Processed(zero.get()), Pixels(25, 0));
}

TEST(UnsharpMask, SubRectangleKeepsTheOtherPixels) {
    const Pixels image = RandomPixels(10 * 8, 3, 3000);
    auto rec = MakeRecord(10, 8, image);
    ASSERT_EQ(UnsharpMask(rec.get(), KernelFor(3), 2.0, 2, 3, 6, 5), 0);
    // The processed buffer covers the whole image even when only columns 2 to 6 and rows 3 to 5
    // are filtered; the rest must be copied from the input.
    const Pixels out = Processed(rec.get());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            if (x < 2 || x > 6 || y < 3 || y > 5) {
                EXPECT_EQ(out[y * 10 + x], image[y * 10 + x]) << x << "," << y;
            }
}

// The expected values agree with subtracting (mean + smallest difference) / factor. At factor 2
// that is (20 - 10) / 2 = 5, so 10 becomes 5, while 40 is not below the threshold 30 and is kept.
// At factor 0.5 it is 20, so 40 becomes 20 and 10 becomes -10, stored as 65536 - 10 = 65526.
// Unlike UnsharpMask, this filter does not clamp at 0.
TEST(SubtractBackground, LiftsBelowThresholdAndWrapsToSixteenBits) {
    struct Case {
        const char* name;
        double factor;
        std::uint16_t threshold;
        Pixels expected;
    } cases[] = {
        // Box means 20 20 20, smallest difference -10.
        {"factor 2", 2.0, 30, {5, 40, 5}},
        {"factor 0.5 wraps below 0", 0.5, 65535, {65526, 20, 65526}},
    };
    for (const auto& c : cases) {
        auto rec = MakeRecord(3, 1, {10, 40, 10});
        ASSERT_EQ(SubtractBackground(rec.get(), KernelFor(3), c.factor, 0, 0, 2, 0, c.threshold), 0) << c.name;
        EXPECT_EQ(Processed(rec.get()), c.expected) << c.name;
    }
}

// The refusal must come before the processed buffer is created, so a bad factor leaves no
// half-made result behind.
TEST(SubtractBackground, FactorNotAboveZeroIsRefused) {
    for (double factor : {0.0, -1.0}) {
        auto rec = MakeRecord(3, 1, {10, 40, 10});
        EXPECT_EQ(SubtractBackground(rec.get(), KernelFor(3), factor, 0, 0, 2, 0, 100), -1) << factor;
        EXPECT_EQ(rec->processedBuffer, nullptr);
    }
}

TEST(MedianFilter, CornerOfASmallImage) {
    auto rec = MakeRecord(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(MedianFilter(rec.get(), KernelFor(3), 0, 0, 2, 2), 0);
    // (0,0): rows 0 0 1 and columns 0 0 1 -> 1 1 2 1 1 2 4 4 5 -> 2; the centre: 5.
    EXPECT_EQ(rec->processedBuffer[0], 2);
    EXPECT_EQ(rec->processedBuffer[4], 5);
}

// The network and histogram paths against sorting every window, for whole images and parts.
TEST(MedianFilter, MatchesSortedWindowsForEveryKernel) {
    // The cases include partial rectangles, a kernel of 21 that is wider and taller than its 9 × 7
    // image, and a rectangle of one pixel. For that one pixel every window coordinate falls back
    // to its own, so the value must stay the same.
    struct Case {
        int width, height, k, x0, y0, x1, y1;
    } cases[] = {
        {40, 30, 3, 0, 0, 39, 29},  {40, 30, 5, 0, 0, 39, 29},  {40, 30, 7, 0, 0, 39, 29},
        {40, 30, 11, 0, 0, 39, 29}, {40, 30, 3, 5, 4, 33, 20},  {40, 30, 5, 2, 7, 38, 9},
        {40, 30, 11, 3, 2, 9, 27},  {9, 7, 21, 0, 0, 8, 6},     {70, 3, 5, 0, 0, 69, 2},
        {40, 30, 3, 10, 10, 10, 10},
    };
    for (const auto& c : cases) {
        // The seed changes with the kernel and the left edge, so the 40 × 30 cases do not all
        // share one image.
        const Pixels image = RandomPixels(static_cast<std::size_t>(c.width) * c.height, c.k * 31 + c.x0);
        auto rec = MakeRecord(c.width, c.height, image);
        ASSERT_EQ(MedianFilter(rec.get(), KernelFor(c.k), c.x0, c.y0, c.x1, c.y1), 0);
        // Whole images are compared, so this also catches writes outside the rectangle.
        EXPECT_EQ(Processed(rec.get()), ReferenceMedian(image, c.width, c.height, c.k, c.x0, c.y0, c.x1, c.y1))
            << "k " << c.k << " rect " << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
    }
}

// The 3 × 3 median against sorting every window where vector blocks and the border rule meet:
// one row or column, widths around the block of 16, rectangles touching either edge, values of
// 8, 12 and 16 bits, only the two extremes, and long runs of equal values.
TEST(MedianFilter, ThreeByThreeMatchesSortedWindowsAtEdgesAndExtremes) {
    struct Shape {
        int width, height, x0, y0, x1, y1;
    } shapes[] = {
        {1, 1, 0, 0, 0, 0},     {1, 7, 0, 0, 0, 6},     {7, 1, 0, 0, 6, 0},     {2, 2, 0, 0, 1, 1},
        {15, 4, 0, 0, 14, 3},   {16, 3, 0, 0, 15, 2},   {17, 5, 0, 0, 16, 4},   {18, 2, 0, 0, 17, 1},
        {19, 3, 0, 0, 18, 2},   {33, 9, 0, 0, 32, 8},   {34, 6, 0, 0, 33, 5},   {47, 5, 0, 0, 46, 4},
        {101, 13, 0, 0, 100, 12}, {40, 9, 3, 2, 22, 6}, {40, 9, 21, 0, 39, 8},  {40, 9, 0, 4, 18, 4},
        {40, 9, 39, 0, 39, 8},  {40, 9, 5, 5, 6, 6},    {60, 3, 1, 0, 58, 2},
    };
    const struct Values {
        const char* name;
        int top;
        bool extremesOnly;
    } values[] = {{"8 bits", 255, false}, {"12 bits", 4095, false}, {"16 bits", 65535, false},
                  {"few levels", 2, false}, {"0 and 65535", 65535, true}};
    for (const Shape& c : shapes)
        for (const Values& v : values) {
            const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
            Pixels image = RandomPixels(n, static_cast<unsigned>(c.width * 7 + c.height + v.top), v.top);
            // The random values run up to 65535, so their lowest bit splits them into a mix of
            // both extremes. Signed 16-bit comparisons would order 65535 below 0 and fail here.
            if (v.extremesOnly)
                for (auto& p : image) p = p & 1 ? 65535 : 0;
            auto rec = MakeRecord(c.width, c.height, image);
            ASSERT_EQ(MedianFilter(rec.get(), KernelFor(3), c.x0, c.y0, c.x1, c.y1), 0);
            EXPECT_EQ(Processed(rec.get()), ReferenceMedian(image, c.width, c.height, 3, c.x0, c.y0, c.x1, c.y1))
                << v.name << ", " << c.width << " x " << c.height << ", rect " << c.x0 << "," << c.y0 << "," << c.x1
                << "," << c.y1;
        }
}

TEST(SpatialFilters, SecondFilterReadsTheFirstOnesResult) {
    const Pixels image = RandomPixels(30 * 20, 11, 5000);
    auto rec = MakeRecord(30, 20, image);
    ASSERT_EQ(BoxMeanFilter(rec.get(), KernelFor(3), 0, 0, 29, 19), 0);
    // A copy is needed because the median overwrites the processed buffer, and the reference must
    // work from the smoothed pixels, not from the raw ones.
    const Pixels smoothed = Processed(rec.get());
    ASSERT_EQ(MedianFilter(rec.get(), KernelFor(3), 0, 0, 29, 19), 0);
    EXPECT_EQ(Processed(rec.get()), ReferenceMedian(smoothed, 30, 20, 3, 0, 0, 29, 19));
    EXPECT_EQ(RawPage(rec.get()), image);
}

// The mirror does not repeat the edge pixel: at x = 0 the window is 900 100 900, mean 633. The
// last step maps the smallest V to 0 and the largest to the top of the range: (985 - 185) × 1023 /
// (1815 - 185) is 502 after cutting.
TEST(AdaptiveFilter, PushesAwayFromTheMeanAndStretches) {
    auto rec = MakeRecord(3, 1, {100, 900, 500});
    ASSERT_EQ(AdaptiveFilter(rec.get(), KernelFor(3), 1.0, 0, 0, 2, 0), 0);
    // Means 633, 500, 766 (mirrored); T = 85, 915, 485; V = 185, 1815, 985; top 1023.
    EXPECT_EQ(Processed(rec.get()), (Pixels{0, 1023, 502}));
    // The record takes the top of the new range as its largest value and window maximum, so the
    // display matches the stretched pixels.
    EXPECT_EQ(rec->largestPixelValue, 1023);
    EXPECT_EQ(rec->windowMaximum, 1023);
}

// The range follows the largest input value: 900 gives 1023, 4000 gives 4095 and 5000 goes
// straight to 65535. With equal values there is no spread to stretch, so the pixels become 0, yet
// the record still gets the top of the range.
TEST(AdaptiveFilter, RangesAndFlatImages) {
    struct Case {
        const char* name;
        int width, height;
        Pixels image;
        int k;
        int top;
    } cases[] = {
        {"equal values become 0", 6, 5, {700}, 3, 1023},
        {"largest 900 stretches to 1023", 6, 5, {0, 900, 450, 300, 800}, 3, 1023},
        {"largest 4000", 6, 5, {0, 4000, 1000}, 3, 4095},
        {"largest 5000", 6, 5, {0, 5000, 1000}, 3, 65535},
        // Half the window is wider than the image: the mirror is folded again.
        {"window wider than the image", 2, 2, {10, 20, 30, 40}, 11, 1023},
        {"one pixel", 1, 1, {55}, 5, 1023},
    };
    for (const auto& c : cases) {
        auto rec = MakeRecord(c.width, c.height, c.image);
        ASSERT_EQ(AdaptiveFilter(rec.get(), KernelFor(c.k), 1.0, 0, 0, c.width - 1, c.height - 1), 0) << c.name;
        const Pixels out = Processed(rec.get());
        EXPECT_EQ(rec->largestPixelValue, c.top) << c.name;
        // Both conditions mean a flat image: one listed value repeated over all pixels, or an
        // image of a single pixel.
        if (c.image.size() == 1 || c.width * c.height == 1) {
            EXPECT_EQ(out, Pixels(out.size(), 0)) << c.name;
        } else {
            EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0) << c.name;
            // The stretch is in double precision: the top may land one below.
            EXPECT_NEAR(*std::max_element(out.begin(), out.end()), c.top, 1) << c.name;
        }
    }
}

// Each level gets a low and a high target, and the local mean decides between them. A 2 may become
// 1 or 2: in the second row its neighbourhood sums to 13, mean about 1.4, and it drops to 1; at
// row 2, column 2 the sum is 20, mean about 2.2, and it stays 2.
TEST(HarmonizeImage, SpreadsLevelsTowardsTheLocalMean) {
    auto rec = MakeRecord(4, 4, {0, 0, 0, 1,  //
                                 0, 0, 2, 3,  //
                                 0, 2, 2, 3,  //
                                 1, 2, 3, 3});
    ASSERT_EQ(HarmonizeImage(rec.get(), 0, 0, 3, 3), 0);
    // c = 3, h = 4, q = 4: low 0 1 1 2, high 1 1 2 3; 3 is at or above c - h / 256.
    EXPECT_EQ(Processed(rec.get()), (Pixels{0, 0, 0, 1,  //
                                            0, 0, 1, 3,  //
                                            0, 1, 2, 3,  //
                                            1, 2, 3, 3}));
    EXPECT_EQ(rec->largestPixelValue, 3);
}

TEST(HarmonizeImage, TopLevelsOnePixelAndTooFewPixelsStayUnchanged) {
    const Pixels image = RandomPixels(64 * 64, 5, 2000);
    auto rec = MakeRecord(64, 64, image);
    ASSERT_EQ(HarmonizeImage(rec.get(), 0, 0, 63, 63), 0);
    const int c = *std::max_element(image.begin(), image.end());
    // The image has values up to 2000, hence 2048 levels. The topmost 2048 / 256 = 8 steps below
    // the largest value, and that value itself, must pass through unchanged.
    const int kept = c - 2048 / 256;
    const Pixels out = Processed(rec.get());
    int changed = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (image[i] >= kept) {
            EXPECT_EQ(out[i], image[i]) << i;
        }
        // Counting changes guards against a filter that merely copies its input, which would
        // satisfy the check on the top levels.
        changed += out[i] != image[i];
    }
    EXPECT_GT(changed, 0);

    // A rectangle of one pixel must still succeed and fill the processed buffer, with the
    // surrounding pixels copied as well.
    auto one = MakeRecord(3, 3, {5, 900, 7, 100, 300, 2, 8, 9, 10});
    ASSERT_EQ(HarmonizeImage(one.get(), 1, 1, 1, 1), 0);
    EXPECT_EQ(Processed(one.get()), RawPage(one.get()));

    // Four pixels for 512 levels: the quota is 0 and the level loop would never end.
    auto few = MakeRecord(2, 2, {0, 100, 200, 300});
    ASSERT_EQ(HarmonizeImage(few.get(), 0, 0, 1, 1), 0);
    EXPECT_EQ(Processed(few.get()), (Pixels{0, 100, 200, 300}));
}

TEST(ImageImprovement, CopiesTheCurrentPixels) {
    auto rec = MakeRecord(2, 2, {1, 2, 3, 4});
    ASSERT_EQ(ImageImprovement(rec.get()), 0);
    EXPECT_EQ(Processed(rec.get()), (Pixels{1, 2, 3, 4}));
    // Marking the processed buffer shows where the second call reads: 99 survives, so it takes the
    // existing result and does not start again from the raw pixels.
    rec->processedBuffer[0] = 99;
    ASSERT_EQ(ImageImprovement(rec.get()), 0);
    EXPECT_EQ(Processed(rec.get()), (Pixels{99, 2, 3, 4}));
    EXPECT_EQ(RawPage(rec.get()), (Pixels{1, 2, 3, 4}));
    EXPECT_EQ(ImageImprovement(nullptr), -1);
}

// Runs each filter with one thread and with five on equal fresh records. Splitting the rows must
// not alter a single pixel, including for filters that slide sums or use values of the whole
// image. Some rectangles leave a margin, so the bands do not start at row 0.
TEST(SpatialFilters, ResultsDoNotDependOnTheThreadCount) {
    const Pixels image = RandomPixels(150 * 200, 17, 4095);
    using Run = std::function<int(ImageRecord*)>;
    const std::vector<std::pair<const char*, Run>> runs = {
        {"UnsharpMask", [](ImageRecord* r) { return UnsharpMask(r, 0.9, 2.0, 3, 4, 140, 190); }},
        {"BoxMeanFilter", [](ImageRecord* r) { return BoxMeanFilter(r, 1.5, 0, 0, 149, 199); }},
        {"SubtractBackground", [](ImageRecord* r) { return SubtractBackground(r, 0.7, 1.5, 0, 0, 149, 199, 3000); }},
        {"MedianFilter 5", [](ImageRecord* r) { return MedianFilter(r, 0.5, 0, 0, 149, 199); }},
        {"MedianFilter 9", [](ImageRecord* r) { return MedianFilter(r, 0.9, 2, 2, 147, 190); }},
        {"AdaptiveFilter", [](ImageRecord* r) { return AdaptiveFilter(r, 1.1, 0.7, 0, 0, 149, 199); }},
        {"HarmonizeImage", [](ImageRecord* r) { return HarmonizeImage(r, 0, 0, 149, 199); }},
    };
    for (const auto& [name, run] : runs) {
        Pixels results[2];
        for (int t : {0, 1}) {
            SetProcessingThreadCount(t == 0 ? 1 : 5);
            // A new record for each run is essential: on a used one the second run would filter
            // the first run's result.
            auto rec = MakeRecord(150, 200, image);
            ASSERT_EQ(run(rec.get()), 0) << name;
            results[t] = Processed(rec.get());
        }
        EXPECT_EQ(results[0], results[1]) << name;
    }
    // The count is a global setting; without this call the tests that follow would run with five
    // threads.
    SetProcessingThreadCount(0);
}

// Records what the progress dialog is shown while 250 rows are filtered. The sink's functions
// capture local variables by reference, so it must not stay bound after the test.
TEST(SpatialFilters, ProgressByRowsEndsWithHundred) {
    std::vector<int> shown;
    bool open = false;
    shell::ProgressStatusSink sink;
    // Without a status bar the progress goes to the dialog, whose calls are recorded below.
    sink.statusBarExists = [] { return false; };
    // The flag mirrors the dialog's state, so the code under test sees the dialog appear after
    // creation and vanish after destruction.
    sink.progressDialogExists = [&] { return open; };
    sink.createProgressDialog = [&] { open = true; };
    sink.setProgressPosition = [&](int p) { shown.push_back(p); };
    sink.destroyProgressDialog = [&] {
        open = false;
        // -1 marks the closing of the dialog, so its place after the last position is checked too.
        shown.push_back(-1);
    };
    shell::BindProgressStatusSink(sink);
    auto rec = MakeRecord(4, 250, {7});
    ASSERT_EQ(BoxMeanFilter(rec.get(), KernelFor(3), 0, 0, 3, 249), 0);
    shell::BindProgressStatusSink({});
    // s = 249 / 100 + 1 = 3: rows 0, 3, ... 249 report 0 … 83 (0 shows nothing), then 100.
    std::vector<int> expected;
    // The final 100 is not shown as a position; it closes the dialog, which is why the list ends
    // with 83 and then -1.
    for (int p = 1; p <= 83; ++p) expected.push_back(p);
    expected.push_back(-1);
    EXPECT_EQ(shown, expected);
}

// Works on an image handle in place, unlike the record filters, so the result is read back from
// the same image. The gain is kept in 1/256 steps: 0.3 × 256 is cut to 76. The centre's mean is (8
// × 50 + 41) / 9 = 49.
TEST(UnsharpMaskDisplay, EightBitGreyImages) {
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(3, 3, 8, &image), imaging::kOk);
    const std::uint8_t pixels[9] = {50, 50, 50, 50, 41, 50, 50, 50, 50};
    const imaging::Rect whole{0, 0, 2, 2};
    ASSERT_EQ(imaging::WritePixelRect(image, whole, pixels), imaging::kOk);
    // Mean 49, g = 76: 41 + (-8 × 76) / 256 = 41 - 2 (toward zero).
    ASSERT_EQ(UnsharpMaskDisplay(&image, 0.3, 0.3, 0, 0, 2, 2), 0);
    std::uint8_t out[9];
    ASSERT_EQ(imaging::ReadPixelRect(image, whole, out), imaging::kOk);
    EXPECT_EQ(out[4], 39);
    EXPECT_EQ(UnsharpMaskDisplay(&image, 0.3, 1.0, 0, 0, 3, 2), -1);
    imaging::DeleteImage(image);
    // The handle variable still holds its old value after the deletion, so this checks that a
    // stale handle is refused.
    EXPECT_EQ(UnsharpMaskDisplay(&image, 0.3, 1.0, 0, 0, 2, 2), -1);

    imaging::ImageHandle colour = 0;
    ASSERT_EQ(imaging::CreateImage(3, 3, 24, &colour), imaging::kOk);
    // A 24-bit colour image must be refused, as the filter handles grey pixels only.
    EXPECT_EQ(UnsharpMaskDisplay(&colour, 0.3, 1.0, 0, 0, 2, 2), -1);
    imaging::DeleteImage(colour);
}

// Places outside the profile count as 0 here, not as the pixel's own value as in the image median.
// With 19 values the median is the tenth in order: at index 0 nine zeros come first, so it is 100;
// at index 5 four zeros leave the sixth profile value, 105.
TEST(MedianFilterProfile, RunningMedianWithZerosOutside) {
    std::vector<std::int32_t> source(40), target(40);
    for (int i = 0; i < 40; ++i) source[i] = 100 + i;
    ASSERT_EQ(MedianFilterProfile(source.data(), target.data(), 40, 19), 0);
    EXPECT_EQ(target[0], 100);  // nine zeros and 100 … 109
    EXPECT_EQ(target[5], 105);  // four zeros and 100 … 114
    EXPECT_EQ(target[20], 120);
    EXPECT_EQ(target[39], 130);  // 130 … 139 and nine zeros

    // With a window of 3 the first place sorts 0 1 5 to 1, and the last sorts 0 3 9 to 3.
    const std::int32_t small[] = {5, 1, 3, 9};
    std::int32_t out[4];
    ASSERT_EQ(MedianFilterProfile(small, out, 4, 3), 0);
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 4), (std::vector<std::int32_t>{1, 3, 3, 3}));

    // An even window has no middle element and is refused, as are an empty profile and a missing
    // source or target.
    EXPECT_EQ(MedianFilterProfile(small, out, 4, 2), -1);
    EXPECT_EQ(MedianFilterProfile(small, out, 0, 3), -1);
    EXPECT_EQ(MedianFilterProfile(nullptr, out, 4, 3), -1);
    EXPECT_EQ(MedianFilterProfile(small, nullptr, 4, 3), -1);
}

}  // namespace
