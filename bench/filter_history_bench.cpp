// The processing history on a 3000 x 3000 image:
// - the replay of a MUR + USM + ADF + MED history against direct calls of the same functions
//   with the same values (the replay's own work: parsing, the largest-value scan, the window
//   from the result), target <= 3 % overhead;
// - the display steps HSG and MDD on an 8-bit image against cv::equalizeHist and
//   cv::medianBlur(3) (same formula and replicated border: identical up to a rare +-1 from
//   OpenCV's single-precision scale), target <= 1.5.
// Before timing, the outputs are compared.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "processing/filter_history.h"
#include "processing/multiscale.h"
#include "processing/spatial_filters.h"
#include "shell/start_word.h"

namespace {

constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;
constexpr double kPixelSize = 100.0;  // µm: 1 mm is 10 pixels

// The default multiscale values, then unsharp masking, the adaptive filter and the median.
const char* const kHistory =
    "#MUR11#5#3#0#1.000#0.800#1.400#1.700#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000#1.000"
    "#1.000#1.000#1.000#1.000#USM01.0000.80#ADF01.0000.50#MED00.30";

// The single record that the replay, the direct calls and the display steps work on. Replay and
// Direct both put their result into its processedBuffer, so a result has to be copied out before
// the other one runs.
ImageRecord g_record;
std::vector<std::uint8_t> g_grey;  // the 8-bit display image's pixels
// g_greyMat is only a header over the storage of g_grey, so g_grey must not be resized or
// reallocated once MakeImages has set it. OpenCV reads g_greyMat and writes g_cvOut, which leaves
// the source pixels unchanged for the next step.
cv::Mat g_greyMat, g_cvOut;
bool g_agree = true;

// Fills the raw buffer and the grey image from one pattern with a fixed noise seed, so each run
// works on the same pixels. InitImageRecord has to come before the fields are set.
void MakeImages() {
    document::InitImageRecord(&g_record);
    g_record.xray = 1;
    g_record.width = g_record.height = kSize;
    g_record.pixelSize = kPixelSize;
    g_record.rawBuffer = static_cast<std::uint16_t*>(std::malloc(kPixels * sizeof(std::uint16_t)));
    g_grey.resize(kPixels);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // A linear congruential step whose unsigned product wraps modulo 2^32. Only the upper
            // 16 bits are used below, because the low bits of such a generator repeat after short
            // periods.
            noise = noise * 1664525u + 1013904223u;
            // The terms add up to 0.5 ± 0.3 ± 0.1 ± 0.04, so v stays within 0.06 to 0.94 and the
            // clamp is only a guard. Raw values therefore lie between about 245 and 3849, grey
            // values between 67 and 172.
            const double v = 0.5 + 0.3 * std::sin(x / 210.0) * std::cos(y / 170.0) +
                             0.1 * std::sin((x + 2 * y) / 23.0) + 0.08 * ((noise >> 16) / 65535.0 - 0.5);
            const double c = std::clamp(v, 0.0, 1.0);
            const std::size_t i = static_cast<std::size_t>(y) * kSize + x;
            g_record.rawBuffer[i] = static_cast<std::uint16_t>(c * 4095);
            // Narrow grey range, so that the equalisation has work to do.
            g_grey[i] = static_cast<std::uint8_t>(60 + c * 120);
        }
    imaging::CreateImage(kSize, kSize, 8, &g_record.displayImage);
    g_greyMat = cv::Mat(kSize, kSize, CV_8U, g_grey.data());
}

// Undoes a display step, which changes the display image in place, by writing g_grey back over it.
// The rectangle names its last column and row, hence kSize - 1 and not kSize.
void RestoreDisplay() {
    imaging::WritePixelRect(g_record.displayImage, imaging::Rect{0, 0, kSize - 1, kSize - 1}, g_grey.data());
}

// Takes a copy of the display image that later steps can't change. A Mat allocated with its size
// has no gaps between rows, so the pixels can be read straight into m.data.
cv::Mat DisplayAsMat() {
    cv::Mat m(kSize, kSize, CV_8U);
    imaging::ReadPixelRect(g_record.displayImage, imaging::Rect{0, 0, kSize - 1, kSize - 1}, m.data);
    return m;
}

// Clears the pointer after freeing, so that the next run starts without an earlier result and
// nothing is freed twice. On the first call the pointer is still null, which free accepts.
void DropProcessed() {
    std::free(g_record.processedBuffer);
    g_record.processedBuffer = nullptr;
}

// Dropping the old buffer is part of the timed work here and in Direct, so it weighs on both sides
// of the overhead figure.
void Replay() {
    DropProcessed();
    processing::ApplyFilterHistory(&g_record, kHistory, 0);
}

// The same functions with the same values, called directly.
void Direct() {
    DropProcessed();
    g_record.processedBuffer = static_cast<std::uint16_t*>(std::malloc(kPixels * sizeof(std::uint16_t)));
    std::memcpy(g_record.processedBuffer, g_record.rawBuffer, kPixels * sizeof(std::uint16_t));
    // Fifteen ones, for the fifteen values of 1.000 that end the MUR step in kHistory.
    const double hand[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The history text lists 11, 5, 3, 0 and then 1.0, 0.8, 1.4, 1.7, while this call takes them
    // in pairs: 11 with 0.8, 5 with 1.4, 3 with 1.7, 0 with 1.0. A change to kHistory has to be
    // repeated here in that order.
    processing::MuripProcess(g_record.rawBuffer, g_record.processedBuffer, kSize, kSize, 11, 0.8, 5, 1.4, 3, 1.7, 0,
                             1.0, hand);
    // USM, ADF and MED follow in the order of the text, each over the whole image. USM01.0000.80
    // stands for the values 1.0 and 0.8, MED00.30 for 0.3.
    processing::UnsharpMask(&g_record, 1.0, 0.8, 0, 0, kSize - 1, kSize - 1);
    processing::AdaptiveFilter(&g_record, 1.0, 0.5, 0, 0, kSize - 1, kSize - 1);
    processing::MedianFilter(&g_record, 0.3, 0, 0, kSize - 1, kSize - 1);
}

std::vector<std::uint16_t> Processed() {
    return std::vector<std::uint16_t>(g_record.processedBuffer, g_record.processedBuffer + kPixels);
}

// The replay has to match the direct calls in every pixel. The display steps are then held to a
// tolerance of their own, and one failure clears g_agree for good.
void Check() {
    Replay();
    const std::vector<std::uint16_t> replayed = Processed();
    Direct();
    const bool same = replayed == Processed();
    std::printf("%-40s %s\n", "replay vs direct calls", same ? "identical" : "DIFFER");
    g_agree &= same;

    struct Step {
        const char* name;
        const char* text;
        // A plain function pointer is enough because the lambdas capture nothing and reach their
        // images through the globals.
        void (*theirs)();
        int tolerance;
    } steps[] = {
        {"HSG vs cv::equalizeHist", "#HSG", [] { cv::equalizeHist(g_greyMat, g_cvOut); }, 1},
        {"MDD vs cv::medianBlur(3)", "#MDD", [] { cv::medianBlur(g_greyMat, g_cvOut, 3); }, 0},
    };
    for (const Step& s : steps) {
        // Without this the median step would start from the equalised image, while OpenCV starts
        // from g_greyMat.
        RestoreDisplay();
        processing::ApplyDisplayFilterHistory(&g_record, s.text);
        const cv::Mat ours = DisplayAsMat();
        s.theirs();
        cv::Mat diff;
        cv::absdiff(ours, g_cvOut, diff);
        double largest = 0;
        cv::minMaxLoc(diff, nullptr, &largest);
        const int differing = cv::countNonZero(diff);
        std::printf("%-40s %d of %zu pixels differ, by at most %.0f\n", s.name, differing, kPixels, largest);
        g_agree &= largest <= s.tolerance;
    }
}

using kvbench::Fastest;

// The body is captured by value, since the benchmark runs long after Register has returned. With
// restoreDisplay set, each iteration begins with the original grey image, and the copy is kept out
// of the measured time. The OpenCV entries ask for it too, so both sides run under the same
// pauses.
template <typename Body>
void Add(const char* name, Body body, bool restoreDisplay = false) {
    benchmark::RegisterBenchmark(name, [body, restoreDisplay](benchmark::State& s) {
        for (auto _ : s) {
            if (restoreDisplay) {
                s.PauseTiming();
                RestoreDisplay();
                s.ResumeTiming();
            }
            body();
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", Fastest)->ReportAggregatesOnly(true);
}

void Register() {
    Add("History/replay", Replay);
    Add("History/direct", Direct);
    Add("HSG/ours", [] { processing::ApplyDisplayFilterHistory(&g_record, "#HSG"); }, true);
    Add("HSG/opencv", [] { cv::equalizeHist(g_greyMat, g_cvOut); }, true);
    Add("MDD/ours", [] { processing::ApplyDisplayFilterHistory(&g_record, "#MDD"); }, true);
    Add("MDD/opencv", [] { cv::medianBlur(g_greyMat, g_cvOut, 3); }, true);
}

}  // namespace

int main(int argc, char** argv) {
    shell::OperatingMode = shell::kModeNormal;  // the processed buffer stays the result
    MakeImages();
    Check();
    benchmark::Initialize(&argc, argv);
    Register();
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto t = [&](const char* name) { return kvbench::TimeOf(reporter.times, name); };
    std::printf("\n");
    const double replay = t("History/replay"), direct = t("History/direct");
    // Both times must be positive, so that a missing one is never divided by. A replay of 103 ms
    // against 100 ms direct prints +3.00 %.
    if (replay > 0 && direct > 0)
        std::printf("replay %8.2f ms  direct %8.2f ms  overhead %+5.2f %% (target <= 3 %%)\n", replay, direct,
                    (replay / direct - 1.0) * 100.0);
    for (const char* step : {"HSG", "MDD"}) {
        const double ours = t((std::string(step) + "/ours").c_str());
        const double theirs = t((std::string(step) + "/opencv").c_str());
        if (ours > 0 && theirs > 0)
            std::printf("%s ours %8.2f ms  OpenCV %8.2f ms  ratio %5.2f (target <= 1.5)\n", step, ours, theirs,
                        ours / theirs);
    }
    std::printf("outputs %s\n", g_agree ? "agree" : "DIFFER");
    document::ReleaseImageRecord(&g_record);
    // Only the comparison of the outputs decides the exit code; a missed time target is printed
    // but doesn't fail the run.
    return g_agree ? 0 : 1;
}
