// B-spline resampling: the prefilter and kernels interpolate, each kernel has its shape, the
// whole-image sampling equals the point values, constants stay constant, the
// sampling grid follows the width ratio on both axes, values are clamped and rounded, and an
// unknown kernel is reported; empty images write nothing.
#include "imaging/bspline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/parallel.h"

namespace {

using imaging::ComputeSplineCoefficients;
using imaging::ResampleImage;
using imaging::SplineValueAt;
using imaging::StoreResampledValues;

std::vector<float> PseudoRandomImage(int width, int height, unsigned seed) {
    std::vector<float> v(static_cast<std::size_t>(width) * height);
    for (float& f : v) {
        seed = seed * 1664525u + 1013904223u;
        f = static_cast<float>((seed >> 16) % 256);
    }
    return v;
}

// Every interpolating kernel gives back the samples at the sample positions, for lines short
// enough for the exact mirror start and long enough for the truncated one, and for one-sample
// lines.
TEST(BSpline, PrefilteredKernelsReproduceTheSamples) {
    struct Size {
        int width, height;
    };
    for (int code : {2, 3, 4, 5, 12, 13}) {
        for (Size size : {Size{8, 7}, Size{70, 3}, Size{1, 5}, Size{5, 1}}) {
            const std::vector<float> samples = PseudoRandomImage(size.width, size.height, 7u + code);
            std::vector<float> c = samples;
            ASSERT_EQ(ComputeSplineCoefficients(c.data(), size.width, size.height, code), 0);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x)
                    EXPECT_NEAR(SplineValueAt(c.data(), size.width, size.height, x, y, code),
                                samples[static_cast<std::size_t>(y) * size.width + x], 2e-3)
                        << "code " << code << " at " << x << "," << y << " of " << size.width << "x" << size.height;
        }
    }
}

// Centred B-spline of degree d at t, from its truncated-power form; degree 0 as the box.
double CentredBSpline(int d, double t) {
    if (d == 0) return std::fabs(t) < 0.5 ? 1.0 : 0.0;
    double sum = 0.0, factorial = 1.0, binomial = 1.0;
    for (int k = 2; k <= d; ++k) factorial *= k;
    for (int j = 0; j <= d + 1; ++j) {
        const double u = t + (d + 1) / 2.0 - j;
        if (u > 0) sum += ((j & 1) ? -1.0 : 1.0) * binomial * std::pow(u, d);
        binomial = binomial * (d + 1 - j) / (j + 1);
    }
    return sum / factorial;
}

// The kernel of a code: the B-splines, and the O-MOMS kernels as B-spline plus a multiple of its
// second difference (1/60 for degree 2, 1/42 for degree 3).
double ReferenceKernel(int code, double t) {
    if (code <= 5) return CentredBSpline(code, t);
    const int d = code - 10;
    const double second = CentredBSpline(d - 2, t + 1) - 2 * CentredBSpline(d - 2, t) + CentredBSpline(d - 2, t - 1);
    return CentredBSpline(d, t) + second / (d == 2 ? 60.0 : 42.0);
}

// One coefficient of 1 in a single-row line: the model is the kernel itself, so every weight of
// every code is checked at fractional positions away from the edges.
TEST(BSpline, EveryKernelHasItsShape) {
    constexpr int kWidth = 24, kCentre = 12;
    std::vector<float> delta(kWidth, 0.0f);
    delta[kCentre] = 1.0f;
    for (int code : {0, 1, 2, 3, 4, 5, 12, 13}) {
        // Steps of 0.31 stay clear of the half-integer jumps of the degree 0 and O-MOMS 2 kernels.
        for (int k = 0; k < 23; ++k) {
            const double x = kCentre - 3.37 + 0.31 * k;
            EXPECT_NEAR(SplineValueAt(delta.data(), kWidth, 1, x, 0.0, code), ReferenceKernel(code, x - kCentre), 1e-12)
                << "code " << code << " at " << x;
        }
    }
}

// The whole-image sampling gives what the point evaluation gives, for the unrolled tap counts
// and the general one, near the edges (mirrored taps) and inside.
TEST(BSpline, ResampledImageEqualsThePointValues) {
    constexpr int kW = 23, kH = 17, kTw = 31, kTh = 29;
    std::vector<std::uint16_t> src(kW * kH);
    unsigned seed = 11;
    for (auto& v : src) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>(seed >> 16);
    }
    for (int code : {0, 1, 3, 5, 12, 13}) {
        std::vector<float> c(src.begin(), src.end());
        if (code > 1) {
            ASSERT_EQ(ComputeSplineCoefficients(c.data(), kW, kH, code), 0);
        }
        std::vector<std::uint16_t> out(kTw * kTh);
        ResampleImage(src.data(), kW, kH, out.data(), kTw, kTh, code, imaging::kResample16Bit);
        const double s = static_cast<double>(kW) / kTw;
        for (int j = 0; j < kTh; ++j)
            for (int i = 0; i < kTw; ++i) {
                const float v = static_cast<float>(SplineValueAt(c.data(), kW, kH, s * i, s * j, code));
                std::uint16_t expected = 0;
                StoreResampledValues(&v, &expected, 1, imaging::kResample16Bit, 0);
                ASSERT_EQ(out[j * kTw + i], expected) << "code " << code << " at " << i << "," << j;
            }
    }
}

// An empty source or target, or a missing buffer, leaves the target as it was.
TEST(BSpline, EmptySourceOrTargetWritesNothing) {
    const std::vector<std::uint8_t> src(8 * 8, 200);
    struct Case {
        int sw, sh, tw, th;
    };
    for (Case c : {Case{0, 8, 4, 4}, Case{8, 0, 4, 4}, Case{8, 8, 0, 4}, Case{8, 8, 4, 0}}) {
        std::vector<std::uint8_t> out(16, 7);
        for (int code : {13, 6}) {
            testing::internal::CaptureStdout();
            ResampleImage(src.data(), c.sw, c.sh, out.data(), c.tw, c.th, code, imaging::kResample8Bit);
            testing::internal::GetCapturedStdout();
            for (std::uint8_t v : out) ASSERT_EQ(v, 7) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
        }
    }
    std::vector<std::uint8_t> out(16, 7);
    ResampleImage(nullptr, 8, 8, out.data(), 4, 4, 13, imaging::kResample8Bit);
    for (std::uint8_t v : out) ASSERT_EQ(v, 7);
    ResampleImage(src.data(), 8, 8, nullptr, 4, 4, 13, imaging::kResample8Bit);
}

TEST(BSpline, ConstantImageStaysConstantAtAnySize) {
    struct Target {
        int width, height;
    };
    const std::vector<std::uint8_t> grey(37 * 23, 100);
    for (Target t : {Target{37, 23}, Target{100, 60}, Target{12, 9}, Target{3, 2}}) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(t.width) * t.height, 7);
        ResampleImage(grey.data(), 37, 23, out.data(), t.width, t.height, 13, imaging::kResample8Bit);
        for (std::uint8_t v : out) ASSERT_EQ(v, 100) << t.width << "x" << t.height;
    }
    // Colour channels each keep their own constant.
    std::vector<std::uint8_t> rgb(20 * 10 * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 10;
        rgb[i + 1] = 128;
        rgb[i + 2] = 250;
    }
    std::vector<std::uint8_t> outRgb(45 * 22 * 3);
    ResampleImage(rgb.data(), 20, 10, outRgb.data(), 45, 22, 13, imaging::kResampleRgb);
    for (std::size_t i = 0; i < outRgb.size(); i += 3) {
        ASSERT_EQ(outRgb[i], 10);
        ASSERT_EQ(outRgb[i + 1], 128);
        ASSERT_EQ(outRgb[i + 2], 250);
    }
    const std::vector<std::uint16_t> wide(16 * 16, 40000);
    std::vector<std::uint16_t> out16(33 * 33);
    ResampleImage(wide.data(), 16, 16, out16.data(), 33, 33, 13, imaging::kResample16Bit);
    for (std::uint16_t v : out16) ASSERT_EQ(v, 40000);
}

// Rows hold their row number times 2; the linear kernel then shows where each target row samples.
TEST(BSpline, BothAxesStepByTheWidthRatio) {
    std::vector<std::uint8_t> ramp(100 * 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) ramp[static_cast<std::size_t>(y) * 100 + x] = static_cast<std::uint8_t>(2 * y);
    std::vector<std::uint8_t> doubled(200 * 100);
    ResampleImage(ramp.data(), 100, 50, doubled.data(), 200, 100, 1, imaging::kResample8Bit);
    EXPECT_EQ(doubled[1 * 200], 1);   // y = 0.5
    EXPECT_EQ(doubled[10 * 200], 10);  // y = 5
    // 200 x 50: still half steps vertically, so only the upper half of the source is reached.
    std::vector<std::uint8_t> wide(200 * 50);
    ResampleImage(ramp.data(), 100, 50, wide.data(), 200, 50, 1, imaging::kResample8Bit);
    EXPECT_EQ(wide[49 * 200 + 7], 49);  // y = 24.5
    for (std::uint8_t v : wide) ASSERT_LE(v, 49);
}

TEST(BSpline, OnePixelWideSourceFillsEveryColumnAlike) {
    const std::uint8_t column[6] = {0, 50, 100, 150, 200, 250};
    std::vector<std::uint8_t> out(9 * 30);
    ResampleImage(column, 1, 6, out.data(), 9, 30, 13, imaging::kResample8Bit);
    for (int y = 0; y < 30; ++y)
        for (int x = 1; x < 9; ++x) ASSERT_EQ(out[y * 9 + x], out[y * 9]) << x << "," << y;
    // s = 1/9: row 9 samples y = 1.
    EXPECT_EQ(out[9 * 9], 50);
}

TEST(BSpline, StoredValuesAreClampedThenRounded) {
    const float values[] = {-3.0f, 254.5f, 300.0f, 254.49f, 0.5f};
    std::uint8_t grey[5] = {};
    StoreResampledValues(values, grey, 5, imaging::kResample8Bit, 0);
    EXPECT_EQ(std::vector<int>(grey, grey + 5), (std::vector<int>{0, 255, 255, 254, 1}));
    std::uint8_t rgb[15] = {};
    StoreResampledValues(values, rgb, 5, imaging::kResampleRgb, 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rgb[i * 3], 0);
        EXPECT_EQ(rgb[i * 3 + 1], grey[i]);
        EXPECT_EQ(rgb[i * 3 + 2], 0);
    }
    const float wide[] = {-1.0f, 70000.0f, 1234.5f};
    std::uint16_t out16[3] = {};
    StoreResampledValues(wide, out16, 3, imaging::kResample16Bit, 0);
    EXPECT_EQ(out16[0], 0);
    EXPECT_EQ(out16[1], 65535);
    EXPECT_EQ(out16[2], 1235);
}

TEST(BSpline, UnknownKernelIsReportedAndGivesZeros) {
    std::vector<float> c(12, 5.0f);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ComputeSplineCoefficients(c.data(), 4, 3, 6), 1);
    EXPECT_EQ(SplineValueAt(c.data(), 4, 3, 1.0, 1.0, 6), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid spline degree\nInvalid spline degree\n");
    // Nearest and linear need no prefilter: the prefilter refuses them.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ComputeSplineCoefficients(c.data(), 4, 3, 0), 1);
    EXPECT_EQ(ComputeSplineCoefficients(c.data(), 4, 3, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid spline degree\nInvalid spline degree\n");
    for (float v : c) ASSERT_EQ(v, 5.0f);
    const std::vector<std::uint8_t> src(10 * 10, 90);
    std::vector<std::uint8_t> out(20 * 20, 77);
    testing::internal::CaptureStdout();
    ResampleImage(src.data(), 10, 10, out.data(), 20, 20, 6, imaging::kResample8Bit);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid spline degree\n");
    for (std::uint8_t v : out) ASSERT_EQ(v, 0);
}

TEST(BSpline, SameResultOnAnyThreadCount) {
    std::vector<std::uint8_t> src(300 * 170 * 3);
    unsigned seed = 3;
    for (auto& v : src) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(seed >> 24);
    }
    std::vector<std::uint8_t> one(123 * 70 * 3), many(123 * 70 * 3);
    imaging::SetProcessingThreadCount(1);
    ResampleImage(src.data(), 300, 170, one.data(), 123, 70, 13, imaging::kResampleRgb);
    imaging::SetProcessingThreadCount(4);
    ResampleImage(src.data(), 300, 170, many.data(), 123, 70, 13, imaging::kResampleRgb);
    imaging::SetProcessingThreadCount(0);
    EXPECT_EQ(one, many);
    // 1:1 gives the source back.
    std::vector<std::uint8_t> same(src.size());
    ResampleImage(src.data(), 300, 170, same.data(), 300, 170, 13, imaging::kResampleRgb);
    EXPECT_EQ(same, src);
}

}  // namespace
