// The per-paint work of the VOI curve window over a 3000 x 3000 16-bit image: the count of every
// pixel into the 65,536 counters, plus the 65,536 evaluations of the six-point curve and the 512
// histogram columns (the whole paint without drawing), against OpenCV's cv::calcHist with
// 65,536 bins on one thread over the same pixels. The counts must be equal.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "processing/voi_curve.h"
#include "view/curve.h"

namespace {

// Counts a generated 16-bit image two ways, checks that the counts agree, then times them along
// with the curve and column work. main fills g_input and compares both counts before any timing.
// The benchmarks then read the same g_input, and those for our code share g_counters, which
// CountOurs clears on each call. The exit status follows the counts alone, not the time targets.
constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;
constexpr int kLevels = 65536;

std::vector<std::uint16_t> g_input;
std::vector<std::uint32_t> g_counters(kLevels);

// Smooth 16-bit gradients with noise over the whole range.
std::vector<std::uint16_t> MakePixels() {
    std::vector<std::uint16_t> p(kPixels);
    std::uint32_t noise = 4711;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same pixels on
            // every run.
            noise = noise * 1664525u + 1013904223u;
            // Around 0.5 the terms add at most 0.3, 0.1 and 0.02, so v stays within 0.08 to 0.92
            // and the stored values within 5242 to 60292. The clamp matters only if the amplitudes
            // grow.
            const double v = 0.5 + 0.3 * std::sin(x / 190.0) * std::cos(y / 230.0) +
                             0.1 * std::sin((2 * x + y) / 31.0) + 0.04 * ((noise >> 16) / 65535.0 - 0.5);
            p[std::size_t(y) * kSize + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * 65535);
        }
    return p;
}

void CountOurs() {
    std::fill(g_counters.begin(), g_counters.end(), 0u);
    processing::CountPixelValues(g_input.data(), kPixels, g_counters.data());
}

// The points are set first because CurveValueAt receives only a position, not a curve. Positions
// run from 1 to 65536, and the returned sum lets BM_PaintOurs keep the evaluations from being
// optimised away.
double EvaluateCurve() {
    const processing::VoiCurvePoints p = processing::VoiDefaultPoints(kLevels);
    double xs[6], ys[6];
    for (int i = 0; i < 6; ++i) {
        xs[i] = p.x[i];
        ys[i] = p.y[i];
    }
    view::SetCurvePoints(xs, ys, 6);
    double sum = 0;
    for (int i = 1; i <= kLevels; ++i) sum += view::CurveValueAt(i);
    return sum;
}

void CountOpenCv(cv::Mat* hist) {
    // The Mat wraps g_input's memory without copying and is built on the first call only, so
    // g_input must be filled before that call and not reallocated afterwards.
    static const cv::Mat image(kSize, kSize, CV_16U, g_input.data());
    const int channels[] = {0};
    const int bins[] = {kLevels};
    // The upper bound is exclusive, so each bin is one value wide and 65535 falls into the last
    // one.
    const float range[] = {0.0f, static_cast<float>(kLevels)};
    const float* ranges[] = {range};
    cv::calcHist(&image, 1, channels, cv::Mat(), *hist, 1, bins, ranges, true, false);
}

void BM_CountOurs(benchmark::State& state) {
    for (auto _ : state) {
        CountOurs();
        benchmark::DoNotOptimize(g_counters.data());
    }
}

void BM_PaintOurs(benchmark::State& state) {
    int heights[processing::kVoiGraphSize];
    for (auto _ : state) {
        CountOurs();
        benchmark::DoNotOptimize(EvaluateCurve());
        processing::VoiHistogramHeights(g_counters.data(), kLevels, processing::VoiXScale(kLevels), heights);
        benchmark::DoNotOptimize(heights);
    }
}

void BM_CountOpenCv(benchmark::State& state) {
    cv::Mat hist;
    for (auto _ : state) {
        CountOpenCv(&hist);
        benchmark::DoNotOptimize(hist.data);
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_input = MakePixels();
    cv::setNumThreads(1);
    CountOurs();
    cv::Mat hist;
    CountOpenCv(&hist);
    std::size_t differing = 0;
    // calcHist stores its counts as floats. The 9,000,000 pixels are fewer than 2^24, so even one
    // bin holding them all would be exact.
    for (int v = 0; v < kLevels; ++v) differing += static_cast<std::uint32_t>(hist.at<float>(v)) != g_counters[v];
    const bool same = differing == 0;
    std::printf("counts: %d of %d levels differ from cv::calcHist (%s)\n", static_cast<int>(differing), kLevels,
                same ? "equal" : "DIFFER");

    benchmark::Initialize(&argc, argv);
    using benchmark::kMillisecond;
    auto add = [](const char* name, void (*fn)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, fn)->Unit(kMillisecond)->ComputeStatistics("min", kvbench::Fastest);
    };
    add("VoiCount/ours/1thread", BM_CountOurs);
    add("VoiCount/OpenCV/1thread", BM_CountOpenCv);
    add("VoiPaint/ours/1thread", BM_PaintOurs);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double ours = kvbench::TimeOf(reporter.times, "VoiCount/ours/1thread");
    const double theirs = kvbench::TimeOf(reporter.times, "VoiCount/OpenCV/1thread");
    const double paint = kvbench::TimeOf(reporter.times, "VoiPaint/ours/1thread");
    std::printf("\ncount ours %.2f ms, cv::calcHist %.2f ms, ratio %.2f (target <= 1.0); whole paint %.2f ms "
                "(target < 30)\n",
                ours, theirs, theirs > 0 ? ours / theirs : 0.0, paint);
    std::printf("counts %s\n", same ? "equal" : "DIFFER");
    return same ? 0 : 1;
}
