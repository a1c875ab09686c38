// The grid-line suppression of a 2500 x 3000 16-bit image with a synthetic grid (notch mode 1,
// size 2) on one thread and on all threads, against FFTW 3 (FFTW_ESTIMATE, one thread) doing
// the same transforms: r2c of every windowed, zero-padded padded row and column (length 4096),
// and c2c forward and back of every line of the chosen axis (length 4096). The FFTW side only
// copies lines into its buffers and transforms them; ours is the whole suppression. Before
// timing, the one-thread and all-thread results are compared bit for bit.
//
// Target: ours <= 1.5 x the FFTW time, plus <= 20 % of that for the rest of the work.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "bench/bench_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/parallel.h"
#include "processing/fourier.h"
#include "processing/grid_suppression.h"

namespace {

// Runs the suppression on a synthetic grid image with one and with all threads, and sets its time
// against a bare FFTW workload. main first runs it both ways and checks that the results equal
// each other and differ from the input, then registers the benchmarks and prints the ratios. The
// thread count is a global setting of the imaging layer, so Ours sets it before the work and puts
// 0, all threads, back afterwards.
constexpr int kWidth = 2500, kHeight = 3000;
constexpr int kPaddedWidth = kWidth + 128, kPaddedHeight = kHeight + 128;
// Must be at least the longer padded line, 3128 samples for a column; the rows, 2628 samples, use
// the same length and carry more zeros.
constexpr int kN = 4096;
constexpr int kChunk = 256;

std::vector<std::uint16_t> GridImage() {
    std::vector<std::uint16_t> px(static_cast<std::size_t>(kWidth) * kHeight);
    std::uint32_t s = 2463534242u;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // The sum stays between 20000 - 8000 - 100 - 600 = 11300 and 28700, so the cast to 16
            // bits cannot wrap. The last sine is the grid: 0.31 cycles per pixel across, a period
            // of about 3.2 pixels. The remainder becomes a double before 100 is taken off, as
            // unsigned arithmetic would wrap below zero.
            const double v = 20000 + 8000 * std::sin(x / 400.0) * std::cos(y / 550.0) + static_cast<double>(s % 201) -
                             100 + 600 * std::sin(2 * 3.14159265358979 * (0.31 * x + 0.004 * y));
            px[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint16_t>(v);
        }
    return px;
}

const std::vector<std::uint16_t>& Image() {
    static const std::vector<std::uint16_t> image = GridImage();
    return image;
}

void Ours(benchmark::State& state, int threads) {
    imaging::SetProcessingThreadCount(threads);
    std::vector<std::uint16_t> dst(Image().size());
    for (auto _ : state) {
        processing::SuppressRaster(Image().data(), dst.data(), kWidth, kHeight, 0, 0.1, 1, 2.0);
        benchmark::DoNotOptimize(dst.data());
    }
    imaging::SetProcessingThreadCount(0);
}

// The transforms of the suppression through FFTW, in chunks of lines.
struct FftwWork {
    std::vector<double> padded = std::vector<double>(static_cast<std::size_t>(kPaddedWidth) * kPaddedHeight);
    // Members are initialised in declaration order, so the buffers exist when the constructor body
    // plans on them. The plans stay tied to these addresses and the destructor releases both, so
    // an object must not be copied.
    double* real = fftw_alloc_real(static_cast<std::size_t>(kChunk) * kN);
    fftw_complex* half = fftw_alloc_complex(static_cast<std::size_t>(kChunk) * (kN / 2 + 1));
    fftw_complex* full = fftw_alloc_complex(static_cast<std::size_t>(kChunk) * kN);
    fftw_plan r2c, forward, backward;
    // Long enough for both axes: columns read all 3128 factors, rows the first 2628.
    std::vector<double> window = std::vector<double>(kPaddedHeight);
    FftwWork() {
        int n = kN;
        // A real line of 4096 samples yields 4096 / 2 + 1 = 2049 complex values, which is the
        // distance between output lines.
        r2c = fftw_plan_many_dft_r2c(1, &n, kChunk, real, nullptr, 1, kN, half, nullptr, 1, kN / 2 + 1, FFTW_ESTIMATE);
        forward = fftw_plan_many_dft(1, &n, kChunk, full, nullptr, 1, kN, full, nullptr, 1, kN, FFTW_FORWARD, FFTW_ESTIMATE);
        backward = fftw_plan_many_dft(1, &n, kChunk, full, nullptr, 1, kN, full, nullptr, 1, kN, FFTW_BACKWARD, FFTW_ESTIMATE);
        for (int r = 0; r < kPaddedHeight; ++r)
            for (int c = 0; c < kPaddedWidth; ++c)
                padded[static_cast<std::size_t>(r) * kPaddedWidth + c] = (r * 7 + c * 3) % 1000;
        processing::SinhWindow(kPaddedHeight, 9.0, window.data());
    }
    ~FftwWork() {
        fftw_destroy_plan(r2c);
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
        fftw_free(real);
        fftw_free(half);
        fftw_free(full);
    }
    void Run() {
        // Rows, then columns: windowed and zero-padded, r2c.
        for (int axis = 0; axis < 2; ++axis) {
            const int lines = axis == 0 ? kPaddedHeight : kPaddedWidth;
            const int length = axis == 0 ? kPaddedWidth : kPaddedHeight;
            for (int first = 0; first < lines; first += kChunk) {
                // Clears the zero padding behind each line and, in the last chunk, the lines still
                // holding the previous chunk. The 3128 rows make 13 chunks with 56 lines in the
                // last, yet the plan transforms 256 lines each time.
                std::memset(real, 0, sizeof(double) * kChunk * kN);
                const int count = std::min(kChunk, lines - first);
                for (int l = 0; l < count; ++l)
                    for (int k = 0; k < length; ++k)
                        real[static_cast<std::size_t>(l) * kN + k] =
                            (axis == 0 ? padded[static_cast<std::size_t>(first + l) * kPaddedWidth + k]
                                       : padded[static_cast<std::size_t>(k) * kPaddedWidth + first + l]) *
                            window[k];
                fftw_execute(r2c);
            }
        }
        // The chosen axis (rows): forward and back.
        for (int first = 0; first < kPaddedHeight; first += kChunk) {
            // The transforms work in place, so the buffer still holds the previous chunk's output.
            // Clearing it also sets the imaginary parts to 0, which the loop below does not write.
            std::memset(full, 0, sizeof(fftw_complex) * kChunk * kN);
            const int count = std::min(kChunk, kPaddedHeight - first);
            for (int l = 0; l < count; ++l)
                for (int k = 0; k < kPaddedWidth; ++k)
                    full[static_cast<std::size_t>(l) * kN + k][0] = padded[static_cast<std::size_t>(first + l) * kPaddedWidth + k];
            fftw_execute(forward);
            // FFTW does not scale, so forward and back leave the input times 4096; nothing reads
            // the result, only the time counts.
            fftw_execute(backward);
        }
    }
};

void Fftw(benchmark::State& state) {
    FftwWork work;
    for (auto _ : state) {
        work.Run();
        benchmark::DoNotOptimize(work.full);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint16_t> one(Image().size()), all(Image().size());
    imaging::SetProcessingThreadCount(1);
    processing::SuppressRaster(Image().data(), one.data(), kWidth, kHeight, 0, 0.1, 1, 2.0);
    imaging::SetProcessingThreadCount(0);
    processing::SuppressRaster(Image().data(), all.data(), kWidth, kHeight, 0, 0.1, 1, 2.0);
    const bool same = one == all;
    // Guards the comparison: two outputs both left equal to the input would also match each other.
    const bool changed = one != Image();
    std::printf("one thread and all threads: %s; the grid was %s\n", same ? "bit-identical" : "DIFFER",
                changed ? "filtered" : "NOT filtered");

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("grid/ours_1_thread", [](benchmark::State& s) { Ours(s, 1); })
        ->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("grid/ours_all_threads", [](benchmark::State& s) { Ours(s, 0); })
        ->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("grid/FFTW_transforms", Fftw)
        ->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double fftw = kvbench::TimeOf(reporter.times, "grid/FFTW_transforms");
    const double one1 = kvbench::TimeOf(reporter.times, "grid/ours_1_thread");
    const double allT = kvbench::TimeOf(reporter.times, "grid/ours_all_threads");
    const double fftwCpu = kvbench::TimeOf(reporter.cpu, "grid/FFTW_transforms");
    // Processor time is taken for the one-thread runs only: Google Benchmark by default counts
    // that of the thread running the loop, which would leave out worker threads.
    const double oneCpu = kvbench::TimeOf(reporter.cpu, "grid/ours_1_thread");
    if (fftw > 0) {
        // The factor 1.8 is 1.5 x 1.2: an FFTW time of 200 ms allows 360 ms.
        std::printf("\nFFTW transforms %.1f ms (cpu %.1f); target for ours 1.5 x 1.2 = %.1f ms\n", fftw, fftwCpu, fftw * 1.8);
        std::printf("ours, one thread:  %.1f ms (cpu %.1f), ratio %.2f (cpu %.2f)\n", one1, oneCpu, one1 / fftw,
                    fftwCpu > 0 ? oneCpu / fftwCpu : 0.0);
        std::printf("ours, all threads: %.1f ms, ratio %.2f\n", allT, allT / fftw);
    }
    return same && changed ? 0 : 1;
}
