// The display pipeline of a 3000 x 3000 image of 12 and of 16 stored bits against DCMTK's
// DicomImage on the same pixels: rendering through the window into 8 bits (ours under a
// parallelogram shutter, on the worker threads and on one thread; DCMTK unmasked, it has no
// shutter of its own and one thread), a window change (table rebuild and render), and the
// table rebuild alone. Memory copies of the bytes each render reads and writes give the
// memory limit. Before timing, the outputs of both are compared, and ours on one thread with
// ours on all. The goal line takes its two sides on one thread in turns.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "shell/settings_startup.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace {

constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;

// One data set: the raw values, our record and DCMTK's image of them.
struct DataSet {
    const char* name = "";
    int bitsStored = 0;
    std::vector<std::uint16_t> pixels;
    std::unique_ptr<ImageRecord> record;
    std::unique_ptr<DcmFileFormat> file;
    std::unique_ptr<DicomImage> dicom;
    int minimum = 0, maximum = 0;  // the window both use
    std::size_t shown = 0;         // pixels ours maps under the shutter; DCMTK maps every pixel
};

DataSet g_data[2];
std::vector<std::uint8_t> g_dcmtkOut(kPixels);

// Smooth anatomy-like gradients with some noise, within the stored bits.
std::vector<std::uint16_t> MakePixels(int bitsStored) {
    std::vector<std::uint16_t> p(kPixels);
    const double top = std::ldexp(1.0, bitsStored) - 1;
    std::uint32_t noise = 12345;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 0.5 + 0.3 * std::sin(x / 210.0) * std::cos(y / 170.0) + 0.1 * std::sin((x + 2 * y) / 23.0) +
                             0.04 * ((noise >> 16) / 65535.0 - 0.5);
            p[static_cast<std::size_t>(y) * kSize + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * top);
        }
    }
    return p;
}

// Our record: raw buffer, 8-bit display image, a linear window with higher values brighter,
// and a slanted parallelogram shutter over the middle of the image.
void MakeRecord(DataSet* d) {
    d->record = std::make_unique<ImageRecord>();
    ImageRecord* r = d->record.get();
    document::InitImageRecord(r);
    r->width = r->height = r->tileWidth = r->tileHeight = kSize;
    r->bitsStored = static_cast<std::uint16_t>(d->bitsStored);
    r->inversionWord = 65535;
    r->windowMinimum = d->minimum;
    r->windowMaximum = d->maximum;
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(kPixels * sizeof(std::uint16_t)));
    std::memcpy(r->rawBuffer, d->pixels.data(), kPixels * sizeof(std::uint16_t));
    imaging::CreateImage(kSize, kSize, 8, &r->displayImage);
    r->parallelograms[0].p[0] = {300, 400};
    r->parallelograms[0].p[1] = {2500, 200};
    r->parallelograms[0].p[2] = {2700, 2600};
    r->parallelogramCount = 1;
    kvbench::Require(view::BuildDisplayLut(r), "display table");
}

void MakeDicom(DataSet* d) {
    d->file = std::make_unique<DcmFileFormat>();
    DcmDataset* ds = d->file->getDataset();
    ds->putAndInsertUint16(DCM_Rows, kSize);
    ds->putAndInsertUint16(DCM_Columns, kSize);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(d->bitsStored));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(d->bitsStored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertUint16Array(DCM_PixelData, d->pixels.data(), static_cast<unsigned long>(kPixels));
    d->dicom = std::make_unique<DicomImage>(d->file.get(), EXS_LittleEndianExplicit);
}

// DICOM's linear window whose ends are our window minimum and maximum.
void SetDicomWindow(DicomImage* image, int minimum, int maximum) {
    const double width = maximum - minimum + 1;
    image->setWindow(minimum + 0.5 + (maximum - minimum) / 2.0, width);
}

bool RenderDicom(DataSet* d) {
    return d->dicom->getOutputData(g_dcmtkOut.data(), kPixels, 8) != 0;
}

int RenderOurs(DataSet* d, bool masked) {
    shell::ToolWindows.rectangleShutter = masked ? 1 : 0;
    return view::RenderDisplayImage(d->record.get());
}

// Our output against DCMTK's where the shutter shows the image.
bool Compare(DataSet* d) {
    SetDicomWindow(d->dicom.get(), d->minimum, d->maximum);
    if (RenderOurs(d, true) != 0 || !RenderDicom(d)) {
        std::printf("%s: rendering failed\n", d->name);
        return false;
    }
    imaging::ImageBits bits;
    imaging::GetImageBits(d->record->displayImage, &bits);
    const std::uint8_t* mask = d->record->shutterMask;
    int maxDiff = 0;
    std::size_t differing = 0, shown = 0, leaked = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kSize + x;
            const int ours = bits.Row(y)[x];
            if (!mask[i]) {
                leaked += ours != 0;
                continue;
            }
            ++shown;
            const int diff = std::abs(ours - g_dcmtkOut[i]);
            maxDiff = std::max(maxDiff, diff);
            differing += diff != 0;
        }
    }
    d->shown = shown;
    std::printf("%s: %zu pixels shown, %zu differ from DCMTK (at most by %d), %zu hidden pixels not black\n", d->name,
                shown, differing, maxDiff, leaked);

    // The row bands of the worker threads change no byte.
    std::vector<std::uint8_t> threaded(kPixels);
    for (int y = 0; y < kSize; ++y) std::memcpy(&threaded[static_cast<std::size_t>(y) * kSize], bits.Row(y), kSize);
    imaging::SetProcessingThreadCount(1);
    RenderOurs(d, true);
    imaging::SetProcessingThreadCount(0);
    std::size_t threadDiffers = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) threadDiffers += bits.Row(y)[x] != threaded[static_cast<std::size_t>(y) * kSize + x];
    std::printf("%s: %d threads and one thread differ in %zu pixels\n", d->name, imaging::ProcessingThreadCount(),
                threadDiffers);
    return maxDiff <= 1 && leaked == 0 && shown > kPixels / 4 && shown < kPixels && threadDiffers == 0;
}

// --- Benchmarks ---

void BM_Memcpy(benchmark::State& state, int bytesPerPixel) {
    const std::size_t bytes = static_cast<std::size_t>(bytesPerPixel) * kPixels;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void BM_Render(benchmark::State& state, int set, bool masked, int threads = 0) {
    DataSet* d = &g_data[set];
    imaging::SetProcessingThreadCount(threads);
    RenderOurs(d, masked);  // the shutter is made once per image
    for (auto _ : state) benchmark::DoNotOptimize(RenderOurs(d, masked));
    imaging::SetProcessingThreadCount(0);
}

void BM_RenderDcmtk(benchmark::State& state, int set) {
    DataSet* d = &g_data[set];
    SetDicomWindow(d->dicom.get(), d->minimum, d->maximum);
    for (auto _ : state) benchmark::DoNotOptimize(RenderDicom(d));
}

// A window change: the window moves by one step each time, the table is rebuilt and the image
// rendered.
void BM_WindowChange(benchmark::State& state, int set) {
    DataSet* d = &g_data[set];
    ImageRecord* r = d->record.get();
    RenderOurs(d, true);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) & 15;
        r->windowMinimum = d->minimum + step;
        benchmark::DoNotOptimize(view::BuildDisplayLut(r));
        benchmark::DoNotOptimize(view::RenderDisplayImage(r));
    }
    r->windowMinimum = d->minimum;
    kvbench::Require(view::BuildDisplayLut(r), "display table");
}

void BM_WindowChangeDcmtk(benchmark::State& state, int set) {
    DataSet* d = &g_data[set];
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) & 15;
        SetDicomWindow(d->dicom.get(), d->minimum + step, d->maximum);
        benchmark::DoNotOptimize(RenderDicom(d));
    }
}

// The whole 16-bit range as the window, so that every entry is computed.
void BM_BuildTable(benchmark::State& state, int curve) {
    ImageRecord r;
    document::InitImageRecord(&r);
    r.curveType = static_cast<std::uint8_t>(curve);
    r.shift = 500;
    r.slope = 800;
    for (auto _ : state) benchmark::DoNotOptimize(view::BuildDisplayLut(&r));
    document::ReleaseImageRecord(&r);
}

void BM_BuildMask(benchmark::State& state) {
    ImageRecord* r = g_data[0].record.get();
    for (auto _ : state) {
        std::free(r->shutterMask);
        r->shutterMask = nullptr;
        benchmark::DoNotOptimize(RenderOurs(&g_data[0], true));
    }
}

using kvbench::Fastest;

// The goal's two sides on one thread, taking turns: rounds of a few renders of ours, then as
// many of DCMTK's, each side's fastest round per render. A slow spell of a shared machine then
// falls on both sides alike, not on one side's block of repetitions.
constexpr int kTurnRounds = 15, kRendersARound = 5;

void RenderInTurns(DataSet* d, kvbench::Best* ours, kvbench::Best* dcmtk) {
    imaging::SetProcessingThreadCount(1);
    SetDicomWindow(d->dicom.get(), d->minimum, d->maximum);
    RenderOurs(d, true);
    const auto timed = [](kvbench::Best* best, const auto& render) {
        best->Keep(kvbench::Measure([&] {
                       for (int i = 0; i < kRendersARound; ++i) render();
                   }),
                   kRendersARound);
    };
    for (int round = 0; round < kTurnRounds; ++round) {
        timed(ours, [d] { benchmark::DoNotOptimize(RenderOurs(d, true)); });
        timed(dcmtk, [d] { benchmark::DoNotOptimize(RenderDicom(d)); });
    }
    imaging::SetProcessingThreadCount(0);
}

void Register() {
    using benchmark::kMillisecond;
    using benchmark::State;
    benchmark::RegisterBenchmark("Memcpy/3bytesPerPixel", [](State& s) { BM_Memcpy(s, 3); })->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("Memcpy/4bytesPerPixel", [](State& s) { BM_Memcpy(s, 4); })->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    for (int i = 0; i < 2; ++i) {
        const std::string n = g_data[i].name;
        benchmark::RegisterBenchmark(("Render/" + n + "/ours/masked").c_str(), [i](State& s) { BM_Render(s, i, true); })
            ->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark(("Render/" + n + "/ours/masked/1thread").c_str(),
                                     [i](State& s) { BM_Render(s, i, true, 1); })
            ->Unit(kMillisecond)->Repetitions(3)->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark(("Render/" + n + "/ours/unmasked").c_str(), [i](State& s) { BM_Render(s, i, false); })
            ->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark(("Render/" + n + "/DCMTK/unmasked").c_str(), [i](State& s) { BM_RenderDcmtk(s, i); })
            ->Unit(kMillisecond)->Repetitions(3)->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark(("WindowChange/" + n + "/ours/masked").c_str(), [i](State& s) { BM_WindowChange(s, i); })
            ->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark(("WindowChange/" + n + "/DCMTK/unmasked").c_str(),
                                     [i](State& s) { BM_WindowChangeDcmtk(s, i); })
            ->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    }
    benchmark::RegisterBenchmark("BuildTable/linear", [](State& s) { BM_BuildTable(s, 0); })->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BuildTable/S-curve", [](State& s) { BM_BuildTable(s, 1); })->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark("BuildMask/parallelogram", BM_BuildMask)->Unit(kMillisecond)->ComputeStatistics("min", Fastest);
}


}  // namespace

int main(int argc, char** argv) {
    g_data[0].name = "12bit";
    g_data[0].bitsStored = 12;
    g_data[0].minimum = 600;
    g_data[0].maximum = 3500;
    g_data[1].name = "16bit";
    g_data[1].bitsStored = 16;
    g_data[1].minimum = 9000;
    g_data[1].maximum = 56000;
    bool same = true;
    for (DataSet& d : g_data) {
        d.pixels = MakePixels(d.bitsStored);
        MakeRecord(&d);
        MakeDicom(&d);
        if (!d.dicom || d.dicom->getStatus() != EIS_Normal) {
            std::fprintf(stderr, "DCMTK cannot take the %s image\n", d.name);
            return 1;
        }
        same = Compare(&d) && same;
    }

    benchmark::Initialize(&argc, argv);
    Register();
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto t = [&](const std::string& name) { return kvbench::TimeOf(reporter.times, name); };
    auto ratio = [&](const char* label, double a, double b) {
        if (a > 0 && b > 0) std::printf("  %-58s %.2f\n", label, a / b);
    };
    std::printf("\nratios (below 1: ours is faster):\n");
    for (const DataSet& d : g_data) {
        const std::string n = d.name;
        std::printf("%s (ours %.2f ms masked, %.2f ms masked on one thread, %.2f ms unmasked; DCMTK %.2f ms unmasked):\n",
                    d.name, t("Render/" + n + "/ours/masked"), t("Render/" + n + "/ours/masked/1thread"),
                    t("Render/" + n + "/ours/unmasked"), t("Render/" + n + "/DCMTK/unmasked"));
        ratio("ours masked / DCMTK unmasked (target <= 0.5)", t("Render/" + n + "/ours/masked"),
              t("Render/" + n + "/DCMTK/unmasked"));
        ratio("ours masked on one thread / DCMTK unmasked", t("Render/" + n + "/ours/masked/1thread"),
              t("Render/" + n + "/DCMTK/unmasked"));
        // Both on one thread: the processor time leaves out what other programs held the core.
        ratio("the same in processor time", kvbench::TimeOf(reporter.cpu, "Render/" + n + "/ours/masked/1thread"),
              kvbench::TimeOf(reporter.cpu, "Render/" + n + "/DCMTK/unmasked"));
        ratio("ours masked / memcpy of its 4 bytes per pixel (target <= 2)", t("Render/" + n + "/ours/masked"),
              t("Memcpy/4bytesPerPixel"));
        ratio("ours unmasked / memcpy of its 3 bytes per pixel", t("Render/" + n + "/ours/unmasked"), t("Memcpy/3bytesPerPixel"));
        ratio("DCMTK unmasked / memcpy of its 3 bytes per pixel", t("Render/" + n + "/DCMTK/unmasked"), t("Memcpy/3bytesPerPixel"));
        ratio("window change: ours masked / DCMTK unmasked", t("WindowChange/" + n + "/ours/masked"),
              t("WindowChange/" + n + "/DCMTK/unmasked"));
    }
    // On one thread each, per pixel mapped: ours maps the pixels the shutter shows, DCMTK every
    // pixel, so DCMTK's time is counted for the pixels both map.
    {
        DataSet& d = g_data[0];
        const double share = static_cast<double>(d.shown) / static_cast<double>(kPixels);
        kvbench::Best ours, dcmtk;
        RenderInTurns(&d, &ours, &dcmtk);
        std::printf("\nrender one thread: 3000x3000 12 bits, ours under the shutter (%zu of %zu pixels mapped), "
                    "DCMTK's time counted for those pixels (x %.3f); ours %.2f ms, DCMTK %.2f ms (processor), "
                    "fastest of %d rounds of %d renders each\n",
                    d.shown, kPixels, share, ours.cpuMs, dcmtk.cpuMs, kTurnRounds, kRendersARound);
        kvbench::PrintGoal("render one thread", ours.ms, ours.cpuMs, dcmtk.ms * share, dcmtk.cpuMs * share, 0.8,
                           kvbench::GoalBasis::Processor, same);
    }
    std::printf("table rebuild: linear %.3f ms (target < 1 ms), S-curve %.3f ms\n", t("BuildTable/linear"),
                t("BuildTable/S-curve"));
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    return same ? 0 : 1;
}
