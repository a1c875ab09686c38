// The multiscale contrast processing of a 3000 x 3000 16-bit image (default values, modes 0
// and 1) against a Laplacian-pyramid reference built from OpenCV with the same level count:
// cv::pyrDown / cv::pyrUp with BORDER_REFLECT_101, a pointwise power gain on every detail level,
// the rebuild and the map back onto the input's range. The reference runs in double precision
// with each level taken afresh (for the record) and in single precision with its buffers kept
// from one run to the next (its strongest form, the anchor of the goals). All run on one
// thread; the process sets up its allocator as the program does. Before timing: one REDUCE
// against cv::pyrDown, one EXPAND against cv::pyrUp (away from the last rows and columns,
// where OpenCV closes the line differently).
//
// The organ processing of the same image as a 3000 x 3000 CR goes through it on opening: the
// raw pipeline's stages of an organ program with the multiscale step (#MUR11 through the filter
// history), the window from the result and the rebuilt shown image, against the single-precision
// reference on one thread each, taken in turns (goal <= 0.5 processor; the line of all threads
// beside it), with the peak memory the chain adds (goal <= 4 x the raw pixels). The first organ
// processing of a process is timed in fresh processes ("--first-run <file>", all threads and the
// levels and result block its start takes, as an X-ray station's program runs) against the
// fastest later one of the same process (goal <= 1.5 wall).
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_heap.h"
#include "imaging/parallel.h"
#include "platform/process.h"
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

// The same reference in single precision with its buffers kept from one run to the next: the
// strongest form of it, the anchor of the organ processing's goal.
class OpenCvPyramidSingle {
public:
    void Run(const std::vector<std::uint16_t>& in, std::vector<std::uint16_t>& out, double c) {
        const cv::Mat src(kSize, kSize, CV_16U, const_cast<std::uint16_t*>(in.data()));
        src.convertTo(gauss_[0], CV_32F);
        double inMin, inMax;
        cv::minMaxLoc(gauss_[0], &inMin, &inMax);
        for (int k = 0; k < kLevels; ++k) {
            const cv::Mat& g = gauss_[k];
            cv::pyrDown(g, gauss_[k + 1], cv::Size((g.cols + 1) / 2, (g.rows + 1) / 2), cv::BORDER_REFLECT_101);
            cv::pyrUp(gauss_[k + 1], up_[k], g.size(), cv::BORDER_REFLECT_101);
            cv::subtract(g, up_[k], details_[k]);
        }
        for (int k = 0; k < kLevels; ++k) {
            cv::Mat& d = details_[k];
            cv::compare(d, 0, negative_[k], cv::CMP_LT);
            cv::absdiff(d, cv::Scalar::all(0), magnitude_[k]);
            cv::pow(magnitude_[k], c, magnitude_[k]);
            magnitude_[k].copyTo(d);
            cv::subtract(cv::Scalar::all(0), magnitude_[k], d, negative_[k]);
        }
        for (int k = kLevels - 1; k >= 0; --k) {
            cv::pyrUp(gauss_[k + 1], up_[k], details_[k].size(), cv::BORDER_REFLECT_101);
            cv::add(up_[k], details_[k], gauss_[k]);
        }
        cv::Mat scaled(kSize, kSize, CV_16U, out.data());
        cv::normalize(gauss_[0], gauss_[0], inMin, inMax, cv::NORM_MINMAX);
        gauss_[0].convertTo(scaled, CV_16U);
    }

private:
    cv::Mat gauss_[kLevels + 1], up_[kLevels], details_[kLevels], magnitude_[kLevels], negative_[kLevels];
};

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

void BM_OpenCvSingle(benchmark::State& state, int modus) {
    std::vector<std::uint16_t> out(kPixels);
    const processing::MuripParams p = Params(modus);
    OpenCvPyramidSingle reference;
    reference.Run(g_input, out, p.contrast);  // its buffers, as kept from an earlier run
    for (auto _ : state) {
        reference.Run(g_input, out, p.contrast);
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

// The goal's figures: the organ processing on one thread and the single-precision reference in
// turns, the fastest of `rounds` each. Timed in blocks of their own (the tables above), a burst
// of the shared machine's load that fell on one side's block alone moved the ratio by a fifth.
std::pair<kvbench::Best, kvbench::Best> OrganAndReferenceInTurns(int rounds) {
    std::vector<std::uint16_t> out(kPixels);
    const double contrast = Params(0).contrast;
    OpenCvPyramidSingle reference;
    reference.Run(g_input, out, contrast);  // its buffers, as kept from an earlier run
    imaging::SetProcessingThreadCount(1);
    kvbench::Best organ, single;
    for (int round = 0; round < rounds; ++round) {
        ResetRecord();
        organ.Keep(kvbench::Measure(OrganProcessing));
        single.Keep(kvbench::Measure([&] { reference.Run(g_input, out, contrast); }));
        benchmark::DoNotOptimize(out.data());
    }
    imaging::SetProcessingThreadCount(1);
    return {organ, single};
}

// --- the first processing of a process --------------------------------------------------

// A fresh process set up as an X-ray station's program is (its allocator, the levels and the
// result block its start takes aside, all threads) with the image opened: the first organ
// processing, then the fastest of some more, into the file `result` (wall and processor ms of
// each, then whether the shown images agree).
int FirstRunChild(const char* result) {
    processing::PrepareMultiscaleWorkspaceAside(processing::kStationExposureSide, processing::kStationExposureSide);
    g_input = MakeImage();
    shell::OperatingMode = shell::kModeNormal;
    processing::ResetOrganProgram();
    processing::OrganProgram.MuripParams = processing::MuripParams{};
    MakeRecord();
    ResetRecord();
    const kvbench::Span first = kvbench::Measure(OrganProcessing);
    const std::vector<std::uint8_t> shownFirst = Shown();
    kvbench::Best warm;
    for (int i = 0; i < 5; ++i) {
        ResetRecord();
        warm.Keep(kvbench::Measure(OrganProcessing));
    }
    const bool agree = Shown() == shownFirst;
    std::ofstream(result) << first.ms << ' ' << first.cpuMs << ' ' << warm.ms << ' ' << warm.cpuMs << ' ' << agree
                          << '\n';
    document::ReleaseImageRecord(&g_record);
    return 0;
}

struct FirstRun {
    double ms = 0, cpuMs = 0, warmMs = 0, warmCpuMs = 0;
    bool agree = false;
};

// The runs in fresh processes, by the first run's wall time.
std::vector<FirstRun> RunFirstInChildren(int runs) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kv-multiscale-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<FirstRun> done;
    for (int i = 0; i < runs; ++i) {
        const std::string result = (folder / ("first-" + std::to_string(i) + ".txt")).string();
        platform::ProcessOptions o;
        o.argv = {self, "--first-run", result};
        o.hidden = true;
        if (!platform::RunProcess(o, platform::RunBound{300000}).ExitedWith(0)) continue;
        FirstRun r;
        if (std::ifstream(result) >> r.ms >> r.cpuMs >> r.warmMs >> r.warmCpuMs >> r.agree) done.push_back(r);
    }
    std::filesystem::remove_all(folder);
    std::sort(done.begin(), done.end(), [](const FirstRun& a, const FirstRun& b) { return a.ms < b.ms; });
    return done;
}

using kvbench::Fastest;
using kvbench::TimeOf;

}  // namespace

int main(int argc, char** argv) {
    // As the program starts: the one allocator set-up.
    imaging::KeepImageBuffersInHeap();
    if (argc == 3 && std::strcmp(argv[1], "--first-run") == 0) return FirstRunChild(argv[2]);
    constexpr int kFirstRuns = 5;
    const std::vector<FirstRun> firstRuns = RunFirstInChildren(kFirstRuns);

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
    const double organPeak = (kvbench::PeakKilobytes() - before) * 1024.0;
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
    bool neutralAgree = false, singleAgree = false;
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
        // The single-precision reference is the same transform as the double-precision one.
        std::vector<std::uint16_t> single(kPixels);
        OpenCvPyramidSingle reference;
        const double c = processing::MuripParams{}.contrast;
        reference.Run(g_input, single, c);
        OpenCvPyramid(g_input, ref, c);
        int singleDiff = 0;
        for (std::size_t i = 0; i < kPixels; ++i) singleDiff = std::max(singleDiff, std::abs(int(single[i]) - int(ref[i])));
        std::printf("contrast %.2f: the OpenCV pyramid in single and in double precision differ by at most %d\n", c,
                    singleDiff);
        singleAgree = singleDiff <= 2;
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
        benchmark::RegisterBenchmark(("Murip/" + m + "/OpenCV-single").c_str(),
                                     [modus](State& s) { BM_OpenCvSingle(s, modus); })
            ->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ComputeStatistics("min", Fastest)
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

    std::printf("\nratios ours / OpenCV pyramid, one thread each, processor time (double precision, each level "
                "taken afresh | single precision, its buffers kept):\n");
    for (const char* m : {"mode0", "mode1"}) {
        const std::string n = std::string("Murip/") + m;
        const double ours = TimeOf(reporter.cpu, n + "/ours"), ref = TimeOf(reporter.cpu, n + "/OpenCV"),
                     single = TimeOf(reporter.cpu, n + "/OpenCV-single");
        if (ours > 0 && ref > 0 && single > 0)
            std::printf("  %s: ours %.1f ms | OpenCV double %.1f ms ratio %.2f | OpenCV single %.1f ms ratio %.2f\n", m,
                        ours, ref, ours / ref, single, ours / single);
    }
    std::printf("steps %s\n", same ? "agree" : "DIFFER");

    const bool organAgree = same && neutralAgree && singleAgree && organRan && organThreadsAgree;
    std::printf("for the record, against the double-precision reference taken afresh: ");
    kvbench::PrintGoal("organ processing 3000", reporter, "Organ/one_thread", "Murip/mode0/OpenCV", 0.5,
                       kvbench::GoalBasis::Processor, organAgree);
    const auto [organ, single] = OrganAndReferenceInTurns(10);
    kvbench::PrintGoal("organ processing 3000", organ.ms, organ.cpuMs, single.ms, single.cpuMs, 0.5,
                       kvbench::GoalBasis::Processor, organAgree);
    const double all = TimeOf(reporter.times, "Organ/all_threads");
    const double allCpu = TimeOf(reporter.cpu, "Organ/all_threads");
    const double ref = TimeOf(reporter.times, "Murip/mode0/OpenCV-single");
    if (all > 0 && ref > 0)
        std::printf("organ processing 3000 on all threads: %.1f ms wall (%.2f of the one-thread reference's), %.1f ms "
                    "processor\n", all, all / ref, allCpu);

    // The first run of a fresh process against the fastest later one of the same process; the
    // middle one of the fresh processes by the first run's wall time.
    for (const FirstRun& r : firstRuns)
        std::printf("  fresh process: first %.1f ms wall %.1f ms processor, warm %.1f ms wall %.1f ms processor, "
                    "ratio %.2f wall\n", r.ms, r.cpuMs, r.warmMs, r.warmCpuMs, r.warmMs > 0 ? r.ms / r.warmMs : 0);
    if (firstRuns.size() == kFirstRuns) {
        const FirstRun& r = firstRuns[kFirstRuns / 2];
        const bool firstAgree = std::all_of(firstRuns.begin(), firstRuns.end(), [](const FirstRun& f) { return f.agree; });
        kvbench::PrintGoal("organ processing first", r.ms, r.cpuMs, r.warmMs, r.warmCpuMs, 1.5, kvbench::GoalBasis::Wall,
                           firstAgree && organAgree);
    } else {
        std::printf("organ processing first: NOT MET (%zu of %d fresh processes ran)\n", firstRuns.size(), kFirstRuns);
    }
    document::ReleaseImageRecord(&g_record);
    return same && organAgree ? 0 : 1;  // a goal not met shows in its line
}
