// Median kernels. Every window holds k × k samples: rows and columns outside the rectangle are
// replaced by the row and column of the pixel being computed, so a window is a list of k row
// pointers (some repeated) and, near the left and right edges, extra copies of the own column.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "processing/spatial_filters_internal.h"

namespace processing::detail {

namespace {

inline int Substitute(int p, int own, int lo, int hi) { return (p < lo || p > hi) ? own : p; }

// The k source rows of the window of row y.
void WindowRows(const std::uint16_t* src, int width, const FilterRect& r, int k, int y,
                const std::uint16_t** rows) {
    const int half = (k - 1) / 2;
    for (int j = 0; j < k; ++j)
        rows[j] = src + static_cast<std::size_t>(Substitute(y - half + j, y, r.y0, r.y1)) * width;
}

std::uint16_t MedianBySorting(const std::uint16_t* const* rows, const FilterRect& r, int k, int x,
                              std::uint16_t* window) {
    const int half = (k - 1) / 2;
    int n = 0;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) window[n++] = rows[j][Substitute(x - half + i, x, r.x0, r.x1)];
    std::nth_element(window, window + n / 2, window + n);
    return window[n / 2];
}

// ---- selection networks ------------------------------------------------------------------

struct Comparator {
    std::uint8_t a = 0, b = 0;  // a < b: a receives the minimum, b the maximum
    bool needMin = false, needMax = false;
};

template <int N>
struct Network {
    std::array<Comparator, 256> ops{};
    int count = 0;
};

// Batcher's odd-even merge sort on the next power of two, restricted to n wires (the missing
// wires would hold +infinity and never move), then pruned to what the middle output needs.
template <int n>
constexpr Network<n> BuildMedianNetwork() {
    constexpr int size = n <= 16 ? 16 : 32;
    Network<n> all;
    for (int p = 1; p < size; p <<= 1)
        for (int k = p; k >= 1; k >>= 1)
            for (int j = k % p; j <= size - 1 - k; j += 2 * k)
                for (int i = 0; i <= std::min(k - 1, size - j - k - 1); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n)
                        all.ops[all.count++] = Comparator{static_cast<std::uint8_t>(i + j),
                                                          static_cast<std::uint8_t>(i + j + k), false, false};
    bool needed[32] = {};
    needed[n / 2] = true;
    for (int c = all.count - 1; c >= 0; --c) {
        Comparator& op = all.ops[c];
        op.needMin = needed[op.a];
        op.needMax = needed[op.b];
        if (op.needMin || op.needMax) needed[op.a] = needed[op.b] = true;
    }
    Network<n> pruned;
    for (int c = 0; c < all.count; ++c)
        if (all.ops[c].needMin || all.ops[c].needMax) pruned.ops[pruned.count++] = all.ops[c];
    return pruned;
}

template <int n>
inline constexpr Network<n> kMedianNetwork = BuildMedianNetwork<n>();

#if defined(__GNUC__)
// 16 lanes of signed 16-bit values (unsigned values with the top bit flipped, so that the
// signed minimum and maximum of the base instruction set order them correctly).
typedef short Lanes __attribute__((vector_size(32)));
constexpr int kLanes = 16;

template <Comparator op>
inline __attribute__((always_inline)) void Step(Lanes* v) {
    const Lanes a = v[op.a], b = v[op.b];
    if constexpr (op.needMin) v[op.a] = a < b ? a : b;
    if constexpr (op.needMax) v[op.b] = a < b ? b : a;
}

template <int n, std::size_t... I>
inline __attribute__((always_inline)) void RunNetwork(Lanes* v, std::index_sequence<I...>) {
    (Step<kMedianNetwork<n>.ops[I]>(v), ...);
}

// Interior columns [xa, xb) of one row, 16 at a time; returns where it stopped.
template <int k>
inline __attribute__((always_inline)) int NetworkRowBody(const std::uint16_t* const* rows, std::uint16_t* out,
                                                         int xa, int xb) {
    constexpr int n = k * k, half = (k - 1) / 2;
    int x = xa;
    for (; x + kLanes <= xb; x += kLanes) {
        Lanes v[n];
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i) {
                Lanes t;
                std::memcpy(&t, rows[j] + x - half + i, sizeof t);
                v[j * k + i] = t ^ static_cast<short>(0x8000);
            }
        RunNetwork<n>(v, std::make_index_sequence<kMedianNetwork<n>.count>{});
        const Lanes m = v[n / 2] ^ static_cast<short>(0x8000);
        std::memcpy(out + x, &m, sizeof m);
    }
    return x;
}

template <int k>
int NetworkRowDefault(const std::uint16_t* const* rows, std::uint16_t* out, int xa, int xb) {
    return NetworkRowBody<k>(rows, out, xa, xb);
}

#if defined(__x86_64__) && !defined(_WIN32)
template <int k>
__attribute__((target("avx2"))) int NetworkRowAvx2(const std::uint16_t* const* rows, std::uint16_t* out, int xa,
                                                   int xb) {
    return NetworkRowBody<k>(rows, out, xa, xb);
}
#endif

template <int k>
int NetworkRow(const std::uint16_t* const* rows, std::uint16_t* out, int xa, int xb) {
#if defined(__x86_64__) && !defined(_WIN32)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return NetworkRowAvx2<k>(rows, out, xa, xb);
#endif
    return NetworkRowDefault<k>(rows, out, xa, xb);
}
#else
template <int k>
int NetworkRow(const std::uint16_t* const*, std::uint16_t*, int xa, int) {
    return xa;
}
#endif

// ---- 3 × 3 by sorted columns -------------------------------------------------------------

// Each column of a 3 × 3 window is sorted once per row into low, middle and high, and shared by
// the three windows that hold it. The median of the nine values is the median of the largest
// low, the middle of the middles and the smallest high. The sorted columns are kept with their
// top bit flipped, as the vector lanes compare them.
struct SortedColumns {
    std::vector<std::int16_t> low, middle, high;
    explicit SortedColumns(int width) : low(width), middle(width), high(width) {}
};

inline std::int16_t Flip(std::uint16_t v) { return static_cast<std::int16_t>(v ^ 0x8000); }
inline std::uint16_t Unflip(std::int16_t v) { return static_cast<std::uint16_t>(v ^ 0x8000); }

inline std::int16_t Min(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
inline std::int16_t Max(std::int16_t a, std::int16_t b) { return a < b ? b : a; }
inline std::int16_t Median3(std::int16_t a, std::int16_t b, std::int16_t c) { return Max(Min(a, b), Min(Max(a, b), c)); }

inline void SortColumn(const std::uint16_t* const* rows, SortedColumns& s, int c) {
    const std::int16_t a = Flip(rows[0][c]), b = Flip(rows[1][c]), d = Flip(rows[2][c]);
    const std::int16_t lo = Min(a, b), hi = Max(a, b);
    s.low[c] = Min(lo, d);
    s.high[c] = Max(hi, d);
    s.middle[c] = Max(lo, Min(hi, d));
}

inline std::uint16_t MedianOfColumns(const SortedColumns& s, int left, int x, int right) {
    return Unflip(Median3(Max(Max(s.low[left], s.low[x]), s.low[right]),
                          Median3(s.middle[left], s.middle[x], s.middle[right]),
                          Min(Min(s.high[left], s.high[x]), s.high[right])));
}

#if defined(__GNUC__)
// The vector steps are written out: a helper returning a vector would change its calling
// convention between the instruction sets.

// Columns [c0, c1) sorted 16 at a time, the last block moved back to end at c1; returns
// false (nothing done) when there are fewer than 16.
// ahead: the row the next output row brings in (null when there is none); asking for it early
// keeps the memory busy while these rows are sorted.
inline __attribute__((always_inline)) bool SortColumnsBody(const std::uint16_t* const* rows, const std::uint16_t* ahead,
                                                           SortedColumns& s, int c0, int c1) {
    if (c1 - c0 < kLanes) return false;
    const std::uint16_t *const r0 = rows[0], *const r1 = rows[1], *const r2 = rows[2];
    for (int c = c0;; c += kLanes) {
        if (c + kLanes > c1) c = c1 - kLanes;
        Lanes a, b, d;
        std::memcpy(&a, r0 + c, sizeof a);
        std::memcpy(&b, r1 + c, sizeof b);
        std::memcpy(&d, r2 + c, sizeof d);
        if (ahead) __builtin_prefetch(ahead + c);
        a ^= static_cast<short>(0x8000);
        b ^= static_cast<short>(0x8000);
        d ^= static_cast<short>(0x8000);
        const Lanes lo = a < b ? a : b, hi = a < b ? b : a;
        const Lanes low = lo < d ? lo : d, high = hi < d ? d : hi, hiOrD = hi < d ? hi : d;
        const Lanes middle = lo < hiOrD ? hiOrD : lo;
        std::memcpy(s.low.data() + c, &low, sizeof low);
        std::memcpy(s.middle.data() + c, &middle, sizeof middle);
        std::memcpy(s.high.data() + c, &high, sizeof high);
        if (c + kLanes == c1) return true;
    }
}

// Medians of the windows centred on [x0, x1), whose neighbour columns are x − 1 and x + 1, in
// the same way.
inline __attribute__((always_inline)) bool CombineColumnsBody(const SortedColumns& s, std::uint16_t* out, int x0,
                                                              int x1) {
    if (x1 - x0 < kLanes) return false;
    for (int x = x0;; x += kLanes) {
        if (x + kLanes > x1) x = x1 - kLanes;
        Lanes l0, l1, l2, m0, m1, m2, h0, h1, h2;
        std::memcpy(&l0, &s.low[x - 1], sizeof l0);
        std::memcpy(&l1, &s.low[x], sizeof l1);
        std::memcpy(&l2, &s.low[x + 1], sizeof l2);
        std::memcpy(&m0, &s.middle[x - 1], sizeof m0);
        std::memcpy(&m1, &s.middle[x], sizeof m1);
        std::memcpy(&m2, &s.middle[x + 1], sizeof m2);
        std::memcpy(&h0, &s.high[x - 1], sizeof h0);
        std::memcpy(&h1, &s.high[x], sizeof h1);
        std::memcpy(&h2, &s.high[x + 1], sizeof h2);
        // Largest low, smallest high, middle of the middles.
        const Lanes l01 = l0 < l1 ? l1 : l0, low = l01 < l2 ? l2 : l01;
        const Lanes h01 = h0 < h1 ? h0 : h1, high = h01 < h2 ? h01 : h2;
        const Lanes mMin = m0 < m1 ? m0 : m1, mMax = m0 < m1 ? m1 : m0, mTop = mMax < m2 ? mMax : m2;
        const Lanes middle = mMin < mTop ? mTop : mMin;
        // The median of those three.
        const Lanes aMin = low < middle ? low : middle, aMax = low < middle ? middle : low;
        const Lanes aTop = aMax < high ? aMax : high;
        const Lanes m = (aMin < aTop ? aTop : aMin) ^ static_cast<short>(0x8000);
        std::memcpy(out + x, &m, sizeof m);
        if (x + kLanes == x1) return true;
    }
}

bool SortColumnsDefault(const std::uint16_t* const* rows, const std::uint16_t* ahead, SortedColumns& s, int c0,
                        int c1) {
    return SortColumnsBody(rows, ahead, s, c0, c1);
}
bool CombineColumnsDefault(const SortedColumns& s, std::uint16_t* out, int x0, int x1) {
    return CombineColumnsBody(s, out, x0, x1);
}
#if defined(__x86_64__) && !defined(_WIN32)
__attribute__((target("avx2"))) bool SortColumnsAvx2(const std::uint16_t* const* rows, const std::uint16_t* ahead,
                                                     SortedColumns& s, int c0, int c1) {
    return SortColumnsBody(rows, ahead, s, c0, c1);
}
__attribute__((target("avx2"))) bool CombineColumnsAvx2(const SortedColumns& s, std::uint16_t* out, int x0, int x1) {
    return CombineColumnsBody(s, out, x0, x1);
}
#endif

bool SortColumns(const std::uint16_t* const* rows, const std::uint16_t* ahead, SortedColumns& s, int c0, int c1) {
#if defined(__x86_64__) && !defined(_WIN32)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return SortColumnsAvx2(rows, ahead, s, c0, c1);
#endif
    return SortColumnsDefault(rows, ahead, s, c0, c1);
}
bool CombineColumns(const SortedColumns& s, std::uint16_t* out, int x0, int x1) {
#if defined(__x86_64__) && !defined(_WIN32)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return CombineColumnsAvx2(s, out, x0, x1);
#endif
    return CombineColumnsDefault(s, out, x0, x1);
}
#else
bool SortColumns(const std::uint16_t* const*, const std::uint16_t*, SortedColumns&, int, int) { return false; }
bool CombineColumns(const SortedColumns&, std::uint16_t*, int, int) { return false; }
#endif

void Median3Rows(const std::uint16_t* src, std::uint16_t* dst, int width, const FilterRect& r, int yFirst, int yLast) {
    const std::uint16_t* rows[3];
    SortedColumns sorted(width);
    for (int y = yFirst; y < yLast; ++y) {
        WindowRows(src, width, r, 3, y, rows);
        std::uint16_t* out = dst + static_cast<std::size_t>(y) * width;
        const std::uint16_t* ahead = y + 2 <= r.y1 ? src + static_cast<std::size_t>(y + 2) * width : nullptr;
        if (!SortColumns(rows, ahead, sorted, r.x0, r.x1 + 1))
            for (int c = r.x0; c <= r.x1; ++c) SortColumn(rows, sorted, c);
        // Outside the rectangle a neighbour column is the pixel's own.
        out[r.x0] = MedianOfColumns(sorted, r.x0, r.x0, std::min(r.x0 + 1, r.x1));
        if (r.x1 == r.x0) continue;
        if (!CombineColumns(sorted, out, r.x0 + 1, r.x1))
            for (int x = r.x0 + 1; x < r.x1; ++x) out[x] = MedianOfColumns(sorted, x - 1, x, x + 1);
        out[r.x1] = MedianOfColumns(sorted, r.x1 - 1, r.x1, r.x1);
    }
}

template <int k>
void NetworkRows(const std::uint16_t* src, std::uint16_t* dst, int width, const FilterRect& r, int yFirst,
                 int yLast) {
    constexpr int half = (k - 1) / 2;
    const std::uint16_t* rows[k];
    std::uint16_t window[k * k];
    for (int y = yFirst; y < yLast; ++y) {
        WindowRows(src, width, r, k, y, rows);
        std::uint16_t* out = dst + static_cast<std::size_t>(y) * width;
        const int xa = std::min(r.x0 + half, r.x1 + 1);
        const int xb = std::max(xa, r.x1 - half + 1);
        for (int x = r.x0; x < xa; ++x) out[x] = MedianBySorting(rows, r, k, x, window);
        for (int x = NetworkRow<k>(rows, out, xa, xb); x < xb; ++x) out[x] = MedianBySorting(rows, r, k, x, window);
        for (int x = xb; x <= r.x1; ++x) out[x] = MedianBySorting(rows, r, k, x, window);
    }
}

// ---- sliding histogram -----------------------------------------------------------------

// Counts of 16-bit values on three levels (bins of 256, of 16 and single values); the coarse bin
// holding the last answer and the count below it are kept, so that a query after a small change
// walks little, and within a coarse bin at most 16 + 16 counts are read.
class RankHistogram {
public:
    RankHistogram() : fine_(65536, 0), middle_(4096, 0), coarse_(256, 0) {}
    void Add(std::uint16_t v, std::uint32_t w) {
        fine_[v] += w;
        middle_[v >> 4] += w;
        coarse_[v >> 8] += w;
        if ((v >> 8) < bin_) below_ += w;
    }
    void Remove(std::uint16_t v, std::uint32_t w) {
        fine_[v] -= w;
        middle_[v >> 4] -= w;
        coarse_[v >> 8] -= w;
        if ((v >> 8) < bin_) below_ -= w;
    }
    // The value of 0-based rank t.
    std::uint16_t Select(std::uint32_t t) {
        while (below_ > t) below_ -= coarse_[--bin_];
        while (below_ + coarse_[bin_] <= t) below_ += coarse_[bin_++];
        std::uint32_t acc = below_;
        int m = bin_ << 4;
        while (acc + middle_[m] <= t) acc += middle_[m++];
        int v = m << 4;
        while (acc + fine_[v] <= t) acc += fine_[v++];
        return static_cast<std::uint16_t>(v);
    }

private:
    std::vector<std::uint32_t> fine_;
    std::vector<std::uint32_t> middle_;
    std::vector<std::uint32_t> coarse_;
    int bin_ = 0;
    std::uint32_t below_ = 0;
};

void HistogramRows(const std::uint16_t* src, std::uint16_t* dst, int width, const FilterRect& r, int k, int yFirst,
                   int yLast) {
    const int half = (k - 1) / 2;
    const std::uint32_t rank = static_cast<std::uint32_t>(k) * k / 2;
    std::vector<const std::uint16_t*> rows(k);
    RankHistogram hist;
    auto column = [&](int c, std::uint32_t w, bool add) {
        for (int j = 0; j < k; ++j) add ? hist.Add(rows[j][c], w) : hist.Remove(rows[j][c], w);
    };
    for (int y = yFirst; y < yLast; ++y) {
        WindowRows(src, width, r, k, y, rows.data());
        std::uint16_t* out = dst + static_cast<std::size_t>(y) * width;
        // Columns of the rectangle inside the window of x = x0.
        int lo = r.x0, hi = std::min(r.x1, r.x0 + half);
        for (int c = lo; c <= hi; ++c) column(c, 1, true);
        for (int x = r.x0; x <= r.x1; ++x) {
            if (x > r.x0) {
                if (x - half - 1 >= r.x0) column(lo++, 1, false);
                if (x + half <= r.x1) column(++hi, 1, true);
            }
            const std::uint32_t outside = static_cast<std::uint32_t>(k - (hi - lo + 1));
            if (outside) column(x, outside, true);
            out[x] = hist.Select(rank);
            if (outside) column(x, outside, false);
        }
        for (int c = lo; c <= hi; ++c) column(c, 1, false);
    }
}

}  // namespace

void MedianRowsBySorting(const std::uint16_t* src, std::uint16_t* dst, int width, const FilterRect& r, int k,
                         int yFirst, int yLast) {
    if (r.Empty()) return;
    std::vector<const std::uint16_t*> rows(k);
    std::vector<std::uint16_t> window(static_cast<std::size_t>(k) * k);
    for (int y = yFirst; y < yLast; ++y) {
        WindowRows(src, width, r, k, y, rows.data());
        std::uint16_t* out = dst + static_cast<std::size_t>(y) * width;
        for (int x = r.x0; x <= r.x1; ++x) out[x] = MedianBySorting(rows.data(), r, k, x, window.data());
    }
}

void MedianRows(const std::uint16_t* src, std::uint16_t* dst, int width, const FilterRect& r, int k, int yFirst,
                int yLast) {
    if (r.Empty()) return;
    if (k == 3) return Median3Rows(src, dst, width, r, yFirst, yLast);
    if (k == 5) return NetworkRows<5>(src, dst, width, r, yFirst, yLast);
    HistogramRows(src, dst, width, r, k, yFirst, yLast);
}

}  // namespace processing::detail
