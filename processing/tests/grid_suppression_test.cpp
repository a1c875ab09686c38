#include "processing/grid_suppression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/parallel.h"
#include "processing/fourier.h"

namespace {

constexpr double kGridPi = 3.14159265358979323846;

// A smooth background with a little noise and a grid of amplitude a along (fx, fy) cycles per
// pixel.
std::vector<std::uint16_t> GridImage(int w, int h, double fx, double fy, double a) {
    std::vector<std::uint16_t> px(static_cast<std::size_t>(w) * h);
    std::uint32_t s = 2463534242u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            const double v = 2000 + 500 * std::sin(x / 40.0) * std::cos(y / 55.0) + static_cast<double>(s % 41) - 20 +
                             a * std::sin(2 * kGridPi * (fx * x + fy * y));
            px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(v);
        }
    return px;
}

// The amplitude of the wave (fx, fy) in the image.
double WaveAmplitude(const std::vector<std::uint16_t>& px, int w, int h, double fx, double fy) {
    std::complex<double> sum = 0;
    double mean = 0;
    for (std::uint16_t v : px) mean += v;
    mean /= static_cast<double>(px.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            sum += (px[static_cast<std::size_t>(y) * w + x] - mean) * std::polar(1.0, -2 * kGridPi * (fx * x + fy * y));
    return 2 * std::abs(sum) / static_cast<double>(px.size());
}

// The padded copy SuppressRaster works on (images of at least 64 pixels each way), its smallest
// value subtracted.
std::vector<double> GridPadded(const std::vector<std::uint16_t>& px, int w, int h) {
    const int W = w + 128, H = h + 128;
    auto mirror = [](int x, int n) { return x < 0 ? -1 - x : x >= n ? 2 * n - 1 - x : x; };
    std::vector<double> out(static_cast<std::size_t>(W) * H);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            out[static_cast<std::size_t>(r) * W + c] = px[static_cast<std::size_t>(mirror(r - 64, h)) * w + mirror(c - 64, w)];
    const double lo = *std::min_element(out.begin(), out.end());
    for (double& v : out) v -= lo;
    return out;
}

int GridMaxDifference(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

std::vector<std::uint16_t> GridSuppressed(const std::vector<std::uint16_t>& src, int w, int h, int rmodus, double rpfa,
                                      int rcmodus, double rcleanf) {
    std::vector<std::uint16_t> dst(src.size(), 0);
    processing::SuppressRaster(src.data(), dst.data(), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                               static_cast<std::uint16_t>(rmodus), rpfa, static_cast<std::int16_t>(rcmodus), rcleanf);
    return dst;
}

constexpr int kGridW = 256, kGridH = 200;

TEST(GridDetectionTest, FindsTheAxisAndFrequencyOfAGrid) {
    struct Case {
        double fx, fy;
        processing::GridAxis axis;
        double bin;  // frequency times the transform length of the axis' lines
    };
    const Case cases[] = {
        {0.42, 0.03, processing::GridAxis::kRows, 0.42 * 512},
        {0.03, 0.42, processing::GridAxis::kColumns, 0.42 * 512},
        {0.45, 0.0, processing::GridAxis::kRows, 0.45 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fx);
        const auto px = GridImage(kGridW, kGridH, c.fx, c.fy, 300);
        const auto padded = GridPadded(px, kGridW, kGridH);
        const processing::GridDetection d = processing::DetectGridPeaks(padded.data(), kGridW + 128, kGridH + 128, 0, 0.1);
        ASSERT_TRUE(d.found);
        EXPECT_EQ(d.axis, c.axis);
        ASSERT_GE(d.peakCount, 1);
        // The smoothed spectrum is flat over a few bins at the top of the peak.
        EXPECT_NEAR(d.peaks[0].position, c.bin, 4.0);
    }
}

TEST(GridSuppressionTest, EveryFilterTypeReducesTheGrid) {
    const auto src = GridImage(kGridW, kGridH, 0.42, 0.03, 300);
    const double before = WaveAmplitude(src, kGridW, kGridH, 0.42, 0.03);
    ASSERT_GT(before, 250);
    struct Case {
        int rcmodus;
        double rcleanf;
    };
    for (const Case c : {Case{0, 2.0}, Case{1, 2.0}, Case{2, 2.0}, Case{3, 2.0}, Case{1, 1.0}, Case{3, 1.0}, Case{10, 1.0}}) {
        SCOPED_TRACE(c.rcmodus);
        SCOPED_TRACE(c.rcleanf);
        const auto dst = GridSuppressed(src, kGridW, kGridH, 0, 0.1, c.rcmodus, c.rcleanf);
        EXPECT_LT(WaveAmplitude(dst, kGridW, kGridH, 0.42, 0.03), 0.5 * before);
        // The background stays: the mean moves little.
        EXPECT_NEAR(WaveAmplitude(dst, kGridW, kGridH, 0.0, 0.0), WaveAmplitude(src, kGridW, kGridH, 0.0, 0.0), 1.0);
    }
}

TEST(GridSuppressionTest, PassThroughModesGiveTheSourceBack) {
    const auto src = GridImage(kGridW, kGridH, 0.42, 0.03, 300);
    struct Case {
        int rcmodus;
        double rcleanf;
    };
    // Modes 4 to 9 and negative ones only transform; low-pass 0.1 keeps every frequency; a
    // negative size counts as 0, which leaves no notch.
    for (const Case c : {Case{4, 1.0}, Case{9, 2.0}, Case{-1, 2.0}, Case{10, 0.1}, Case{1, -3.0}, Case{0, -1.0}}) {
        SCOPED_TRACE(c.rcmodus);
        EXPECT_LE(GridMaxDifference(GridSuppressed(src, kGridW, kGridH, 1, 0.1, c.rcmodus, c.rcleanf), src), 1);
    }
}

TEST(GridSuppressionTest, NoSignificantCandidateLeavesTheSource) {
    const auto src = GridImage(kGridW, kGridH, 0.42, 0.03, 300);
    // A false-alarm value that is not positive lets nothing pass (and must not search forever).
    for (double rpfa : {0.0, -1.0, std::nan("")}) EXPECT_EQ(GridSuppressed(src, kGridW, kGridH, 0, rpfa, 1, 2.0), src);
    // Mode 1 keeps the strongest candidate anyway.
    EXPECT_GT(GridMaxDifference(GridSuppressed(src, kGridW, kGridH, 1, 0.0, 1, 2.0), src), 10);
}

TEST(GridSuppressionTest, SameBufferAndThreadCountGiveTheSameResult) {
    const auto src = GridImage(kGridW, kGridH, 0.42, 0.03, 300);
    imaging::SetProcessingThreadCount(1);
    const auto one = GridSuppressed(src, kGridW, kGridH, 0, 0.1, 0, 2.0);
    imaging::SetProcessingThreadCount(4);
    const auto four = GridSuppressed(src, kGridW, kGridH, 0, 0.1, 0, 2.0);
    auto inPlace = src;
    processing::SuppressRaster(inPlace.data(), inPlace.data(), kGridW, kGridH, 0, 0.1, 0, 2.0);
    imaging::SetProcessingThreadCount(0);
    EXPECT_EQ(one, four);
    EXPECT_EQ(inPlace, four);
    EXPECT_NE(four, src);
}

// The work buffer kept between calls: a call after one of another size, or of the same number
// of values in another shape, gives what a call on fresh memory gives.
TEST(GridSuppressionTest, KeptBufferServesTheNextImageOfAnySize) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{kGridW, kGridH}, {kGridW + 40, kGridH - 30}, {kGridH, kGridW}, {kGridW, kGridH}};
    std::vector<std::vector<std::uint16_t>> fresh;
    for (const Size s : sizes) {
        processing::ReleaseGridSuppressionBuffers();
        fresh.push_back(GridSuppressed(GridImage(s.w, s.h, 0.42, 0.03, 300), s.w, s.h, 0, 0.1, 1, 2.0));
    }
    processing::ReleaseGridSuppressionBuffers();
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        // A different image first, so that stale values would show.
        GridSuppressed(GridImage(sizes[i].w, sizes[i].h, 0.2, 0.3, 900), sizes[i].w, sizes[i].h, 0, 0.1, 1, 2.0);
        EXPECT_EQ(GridSuppressed(GridImage(sizes[i].w, sizes[i].h, 0.42, 0.03, 300), sizes[i].w, sizes[i].h, 0, 0.1, 1, 2.0),
                  fresh[i])
            << sizes[i].w << " x " << sizes[i].h;
    }
    // Now each call follows one of another size.
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(GridSuppressed(GridImage(sizes[i].w, sizes[i].h, 0.42, 0.03, 300), sizes[i].w, sizes[i].h, 0, 0.1, 1, 2.0),
                  fresh[i])
            << sizes[i].w << " x " << sizes[i].h << " after another size";
    processing::ReleaseGridSuppressionBuffers();
}

TEST(GridSuppressionTest, SmallImagesStayInsideTheirRange) {
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{20, 10}, Size{64, 3}, Size{1, 1}, Size{3, 90}}) {
        SCOPED_TRACE(s.w * 1000 + s.h);
        const auto src = GridImage(s.w, s.h, 0.3, 0.1, 300);
        const auto [lo, hi] = std::minmax_element(src.begin(), src.end());
        for (int mode : {0, 1, 2, 3, 10}) {
            const auto dst = GridSuppressed(src, s.w, s.h, 1, 0.1, mode, 2.0);
            for (std::uint16_t v : dst) {
                EXPECT_GE(v, *lo);
                EXPECT_LE(v, *hi);
            }
        }
    }
}

TEST(GridSuppressionTest, TransformTablesOutOfMemoryLeaveTheDestination) {
    const auto src = GridImage(kGridW, kGridH, 0.42, 0.03, 300);
    // Both caches at another length, so the suppression has to build tables.
    std::vector<double> line(16, 0.0);
    processing::FftForward(line.data(), 3);
    processing::FftInverse(line.data(), 3);
    processing::SetFftTableAllocator([](std::size_t) -> void* { return nullptr; });
    std::vector<std::uint16_t> dst(src.size(), 7);
    processing::SuppressRaster(src.data(), dst.data(), kGridW, kGridH, 1, 0.1, 1, 2.0);
    processing::SetFftTableAllocator(nullptr);
    EXPECT_EQ(dst, std::vector<std::uint16_t>(src.size(), 7));
}

TEST(GridNotchTest, GaussianNotchWithoutEnergyOrWidthStaysFinite) {
    // A flat image: no across-line energy (g_max 0), and with size 1 a notch one bin wide.
    const int W = 200, H = 200;
    for (std::uint8_t edge : {0, 1}) {
        std::vector<double> padded(static_cast<std::size_t>(W) * H, 5.0);
        processing::GridPeak peak;
        peak.position = 60;
        peak.left = peak.right = 3;
        peak.edge = edge;
        ASSERT_TRUE(processing::GridNotchFilter(padded.data(), W, H, &peak, 1, processing::GridAxis::kRows, 3, 1.0));
        for (double v : padded) ASSERT_NEAR(v, 5.0, 1e-9);
    }
}

TEST(GridStepsTest, WindowAverageAndSpectrum) {
    std::vector<double> w(5);
    processing::SinhWindow(5, 9.0, w.data());
    EXPECT_DOUBLE_EQ(w[2], 1.0);
    EXPECT_NEAR(w[0], 9.0 / std::sinh(9.0), 1e-15);
    EXPECT_DOUBLE_EQ(w[1], w[3]);
    std::vector<double> even(4);
    processing::SinhWindow(4, 9.0, even.data());
    EXPECT_DOUBLE_EQ(even[0], even[3]);
    EXPECT_GT(even[0], 9.0 / std::sinh(9.0));

    // Mirrored without repeating the end value.
    std::vector<double> a{1, 2, 3, 4};
    processing::BoxAverage(a.data(), 4, 3);
    EXPECT_DOUBLE_EQ(a[0], 5.0 / 3);
    EXPECT_DOUBLE_EQ(a[1], 2.0);
    EXPECT_DOUBLE_EQ(a[3], 10.0 / 3);

    std::vector<double> values(64);
    for (int i = 0; i < 64; ++i) values[i] = std::sin(i * 0.7) + 0.01 * i * i;
    std::vector<double> ours(33), packed = values;
    ASSERT_TRUE(processing::LineSpectrum(values.data(), 64, ours.data()));
    processing::RealFftPacked(packed.data(), 64, 1);
    EXPECT_NEAR(ours[0], std::fabs(packed[0]), 1e-9);
    EXPECT_NEAR(ours[32], std::fabs(packed[1]), 1e-9);
    for (int k = 1; k < 32; ++k) EXPECT_NEAR(ours[k], std::hypot(packed[2 * k], packed[2 * k + 1]), 1e-9) << k;
}

TEST(GridStepsTest, PeakExtentStaysInsideTheSpectrum) {
    // Extents wider than the room around the candidate: the windows must not leave the values.
    std::vector<double> a(300, 1.0);
    a[40] = a[41] = 50;
    a[290] = 50;
    int l = 0, r = 0;
    std::uint8_t e = 0;
    processing::GridPeakExtent(a.data(), 300, 30, 40, &l, &r, &e);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(l, 30);  // no room for the left background: no growth
    processing::GridPeakExtent(a.data(), 300, 2, 299, &l, &r, &e);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(r, -1);
    processing::GridPeakExtent(a.data(), 300, 4, 290, &l, &r, &e);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(r, 4);
    EXPECT_GE(l, 4);
}

}  // namespace
