#include "processing/multiscale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "imaging/image_heap.h"
#include "imaging/parallel.h"

namespace {

using processing::MuripProcess;
using Image = std::vector<std::uint16_t>;
using Plane = std::vector<double>;

// --- A slow, literal transcription of the processing, step by step ---------------------

namespace literal {

const double kernel[5] = {1.0 / 16, 1.0 / 4, 3.0 / 8, 1.0 / 4, 1.0 / 16};

// 8. The line with two mirrored samples on each side, then the kernel at every second sample.
std::vector<double> Reduce1(const std::vector<double>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<double> e(n + 4);
    for (int i = 0; i < n; ++i) e[i + 2] = x[i];
    e[1] = x[1];
    e[0] = x[2];
    e[n + 2] = x[n - 2];
    e[n + 3] = x[n - 3];
    std::vector<double> y;
    for (int j = 0; j <= (n - 1) / 2; ++j) {
        double s = kernel[0] * e[2 * j];
        for (int t = 1; t <= 4; ++t) s += kernel[t] * e[2 * j + t];
        y.push_back(s);
    }
    return y;
}

// 9. The line with one mirrored sample on each side, then even and odd outputs.
std::vector<double> Expand1(const std::vector<double>& x, int m) {
    const int n = static_cast<int>(x.size());
    std::vector<double> e(n + 2);
    for (int i = 0; i < n; ++i) e[i + 1] = x[i];
    e[0] = x[1];
    e[n + 1] = x[n - 2];
    auto X = [&](int i) { return e[i + 1]; };
    std::vector<double> out(m);
    for (int i = 0; i <= n - 2; ++i) {
        out[2 * i] = (X(i - 1) + 6 * X(i) + X(i + 1)) / 8;
        out[2 * i + 1] = (X(i) + X(i + 1)) / 2;
    }
    out[2 * n - 2] = (X(n - 2) + 6 * X(n - 1) + X(n)) / 8;
    if (m == 2 * n) out[2 * n - 1] = (X(n - 1) + X(n)) / 2;
    return out;
}

struct Level {
    int w = 0, h = 0;
    Plane v;
    double& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
};

Level Reduce(Level g) {
    Level rows{(g.w + 1) / 2, g.h, {}};
    rows.v.resize(static_cast<std::size_t>(rows.w) * rows.h);
    for (int y = 0; y < g.h; ++y) {
        std::vector<double> line(g.v.begin() + y * g.w, g.v.begin() + (y + 1) * g.w);
        std::vector<double> r = Reduce1(line);
        for (int x = 0; x < rows.w; ++x) rows.at(x, y) = r[x];
    }
    Level out{rows.w, (g.h + 1) / 2, {}};
    out.v.resize(static_cast<std::size_t>(out.w) * out.h);
    for (int x = 0; x < rows.w; ++x) {
        std::vector<double> col(rows.h);
        for (int y = 0; y < rows.h; ++y) col[y] = rows.at(x, y);
        std::vector<double> r = Reduce1(col);
        for (int y = 0; y < out.h; ++y) out.at(x, y) = r[y];
    }
    return out;
}

Level Expand(Level g, int W, int H) {
    Level cols{g.w, H, {}};
    cols.v.resize(static_cast<std::size_t>(g.w) * H);
    for (int x = 0; x < g.w; ++x) {
        std::vector<double> col(g.h);
        for (int y = 0; y < g.h; ++y) col[y] = g.at(x, y);
        std::vector<double> r = Expand1(col, H);
        for (int y = 0; y < H; ++y) cols.at(x, y) = r[y];
    }
    Level out{W, H, {}};
    out.v.resize(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
        std::vector<double> line(cols.v.begin() + y * g.w, cols.v.begin() + (y + 1) * g.w);
        std::vector<double> r = Expand1(line, W);
        for (int x = 0; x < W; ++x) out.at(x, y) = r[x];
    }
    return out;
}

double Largest(const Level& l) {
    double m = 0;
    for (double v : l.v) m = std::max(m, std::fabs(v));
    return m;
}

void Process(const Image& src, Image& dst, int width, int height, int nsteps, double contrast, int nlat,
             double flat, int nedge, double fedge, int modus, double xc, const double* hand) {
    // 1.
    if (contrast < 0) contrast = 1.0;
    if (flat <= 0) flat = 1.0;
    if (fedge <= 0) fedge = 1.0;
    if (xc < 0.1) xc = 0.1;
    // 2.
    auto lg = [](int side) { return side <= 2 ? 0 : (int)std::floor(std::log((double)(side - 1)) / std::log(2.0)); };
    int K = std::min({nsteps, lg(width), lg(height)});
    if (nlat + nedge > K) {
        nlat = 0;
        nedge = 1;
    }
    const int L = std::min(K, 15);
    // 3.
    Level G{width, height, Plane(src.begin(), src.end())};
    const double inMin = *std::min_element(G.v.begin(), G.v.end());
    const double inMax = *std::max_element(G.v.begin(), G.v.end());
    // 4.
    std::vector<Level> D;
    for (int k = 0; k < L; ++k) {
        Level next = Reduce(G);
        Level e = Expand(next, G.w, G.h);
        Level d{G.w, G.h, Plane(G.v.size())};
        for (std::size_t i = 0; i < d.v.size(); ++i) d.v[i] = G.v[i] - e.v[i];
        D.push_back(d);
        G = next;
    }
    Level R = G;
    // 5. (10, 11)
    if (modus >= -1 && modus <= 2) {
        if (xc < 0.1) xc = 0.1;
        const double c = contrast;
        const double u = 1 / std::pow(flat, 1.0 / nlat);
        const double v = 1 / std::pow(fedge, 1.0 / nedge);
        double t = fedge, A = 1;
        int wi = 0;
        std::vector<double> w(L);
        if (modus >= 0 && L > 0) {
            std::vector<double> abs(D[0].v.size());
            for (std::size_t i = 0; i < abs.size(); ++i) abs[i] = std::fabs(D[0].v[i]);
            const std::size_t k = abs.size() / 2;  // counted from 1
            std::nth_element(abs.begin(), abs.begin() + (k - 1), abs.end());
            const double sigma = 1.4826 * abs[k - 1];
            for (int l = 0; l < L; ++l) {
                if (l == 0) w[l] = (modus == 2 ? 3 * xc * sigma : 2 * xc * sigma);
                else if (l == 1) w[l] = modus == 2 ? w[0] / 12 : w[0] / 8;
                else w[l] = w[l - 1] / 4;
            }
        }
        double P = 1;
        if (modus == 0 || modus == 2) {
            double M = 0;
            for (int l = 0; l <= L - 2; ++l) M = std::max(M, Largest(D[l]));
            P = std::pow(M, c - 1);
            if (!std::isfinite(P)) return;  // left unwritten
        }
        for (int k = 0; k < L; ++k) {
            double g;
            if (k > L - nlat) {
                A *= u;
                g = A;
            } else if (k < nedge) {
                g = hand[wi] * t;
                t *= v;
                ++wi;
            } else {
                g = 1;
            }
            const double Mk = Largest(D[k]);
            const double E = 0.7 * Mk;
            const double e = 1 - c;
            for (double& x : D[k].v) {
                if (x == 0) continue;
                const double a = std::fabs(x);
                double y;
                switch (modus) {
                case -1: y = g * std::pow(Mk, 1 - c) * std::pow(a, c); break;
                case 0: y = a < w[k] ? g * std::pow(w[k], c - 1) * a : g * std::pow(a, c); break;
                case 1:
                    if (a < w[k]) y = g * a;
                    else if (a < 2 * w[k]) y = g * a * ((a - w[k]) / w[k] * std::pow(E / w[k], e) + (2 * w[k] - a) / w[k]);
                    else if (a < E) y = g * a * std::pow(E / a, e);
                    else y = g * a;
                    break;
                default: y = a < w[k] ? 0 : g * std::pow(a - w[k], c); break;
                }
                x = x > 0 ? y : -y;
            }
        }
        for (double& r : R.v) {
            if (nlat > 0) r = r * (A * u);
            if (modus == 0 || modus == 2) r = r * P;
        }
    }
    // 6.
    for (int k = L - 1; k >= 0; --k) {
        Level e = Expand(R, D[k].w, D[k].h);
        for (std::size_t i = 0; i < e.v.size(); ++i) e.v[i] = e.v[i] + D[k].v[i];
        R = e;
    }
    // 12.
    const double rmin = *std::min_element(R.v.begin(), R.v.end());
    const double rmax = *std::max_element(R.v.begin(), R.v.end());
    for (double x : R.v)
        if (!std::isfinite(x)) return;
    if (!std::isfinite(rmax - rmin) || rmax == rmin) return;
    for (std::size_t i = 0; i < R.v.size(); ++i) {
        double y = inMin + (R.v[i] - rmin) * (inMax - inMin) / (rmax - rmin);
        if (y < 0) y = 0;
        if (y > inMax) y = inMax;
        dst[i] = (std::uint16_t)y;
    }
}

}  // namespace literal

// --- Fixtures ----------------------------------------------------------------------------

// An anatomy-like image: smooth gradients, an edge, fine texture and some noise.
Image TestImage(int w, int h, int seed = 1) {
    Image img(static_cast<std::size_t>(w) * h);
    std::uint32_t s = 2463534242u + static_cast<std::uint32_t>(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            const double v = 1800 + 900 * std::sin(x / 7.0) * std::cos(y / 5.0) + (x > w / 2 ? 700 : 0) +
                             120 * std::sin((x + 3 * y) / 1.7) + static_cast<double>(s % 97);
            img[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(v);
        }
    return img;
}

struct Params {
    int nsteps = 11, nlat = 5, nedge = 3, modus = 0;
    double contrast = 0.8, flat = 1.4, fedge = 1.7, xc = 1.0;
    double hand[15] = {1.3, 1.1, 0.9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

Image Murip(const Image& src, int w, int h, const Params& p, std::uint16_t fill = 0xBEEF) {
    Image dst(src.size(), fill);
    MuripProcess(src.data(), dst.data(), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                 static_cast<std::uint16_t>(p.nsteps), p.contrast, static_cast<std::uint16_t>(p.nlat), p.flat,
                 static_cast<std::uint16_t>(p.nedge), p.fedge, static_cast<std::int16_t>(p.modus), p.xc, p.hand);
    return dst;
}

Image RunLiteral(const Image& src, int w, int h, const Params& p, std::uint16_t fill = 0xBEEF) {
    Image dst(src.size(), fill);
    literal::Process(src, dst, w, h, p.nsteps, p.contrast, p.nlat, p.flat, p.nedge, p.fedge, p.modus, p.xc, p.hand);
    return dst;
}

int MaxDifference(const Image& a, const Image& b) {
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

// --- Tests -------------------------------------------------------------------------------

// Every mode, on odd and even sizes, with and without low-frequency levels, stays within one
// grey level of the double-precision transcription (the levels are single precision), and is
// left unwritten where it is; on one thread and on several.
TEST(MuripProcess, FollowsTheStepsForEveryMode) {
    struct Size {
        int w, h;
    };
    struct Variant {
        int nsteps, nlat, nedge;
        double contrast, flat, fedge, xc;
    };
    const Size sizes[] = {{37, 29}, {64, 48}, {3, 5}, {130, 17}};
    const Variant variants[] = {{11, 5, 3, 0.8, 1.4, 1.7, 1.0}, {3, 2, 1, 0.5, 2.0, 1.2, 0.3},
                                {6, 0, 2, 1.0, 1.0, 1.0, 0.05}, {2, 1, 1, 1.3, 0.7, 0.6, 2.0}};
    for (int threads : {1, 3}) {
        imaging::SetProcessingThreadCount(threads);
        for (const Size& s : sizes) {
            const Image src = TestImage(s.w, s.h);
            for (const Variant& v : variants) {
                for (int modus : {-1, 0, 1, 2, 3}) {
                    Params p;
                    p.nsteps = v.nsteps;
                    p.nlat = v.nlat;
                    p.nedge = v.nedge;
                    p.contrast = v.contrast;
                    p.flat = v.flat;
                    p.fedge = v.fedge;
                    p.xc = v.xc;
                    p.modus = modus;
                    EXPECT_LE(MaxDifference(Murip(src, s.w, s.h, p), RunLiteral(src, s.w, s.h, p)), 1)
                        << s.w << "x" << s.h << " modus " << modus << " nsteps " << v.nsteps << " threads " << threads;
                }
            }
        }
    }
    imaging::SetProcessingThreadCount(0);
}

// The row bands of the parallel helper do not change a single value.
TEST(MuripProcess, ThreadCountDoesNotChangeTheResult) {
    const int w = 301, h = 257;
    const Image src = TestImage(w, h, 5);
    for (int modus : {-1, 0, 1, 2}) {
        Params p;
        p.modus = modus;
        imaging::SetProcessingThreadCount(1);
        const Image one = Murip(src, w, h, p);
        imaging::SetProcessingThreadCount(4);
        EXPECT_EQ(Murip(src, w, h, p), one) << modus;
    }
    imaging::SetProcessingThreadCount(0);
}

// A side of 2 or less, or nsteps 0, leaves no level: the input mapped onto its own range,
// which is the input itself.
TEST(MuripProcess, NoLevelGivesTheInput) {
    struct Case {
        int w, h, nsteps;
    };
    for (const Case& c : {Case{1, 40, 11}, Case{2, 40, 11}, Case{40, 1, 11}, Case{40, 2, 11}, Case{40, 40, 0}}) {
        const Image src = TestImage(c.w, c.h, 3);
        for (int modus : {-1, 1, 3}) {
            Params p;
            p.nsteps = c.nsteps;
            p.modus = modus;
            EXPECT_EQ(Murip(src, c.w, c.h, p), src) << c.w << "x" << c.h << " modus " << modus;
        }
        // Modes 0 and 2 at contrast below 1 have an infinite residual factor: unwritten.
        Params p;
        p.nsteps = c.nsteps;
        p.modus = 2;
        EXPECT_EQ(Murip(src, c.w, c.h, p), Image(src.size(), 0xBEEF));
        p.contrast = 1.0;
        EXPECT_EQ(Murip(src, c.w, c.h, p), src);
    }
}

// 3000 x 2000 with nsteps 15 uses floor(log2 1999) = 10 levels: the same as nsteps 10, not 9.
TEST(MuripProcess, LevelCountFollowsTheSmallerSide) {
    const int w = 3000, h = 2000;
    const Image src = TestImage(w, h, 9);
    Params p;
    p.modus = -1;
    p.nlat = 4;
    p.nedge = 2;
    p.nsteps = 15;
    const Image fifteen = Murip(src, w, h, p);
    p.nsteps = 10;
    EXPECT_EQ(Murip(src, w, h, p), fifteen);
    p.nsteps = 9;
    EXPECT_NE(Murip(src, w, h, p), fifteen);
}

// 200 x 200 allows 7 levels; nlat 5 + nedge 3 = 8 > 7, so nlat becomes 0 and nedge 1.
TEST(MuripProcess, TooManyClassLevelsFallBack) {
    const Image src = TestImage(200, 200, 4);
    Params p;
    p.nsteps = 11;
    const Image got = Murip(src, 200, 200, p);
    p.nlat = 0;
    p.nedge = 1;
    EXPECT_EQ(got, Murip(src, 200, 200, p));
    p.nlat = 2;
    EXPECT_NE(got, Murip(src, 200, 200, p));
}

TEST(MuripProcess, NeutralSettingsAndOtherModesKeepTheImage) {
    const int w = 90, h = 70;
    const Image src = TestImage(w, h, 6);
    Params p;
    p.modus = -1;
    p.flat = p.fedge = p.contrast = 1.0;
    std::fill(std::begin(p.hand), std::end(p.hand), 1.0);
    EXPECT_LE(MaxDifference(Murip(src, w, h, p), src), 1);
    Params q;
    q.modus = 3;
    EXPECT_LE(MaxDifference(Murip(src, w, h, q), src), 1);
    q.modus = -7;
    EXPECT_LE(MaxDifference(Murip(src, w, h, q), src), 1);
}

TEST(MuripProcess, GuardsOfTheParameters) {
    const int w = 64, h = 50;
    const Image src = TestImage(w, h, 7);
    Params p;
    p.xc = 0.05;
    Params q = p;
    q.xc = 0.1;
    EXPECT_EQ(Murip(src, w, h, p), Murip(src, w, h, q));
    p = Params();
    p.modus = 1;
    p.contrast = -2;
    p.flat = 0;
    p.fedge = -1;
    q = p;
    q.contrast = q.flat = q.fedge = 1.0;
    EXPECT_EQ(Murip(src, w, h, p), Murip(src, w, h, q));
}

// Mode 2 at contrast 1 removes what lies below the threshold: flat noise is smoothed.
TEST(MuripProcess, ModeTwoSuppressesNoise) {
    const int w = 128, h = 128;
    Image src(static_cast<std::size_t>(w) * h);
    std::uint32_t s = 99;
    for (auto& v : src) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>(1000 + (s >> 24) % 40);
    }
    src[0] = 0;  // keep the range wide so that the map back does not stretch the noise
    src[1] = 4000;
    Params p;
    p.modus = 2;
    p.contrast = 1.0;
    p.nlat = 0;
    p.nedge = 1;
    p.fedge = 1.0;
    p.xc = 3.0;
    const Image out = Murip(src, w, h, p);
    auto spread = [&](const Image& img) {
        double m = 0, q = 0;
        const int n = 64 * 64;
        for (int y = 32; y < 96; ++y)
            for (int x = 32; x < 96; ++x) m += img[static_cast<std::size_t>(y) * w + x];
        m /= n;
        for (int y = 32; y < 96; ++y)
            for (int x = 32; x < 96; ++x) q += std::pow(img[static_cast<std::size_t>(y) * w + x] - m, 2);
        return std::sqrt(q / n);
    };
    EXPECT_LT(spread(out), 0.5 * spread(src));
}

// A constant image rebuilds constant: nothing is written. Modes 0 and 2 meet an infinite
// residual factor on it and leave the destination alone as well.
TEST(MuripProcess, ConstantImageLeavesTheDestination) {
    const int w = 40, h = 30;
    for (std::uint16_t value : {std::uint16_t{0}, std::uint16_t{1234}}) {
        const Image src(static_cast<std::size_t>(w) * h, value);
        for (int modus : {-1, 0, 1, 2, 3}) {
            Params p;
            p.modus = modus;
            EXPECT_EQ(Murip(src, w, h, p), Image(src.size(), 0xBEEF)) << modus;
        }
    }
}

TEST(MuripProcess, DestinationMayBeTheSource) {
    const int w = 77, h = 51;
    const Image src = TestImage(w, h, 8);
    for (int modus : {-1, 0, 1, 2}) {
        Params p;
        p.modus = modus;
        Image inPlace = src;
        MuripProcess(inPlace.data(), inPlace.data(), w, h, p.nsteps, p.contrast, p.nlat, p.flat, p.nedge, p.fedge,
                     static_cast<std::int16_t>(modus), p.xc, p.hand);
        EXPECT_EQ(inPlace, Murip(src, w, h, p)) << modus;
    }
}

// Extreme gains overflow the doubles; nothing that is not finite reaches the 16-bit values.
TEST(MuripProcess, ExtremeGainsStayInRangeOrLeaveTheDestination) {
    const int w = 60, h = 45;
    const Image src = TestImage(w, h, 2);
    const std::uint16_t top = *std::max_element(src.begin(), src.end());
    for (double contrast : {0.0, 60.0, 400.0}) {
        for (int modus : {-1, 0, 1, 2}) {
            Params p;
            p.modus = modus;
            p.contrast = contrast;
            p.fedge = 1e300;
            std::fill(std::begin(p.hand), std::end(p.hand), 1e300);
            const Image out = Murip(src, w, h, p);
            const bool unwritten = std::all_of(out.begin(), out.end(), [](std::uint16_t v) { return v == 0xBEEF; });
            if (!unwritten) {
                for (std::uint16_t v : out) ASSERT_LE(v, top) << modus << " " << contrast;
            }
            EXPECT_EQ(out, RunLiteral(src, w, h, p)) << modus << " " << contrast;
        }
    }
}

// A field outside the collimation is one value: more than half of the finest details are 0,
// so the noise level and every threshold are 0.
TEST(MuripProcess, ConstantFieldLeavesNoThreshold) {
    const int w = 90, h = 64;
    Image src = TestImage(w, h, 12);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < 60) src[static_cast<std::size_t>(y) * w + x] = 0;
    for (int modus : {-1, 0, 1, 2}) {
        Params p;
        p.modus = modus;
        EXPECT_LE(MaxDifference(Murip(src, w, h, p), RunLiteral(src, w, h, p)), 1) << modus;
    }
}

// The levels kept from one run to the next carry nothing over: a small image after a large one
// gives what it gives after they were freed, and two threads running at once (one of them on
// storage of its own) give what they give one after the other.
TEST(MuripProcess, KeptLevelsCarryNothingOver) {
    const Image large = TestImage(301, 257, 13), small = TestImage(45, 37, 14);
    Params p;
    p.modus = 1;
    processing::ReleaseMultiscaleWorkspace();
    const Image smallAlone = Murip(small, 45, 37, p);
    const Image largeAlone = Murip(large, 301, 257, p);
    EXPECT_EQ(Murip(small, 45, 37, p), smallAlone);
    Image a, b;
    for (int round = 0; round < 4; ++round) {
        std::thread one([&] { a = Murip(large, 301, 257, p); });
        std::thread two([&] { b = Murip(small, 45, 37, p); });
        one.join();
        two.join();
        EXPECT_EQ(a, largeAlone);
        EXPECT_EQ(b, smallAlone);
    }
    processing::ReleaseMultiscaleWorkspace();
}

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Levels and a result block taken ahead for a size are in memory before the first run of that
// size, which finds them there and gives what it gives without them. The block goes once, to
// the first result that fits it.
TEST(MuripProcess, LevelsAndResultTakenAheadServeTheFirstRun) {
    const int w = 1500, h = 1200;
    const std::size_t count = std::size_t{w} * h;
    const long levelBytes = long{w} * h * 4 * 4 / 3, resultBytes = long{w} * h * 2;
    const Image src = TestImage(w, h, 15);
    Params p;
    processing::ReleaseMultiscaleWorkspace();
    const Image alone = Murip(src, w, h, p);
    processing::ReleaseMultiscaleWorkspace();
    // The memory of freed blocks goes back to the system first: the heap could otherwise serve
    // the levels and the block from memory that earlier runs wrote and freed, there already,
    // and the growth would not show what the preparation took.
    malloc_trim(0);
    const long before = ResidentBytes();
    processing::PrepareMultiscaleWorkspace(w, h);
    const long taken = ResidentBytes();
    EXPECT_GE(taken - before, (levelBytes + resultBytes) * 9 / 10);
    std::uint16_t* larger = processing::AllocateMultiscaleResult(count + 1);
    std::uint16_t* half = processing::AllocateMultiscaleResult(count / 2);
    std::uint16_t* out = processing::AllocateMultiscaleResult(count);
    ASSERT_TRUE(larger && half && out);
    EXPECT_EQ(imaging::MissingPages(out, resultBytes), 0u);
    ASSERT_TRUE(MuripProcess(src.data(), out, w, h, static_cast<std::uint16_t>(p.nsteps), p.contrast,
                             static_cast<std::uint16_t>(p.nlat), p.flat, static_cast<std::uint16_t>(p.nedge), p.fedge,
                             static_cast<std::int16_t>(p.modus), p.xc, p.hand));
    // Far below the levels alone: what the run itself touches (its threads' stacks and rows, and
    // where the sanitizer runs, their shadow) varies with the machine.
    EXPECT_LT(ResidentBytes() - taken, levelBytes / 2);
    EXPECT_EQ(Image(out, out + count), alone);
    std::free(out);
    std::free(half);
    std::free(larger);
    processing::ReleaseMultiscaleWorkspace();
}

// The pixels of every mode as they are: a faster form of the processing gives the same values,
// on one thread and on several (a digest of each output, taken from the processing as it stood).
TEST(MuripProcess, SamePixelsAsBefore) {
    struct Case {
        int w, h, modus;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {301, 257, -1, 1488777120103283241ull},  {301, 257, 0, 15450259872482750758ull},
        {301, 257, 1, 3378371404301210495ull},   {301, 257, 2, 3713254048969822686ull},
        {301, 257, 3, 9492883737357421362ull},   {37, 29, 0, 319626384548466303ull},
        {37, 29, 1, 12178536715928171447ull},    {1030, 771, -1, 8976594840379737218ull},
        {1030, 771, 0, 1939602014963426547ull},  {1030, 771, 1, 10152596848995727004ull},
        {1030, 771, 2, 1687538523476266394ull},
    };
    auto digest = [](const Image& img) {
        std::uint64_t d = 14695981039346656037ull;  // FNV-1a
        for (std::uint16_t v : img) {
            d = (d ^ (v & 0xFF)) * 1099511628211ull;
            d = (d ^ (v >> 8)) * 1099511628211ull;
        }
        return d;
    };
    for (int threads : {1, 4}) {
        imaging::SetProcessingThreadCount(threads);
        for (const Case& c : cases) {
            Params p;
            p.modus = c.modus;
            EXPECT_EQ(digest(Murip(TestImage(c.w, c.h, 21), c.w, c.h, p)), c.digest)
                << c.w << "x" << c.h << " modus " << c.modus << " threads " << threads;
        }
    }
    imaging::SetProcessingThreadCount(0);
}

}  // namespace
