// Mean, minimum, maximum and mean deviation of a 3000 x 3000 16-bit rectangle, as the
// densitometer and the grey distribution compute them: AreaStatistics (view/) against OpenCV
// (minMaxLoc, sum, absdiff from the integer mean and sum) on the same data, one thread. The
// results are compared before timing.
//
// Target: ours <= 1.5 x OpenCV.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdio>

#include "view/area_statistics.h"

namespace {

constexpr int kSide = 3000;

// The matrix is filled once, on the first call, which Compare makes before timing starts; both
// sides then read the same pixels.
const cv::Mat& Source() {
    static const cv::Mat m = [] {
        cv::Mat s(kSide, kSide, CV_16UC1);
        // The seed must not be zero, as shifts and exclusive-ors would then yield zeros for ever.
        std::uint32_t x = 2463534242u;
        for (int y = 0; y < kSide; ++y)
            for (int c = 0; c < kSide; ++c) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                s.at<std::uint16_t>(y, c) = static_cast<std::uint16_t>(x);
            }
        return s;
    }();
    return m;
}

view::AreaStats Ours() {
    const cv::Mat& m = Source();
    // The last two arguments are the last column and row, 2999, not a size. Passing kSide as the
    // row length works because a newly created matrix has no gaps between rows.
    return view::AreaStatistics(m.ptr<std::uint16_t>(0), kSide, 0, 0, kSide - 1, kSide - 1);
}

view::AreaStats Reference() {
    const cv::Mat& m = Source();
    double lo = 0, hi = 0;
    cv::minMaxLoc(m, &lo, &hi);
    // The sum is at most 9000000 x 65535, about 5.9e11, far below 2^53, so the double holds it
    // exactly.
    const double sum = cv::sum(m)[0];
    const std::int64_t count = static_cast<std::int64_t>(kSide) * kSide;
    // The mean is cut to a whole number before the deviations are taken, so the spread refers to
    // this value and not to the exact mean.
    const auto mean = static_cast<std::uint16_t>(static_cast<std::int64_t>(sum) / count);
    cv::Mat deviation;
    cv::absdiff(m, cv::Scalar(mean), deviation);
    view::AreaStats s;
    s.count = count;
    s.sum = static_cast<std::int64_t>(sum);
    s.mean = mean;
    s.minimum = static_cast<std::uint16_t>(lo);
    s.maximum = static_cast<std::uint16_t>(hi);
    s.spread = cv::sum(deviation)[0] / static_cast<double>(count);
    return s;
}

bool Compare() {
    const view::AreaStats a = Ours(), b = Reference();
    // The spread is compared exactly too, without a tolerance, so a different order of rounding
    // already counts as a difference.
    const bool same = a.count == b.count && a.sum == b.sum && a.mean == b.mean && a.minimum == b.minimum &&
                      a.maximum == b.maximum && a.spread == b.spread;
    std::printf("ours   mean %u min %u max %u spread %.6f\n", unsigned{a.mean}, unsigned{a.minimum},
                unsigned{a.maximum}, a.spread);
    std::printf("OpenCV mean %u min %u max %u spread %.6f\n", unsigned{b.mean}, unsigned{b.minimum},
                unsigned{b.maximum}, b.spread);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    // Keeps OpenCV on one thread, or the ratio would compare different numbers of cores.
    cv::setNumThreads(1);
    const bool same = Compare();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("area_statistics/ours", [](benchmark::State& s) {
        for (auto _ : s) benchmark::DoNotOptimize(Ours());
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("area_statistics/OpenCV", [](benchmark::State& s) {
        // Each run also allocates the deviation matrix, which is local to Reference.
        for (auto _ : s) benchmark::DoNotOptimize(Reference());
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = kvbench::TimeOf(reporter.times, "area_statistics/ours");
    const double cv = kvbench::TimeOf(reporter.times, "area_statistics/OpenCV");
    // The ratio prints as 0 when the OpenCV benchmark was filtered out and has no time.
    std::printf("\nours %.2f ms OpenCV %.2f ms ratio %.2f (target <= 1.5)\n", ours, cv, cv > 0 ? ours / cv : 0.0);
    std::printf("results %s\n", same ? "equal" : "DIFFER");
    return same ? 0 : 1;
}
