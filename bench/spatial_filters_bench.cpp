// The 16-bit spatial filters on a 3000 x 3000 image against OpenCV on the same pixels, on one
// thread and on all of them:
// - MedianFilter k = 3 and 5 against cv::medianBlur (identical inside; at the border OpenCV
//   repeats the edge pixel, we take the pixel's own row or column), target <= 1.5;
// - MedianFilter k = 11, 21, 51 (sliding histogram; OpenCV has no 16-bit median that large),
//   checked against sorting every window on a 512 x 512 crop;
// - BoxMeanFilter and UnsharpMask against cv::boxFilter (32-bit sums, truncating division,
//   identical inside), target <= 1.5, with cv::GaussianBlur of the same size as a yardstick;
// - AdaptiveFilter against cv::boxFilter with BORDER_REFLECT_101 (the same window means, so the
//   whole outputs agree).
// Before timing, the outputs are compared; our results on one thread and on all are compared too.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "document/image_record.h"
#include "imaging/parallel.h"
#include "processing/spatial_filters.h"
#include "processing/spatial_filters_internal.h"

namespace {

constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;
// 100 µm is 0.1 mm, so Kernel(21) = 2.1 mm asks for a 21-pixel window. Changing this value without
// Kernel would give the two sides different window sizes.
constexpr double kPixelSize = 100.0;  // µm: a kernel of k / 10 mm is k pixels
constexpr double kMultiplier = 1.5;

// g_mat is only a view of these pixels, so the vector must not be resized once MakePixels has run.
// g_record holds a copy of its own.
std::vector<std::uint16_t> g_pixels;
cv::Mat g_mat;
ImageRecord g_record;
// Collects the results of all the checks; it decides the last printed line and the exit code.
bool g_agree = true;

// Smooth anatomy-like gradients with noise, 12 bits.
void MakePixels() {
    g_pixels.resize(kPixels);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // A linear congruential generator with a fixed start, so each run filters the same
            // image. It relies on unsigned wrap-around, and only the upper 16 bits are used
            // because the low bits of such a generator repeat quickly.
            noise = noise * 1664525u + 1013904223u;
            // The terms keep v between 0.06 and 0.94, that is pixels of about 245 to 3849. The
            // clamp below is therefore only a guard, and the largest pixel stays within 12 bits,
            // which fixes the range CvAdaptive chooses.
            const double v = 0.5 + 0.3 * std::sin(x / 210.0) * std::cos(y / 170.0) +
                             0.1 * std::sin((x + 2 * y) / 23.0) + 0.08 * ((noise >> 16) / 65535.0 - 0.5);
            g_pixels[static_cast<std::size_t>(y) * kSize + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * 4095);
        }
    g_mat = cv::Mat(kSize, kSize, CV_16U, g_pixels.data());
    document::InitImageRecord(&g_record);
    g_record.xray = 1;
    g_record.width = g_record.height = kSize;
    g_record.pixelSize = kPixelSize;
    // Allocated with malloc, in keeping with the std::free that RunOurs uses on the record's other
    // buffer.
    g_record.rawBuffer = static_cast<std::uint16_t*>(std::malloc(kPixels * sizeof(std::uint16_t)));
    std::memcpy(g_record.rawBuffer, g_pixels.data(), kPixels * sizeof(std::uint16_t));
}

double Kernel(int k) { return k / 10.0; }

// Runs one of our filters on the raw image (no earlier result) and returns its output.
using Filter = std::function<int(ImageRecord*)>;
int RunOurs(const Filter& filter) {
    // The previous output goes first, and the pointer is cleared so that the filter cannot meet a
    // freed buffer. Any cv::Mat laid over the old output is invalid from here on.
    std::free(g_record.processedBuffer);
    g_record.processedBuffer = nullptr;
    return filter(&g_record);
}
// The clone is needed: without it the matrix would point into processedBuffer, which the next
// RunOurs frees.
cv::Mat OursAsMat() { return cv::Mat(kSize, kSize, CV_16U, g_record.processedBuffer).clone(); }

// Sets both libraries together so that the sides compete on equal terms. The setting is
// process-wide and stays until the next call; "all" is 0 for our code and a negative number for
// OpenCV.
void SetThreads(bool all) {
    imaging::SetProcessingThreadCount(all ? 0 : 1);
    cv::setNumThreads(all ? -1 : 1);
}

// Pixels whose window lies inside the image: there both border rules agree.
bool SameInside(const char* what, const cv::Mat& ours, const cv::Mat& theirs, int k) {
    // The half-width of the window is cut from every side: k = 5 gives h = 2 and an inner area of
    // 2996 x 2996 = 8,976,016 pixels.
    const int h = (k - 1) / 2;
    const cv::Rect inside(h, h, kSize - 2 * h, kSize - 2 * h);
    // The comparison yields a mask that is non-zero where the pixels differ, so counting its
    // non-zero elements counts the mismatches.
    const cv::Mat diff = ours(inside) != theirs(inside);
    const int differing = cv::countNonZero(diff);
    std::printf("%-44s %d of %d inner pixels differ\n", what, differing, inside.area());
    return differing == 0;
}

// --- the OpenCV side ---

cv::Mat g_sums, g_out, g_combined;

// Leaves the mean in g_out. The sums are taken unnormalised because OpenCV's own normalising would
// round: a 5 x 5 sum of 50,024 is 2000.96, which must become 2000 and not 2001. Even 21 x 21
// pixels of 65535 add up to 28,900,935, well within 32 bits.
void CvBoxMean(int k, int border) {
    cv::boxFilter(g_mat, g_sums, CV_32S, cv::Size(k, k), cv::Point(-1, -1), false, border);
    // create keeps the existing memory when size and type already match, so repeated iterations do
    // not pay for a new allocation.
    g_out.create(kSize, kSize, CV_16U);
    const double area = static_cast<double>(k) * k;
    // Each row is written by one thread only and the sums are merely read, so no locking is
    // needed.
    cv::parallel_for_(cv::Range(0, kSize), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const std::int32_t* s = g_sums.ptr<std::int32_t>(y);
            std::uint16_t* o = g_out.ptr<std::uint16_t>(y);
            for (int x = 0; x < kSize; ++x) o[x] = static_cast<std::uint16_t>(static_cast<double>(s[x]) / area);
        }
    });
}

// Adds the difference from the local mean, weighted by brightness: the gain is kMultiplier at the
// largest pixel and rises to twice that at zero. The result is left in g_out.
void CvUnsharp(int k) {
    cv::boxFilter(g_mat, g_sums, CV_32S, cv::Size(k, k), cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
    double largest = 0;
    // The maximum of the whole image enters every pixel's gain, so it must be known before the
    // rows are split up. It is also a divisor, and the generated image keeps it well above zero.
    cv::minMaxLoc(g_mat, nullptr, &largest);
    g_out.create(kSize, kSize, CV_16U);
    const double area = static_cast<double>(k) * k;
    cv::parallel_for_(cv::Range(0, kSize), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const std::int32_t* s = g_sums.ptr<std::int32_t>(y);
            const std::uint16_t* in = g_mat.ptr<std::uint16_t>(y);
            std::uint16_t* o = g_out.ptr<std::uint16_t>(y);
            for (int x = 0; x < kSize; ++x) {
                const double v = in[x];
                // The mean is cut to a whole number before it is subtracted; keeping the fraction
                // would shift some results by one.
                const double m = static_cast<std::uint32_t>(static_cast<double>(s[x]) / area);
                // With v = 1000, m = 900 and largest = 4000, t = 100 * 1.5 * 1.75 = 262.5. It is
                // truncated toward zero, so the pixel becomes 1262; a difference of -100 would
                // take off 262 as well.
                const double t = (v - m) * kMultiplier * (1.0 + (largest - v) / largest);
                o[x] = cv::saturate_cast<std::uint16_t>(std::clamp(v + std::trunc(t), 0.0, 65535.0));
            }
        }
    });
}

// The adaptive filter's steps on OpenCV's window means.
void CvAdaptive(int k) {
    // Here the border rule matters: Check compares this output over the whole image, so a
    // different border mode would show up as differing edge pixels.
    cv::boxFilter(g_mat, g_sums, CV_32S, cv::Size(k, k), cv::Point(-1, -1), false, cv::BORDER_REFLECT_101);
    double largest = 0;
    cv::minMaxLoc(g_mat, nullptr, &largest);
    // The value range is picked from the largest pixel. The generated image falls in the middle
    // case: top = 4095 and step = 4095 / 64 = 63 in integer division.
    const int top = largest < 1024 ? 1023 : largest < 4096 ? 4095 : 65535;
    const int step = top / 64;
    const double area = static_cast<double>(k) * k;
    // Kept in a global between calls so that its memory is reused. The combined values need 32
    // bits: with top = 65535 and a multiplier of 1.5 they can reach 163,837.
    cv::Mat& v = g_combined;
    v.create(kSize, kSize, CV_32S);
    cv::parallel_for_(cv::Range(0, kSize), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const std::int32_t* s = g_sums.ptr<std::int32_t>(y);
            const std::uint16_t* in = g_mat.ptr<std::uint16_t>(y);
            std::uint32_t* o = reinterpret_cast<std::uint32_t*>(v.ptr<std::int32_t>(y));
            for (int x = 0; x < kSize; ++x) {
                const int mean = static_cast<int>(static_cast<double>(static_cast<std::uint32_t>(s[x])) / area);
                const int c = in[x];
                // Pushes the pixel one step away from its local mean, and leaves it alone when it
                // equals the mean. For c = 2000 and mean = 1900, t is 2063 and the line below
                // stores trunc(2000 + 3094.5) = 5094. For c = 30 and mean = 40, t would be -33 and
                // is held at 0, so 30 is stored.
                const int t = std::clamp(c < mean ? c - step : c > mean ? c + step : c, 0, top);
                o[x] = static_cast<std::uint32_t>(static_cast<long long>(std::trunc(c + t * kMultiplier)));
            }
        }
    });
    // Reads the matrix as one flat array, which works because create allocates the rows without
    // gaps. The extremes need every combined value, so this step can start only after the parallel
    // loop has finished.
    const std::uint32_t* all = reinterpret_cast<const std::uint32_t*>(v.ptr<std::int32_t>(0));
    const auto [lo, hi] = std::minmax_element(all, all + kPixels);
    const std::uint32_t low = *lo, high = *hi;
    // Stretches low..high onto 0..top. With low = 500, high = 8690 and top = 4095 the scale is
    // 0.5, and 4595 becomes 2047 after truncation. A flat result has no range to stretch; it is
    // written as zeros, and the test avoids a division by zero.
    const double scale = high == low ? 0.0 : static_cast<double>(top) / (high - low);
    g_out.create(kSize, kSize, CV_16U);
    std::uint16_t* out = g_out.ptr<std::uint16_t>(0);
    for (std::size_t i = 0; i < kPixels; ++i)
        out[i] = high == low ? 0 : static_cast<std::uint16_t>(static_cast<double>(all[i] - low) * scale);
}

// --- checks ---

bool CheckMedianLarge(int k) {
    const int crop = 512;
    // The rectangle's bounds are inclusive, hence crop - 1, while the row range passed to the two
    // median functions below ends at crop.
    const processing::detail::FilterRect r{0, 0, crop - 1, crop - 1};
    std::vector<std::uint16_t> src(static_cast<std::size_t>(crop) * crop), fast(src.size()), sorted(src.size());
    for (int y = 0; y < crop; ++y)
        std::memcpy(&src[static_cast<std::size_t>(y) * crop], &g_pixels[static_cast<std::size_t>(y + 700) * kSize + 900],
                    crop * sizeof(std::uint16_t));
    // Calls the row functions directly, without an ImageRecord. Both get the same source,
    // rectangle and rows, and every pixel is compared, borders included.
    processing::detail::MedianRows(src.data(), fast.data(), crop, r, k, 0, crop);
    processing::detail::MedianRowsBySorting(src.data(), sorted.data(), crop, r, k, 0, crop);
    const bool same = fast == sorted;
    std::printf("median k=%-3d on a 512x512 crop: %s sorting every window\n", k, same ? "identical to" : "DIFFERS from");
    return same;
}

// Compares the whole image, as both outputs come from the same filter and the border rule cannot
// differ. It leaves all threads switched on.
bool CheckThreads(const char* what, const Filter& filter) {
    SetThreads(false);
    RunOurs(filter);
    const cv::Mat one = OursAsMat();
    SetThreads(true);
    RunOurs(filter);
    const cv::Mat all = OursAsMat();
    const bool same = cv::countNonZero(one != all) == 0;
    std::printf("%-44s one thread and all threads %s\n", what, same ? "identical" : "DIFFER");
    return same;
}

// Runs before the timings and leaves its verdict in g_agree. The OpenCV helpers share g_sums and
// g_out, so each result is compared before the next helper overwrites it.
void Check() {
    SetThreads(true);
    for (int k : {3, 5}) {
        RunOurs([k](ImageRecord* r) { return processing::MedianFilter(r, Kernel(k), 0, 0, kSize - 1, kSize - 1); });
        cv::Mat theirs;
        cv::medianBlur(g_mat, theirs, k);
        // The &= does not short-circuit, so later checks still run and print their counts after
        // one has failed.
        g_agree &= SameInside(("median k=" + std::to_string(k) + " vs cv::medianBlur").c_str(), OursAsMat(), theirs, k);
    }
    for (int k : {11, 21, 51}) g_agree &= CheckMedianLarge(k);
    for (int k : {5, 21}) {
        RunOurs([k](ImageRecord* r) { return processing::BoxMeanFilter(r, Kernel(k), 0, 0, kSize - 1, kSize - 1); });
        CvBoxMean(k, cv::BORDER_REPLICATE);
        g_agree &= SameInside(("box mean k=" + std::to_string(k) + " vs cv::boxFilter").c_str(), OursAsMat(), g_out, k);
        RunOurs([k](ImageRecord* r) {
            return processing::UnsharpMask(r, Kernel(k), kMultiplier, 0, 0, kSize - 1, kSize - 1);
        });
        CvUnsharp(k);
        g_agree &= SameInside(("unsharp mask k=" + std::to_string(k) + " vs cv::boxFilter").c_str(), OursAsMat(), g_out, k);
    }
    for (int k : {5, 21}) {
        RunOurs([k](ImageRecord* r) {
            return processing::AdaptiveFilter(r, Kernel(k), kMultiplier, 0, 0, kSize - 1, kSize - 1);
        });
        CvAdaptive(k);
        // No inner rectangle here: every pixel must match, edges included.
        const int differing = cv::countNonZero(OursAsMat() != g_out);
        std::printf("%-44s %d pixels differ\n", ("adaptive k=" + std::to_string(k) + " vs cv::boxFilter REFLECT_101").c_str(),
                    differing);
        g_agree &= differing == 0;
    }
    // The kernels are written in millimetres here: 0.5 is 5 pixels and 2.1 is 21.
    g_agree &= CheckThreads("median k=5", [](ImageRecord* r) { return processing::MedianFilter(r, 0.5, 0, 0, kSize - 1, kSize - 1); });
    g_agree &= CheckThreads("median k=21", [](ImageRecord* r) { return processing::MedianFilter(r, 2.1, 0, 0, kSize - 1, kSize - 1); });
    g_agree &= CheckThreads("unsharp mask k=21", [](ImageRecord* r) {
        return processing::UnsharpMask(r, 2.1, kMultiplier, 0, 0, kSize - 1, kSize - 1);
    });
    g_agree &= CheckThreads("adaptive k=21", [](ImageRecord* r) {
        return processing::AdaptiveFilter(r, 2.1, kMultiplier, 0, 0, kSize - 1, kSize - 1);
    });
}

// --- benchmarks ---

using kvbench::Fastest;

// Registers one benchmark; body runs only later, from RunSpecifiedBenchmarks, so it is captured by
// value. The thread count is set outside the timed loop, at the start of each run, because the
// previous benchmark may have left the other setting. Of the three repetitions only aggregates are
// reported, among them the "min" computed by Fastest.
void Add(const std::string& name, bool all, std::function<void()> body) {
    benchmark::RegisterBenchmark(name.c_str(), [all, body](benchmark::State& s) {
        SetThreads(all);
        for (auto _ : s) {
            body();
            // Makes the compiler treat the output written by body as used, so that the work cannot
            // be optimised away.
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", Fastest)->ReportAggregatesOnly(true);
}

const char* Threads(bool all) { return all ? "all" : "one"; }

// The names follow the pattern "Median5/ours/one". main builds the same strings to find the times,
// so a change of name here must be made there too.
void Register() {
    for (bool all : {false, true}) {
        const std::string t = Threads(all);
        for (int k : {3, 5}) {
            const std::string n = std::to_string(k);
            Add("Median" + n + "/ours/" + t, all, [k] {
                RunOurs([k](ImageRecord* r) { return processing::MedianFilter(r, Kernel(k), 0, 0, kSize - 1, kSize - 1); });
            });
            Add("Median" + n + "/opencv/" + t, all, [k] { cv::medianBlur(g_mat, g_out, k); });
        }
        for (int k : {5, 21}) {
            const std::string n = std::to_string(k);
            Add("Box" + n + "/ours/" + t, all, [k] {
                RunOurs([k](ImageRecord* r) { return processing::BoxMeanFilter(r, Kernel(k), 0, 0, kSize - 1, kSize - 1); });
            });
            Add("Box" + n + "/opencv/" + t, all, [k] { CvBoxMean(k, cv::BORDER_REPLICATE); });
            Add("Unsharp" + n + "/ours/" + t, all, [k] {
                RunOurs([k](ImageRecord* r) {
                    return processing::UnsharpMask(r, Kernel(k), kMultiplier, 0, 0, kSize - 1, kSize - 1);
                });
            });
            Add("Unsharp" + n + "/opencv/" + t, all, [k] { CvUnsharp(k); });
            // A sigma of 0 lets OpenCV derive it from the kernel size.
            Add("Gaussian" + n + "/opencv/" + t, all, [k] { cv::GaussianBlur(g_mat, g_out, cv::Size(k, k), 0); });
            Add("Adaptive" + n + "/ours/" + t, all, [k] {
                RunOurs([k](ImageRecord* r) {
                    return processing::AdaptiveFilter(r, Kernel(k), kMultiplier, 0, 0, kSize - 1, kSize - 1);
                });
            });
            Add("Adaptive" + n + "/opencv/" + t, all, [k] { CvAdaptive(k); });
        }
        for (int k : {11, 21, 51}) {
            if (k == 51 && !all) continue;  // a second and more on one thread
            Add("Median" + std::to_string(k) + "/ours/" + t, all, [k] {
                RunOurs([k](ImageRecord* r) { return processing::MedianFilter(r, Kernel(k), 0, 0, kSize - 1, kSize - 1); });
            });
        }
    }
}

}  // namespace

// The pixels must exist before the checks, and the benchmarks must be registered before they are
// run. A failed check does not stop the timings; it shows in the last line and the exit code.
int main(int argc, char** argv) {
    MakePixels();
    Check();
    benchmark::Initialize(&argc, argv);
    Register();
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Looks a time up under the name with the repetition suffix first, then under the plain one.
    // The 3 must match Repetitions(3) in Add. A result of 0 means not measured, for instance after
    // a command-line filter.
    auto in = [](const std::map<std::string, double>& times, const std::string& name) {
        for (const std::string& key : {name + "/repeats:3", name}) {
            const auto it = times.find(key);
            if (it != times.end()) return it->second;
        }
        return 0.0;
    };
    auto t = [&](const std::string& name) { return in(reporter.times, name); };
    std::printf("\nratios ours / OpenCV (below 1: ours is faster):\n");
    for (bool all : {false, true}) {
        const std::string th = Threads(all);
        // On one thread the processor-time ratio stands beside the wall-time one: a shared
        // machine lengthens the wall time of either side.
        auto ratio = [&](const std::string& what, const std::string& ours, const std::string& theirs, const char* target) {
            // Both sides must have been measured; otherwise neither branch prints, which also
            // keeps a zero out of the divisor.
            const double a = t(ours), b = t(theirs);
            const double cpuA = in(reporter.cpu, ours), cpuB = in(reporter.cpu, theirs);
            if (a > 0 && b > 0 && !all && cpuA > 0 && cpuB > 0)
                std::printf("  %-7s %-30s ours %8.2f ms  OpenCV %8.2f ms  ratio %5.2f (cpu %5.2f) %s\n", th.c_str(),
                            what.c_str(), a, b, a / b, cpuA / cpuB, target);
            else if (a > 0 && b > 0)
                std::printf("  %-7s %-30s ours %8.2f ms  OpenCV %8.2f ms  ratio %5.2f %s\n", th.c_str(), what.c_str(), a, b,
                            a / b, target);
        };
        for (int k : {3, 5}) {
            const std::string n = std::to_string(k);
            ratio("median k=" + n, "Median" + n + "/ours/" + th, "Median" + n + "/opencv/" + th, "(target <= 1.5)");
        }
        for (int k : {5, 21}) {
            const std::string n = std::to_string(k);
            ratio("box mean k=" + n, "Box" + n + "/ours/" + th, "Box" + n + "/opencv/" + th, "(target <= 1.5)");
            ratio("unsharp mask k=" + n, "Unsharp" + n + "/ours/" + th, "Unsharp" + n + "/opencv/" + th, "(target <= 1.5)");
            ratio("box mean / Gaussian k=" + n, "Box" + n + "/ours/" + th, "Gaussian" + n + "/opencv/" + th, "(yardstick)");
            ratio("adaptive k=" + n, "Adaptive" + n + "/ours/" + th, "Adaptive" + n + "/opencv/" + th, "");
        }
        for (int k : {11, 21, 51}) {
            // These sizes have no OpenCV counterpart, so only our own time is printed. k = 51 on
            // one thread was never registered, gives 0 here and is passed over.
            const double ms = t("Median" + std::to_string(k) + "/ours/" + th);
            if (ms > 0) std::printf("  %-7s median k=%-21d ours %8.2f ms\n", th.c_str(), k, ms);
        }
    }
    std::printf("outputs %s\n", g_agree ? "agree" : "DIFFER");
    // Released only now because every one of our benchmark bodies reads this record.
    document::ReleaseImageRecord(&g_record);
    return g_agree ? 0 : 1;
}
