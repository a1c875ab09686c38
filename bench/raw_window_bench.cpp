// The raw window and the linearisation of a 3000 x 3000 16-bit image against OpenCV on the same
// pixels, on one thread and on all cores (cv::setNumThreads alike):
// - ComputeRawWindow over the whole page (the last column and row left out) against
//   cv::minMaxLoc over the same region; the data hold no zeros, so both must agree exactly;
// - LinearizeRawImage (log curve, then expansion) against a CV_64F pipeline with cv::log that
//   computes the same two stages; both truncate after the curve (within 1 grey value, OpenCV
//   works with ln and rounds) and the expansion stretches that difference by its factor;
// - a memcpy of the image as the memory limit.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "document/image_record.h"
#include "imaging/parallel.h"
#include "processing/organ_program.h"
#include "processing/raw_window.h"
#include "shell/settings_startup.h"

namespace {

constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;

std::vector<std::uint16_t> g_input;  // 12-bit values without zeros
ImageRecord g_record;

// Smooth gradients with noise, 1 to 4095.
std::vector<std::uint16_t> MakePixels() {
    std::vector<std::uint16_t> p(kPixels);
    std::uint32_t noise = 4711;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 0.5 + 0.3 * std::sin(x / 190.0) * std::cos(y / 230.0) +
                             0.1 * std::sin((2 * x + y) / 31.0) + 0.04 * ((noise >> 16) / 65535.0 - 0.5);
            p[std::size_t(y) * kSize + x] = static_cast<std::uint16_t>(1 + std::clamp(v, 0.0, 1.0) * 4094);
        }
    return p;
}

void SetThreads(int threads) {
    imaging::SetProcessingThreadCount(threads);
    cv::setNumThreads(threads == 0 ? cv::getNumberOfCPUs() : threads);
}

void ResetRecord() { std::memcpy(g_record.rawBuffer, g_input.data(), kPixels * sizeof(std::uint16_t)); }

// ---- ours ------------------------------------------------------------------------------------

void RawWindowOurs(std::int32_t* lo, std::int32_t* hi) { processing::ComputeRawWindow(&g_record, lo, hi); }

std::vector<std::uint16_t> LinearizeOurs() {
    ResetRecord();
    processing::LinearizeRawImage(&g_record, 1, 0);
    return {g_record.rawBuffer, g_record.rawBuffer + kPixels};
}

// ---- OpenCV ----------------------------------------------------------------------------------

const cv::Mat& InputMat() {
    static const cv::Mat m(kSize, kSize, CV_16U, g_input.data());
    return m;
}

void RawWindowOpenCv(double* lo, double* hi) {
    cv::minMaxLoc(InputMat()(cv::Rect(0, 0, kSize - 1, kSize - 1)), lo, hi);
}

// The log curve scaled to the image's maximum, truncated (rounding half a value lower), then
// its minimum removed and stretched to 65535 the same way.
double g_expansionFactor = 1.0;  // 65535 / P of the OpenCV run: how far a stage-1 difference grows

void LinearizeOpenCv(cv::Mat* out) {
    const cv::Mat& in = InputMat();
    double minimum = 0, maximum = 0;
    cv::minMaxLoc(in, &minimum, &maximum);
    const double offset = 0.0;
    cv::Mat d;
    in.convertTo(d, CV_64F, 1.0, offset + 10.0);
    cv::log(d, d);
    const double base = std::log(offset + 10.0);
    const double scale = 65535.0 / (std::log(maximum + offset + 10.0) - base);
    cv::Mat curve;
    d.convertTo(curve, CV_16U, scale, -scale * base - 0.5);
    double smallest = 0, largest = 0;
    cv::minMaxLoc(curve, &smallest, &largest);
    const double factor = 65535.0 / (largest - smallest);
    g_expansionFactor = factor;
    curve.convertTo(*out, CV_16U, factor, -smallest * factor - 0.5);
}

// ---- benchmarks ------------------------------------------------------------------------------

void BM_RawWindowOurs(benchmark::State& state, int threads) {
    SetThreads(threads);
    ResetRecord();
    std::int32_t lo = 0, hi = 0;
    for (auto _ : state) {
        RawWindowOurs(&lo, &hi);
        benchmark::DoNotOptimize(hi);
    }
}

void BM_RawWindowOpenCv(benchmark::State& state, int threads) {
    SetThreads(threads);
    double lo = 0, hi = 0;
    for (auto _ : state) {
        RawWindowOpenCv(&lo, &hi);
        benchmark::DoNotOptimize(hi);
    }
}

void BM_LinearizeOurs(benchmark::State& state, int threads) {
    SetThreads(threads);
    for (auto _ : state) {
        state.PauseTiming();
        ResetRecord();
        state.ResumeTiming();
        benchmark::DoNotOptimize(processing::LinearizeRawImage(&g_record, 1, 0));
    }
}

void BM_LinearizeOpenCv(benchmark::State& state, int threads) {
    SetThreads(threads);
    cv::Mat out;
    for (auto _ : state) {
        LinearizeOpenCv(&out);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint16_t> target(kPixels);
    for (auto _ : state) {
        std::memcpy(target.data(), g_input.data(), kPixels * sizeof(std::uint16_t));
        benchmark::ClobberMemory();
    }
}

using kvbench::Fastest;

const char* ThreadName(int threads) { return threads == 1 ? "1thread" : "allThreads"; }

void Register() {
    using benchmark::kMillisecond;
    auto add = [](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(kMillisecond)
            ->ComputeStatistics("min", Fastest);
    };
    add("Memcpy/image", [](benchmark::State& s) { BM_Memcpy(s); });
    for (int threads : {1, 0}) {
        const std::string t = ThreadName(threads);
        add("RawWindow/ours/" + t, [threads](benchmark::State& s) { BM_RawWindowOurs(s, threads); });
        add("RawWindow/OpenCV/" + t, [threads](benchmark::State& s) { BM_RawWindowOpenCv(s, threads); });
        add("Linearize/ours/" + t, [threads](benchmark::State& s) { BM_LinearizeOurs(s, threads); });
        add("Linearize/OpenCV/" + t, [threads](benchmark::State& s) { BM_LinearizeOpenCv(s, threads); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_input = MakePixels();
    document::InitImageRecord(&g_record);
    g_record.width = g_record.height = kSize;
    g_record.rawXray = 1;
    g_record.rawBuffer = static_cast<std::uint16_t*>(std::malloc(kPixels * sizeof(std::uint16_t)));
    shell::CrReader.newReader = 1;  // the linearisation switch
    processing::OrganProgram.O_LTYP = 0;
    processing::OrganProgram.O_LOFFSET = 0;

    // The outputs first.
    SetThreads(0);
    ResetRecord();
    std::int32_t lo = 0, hi = 0;
    RawWindowOurs(&lo, &hi);
    double cvLo = 0, cvHi = 0;
    RawWindowOpenCv(&cvLo, &cvHi);
    const bool windowSame = lo == cvLo && hi == cvHi;
    std::printf("raw window: ours %d to %d, OpenCV %.0f to %.0f: %s\n", lo, hi, cvLo, cvHi,
                windowSame ? "agree" : "DIFFER");

    SetThreads(1);
    const std::vector<std::uint16_t> single = LinearizeOurs();
    SetThreads(0);
    const std::vector<std::uint16_t> ours = LinearizeOurs();
    cv::Mat theirs;
    LinearizeOpenCv(&theirs);
    int worst = 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < kPixels; ++i) {
        const int d = std::abs(int(ours[i]) - int(theirs.ptr<std::uint16_t>()[i]));
        worst = std::max(worst, d);
        differing += d != 0;
    }
    const bool threadsSame = single == ours;
    // Both truncate after the curve and after the expansion; a difference of 1 after the curve
    // grows by the expansion factor.
    const int tolerance = 1 + static_cast<int>(std::ceil(g_expansionFactor));
    const bool linearSame = worst <= tolerance;
    std::printf("linearisation: %zu pixels differ from OpenCV, at most by %d (%s: 1 grey value after the curve, "
                "times the expansion factor %.2f, plus rounding = %d); one and all threads %s\n",
                differing, worst, linearSame ? "agree" : "DIFFER", g_expansionFactor, tolerance,
                threadsSame ? "identical" : "DIFFER");

    benchmark::Initialize(&argc, argv);
    Register();
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto t = [&](const std::string& name) { return reporter.times[name]; };
    auto ratio = [&](const std::string& label, double a, double b) {
        if (a > 0 && b > 0) std::printf("  %-62s %.2f\n", label.c_str(), a / b);
    };
    std::printf("\nratios (below 1: ours is faster), cores: %u\n", std::thread::hardware_concurrency());
    for (int threads : {1, 0}) {
        const std::string n = ThreadName(threads);
        std::printf("%s (memcpy %.2f ms; window ours %.2f, OpenCV %.2f; linearise ours %.2f, OpenCV %.2f ms):\n",
                    n.c_str(), t("Memcpy/image"), t("RawWindow/ours/" + n), t("RawWindow/OpenCV/" + n),
                    t("Linearize/ours/" + n), t("Linearize/OpenCV/" + n));
        ratio("ComputeRawWindow / cv::minMaxLoc (target <= 1.2)", t("RawWindow/ours/" + n), t("RawWindow/OpenCV/" + n));
        ratio("LinearizeRawImage / CV_64F cv::log pipeline (target <= 1.0)", t("Linearize/ours/" + n),
              t("Linearize/OpenCV/" + n));
        ratio("LinearizeRawImage / memcpy of the image (target <= 3)", t("Linearize/ours/" + n), t("Memcpy/image"));
    }
    std::printf("outputs %s\n", windowSame && linearSame && threadsSame ? "agree" : "DIFFER");
    std::free(g_record.rawBuffer);
    g_record.rawBuffer = nullptr;
    document::ReleaseImageRecord(&g_record);
    return windowSame && linearSame && threadsSame ? 0 : 1;
}
