// B-spline resampling on one thread: a 16-bit 3000 x 3000 image to 2000 x 2000 and an 8-bit
// 1500 x 1500 image to 3000 x 3000, with the cubic B-spline (code 3) and the cubic O-MOMS kernel
// (code 13), against ITK 5: BSplineDecompositionImageFilter (order 3) for the coefficients and
// BSplineResampleImageFunction (the BSplineInterpolateImageFunction that takes the coefficients
// as they are) evaluated at the same positions (column i at s * i, row j at s * j, s = source
// width / target width), clamped and rounded as ours. Both sides start from the integer image
// and end with the integer target. ITK has no O-MOMS kernel: code 13 is timed against the same
// cubic ITK run, for its cost only. Before timing, code 3 is compared with ITK pixel for pixel.
//
// Target: code 3 within 1 grey value of ITK; ours <= 0.5 x ITK's time.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <itkBSplineDecompositionImageFilter.h>
#include <itkBSplineResampleImageFunction.h>
#include <itkImage.h>
#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/bspline.h"
#include "imaging/parallel.h"

namespace {

struct Case {
    const char* name;
    int sourceSide, targetSide;
    int type;  // imaging::kResample16Bit or kResample8Bit
};
const Case kCases[] = {
    {"16bit_3000_to_2000", 3000, 2000, imaging::kResample16Bit},
    {"8bit_1500_to_3000", 1500, 3000, imaging::kResample8Bit},
};

// A smooth field with edges and noise: values use the whole range of the type, and the edges
// make the cubic overshoot, so the clamping is exercised too.
template <typename T>
std::vector<T> MakeSource(int side, double top) {
    std::vector<T> v(static_cast<std::size_t>(side) * side);
    std::uint32_t s = 2463534242u;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            double f = 0.5 + 0.3 * std::sin(x / 37.0) * std::cos(y / 53.0) + 0.02 * ((s % 1001) / 1000.0 - 0.5);
            if ((x / 200 + y / 300) % 2) f = f > 0.5 ? 1.0 : 0.0;
            v[static_cast<std::size_t>(y) * side + x] = static_cast<T>(std::clamp(f, 0.0, 1.0) * top);
        }
    return v;
}

const std::vector<std::uint16_t>& Source16() {
    static const std::vector<std::uint16_t> v = MakeSource<std::uint16_t>(3000, 65535.0);
    return v;
}
const std::vector<std::uint8_t>& Source8() {
    static const std::vector<std::uint8_t> v = MakeSource<std::uint8_t>(1500, 255.0);
    return v;
}
const void* SourceOf(const Case& c) {
    return c.type == imaging::kResample16Bit ? static_cast<const void*>(Source16().data())
                                                : static_cast<const void*>(Source8().data());
}
std::size_t PixelBytes(const Case& c) { return c.type == imaging::kResample16Bit ? 2 : 1; }

void RunOurs(const Case& c, int code, void* target) {
    imaging::ResampleImage(SourceOf(c), static_cast<std::uint16_t>(c.sourceSide),
                              static_cast<std::uint16_t>(c.sourceSide), target, static_cast<std::uint16_t>(c.targetSide),
                              static_cast<std::uint16_t>(c.targetSide), code, c.type);
}

// ITK: the integer image into an ITK image, coefficients, the value at every target position.
template <typename T>
void RunItkTyped(const T* source, int sourceSide, int targetSide, double top, T* target) {
    using InputImage = itk::Image<T, 2>;
    using CoefficientImage = itk::Image<double, 2>;
    auto input = InputImage::New();
    typename InputImage::RegionType region;
    region.SetSize({{static_cast<itk::SizeValueType>(sourceSide), static_cast<itk::SizeValueType>(sourceSide)}});
    input->SetRegions(region);
    input->Allocate();
    std::copy(source, source + static_cast<std::size_t>(sourceSide) * sourceSide, input->GetBufferPointer());

    using Decomposition = itk::BSplineDecompositionImageFilter<InputImage, CoefficientImage>;
    auto decomposition = Decomposition::New();
    decomposition->SetSplineOrder(3);
    decomposition->SetNumberOfWorkUnits(1);
    decomposition->SetInput(input);
    decomposition->Update();

    using Function = itk::BSplineResampleImageFunction<CoefficientImage, double>;
    auto function = Function::New();
    function->SetSplineOrder(3);
    function->SetInputImage(decomposition->GetOutput());
    const double s = static_cast<double>(sourceSide) / targetSide;
    typename Function::ContinuousIndexType index;
    for (int j = 0; j < targetSide; ++j) {
        index[1] = s * j;
        T* row = target + static_cast<std::size_t>(j) * targetSide;
        for (int i = 0; i < targetSide; ++i) {
            index[0] = s * i;
            const double v = std::clamp(function->EvaluateAtContinuousIndex(index), 0.0, top);
            row[i] = static_cast<T>(std::floor(v + 0.5));
        }
    }
}

void RunItk(const Case& c, void* target) {
    if (c.type == imaging::kResample16Bit)
        RunItkTyped(Source16().data(), c.sourceSide, c.targetSide, 65535.0, static_cast<std::uint16_t*>(target));
    else
        RunItkTyped(Source8().data(), c.sourceSide, c.targetSide, 255.0, static_cast<std::uint8_t*>(target));
}

std::vector<unsigned char> TargetBuffer(const Case& c) {
    return std::vector<unsigned char>(static_cast<std::size_t>(c.targetSide) * c.targetSide * PixelBytes(c));
}

// Largest difference between our code 3 target and ITK's, and how many pixels differ at all.
int LargestDifference(const Case& c, std::size_t* differing) {
    std::vector<unsigned char> ours = TargetBuffer(c), itk = TargetBuffer(c);
    RunOurs(c, 3, ours.data());
    RunItk(c, itk.data());
    const std::size_t n = static_cast<std::size_t>(c.targetSide) * c.targetSide;
    int largest = 0;
    *differing = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int a, b;
        if (c.type == imaging::kResample16Bit) {
            a = reinterpret_cast<const std::uint16_t*>(ours.data())[i];
            b = reinterpret_cast<const std::uint16_t*>(itk.data())[i];
        } else {
            a = ours[i];
            b = itk[i];
        }
        if (a != b) ++*differing;
        largest = std::max(largest, std::abs(a - b));
    }
    return largest;
}

}  // namespace

int main(int argc, char** argv) {
    imaging::SetProcessingThreadCount(1);
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
    itk::MultiThreaderBase::SetGlobalMaximumNumberOfThreads(1);

    bool agree = true;
    for (const Case& c : kCases) {
        std::size_t differing = 0;
        const int largest = LargestDifference(c, &differing);
        std::printf("%s, code 3 against ITK: largest difference %d grey value(s), %zu pixels differ: %s\n", c.name,
                    largest, differing, largest <= 1 ? "agree" : "DIFFER");
        agree = agree && largest <= 1;
    }

    benchmark::Initialize(&argc, argv);
    for (const Case& c : kCases) {
        for (int code : {3, 13}) {
            benchmark::RegisterBenchmark((std::string("resample/") + c.name + "/ours_code_" + std::to_string(code)).c_str(),
                                         [&c, code](benchmark::State& state) {
                                             std::vector<unsigned char> target = TargetBuffer(c);
                                             for (auto _ : state) {
                                                 RunOurs(c, code, target.data());
                                                 benchmark::DoNotOptimize(target.data());
                                             }
                                         })
                ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
                ->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
        }
        benchmark::RegisterBenchmark((std::string("resample/") + c.name + "/ITK_order_3").c_str(),
                                     [&c](benchmark::State& state) {
                                         std::vector<unsigned char> target = TargetBuffer(c);
                                         for (auto _ : state) {
                                             RunItk(c, target.data());
                                             benchmark::DoNotOptimize(target.data());
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
            ->ComputeStatistics("min", kvbench::Fastest)->ReportAggregatesOnly(true);
    }
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    for (const Case& c : kCases) {
        const std::string base = std::string("resample/") + c.name + "/";
        const double itk = kvbench::TimeOf(reporter.times, base + "ITK_order_3");
        if (itk <= 0) continue;
        for (int code : {3, 13}) {
            const double ours = kvbench::TimeOf(reporter.times, base + "ours_code_" + std::to_string(code));
            std::printf("%s code %d: ours %.1f ms, ITK %.1f ms, ratio %.3f (target <= 0.5)\n", c.name, code, ours, itk,
                        ours / itk);
        }
    }
    return agree ? 0 : 1;
}
