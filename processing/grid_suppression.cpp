#include "processing/grid_suppression.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "imaging/parallel.h"
#include "processing/fourier.h"

namespace processing {
namespace {

constexpr int kGridBorder = 64;
constexpr double kGridBeta = 9.0;
// Lines transformed side by side (two groups of the transform's four lanes); eight doubles of
// neighbouring columns fill one cache line when columns are gathered.
constexpr int kGridGroup = 8;
// Lines whose magnitudes are kept before they are added to the accumulated spectrum.
constexpr int kGridChunk = 256;

template <typename T>
std::unique_ptr<T[]> GridAlloc(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// The padded copy of the last call, kept for the next one: a fresh 66 MB copy of a large image
// costs more in first touches of its pages than its transforms. A call takes the buffer out
// (a second call at the same time allocates its own) and gives it back when done; a buffer of
// another size is released rather than reused.
struct GridPaddedCache {
    std::mutex lock;
    std::unique_ptr<double[]> data;
    std::size_t count = 0;
};

GridPaddedCache& GridCache() {
    static GridPaddedCache cache;
    return cache;
}

std::unique_ptr<double[]> GridTakePadded(std::size_t count) {
    {
        std::lock_guard guard(GridCache().lock);
        std::unique_ptr<double[]> kept = std::move(GridCache().data);
        const std::size_t keptCount = GridCache().count;
        GridCache().count = 0;
        if (kept && keptCount == count) return kept;
    }  // a buffer of another size is freed here, before the new one is asked for
    return GridAlloc<double>(count);
}

void GridReturnPadded(std::unique_ptr<double[]> buffer, std::size_t count) {
    std::lock_guard guard(GridCache().lock);
    GridCache().data = std::move(buffer);
    GridCache().count = count;
}

// The padded index that stands for position x of an axis of n values: mirrored with the edge
// value repeated, folded again as often as a small image needs.
int GridMirrorIndex(int x, int n) {
    const int period = 2 * n;
    int m = x % period;
    if (m < 0) m += period;
    return m < n ? m : period - 1 - m;
}

// Reflection without repeating the end value (a_-j = a_j, a_{B-1+j} = a_{B-1-j}).
int GridReflect101(int x, int n) {
    if (n == 1) return 0;
    const int period = 2 * (n - 1);
    int m = x % period;
    if (m < 0) m += period;
    return m < n ? m : period - m;
}

// The lines of one axis of the padded image.
struct GridLines {
    double* data;
    int width;
    int height;
    GridAxis axis;
    int Length() const { return axis == GridAxis::kRows ? width : height; }
    int Count() const { return axis == GridAxis::kRows ? height : width; }

    // Lines first … first + count - 1 into out (one line every `stride` doubles), each value
    // times window[k] (when given) less `offset`; the rest of each line stays as it is.
    void Gather(int first, int count, double* out, std::size_t stride, const double* window, double offset) const {
        const int L = Length();
        if (axis == GridAxis::kRows) {
            for (int l = 0; l < count; ++l) {
                const double* in = data + static_cast<std::size_t>(first + l) * width;
                double* o = out + stride * l;
                if (window)
                    for (int k = 0; k < L; ++k) o[k] = (in[k] - offset) * window[k];
                else
                    for (int k = 0; k < L; ++k) o[k] = in[k] - offset;
            }
            return;
        }
        for (int k = 0; k < L; ++k) {
            const double* in = data + static_cast<std::size_t>(k) * width + first;
            const double w = window ? window[k] : 1.0;
            for (int l = 0; l < count; ++l) out[stride * l + k] = window ? (in[l] - offset) * w : in[l] - offset;
        }
    }

    // The first L values of each line from in (one line every `stride` doubles), plus offset.
    void Scatter(int first, int count, const double* in, std::size_t stride, double offset) const {
        const int L = Length();
        if (axis == GridAxis::kRows) {
            for (int l = 0; l < count; ++l) {
                double* o = data + static_cast<std::size_t>(first + l) * width;
                const double* s = in + stride * l;
                for (int k = 0; k < L; ++k) o[k] = s[k] + offset;
            }
            return;
        }
        for (int k = 0; k < L; ++k) {
            double* o = data + static_cast<std::size_t>(k) * width + first;
            for (int l = 0; l < count; ++l) o[l] = in[stride * l + k] + offset;
        }
    }
};

// Real transforms of length n through the complex transform of n/2 values: the even samples
// as real and the odd ones as imaginary parts, split (or merged) with the unit roots
// e^{2 pi i k/n}, k = 0 … n/2.
struct GridRealTransform {
    int n = 0;
    int exponent = 0;  // of n/2
    std::vector<double> cosine, sine;

    bool Init(int length) {
        n = length;
        exponent = CeilLog2(n / 2);
        try {
            cosine.resize(static_cast<std::size_t>(n / 2 + 1));
            sine.resize(static_cast<std::size_t>(n / 2 + 1));
        } catch (const std::bad_alloc&) {
            return false;
        }
        const double step = 6.283185307179586476925286766559 / n;
        for (int k = 0; k <= n / 2; ++k) {
            cosine[static_cast<std::size_t>(k)] = std::cos(step * k);
            sine[static_cast<std::size_t>(k)] = std::sin(step * k);
        }
        return true;
    }

    // Lines of n reals, one every n doubles, transformed in place into the packed halves.
    bool Forward(double* lines, int count) const { return FftForwardLines(lines, exponent, count) != 0; }
    bool Inverse(double* lines, int count) const { return FftInverseLines(lines, exponent, count) != 0; }

    // F_k = sum f_j e^{-2 pi i jk/n}, k = 0 … n/2, into bins (n + 2 doubles) from the transformed
    // halves H.
    void Split(const double* H, double* F) const {
        const int h = n / 2;
        F[0] = H[0] + H[1];
        F[1] = 0.0;
        F[2 * h] = H[0] - H[1];
        F[2 * h + 1] = 0.0;
        for (int k = 1; k < h; ++k) {
            const double ar = H[2 * k], ai = H[2 * k + 1];
            const double br = H[2 * (h - k)], bi = -H[2 * (h - k) + 1];
            const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
            const double orr = 0.5 * (ai - bi), oi = -0.5 * (ar - br);
            const double c = cosine[static_cast<std::size_t>(k)], s = -sine[static_cast<std::size_t>(k)];
            F[2 * k] = er + c * orr - s * oi;
            F[2 * k + 1] = ei + c * oi + s * orr;
        }
    }

    // The halves H whose inverse gives the real line of the bins F (k = 0 … n/2; the imaginary
    // parts of bins 0 and n/2 are dropped, as the real part of a full inverse would).
    void Merge(const double* F, double* H) const {
        const int h = n / 2;
        for (int k = 0; k < h; ++k) {
            const double ar = F[2 * k], ai = k == 0 ? 0.0 : F[2 * k + 1];
            const double br = F[2 * (h - k)], bi = k == 0 ? 0.0 : -F[2 * (h - k) + 1];
            const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
            const double dr = 0.5 * (ar - br), di = 0.5 * (ai - bi);
            const double c = cosine[static_cast<std::size_t>(k)], s = sine[static_cast<std::size_t>(k)];
            const double orr = dr * c - di * s, oi = dr * s + di * c;
            H[2 * k] = er - oi;
            H[2 * k + 1] = ei + orr;
        }
    }
};

// The first largest value of v on lo … hi (inclusive); -1 for an empty range.
int GridArgMax(const double* v, int lo, int hi) {
    int best = -1;
    for (int i = lo; i <= hi; ++i)
        if (best < 0 || v[i] > v[best]) best = i;
    return best;
}

double GridRangeMax(const double* v, int lo, int hi) {
    double best = -std::numeric_limits<double>::infinity();
    for (int i = lo; i <= hi; ++i) best = std::max(best, v[i]);
    return best;
}

// Lines first … first + count - 1 into work (one line every S doubles), times the window
// (when given) less offset and zero from the line's length on, transformed.
bool GridTransformGroup(const GridLines& lines, const GridRealTransform& rt, int first, int count, double offset,
                        double* work, const double* window = nullptr) {
    const int S = rt.n, L = lines.Length();
    for (int l = 0; l < count; ++l)
        std::memset(work + static_cast<std::size_t>(l) * S + L, 0, sizeof(double) * static_cast<std::size_t>(S - L));
    lines.Gather(first, count, work, static_cast<std::size_t>(S), window, offset);
    return rt.Forward(work, count);
}

// The magnitudes of bins 0 … count - 1 of split bins.
void GridBinMagnitudes(const double* bins, int count, double* magnitudes) {
    for (int k = 0; k < count; ++k) magnitudes[k] = std::sqrt(bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1]);
}

// The accumulated magnitude spectrum of the windowed lines of one axis (B = N/2 + 1 bins).
bool GridAxisSpectrum(const GridLines& lines, std::vector<double>* spectrum, int* transformLength) {
    const int L = lines.Length();
    const int M = lines.Count();
    const int N = 1 << CeilLog2(L);
    const int B = N / 2 + 1;
    *transformLength = N;
    GridRealTransform rt;
    std::vector<double> window;
    try {
        window.resize(static_cast<std::size_t>(L));
        spectrum->assign(static_cast<std::size_t>(B), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!rt.Init(N)) return false;
    SinhWindow(L, kGridBeta, window.data());
    auto magnitudes = GridAlloc<double>(static_cast<std::size_t>(kGridChunk) * B);
    if (!magnitudes) return false;
    std::atomic<bool> failed{false};
    for (int chunk = 0; chunk < M && !failed; chunk += kGridChunk) {
        const int count = std::min(kGridChunk, M - chunk);
        const int groups = (count + kGridGroup - 1) / kGridGroup;
        imaging::ParallelRows(groups, [&](int g0, int g1) {
            auto work = GridAlloc<double>(static_cast<std::size_t>(kGridGroup) * N);
            auto bins = GridAlloc<double>(static_cast<std::size_t>(N) + 2);
            if (!work || !bins) {
                failed = true;
                return;
            }
            for (int g = g0; g < g1 && !failed; ++g) {
                const int first = g * kGridGroup;
                const int n = std::min(kGridGroup, count - first);
                if (!GridTransformGroup(lines, rt, chunk + first, n, 0.0, work.get(), window.data())) {
                    failed = true;
                    return;
                }
                for (int l = 0; l < n; ++l) {
                    rt.Split(work.get() + static_cast<std::size_t>(l) * N, bins.get());
                    GridBinMagnitudes(bins.get(), B, magnitudes.get() + static_cast<std::size_t>(first + l) * B);
                }
            }
        }, 1);
        if (failed) break;
        // Bins split over the threads, lines added in their order.
        imaging::ParallelRows(B, [&](int k0, int k1) {
            for (int l = 0; l < count; ++l) {
                const double* m = magnitudes.get() + static_cast<std::size_t>(l) * B;
                for (int k = k0; k < k1; ++k) (*spectrum)[static_cast<std::size_t>(k)] += m[k];
            }
        }, 64);
    }
    return !failed;
}

struct GridAxisPeaks {
    int count = 0;
    GridPeak peaks[2];
    double strength = 0;
};

bool GridAnalyseAxis(const GridLines& lines, std::uint16_t rmodus, double rpfa, GridAxisPeaks* out) {
    std::vector<double> A;
    int N = 0;
    if (!GridAxisSpectrum(lines, &A, &N)) return false;
    const int L = lines.Length();
    const int B = N / 2 + 1;

    // Low-frequency extent: where the spectrum has fallen below an eighth of bin 1 and turns.
    int u = 2;
    for (int k = 2; k < B; ++k)
        if (A[static_cast<std::size_t>(k)] >= A[static_cast<std::size_t>(k - 1)] && A[static_cast<std::size_t>(k)] < A[1] / 8) {
            u = 2 * k + 2;
            break;
        }
    BoxAverage(A.data(), B, 2 * (u / 2) + 1);

    // A false-alarm value that is not positive would never be reached: nothing is significant.
    double zthr;
    const int bins = L / (2 * u);
    if (!(rpfa > 0)) {
        zthr = std::numeric_limits<double>::infinity();
    } else if (bins == 0) {
        zthr = 0.0;
    } else {
        const double p = rpfa / bins;
        zthr = 0.0;
        while (0.5 * ErfcApprox(static_cast<float>(zthr * 0.7071)) > p) zthr += 0.01;
    }

    std::vector<double> d(static_cast<std::size_t>(B)), z(static_cast<std::size_t>(B));
    RingNormalise(A.data(), B, u, d.data(), z.data());

    const int s0 = N / 8 + 1;
    const int top = B - 1;
    auto keep = [&](int c, int l, int r, std::uint8_t e) {
        int pos = GridArgMax(A.data(), std::max(s0, c - l), std::min(B, c + r) - 1);
        if (pos < 0) pos = c;
        GridPeak& p = out->peaks[out->count++];
        p.position = pos;
        p.left = l;
        p.right = r;
        p.edge = e;
        p.value = A[static_cast<std::size_t>(pos)];
    };

    const int c1 = GridArgMax(d.data(), s0, top);
    if (c1 >= 0) {
        int l1 = 0, r1 = 0;
        std::uint8_t e1 = 0;
        GridPeakExtent(A.data(), B, u, c1, &l1, &r1, &e1);
        for (int i = std::max(s0, c1 - l1); i <= std::min(B, c1 + r1) - 1; ++i) d[static_cast<std::size_t>(i)] = 0.0;
        const double z1 = GridRangeMax(z.data(), std::max(s0, c1 - u), std::min(B, c1 + u) - 1);
        if (z1 > zthr || rmodus == 1) keep(c1, l1, r1, e1);

        const int c2 = GridArgMax(d.data(), s0, top);
        const int lo = std::max(s0, c2 - u), hi = std::min(B, c2 + u) - 1;
        for (int i = lo; i <= hi; ++i) d[static_cast<std::size_t>(i)] = 0.0;
        const double z2 = GridRangeMax(z.data(), lo, hi);
        if (z2 > zthr) {
            int l2 = 0, r2 = 0;
            std::uint8_t e2 = 0;
            GridPeakExtent(A.data(), B, u, c2, &l2, &r2, &e2);
            keep(c2, l2, r2, e2);
        }
    }
    double largest = 0;
    for (int i = 0; i < out->count; ++i) largest = i == 0 ? out->peaks[i].value : std::max(largest, out->peaks[i].value);
    out->strength = out->count > 0 ? largest / std::sqrt(static_cast<double>(N)) : 0.0;
    return true;
}

bool GridDetect(const double* padded, int W, int H, std::uint16_t rmodus, double rpfa, GridDetection* result) {
    *result = GridDetection{};
    GridAxisPeaks rows, columns;
    double* data = const_cast<double*>(padded);  // only read
    if (!GridAnalyseAxis(GridLines{data, W, H, GridAxis::kRows}, rmodus, rpfa, &rows)) return false;
    if (!GridAnalyseAxis(GridLines{data, W, H, GridAxis::kColumns}, rmodus, rpfa, &columns)) return false;
    if (rows.count == 0 && columns.count == 0) return true;
    const bool byRows = columns.strength < rows.strength;
    const GridAxisPeaks& chosen = byRows ? rows : columns;
    result->found = true;
    result->axis = byRows ? GridAxis::kRows : GridAxis::kColumns;
    result->peakCount = chosen.count;
    for (int i = 0; i < chosen.count; ++i) result->peaks[i] = chosen.peaks[i];
    return true;
}

// The mean of all padded values: row sums (each on one thread) added in row order.
double GridMean(const double* padded, int W, int H) {
    std::vector<double> rowSums(static_cast<std::size_t>(H));
    imaging::ParallelRows(H, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const double* row = padded + static_cast<std::size_t>(r) * W;
            double s = 0;
            for (int c = 0; c < W; ++c) s += row[c];
            rowSums[static_cast<std::size_t>(r)] = s;
        }
    });
    double total = 0;
    for (double s : rowSums) total += s;
    return total / (static_cast<double>(W) * H);
}

// Transforms the lines forward in groups of kGridGroup (in parallel) and hands each group to
// fn(first, n, work, bins) with a bins buffer of one line; false when a buffer cannot be had,
// a transform or fn fails.
template <typename Fn>
bool GridForEachTransformedGroup(const GridLines& lines, const GridRealTransform& rt, double offset, Fn fn) {
    const int S = rt.n, B = S / 2 + 1, M = lines.Count();
    std::atomic<bool> failed{false};
    imaging::ParallelRows((M + kGridGroup - 1) / kGridGroup, [&](int g0, int g1) {
        auto work = GridAlloc<double>(static_cast<std::size_t>(kGridGroup) * S);
        auto bins = GridAlloc<double>(2 * static_cast<std::size_t>(B));
        if (!work || !bins) {
            failed = true;
            return;
        }
        for (int g = g0; g < g1 && !failed; ++g) {
            const int first = g * kGridGroup, n = std::min(kGridGroup, M - first);
            if (!GridTransformGroup(lines, rt, first, n, offset, work.get()) || !fn(first, n, work.get(), bins.get())) {
                failed = true;
                return;
            }
        }
    }, 1);
    return !failed;
}

// The notch bins of every line. Keeping the whole spectra of all lines would cost more memory
// than the image (and its first touch more than the transforms), so only the bins the notches
// change are kept: band row u holds bin used[u] of lines 0 … M - 1, 2P doubles, zero from M on.
bool GridForwardBand(const GridLines& lines, const GridRealTransform& rt, double offset, const std::vector<int>& used,
                     int P, double* band) {
    const int S = rt.n;
    return GridForEachTransformedGroup(lines, rt, offset, [&](int first, int n, double* work, double* bins) {
        for (int l = 0; l < n; ++l) {
            rt.Split(work + static_cast<std::size_t>(l) * S, bins);
            for (std::size_t u = 0; u < used.size(); ++u) {
                double* v = band + u * 2 * P + 2 * static_cast<std::size_t>(first + l);
                v[0] = bins[2 * used[u]];
                v[1] = bins[2 * used[u] + 1];
            }
        }
        return true;
    });
}

// The lines back from their spectra with the notch bins taken from the band, plus offset. The
// other bins are those of the forward pass again (the same transform of the same values).
bool GridInverseBand(const GridLines& lines, const GridRealTransform& rt, double offset, const std::vector<int>& used,
                     int P, const double* band) {
    const int S = rt.n;
    return GridForEachTransformedGroup(lines, rt, offset, [&](int first, int n, double* work, double* bins) {
        for (int l = 0; l < n; ++l) {
            double* line = work + static_cast<std::size_t>(l) * S;
            rt.Split(line, bins);
            for (std::size_t u = 0; u < used.size(); ++u) {
                const double* v = band + u * 2 * P + 2 * static_cast<std::size_t>(first + l);
                bins[2 * used[u]] = v[0];
                bins[2 * used[u] + 1] = v[1];
            }
            rt.Merge(bins, line);
        }
        if (!rt.Inverse(work, n)) return false;
        lines.Scatter(first, n, work, static_cast<std::size_t>(S), offset);
        return true;
    });
}

struct GridWindowStats {
    double meanRe = 0, meanIm = 0, varRe = 0, varIm = 0;
};

// Mean and variance of the real and imaginary parts over offsets j0 … j1 from j* (modulo P) of
// all F across-line spectra.
GridWindowStats GridBackground(const double* R, int F, int P, int jstar, int j0, int j1) {
    double sr = 0, si = 0, qr = 0, qi = 0;
    long count = 0;
    for (int i = 0; i < F; ++i) {
        const double* row = R + static_cast<std::size_t>(i) * 2 * P;
        for (int dj = j0; dj <= j1; ++dj) {
            const int j = ((jstar + dj) % P + P) % P;
            const double re = row[2 * j], im = row[2 * j + 1];
            sr += re;
            si += im;
            qr += re * re;
            qi += im * im;
            ++count;
        }
    }
    GridWindowStats s;
    if (count == 0) return s;
    s.meanRe = sr / count;
    s.meanIm = si / count;
    s.varRe = qr / count - s.meanRe * s.meanRe;
    s.varIm = qi / count - s.meanIm * s.meanIm;
    return s;
}

}  // namespace

// ---- steps of the detection ----

void SinhWindow(int length, double beta, double* window) {
    if (length <= 0) return;
    if (length == 1) {
        window[0] = 1.0;
        return;
    }
    const double sb = std::sinh(beta);
    const bool odd = length % 2 == 1;
    const int c = length / 2;
    for (int k = 0; k < length; ++k) {
        const double t = odd ? static_cast<double>(k - c) / c : (k - c + 0.5) / c;
        const double s = std::sqrt(std::max(0.0, 1.0 - t * t));
        window[k] = s == 0.0 ? beta / sb : std::sinh(beta * s) / (sb * s);
    }
}

bool LineSpectrum(const double* values, int n, double* magnitudes) {
    if (n < 2) {
        if (n == 1) magnitudes[0] = std::fabs(values[0]);
        return true;
    }
    GridRealTransform rt;
    if (!rt.Init(n)) return false;
    std::vector<double> work(values, values + n), bins(static_cast<std::size_t>(n) + 2);
    if (!rt.Forward(work.data(), 1)) return false;
    rt.Split(work.data(), bins.data());
    GridBinMagnitudes(bins.data(), n / 2 + 1, magnitudes);
    return true;
}

void BoxAverage(double* values, int count, int width) {
    if (count <= 0 || width <= 1) return;
    const int h = (width - 1) / 2;
    const std::vector<double> in(values, values + count);
    for (int i = 0; i < count; ++i) {
        double s = 0;
        for (int j = -h; j <= h; ++j) s += in[static_cast<std::size_t>(GridReflect101(i + j, count))];
        values[i] = s / width;
    }
}

void RingNormalise(const double* a, int B, int u, double* d, double* z) {
    auto at = [&](const double* v, int i) { return i >= 0 && i < B ? v[i] : 0.0; };
    for (int i = 0; i < B; ++i) {
        double s = 0;
        for (int j = i - 2 * u - 64; j <= i - 2 * u - 1; ++j) s += at(a, j);
        for (int j = i + 2 * u + 1; j <= i + 2 * u + 64; ++j) s += at(a, j);
        double mean = s / 128;
        const int start = B - 2 * u - 64;
        if (i >= B - 2 * u - 1) mean *= 2;
        else if (i >= start) mean *= 128.0 / (128 - (i - start + 1));
        d[i] = a[i] - mean;
    }
    for (int i = 0; i < B; ++i) {
        double s = 0;
        for (int j = i - 4 * u - 65; j <= i - 4 * u - 2; ++j) s += at(d, j) * at(d, j);
        for (int j = i + 4 * u + 2; j <= i + 4 * u + 65; ++j) s += at(d, j) * at(d, j);
        double p = s / 128;
        const int start = B - 4 * u - 129;
        if (i >= B - 4 * u - 66) p *= 2;
        else if (i >= start) p *= 128.0 / (128 - (i - start + 1));
        const double root = std::sqrt(p);
        z[i] = root > 0.01 ? d[i] / root : 0.0;
    }
}

void GridPeakExtent(const double* a, int B, int u, int c, int* left, int* right, std::uint8_t* edge) {
    int l = u, r = u;
    std::uint8_t e = 0;
    if ((B - 1) - c <= u + 64) {
        e = 1;
        r = (B - 1) - c >= u ? u : B - c - 2;
    }
    auto at = [&](int i) { return i >= 0 && i < B ? a[i] : 0.0; };
    double sum = 0;
    for (int i = c - u + 1; i <= c + r - 1; ++i) sum += at(i);
    auto mean = [&] {
        const int n = l + r - 1;
        return n > 0 ? sum / n : 0.0;
    };

    // Growth to the left, while the background window stays inside the spectrum.
    if (c - u - 63 >= 0 && c - u < B) {
        double bg = 0;
        for (int i = c - u - 63; i <= c - u; ++i) bg += a[i];
        if (bg / 64 > 0.01) {
            double g = mean() / (bg / 64);
            if (g >= 0) {
                for (;;) {
                    const int j = c - l;
                    if (j <= B / 16 || j - 64 < 0) break;
                    sum += a[j];
                    ++l;
                    bg += a[j - 64] - a[j - 1];
                    const double h = mean() / (bg / 64);
                    if (h < g) break;
                    g = h;
                }
            }
        }
    }
    // Growth to the right, likewise.
    if (e == 0 && c + r >= 0 && c + r + 63 <= B - 1) {
        double bg = 0;
        for (int i = c + r; i <= c + r + 63; ++i) bg += a[i];
        if (bg / 64 > 0.01) {
            double g = mean() / (bg / 64);
            if (g >= 0) {
                for (;;) {
                    const int k = c + r;
                    if (k >= B - 1 || k + 64 > B - 1) break;
                    sum += a[k];
                    ++r;
                    bg += a[k + 64] - a[k + 1];
                    const double h = mean() / (bg / 64);
                    if (h < g) break;
                    g = h;
                }
            }
        }
    }
    *left = l;
    *right = r;
    *edge = e;
}

// ---- detection and filters ----

GridDetection DetectGridPeaks(const double* padded, int paddedWidth, int paddedHeight, std::uint16_t rmodus,
                              double rpfa) {
    GridDetection result;
    if (!padded || paddedWidth <= 0 || paddedHeight <= 0) return result;
    try {
        if (!GridDetect(padded, paddedWidth, paddedHeight, rmodus, rpfa, &result)) result = GridDetection{};
    } catch (const std::bad_alloc&) {
        result = GridDetection{};
    }
    return result;
}

namespace {

// The bins of each notch (F bins from firstBin, m across-line coefficients either side); a
// notch that would leave the spectrum is skipped (F = 0). Band row bandRow[b] holds bin b,
// used lists the bins in band order.
struct GridNotch {
    int m = 0, firstBin = 0, F = 0;
};
struct GridNotchPlan {
    std::vector<GridNotch> notches;
    std::vector<int> bandRow, used;
};

GridNotchPlan PlanGridNotches(const GridPeak* peaks, int peakCount, int B, double rcleanf) {
    GridNotchPlan plan;
    std::vector<GridNotch>& notches = plan.notches;
    std::vector<int>& bandRow = plan.bandRow;
    std::vector<int>& used = plan.used;
    bandRow.assign(static_cast<std::size_t>(B), -1);
    for (int p = 0; p < peakCount; ++p) {
        const GridPeak& peak = peaks[p];
        const int p0 = peak.position;
        const int m = static_cast<int>((peak.left + peak.right + 1) * rcleanf / 2);
        const int f = static_cast<int>(rcleanf / 2);
        int lp, rp;
        if (peak.edge == 1) {
            rp = B - p0 - 1;
            lp = std::min(peak.left * f, p0 - 1);
        } else {
            lp = std::min(peak.left * f, p0 - 1);
            rp = std::min(peak.right * f, B - p0 - 1);
        }
        const int F = lp + rp + 1;
        if (F < 1 || p0 - lp < 0 || p0 + rp > B - 1) {
            notches.push_back(GridNotch{});
            continue;
        }
        notches.push_back(GridNotch{m, p0 - lp, F});
        for (int b = p0 - lp; b <= p0 + rp; ++b) bandRow[static_cast<std::size_t>(b)] = 1;
    }
    for (int b = 0; b < B; ++b)
        if (bandRow[static_cast<std::size_t>(b)] >= 0) {
            bandRow[static_cast<std::size_t>(b)] = static_cast<int>(used.size());
            used.push_back(b);
        }
    return plan;
}

// The across-line spectra R (F lines of P coefficients) of one notch with the strongest
// coefficient's neighbourhood taken away as the type says: 0 replaced by background noise,
// 1 zeroed, 2 zeroed in a disc, 3 damped by a bell.
void ShapeGridNotch(double* R, int F, int P, int m, int type, const GridPeak& peak, int* seed) {
    // The strongest across-line coefficient outside bin 0; a later equal one wins.
    double gmax = -1;
    int jstar = 1;
    for (int i = 0; i < F; ++i) {
        const double* row = R + static_cast<std::size_t>(i) * 2 * P;
        for (int j = 1; j < P; ++j) {
            const double g = row[2 * j] * row[2 * j] + row[2 * j + 1] * row[2 * j + 1];
            if (g >= gmax) {
                gmax = g;
                jstar = j;
            }
        }
    }
    if (gmax < 0) gmax = 0;

    double meanRe = 0, meanIm = 0, sdRe = 0, sdIm = 0, depth = 0;
    if (type == 0 || type == 3) {
        const GridWindowStats a = GridBackground(R, F, P, jstar, -m - 64, -m - 1);
        const GridWindowStats b = GridBackground(R, F, P, jstar, m, m + 63);
        meanRe = std::min(a.meanRe, b.meanRe);
        meanIm = std::min(a.meanIm, b.meanIm);
        sdRe = std::sqrt(std::max(0.0, std::min(a.varRe, b.varRe)));
        sdIm = std::sqrt(std::max(0.0, std::min(a.varIm, b.varIm)));
        // Without any across-line energy there is nothing to take away.
        depth = gmax > 0 ? 1.0 - (meanRe + meanIm) / (2 * gmax) : 0.0;
    }
    const int half = F / 2;
    for (int i = 0; i < F; ++i) {
        double* row = R + static_cast<std::size_t>(i) * 2 * P;
        for (int dj = -m; dj <= m - 1; ++dj) {
            double* v = row + 2 * static_cast<std::size_t>(((jstar + dj) % P + P) % P);
            switch (type) {
                case 0: {
                    const double n1 = GaussianDeviate(seed);
                    const double n2 = GaussianDeviate(seed);
                    v[0] = meanRe + sdRe * n1;
                    v[1] = meanIm + sdIm * n2;
                    break;
                }
                case 1: v[0] = v[1] = 0.0; break;
                case 2: {
                    const int di = i - half;
                    if (static_cast<long>(dj) * dj + static_cast<long>(di) * di <= static_cast<long>(m) * m) v[0] = v[1] = 0.0;
                    break;
                }
                case 3: {
                    const double dx = peak.edge ? i : i - half;
                    const double dist = std::sqrt(dx * dx + static_cast<double>(dj) * dj);
                    // A bell of width 0 is its limit: 1 at the centre, 0 elsewhere.
                    const double bell = half > 0 ? GaussBell(dist, half) : (dist == 0.0 ? 1.0 : 0.0);
                    const double k = 1.0 - depth * bell;
                    v[0] *= k;
                    v[1] *= k;
                    break;
                }
                default: break;
            }
        }
    }
}

// The notch filter on a padded image whose mean is known.
bool GridNotchFilterWithMean(double* padded, int W, int H, const GridPeak* peaks, int peakCount, GridAxis axis,
                             int type, double rcleanf, double mean) {
    if (!(rcleanf > 0)) rcleanf = 0;
    const GridLines lines{padded, W, H, axis};
    const int L = lines.Length(), M = lines.Count();
    const int S = 1 << CeilLog2(L), P = 1 << CeilLog2(M), eP = CeilLog2(M);
    const int B = S / 2 + 1;
    GridRealTransform rt;
    if (!rt.Init(S)) return false;

    const GridNotchPlan plan = PlanGridNotches(peaks, peakCount, B, rcleanf);
    const std::vector<int>& bandRow = plan.bandRow;
    const std::vector<int>& used = plan.used;
    auto band = GridAlloc<double>(std::max<std::size_t>(used.size(), 1) * 2 * P);
    if (!band) return false;
    std::memset(band.get(), 0, sizeof(double) * used.size() * 2 * P);
    if (!GridForwardBand(lines, rt, mean, used, P, band.get())) return false;

    int seed = -137;
    for (int p = 0; p < peakCount; ++p) {
        const GridPeak& peak = peaks[p];
        const GridNotch& notch = plan.notches[static_cast<std::size_t>(p)];
        if (notch.F < 1) continue;
        const int m = notch.m, F = notch.F, firstBin = notch.firstBin;

        // The spectrum across the lines of every notch bin.
        auto R = GridAlloc<double>(static_cast<std::size_t>(F) * 2 * P);
        if (!R) return false;
        std::atomic<bool> failed{false};
        imaging::ParallelRows(F, [&](int i0, int i1) {
            for (int i = i0; i < i1; ++i)
                std::memcpy(R.get() + static_cast<std::size_t>(i) * 2 * P,
                            band.get() + static_cast<std::size_t>(bandRow[static_cast<std::size_t>(firstBin + i)]) * 2 * P,
                            sizeof(double) * 2 * static_cast<std::size_t>(P));
            if (!FftForwardLines(R.get() + static_cast<std::size_t>(i0) * 2 * P, eP, i1 - i0)) failed = true;
        }, 1);
        if (failed) return false;

        ShapeGridNotch(R.get(), F, P, m, type, peak, &seed);

        imaging::ParallelRows(F, [&](int i0, int i1) {
            if (!FftInverseLines(R.get() + static_cast<std::size_t>(i0) * 2 * P, eP, i1 - i0)) {
                failed = true;
                return;
            }
            for (int i = i0; i < i1; ++i)
                std::memcpy(band.get() + static_cast<std::size_t>(bandRow[static_cast<std::size_t>(firstBin + i)]) * 2 * P,
                            R.get() + static_cast<std::size_t>(i) * 2 * P, sizeof(double) * 2 * static_cast<std::size_t>(M));
        }, 1);
        if (failed) return false;
    }
    return GridInverseBand(lines, rt, mean, used, P, band.get());
}

}  // namespace

bool GridNotchFilter(double* padded, int W, int H, const GridPeak* peaks, int peakCount, GridAxis axis, int type,
                     double rcleanf) {
    return GridNotchFilterWithMean(padded, W, H, peaks, peakCount, axis, type, rcleanf, GridMean(padded, W, H));
}

bool GridLowPassFilter(double* padded, int W, int H, const GridPeak* peaks, int peakCount, GridAxis axis,
                       double rcleanf) {
    if (peakCount < 1) return true;
    if (!(rcleanf > 0)) rcleanf = 0;
    const GridLines lines{padded, W, H, axis};
    const int S = 1 << CeilLog2(lines.Length());
    const int B = S / 2 + 1;
    const double f0 = peakCount > 1 ? std::min(peaks[0].position, peaks[1].position) : peaks[0].position;
    GridRealTransform rt;
    std::vector<double> factor;
    try {
        factor.resize(static_cast<std::size_t>(B));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!rt.Init(S)) return false;
    const double ln = std::log(10 * rcleanf);
    factor[0] = 1.0;
    for (int k = 1; k < B; ++k) factor[static_cast<std::size_t>(k)] = std::exp(-static_cast<double>(k) * k * ln / (f0 * f0));
    return GridForEachTransformedGroup(lines, rt, 0.0, [&](int first, int n, double* work, double* bins) {
        for (int l = 0; l < n; ++l) {
            double* line = work + static_cast<std::size_t>(l) * S;
            rt.Split(line, bins);
            for (int k = 1; k < B; ++k) {
                bins[2 * k] *= factor[static_cast<std::size_t>(k)];
                bins[2 * k + 1] *= factor[static_cast<std::size_t>(k)];
            }
            rt.Merge(bins, line);
        }
        if (!rt.Inverse(work, n)) return false;
        lines.Scatter(first, n, work, static_cast<std::size_t>(S), 0.0);
        return true;
    });
}

// ---- the whole suppression ----

void ReleaseGridSuppressionBuffers() {
    std::unique_ptr<double[]> released;
    std::lock_guard guard(GridCache().lock);
    released = std::move(GridCache().data);
    GridCache().count = 0;
}

void SuppressRaster(const std::uint16_t* source, std::uint16_t* destination, std::uint16_t width,
                    std::uint16_t height, std::uint16_t rmodus, double rpfa, std::int16_t rcmodus, double rcleanf) {
    if (!source || !destination || width == 0 || height == 0) return;
    const int w = width, h = height;
    const int W = w + 2 * kGridBorder, H = h + 2 * kGridBorder;
    const std::size_t paddedCount = static_cast<std::size_t>(W) * H;
    std::unique_ptr<double[]> taken;
    try {
        taken = GridTakePadded(paddedCount);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!taken) return;
    // Back into the cache however the call ends.
    struct Keeper {
        std::unique_ptr<double[]>& buffer;
        std::size_t count;
        ~Keeper() { GridReturnPadded(std::move(buffer), count); }
    } keeper{taken, paddedCount};
    double* const padded = taken.get();
    std::vector<int> columnOf;
    std::vector<double> rowSums;
    std::vector<std::uint16_t> rowMin, rowMax;
    try {
        columnOf.resize(static_cast<std::size_t>(W));
        rowSums.resize(static_cast<std::size_t>(H));
        rowMin.resize(static_cast<std::size_t>(h));
        rowMax.resize(static_cast<std::size_t>(h));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int c = 0; c < W; ++c) columnOf[static_cast<std::size_t>(c)] = GridMirrorIndex(c - kGridBorder, w);

    // The padded copy holds only the image's own values: its range is the image's.
    imaging::ParallelRows(h, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const std::uint16_t* in = source + static_cast<std::size_t>(r) * w;
            std::uint16_t a = 65535, b = 0;
            for (int c = 0; c < w; ++c) {
                a = std::min(a, in[c]);
                b = std::max(b, in[c]);
            }
            rowMin[static_cast<std::size_t>(r)] = a;
            rowMax[static_cast<std::size_t>(r)] = b;
        }
    });
    const double lo = *std::min_element(rowMin.begin(), rowMin.end());
    const double hi = *std::max_element(rowMax.begin(), rowMax.end());

    // The mirrored copy less the smallest value, in one pass, with the row sums of the mean that
    // the notch filter subtracts (each row summed in column order, the rows added in row order).
    imaging::ParallelRows(H, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const std::uint16_t* in = source + static_cast<std::size_t>(GridMirrorIndex(r - kGridBorder, h)) * w;
            double* out = padded + static_cast<std::size_t>(r) * W;
            const int inner = std::min(w, W - 2 * kGridBorder);
            for (int c = 0; c < kGridBorder; ++c) out[c] = in[columnOf[static_cast<std::size_t>(c)]] - lo;
            for (int c = 0; c < inner; ++c) out[kGridBorder + c] = in[c] - lo;
            for (int c = kGridBorder + inner; c < W; ++c) out[c] = in[columnOf[static_cast<std::size_t>(c)]] - lo;
            double sum = 0;
            for (int c = 0; c < W; ++c) sum += out[c];
            rowSums[static_cast<std::size_t>(r)] = sum;
        }
    });
    double total = 0;
    for (double v : rowSums) total += v;
    const double mean = total / (static_cast<double>(W) * H);

    try {
        GridDetection detection;
        if (!GridDetect(padded, W, H, rmodus, rpfa, &detection)) return;
        if (detection.found) {
            const bool done = rcmodus < 10 ? GridNotchFilterWithMean(padded, W, H, detection.peaks,
                                                                     detection.peakCount, detection.axis, rcmodus,
                                                                     rcleanf, mean)
                                           : GridLowPassFilter(padded, W, H, detection.peaks,
                                                               detection.peakCount, detection.axis, rcleanf);
            if (!done) return;
        }
    } catch (const std::bad_alloc&) {
        return;
    }

    // Back into 16 bits inside the image's own range; a value that is not finite never gets there.
    imaging::ParallelRows(h, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const double* in = padded + static_cast<std::size_t>(r + kGridBorder) * W + kGridBorder;
            std::uint16_t* out = destination + static_cast<std::size_t>(r) * w;
            for (int c = 0; c < w; ++c) {
                double v = in[c] + lo;
                if (!(v >= lo)) v = lo;
                if (v > hi) v = hi;
                out[c] = static_cast<std::uint16_t>(v);
            }
        }
    });
}

}  // namespace processing
