// The multiscale contrast processing of a 3000 x 3000 16-bit image (default values, modes 0
// and 1) against a Laplacian-pyramid reference built from OpenCV with the same level count:
// cv::pyrDown / cv::pyrUp on CV_64F with BORDER_REFLECT_101, a pointwise power gain on every
// detail level, the rebuild and the map back onto the input's range. Both run on one thread.
// Before timing: one REDUCE against cv::pyrDown, one EXPAND against cv::pyrUp (away from the
// last rows and columns, where OpenCV closes the line differently).
//
// The organ processing of the same image as a 3000 x 3000 CR goes through it on opening: the
// raw pipeline's stages of an organ program with the multiscale step (#MUR11 through the filter
// history), the window from the result and the rebuilt shown image, against the pyramid
// reference on one thread each (goal <= 0.5 processor), with the peak memory the chain adds
// (goal <= 4 x the raw pixels).
//
// Run on one core, e.g. taskset -c 2 ./multiscale_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "processing/multiscale.h"
#include "processing/organ_program.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "xray/raw_pipeline.h"

namespace {

constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;
constexpr int kLevels = 11;  // floor(log2 2999) = 11 = the default nsteps

std::vector<std::uint16_t> g_input;

std::vector<std::uint16_t> MakeImage() {
    std::vector<std::uint16_t> p(kPixels);
    std::uint32_t s = 12345;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            s = s * 1664525u + 1013904223u;
            const double v = 0.5 + 0.3 * std::sin(x / 210.0) * std::cos(y / 170.0) + 0.1 * std::sin((x + 2 * y) / 23.0) +
                             0.03 * ((s >> 16) / 65535.0 - 0.5);
            p[static_cast<std::size_t>(y) * kSize + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * 4095);
        }
    return p;
}

processing::MuripParams Params(int modus) {
    processing::MuripParams p;  // the defaults
    p.modus = static_cast<std::int16_t>(modus);
    return p;
}

// The reference: pyramid, sign(x) g |x|^c on every detail level, rebuild, map onto the range.
void OpenCvPyramid(const std::vector<std::uint16_t>& in, std::vector<std::uint16_t>& out, double c) {
    cv::Mat src(kSize, kSize, CV_16U, const_cast<std::uint16_t*>(in.data()));
    cv::Mat g;
    src.convertTo(g, CV_64F);
    double inMin, inMax;
    cv::minMaxLoc(g, &inMin, &inMax);
    std::vector<cv::Mat> details;
    for (int k = 0; k < kLevels; ++k) {
        cv::Mat down, up;
        cv::pyrDown(g, down, cv::Size((g.cols + 1) / 2, (g.rows + 1) / 2), cv::BORDER_REFLECT_101);
        cv::pyrUp(down, up, g.size(), cv::BORDER_REFLECT_101);
        details.push_back(g - up);
        g = down;
    }
    for (cv::Mat& d : details) {
        cv::Mat magnitude, negative = d < 0;
        cv::pow(cv::abs(d), c, magnitude);
        magnitude.copyTo(d);
        cv::subtract(cv::Scalar(0), magnitude, d, negative);
    }
    for (int k = kLevels - 1; k >= 0; --k) {
        cv::Mat up;
        cv::pyrUp(g, up, details[k].size(), cv::BORDER_REFLECT_101);
        g = up + details[k];
    }
    cv::Mat scaled(kSize, kSize, CV_16U, out.data());
    cv::normalize(g, g, inMin, inMax, cv::NORM_MINMAX);
    g.convertTo(scaled, CV_16U);
}

double RelativeDifference(const cv::Mat& a, const cv::Mat& b, cv::Rect area) {
    double err = cv::norm(a(area), b(area), cv::NORM_INF);
    double top = cv::norm(b(area), cv::NORM_INF);
    return top > 0 ? err / top : err;
}

// Our levels are single precision: each step is held against OpenCV's in double precision on
// the same values.
bool CheckSteps() {
    cv::Mat g(kSize, kSize, CV_64F);
    for (std::size_t i = 0; i < kPixels; ++i) g.ptr<double>()[i] = g_input[i];
    cv::Mat single;
    g.convertTo(single, CV_32F);
    const int h = (kSize + 1) / 2;
    cv::Mat ours(h, h, CV_32F), ref;
    processing::MuripReduce(single.ptr<float>(), kSize, kSize, ours.ptr<float>());
    cv::pyrDown(g, ref, cv::Size(h, h), cv::BORDER_REFLECT_101);
    cv::Mat oursDouble;
    ours.convertTo(oursDouble, CV_64F);
    const double reduce = RelativeDifference(oursDouble, ref, cv::Rect(0, 0, h, h));
    std::printf("REDUCE against cv::pyrDown: relative difference %.2e\n", reduce);

    // OpenCV closes an even-sized line with (x_n-2 + 7 x_n-1) / 8 and x_n-1 instead of the
    // mirrored sample, so the last two rows and columns are left out of the comparison.
    bool ok = reduce <= 1e-6;
    for (int to : {kSize, kSize - 1}) {
        cv::Mat up(to, to, CV_32F), upDouble, refUp;
        processing::MuripExpand(ours.ptr<float>(), h, h, to, to, up.ptr<float>());
        up.convertTo(upDouble, CV_64F);
        cv::pyrUp(oursDouble, refUp, cv::Size(to, to), cv::BORDER_REFLECT_101);
        const double expand = RelativeDifference(upDouble, refUp, cv::Rect(0, 0, to - 2, to - 2));
        std::printf("EXPAND to %d against cv::pyrUp away from the last two rows and columns: relative difference %.2e\n", to,
                    expand);
        ok = ok && expand <= 1e-6;
    }
    return ok;
}

long PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The resident size now: the peak so far may lie above it.
long ResidentKilobytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_Ours(benchmark::State& state, int modus) {
    std::vector<std::uint16_t> out(kPixels);
    const processing::MuripParams p = Params(modus);
    for (auto _ : state) {
        processing::MuripProcess(g_input.data(), out.data(), kSize, kSize, p);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_OpenCv(benchmark::State& state, int modus) {
    std::vector<std::uint16_t> out(kPixels);
    const processing::MuripParams p = Params(modus);
    for (auto _ : state) {
        OpenCvPyramid(g_input, out, p.contrast);
        benchmark::DoNotOptimize(out.data());
    }
}

// --- the organ processing ---------------------------------------------------------------

ImageRecord g_record;

// A CR record as the raw reader leaves it: the exposure, its histogram, and its shown image
// rendered once through the window of the raw values.
void MakeRecord() {
    document::InitImageRecord(&g_record);
    g_record.xray = 1;
    g_record.width = g_record.tileWidth = kSize;
    g_record.height = g_record.tileHeight = kSize;
    g_record.tileCount = 1;
    g_record.pixelSize = 100;
    g_record.bitsStored = 12;
    g_record.rawBuffer = static_cast<std::uint16_t*>(std::malloc(kPixels * sizeof(std::uint16_t)));
    std::copy(g_input.begin(), g_input.end(), g_record.rawBuffer);
    g_record.histogram = static_cast<std::uint32_t*>(std::calloc(65536, sizeof(std::uint32_t)));
    const auto [lo, hi] = std::minmax_element(g_input.begin(), g_input.end());
    g_record.smallestPixelValue = g_record.windowMinimum = *lo;
    g_record.largestPixelValue = g_record.windowMaximum = *hi;
    imaging::CreateImage(kSize, kSize, 8, &g_record.displayImage);
    kvbench::Require(view::BuildDisplayLut(&g_record), "display table");
    kvbench::Require(view::UpdateDisplayImage(&g_record) == view::kRenderOk, "shown image");
}

// What one opening starts from: the organ program's multiscale step pending, no result yet.
void ResetRecord() {
    std::free(g_record.processedBuffer);
    g_record.processedBuffer = nullptr;
    g_record.FilterMarks[kFilterSpecial] = 0;
    processing::OrganProgram.APrae = 5;
}

// The organ program's stages (the multiscale step through the filter history, the windows and
// the histogram of the result), then the display table and the shown image.
void OrganProcessing() {
    xray::RunFilterStages(&g_record, false);
    benchmark::DoNotOptimize(view::BuildDisplayLut(&g_record));
    benchmark::DoNotOptimize(view::UpdateDisplayImage(&g_record));
}

std::vector<std::uint8_t> Shown() {
    std::vector<std::uint8_t> shown(kPixels);
    imaging::ReadPixelRect(g_record.displayImage, imaging::Rect{0, 0, kSize - 1, kSize - 1}, shown.data());
    return shown;
}

void BM_Organ(benchmark::State& state, int threads) {
    imaging::SetProcessingThreadCount(threads);
    for (auto _ : state) {
        state.PauseTiming();
        ResetRecord();
        state.ResumeTiming();
        OrganProcessing();
        benchmark::ClobberMemory();
    }
    imaging::SetProcessingThreadCount(1);
}

using kvbench::Fastest;
using kvbench::TimeOf;

}  // namespace

int main(int argc, char** argv) {
    imaging::SetProcessingThreadCount(1);
    cv::setNumThreads(1);
    g_input = MakeImage();
    shell::OperatingMode = shell::kModeNormal;  // the processed buffer stays the result
    processing::ResetOrganProgram();
    processing::OrganProgram.MuripParams = processing::MuripParams{};  // #MUR11 with the default values
    MakeRecord();

    // Peak memory the organ processing adds to the opened image, before anything else grows
    // the process; then the shown image of one and of all threads.
    const long before = ResidentKilobytes();
    ResetRecord();
    OrganProcessing();
    const double organPeak = (PeakKilobytes() - before) * 1024.0;
    const double rawBytes = kPixels * sizeof(std::uint16_t);
    const bool organPeakMet = organPeak <= 4 * rawBytes;
    std::printf("organ processing 3000 peak memory %.1f MB, %.2f x the raw pixels (goal <= 4.00: %s)\n",
                organPeak / 1048576.0, organPeak / rawBytes, organPeakMet ? "met" : "NOT MET");
    const std::vector<std::uint8_t> shownOne = Shown();
    imaging::SetProcessingThreadCount(0);
    ResetRecord();
    OrganProcessing();
    imaging::SetProcessingThreadCount(1);
    const bool organRan = g_record.processedBuffer != nullptr &&
                          *std::max_element(shownOne.begin(), shownOne.end()) >
                              *std::min_element(shownOne.begin(), shownOne.end()) + 100;
    const bool organThreadsAgree = Shown() == shownOne;
    std::printf("organ processing: shown image of one and of all threads %s\n",
                organThreadsAgree ? "identical" : "DIFFER");

    const bool same = CheckSteps();
    bool neutralAgree = false;
    {
        // The rebuilt images differ on purpose (other curves, rounding of the map back); their
        // agreement at contrast 1 shows that both pyramids are the same transform.
        std::vector<std::uint16_t> ours(kPixels), ref(kPixels);
        processing::MuripParams p;
        p.modus = -1;
        p.contrast = p.flat = p.fedge = 1.0;
        std::fill(std::begin(p.hand), std::end(p.hand), 1.0);
        processing::MuripProcess(g_input.data(), ours.data(), kSize, kSize, p);
        OpenCvPyramid(g_input, ref, 1.0);
        int diff = 0;
        for (std::size_t i = 0; i < kPixels; ++i) diff = std::max(diff, std::abs(int(ours[i]) - int(ref[i])));
        std::printf("neutral settings: ours and the OpenCV pyramid differ by at most %d\n", diff);
        neutralAgree = diff <= 1;
    }

    benchmark::Initialize(&argc, argv);
    using benchmark::State;
    for (int modus : {0, 1}) {
        const std::string m = "mode" + std::to_string(modus);
        benchmark::RegisterBenchmark(("Murip/" + m + "/ours").c_str(), [modus](State& s) { BM_Ours(s, modus); })
            ->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly();
        benchmark::RegisterBenchmark(("Murip/" + m + "/OpenCV").c_str(), [modus](State& s) { BM_OpenCv(s, modus); })
            ->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly();
    }
    benchmark::RegisterBenchmark("Organ/one_thread", [](State& s) { BM_Organ(s, 1); })
        ->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ComputeStatistics("min", Fastest)
        ->MeasureProcessCPUTime()->UseRealTime()->ReportAggregatesOnly();
    benchmark::RegisterBenchmark("Organ/all_threads", [](State& s) { BM_Organ(s, 0); })
        ->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ComputeStatistics("min", Fastest)
        ->MeasureProcessCPUTime()->UseRealTime()->ReportAggregatesOnly();
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nratios ours / OpenCV pyramid (target <= 1.5), one thread each, wall and processor time:\n");
    for (const char* m : {"mode0", "mode1"}) {
        const std::string n = std::string("Murip/") + m;
        const double ours = TimeOf(reporter.times, n + "/ours"), ref = TimeOf(reporter.times, n + "/OpenCV");
        const double oursCpu = TimeOf(reporter.cpu, n + "/ours"), refCpu = TimeOf(reporter.cpu, n + "/OpenCV");
        if (ours > 0 && ref > 0 && oursCpu > 0 && refCpu > 0)
            std::printf("  %s wall: ours %.1f ms OpenCV %.1f ms ratio %.2f | cpu: ours %.1f ms OpenCV %.1f ms ratio %.2f\n", m,
                        ours, ref, ours / ref, oursCpu, refCpu, oursCpu / refCpu);
    }
    std::printf("steps %s\n", same ? "agree" : "DIFFER");

    const bool organAgree = same && neutralAgree && organRan && organThreadsAgree;
    kvbench::PrintGoal("organ processing 3000", reporter, "Organ/one_thread", "Murip/mode0/OpenCV", 0.5,
                       kvbench::GoalBasis::Processor, organAgree);
    const double all = TimeOf(reporter.times, "Organ/all_threads");
    const double allCpu = TimeOf(reporter.cpu, "Organ/all_threads");
    const double ref = TimeOf(reporter.times, "Murip/mode0/OpenCV");
    if (all > 0 && ref > 0)
        std::printf("organ processing 3000 on all threads: %.1f ms wall (%.2f of the one-thread reference), %.1f ms "
                    "processor\n", all, all / ref, allCpu);
    document::ReleaseImageRecord(&g_record);
    return same && organAgree ? 0 : 1;
}
