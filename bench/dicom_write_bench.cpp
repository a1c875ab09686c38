// Writing a 3000 x 3000 16-bit X-ray as a DICOM file: WriteDicomFile (value preparation, groups
// and pixel data through our element stream, a temporary renamed over the name) against DCMTK's
// DcmFileFormat::saveFile of the same data set in explicit VR little endian. Before timing, both
// files are read back with DCMTK and their pixel data compared.
//
// Ours syncs the patient's file and its folder before it says the file is written; saveFile does
// not. The sync is timed on its own line and taken out of ours for the goal.
//
// Run on one core, e.g. taskset -c 2 ./dicom_write_bench
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include "dicom/dicom_write.h"
#include "document/image_record.h"
#include "platform/whole_file.h"
#include "shell/settings_startup.h"

namespace {

constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;

std::string g_ours, g_theirs;
DcmFileFormat* g_dataset = nullptr;

void FillRecord(ImageRecord* r) {
    r->width = r->height = kSize;
    r->xray = 1;
    std::strcpy(r->device, "DX");
    std::strcpy(r->imageTimeStamp, "1541340511");
    std::strcpy(r->surname, "Muster");
    std::strcpy(r->firstName, "Max");
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(kPixels * 2));
    std::uint32_t noise = 12345;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 0.5 + 0.3 * std::sin(x / 210.0) * std::cos(y / 170.0) + 0.02 * ((noise >> 16) / 65536.0 - 0.5);
            r->rawBuffer[static_cast<std::size_t>(y) * kSize + x] = static_cast<std::uint16_t>(std::lround(v * 60000));
        }
    r->windowMinimum = 1000;
    r->windowMaximum = 50000;
    r->windowWidth = 49000;
    r->windowCentre = 25500;
}

bool Ours(ImageRecord* record) { return dicom::WriteDicomFile(g_ours.c_str(), record, 16, 0, 0) == 0; }

bool Dcmtk() {
    return g_dataset->saveFile(g_theirs.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_withGL).good();
}

using kvbench::Best;

constexpr int kRounds = 40;

struct Times {
    Best ours, sync, dcmtk;
};

// Ours and DCMTK in turns, a write each a round; ours without the sync of its commit, which is
// kept apart. False when a write fails.
bool TimeInTurns(ImageRecord* record, Times* times) {
    bool done = true;
    for (int round = 0; round < kRounds; ++round) {
        const platform::WholeFileSyncTime before = platform::WholeFileSyncTotals();
        bool written = false;
        const kvbench::Span ours = kvbench::Measure([&] { written = Ours(record); });
        const platform::WholeFileSyncTime after = platform::WholeFileSyncTotals();
        const double syncMs = static_cast<double>(after.wallNs - before.wallNs) / 1e6;
        const double syncCpuMs = static_cast<double>(after.processorNs - before.processorNs) / 1e6;
        if (written) {
            times->ours.Keep(ours.ms - syncMs, ours.cpuMs - syncCpuMs);
            times->sync.Keep(syncMs, syncCpuMs);
        }
        bool saved = false;
        const kvbench::Span theirs = kvbench::Measure([&] { saved = Dcmtk(); });
        if (saved) times->dcmtk.Keep(theirs);
        done = done && written && saved;
    }
    return done;
}

bool SamePixels() {
    DcmFileFormat a, b;
    if (a.loadFile(g_ours.c_str()).bad() || b.loadFile(g_theirs.c_str()).bad()) return false;
    const Uint16 *pa = nullptr, *pb = nullptr;
    unsigned long na = 0, nb = 0;
    a.getDataset()->findAndGetUint16Array(DCM_PixelData, pa, &na);
    b.getDataset()->findAndGetUint16Array(DCM_PixelData, pb, &nb);
    return pa && pb && na == kPixels && nb == kPixels && std::memcmp(pa, pb, kPixels * 2) == 0;
}

}  // namespace

int main() {
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    g_ours = folder + "/bench-write-ours.dcm";
    g_theirs = folder + "/bench-write-dcmtk.dcm";
    shell::Output.noLut = 1;
    auto record = std::make_unique<ImageRecord>();
    document::InitImageRecord(record.get());
    FillRecord(record.get());
    // DCMTK writes the very data set ours wrote, held in memory.
    if (dicom::WriteDicomFile(g_ours.c_str(), record.get(), 16, 0, 0) != 0) {
        std::fprintf(stderr, "cannot write the input file\n");
        return 1;
    }
    DcmFileFormat dataset;
    if (dataset.loadFile(g_ours.c_str()).bad() || dataset.loadAllDataIntoMemory().bad()) return 1;
    g_dataset = &dataset;
    if (dataset.saveFile(g_theirs.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_withGL).bad()) return 1;
    const bool same = SamePixels();
    std::printf("pixel data of both files %s\n", same ? "agree" : "DIFFER");

    Times t;
    const bool timed = TimeInTurns(record.get(), &t);
    if (!timed) std::printf("a write failed while timed\n");
    std::printf("Write/16bit: ours %.1f ms wall %.1f ms processor, DCMTK %.1f ms wall %.1f ms processor (fastest of "
                "%d rounds)\n",
                t.ours.ms, t.ours.cpuMs, t.dcmtk.ms, t.dcmtk.cpuMs, kRounds);
    std::printf("sync of patient data (ours only, not in the goal): %.1f ms wall %.1f ms processor\n", t.sync.ms,
                t.sync.cpuMs);
    kvbench::PrintGoal("DICOM write 16-bit", t.ours.ms, t.ours.cpuMs, t.dcmtk.ms, t.dcmtk.cpuMs, 1.1,
                       kvbench::GoalBasis::Processor, same && timed);
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    document::ReleaseImageRecord(record.get());
    std::remove(g_ours.c_str());
    std::remove(g_theirs.c_str());
    return same && timed ? 0 : 1;
}
