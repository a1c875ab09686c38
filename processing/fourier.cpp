#include "processing/fourier.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "base/protocol_log.h"

namespace processing {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// --- Work tables ------------------------------------------------------------------------

// Bit reversal of value v over the given number of bits.
unsigned ReverseBits(unsigned v, int bits) {
    unsigned r = 0;
    for (int i = 0; i < bits; ++i) {
        r = (r << 1) | (v & 1u);
        v >>= 1;
    }
    return r;
}

// w: the unit roots e^{+2 pi i m/N}, m = 0 … N/4 - 1, stored at position bitrev(m) (over
// log2(N/4) bits); the second octant mirrors the first, so the quarter is exactly symmetric.
// ip + 2: bitrev(u) over floor(log2(N) / 2) bits. A table in bit-reversed order is the same
// for every shorter length, which is why it only has to grow.
void BuildDftTables(int n, int* ip, double* w) {
    const int N = n / 2;
    const int nq = N / 4;
    ip[0] = N / 2;
    if (nq > 0) {
        const int qbits = std::countr_zero(static_cast<unsigned>(nq));
        const double delta = kTwoPi / N;
        auto store = [&](int m, double c, double s) {
            const unsigned p = ReverseBits(static_cast<unsigned>(m), qbits);
            w[2 * p] = c;
            w[2 * p + 1] = s;
        };
        for (int m = 0; 2 * m <= nq; ++m) {
            const double c = std::cos(delta * m);
            const double s = std::sin(delta * m);
            store(m, c, s);
            if (m > 0 && nq - m != m) store(nq - m, s, c);
        }
    }
    const int s = N > 0 ? std::countr_zero(static_cast<unsigned>(N)) : 0;
    const int b = s / 2;
    ip[1] = 1 << b;
    for (int u = 0; u < (1 << b); ++u) ip[2 + u] = static_cast<int>(ReverseBits(static_cast<unsigned>(u), b));
}

// Puts the N complex values into bit-reversed order. The index splits into a high part t and
// a low part u of b bits; both are reversed through the table, which may have been built for
// a longer transform (then its entries carry extra low bits, shifted away).
void BitReverse(double* a, int N, const int* ip) {
    const int s = std::countr_zero(static_cast<unsigned>(N));
    const int b = s / 2;
    const int at = s - b;
    const int shift = std::countr_zero(static_cast<unsigned>(ip[1])) - b;
    const int* R = ip + 2;
    for (int t = 0; t < (1 << at); ++t) {
        const int bt = at == b ? (R[t] >> shift) : (((t & 1) << b) | (R[t >> 1] >> shift));
        for (int u = 0; u < (1 << b); ++u) {
            const int j = (t << b) | u;
            const int k = ((R[u] >> shift) << at) | bt;
            if (j < k) {
                std::swap(a[2 * j], a[2 * k]);
                std::swap(a[2 * j + 1], a[2 * k + 1]);
            }
        }
    }
}

// Radix-4 butterflies on bit-reversed input, natural-order output. Stage pair (j, j+1) of the
// radix-2 decomposition: m blocks of 4q values; block b uses the root T[b] and its two halves
// T[2b] and T[2b+1] = i T[2b], where T[2c] is w entry c. An odd count of radix-2 stages
// ends with one plain stage (root 1). Negative sign: every twiddle conjugated, which gives
// bit for bit the conjugate of the positive transform of the conjugated input.
// T is double, or a vector of doubles holding the same value of several lines, one per lane.
template <bool Negative, typename T>
[[gnu::always_inline]] inline void Butterflies(T* a, int N, const double* w) {
    int q = 1;
    for (; 4 * q <= N; q *= 4) {
        const int m = N / (4 * q);
        for (int b = 0; b < m; ++b) {
            double t2r = w[2 * b], t2i = w[2 * b + 1];
            const int h = b >> 1;
            double t1r = w[2 * h], t1i = w[2 * h + 1];
            if (b & 1) {
                const double r = -t1i;
                t1i = t1r;
                t1r = r;
            }
            double t3r = -t2i, t3i = t2r;
            if (Negative) {
                t1i = -t1i;
                t2i = -t2i;
                t3i = -t3i;
            }
            T* p = a + static_cast<std::ptrdiff_t>(8) * q * b;
            for (int i = 0; i < q; ++i, p += 2) {
                T* p1 = p + 2 * q;
                T* p2 = p + 4 * q;
                T* p3 = p + 6 * q;
                const T y0r = p[0] + p1[0], y0i = p[1] + p1[1];
                const T d0r = p[0] - p1[0], d0i = p[1] - p1[1];
                const T y2r = p2[0] + p3[0], y2i = p2[1] + p3[1];
                const T d2r = p2[0] - p3[0], d2i = p2[1] - p3[1];
                const T y1r = t2r * d0r - t2i * d0i, y1i = t2r * d0i + t2i * d0r;
                const T y3r = t3r * d2r - t3i * d2i, y3i = t3r * d2i + t3i * d2r;
                const T er = y0r - y2r, ei = y0i - y2i;
                const T fr = y1r - y3r, fi = y1i - y3i;
                p[0] = y0r + y2r;
                p[1] = y0i + y2i;
                p1[0] = y1r + y3r;
                p1[1] = y1i + y3i;
                p2[0] = t1r * er - t1i * ei;
                p2[1] = t1r * ei + t1i * er;
                p3[0] = t1r * fr - t1i * fi;
                p3[1] = t1r * fi + t1i * fr;
            }
        }
    }
    if (q < N) {
        const int half = N / 2;
        for (int i = 0; i < half; ++i) {
            T* u = a + 2 * i;
            T* v = a + 2 * (i + half);
            const T ur = u[0], ui = u[1];
            u[0] = ur + v[0];
            u[1] = ui + v[1];
            v[0] = ur - v[0];
            v[1] = ui - v[1];
        }
    }
}

// --- Table caches of FftForward and FftInverse -------------------------------------------

std::atomic<FftTableAllocator> g_allocator{nullptr};

void* AllocateTable(std::size_t bytes) {
    const FftTableAllocator a = g_allocator.load();
    return a ? a(bytes) : std::malloc(bytes);
}

struct DftTables {
    double* w = nullptr;
    int* ip = nullptr;
    ~DftTables() {
        std::free(w);
        std::free(ip);
    }
};

// The tables of the last length one wrapper served. A transform holds its own reference, so a
// thread that switches the length never frees tables another thread is reading.
struct TableCache {
    std::mutex lock;
    int exponent = -1;
    std::shared_ptr<const DftTables> tables;
    long builds = 0;
};

TableCache& ForwardCache() {
    static TableCache cache;
    return cache;
}
TableCache& InverseCache() {
    static TableCache cache;
    return cache;
}

// The tables for 2^exponent values, built when the length changed; nullptr when they cannot be
// allocated (the failure is in the protocol).
std::shared_ptr<const DftTables> TablesFor(TableCache& cache, int exponent) {
    std::lock_guard guard(cache.lock);
    if (cache.exponent == exponent && cache.tables) return cache.tables;
    cache.tables.reset();
    cache.exponent = -1;
    const int N = 1 << exponent;
    auto t = std::make_shared<DftTables>();
    const std::size_t wSize = static_cast<std::size_t>(N / 2);
    const std::size_t ipSize = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(N))) + 2);
    t->w = static_cast<double*>(AllocateTable(wSize * sizeof(double)));
    if (!t->w) {
        kv::WriteProtocol("Unable to allocate  W array");
        return nullptr;
    }
    t->ip = static_cast<int*>(AllocateTable(ipSize * sizeof(int)));
    if (!t->ip) {
        kv::WriteProtocol("Unable to allocate \xEDnt ip array");
        return nullptr;
    }
    std::memset(t->w, 0, wSize * sizeof(double));
    std::memset(t->ip, 0, ipSize * sizeof(int));
    BuildDftTables(2 * N, t->ip, t->w);
    ++cache.builds;
    cache.exponent = exponent;
    cache.tables = t;
    return t;
}

int RunCached(TableCache& cache, double* data, int exponent, int sign) {
    if (exponent < 0 || exponent > 29) return 0;
    if (exponent == 0) {
        // One value is its own transform; the cache still moves on to this length.
        std::lock_guard guard(cache.lock);
        cache.tables.reset();
        cache.exponent = 0;
        return 1;
    }
    const std::shared_ptr<const DftTables> t = TablesFor(cache, exponent);
    if (!t) return 0;
    ComplexDft(2 << exponent, sign, data, t->ip, t->w);
    return 1;
}

// --- Several lines side by side ---------------------------------------------------------

#if defined(__GNUC__)
// Four lines at a time, one per lane: every lane runs the very operations of the one-line
// transform, so each line's result is bit for bit the same.
constexpr int kLanes = 4;
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));

// Packs the lines into bit-reversed order (the permutation of BitReverse), runs the butterflies
// and unpacks, multiplied by scale when it is not 1.
template <bool Negative>
[[gnu::always_inline]] inline void TransformGroup(double* const* lines, int N, const int* ip, const double* w,
                                                  Lanes* work, double scale) {
    const int s = std::countr_zero(static_cast<unsigned>(N));
    const int b = s / 2;
    const int at = s - b;
    const int shift = std::countr_zero(static_cast<unsigned>(ip[1])) - b;
    const int* R = ip + 2;
    for (int t = 0; t < (1 << at); ++t) {
        const int bt = at == b ? (R[t] >> shift) : (((t & 1) << b) | (R[t >> 1] >> shift));
        for (int u = 0; u < (1 << b); ++u) {
            const int j = (t << b) | u;
            const int k = ((R[u] >> shift) << at) | bt;
            Lanes re, im;
            for (int l = 0; l < kLanes; ++l) {
                re[l] = lines[l][2 * j];
                im[l] = lines[l][2 * j + 1];
            }
            work[2 * k] = re;
            work[2 * k + 1] = im;
        }
    }
    Butterflies<Negative, Lanes>(work, N, w);
    for (int i = 0; i < 2 * N; ++i) {
        const Lanes v = scale != 1.0 ? work[i] * scale : work[i];
        for (int l = 0; l < kLanes; ++l) lines[l][i] = v[l];
    }
}

// The group transform compiled for the vector width of the processor.
template <bool Negative>
void TransformGroupPlain(double* const* lines, int N, const int* ip, const double* w, Lanes* work, double scale) {
    TransformGroup<Negative>(lines, N, ip, w, work, scale);
}
#if defined(__x86_64__)
template <bool Negative>
[[gnu::target("avx2")]] void TransformGroupAvx2(double* const* lines, int N, const int* ip, const double* w,
                                                Lanes* work, double scale) {
    TransformGroup<Negative>(lines, N, ip, w, work, scale);
}
#endif

template <bool Negative>
void RunGroup(double* const* lines, int N, const int* ip, const double* w, Lanes* work, double scale) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return TransformGroupAvx2<Negative>(lines, N, ip, w, work, scale);
#endif
    TransformGroupPlain<Negative>(lines, N, ip, w, work, scale);
}
#endif

int RunCachedLines(TableCache& cache, double* data, int exponent, int lines, int sign) {
    if (lines <= 0) return 1;
    if (exponent < 0 || exponent > 29) return 0;
    if (exponent == 0) return RunCached(cache, data, exponent, sign);
    const std::shared_ptr<const DftTables> t = TablesFor(cache, exponent);
    if (!t) return 0;
    const int N = 1 << exponent;
    const std::size_t stride = std::size_t{2} << exponent;
    const double scale = sign > 0 ? 1.0 / static_cast<double>(N) : 1.0;
    int line = 0;
#if defined(__GNUC__)
    if (lines >= kLanes) {
        std::unique_ptr<Lanes[]> work(new (std::nothrow) Lanes[stride]);
        for (; work && line + kLanes <= lines; line += kLanes) {
            double* group[kLanes];
            for (int l = 0; l < kLanes; ++l) group[l] = data + stride * static_cast<std::size_t>(line + l);
            if (sign > 0)
                RunGroup<false>(group, N, t->ip, t->w, work.get(), scale);
            else
                RunGroup<true>(group, N, t->ip, t->w, work.get(), scale);
        }
    }
#endif
    for (; line < lines; ++line) {
        double* p = data + stride * static_cast<std::size_t>(line);
        ComplexDft(static_cast<int>(stride), sign, p, t->ip, t->w);
        if (scale != 1.0)
            for (std::size_t i = 0; i < stride; ++i) p[i] *= scale;
    }
    return 1;
}

// --- Random generators -------------------------------------------------------------------

struct UniformState {
    int table[32] = {};
    int output = 0;
};
struct GaussianState {
    bool haveSpare = false;
    float spare = 0;
};
std::mutex g_randomLock;
UniformState g_uniform;
GaussianState g_gaussian;

// One step of s <- 16807 s mod (2^31 - 1) by Schrage's factors.
int MinimalStandardStep(int s) {
    const int k = s / 127773;
    s = 16807 * (s - k * 127773) - 2836 * k;
    if (s < 0) s += 2147483647;
    return s;
}

float UniformLocked(int* seed) {
    if (*seed <= 0 || g_uniform.output == 0) {
        *seed = -*seed < 1 ? 1 : -*seed;
        for (int j = 32 + 7; j >= 0; --j) {
            *seed = MinimalStandardStep(*seed);
            if (j < 32) g_uniform.table[j] = *seed;
        }
        g_uniform.output = g_uniform.table[0];
    }
    *seed = MinimalStandardStep(*seed);
    const int j = g_uniform.output / (1 << 26);
    g_uniform.output = g_uniform.table[j];
    g_uniform.table[j] = *seed;
    constexpr double kLargest = 1.0 - 1.2e-7;
    const float value = static_cast<float>(std::ldexp(static_cast<double>(g_uniform.output), -31));
    return value > kLargest ? static_cast<float>(kLargest) : value;
}

}  // namespace

void ComplexDft(int n, int sign, double* a, int* ip, double* w) {
    if (n > 4 * ip[0]) BuildDftTables(n, ip, w);
    const int N = n / 2;
    if (N < 2) return;
    BitReverse(a, N, ip);
    if (sign >= 0)
        Butterflies<false, double>(a, N, w);
    else
        Butterflies<true, double>(a, N, w);
}

int FftForward(double* data, int exponent) { return RunCached(ForwardCache(), data, exponent, -1); }

int FftInverse(double* data, int exponent) {
    if (!RunCached(InverseCache(), data, exponent, +1)) return 0;
    const std::size_t count = std::size_t{2} << exponent;
    const double scale = 1.0 / static_cast<double>(std::size_t{1} << exponent);
    for (std::size_t i = 0; i < count; ++i) data[i] *= scale;
    return 1;
}

int FftForwardLines(double* data, int exponent, int lines) {
    return RunCachedLines(ForwardCache(), data, exponent, lines, -1);
}

int FftInverseLines(double* data, int exponent, int lines) {
    return RunCachedLines(InverseCache(), data, exponent, lines, +1);
}

FftTableBuilds FftTableBuildCount() {
    FftTableBuilds b;
    {
        std::lock_guard guard(ForwardCache().lock);
        b.forward = ForwardCache().builds;
    }
    std::lock_guard guard(InverseCache().lock);
    b.inverse = InverseCache().builds;
    return b;
}

void SetFftTableAllocator(FftTableAllocator allocator) { g_allocator = allocator; }

void DanielsonLanczosFft(double* data, std::size_t nn, int sign) {
    if (nn < 2) return;
    const std::size_t n = 2 * nn;
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        std::size_t m = nn;
        while (m >= 2 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    for (std::size_t mmax = 2; n > mmax;) {
        const std::size_t istep = mmax << 1;
        const double theta = sign * (kTwoPi / static_cast<double>(mmax));
        double wtemp = std::sin(0.5 * theta);
        const double wpr = -2.0 * wtemp * wtemp;
        const double wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (std::size_t m = 0; m < mmax; m += 2) {
            for (std::size_t i = m; i < n; i += istep) {
                const std::size_t k = i + mmax;
                const double tempr = wr * data[k] - wi * data[k + 1];
                const double tempi = wr * data[k + 1] + wi * data[k];
                data[k] = data[i] - tempr;
                data[k + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            wtemp = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
}

void RealFftPacked(double* data, std::size_t n, int sign) {
    if (sign != 1 || n < 2) return;
    // The N/2 complex values h_j = f_2j + i f_2j+1, transformed, then split into the even and
    // odd halves: F_k = E_k + e^{2 pi i k/N} O_k for k and N/2 - k together.
    DanielsonLanczosFft(data, n / 2, 1);
    const double theta = kTwoPi / static_cast<double>(n);
    double wtemp = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    for (std::size_t k = 1; k < n / 4; ++k) {
        const std::size_t i1 = 2 * k, i2 = i1 + 1;
        const std::size_t i3 = n - 2 * k, i4 = i3 + 1;
        const double h1r = 0.5 * (data[i1] + data[i3]);
        const double h1i = 0.5 * (data[i2] - data[i4]);
        const double h2r = 0.5 * (data[i2] + data[i4]);
        const double h2i = -0.5 * (data[i1] - data[i3]);
        data[i1] = h1r + wr * h2r - wi * h2i;
        data[i2] = h1i + wr * h2i + wi * h2r;
        data[i3] = h1r - wr * h2r + wi * h2i;
        data[i4] = -h1i + wr * h2i + wi * h2r;
        wtemp = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    const double h1r = data[0];
    data[0] = h1r + data[1];
    data[1] = h1r - data[1];
}

int CeilLog2(int n) {
    if (n <= 0) return -1;
    return static_cast<int>(std::bit_width(static_cast<unsigned>(n - 1)));
}

float ErfcApprox(float x) {
    const float z = std::fabs(x);
    const float t = static_cast<float>(1.0 / (1.0 + 0.5 * z));
    const float a = static_cast<float>(
        t * std::exp(-z * z - 1.26551223 +
                     t * (1.00002368 +
                          t * (0.37409196 +
                               t * (0.09678418 +
                                    t * (-0.18628806 +
                                         t * (0.27886807 +
                                              t * (-1.13520398 +
                                                   t * (1.48851587 + t * (-0.82215223 + t * 0.17087277))))))))));
    return x >= 0 ? a : static_cast<float>(2.0 - a);
}

float UniformDeviate(int* seed) {
    std::lock_guard guard(g_randomLock);
    return UniformLocked(seed);
}

float GaussianDeviate(int* seed) {
    std::lock_guard guard(g_randomLock);
    if (g_gaussian.haveSpare) {
        g_gaussian.haveSpare = false;
        return g_gaussian.spare;
    }
    float v1, v2, r;
    do {
        v1 = static_cast<float>(2.0 * UniformLocked(seed) - 1.0);
        v2 = static_cast<float>(2.0 * UniformLocked(seed) - 1.0);
        r = v1 * v1 + v2 * v2;
    } while (r >= 1.0f || r == 0.0f);
    const float f = static_cast<float>(std::sqrt(-2.0 * std::log(r) / r));
    g_gaussian.spare = v1 * f;
    g_gaussian.haveSpare = true;
    return v2 * f;
}

double GaussBell(double a, double b) { return std::exp(-0.5 * a * a / (b * b)); }

}  // namespace processing
