#include "processing/multiscale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "imaging/parallel.h"

namespace processing {

namespace {

constexpr int kMaxLevels = 15;
constexpr float k0 = 1.0f / 16, k1 = 1.0f / 4, k2 = 3.0f / 8;

// Index of sample i of a line of n samples mirrored about its end samples.
inline int ReflectOnce(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i); }

// The levels are single precision: the shown image differs from double-precision levels by
// less than one grey level, and they take half the memory and time.
//
// The levels of the last run are kept for the next: a pyramid taken afresh on every run spent
// a fifth of its time in page faults. They grow for a larger image and are freed by
// ReleaseMultiscaleWorkspace or at the end of the process. A run that finds them in use on
// another thread takes storage of its own for that run.
class Workspace {
public:
    float* Reserve(std::size_t count) {
        if (count > size_) {
            data_.reset();
            size_ = 0;
            data_.reset(new (std::nothrow) float[count]);
            if (data_) size_ = count;
        }
        return data_.get();
    }
    void Release() {
        data_.reset();
        size_ = 0;
    }

private:
    std::unique_ptr<float[]> data_;
    std::size_t size_ = 0;
};

std::mutex workspaceMutex;
Workspace sharedWorkspace;

// Every row band of the rows run on the processing threads, each with working rows of its own.
template <typename Body>
void Bands(int rows, int rowLength, const Body& body) {
    imaging::ParallelRows(rows, [&](int first, int last) {
        std::vector<float> work(static_cast<std::size_t>(rowLength) * 3);
        body(first, last, work.data());
    });
}

// 1-D reduction of one line: y_j = sum_t kernel_t x_{2j+t-2}.
inline void ReduceLine(const float* x, int n, float* y) {
    if (n < 3) return;  // no level has fewer samples; said so for the compiler's bounds checks
    const int m = (n + 1) / 2;
    auto edge = [&](int j) {
        return k0 * x[ReflectOnce(2 * j - 2, n)] + k1 * x[ReflectOnce(2 * j - 1, n)] + k2 * x[2 * j] +
               k1 * x[ReflectOnce(2 * j + 1, n)] + k0 * x[ReflectOnce(2 * j + 2, n)];
    };
    y[0] = edge(0);
    int j = 1;
    for (; 2 * j + 2 < n; ++j)
        y[j] = k0 * (x[2 * j - 2] + x[2 * j + 2]) + k1 * (x[2 * j - 1] + x[2 * j + 1]) + k2 * x[2 * j];
    for (; j < m; ++j) y[j] = edge(j);
}

// Rows first .. last - 1 of the reduction of a w x h level (the five rows around 2j, then the line).
template <typename Sample>
void ReduceRows(const Sample* src, int w, int h, float* dst, int first, int last, float* column) {
    const int w2 = (w + 1) / 2;
    auto row = [&](int i) { return src + static_cast<std::ptrdiff_t>(ReflectOnce(i, h)) * w; };
    for (int j = first; j < last; ++j) {
        const Sample* a = row(2 * j - 2);
        const Sample* b = row(2 * j - 1);
        const Sample* c = row(2 * j);
        const Sample* d = row(2 * j + 1);
        const Sample* e = row(2 * j + 2);
        for (int x = 0; x < w; ++x)
            column[x] = k0 * (static_cast<float>(a[x]) + static_cast<float>(e[x])) +
                        k1 * (static_cast<float>(b[x]) + static_cast<float>(d[x])) + k2 * static_cast<float>(c[x]);
        ReduceLine(column, w, dst + static_cast<std::ptrdiff_t>(j) * w2);
    }
}

// 1-D expansion of one line of n samples into m (2n - 1 or 2n).
inline void ExpandLine(const float* x, int n, int m, float* out) {
    auto at = [&](int i) { return x[ReflectOnce(i, n)]; };
    out[0] = (at(-1) + 6 * x[0] + x[1]) * 0.125f;
    out[1] = (x[0] + x[1]) * 0.5f;
    for (int i = 1; i < n - 1; ++i) {
        out[2 * i] = (x[i - 1] + 6 * x[i] + x[i + 1]) * 0.125f;
        out[2 * i + 1] = (x[i] + x[i + 1]) * 0.5f;
    }
    out[2 * n - 2] = (x[n - 2] + 6 * x[n - 1] + at(n)) * 0.125f;
    if (m == 2 * n) out[2 * n - 1] = (x[n - 1] + at(n)) * 0.5f;
}

// Row r of the expansion of a w x h level to toW values a row (the rows around r / 2, then the line).
inline void ExpandRow(const float* src, int w, int h, int toW, int r, float* column, float* out) {
    auto row = [&](int i) { return src + static_cast<std::ptrdiff_t>(ReflectOnce(i, h)) * w; };
    const int i = r / 2;
    if (r % 2 == 0) {
        const float* a = row(i - 1);
        const float* b = row(i);
        const float* c = row(i + 1);
        for (int x = 0; x < w; ++x) column[x] = (a[x] + 6 * b[x] + c[x]) * 0.125f;
    } else {
        const float* a = row(i);
        const float* b = row(i + 1);
        for (int x = 0; x < w; ++x) column[x] = (a[x] + b[x]) * 0.5f;
    }
    ExpandLine(column, w, toW, out);
}

// a^c for a > 0 through 2^(c log2 a), to a few parts in ten million: unlike the library's pow
// it vectorises, and the curves run over every pixel of the finest level twice.
inline float PowPositive(float a, float c) {
    std::uint32_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    const std::uint32_t high = mantissa > 0x3504F3u ? 1u : 0u;  // above sqrt 2: take m / 2
    const int exponent = static_cast<int>(bits >> 23) - 127 + static_cast<int>(high);
    const std::uint32_t mantissaBits = mantissa | (0x3F800000u - (high << 23));
    float m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    // ln m = 2 atanh t, t = (m - 1) / (m + 1), |t| <= 0.1716.
    const float t = (m - 1) / (m + 1), t2 = t * t;
    const float lnM = 2 * t * (1 + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9)))));
    const float y = c * (static_cast<float>(exponent) + lnM * 1.44269504f);
    // 2^y = 2^whole 2^(y - whole); far outside the float range the result saturates to 0 or
    // to 2^127 (no curve of an image comes near).
    int whole = static_cast<int>(y + 127.5f) - 127;
    whole = whole < -126 ? -126 : (whole > 127 ? 127 : whole);
    const float f = (y - static_cast<float>(whole)) * 0.69314718f;
    const float p =
        1 + f * (1 + f * (0.5f + f * (1.0f / 6 + f * (1.0f / 24 + f * (1.0f / 120 + f * (1.0f / 720))))));
    const std::uint32_t scale = static_cast<std::uint32_t>(whole + 127) << 23;
    float twoToWhole;
    std::memcpy(&twoToWhole, &scale, sizeof twoToWhole);
    return p * twoToWhole;
}

// The gain curve of one detail level: y(x) for x > 0, -y(|x|) for x < 0, 0 stays 0.
struct Gain {
    int modus = 3;  // outside -1 .. 2: the details pass unchanged
    float g = 1, c = 1, wk = 0, f = 0, E = 0, e = 0, w2 = 0, blendTop = 0;
};

// The pixel loops choose between values through masks on their bits: a comparison of floats
// may raise the invalid-operation flag, so the compiler would keep the branches and the loop
// would not vectorise.
inline std::uint32_t Bits(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
inline float FromBits(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
// All ones when a < b, for a and b not negative (their bits then order as they do).
inline std::uint32_t Below(float a, float b) {
    return static_cast<std::int32_t>(Bits(a)) < static_cast<std::int32_t>(Bits(b)) ? ~0u : 0u;
}
inline float Choose(std::uint32_t mask, float yes, float no) {
    return FromBits((Bits(yes) & mask) | (Bits(no) & ~mask));
}
// The bits of |v|, which order as the magnitudes do.
inline std::int32_t MagnitudeKey(float v) { return static_cast<std::int32_t>(Bits(v) & 0x7FFFFFFFu); }
// A key of v that orders as the values do, and back.
inline std::int32_t OrderKey(float v) {
    const auto bits = static_cast<std::int32_t>(Bits(v));
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}
inline float FromOrderKey(std::int32_t key) {
    return FromBits(static_cast<std::uint32_t>(key ^ ((key >> 31) & 0x7FFFFFFF)));
}

// Calls body with the curve of the gain's mode as a callable on magnitudes, once per level, so
// that the pixel loops carry no switch. Every branch of a curve is computed and one chosen.
template <typename Body>
void WithCurve(const Gain& q, const Body& body) {
    const float g = q.g, c = q.c, wk = q.wk, f = q.f, E = q.E, e = q.e, w2 = q.w2, blendTop = q.blendTop;
    switch (q.modus) {
    case -1:
        body([=](float a) { return f * PowPositive(a, c); });
        break;
    case 0:
        body([=](float a) { return Choose(Below(a, wk), f * a, g * PowPositive(a, c)); });
        break;
    case 1:
        body([=](float a) {
            const float linear = g * a;
            const float blend = g * a * ((a - wk) / wk * blendTop + (w2 - a) / wk);
            const float compressed = g * a * PowPositive(E / a, e);
            return Choose(Below(a, wk), linear, Choose(Below(a, w2), blend, Choose(Below(a, E), compressed, linear)));
        });
        break;
    case 2:
        body([=](float a) { return Choose(Below(a, wk), 0.0f, g * PowPositive(a - wk, c)); });
        break;
    default:
        body([](float a) { return a; });
        break;
    }
}

// The curve on a signed value: y(x) for x > 0, -y(|x|) for x < 0, a zero stays as it is.
template <typename Curve>
inline float Odd(const Curve& curve, float v) {
    const std::uint32_t bits = Bits(v), sign = bits & 0x80000000u;
    const std::uint32_t zero = (bits & 0x7FFFFFFFu) == 0 ? ~0u : 0u;
    const float y = FromBits((Bits(curve(FromBits(bits & 0x7FFFFFFFu))) & 0x7FFFFFFFu) | sign);
    return Choose(zero, v, y);
}

struct Pyramid {
    int L = 0;
    int widths[kMaxLevels + 1] = {};
    int heights[kMaxLevels + 1] = {};
    float* finest = nullptr;             // G_1, for the finest details
    float* levels[kMaxLevels + 1] = {};  // k >= 1: G_k, then D_k (the residual at L), then rebuilt
    float largest[kMaxLevels] = {};      // largest |D_k|
    Gain gains[kMaxLevels];
    float residualFactor = 1;
};

std::size_t Count(const Pyramid& p, int k) { return static_cast<std::size_t>(p.widths[k]) * p.heights[k]; }

// The largest |value| of each row, then of all rows: the same whatever the bands.
class BandLargest {
public:
    explicit BandLargest(int rows) : rows_(static_cast<std::size_t>(rows), 0.0f) {}
    void Put(int row, float m) { rows_[static_cast<std::size_t>(row)] = m; }
    float Largest() const { return rows_.empty() ? 0.0f : *std::max_element(rows_.begin(), rows_.end()); }

private:
    std::vector<float> rows_;
};

// D_0 row r into out: the source row minus row r of EXPAND(G_1).
inline void FinestDetailRow(const std::uint16_t* source, const Pyramid& p, int r, float* column, float* out) {
    const int w = p.widths[0];
    ExpandRow(p.finest, p.widths[1], p.heights[1], w, r, column, out);
    const std::uint16_t* s = source + static_cast<std::ptrdiff_t>(r) * w;
    for (int x = 0; x < w; ++x) out[x] = static_cast<float>(s[x]) - out[x];
}

// The floor(n/2)-th smallest |D_0| without a copy of the level: the count of every value of the
// high 16 bits of |D_0| finds the bin, a second count of the low 16 bits within it the value
// (non-negative floats order as their bits).
float FinestMedianMagnitude(const std::uint16_t* source, const Pyramid& p, float* largest) {
    const int w = p.widths[0], h = p.heights[0];
    const std::size_t n = Count(p, 0);
    const std::size_t rank = n / 2 - 1;  // from 0
    BandLargest rowLargest(h);
    std::vector<std::uint32_t> histogram(65536);
    std::mutex merge;
    auto pass = [&](bool first, std::uint32_t high) {
        std::fill(histogram.begin(), histogram.end(), 0u);
        Bands(h, w, [&](int a, int b, float* work) {
            std::vector<std::uint32_t> own(65536, 0u);
            float* d = work + w;
            for (int r = a; r < b; ++r) {
                FinestDetailRow(source, p, r, work, d);
                float m = 0;
                for (int x = 0; x < w; ++x) {
                    const float v = std::fabs(d[x]);
                    m = std::max(m, v);
                    std::uint32_t bits;
                    std::memcpy(&bits, &v, sizeof bits);
                    if (first)
                        ++own[bits >> 16];
                    else if ((bits >> 16) == high)
                        ++own[bits & 0xFFFFu];
                }
                if (first) rowLargest.Put(r, m);
            }
            const std::lock_guard lock(merge);
            for (std::size_t i = 0; i < own.size(); ++i) histogram[i] += own[i];
        });
    };
    auto select = [&](std::size_t wanted, std::uint32_t* bin) {
        std::size_t below = 0;
        for (std::uint32_t i = 0; i < 65536; ++i) {
            if (below + histogram[i] > wanted) {
                *bin = i;
                return below;
            }
            below += histogram[i];
        }
        *bin = 65535;
        return below;
    };
    pass(true, 0);
    *largest = rowLargest.Largest();
    std::uint32_t high = 0, low = 0;
    const std::size_t below = select(rank, &high);
    pass(false, high);
    select(rank - below, &low);
    const std::uint32_t bits = high << 16 | low;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The gain curves of the modes for every detail level, and the residual's factor. false when
// the residual factor of modes 0 and 2 is not finite (nothing sound can be rebuilt then).
bool MuripGains(Pyramid& p, float sigmaMedian, double contrast, int nlat, double flat, int nedge, double fedge,
                int modus, double xc, const double* hand) {
    if (modus < -1 || modus > 2) return true;
    const int L = p.L;
    const double c = contrast;
    if (xc < 0.1) xc = 0.1;
    const double u = 1 / std::pow(flat, 1.0 / nlat);
    const double v = 1 / std::pow(fedge, 1.0 / nedge);
    double t = fedge;
    double A = 1;
    int weight = 0;

    double thresholds[kMaxLevels] = {};
    if (modus >= 0 && L > 0) {
        const double sigma = 1.4826 * sigmaMedian;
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
        for (int k = 0; k + 1 < L; ++k) M = std::max(M, static_cast<double>(p.largest[k]));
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
        const double wk = thresholds[k];
        Gain& q = p.gains[k];
        q.modus = modus;
        q.g = static_cast<float>(g);
        q.c = static_cast<float>(c);
        q.wk = static_cast<float>(wk);
        switch (modus) {
        case -1:
            q.f = static_cast<float>(g * std::pow(static_cast<double>(p.largest[k]), 1 - c));
            break;
        case 0:
            q.f = static_cast<float>(g * std::pow(wk, c - 1));
            break;
        case 1: {
            const double E = 0.7 * p.largest[k];
            q.E = static_cast<float>(E);
            q.e = static_cast<float>(1 - c);
            q.w2 = static_cast<float>(2 * wk);
            q.blendTop = static_cast<float>(std::pow(E / wk, 1 - c));
            break;
        }
        default:
            break;
        }
    }
    double factor = 1;
    if (nlat > 0) factor = factor * (A * u);
    if (modus == 0 || modus == 2) factor = factor * P;
    p.residualFactor = static_cast<float>(factor);
    return true;
}

// Row r of the rebuilt finest level: EXPAND(R_1) + the curve of D_0.
template <typename Curve>
inline void RebuiltFinestRow(const std::uint16_t* source, const Pyramid& p, const Curve& curve, int r, float* work,
                             float* out) {
    const int w = p.widths[0];
    float* detail = work + w;
    FinestDetailRow(source, p, r, work, detail);
    ExpandRow(p.levels[1], p.widths[1], p.heights[1], w, r, work, out);
    for (int x = 0; x < w; ++x) out[x] += Odd(curve, detail[x]);
}

template <typename Sample>
void ReduceLevel(const Sample* source, int width, int height, float* destination) {
    Bands((height + 1) / 2, width, [&](int first, int last, float* work) {
        ReduceRows(source, width, height, destination, first, last, work);
    });
}

// A rebuilt row onto the input's range: low + (v - from) scale, truncated, then held to
// 0 ... top (the same as held first, then truncated).
void MapRow(const float* rebuilt, int w, double low, double from, double scale, int top, std::uint16_t* y) {
    for (int x = 0; x < w; ++x) {
        int v = static_cast<int>(low + (rebuilt[x] - from) * scale);
        v = v < 0 ? 0 : v;
        v = v > top ? top : v;
        y[x] = static_cast<std::uint16_t>(v);
    }
}

// Without a level the rebuilt image is the input times the residual's factor, mapped back as
// the rebuilt levels are.
bool MapWithoutLevels(const std::uint16_t* source, std::uint16_t* destination, std::size_t n, double factor,
                      double inMin, double inMax) {
    double rmin = source[0] * factor, rmax = rmin;
    for (std::size_t i = 0; i < n; ++i) {
        rmin = std::min(rmin, source[i] * factor);
        rmax = std::max(rmax, source[i] * factor);
    }
    if (!std::isfinite(rmin) || !std::isfinite(rmax) || !std::isfinite(rmax - rmin) || rmax == rmin) return false;
    const double range = inMax - inMin, span = rmax - rmin;
    for (std::size_t i = 0; i < n; ++i) {
        double y = inMin + (source[i] * factor - rmin) * range / span;
        if (!(y >= 0))
            y = 0;
        else if (y > inMax)
            y = inMax;
        destination[i] = static_cast<std::uint16_t>(y);
    }
    return true;
}

// D_0 is not kept: it is the source minus EXPAND(G_1), taken again where it is needed.
void BuildDetailLevels(const std::uint16_t* source, Pyramid& p) {
    const int L = p.L;
    const int w = p.widths[0], h = p.heights[0];
    ReduceLevel(source, w, h, p.finest);
    std::memcpy(p.levels[1], p.finest, Count(p, 1) * sizeof(float));
    for (int k = 1; k < L; ++k) {
        const int wk = p.widths[k], hk = p.heights[k];
        MuripReduce(p.levels[k], wk, hk, p.levels[k + 1]);
        BandLargest rowLargest(hk);
        float* level = p.levels[k];
        const float* coarser = p.levels[k + 1];
        Bands(hk, wk, [&](int first, int last, float* work) {
            float* e = work + wk;
            for (int r = first; r < last; ++r) {
                ExpandRow(coarser, p.widths[k + 1], p.heights[k + 1], wk, r, work, e);
                float* d = level + static_cast<std::ptrdiff_t>(r) * wk;
                std::int32_t m = 0;
                for (int x = 0; x < wk; ++x) {
                    d[x] -= e[x];
                    const std::int32_t key = MagnitudeKey(d[x]);
                    m = key > m ? key : m;
                }
                rowLargest.Put(r, FromBits(static_cast<std::uint32_t>(m)));
            }
        });
        p.largest[k] = rowLargest.Largest();
    }
}

void RebuildCoarseLevels(Pyramid& p) {
    const int L = p.L;
    {
        float* residual = p.levels[L];
        const float factor = p.residualFactor;
        if (factor != 1.0f)
            for (std::size_t i = 0; i < Count(p, L); ++i) residual[i] *= factor;
    }
    for (int k = L - 1; k >= 1; --k) {
        const int wk = p.widths[k], hk = p.heights[k];
        float* level = p.levels[k];
        const float* coarser = p.levels[k + 1];
        WithCurve(p.gains[k], [&](const auto& curve) {
            Bands(hk, wk, [&](int first, int last, float* work) {
                float* e = work + wk;
                for (int r = first; r < last; ++r) {
                    ExpandRow(coarser, p.widths[k + 1], p.heights[k + 1], wk, r, work, e);
                    float* d = level + static_cast<std::ptrdiff_t>(r) * wk;
                    for (int x = 0; x < wk; ++x) d[x] = e[x] + Odd(curve, d[x]);
                }
            });
        });
    }
}

// The finest level twice: its range first, then the values mapped onto the input's range.
// Nothing is written when it is constant or a value is not finite.
bool WriteFinestLevel(const std::uint16_t* source, const Pyramid& p, double inMin, double inMax,
                      std::uint16_t* destination) {
    const int w = p.widths[0], h = p.heights[0];
    bool written = false;
    WithCurve(p.gains[0], [&](const auto& curve) {
        std::vector<std::array<float, 2>> rowRange(static_cast<std::size_t>(h));
        Bands(h, w, [&](int first, int last, float* work) {
            float* out = work + 2 * static_cast<std::ptrdiff_t>(w);
            for (int r = first; r < last; ++r) {
                RebuiltFinestRow(source, p, curve, r, work, out);
                std::int32_t lo = OrderKey(out[0]), hi = lo;
                float notFinite = 0;
                for (int x = 0; x < w; ++x) {
                    const std::int32_t key = OrderKey(out[x]);
                    lo = key < lo ? key : lo;
                    hi = key > hi ? key : hi;
                    notFinite += out[x] * 0.0f;  // not a number from infinity or not a number
                }
                rowRange[static_cast<std::size_t>(r)] = {notFinite == 0 ? FromOrderKey(lo) : NAN, FromOrderKey(hi)};
            }
        });
        double rmin = rowRange[0][0], rmax = rowRange[0][1];
        for (const auto& [lo, hi] : rowRange) {
            if (std::isnan(lo)) return;
            rmin = std::min<double>(rmin, lo);
            rmax = std::max<double>(rmax, hi);
        }
        if (!std::isfinite(rmax - rmin) || rmax == rmin) return;
        const double scale = (inMax - inMin) / (rmax - rmin);
        const int top = static_cast<int>(inMax);
        const double low = inMin, from = rmin;
        Bands(h, w, [&, low, from, scale, top](int first, int last, float* work) {
            float* out = work + 2 * static_cast<std::ptrdiff_t>(w);
            for (int r = first; r < last; ++r) {
                RebuiltFinestRow(source, p, curve, r, work, out);
                MapRow(out, w, low, from, scale, top, destination + static_cast<std::ptrdiff_t>(r) * w);
            }
        });
        written = true;
    });
    return written;
}

}  // namespace

void ReleaseMultiscaleWorkspace() {
    const std::lock_guard lock(workspaceMutex);
    sharedWorkspace.Release();
}

void MuripReduce(const float* source, int width, int height, float* destination) {
    ReduceLevel(source, width, height, destination);
}

void MuripExpand(const float* source, int width, int height, int toWidth, int toHeight, float* destination) {
    Bands(toHeight, std::max(width, toWidth), [&](int first, int last, float* work) {
        for (int r = first; r < last; ++r)
            ExpandRow(source, width, height, toWidth, r, work, destination + static_cast<std::ptrdiff_t>(r) * toWidth);
    });
}

bool MuripProcess(const std::uint16_t* source, std::uint16_t* destination, std::uint16_t width,
                  std::uint16_t height, std::uint16_t nsteps, double contrast, std::uint16_t nlat, double flat,
                  std::uint16_t nedge, double fedge, std::int16_t modus, double xc, const double* hand) {
    if (!source || !destination || width == 0 || height == 0) return false;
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
    const int w = width, h = height;
    const std::size_t n = static_cast<std::size_t>(w) * h;

    // 3. The input's range; read completely before anything is written.
    std::uint16_t lowest = source[0], highest = source[0];
    for (std::size_t i = 0; i < n; ++i) {
        lowest = std::min(lowest, source[i]);
        highest = std::max(highest, source[i]);
    }
    const double inMin = lowest, inMax = highest;
    if (L == 0) {
        return MuripGains(p, 0, contrast, lat, flat, edge, fedge, modus, xc, hand) &&
               MapWithoutLevels(source, destination, n, p.residualFactor, inMin, inMax);
    }

    p.widths[0] = w;
    p.heights[0] = h;
    std::size_t total = 0;
    for (int k = 0; k < L; ++k) {
        p.widths[k + 1] = (p.widths[k] + 1) / 2;
        p.heights[k + 1] = (p.heights[k] + 1) / 2;
    }
    for (int k = 1; k <= L; ++k) total += Count(p, k);
    total += Count(p, 1);

    std::unique_lock lock(workspaceMutex, std::try_to_lock);
    Workspace own;
    float* storage = (lock.owns_lock() ? sharedWorkspace : own).Reserve(total);
    if (!storage) return false;
    p.finest = storage;
    float* next = storage + Count(p, 1);
    for (int k = 1; k <= L; ++k) {
        p.levels[k] = next;
        next += Count(p, k);
    }

    // 4. The pyramid: G_1 from the source, then D_k = G_k - EXPAND(G_k+1) in place for k >= 1.
    BuildDetailLevels(source, p);

    // 5. Gains; the finest level's statistics come from D_0 taken row by row.
    float finestLargest = 0;
    const float median = FinestMedianMagnitude(source, p, &finestLargest);
    p.largest[0] = finestLargest;
    if (!MuripGains(p, median, contrast, lat, flat, edge, fedge, modus, xc, hand)) return false;

    // 6. Rebuild: G_k = EXPAND(G_k+1) + curve(D_k), in place down to level 1.
    RebuildCoarseLevels(p);

    // 7. The finest level, mapped onto the input's range.
    return WriteFinestLevel(source, p, inMin, inMax, destination);
}

}  // namespace processing
