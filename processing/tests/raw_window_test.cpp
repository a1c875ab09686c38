/*
 * Checks the mapping of raw X-ray pixels onto the 16-bit range and the search for their smallest
 * and largest value, from which the window and the bit depth follow. The curve type, its offset
 * and the switches are process-wide settings, so a test sets them before the call and the fixture
 * resets them around it. The first tests use small images with results worked out by hand. The
 * later ones run generated images through the same functions and compare them with plain reference
 * loops that trade speed for clarity.
 */
#include "processing/raw_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imaging/parallel.h"
#include "processing/organ_program.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace {

using processing::BitsStoredForValue;
using processing::ComputeOriginalWindow;
using processing::ComputeRawWindow;
using processing::LinearizeRawImage;

// A raw X-ray record of one page whose buffers the test fills.
class RawWindowTest : public ::testing::Test {
protected:
    // The reader switch is set after the resets so that none of them can undo it. With the switch
    // at 0, LinearizeRawImage returns 1 without touching the record, and the mapping tests would
    // have nothing to look at.
    void SetUp() override {
        shell::ResetStartupSettings();
        shell::ResetStartState();
        processing::ResetOrganProgram();
        shell::CrReader.newReader = 1;
    }
    // The buffers come from malloc, in Copy or in the called functions, so they are released with
    // free. Buffers a test never filled, or set to null after freeing them, are harmless here.
    void TearDown() override {
        for (ImageRecord* r : records_) {
            std::free(r->rawBuffer);
            std::free(r->workingBuffer);
            std::free(r->processedBuffer);
            std::free(r->displayTable);
            std::free(r->voiTable);
            delete r;
        }
        imaging::SetProcessingThreadCount(0);
        shell::ResetStartupSettings();
        shell::ResetStartState();
        processing::ResetOrganProgram();
    }

    // The fixture keeps ownership of the record. The pixels are brought to exactly one page:
    // missing values become 0 and surplus ones are cut off, so tests with two pages swap in a
    // longer buffer afterwards.
    ImageRecord* Record(int width, int height, std::vector<std::uint16_t> pixels = {}) {
        auto* r = new ImageRecord;
        records_.push_back(r);
        r->width = width;
        r->height = height;
        r->rawXray = 1;
        pixels.resize(std::size_t(width) * height);
        r->rawBuffer = Copy(pixels);
        return r;
    }
    static std::uint16_t* Copy(const std::vector<std::uint16_t>& values) {
        // At least one element is requested, since malloc of zero bytes may return null and would
        // then look like a missing buffer.
        auto* p = static_cast<std::uint16_t*>(std::malloc(std::max<std::size_t>(1, values.size()) * 2));
        std::copy(values.begin(), values.end(), p);
        return p;
    }
    // Reads one page from the start of the raw buffer, which must not be null.
    static std::vector<std::uint16_t> Pixels(const ImageRecord* r) {
        return {r->rawBuffer, r->rawBuffer + std::size_t(r->width) * r->height};
    }

    std::vector<ImageRecord*> records_;
};

// The depth goes up in steps of two from 8 to 16, and each step ends at the largest value that
// fits: 1023 still needs 10 bits, 1024 already 12. Negative values give 8, and values past 65535
// stay at 16.
TEST(BitsStored, Table) {
    const std::pair<int, int> cases[] = {{-1, 8},     {0, 8},      {255, 8},    {256, 10},   {1023, 10},
                                         {1024, 12},  {4095, 12},  {4096, 14},  {16383, 14}, {16384, 16},
                                         {65535, 16}, {70000, 16}};
    for (auto [value, bits] : cases) EXPECT_EQ(BitsStoredForValue(value), bits) << value;
}

// ---- LinearizeRawImage -----------------------------------------------------------------------

TEST_F(RawWindowTest, SwitchOffChangesNothing) {
    shell::CrReader.newReader = 0;
    ImageRecord* r = Record(2, 2, {1, 2, 3, 4});
    r->processedBuffer = Copy({9, 9, 9, 9});
    r->windowMinimum = 5;
    r->windowMaximum = 6;
    // The return value is 1 although nothing was done: a switched-off step counts as success,
    // unlike the missing record or buffer below, which gives 0.
    EXPECT_EQ(LinearizeRawImage(r, 1, 0), 1);
    EXPECT_EQ(Pixels(r), (std::vector<std::uint16_t>{1, 2, 3, 4}));
    EXPECT_NE(r->processedBuffer, nullptr);
    EXPECT_EQ(r->windowMinimum, 5);
    EXPECT_EQ(r->windowMaximum, 6);
}

TEST_F(RawWindowTest, MissingRecordOrBuffer) {
    EXPECT_EQ(LinearizeRawImage(nullptr, 1, 0), 0);
    ImageRecord* r = Record(2, 2);
    std::free(r->rawBuffer);
    r->rawBuffer = nullptr;
    EXPECT_EQ(LinearizeRawImage(r, 0, 0), 0);
}

// The value the curve gives one pixel, written as the formula reads. Every curve value comes
// from the maths library at run time, as the program's do: the compiler evaluates a call with
// constant arguments itself, correctly rounded, and the library's log10(2010) is one unit in the
// last place off that, which moved the truncated top of the curve below 65535.
std::uint16_t Expected(int type, double x, double m, double o) {
    auto f = [type](double value) {
        volatile double opaque = value;
        const double v = opaque;
        // Types other than 1 and 2 use the logarithm. The added 10 keeps it finite for a black
        // pixel: log10(0 + 10) = 1.
        return type == 1 ? std::sqrt(v) : type == 2 ? std::pow(v, 1.0 / 3.0) : std::log10(v + 10.0);
    };
    // The curve is shifted and scaled so that x = 0 gives 0 and x = m gives exactly 65535. The
    // result is truncated, not rounded, and values above m are capped before the cast, where they
    // would no longer fit 16 bits. m must be above 0, or the divisor vanishes.
    return static_cast<std::uint16_t>(std::min(65535.0, 65535.0 * ((f(x + o) - f(o)) / (f(m + o) - f(o)))));
}

TEST_F(RawWindowTest, CurvesWithFixedScale) {
    // Fixed scale: no expansion, the curve alone, scaled to the bit depth.
    struct Case {
        int type;
        int offset;
        int bits;
        double nominal;
    };
    // The nominal top is 2^bits - 1, so 12 bits give 4095 and 14 bits 16383. Depths of 1 and 2 use
    // 4095 as well instead of 1 and 3.
    const Case cases[] = {
        {0, 0, 12, 4095},  {0, 100, 12, 4095}, {1, 0, 12, 4095}, {2, 50, 14, 16383},
        {2, 0, 12, 4095}, {3, 0, 12, 4095},  {-1, 0, 12, 4095},  {0, 0, 2, 4095},  {0, 0, 1, 4095},
    };
    const std::vector<std::uint16_t> input = {0, 1, 10, 100, 1000, 2000, 3000, 4095};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " offset " << c.offset << " bits " << c.bits);
        processing::OrganProgram.O_LTYP = c.type;
        processing::OrganProgram.O_LOFFSET = static_cast<std::uint16_t>(c.offset);
        ImageRecord* r = Record(4, 2, input);
        r->bitsStored = static_cast<std::uint16_t>(c.bits);
        ASSERT_EQ(LinearizeRawImage(r, 1, 1), 1);
        // Types 3 and -1 are unknown and must behave like type 0, the logarithm.
        const int type = c.type == 1 || c.type == 2 ? c.type : 0;
        std::vector<std::uint16_t> expected;
        for (auto v : input) expected.push_back(Expected(type, v, c.nominal, c.offset));
        EXPECT_EQ(Pixels(r), expected);
        if (c.bits == 12) {
            EXPECT_EQ(r->rawBuffer[7], 65535);  // 4095 reaches the top
        }
    }
}

TEST_F(RawWindowTest, FixedScaleClampsValuesAboveTheBitDepth) {
    ImageRecord* r = Record(3, 1, {4095, 5000, 65535});
    r->bitsStored = 12;
    ASSERT_EQ(LinearizeRawImage(r, 1, 1), 1);
    // 5000 and 65535 lie above the nominal 4095, so their curve values exceed 65535. They must
    // stop at the top instead of wrapping round to dark values.
    EXPECT_EQ(Pixels(r), (std::vector<std::uint16_t>{65535, 65535, 65535}));
}

TEST_F(RawWindowTest, LinearisationWithExpansion) {
    const std::vector<std::uint16_t> input = {1000, 1200, 1500, 2000, 1800, 1100};
    ImageRecord* r = Record(3, 2, input);
    ASSERT_EQ(LinearizeRawImage(r, 1, 0), 1);
    // Curve scaled to the image's maximum, then its minimum removed and stretched.
    std::vector<double> curve;
    for (auto v : input) curve.push_back(Expected(0, v, 2000, 0));
    // The curve starts at pixel value 0, not at the image's minimum, so even the smallest input,
    // 1000, lands near 57000. The expansion takes this offset away and uses the full range.
    const double m = *std::min_element(curve.begin(), curve.end());
    const double p = *std::max_element(curve.begin(), curve.end()) - m;
    std::vector<std::uint16_t> expected;
    // The product is formed in 64 bits, because 65535 times a 16-bit value can exceed a 32-bit
    // int, and the division truncates.
    for (double c : curve) expected.push_back(static_cast<std::uint16_t>(65535LL * int(c - m) / int(p)));
    EXPECT_EQ(Pixels(r), expected);
    EXPECT_EQ(r->windowMinimum, 0);
    EXPECT_EQ(r->smallestPixelValue, 0);
    EXPECT_EQ(r->windowMaximum, *std::max_element(expected.begin(), expected.end()));
    EXPECT_EQ(r->largestPixelValue, r->windowMaximum);
    EXPECT_EQ(r->bitsStored, 16);
}

TEST_F(RawWindowTest, ExpansionAloneOnlyScales) {
    ImageRecord* r = Record(3, 1, {1000, 1500, 2000});
    r->processedBuffer = Copy({1, 2, 3});
    ASSERT_EQ(LinearizeRawImage(r, 0, 0), 1);
    // Without the curve no minimum is removed, the values are only scaled by 65535 / 2000: 1000
    // gives 32767.5, cut to 32767, and 1500 gives 49151.25, cut to 49151.
    EXPECT_EQ(Pixels(r), (std::vector<std::uint16_t>{32767, 49151, 65535}));
    // The processed image belonged to the old pixel values, so the mapping drops it.
    EXPECT_EQ(r->processedBuffer, nullptr);
    EXPECT_EQ(r->windowMinimum, 32767);
    EXPECT_EQ(r->windowMaximum, 65535);

    // 13 × (65535 / 13) falls just short of 65535 in double precision; the largest value
    // still reaches the top.
    ImageRecord* small = Record(2, 1, {1, 13});
    ASSERT_EQ(LinearizeRawImage(small, 0, 0), 1);
    // The smaller pixel is 65535 / 13 = 5041.15, truncated to 5041.
    EXPECT_EQ(Pixels(small), (std::vector<std::uint16_t>{5041, 65535}));
}

// With a maximum of 0 both the span of the curve and the range of the expansion are 0. Neither may
// be divided by; the pixels stay 0 and the depth falls to 8 bits.
TEST_F(RawWindowTest, AllZeroImagesStayZero) {
    for (int linearise : {0, 1}) {
        SCOPED_TRACE(linearise);
        ImageRecord* r = Record(4, 4);
        ASSERT_EQ(LinearizeRawImage(r, linearise, 0), 1);
        EXPECT_EQ(Pixels(r), std::vector<std::uint16_t>(16, 0));
        EXPECT_EQ(r->windowMinimum, 0);
        EXPECT_EQ(r->windowMaximum, 0);
        EXPECT_EQ(r->bitsStored, 8);
    }
}

// With both steps off the pixels are left alone, yet the window and the depth are still taken from
// them: 700 needs 10 bits.
TEST_F(RawWindowTest, FixedScaleWithoutLinearisationKeepsThePixels) {
    ImageRecord* r = Record(2, 1, {300, 700});
    ASSERT_EQ(LinearizeRawImage(r, 0, 1), 1);
    EXPECT_EQ(Pixels(r), (std::vector<std::uint16_t>{300, 700}));
    EXPECT_EQ(r->windowMinimum, 300);
    EXPECT_EQ(r->windowMaximum, 700);
    EXPECT_EQ(r->bitsStored, 10);
}

TEST_F(RawWindowTest, OnlyTheFirstPageIsMapped) {
    ImageRecord* r = Record(2, 1, {10, 20});
    std::free(r->rawBuffer);
    // Two pages of two pixels, set by hand because Record would cut them to one. The maximum must
    // come from the first page too: had 88 counted, the 20 would come out as 14894 instead of
    // 65535.
    r->rawBuffer = Copy({10, 20, 77, 88});
    r->pageCount = 2;
    ASSERT_EQ(LinearizeRawImage(r, 0, 0), 1);
    EXPECT_EQ(r->rawBuffer[1], 65535);
    EXPECT_EQ(r->rawBuffer[2], 77);
    EXPECT_EQ(r->rawBuffer[3], 88);
}

TEST_F(RawWindowTest, SameResultOnOneAndManyThreads) {
    // Neither side is a round number, so 131 rows cannot be split evenly among seven threads.
    const int w = 257, h = 131;
    std::vector<std::uint16_t> input(std::size_t(w) * h);
    unsigned seed = 12345;
    // The unsigned multiplication wraps in a defined way, so every run gets the same values, from
    // 20 to 4019.
    for (auto& v : input) v = static_cast<std::uint16_t>(((seed = seed * 1103515245u + 12345u) >> 16) % 4000 + 20);
    processing::OrganProgram.O_LOFFSET = 30;
    std::vector<std::uint16_t> results[2];
    for (int i = 0; i < 2; ++i) {
        imaging::SetProcessingThreadCount(i == 0 ? 1 : 7);
        // Each run needs a new record, as the mapping overwrites the raw pixels.
        ImageRecord* r = Record(w, h, input);
        ASSERT_EQ(LinearizeRawImage(r, 1, 0), 1);
        results[i] = Pixels(r);
    }
    EXPECT_EQ(results[0], results[1]);
    // Against the formula pixel by pixel.
    const double lo = *std::min_element(input.begin(), input.end());
    const double hi = *std::max_element(input.begin(), input.end());
    // The curve rises with the pixel value, so the input's minimum and maximum also give the
    // curve's.
    const double m = Expected(0, lo, hi, 30), p = Expected(0, hi, hi, 30) - m;
    for (std::size_t i = 0; i < input.size(); i += 97)
        EXPECT_EQ(results[0][i], 65535LL * int(Expected(0, input[i], hi, 30) - m) / int(p));
}

// ---- ComputeRawWindow ------------------------------------------------------------------------

TEST_F(RawWindowTest, CollimationRegionShrinksByAnEighth) {
    const int w = 1000, h = 1100;
    ImageRecord* r = Record(w, h);
    // Values inside the shrunk field are 1000; the ring just outside carries markers.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The three corners span columns 100 to 900 and rows 200 to 1000. The start moves in
            // by 800 / 8 to 200; the end moves by an eighth of what is left, 700 / 8 = 87, to 813,
            // which is excluded. The last column is therefore 812, and the rows run from 300 to
            // 912 in the same way.
            const bool inside = x >= 200 && x <= 812 && y >= 300 && y <= 912;
            r->rawBuffer[y * w + x] = inside ? 1000 : 60000;
        }
    // Distinct values at both extreme corners catch a region that is one pixel too small, while
    // the 60000 around it catches one that is too large.
    r->rawBuffer[300 * w + 200] = 500;  // first corner of the region
    r->rawBuffer[912 * w + 812] = 3000;  // last pixel of the region
    const std::int32_t corners[] = {100, 200, 900, 1000, 500, 600};  // X0 Y0 X1 Y1 X2 Y2
    std::copy(std::begin(corners), std::end(corners), r->collimation);
    std::int32_t lo = 0, hi = 0;
    ComputeRawWindow(r, &lo, &hi);
    EXPECT_EQ(lo, 500);
    EXPECT_EQ(hi, 3000);
    EXPECT_EQ(r->bitsStored, 12);

    // A corner not set, or a record that is not an X-ray image: the page without last column and row.
    r->collimation[kZevoY2] = -1;
    ComputeRawWindow(r, &lo, &hi);
    EXPECT_EQ(hi, 60000);
    // The corner is made valid again first, so that the next result depends on rawXray alone.
    r->collimation[kZevoY2] = 600;
    r->rawXray = 0;
    ComputeRawWindow(r, &lo, &hi);
    EXPECT_EQ(hi, 60000);
}

TEST_F(RawWindowTest, WholePageLeavesOutTheLastColumnAndRow) {
    ImageRecord* r = Record(3, 3, {5, 6, 9000,  //
                                   7, 8, 9000,  //
                                   9000, 9000, 9000});
    std::int32_t lo = 0, hi = 0;
    ComputeRawWindow(r, &lo, &hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 8);
    // The depth follows the window found, not the largest pixel of the page: 8 fits 8 bits
    // although 9000 occurs at the edge.
    EXPECT_EQ(r->bitsStored, 8);
    EXPECT_NE(r->displayTable, nullptr);  // the display table was rebuilt
}

TEST_F(RawWindowTest, ZerosCountOnlyForConstancyOrCalibration) {
    std::vector<std::uint16_t> page(5 * 5, 0);
    // Row 1, column 1, well inside the scanned part of the page. Everything else is 0.
    page[6] = 500;
    struct Case {
        int constancy, calibration, minimum;
    };
    // Normally a zero is skipped for the minimum, which gives 500. Either of the two switches
    // alone makes it count.
    for (const Case c : {Case{0, 0, 500}, Case{1, 0, 0}, Case{0, 1, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.constancy << c.calibration);
        processing::OrganProgram.O_KONSTANZ = static_cast<std::uint8_t>(c.constancy);
        shell::CalibrationMode = c.calibration;
        ImageRecord* r = Record(5, 5, page);
        std::int32_t lo = -7, hi = -7;
        ComputeRawWindow(r, &lo, &hi);
        EXPECT_EQ(lo, c.minimum);
        EXPECT_EQ(hi, 500);
    }
    // Only zeros: the minimum keeps its start value.
    processing::OrganProgram.O_KONSTANZ = 0;
    shell::CalibrationMode = 0;
    ImageRecord* r = Record(5, 5);
    std::int32_t lo = 0, hi = 0;
    ComputeRawWindow(r, &lo, &hi);
    // The result is a minimum above the maximum, so whoever uses this window must be ready for a
    // reversed pair.
    EXPECT_EQ(lo, 65535);
    EXPECT_EQ(hi, 0);
}

TEST_F(RawWindowTest, ScansTheCurrentPage) {
    ImageRecord* r = Record(3, 3);
    std::free(r->rawBuffer);
    std::vector<std::uint16_t> pages(18, 100);
    for (int i = 9; i < 18; ++i) pages[i] = 2000;
    r->rawBuffer = Copy(pages);
    r->pageCount = 2;
    // Pages count from 0, so the scan has to begin nine values into the buffer. A scan of the
    // first page would report 100.
    r->currentPage = 1;
    std::int32_t lo = 0, hi = 0;
    ComputeRawWindow(r, &lo, &hi);
    EXPECT_EQ(lo, 2000);
    EXPECT_EQ(hi, 2000);
}

TEST_F(RawWindowTest, CollimationOutsideTheImageIsClipped) {
    ImageRecord* r = Record(20, 10, std::vector<std::uint16_t>(200, 40));
    r->rawBuffer[3] = 1;  // row 0 lies outside the field
    r->rawBuffer[9 * 20 + 19] = 7000;  // the last pixel, inside the clipped field
    // The field is shrunk before it is clipped. Rows -4 to 40 become 1 to 36 and then end at the
    // image's edge, so row 9 is included. Clipping first would shrink 0 to 10 down to rows 1 to 8
    // and lose the 7000.
    const std::int32_t corners[] = {-50, -4, 300, 40, 10, 5};  // columns 0 to 19, rows 1 to 9
    std::copy(std::begin(corners), std::end(corners), r->collimation);
    std::int32_t lo = 0, hi = 0;
    ComputeRawWindow(r, &lo, &hi);
    EXPECT_EQ(lo, 40);
    EXPECT_EQ(hi, 7000);

    // A field wholly outside gives an empty region.
    const std::int32_t away[] = {500, 500, 600, 600, 550, 550};
    std::copy(std::begin(away), std::end(away), r->collimation);
    ComputeRawWindow(r, &lo, &hi);
    // Nothing is scanned, so both start values remain, and the depth is that of a maximum of 0.
    EXPECT_EQ(lo, 65535);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(r->bitsStored, 8);
}

TEST_F(RawWindowTest, WithoutRawBufferTheWindowIsCopied) {
    ImageRecord* r = Record(2, 2);
    std::free(r->rawBuffer);
    r->rawBuffer = nullptr;
    r->windowMinimum = 11;
    r->windowMaximum = 22;
    std::int32_t lo = 0, hi = 0;
    ComputeRawWindow(r, &lo, &hi);
    EXPECT_EQ(lo, 11);
    EXPECT_EQ(hi, 22);
    // A null record must simply be survived; there is no result to check.
    ComputeRawWindow(nullptr, &lo, &hi);
}

// ---- ComputeOriginalWindow -------------------------------------------------------------------

TEST_F(RawWindowTest, OriginalWindowFromTheWorkingBuffer) {
    ImageRecord* r = Record(3, 2, {1, 1, 1, 1, 1, 1});
    // The working buffer differs from the raw pixels, all 1, so the result shows which one was
    // scanned. The 60000 sits in the last column and the nines in the last row, both left out.
    r->workingBuffer = Copy({0, 4000, 60000,  //
                             9, 9, 9});
    r->windowMinimum = 3;
    r->windowMaximum = 4;
    std::int32_t lo = -1, hi = -1;
    ComputeOriginalWindow(r, &lo, &hi);
    EXPECT_EQ(lo, 0);  // zeros count
    EXPECT_EQ(hi, 4000);
    EXPECT_EQ(r->bitsStored, 12);
    EXPECT_EQ(r->displayTable, nullptr);  // the display table stays

    r->rawXray = 0;  // not an X-ray image
    // The working buffer is still there, but for a record that is not a raw X-ray image the window
    // stored in the record is returned instead.
    ComputeOriginalWindow(r, &lo, &hi);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 4);
    r->rawXray = 1;
    std::free(r->workingBuffer);
    r->workingBuffer = nullptr;
    // The variables already hold 3 and 4 from the call before, so they are reset to show that this
    // call writes them.
    lo = hi = -1;
    ComputeOriginalWindow(r, &lo, &hi);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 4);
}

// ---- Against the operations written pixel by pixel -------------------------------------------

// Images of the kinds the scans and the mapping must not get wrong: odd sizes, one row, one
// column, sizes around the vector widths, extreme values, 8 to 16 bits, and zeros.
struct ImageKind {
    std::string name;
    int width, height;
    std::vector<std::uint16_t> pixels;
};

// sizes: every size, or (few) the ones a pass without vector blocks needs.
std::vector<ImageKind> ImageKinds(bool few = false) {
    std::vector<ImageKind> kinds;
    // A repeatable noise image with values from 0 to top. A zeroEvery of 5 sets pixels 3, 8, 13
    // and so on to zero; 0 adds no such pixels. The low bits of the generator repeat quickly,
    // hence the shift.
    auto noise = [](int w, int h, unsigned seed, int top, int zeroEvery = 0) {
        std::vector<std::uint16_t> p(std::size_t(w) * h);
        for (std::size_t i = 0; i < p.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            p[i] = static_cast<std::uint16_t>((seed >> 8) % (unsigned(top) + 1));
            if (zeroEvery && i % zeroEvery == 3) p[i] = 0;
        }
        return p;
    };
    for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}, {2, 2}, {7, 5}, {15, 3}, {16, 4}, {17, 5}, {31, 33},
                        {33, 31}, {64, 3}, {65, 9}, {129, 70}, {1, 300}, {300, 1}}) {
        // The short list keeps 1x1, 9x1, 7x5, 129x70 and 300x1.
        if (few && w * h != 1 && w != 7 && w != 129 && h != 1) continue;
        const std::size_t n = std::size_t(w) * h;
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        for (auto [bits, top] : {std::pair{8, 255}, {12, 4095}, {16, 65535}})
            kinds.push_back({size + " " + std::to_string(bits) + " bits", w, h,
                             noise(w, h, unsigned(w * 131 + h * 7 + bits), top)});
        kinds.push_back({size + " with zeros", w, h, noise(w, h, unsigned(w + h), 4095, 5)});
        std::vector<std::uint16_t> extremes(n);
        // Repeats 65535, 0, 1, so both ends of the range and the smallest value that is not zero
        // are next to each other.
        for (std::size_t i = 0; i < n; ++i) extremes[i] = i % 3 == 0 ? 65535 : i % 3 == 1 ? 0 : 1;
        kinds.push_back({size + " extremes", w, h, extremes});
        kinds.push_back({size + " flat", w, h, std::vector<std::uint16_t>(n, 777)});
        kinds.push_back({size + " all zero", w, h, std::vector<std::uint16_t>(n, 0)});
    }
    return kinds;
}

// The window of the rows [y0, y1) and columns [x0, x1), column by column, each from the top.
std::pair<std::int32_t, std::int32_t> ScanByColumns(const std::uint16_t* page, int width, int x0, int x1, int y0,
                                                    int y1, bool zerosCount) {
    // The start values are also the answer for an empty region, and for the minimum of a region of
    // nothing but uncounted zeros.
    std::int32_t lo = 65535, hi = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y) {
            const std::int32_t v = page[std::size_t(y) * width + x];
            hi = std::max(hi, v);
            if (v != 0 || zerosCount) lo = std::min(lo, v);
        }
    return {lo, hi};
}

TEST_F(RawWindowTest, WindowsAsAColumnByColumnScan) {
    for (const ImageKind& kind : ImageKinds()) {
        for (int zeros = 0; zeros < 2; ++zeros) {
            SCOPED_TRACE(::testing::Message() << kind.name << (zeros ? ", zeros count" : ""));
            processing::OrganProgram.O_KONSTANZ = static_cast<std::uint8_t>(zeros);
            // The whole page (without its last column and row), then a collimation field.
            ImageRecord* r = Record(kind.width, kind.height, kind.pixels);
            std::int32_t lo = -1, hi = -1;
            ComputeRawWindow(r, &lo, &hi);
            // The ends are exclusive, so the last column and row drop out. For images one pixel
            // wide or high nothing is left, and 65535 and 0 are expected.
            auto expected = ScanByColumns(r->rawBuffer, kind.width, 0, kind.width - 1, 0, kind.height - 1, zeros);
            EXPECT_EQ(std::pair(lo, hi), expected);
            EXPECT_EQ(r->bitsStored, BitsStoredForValue(expected.second));

            const std::int32_t corners[] = {0, 0, kind.width - 1, kind.height / 2, kind.width / 3, kind.height};
            std::copy(std::begin(corners), std::end(corners), r->collimation);
            ComputeRawWindow(r, &lo, &hi);
            int x0 = 0, x1 = kind.width - 1, y0 = 0, y1 = kind.height;
            // The order matters, since each end uses the start already moved. For 129x70 the
            // columns 0 to 128 become 16 to 114 and the rows 0 to 70 become 8 to 63. Extents below
            // 8 do not shrink, as the integer division gives 0.
            x0 += (x1 - x0) / 8, x1 -= (x1 - x0) / 8, y0 += (y1 - y0) / 8, y1 -= (y1 - y0) / 8;
            expected = ScanByColumns(r->rawBuffer, kind.width, x0, x1, y0, std::min(y1, kind.height), zeros);
            EXPECT_EQ(std::pair(lo, hi), expected);

            r->workingBuffer = Copy(kind.pixels);
            ComputeOriginalWindow(r, &lo, &hi);
            EXPECT_EQ(std::pair(lo, hi),
                      ScanByColumns(r->workingBuffer, kind.width, 0, kind.width - 1, 0, kind.height - 1, true));
        }
    }
}

// The linearisation and expansion evaluated for every pixel, as the operation defines them: the
// curve truncated into 0 … 65535, then 65535 × (v − m) / (P − m) in integers.
std::vector<std::uint16_t> LinearisedPixelByPixel(std::vector<std::uint16_t> p, int type, int offset, int bits,
                                                  bool linearise, bool fixedScale) {
    auto f = [type](double v) {
        return type == 1 ? std::sqrt(v) : type == 2 ? std::pow(v, 1.0 / 3.0) : std::log10(v + 10.0);
    };
    auto clampTruncate = [](double y) -> std::uint16_t {
        // Written as a negation so that a value that is not a number gives 0 too.
        if (!(y > 0.0)) return 0;
        return y >= 65535.0 ? 65535 : static_cast<std::uint16_t>(y);
    };
    if (p.empty()) return p;
    if (linearise) {
        const double top = fixedScale ? (bits <= 2 ? 4095.0 : std::ldexp(1.0, bits) - 1.0)
                                      : double(*std::max_element(p.begin(), p.end()));
        const double span = f(top + offset) - f(offset);
        // The offset is added as a double, because 16-bit arithmetic would wrap for an offset of
        // 65535. An all-zero image without fixed scale has no span and is set to 0 rather than
        // divided.
        for (auto& v : p) v = span > 0.0 ? clampTruncate(65535.0 * ((f(v + double(offset)) - f(offset)) / span)) : 0;
    }
    if (!fixedScale) {
        // The minimum is removed only after a linearisation; expansion alone keeps 0 as its base
        // and so preserves the ratios between pixels.
        const std::int64_t m = linearise ? *std::min_element(p.begin(), p.end()) : 0;
        const std::int64_t range = *std::max_element(p.begin(), p.end()) - m;
        // A flat image shows the edge case: after the curve each pixel is 65535, the range is 0
        // and the result is black. Without the curve the same image has the range 777 and becomes
        // 65535.
        for (auto& v : p) v = range > 0 ? static_cast<std::uint16_t>(65535 * (v - m) / range) : 0;
    }
    return p;
}

TEST_F(RawWindowTest, LinearisationAsThePixelByPixelFormula) {
    struct Curve {
        int type, offset;
    };
    // Type 7 is unknown and stands for the logarithm; 65535 is the largest offset the 16-bit
    // setting can hold.
    const Curve curves[] = {{0, 0}, {1, 300}, {2, 0}, {7, 12}, {0, 65535}};
    for (const ImageKind& kind : ImageKinds(true)) {
        for (const Curve& curve : curves) {
            for (int flags = 0; flags < 4; ++flags) {
                // Bit 0 of flags turns the linearisation on and bit 1 the fixed scale, so the four
                // passes cover every combination.
                const bool linearise = flags & 1, fixedScale = flags & 2;
                // Comparing addresses recognises the first curve, which alone runs when the
                // linearisation is off.
                if (!linearise && &curve != curves) continue;  // the curve is not used
                SCOPED_TRACE(::testing::Message() << kind.name << ", curve " << curve.type << " offset " << curve.offset
                                                  << ", linearise " << linearise << ", fixed scale " << fixedScale);
                processing::OrganProgram.O_LTYP = curve.type;
                processing::OrganProgram.O_LOFFSET = static_cast<std::uint16_t>(curve.offset);
                ImageRecord* r = Record(kind.width, kind.height, kind.pixels);
                // Set to 12 even for the 8-bit and 16-bit kinds, so with a fixed scale the
                // brighter pixels of the latter run into the cap at 4095.
                r->bitsStored = 12;
                ASSERT_EQ(LinearizeRawImage(r, linearise, fixedScale), 1);
                const auto expected = LinearisedPixelByPixel(kind.pixels, curve.type, curve.offset, 12, linearise, fixedScale);
                ASSERT_EQ(Pixels(r), expected);
                const auto [lo, hi] = std::minmax_element(expected.begin(), expected.end());
                EXPECT_EQ(r->windowMinimum, *lo);
                EXPECT_EQ(r->windowMaximum, *hi);
                EXPECT_EQ(r->smallestPixelValue, *lo);
                EXPECT_EQ(r->largestPixelValue, *hi);
                EXPECT_EQ(r->bitsStored, BitsStoredForValue(*hi));
            }
        }
    }
}

}  // namespace
