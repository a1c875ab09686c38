// Flips and quarter turns of a 3000 x 3000 16-bit page: our pixel moves (imaging/) against
// cv::flip and cv::rotate on the same data, both from one buffer into another, one thread.
// Before timing, the outputs are compared pixel for pixel. The whole RotateImage of a record
// holding that page (temporary, move, copy back) is timed beside them for reference.
//
// Target: ours <= 1.2 x OpenCV.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <opencv2/core.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "imaging/image_geometry.h"
#include "processing/geometry.h"

namespace {

// Checks that two sets of flips and quarter turns give the same bytes, then times them. The table
// of operations drives the comparison, the registration and the final ratios, so one row there
// adds an operation to all three. The noise page is built on first use, which happens in the
// comparison and so before timing starts. It is square, so a quarter turn fits a destination of
// the same shape as the source.
constexpr int kSide = 3000;

struct Op {
    const char* name;
    int move;  // 0 flip top-bottom, 4 flip left-right, 1 to 3 quarter turns
    // The sign picks the call in RunOpenCv. cv::flip also accepts negative codes, as a flip about
    // both axes, so -2 must be caught before it gets there. cvRotate could not serve as the mark,
    // since ROTATE_90_CLOCKWISE is itself 0.
    int cvFlip;  // flip code, or -2 for a rotation
    int cvRotate;
};
const Op kOps[] = {
    {"flip_vertical", 0, 0, 0},
    {"flip_horizontal", 4, 1, 0},
    {"turn_90", 1, -2, cv::ROTATE_90_CLOCKWISE},
    {"turn_180", 2, -2, cv::ROTATE_180},
    {"turn_270", 3, -2, cv::ROTATE_90_COUNTERCLOCKWISE},
};

cv::Mat& Source() {
    static cv::Mat m = [] {
        cv::Mat s(kSide, kSide, CV_16UC1);
        // The shifts and XORs below map zero to zero, so the state must start non-zero or the page
        // would be blank.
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

void RunOurs(const Op& op, const cv::Mat& src, cv::Mat& dst) {
    if (op.move == 0) imaging::FlipPixelsTopBottom(src.data, dst.data, kSide, kSide, 2, 0, kSide);
    else if (op.move == 4) imaging::FlipPixelsLeftRight(src.data, dst.data, kSide, kSide, 2, 0, kSide);
    else imaging::TurnPixels(src.data, dst.data, kSide, kSide, 2, op.move, 0, kSide);
}

void RunOpenCv(const Op& op, const cv::Mat& src, cv::Mat& dst) {
    if (op.cvFlip >= 0) cv::flip(src, dst, op.cvFlip);
    else cv::rotate(src, dst, op.cvRotate);
}

bool Compare() {
    bool same = true;
    for (const Op& op : kOps) {
        cv::Mat ours(kSide, kSide, CV_16UC1), ref;
        RunOurs(op, Source(), ours);
        RunOpenCv(op, Source(), ref);
        // One memcmp covers the page because a matrix allocated in one piece has no gaps between
        // rows: 3000 x 3000 x 2 = 18,000,000 bytes.
        const bool equal = std::memcmp(ours.data, ref.data, static_cast<std::size_t>(kSide) * kSide * 2) == 0;
        std::printf("%-16s %s\n", op.name, equal ? "identical" : "DIFFERENT");
        same = same && equal;
    }
    return same;
}

void RecordTurn(benchmark::State& state) {
    ImageRecord record;
    record.width = record.height = kSide;
    record.rawBuffer = static_cast<std::uint16_t*>(std::malloc(static_cast<std::size_t>(kSide) * kSide * 2));
    std::memcpy(record.rawBuffer, Source().data, static_cast<std::size_t>(kSide) * kSide * 2);
    // Each pass turns the result of the one before; with width equal to height the amount of work
    // stays the same.
    for (auto _ : state) processing::RotateImage(&record, 90, 0);
    std::free(record.rawBuffer);
}

}  // namespace

int main(int argc, char** argv) {
    const bool same = Compare();
    benchmark::Initialize(&argc, argv);
    for (const Op& op : kOps) {
        // Capturing op by reference works because it names an element of the static table, which
        // outlives the loop; the lambda runs only later, in RunSpecifiedBenchmarks.
        benchmark::RegisterBenchmark((std::string(op.name) + "/ours").c_str(), [&op](benchmark::State& s) {
            cv::Mat dst(kSide, kSide, CV_16UC1);
            for (auto _ : s) RunOurs(op, Source(), dst);
        })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string(op.name) + "/OpenCV").c_str(), [&op](benchmark::State& s) {
            cv::Mat dst(kSide, kSide, CV_16UC1);
            for (auto _ : s) RunOpenCv(op, Source(), dst);
        })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("record/RotateImage_90", RecordTurn)->Unit(benchmark::kMillisecond);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nratios ours / OpenCV (target <= 1.2):\n");
    for (const Op& op : kOps) {
        const double ours = kvbench::TimeOf(reporter.times, std::string(op.name) + "/ours");
        const double cv = kvbench::TimeOf(reporter.times, std::string(op.name) + "/OpenCV");
        if (ours > 0 && cv > 0) std::printf("  %-16s ours %7.2f ms OpenCV %7.2f ms ratio %.2f\n", op.name, ours, cv, ours / cv);
    }
    std::printf("outputs %s\n", same ? "identical" : "DIFFER");
    // Only differing pixels make the program fail; a missed ratio target is just printed.
    return same ? 0 : 1;
}
