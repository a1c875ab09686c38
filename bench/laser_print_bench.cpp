// Writing a 4480 x 5440 8-bit film page for the laser imager: WriteLaserDicomFile against
// DCMTK's DcmFileFormat::saveFile of the same data set in implicit VR little endian. Before
// timing, both files are read back with DCMTK and their pixel data compared.
//
// Run on one core, e.g. taskset -c 2 ./laser_print_bench
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include "imaging/image.h"
#include "print/laser_print_file.h"

namespace {

// Writes one synthetic film page with two DICOM writers and compares their speed. The page is
// first written by our writer, and DCMTK loads that file as the data set it will save, so both
// write the same pixels. SamePixels then checks the two files, and the benchmarks keep overwriting
// them until main deletes them. The paths and g_dataset are globals that main must fill before the
// benchmarks run.
constexpr int kWidth = 4480, kHeight = 5440;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

std::string g_ours, g_theirs;
// Borrowed: points at a local of main, which lives until the benchmarks are done.
DcmFileFormat* g_dataset = nullptr;

imaging::ImageHandle FilmPage() {
    imaging::ImageHandle page = 0;
    imaging::CreateImage(kWidth, kHeight, 8, &page);
    std::vector<unsigned char> pixels(kPixels);
    std::uint32_t noise = 4711;
    for (std::size_t i = 0; i < kPixels; ++i) {
        noise = noise * 1664525u + 1013904223u;
        // The ramp runs from 0 to 199 across a row and the top four noise bits add 0 to 15, so the
        // sum, 214 at most, fits a byte.
        pixels[i] = static_cast<unsigned char>((i % kWidth) * 200 / kWidth + (noise >> 28));
    }
    // The corners are inclusive, hence the - 1: the rectangle covers all 4480 x 5440 pixels.
    imaging::WritePixelRect(page, imaging::Rect{0, 0, kWidth - 1, kHeight - 1}, pixels.data());
    return page;
}

void BM_Ours(benchmark::State& state, imaging::ImageHandle page) {
    for (auto _ : state)
        if (print::WriteLaserDicomFile(g_ours.c_str(), page) != 0) state.SkipWithError("write failed");
}

void BM_Dcmtk(benchmark::State& state) {
    for (auto _ : state)
        if (g_dataset->saveFile(g_theirs.c_str(), EXS_LittleEndianImplicit, EET_ExplicitLength, EGL_withGL).bad())
            state.SkipWithError("save failed");
}

bool SamePixels() {
    DcmFileFormat a, b;
    if (a.loadFile(g_ours.c_str()).bad() || b.loadFile(g_theirs.c_str()).bad()) return false;
    const Uint8 *pa = nullptr, *pb = nullptr;
    unsigned long na = 0, nb = 0;
    a.getDataset()->findAndGetUint8Array(DCM_PixelData, pa, &na);
    b.getDataset()->findAndGetUint8Array(DCM_PixelData, pb, &nb);
    // Pointers and lengths are tested before memcmp, so a file without pixel data gives false. The
    // pointers refer to memory of a and b and hold only while those exist.
    return pa && pb && na == kPixels && nb == kPixels && std::memcmp(pa, pb, kPixels) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    g_ours = folder + "/bench-laser-ours.dcm";
    g_theirs = folder + "/bench-laser-dcmtk.dcm";
    const imaging::ImageHandle page = FilmPage();
    // DCMTK writes the very data set ours wrote, held in memory.
    if (print::WriteLaserDicomFile(g_ours.c_str(), page) != 0) {
        std::fprintf(stderr, "cannot write the input file\n");
        return 1;
    }
    DcmFileFormat dataset;
    // DCMTK may leave large values in the file and read them on demand. Loading them all keeps
    // that reading out of the timed saves and independent of the file, which BM_Ours rewrites.
    if (dataset.loadFile(g_ours.c_str()).bad() || dataset.loadAllDataIntoMemory().bad()) return 1;
    g_dataset = &dataset;
    // Creates the second file once, because SamePixels runs before the benchmark that writes it.
    if (dataset.saveFile(g_theirs.c_str(), EXS_LittleEndianImplicit, EET_ExplicitLength, EGL_withGL).bad()) return 1;
    const bool same = SamePixels();
    std::printf("pixel data of both files %s\n", same ? "agree" : "DIFFER");

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("LaserFile/8bit/ours", BM_Ours, page)
        ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kvbench::Fastest);
    benchmark::RegisterBenchmark("LaserFile/8bit/DCMTK", BM_Dcmtk)
        ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", kvbench::Fastest);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = kvbench::TimeOf(reporter.times, "LaserFile/8bit/ours");
    const double dcmtk = kvbench::TimeOf(reporter.times, "LaserFile/8bit/DCMTK");
    if (ours > 0 && dcmtk > 0)
        std::printf("\nours %.1f ms, DCMTK %.1f ms, ratio %.2f (target <= 1.10)\n", ours, dcmtk, ours / dcmtk);
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    imaging::DeleteImage(page);
    std::remove(g_ours.c_str());
    std::remove(g_theirs.c_str());
    return same ? 0 : 1;
}
