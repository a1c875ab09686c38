#include "processing/fourier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/testsupport/test_support.h"

namespace {

using namespace processing;
using LComplex = std::complex<long double>;

// Deterministic, irregular test values.
std::vector<double> Signal(std::size_t count, double phase = 0.3) {
    std::vector<double> v(count);
    for (std::size_t i = 0; i < count; ++i) v[i] = std::sin(1.7 * i + phase) + 0.25 * static_cast<double>(i % 5) - 0.4;
    return v;
}

// The direct sum X_k = sum x_j e^{sign 2 pi i jk/N} in long double, over interleaved values.
std::vector<LComplex> DirectDft(const std::vector<double>& x, int sign) {
    const std::size_t N = x.size() / 2;
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<LComplex> root(N), out(N);
    for (std::size_t m = 0; m < N; ++m) root[m] = std::polar(1.0L, sign * 2 * pi * m / N);
    for (std::size_t k = 0; k < N; ++k) {
        LComplex s = 0;
        for (std::size_t j = 0; j < N; ++j) s += LComplex(x[2 * j], x[2 * j + 1]) * root[(j * k) % N];
        out[k] = s;
    }
    return out;
}

// Largest deviation relative to the largest magnitude of the reference.
double RelativeError(const std::vector<double>& got, const std::vector<LComplex>& want) {
    long double err = 0, top = 0;
    for (std::size_t k = 0; k < want.size(); ++k) {
        err = std::max(err, std::abs(LComplex(got[2 * k], got[2 * k + 1]) - want[k]));
        top = std::max(top, std::abs(want[k]));
    }
    return static_cast<double>(top > 0 ? err / top : err);
}

TEST(Fft, ImpulseGivesOnesAndBack) {
    for (int e : {0, 1, 2, 3, 7, 10}) {
        const std::size_t N = std::size_t{1} << e;
        std::vector<double> a(2 * N, 0.0);
        a[0] = 1;
        ASSERT_EQ(FftForward(a.data(), e), 1);
        for (std::size_t k = 0; k < N; ++k) {
            EXPECT_NEAR(a[2 * k], 1.0, 1e-15) << e;
            EXPECT_NEAR(a[2 * k + 1], 0.0, 1e-15) << e;
        }
        ASSERT_EQ(FftInverse(a.data(), e), 1);
        for (std::size_t i = 0; i < 2 * N; ++i) EXPECT_NEAR(a[i], i == 0 ? 1.0 : 0.0, 1e-15) << e;
    }
}

// Forward has the negative exponent, inverse the positive one scaled by 1/N; both agree with
// the long-double direct sum.
TEST(Fft, AgreesWithDirectSum) {
    for (int e = 1; e <= 11; ++e) {
        const std::size_t N = std::size_t{1} << e;
        const std::vector<double> x = Signal(2 * N);
        std::vector<double> a = x;
        ASSERT_EQ(FftForward(a.data(), e), 1);
        EXPECT_LT(RelativeError(a, DirectDft(x, -1)), 1e-12) << "forward, e = " << e;
        a = x;
        ASSERT_EQ(FftInverse(a.data(), e), 1);
        std::vector<LComplex> want = DirectDft(x, +1);
        for (auto& v : want) v /= static_cast<long double>(N);
        EXPECT_LT(RelativeError(a, want), 1e-12) << "inverse, e = " << e;
    }
}

TEST(Fft, RoundTripUpTo16384) {
    for (int e = 1; e <= 14; ++e) {
        const std::size_t N = std::size_t{1} << e;
        const std::vector<double> x = Signal(2 * N, 0.1 * e);
        std::vector<double> a = x;
        ASSERT_EQ(FftForward(a.data(), e), 1);
        ASSERT_EQ(FftInverse(a.data(), e), 1);
        double err = 0;
        for (std::size_t i = 0; i < 2 * N; ++i) err = std::max(err, std::fabs(a[i] - x[i]));
        EXPECT_LT(err, 1e-13) << e;
    }
}

// Lines side by side give each line bit for bit what it gets alone, also for the lines left
// over after the groups.
TEST(Fft, LinesEqualSingleLines) {
    for (int e : {1, 2, 3, 6, 9}) {
        for (int lines : {1, 3, 4, 5, 9}) {
            const std::size_t stride = std::size_t{2} << e;
            const std::vector<double> x = Signal(stride * lines, 0.2 * e + lines);
            std::vector<double> each = x, together = x;
            for (int inverse = 0; inverse < 2; ++inverse) {
                for (int l = 0; l < lines; ++l) {
                    double* p = each.data() + stride * l;
                    ASSERT_EQ(inverse ? FftInverse(p, e) : FftForward(p, e), 1);
                }
                ASSERT_EQ(inverse ? FftInverseLines(together.data(), e, lines) : FftForwardLines(together.data(), e, lines), 1);
                EXPECT_EQ(together, each) << "e = " << e << ", " << lines << " lines, inverse " << inverse;
            }
        }
    }
}

TEST(Fft, ExponentsOutOfRangeAreRefused) {
    double a[2] = {3, 4};
    EXPECT_EQ(FftForward(a, -1), 0);
    EXPECT_EQ(FftInverse(a, 30), 0);
    EXPECT_EQ(FftForward(a, 0), 1);  // one value is its own transform
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a[1], 4);
}

// Caller-owned tables: the sign convention, n <= 4 independent of the sign, and tables built
// for a longer length serving shorter ones without being rebuilt.
TEST(ComplexDft, SignsAndSharedTables) {
    const int big = 1 << 10;
    std::vector<double> w(big / 2, 0.0);
    std::vector<int> ip(static_cast<std::size_t>(std::ceil(std::sqrt(double(big)))) + 2, 0);
    std::vector<double> a = Signal(2 * big);
    ComplexDft(2 * big, 1, a.data(), ip.data(), w.data());
    EXPECT_EQ(ip[0], big / 2);
    const std::vector<double> wBuilt = w;
    const std::vector<int> ipBuilt = ip;
    for (int N : {1, 2, 4, 8, 32, 256, 512}) {
        for (int sign : {1, -1}) {
            const std::vector<double> x = Signal(2 * N, 0.7);
            a = x;
            ComplexDft(2 * N, sign, a.data(), ip.data(), w.data());
            EXPECT_LT(RelativeError(a, DirectDft(x, sign)), 1e-12) << N << " sign " << sign;
        }
    }
    EXPECT_EQ(w, wBuilt);
    EXPECT_EQ(ip, ipBuilt);
    for (int N : {1, 2}) {
        std::vector<double> p = Signal(2 * N), m = p;
        ComplexDft(2 * N, 1, p.data(), ip.data(), w.data());
        ComplexDft(2 * N, -1, m.data(), ip.data(), w.data());
        EXPECT_EQ(p, m) << N;
    }
}

// Each wrapper keeps the tables of its last length: alternating forward lengths rebuild the
// forward tables every time and leave the inverse cache alone.
TEST(Fft, TableCachesAreIndependent) {
    std::vector<double> a(2 * 64, 0.0);
    ASSERT_EQ(FftInverse(a.data(), 6), 1);
    ASSERT_EQ(FftForward(a.data(), 6), 1);
    const FftTableBuilds before = FftTableBuildCount();
    ASSERT_EQ(FftForward(a.data(), 6), 1);
    ASSERT_EQ(FftInverse(a.data(), 6), 1);
    EXPECT_EQ(FftTableBuildCount().forward, before.forward);
    EXPECT_EQ(FftTableBuildCount().inverse, before.inverse);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(FftForward(a.data(), 5), 1);
        ASSERT_EQ(FftForward(a.data(), 6), 1);
    }
    EXPECT_EQ(FftTableBuildCount().forward, before.forward + 6);
    ASSERT_EQ(FftInverse(a.data(), 6), 1);
    EXPECT_EQ(FftTableBuildCount().inverse, before.inverse);
}

int g_tableCalls = 0;
int g_failAt = 0;
void* FailingAllocator(std::size_t bytes) {
    return ++g_tableCalls == g_failAt ? nullptr : std::malloc(bytes);
}

// A table that cannot be allocated is written to the protocol and reported to the caller; the
// data stay as they were and the next call builds the tables again.
TEST(Fft, AllocationFailureIsReported) {
    kvtest::TempFolder tmp;
    const std::string saved = platform::CurrentFolder();
    platform::SetCurrentFolder(tmp.Path());
    std::filesystem::create_directories(tmp / "proto");
    struct Case {
        int failAt;
        const char* text;
    };
    for (const Case& c : {Case{1, "Unable to allocate  W array"}, Case{2, "Unable to allocate \xEDnt ip array"}}) {
        std::filesystem::remove(tmp / "proto/kolvanto.pro");
        std::vector<double> a = Signal(2 * 8);
        const std::vector<double> x = a;
        ASSERT_EQ(FftForward(a.data(), 2), 1);  // another length, so that 3 is built
        a = x;
        g_tableCalls = 0;
        g_failAt = c.failAt;
        SetFftTableAllocator(FailingAllocator);
        EXPECT_EQ(FftForward(a.data(), 3), 0);
        SetFftTableAllocator(nullptr);
        EXPECT_EQ(a, x);
        const std::string log = kvtest::ReadFileBytes(tmp / "proto/kolvanto.pro");
        EXPECT_NE(log.find(std::string(" - ") + c.text + "\n"), std::string::npos) << log;
        EXPECT_EQ(FftForward(a.data(), 3), 1);
        EXPECT_LT(RelativeError(a, DirectDft(x, -1)), 1e-12);
    }
    platform::SetCurrentFolder(saved);
}

TEST(DanielsonLanczosFft, BothSignsAgreeWithDirectSum) {
    for (std::size_t N : {1u, 2u, 4u, 8u, 64u, 512u}) {
        for (int sign : {1, -1}) {
            const std::vector<double> x = Signal(2 * N, 1.1);
            std::vector<double> a = x;
            DanielsonLanczosFft(a.data(), N, sign);
            EXPECT_LT(RelativeError(a, DirectDft(x, sign)), 1e-12) << N << " sign " << sign;
        }
    }
}

// F_0 and F_N/2 first, then Re/Im pairs of F_1 … F_N/2-1, with the positive exponent.
TEST(RealFftPacked, AgreesWithDirectSum) {
    for (int e = 0; e <= 8; ++e) {
        const std::size_t N = std::size_t{1} << e;
        const std::vector<double> f = Signal(N, 0.5 + e);
        std::vector<double> x(2 * N, 0.0);
        for (std::size_t j = 0; j < N; ++j) x[2 * j] = f[j];
        const std::vector<LComplex> F = DirectDft(x, +1);
        std::vector<double> a = f;
        RealFftPacked(a.data(), N, 1);
        std::vector<double> unpacked(2 * N, 0.0);
        unpacked[0] = a[0];
        if (N > 1) unpacked[2 * (N / 2)] = a[1];
        for (std::size_t k = 1; k < N / 2; ++k) {
            unpacked[2 * k] = a[2 * k];
            unpacked[2 * k + 1] = a[2 * k + 1];
        }
        std::vector<LComplex> half(F.begin(), F.begin() + static_cast<std::ptrdiff_t>(N / 2 + 1));
        unpacked.resize(half.size() * 2);
        EXPECT_LT(RelativeError(unpacked, half), 1e-12) << N;
    }
}

TEST(CeilLog2, Table) {
    const std::pair<int, int> cases[] = {{0, -1}, {-5, -1}, {1, 0},     {2, 1},     {3, 2},         {4, 2},
                                         {5, 3},  {1024, 10}, {1025, 11}, {4096, 12}, {1 << 30, 30}, {(1 << 30) + 1, 31}};
    for (const auto& [n, want] : cases) EXPECT_EQ(CeilLog2(n), want) << n;
}

TEST(ErfcApprox, ValuesSymmetryAndBound) {
    EXPECT_FLOAT_EQ(ErfcApprox(0.0f), 1.0f);
    for (float x = -6.0f; x <= 6.0f; x += 0.0625f) {
        // Exact in this direction; the other way round 2 - a is rounded near 2 first.
        if (x >= 0) {
            EXPECT_EQ(ErfcApprox(-x), 2.0f - ErfcApprox(x)) << x;
        }
        const double want = std::erfc(static_cast<double>(x));
        // The fit's own error plus the rounding of single precision.
        EXPECT_LT(std::fabs(ErfcApprox(x) - want) / want, 4e-7) << x;
    }
}

// The generator from seed -137: the same values every time it is seeded so.
TEST(UniformDeviate, FixedSequenceFromSeed) {
    const float want[] = {0.772121847f, 0.568926513f, 0.0878615901f, 0.628236592f,
                          0.157386541f, 0.843218207f, 0.736379147f,  0.947465599f};
    for (int round = 0; round < 2; ++round) {
        int seed = -137;
        for (float w : want) EXPECT_EQ(UniformDeviate(&seed), w);
        EXPECT_EQ(seed, 439969180);
    }
    int seed = -1;
    for (int i = 0; i < 100000; ++i) {
        const float u = UniformDeviate(&seed);
        ASSERT_GT(u, 0.0f);
        ASSERT_LE(u, 0.99999988f);
    }
}

// Every other call returns the spare of the call before without drawing.
TEST(GaussianDeviate, SpareOfThePolarMethod) {
    // Reach a known state: a call that draws leaves a spare, which the next call takes.
    int seed = 4711;
    for (;;) {
        const int before = seed;
        GaussianDeviate(&seed);
        if (seed != before) break;
    }
    GaussianDeviate(&seed);

    // The expected pair from the same uniform draws.
    int useed = -137;
    float v1, v2, r;
    do {
        v1 = static_cast<float>(2.0 * UniformDeviate(&useed) - 1.0);
        v2 = static_cast<float>(2.0 * UniformDeviate(&useed) - 1.0);
        r = v1 * v1 + v2 * v2;
    } while (r >= 1.0f || r == 0.0f);
    const float f = static_cast<float>(std::sqrt(-2.0 * std::log(r) / r));

    seed = -137;
    EXPECT_EQ(GaussianDeviate(&seed), v2 * f);
    EXPECT_EQ(seed, useed);
    EXPECT_EQ(GaussianDeviate(&seed), v1 * f);
    EXPECT_EQ(seed, useed);  // the spare draws nothing
}

TEST(GaussBell, Values) {
    EXPECT_DOUBLE_EQ(GaussBell(0, 3), 1.0);
    EXPECT_DOUBLE_EQ(GaussBell(3, 3), std::exp(-0.5));
    EXPECT_DOUBLE_EQ(GaussBell(-4, 2), std::exp(-2.0));
}

}  // namespace
