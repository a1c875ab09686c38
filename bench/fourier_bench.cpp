// The Fourier routines of the grid-line suppression against FFTW 3 on the same data: FftForward
// and FftInverse of 4096 complex values and RealFftPacked of 4096 reals, one line and a batch
// of 3128 lines (the line count of a large raw image). FFTW plans are made with FFTW_ESTIMATE
// before timing; both run on one thread. Before timing, the outputs are compared after the
// sign and packing mapping (ours: forward e^-, inverse e^+ scaled by 1/N, real e^+ packed).
// Our batches of complex lines go through FftForwardLines / FftInverseLines.
//
// Run on one core, e.g. taskset -c 2 ./fourier_bench
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "processing/fourier.h"

namespace {

constexpr int kExponent = 12;
// The complex routines take the exponent and RealFftPacked takes the count, so deriving one from
// the other keeps them on the same length, 2^12 = 4096.
constexpr int kN = 1 << kExponent;
constexpr int kLines = 3128;

// Irregular values in [-1, 1].
void Fill(double* p, std::size_t count, unsigned seed) {
    // A xorshift generator, which would stay at zero forever if it started there; the small seeds
    // used here don't cancel the constant. Equal seeds give equal data, which is how both sides
    // get the same input.
    std::uint32_t s = 2463534242u ^ seed;
    for (std::size_t i = 0; i < count; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The remainder runs from 0 to 20000: 0 becomes -1, 10000 becomes 0 and 20000 becomes 1.
        p[i] = (s % 20001) / 10000.0 - 1.0;
    }
}

// Owns memory from fftw_malloc, which is aligned for FFTW's vector code and has to go back through
// fftw_free. The count is in doubles, so a complex line needs 2 * kN.
struct FftwBuffer {
    double* p;
    explicit FftwBuffer(std::size_t count) : p(static_cast<double*>(fftw_malloc(count * sizeof(double)))) {}
    ~FftwBuffer() { fftw_free(p); }
};

// Divides the largest error by the largest magnitude in b, the reference, and not element by
// element, so bins close to zero don't inflate the result. If b is all zeros, the absolute error
// is returned.
double RelativeDifference(const double* a, const double* b, std::size_t count) {
    double err = 0, top = 0;
    for (std::size_t i = 0; i < count; ++i) {
        err = std::max(err, std::fabs(a[i] - b[i]));
        top = std::max(top, std::fabs(b[i]));
    }
    return top > 0 ? err / top : err;
}

// Outputs of both on one line each way.
bool Compare() {
    // Complex values are stored as real and imaginary part in turn, so one line takes 8192
    // doubles.
    const std::size_t c = 2 * static_cast<std::size_t>(kN);
    std::vector<double> input(c), ours(c);
    FftwBuffer ref(c);
    Fill(input.data(), c, 1);
    bool ok = true;

    ours = input;
    processing::FftForward(ours.data(), kExponent);
    fftw_plan fwd = fftw_plan_dft_1d(kN, reinterpret_cast<fftw_complex*>(ref.p), reinterpret_cast<fftw_complex*>(ref.p),
                                     FFTW_FORWARD, FFTW_ESTIMATE);
    // The input is copied after planning, an order that also holds for planner flags such as
    // FFTW_MEASURE, which overwrite the arrays.
    std::memcpy(ref.p, input.data(), c * sizeof(double));
    fftw_execute(fwd);
    double d = RelativeDifference(ours.data(), ref.p, c);
    std::printf("FftForward against FFTW forward: relative difference %.2e\n", d);
    ok = ok && d <= 1e-12;
    fftw_destroy_plan(fwd);

    // The forward transform worked in place, so the input has to be copied again.
    ours = input;
    processing::FftInverse(ours.data(), kExponent);
    fftw_plan bwd = fftw_plan_dft_1d(kN, reinterpret_cast<fftw_complex*>(ref.p), reinterpret_cast<fftw_complex*>(ref.p),
                                     FFTW_BACKWARD, FFTW_ESTIMATE);
    std::memcpy(ref.p, input.data(), c * sizeof(double));
    fftw_execute(bwd);
    // FFTW leaves its backward transform unscaled, which makes it N times the inverse; dividing by
    // 4096 brings it to the scale of FftInverse.
    for (std::size_t i = 0; i < c; ++i) ref.p[i] /= kN;
    d = RelativeDifference(ours.data(), ref.p, c);
    std::printf("FftInverse against FFTW backward / N: relative difference %.2e\n", d);
    ok = ok && d <= 1e-12;
    fftw_destroy_plan(bwd);

    // Real input: FFTW's r2c has e^-; ours e^+, so ours is the conjugate, packed.
    std::vector<double> real(kN);
    Fill(real.data(), kN, 2);
    // A real transform of N values yields N / 2 + 1 complex bins, here 2049, which take kN + 2 =
    // 4098 doubles.
    FftwBuffer rin(kN), rout(kN + 2);
    fftw_plan r2c = fftw_plan_dft_r2c_1d(kN, rin.p, reinterpret_cast<fftw_complex*>(rout.p), FFTW_ESTIMATE);
    std::memcpy(rin.p, real.data(), kN * sizeof(double));
    fftw_execute(r2c);
    std::vector<double> mapped(kN);
    // For real input the first and the middle bin have no imaginary part, so their real parts
    // share the first two places. The middle bin is number 2048, whose real part lies at index 2 *
    // 2048 = kN. This way the whole spectrum fits into kN doubles.
    mapped[0] = rout.p[0];
    mapped[1] = rout.p[kN];
    // Bins 1 to 2047 fill the places 2 to 4095, with the imaginary sign turned for the conjugate.
    // Bin 1, for example, goes to places 2 and 3.
    for (int k = 1; k < kN / 2; ++k) {
        mapped[2 * k] = rout.p[2 * k];
        mapped[2 * k + 1] = -rout.p[2 * k + 1];
    }
    processing::RealFftPacked(real.data(), kN, 1);
    d = RelativeDifference(real.data(), mapped.data(), kN);
    std::printf("RealFftPacked against FFTW r2c (conjugated, packed): relative difference %.2e\n", d);
    ok = ok && d <= 1e-12;
    fftw_destroy_plan(r2c);
    return ok;
}

// --- Benchmarks ---
// A single line starts from the same values each time (the copy is timed on both sides);
// batches run few iterations, so the values neither overflow nor become subnormal.

void BM_OursLine(benchmark::State& state, int kind) {
    // The kind is 0 for forward, 1 for inverse and 2 for real input, as in the order of kKinds. A
    // real line has half as many doubles as a complex one.
    const std::size_t c = kind == 2 ? kN : 2 * static_cast<std::size_t>(kN);
    std::vector<double> input(c), a(c);
    Fill(input.data(), c, 3);
    for (auto _ : state) {
        std::memcpy(a.data(), input.data(), c * sizeof(double));
        if (kind == 0) processing::FftForward(a.data(), kExponent);
        if (kind == 1) processing::FftInverse(a.data(), kExponent);
        if (kind == 2) processing::RealFftPacked(a.data(), kN, 1);
        benchmark::DoNotOptimize(a.data());
    }
}

void BM_FftwLine(benchmark::State& state, int kind) {
    const std::size_t c = kind == 2 ? kN : 2 * static_cast<std::size_t>(kN);
    std::vector<double> input(c);
    Fill(input.data(), c, 3);
    FftwBuffer a(c), out(kN + 2);
    // The real transform goes from a to out, the complex ones work in place in a. Planning lies
    // outside the timed loop.
    fftw_plan plan = kind == 2 ? fftw_plan_dft_r2c_1d(kN, a.p, reinterpret_cast<fftw_complex*>(out.p), FFTW_ESTIMATE)
                               : fftw_plan_dft_1d(kN, reinterpret_cast<fftw_complex*>(a.p),
                                                  reinterpret_cast<fftw_complex*>(a.p),
                                                  kind == 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        std::memcpy(a.p, input.data(), c * sizeof(double));
        fftw_execute(plan);
        // FftInverse includes the factor 1 / N, so the scaling is timed for FFTW as well.
        if (kind == 1)
            for (std::size_t i = 0; i < c; ++i) a.p[i] *= 1.0 / kN;
        benchmark::DoNotOptimize(a.p);
    }
    fftw_destroy_plan(plan);
}

void BM_OursBatch(benchmark::State& state, int kind) {
    const std::size_t line = kind == 2 ? kN : 2 * static_cast<std::size_t>(kN);
    // A complex batch holds 8192 * 3128 doubles, about 205 MB, so memory access counts here much
    // more than for a single line.
    std::vector<double> a(line * kLines);
    Fill(a.data(), a.size(), 4);
    // Each pass transforms the result of the pass before. A forward pass raises the root mean
    // square by sqrt(4096) = 64, so four passes raise it about 17 million times, and the scaled
    // inverse lowers it by as much. Each repetition calls the function again and starts from new
    // values.
    for (auto _ : state) {
        if (kind == 0) processing::FftForwardLines(a.data(), kExponent, kLines);
        if (kind == 1) processing::FftInverseLines(a.data(), kExponent, kLines);
        if (kind == 2)
            for (int l = 0; l < kLines; ++l) processing::RealFftPacked(a.data() + line * l, kN, 1);
        benchmark::DoNotOptimize(a.data());
    }
}

void BM_FftwBatch(benchmark::State& state, int kind) {
    const std::size_t line = kind == 2 ? kN : 2 * static_cast<std::size_t>(kN);
    FftwBuffer a(line * kLines);
    // Only the real transform writes here, 2049 complex bins for each line; the complex kinds work
    // in place and need no more than a token element.
    FftwBuffer out(kind == 2 ? (kN + 2) * static_cast<std::size_t>(kLines) : 1);
    Fill(a.p, line * kLines, 4);
    int n[1] = {kN};
    // The distance between lines counts elements of the array's own type: kN reals on the input
    // side of the real transform, kN / 2 + 1 complex values on its output side, and kN complex
    // values for the in-place kinds.
    fftw_plan plan =
        kind == 2 ? fftw_plan_many_dft_r2c(1, n, kLines, a.p, nullptr, 1, kN, reinterpret_cast<fftw_complex*>(out.p),
                                           nullptr, 1, kN / 2 + 1, FFTW_ESTIMATE)
                  : fftw_plan_many_dft(1, n, kLines, reinterpret_cast<fftw_complex*>(a.p), nullptr, 1, kN,
                                       reinterpret_cast<fftw_complex*>(a.p), nullptr, 1, kN,
                                       kind == 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        fftw_execute(plan);
        if (kind == 1)
            for (std::size_t i = 0; i < line * kLines; ++i) a.p[i] *= 1.0 / kN;
        benchmark::DoNotOptimize(a.p);
    }
    fftw_destroy_plan(plan);
}

using kvbench::Fastest;
using kvbench::TimeOf;

// The index is the kind number that the benchmark functions test, and main builds its lookup names
// from the same strings, so the order must not change on its own.
const char* kKinds[] = {"FftForward", "FftInverse", "RealFftPacked"};

void Register() {
    using benchmark::State;
    for (int k = 0; k < 3; ++k) {
        const std::string n = kKinds[k];
        benchmark::RegisterBenchmark((n + "/line/ours").c_str(), [k](State& s) { BM_OursLine(s, k); })
            ->Unit(benchmark::kMicrosecond)->Repetitions(3)->ComputeStatistics("min", Fastest)->ReportAggregatesOnly();
        benchmark::RegisterBenchmark((n + "/line/FFTW").c_str(), [k](State& s) { BM_FftwLine(s, k); })
            ->Unit(benchmark::kMicrosecond)->Repetitions(3)->ComputeStatistics("min", Fastest)->ReportAggregatesOnly();
        // The iteration count is fixed at four because the batches feed on their own output;
        // letting the library choose it would remove the bound on how far the values grow or
        // shrink.
        benchmark::RegisterBenchmark((n + "/batch/ours").c_str(), [k](State& s) { BM_OursBatch(s, k); })
            ->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3)->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly();
        benchmark::RegisterBenchmark((n + "/batch/FFTW").c_str(), [k](State& s) { BM_FftwBatch(s, k); })
            ->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(3)->ComputeStatistics("min", Fastest)
            ->ReportAggregatesOnly();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool same = Compare();
    benchmark::Initialize(&argc, argv);
    Register();
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Names carry the repetition and iteration settings after the benchmark's own name.
    std::printf("\nratios ours / FFTW (target <= 1.5 for the batches), wall and processor time:\n");
    for (const char* k : kKinds) {
        for (const char* what : {"line", "batch"}) {
            const std::string n = std::string(k) + "/" + what;
            const double ours = TimeOf(reporter.times, n + "/ours"), fftw = TimeOf(reporter.times, n + "/FFTW");
            const double oursCpu = TimeOf(reporter.cpu, n + "/ours"), fftwCpu = TimeOf(reporter.cpu, n + "/FFTW");
            // All four times are checked before the divisions, so a benchmark without a result
            // leaves out its line.
            if (ours > 0 && fftw > 0 && oursCpu > 0 && fftwCpu > 0)
                std::printf("  %-14s %-5s wall: ours %9.4f ms FFTW %9.4f ms ratio %.2f | cpu: ours %9.4f ms FFTW %9.4f ms ratio %.2f\n",
                            k, what, ours, fftw, ours / fftw, oursCpu, fftwCpu, oursCpu / fftwCpu);
        }
    }
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    // The exit code reports only whether the outputs agreed within 1e-12, not whether the time
    // target was met.
    return same ? 0 : 1;
}
