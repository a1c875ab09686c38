#include "processing/multiscale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "imaging/parallel.h"

namespace processing {

namespace {

constexpr int kMaxLevels = 15;
constexpr double k0 = 1.0 / 16, k1 = 1.0 / 4, k2 = 3.0 / 8, k3 = 1.0 / 4, k4 = 1.0 / 16;

// Index of sample i of a line of n samples mirrored about its end samples.
inline int ReflectOnce(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i); }

using Buffer = std::unique_ptr<double[]>;
Buffer Allocate(std::size_t count) { return Buffer(new (std::nothrow) double[count]); }

// Every row band of the rows run on the processing threads.
template <typename Body>
void Rows(int rows, const Body& body) {
    ParallelRows(rows, [&](int first, int last) {
        for (int r = first; r < last; ++r) body(r);
    });
}

// 1-D reduction of one line: y_j = sum_t kernel_t x_{2j+t-2}, summed in the order of t.
inline void ReduceLine(const double* x, int n, double* y) {
    const int m = (n + 1) / 2;
    auto edge = [&](int j) {
        return k0 * x[ReflectOnce(2 * j - 2, n)] + k1 * x[ReflectOnce(2 * j - 1, n)] + k2 * x[2 * j] +
               k3 * x[ReflectOnce(2 * j + 1, n)] + k4 * x[ReflectOnce(2 * j + 2, n)];
    };
    y[0] = edge(0);
    int j = 1;
    for (; 2 * j + 2 < n; ++j)
        y[j] = k0 * x[2 * j - 2] + k1 * x[2 * j - 1] + k2 * x[2 * j] + k3 * x[2 * j + 1] + k4 * x[2 * j + 2];
    for (; j < m; ++j) y[j] = edge(j);
}

// 1-D expansion of one line of n samples into m (2n - 1 or 2n); each value passes through
// put(index, value) so that the caller can combine it with another level on the way out.
template <typename Put>
inline void ExpandLine(const double* x, int n, int m, const Put& put) {
    auto at = [&](int i) { return x[ReflectOnce(i, n)]; };
    put(0, (at(-1) + 6 * x[0] + x[1]) * 0.125);
    put(1, (x[0] + x[1]) * 0.5);
    for (int i = 1; i < n - 1; ++i) {
        put(2 * i, (x[i - 1] + 6 * x[i] + x[i + 1]) * 0.125);
        put(2 * i + 1, (x[i] + x[i + 1]) * 0.5);
    }
    put(2 * n - 2, (x[n - 2] + 6 * x[n - 1] + at(n)) * 0.125);
    if (m == 2 * n) put(2 * n - 1, (x[n - 1] + at(n)) * 0.5);
}

// The expansion of a level to toWidth x toHeight: the columns into scratch, then each row, whose
// values go through combine(index, value) into out.
template <typename Combine>
void ExpandLevel(const double* src, int w, int h, int toW, int toH, double* scratch, double* out,
                 const Combine& combine) {
    Rows(toH, [&](int r) {
        double* y = scratch + static_cast<std::ptrdiff_t>(r) * w;
        const int i = r / 2;
        if (r % 2 == 0) {
            const double* a = src + static_cast<std::ptrdiff_t>(ReflectOnce(i - 1, h)) * w;
            const double* b = src + static_cast<std::ptrdiff_t>(i) * w;
            const double* c = src + static_cast<std::ptrdiff_t>(ReflectOnce(i + 1, h)) * w;
            for (int x = 0; x < w; ++x) y[x] = (a[x] + 6 * b[x] + c[x]) * 0.125;
        } else {
            const double* a = src + static_cast<std::ptrdiff_t>(i) * w;
            const double* b = src + static_cast<std::ptrdiff_t>(ReflectOnce(i + 1, h)) * w;
            for (int x = 0; x < w; ++x) y[x] = (a[x] + b[x]) * 0.5;
        }
    });
    Rows(toH, [&](int r) {
        const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(r) * toW;
        ExpandLine(scratch + static_cast<std::ptrdiff_t>(r) * w, w, toW,
                   [&](int x, double v) { out[base + x] = combine(base + x, v); });
    });
}

// Largest |value| of each row of a level, then of the level; exact whatever the bands.
double LargestMagnitude(const double* level, int w, int h) {
    std::vector<double> rowMax(static_cast<std::size_t>(h), 0.0);
    Rows(h, [&](int r) {
        const double* p = level + static_cast<std::ptrdiff_t>(r) * w;
        double m = 0;
        for (int x = 0; x < w; ++x) m = std::max(m, std::fabs(p[x]));
        rowMax[static_cast<std::size_t>(r)] = m;
    });
    double m = 0;
    for (double v : rowMax) m = std::max(m, v);
    return m;
}

// 1.4826 times the floor(n/2)-th smallest |value| of the finest detail level, selected on a
// copy in scratch.
double MuripNoiseSigma(const double* level, std::size_t n, double* scratch) {
    for (std::size_t i = 0; i < n; ++i) scratch[i] = std::fabs(level[i]);
    const std::size_t k = n / 2 - 1;
    std::nth_element(scratch, scratch + k, scratch + n);
    return 1.4826 * scratch[k];
}

struct Pyramid {
    int L = 0;
    int widths[kMaxLevels + 1] = {};
    int heights[kMaxLevels + 1] = {};
    std::size_t offsets[kMaxLevels + 1] = {};  // of each detail level in details
    double* details = nullptr;
    double* residual = nullptr;
};

// One odd curve over a level: y(x) for x > 0, -y(|x|) for x < 0, 0 stays 0.
template <typename Curve>
void ApplyCurve(double* level, int w, int h, const Curve& curve) {
    Rows(h, [&](int r) {
        double* p = level + static_cast<std::ptrdiff_t>(r) * w;
        for (int x = 0; x < w; ++x) {
            const double v = p[x];
            if (v > 0)
                p[x] = curve(v);
            else if (v < 0)
                p[x] = -curve(-v);
        }
    });
}

// The gain curves of the modes on every detail level and the residual. false when the
// residual factor of modes 0 and 2 is not finite (nothing sound can be rebuilt then).
bool MuripGainCurve(Pyramid& p, double contrast, int nlat, double flat, int nedge, double fedge, int modus,
                    double xc, const double* hand, double* scratch) {
    if (modus < -1 || modus > 2) return true;
    const int L = p.L;
    const double c = contrast;
    if (xc < 0.1) xc = 0.1;
    const double u = 1 / std::pow(flat, 1.0 / nlat);
    const double v = 1 / std::pow(fedge, 1.0 / nedge);
    double t = fedge;
    double A = 1;
    int weight = 0;
    auto level = [&](int k) { return p.details + p.offsets[k]; };
    auto count = [&](int k) { return static_cast<std::size_t>(p.widths[k]) * p.heights[k]; };

    double thresholds[kMaxLevels] = {};
    if (modus >= 0 && L > 0) {
        const double sigma = MuripNoiseSigma(level(0), count(0), scratch);
        double w = modus == 2 ? 3 * xc * sigma : 2 * xc * sigma;
        for (int k = 0; k < L; ++k) {
            if (k == 1) w = modus == 2 ? w / 12 : w / 8;
            if (k > 1) w = w / 4;
            thresholds[k] = w;
        }
    }
    double P = 1;
    if (modus == 0 || modus == 2) {
        double M = 0;
        for (int k = 0; k + 1 < L; ++k) M = std::max(M, LargestMagnitude(level(k), p.widths[k], p.heights[k]));
        P = std::pow(M, c - 1);
        if (!std::isfinite(P)) return false;
    }

    for (int k = 0; k < L; ++k) {
        double g;
        if (k > L - nlat) {
            A = A * u;
            g = A;
        } else if (k < nedge) {
            g = hand[weight] * t;
            t = t * v;
            ++weight;
        } else {
            g = 1;
        }
        double* d = level(k);
        const int w = p.widths[k], h = p.heights[k];
        const double wk = thresholds[k];
        switch (modus) {
        case -1: {
            const double f = g * std::pow(LargestMagnitude(d, w, h), 1 - c);
            ApplyCurve(d, w, h, [&](double a) { return f * std::pow(a, c); });
            break;
        }
        case 0: {
            const double f = g * std::pow(wk, c - 1);
            ApplyCurve(d, w, h, [&](double a) { return a < wk ? f * a : g * std::pow(a, c); });
            break;
        }
        case 1: {
            const double E = 0.7 * LargestMagnitude(d, w, h);
            const double e = 1 - c;
            const double w2 = 2 * wk;
            const double blendTop = std::pow(E / wk, e);
            ApplyCurve(d, w, h, [&](double a) {
                if (a < wk) return g * a;
                if (a < w2) return g * a * ((a - wk) / wk * blendTop + (w2 - a) / wk);
                if (a < E) return g * a * std::pow(E / a, e);
                return g * a;
            });
            break;
        }
        default:
            ApplyCurve(d, w, h, [&](double a) { return a < wk ? 0.0 : g * std::pow(a - wk, c); });
            break;
        }
    }
    const double lowFactor = A * u;
    const bool scaleLow = nlat > 0;
    const bool scaleP = modus == 0 || modus == 2;
    if (scaleLow || scaleP) {
        const int w = p.widths[L], h = p.heights[L];
        Rows(h, [&](int r) {
            double* q = p.residual + static_cast<std::ptrdiff_t>(r) * w;
            for (int x = 0; x < w; ++x) {
                double value = q[x];
                if (scaleLow) value = value * lowFactor;
                if (scaleP) value = value * P;
                q[x] = value;
            }
        });
    }
    return true;
}

// Maps the rebuilt image linearly onto the input's range. Nothing is written when it is
// constant, or when a value is not finite (a 16-bit value cannot stand for it).
void MuripRescaleOutput(const double* rebuilt, std::uint16_t* destination, std::size_t n, double inputMaximum,
                        double inputMinimum) {
    double rmin = rebuilt[0], rmax = rebuilt[0];
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = rebuilt[i];
        finite = finite && std::isfinite(v);
        rmin = std::min(rmin, v);
        rmax = std::max(rmax, v);
    }
    if (!finite || !std::isfinite(rmax - rmin) || rmax == rmin) return;
    const double range = inputMaximum - inputMinimum;
    const double span = rmax - rmin;
    for (std::size_t i = 0; i < n; ++i) {
        double y = inputMinimum + (rebuilt[i] - rmin) * range / span;
        if (!(y >= 0))
            y = 0;
        else if (y > inputMaximum)
            y = inputMaximum;
        destination[i] = static_cast<std::uint16_t>(y);
    }
}

}  // namespace

void MuripReduce(const double* source, int width, int height, double* destination, double* scratch) {
    const int w2 = (width + 1) / 2, h2 = (height + 1) / 2;
    Rows(height, [&](int r) {
        ReduceLine(source + static_cast<std::ptrdiff_t>(r) * width, width, scratch + static_cast<std::ptrdiff_t>(r) * w2);
    });
    Rows(h2, [&](int j) {
        auto row = [&](int i) { return scratch + static_cast<std::ptrdiff_t>(ReflectOnce(i, height)) * w2; };
        const double* a = row(2 * j - 2);
        const double* b = row(2 * j - 1);
        const double* c = row(2 * j);
        const double* d = row(2 * j + 1);
        const double* e = row(2 * j + 2);
        double* y = destination + static_cast<std::ptrdiff_t>(j) * w2;
        for (int x = 0; x < w2; ++x) y[x] = k0 * a[x] + k1 * b[x] + k2 * c[x] + k3 * d[x] + k4 * e[x];
    });
}

void MuripExpand(const double* source, int width, int height, int toWidth, int toHeight, double* destination,
                 double* scratch) {
    ExpandLevel(source, width, height, toWidth, toHeight, scratch, destination,
                [](std::ptrdiff_t, double v) { return v; });
}

void MuripProcess(const std::uint16_t* source, std::uint16_t* destination, std::uint16_t width,
                  std::uint16_t height, std::uint16_t nsteps, double contrast, std::uint16_t nlat, double flat,
                  std::uint16_t nedge, double fedge, std::int16_t modus, double xc, const double* hand) {
    if (!source || !destination || width == 0 || height == 0) return;
    // 1. Guards; the callers apply the upper limits.
    if (contrast < 0) contrast = 1.0;
    if (flat <= 0) flat = 1.0;
    if (fedge <= 0) fedge = 1.0;
    if (xc < 0.1) xc = 0.1;

    // 2. Level count; a side of 2 or less has no level (and no logarithm of 0).
    auto levelsOf = [](int side) {
        return side <= 2 ? 0 : static_cast<int>(std::floor(std::log(static_cast<double>(side - 1)) / std::log(2.0)));
    };
    int K = std::min({static_cast<int>(nsteps), levelsOf(width), levelsOf(height)});
    int lat = nlat, edge = nedge;
    if (lat + edge > K) {
        lat = 0;
        edge = 1;
    }
    Pyramid p;
    p.L = std::min(K, kMaxLevels);
    const int L = p.L;

    const std::size_t n = static_cast<std::size_t>(width) * height;
    p.widths[0] = width;
    p.heights[0] = height;
    for (int k = 0; k < L; ++k) {
        p.widths[k + 1] = (p.widths[k] + 1) / 2;
        p.heights[k + 1] = (p.heights[k] + 1) / 2;
        p.offsets[k + 1] = p.offsets[k] + static_cast<std::size_t>(p.widths[k]) * p.heights[k];
    }
    Buffer a = Allocate(n), b = Allocate(n);
    Buffer scratch = Allocate(static_cast<std::size_t>((width + 1) / 2) * height);
    Buffer details = Allocate(std::max<std::size_t>(p.offsets[L], 1));
    if (!a || !b || !scratch || !details) return;
    p.details = details.get();

    // 3. The source as doubles, with its range; read completely before anything is written.
    double inMin = source[0], inMax = source[0];
    for (std::size_t i = 0; i < n; ++i) {
        const double v = source[i];
        a[i] = v;
        inMin = std::min(inMin, v);
        inMax = std::max(inMax, v);
    }

    // 4. The pyramid: D_k = G_k - EXPAND(REDUCE(G_k)); the two level buffers take turns.
    double* current = a.get();
    double* next = b.get();
    for (int k = 0; k < L; ++k) {
        MuripReduce(current, p.widths[k], p.heights[k], next, scratch.get());
        const double* g = current;
        ExpandLevel(next, p.widths[k + 1], p.heights[k + 1], p.widths[k], p.heights[k], scratch.get(),
                    p.details + p.offsets[k], [g](std::ptrdiff_t i, double e) { return g[i] - e; });
        std::swap(current, next);
    }
    p.residual = current;

    // 5. Gains; the free level buffer serves the selection of the noise level.
    if (!MuripGainCurve(p, contrast, lat, flat, edge, fedge, modus, xc, hand, next)) return;

    // 6. Rebuild: G_k = EXPAND(G_k+1) + D_k.
    for (int k = L - 1; k >= 0; --k) {
        const double* d = p.details + p.offsets[k];
        ExpandLevel(current, p.widths[k + 1], p.heights[k + 1], p.widths[k], p.heights[k], scratch.get(), next,
                    [d](std::ptrdiff_t i, double e) { return e + d[i]; });
        std::swap(current, next);
    }

    // 7. Back onto the input's range.
    MuripRescaleOutput(current, destination, n, inMax, inMin);
}

}  // namespace processing
