// One magnifier frame: the 100 x 100 part under the cursor of a 3000 x 3000 8-bit image
// enlarged to the 200 x 200 pop-up by ResampledMagnifierPicture (O-MOMS degree 3, as the view
// does when smoothing) against QImage::scaled with SmoothTransformation of the same part. The
// pictures are compared before timing (mean absolute difference of the grey values; the two
// interpolations differ in their kernels, not in what they show).
//
// Target: ours <= 5 ms a frame and <= 3 x Qt.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging/image.h"
#include "view/magnifier.h"

namespace {

constexpr int kSide = 3000, kWindow = 200;
const imaging::Rect kSource{1450, 1450, 1549, 1549};

imaging::ImageHandle Source() {
    static const imaging::ImageHandle image = [] {
        imaging::ImageHandle h = 0;
        imaging::CreateImage(kSide, kSide, 8, &h);
        imaging::ImageBits bits;
        imaging::GetImageBits(h, &bits);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                bits.Row(y)[x] = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.04));
        return h;
    }();
    return image;
}

const QImage& SourcePart() {
    static const QImage part = [] {
        QImage q(kSource.Width(), kSource.Height(), QImage::Format_Grayscale8);
        imaging::ImageBits bits;
        imaging::GetImageBits(Source(), &bits);
        for (int y = 0; y < q.height(); ++y)
            std::memcpy(q.scanLine(y), bits.Row(kSource.top + y) + kSource.left, static_cast<std::size_t>(q.width()));
        return q;
    }();
    return part;
}

imaging::ImageHandle Ours() {
    imaging::ImageHandle out = 0;
    view::ResampledMagnifierPicture(Source(), kSource, kWindow, kWindow, &out);
    return out;
}

QImage Reference() {
    return SourcePart().scaled(kWindow, kWindow, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool Compare() {
    const imaging::ImageHandle ours = Ours();
    const QImage ref = Reference();
    imaging::ImageBits bits;
    if (imaging::GetImageBits(ours, &bits) != imaging::kOk) return false;
    double sum = 0.0;
    // The borders are left out: the two kernels treat the part's edge differently.
    for (int y = 4; y < kWindow - 4; ++y)
        for (int x = 4; x < kWindow - 4; ++x) sum += std::abs(int{bits.Row(y)[x]} - int{ref.constScanLine(y)[x]});
    const double mean = sum / ((kWindow - 8) * (kWindow - 8));
    imaging::DeleteImage(ours);
    std::printf("mean absolute difference ours / Qt %.3f grey values\n", mean);
    return mean < 4.0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool same = Compare();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("magnifier/ours", [](benchmark::State& s) {
        for (auto _ : s) {
            const imaging::ImageHandle h = Ours();
            benchmark::DoNotOptimize(h);
            imaging::DeleteImage(h);
        }
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("magnifier/Qt", [](benchmark::State& s) {
        for (auto _ : s) benchmark::DoNotOptimize(Reference());
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = kvbench::TimeOf(reporter.times, "magnifier/ours");
    const double qt = kvbench::TimeOf(reporter.times, "magnifier/Qt");
    std::printf("\nours %.3f ms Qt %.3f ms ratio %.2f (target <= 5 ms and <= 3)\n", ours, qt, qt > 0 ? ours / qt : 0.0);
    std::printf("results %s\n", same ? "agree" : "DIFFER");
    return same ? 0 : 1;
}
