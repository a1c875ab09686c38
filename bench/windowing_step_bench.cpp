// One step of the view's mouse windowing on a 3000 x 3000 12-bit image: the window moves, the
// display table is rebuilt, the image rendered under a parallelogram shutter mask and the
// histogram panel's 65,536 counters counted. Anchors on the same pixels: DCMTK's DicomImage
// (setWindow + getOutputData) for the table and render, OpenCV's calcHist (65,536 bins, one
// thread) for the count. Before timing, the counts of both are compared, and the render against
// DCMTK where the shutter shows the image.
//
// Run on one core, e.g. taskset -c 2 ./windowing_step_bench
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include "document/image_record.h"
#include "imaging/image.h"
#include "shell/settings_startup.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "view/mouse_windowing.h"

namespace {

// Measures a full windowing step, and its render and count parts separately, against DCMTK and
// OpenCV on identical generated pixels. main makes the pixels, hands them to the record, the DICOM
// dataset and the OpenCV matrix, compares the outputs, and only then registers and runs the
// benchmarks. Our benchmarks all work on the one g_record, so its window, display image and
// histogram carry over from one to the next. The DCMTK side likewise shares g_dicom and
// g_dcmtkOut. A mismatch in the outputs does not stop the timing, but it sets the exit status.
constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;
constexpr int kBits = 12;

// Must be filled before MakeRecord and MakeDicom, which copy from it. g_mat points straight into
// this memory, so the vector must not be resized or replaced once g_mat is set.
std::vector<std::uint16_t> g_pixels;
std::unique_ptr<ImageRecord> g_record;
// Declared before g_dicom so that it is destroyed after it: the DicomImage is built on this file
// object and does not own it.
std::unique_ptr<DcmFileFormat> g_file;
std::unique_ptr<DicomImage> g_dicom;
std::vector<std::uint8_t> g_dcmtkOut(kPixels);
cv::Mat g_mat;

std::vector<std::uint16_t> MakePixels() {
    std::vector<std::uint16_t> p(kPixels);
    const double top = std::ldexp(1.0, kBits) - 1;
    std::uint32_t noise = 12345;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // v stays within 0.08 to 0.92, which with a top of 4095 gives values from 327 to 3767.
            // The data therefore reaches past both ends of the 600 to 3500 window, and the render
            // meets clipped pixels as well as scaled ones.
            const double v = 0.5 + 0.3 * std::sin(x / 210.0) * std::cos(y / 170.0) + 0.1 * std::sin((x + 2 * y) / 23.0) +
                             0.04 * ((noise >> 16) / 65535.0 - 0.5);
            p[static_cast<std::size_t>(y) * kSize + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * top);
        }
    return p;
}

// Prepares the record for all our benchmarks. InitImageRecord comes before the fields are set, and
// the pixels, display image and shutter must be in place before the table is built and the first
// render runs.
void MakeRecord() {
    g_record = std::make_unique<ImageRecord>();
    ImageRecord* r = g_record.get();
    document::InitImageRecord(r);
    r->width = r->height = r->tileWidth = r->tileHeight = kSize;
    r->bitsStored = kBits;
    r->xray = 1;
    r->inversionWord = 65535;
    r->windowMinimum = 600;
    r->windowMaximum = 3500;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(kPixels * sizeof(std::uint16_t)));
    std::memcpy(r->rawBuffer, g_pixels.data(), kPixels * sizeof(std::uint16_t));
    imaging::CreateImage(kSize, kSize, 8, &r->displayImage);
    r->parallelograms[0].p[0] = {300, 400};
    r->parallelograms[0].p[1] = {2500, 200};
    r->parallelograms[0].p[2] = {2700, 2600};
    r->parallelogramCount = 1;
    // This switch is global and not part of the record, so it holds for every later render in the
    // program.
    shell::ToolWindows.rectangleShutter = 1;
    kvbench::Require(view::BuildDisplayLut(r), "display table");
    // The mask is built once per image.
    kvbench::Require(view::RenderDisplayImage(r) == view::kRenderOk, "first render");
}

// Builds the dataset in memory, with no file involved. The attributes describe the same unsigned
// 12-bit data in 16-bit words, with the high bit at 11. The results of the insertions are not
// looked at here; main checks the status of the finished DicomImage instead.
void MakeDicom() {
    g_file = std::make_unique<DcmFileFormat>();
    DcmDataset* ds = g_file->getDataset();
    ds->putAndInsertUint16(DCM_Rows, kSize);
    ds->putAndInsertUint16(DCM_Columns, kSize);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, kBits);
    ds->putAndInsertUint16(DCM_HighBit, kBits - 1);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertUint16Array(DCM_PixelData, g_pixels.data(), static_cast<unsigned long>(kPixels));
    g_dicom = std::make_unique<DicomImage>(g_file.get(), EXS_LittleEndianExplicit);
}

void SetDicomWindow(int minimum, int maximum) {
    g_dicom->setWindow(minimum + 0.5 + (maximum - minimum) / 2.0, maximum - minimum + 1);
}

// Each call returns a newly allocated matrix, so the allocation is part of the timed work. The
// bins cover all 16-bit values, although the data has 12 bits, to match the record's 65,536
// counters.
cv::Mat CalcHist() {
    cv::Mat hist;
    const int channels[] = {0};
    const int bins[] = {65536};
    const float range[] = {0.0f, 65536.0f};
    const float* ranges[] = {range};
    cv::calcHist(&g_mat, 1, channels, cv::Mat(), hist, 1, bins, ranges, true, false);
    return hist;
}

bool CompareCounts() {
    int lo = 0, hi = 0;
    if (!view::CountHistogram(g_record.get(), &lo, &hi)) return false;
    const cv::Mat hist = CalcHist();
    std::size_t differing = 0;
    for (int v = 0; v < 65536; ++v) differing += static_cast<std::uint32_t>(hist.at<float>(v)) != g_record->histogram[v];
    std::printf("histogram: values %d..%d, %zu of 65536 counters differ from calcHist\n", lo, hi, differing);
    return differing == 0;
}

// Gives DCMTK the record's current window and renders with the display table that MakeRecord built
// for that same window. If the window changes before this call, the table must be rebuilt first.
// One grey level of difference is accepted.
bool CompareRender() {
    ImageRecord* r = g_record.get();
    SetDicomWindow(r->windowMinimum, r->windowMaximum);
    if (view::RenderDisplayImage(r) != 0 || !g_dicom->getOutputData(g_dcmtkOut.data(), kPixels, 8)) return false;
    imaging::ImageBits bits;
    imaging::GetImageBits(r->displayImage, &bits);
    int maxDiff = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kSize + x;
            // Only pixels with a nonzero mask are compared, because DCMTK renders without the
            // shutter.
            if (r->shutterMask[i]) maxDiff = std::max(maxDiff, std::abs(bits.Row(y)[x] - g_dcmtkOut[i]));
        }
    std::printf("render: shown pixels differ from DCMTK by at most %d\n", maxDiff);
    return maxDiff <= 1;
}

// The step the view runs on each mouse move: alternately widened and narrowed, so the window
// stays where it is over the iterations.
void BM_StepOurs(benchmark::State& state) {
    ImageRecord* r = g_record.get();
    int direction = 1;
    for (auto _ : state) {
        // The order matters: the table has to follow the window change, and the render has to
        // follow the table. The record keeps whatever window the last iteration left, and
        // BM_RenderOurs builds its table from that.
        view::ApplyWindowingStep(r, view::kWindowing1, direction, 0, 64);
        direction = -direction;
        benchmark::DoNotOptimize(view::BuildDisplayLut(r));
        benchmark::DoNotOptimize(view::RenderDisplayImage(r));
        int lo = 0, hi = 0;
        benchmark::DoNotOptimize(view::CountHistogram(r, &lo, &hi));
    }
}

void BM_StepAnchors(benchmark::State& state) {
    int minimum = 600, maximum = 3500, direction = 1;
    for (auto _ : state) {
        // Mirrors the widening and narrowing on local limits: 600 to 3500 becomes 536 to 3564, and
        // the next iteration returns to 600 to 3500.
        minimum -= 64 * direction;
        maximum += 64 * direction;
        direction = -direction;
        SetDicomWindow(minimum, maximum);
        benchmark::DoNotOptimize(g_dicom->getOutputData(g_dcmtkOut.data(), kPixels, 8));
        benchmark::DoNotOptimize(CalcHist());
    }
}

void BM_RenderOurs(benchmark::State& state) {
    ImageRecord* r = g_record.get();
    for (auto _ : state) {
        // The table is rebuilt in each iteration, as BM_RenderDcmtk sets its window in each one.
        // The shutter mask already exists from MakeRecord, so its construction is not timed, only
        // its use.
        benchmark::DoNotOptimize(view::BuildDisplayLut(r));
        benchmark::DoNotOptimize(view::RenderDisplayImage(r));
    }
}

void BM_RenderDcmtk(benchmark::State& state) {
    for (auto _ : state) {
        SetDicomWindow(600, 3500);
        benchmark::DoNotOptimize(g_dicom->getOutputData(g_dcmtkOut.data(), kPixels, 8));
    }
}

void BM_CountOurs(benchmark::State& state) {
    for (auto _ : state) {
        int lo = 0, hi = 0;
        benchmark::DoNotOptimize(view::CountHistogram(g_record.get(), &lo, &hi));
    }
}

void BM_CountOpenCv(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CalcHist());
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    g_pixels = MakePixels();
    MakeRecord();
    MakeDicom();
    if (!g_dicom || g_dicom->getStatus() != EIS_Normal) {
        std::fprintf(stderr, "DCMTK cannot take the image\n");
        return 1;
    }
    g_mat = cv::Mat(kSize, kSize, CV_16UC1, g_pixels.data());
    // The render is compared only if the counts agree, so after a count mismatch no render line is
    // printed.
    const bool same = CompareCounts() && CompareRender();

    using benchmark::kMillisecond;
    using kvbench::Fastest;
    benchmark::Initialize(&argc, argv);
    // The names must match the strings passed to t below, since the times are looked up by name.
    benchmark::RegisterBenchmark("Step/ours", BM_StepOurs)->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("Step/DCMTK+calcHist", BM_StepAnchors)->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("Render/ours/masked", BM_RenderOurs)->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("Render/DCMTK", BM_RenderDcmtk)->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("Count/ours", BM_CountOurs)->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("Count/calcHist", BM_CountOpenCv)->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto t = [&](const char* name) { return kvbench::TimeOf(reporter.times, name); };
    auto ratio = [](const char* label, double a, double b) {
        // A ratio is printed only when both times are positive, which also rules out a division by
        // zero.
        if (a > 0 && b > 0) std::printf("  %-52s %.2f\n", label, a / b);
    };
    std::printf("\nwindowing step on %dx%d %d-bit data (ms): ours %.2f (target < 16), DCMTK + calcHist %.2f\n", kSize,
                kSize, kBits, t("Step/ours"), t("Step/DCMTK+calcHist"));
    std::printf("ratios (below 1: ours is faster):\n");
    ratio("step: ours / DCMTK render + calcHist", t("Step/ours"), t("Step/DCMTK+calcHist"));
    ratio("table and masked render: ours / DCMTK unmasked", t("Render/ours/masked"), t("Render/DCMTK"));
    ratio("count: ours / calcHist (target <= 1)", t("Count/ours"), t("Count/calcHist"));
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    return same ? 0 : 1;
}
