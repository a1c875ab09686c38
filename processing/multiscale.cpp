#include "processing/multiscale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/image_heap.h"
#include "imaging/parallel.h"

namespace processing {

namespace {

constexpr int kMaxLevels = 15;

// The result's rows about to be written whole, their memory taken from the system in large pages
// where it grants them, each band's on its own thread: on some machines a page fault for every
// 4 KB of fresh memory cost more than the whole processing, and the system zeroing 18 MB on one
// thread a first run a third of its time. Only the first run of a process takes them so (the
// heap keeps the result's block), so a wait on the system's compaction for large pages is paid
// at most once.
void TakeResultPages(std::uint16_t* rows, int width, int height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * height * sizeof(std::uint16_t);
    if (imaging::MissingPages(rows, bytes) == 0) return;
    imaging::AdviseLargePages(rows, bytes);
    imaging::ParallelRows(height, [&](int first, int last) {
        imaging::TakePagesForWriting(rows + static_cast<std::size_t>(first) * width,
                                     static_cast<std::size_t>(last - first) * width * sizeof(std::uint16_t));
    });
}

// The levels are single precision: the shown image differs from double-precision levels by
// less than one grey level, and they take half the memory and time.
//
// The levels of the last run are kept for the next. They grow for a larger image and are freed
// by ReleaseMultiscaleWorkspace or at the end of the process. A run that finds them in use on
// another thread takes storage of its own for that run.
class Workspace {
public:
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() { Release(); }

    float* Reserve(std::size_t count) {
        if (count > size_) {
            Release();
            const std::size_t bytes = imaging::WholeLargePages(count * sizeof(float));
            data_ = static_cast<float*>(imaging::AllocateInLargePages(bytes));
            if (!data_) return nullptr;
            imaging::TakePagesForWriting(data_, bytes);
            size_ = bytes / sizeof(float);
        }
        return data_;
    }
    void Release() {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
    }

private:
    float* data_ = nullptr;
    std::size_t size_ = 0;
};

std::mutex workspaceMutex;
Workspace sharedWorkspace;

// The result block taken with the levels, with its pages, for the first run that asks for one no
// larger and more than half its size (a smaller image would hold its memory for nothing): the
// system zeroing a fresh result's pages was the rest of a first run's extra time. The block
// passes to that run's caller, who frees it as any result.
struct KeptResult {
    std::uint16_t* block = nullptr;
    std::size_t count = 0;
    void Release() {
        std::free(std::exchange(block, nullptr));
        count = 0;
    }
    ~KeptResult() { Release(); }
} keptResult;

// The thread that takes the levels aside; defined after the workspace, so it has ended before
// the workspace goes at the end of the process.
struct Preparation {
    std::thread thread;
    ~Preparation() {
        if (thread.joinable()) thread.join();
    }
} preparation;

// Every row band of the rows run on the processing threads, each with working rows of its own.
template <typename Body>
void Bands(int rows, int rowLength, const Body& body) {
    imaging::ParallelRows(rows, [&](int first, int last) {
        std::vector<float> work(static_cast<std::size_t>(rowLength) * 2);
        body(first, last, work.data());
    });
}

// The gain curve of one detail level: y(x) for x > 0, -y(|x|) for x < 0, 0 stays 0.
struct Gain {
    int modus = 3;  // outside -1 .. 2: the details pass unchanged
    float g = 1, c = 1, wk = 0, f = 0, E = 0, e = 0, w2 = 0, blendTop = 0;
};

struct Pyramid {
    int L = 0;
    int widths[kMaxLevels + 1] = {};
    int heights[kMaxLevels + 1] = {};
    float* finest = nullptr;             // D_0, then the rebuilt finest level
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

namespace plain {
#include "processing/multiscale_rows.inc"
}  // namespace plain

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "processing/multiscale_rows.inc"
}  // namespace avx2
#pragma GCC pop_options
#endif

using plain::FromBits;
using plain::MagnitudeKey;

// The floor(n/2)-th smallest |D_0|. The keys of a sample of it bound that value closely; one
// pass counts the magnitudes below the bounds and a second gathers those between them, among
// which it is selected. Where the sample misled, every key is gathered.
template <typename Rows>
float FinestMedianMagnitude(const Pyramid& p) {
    const int w = p.widths[0], h = p.heights[0];
    const std::size_t n = Count(p, 0);
    const std::size_t rank = n / 2 - 1;  // from 0
    std::int32_t low = 0, high = 0x7FFFFFFF;
    constexpr std::size_t kSample = std::size_t{1} << 17;
    if (n > 4 * kSample) {
        std::vector<std::int32_t> sample(kSample);
        const std::size_t step = n / kSample;
        for (std::size_t i = 0; i < kSample; ++i) sample[i] = MagnitudeKey(p.finest[i * step]);
        // About four standard errors of the sample's median on each side.
        const double middle = (static_cast<double>(rank) + 0.5) / static_cast<double>(n), margin = 0.006;
        auto at = [&](double fraction) {
            const auto i = static_cast<std::size_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(kSample - 1));
            std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(i), sample.end());
            return sample[i];
        };
        low = at(middle - margin);
        high = at(middle + margin);
    }
    for (;;) {
        std::vector<std::uint32_t> below(static_cast<std::size_t>(h)), inside(static_cast<std::size_t>(h));
        Rows::CountAround(p.finest, h, w, low, high, below.data(), inside.data());
        std::vector<std::size_t> offset(static_cast<std::size_t>(h));
        std::size_t under = 0, between = 0;
        for (int r = 0; r < h; ++r) {
            offset[static_cast<std::size_t>(r)] = between;
            under += below[static_cast<std::size_t>(r)];
            between += inside[static_cast<std::size_t>(r)];
        }
        if (under > rank || under + between <= rank) {
            low = 0;
            high = 0x7FFFFFFF;
            continue;
        }
        std::vector<std::int32_t> keys(between);
        Rows::Gather(p.finest, h, w, low, high, offset.data(), keys.data());
        const auto wanted = keys.begin() + static_cast<std::ptrdiff_t>(rank - under);
        std::nth_element(keys.begin(), wanted, keys.end());
        return FromBits(static_cast<std::uint32_t>(*wanted));
    }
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

template <typename Rows>
bool Process(const std::uint16_t* source, std::uint16_t* destination, int w, int h, int K, double contrast,
             int lat, double flat, int edge, double fedge, int modus, double xc, const double* hand) {
    Pyramid p;
    p.L = std::min(K, kMaxLevels);
    const int L = p.L;
    const std::size_t n = static_cast<std::size_t>(w) * h;

    // 3. The input's range; read completely before anything is written.
    std::uint16_t lowest = 0, highest = 0;
    Rows::SourceRange(source, n, &lowest, &highest);
    const double inMin = lowest, inMax = highest;
    if (L == 0) {
        return MuripGains(p, 0, contrast, lat, flat, edge, fedge, modus, xc, hand) &&
               MapWithoutLevels(source, destination, n, p.residualFactor, inMin, inMax);
    }

    p.widths[0] = w;
    p.heights[0] = h;
    std::size_t total = n;
    for (int k = 0; k < L; ++k) {
        p.widths[k + 1] = (p.widths[k] + 1) / 2;
        p.heights[k + 1] = (p.heights[k] + 1) / 2;
        total += Count(p, k + 1);
    }

    std::unique_lock lock(workspaceMutex, std::try_to_lock);
    Workspace own;
    float* storage = (lock.owns_lock() ? sharedWorkspace : own).Reserve(total);
    if (!storage) return false;
    p.finest = storage;
    float* next = storage + n;
    for (int k = 1; k <= L; ++k) {
        p.levels[k] = next;
        next += Count(p, k);
    }

    // 4. The pyramid: G_1 from the source and D_0 from it, then D_k = G_k - EXPAND(G_k+1) in
    // place for k >= 1.
    Rows::ReduceSource(source, w, h, p.levels[1]);
    Rows::FinestDetails(source, p);
    Rows::DetailLevels(p);

    // 5. Gains.
    if (!MuripGains(p, FinestMedianMagnitude<Rows>(p), contrast, lat, flat, edge, fedge, modus, xc, hand))
        return false;

    // 6. Rebuild: G_k = EXPAND(G_k+1) + curve(D_k), in place down to level 0.
    Rows::RebuildCoarseLevels(p);
    std::vector<std::array<float, 2>> rowRange(static_cast<std::size_t>(h));
    Rows::RebuildFinestLevel(p, rowRange.data());

    // 7. The finest level onto the input's range; nothing is written when it is constant or a
    // value is not finite.
    double rmin = rowRange[0][0], rmax = rowRange[0][1];
    for (const auto& [lo, hi] : rowRange) {
        if (std::isnan(lo)) return false;
        rmin = std::min<double>(rmin, lo);
        rmax = std::max<double>(rmax, hi);
    }
    if (!std::isfinite(rmax - rmin) || rmax == rmin) return false;
    TakeResultPages(destination, w, h);
    Rows::MapFinestLevel(p, inMin, rmin, (inMax - inMin) / (rmax - rmin), static_cast<int>(inMax), destination);
    return true;
}

bool Avx2() {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

}  // namespace

void PrepareMultiscaleWorkspace(int width, int height) {
    if (width <= 0 || height <= 0) return;
    std::size_t total = 0;
    for (int w = width, h = height, k = 0; k <= kMaxLevels; ++k, w = (w + 1) / 2, h = (h + 1) / 2)
        total += static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const std::size_t resultCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::lock_guard lock(workspaceMutex);
    sharedWorkspace.Reserve(total);
    if (keptResult.count >= resultCount) return;
    keptResult.Release();
    const std::size_t bytes = resultCount * sizeof(std::uint16_t);
    keptResult.block = static_cast<std::uint16_t*>(imaging::AllocateInLargePages(bytes));
    if (!keptResult.block) return;
    keptResult.count = resultCount;
    imaging::TakePagesForWriting(keptResult.block, bytes);
}

std::uint16_t* AllocateMultiscaleResult(std::size_t count) {
    {
        const std::lock_guard lock(workspaceMutex);
        if (keptResult.block && count <= keptResult.count && count > keptResult.count / 2) {
            keptResult.count = 0;
            return std::exchange(keptResult.block, nullptr);
        }
    }
    return static_cast<std::uint16_t*>(std::malloc(count * sizeof(std::uint16_t)));
}

void PrepareMultiscaleWorkspaceAside(int width, int height) {
    if (preparation.thread.joinable()) return;
    preparation.thread = std::thread([width, height] {
        // The processing threads are started now too: a thread new to the system waits behind
        // the busy ones for its first turn, so a busy machine left a first processing's bands to
        // the calling thread alone; a thread that has slept is woken at once.
        imaging::ParallelRows(imaging::ProcessingThreadCount(), [](int, int) {}, 1);
        PrepareMultiscaleWorkspace(width, height);
    });
}

void ReleaseMultiscaleWorkspace() {
    const std::lock_guard lock(workspaceMutex);
    sharedWorkspace.Release();
    keptResult.Release();
}

void MuripReduce(const float* source, int width, int height, float* destination) {
#if defined(__x86_64__)
    if (Avx2()) return avx2::Rows::Reduce(source, width, height, destination);
#endif
    plain::Rows::Reduce(source, width, height, destination);
}

void MuripExpand(const float* source, int width, int height, int toWidth, int toHeight, float* destination) {
#if defined(__x86_64__)
    if (Avx2()) return avx2::Rows::Expand(source, width, height, toWidth, toHeight, destination);
#endif
    plain::Rows::Expand(source, width, height, toWidth, toHeight, destination);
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
    const int K = std::min({static_cast<int>(nsteps), levelsOf(width), levelsOf(height)});
    int lat = nlat, edge = nedge;
    if (lat + edge > K) {
        lat = 0;
        edge = 1;
    }
#if defined(__x86_64__)
    if (Avx2())
        return Process<avx2::Rows>(source, destination, width, height, K, contrast, lat, flat, edge, fedge, modus,
                                   xc, hand);
#endif
    return Process<plain::Rows>(source, destination, width, height, K, contrast, lat, flat, edge, fedge, modus, xc,
                                hand);
}

}  // namespace processing
