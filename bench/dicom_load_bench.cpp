// Loading a 3000 x 3000 12-bit DICOM image, uncompressed, JPEG lossless (first-order prediction,
// the syntax most stored images have) and JPEG-LS lossless,
// into the image record (LoadDicomImage: parse, render into the raw buffer, histogram, window,
// display table and shown image) against DCMTK alone on the same file (loadFile, DicomImage,
// getOutputData at 16 bits: its cheapest way to the stored values).
//
// Our load counts and maps on the processing worker threads; DCMTK runs on one. Each file is
// timed twice for ours, on the threads and on one thread, both against DCMTK; processor time
// counts every thread of the process. The three take turns, a load each in every round, and each
// keeps its fastest wall and processor time: a burst of the shared machine's load that fell on
// one side's block of repetitions alone would move a ratio by a quarter.
//
// Outputs agree when, for each file, the raw buffer holds DCMTK's stored value for every pixel,
// the histogram counts exactly those values, and the shown image is within one grey level of
// DCMTK's picture in the file's window (getOutputData at 8 bits).
#include <benchmark/benchmark.h>

#include "bench/bench_dicom.h"
#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpeg/djencode.h"
#include "dcmtk/dcmjpeg/djrplol.h"
#include "dcmtk/dcmjpls/djencode.h"
#include "dcmtk/dcmjpls/djrparam.h"

#include "dicom/dicom_load.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_heap.h"
#include "imaging/parallel.h"
#include "platform/paths.h"

namespace {

constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;

struct Input {
    const char* name;
    std::string path;
};
Input g_inputs[3] = {{"uncompressed", ""}, {"jpeg-lossless", ""}, {"jpeg-ls", ""}};

// A DX image, not CR: the loader marks a CR image's record as an X-ray.
bool WriteInputs(const std::string& folder) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_DigitalXRayImageStorageForPresentation);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "DX");
    kvbench::PutAnatomyImage(ds, kSize);
    g_inputs[0].path = folder + "/bench-uncompressed.dcm";
    g_inputs[1].path = folder + "/bench-jpeg-lossless.dcm";
    g_inputs[2].path = folder + "/bench-jpeg-ls.dcm";
    if (file.saveFile(g_inputs[0].path.c_str(), EXS_LittleEndianExplicit).bad()) return false;
    DJ_RPLossless lossless(1, 0);
    if (ds->chooseRepresentation(EXS_JPEGProcess14SV1, &lossless).bad()) return false;
    if (file.saveFile(g_inputs[1].path.c_str(), EXS_JPEGProcess14SV1).bad()) return false;
    DJLSRepresentationParameter lsLossless(2, OFTrue);
    return ds->chooseRepresentation(EXS_JPEGLSLossless, &lsLossless).good() &&
           file.saveFile(g_inputs[2].path.c_str(), EXS_JPEGLSLossless).good();
}

// DCMTK alone: the file into a 16-bit buffer; bits 8: the picture in the file's window.
template <typename T>
bool DcmtkLoad(const std::string& path, std::vector<T>* out, int bits = 16) {
    auto* file = new DcmFileFormat;
    if (file->loadFile(path.c_str()).bad()) {
        delete file;
        return false;
    }
    DicomImage image(file, file->getDataset()->getOriginalXfer(), CIF_TakeOverExternalDataset);
    if (image.getStatus() != EIS_Normal) return false;
    if (bits == 8 && !image.setWindow(0)) return false;
    out->resize(kPixels);
    return image.getOutputData(out->data(), kPixels * sizeof(T), bits) != 0;
}

bool OursLoad(const std::string& path, ImageRecord* record) {
    return dicom::LoadDicomImage(path.c_str(), record) == dicom::kDicomOk;
}

using kvbench::Best;

constexpr int kRounds = 7;

struct Times {
    Best ours, oursOne, dcmtk;
};

// Ours on the threads, ours on one thread and DCMTK, one load each a round. False when a load
// fails.
bool TimeInTurns(const Input& input, Times* times) {
    auto record = std::make_unique<ImageRecord>();
    document::InitImageRecord(record.get());
    std::vector<Uint16> out;
    bool done = true;
    for (int round = 0; round < kRounds; ++round)
        for (int side = 0; side < 3; ++side) {
            if (side < 2) imaging::SetProcessingThreadCount(side == 0 ? 0 : 1);
            bool loaded = false;
            const kvbench::Span span = kvbench::Measure(
                [&] { loaded = side < 2 ? OursLoad(input.path, record.get()) : DcmtkLoad(input.path, &out); });
            benchmark::DoNotOptimize(record->rawBuffer);
            benchmark::DoNotOptimize(out.data());
            Best* best[3] = {&times->ours, &times->oursOne, &times->dcmtk};
            if (loaded) best[side]->Keep(span);
            done = done && loaded;
        }
    imaging::SetProcessingThreadCount(0);
    document::ReleaseImageRecord(record.get());
    return done;
}

// DCMTK's 16-bit output moves the 12 stored bits to the top of the 16; ours keeps the stored
// values. Both must name the same stored value for every pixel, our histogram must count
// DCMTK's values, and our shown image be DCMTK's windowed picture within one grey level.
bool Compare(const Input& input) {
    std::vector<Uint16> reference;
    std::vector<Uint8> windowed;
    auto record = std::make_unique<ImageRecord>();
    document::InitImageRecord(record.get());
    bool same = DcmtkLoad(input.path, &reference) && DcmtkLoad(input.path, &windowed, 8) &&
                OursLoad(input.path, record.get());
    std::size_t differ = 0, counts = 0;
    int shownDiffer = 256;
    if (same) {
        const ImageRecord& r = *record;
        std::vector<std::uint32_t> histogram(kDisplayTableEntries, 0);
        for (std::size_t i = 0; i < kPixels; ++i) {
            ++histogram[reference[i] >> 4];
            const long scaled = static_cast<long>(r.rawBuffer[i]) << 4;
            if (scaled != reference[i] && differ++ < 5)
                std::printf("  pixel %zu: ours %u, DCMTK %u\n", i, r.rawBuffer[i], reference[i]);
        }
        for (int v = 0; v < kDisplayTableEntries; ++v) counts += histogram[v] != r.histogram[v];
        imaging::ImageBits shown;
        if (imaging::GetImageBits(r.displayImage, &shown) == imaging::kOk && shown.width == kSize &&
            shown.height == kSize && shown.bitsPerPixel == 8) {
            shownDiffer = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    shownDiffer = std::max(
                        shownDiffer, std::abs(int(shown.Row(y)[x]) - int(windowed[static_cast<std::size_t>(y) * kSize + x])));
        }
        std::printf("%s: %zu pixels compared, %zu differ; histogram: %zu of %d counts differ; shown image against "
                    "DCMTK's window: max difference %d\n",
                    input.name, kPixels, differ, counts, kDisplayTableEntries, shownDiffer);
    } else {
        std::printf("%s: loading failed\n", input.name);
    }
    document::ReleaseImageRecord(record.get());
    return same && differ == 0 && counts == 0 && shownDiffer <= 1;
}

}  // namespace

int main() {
    // Both loads meet the allocator as the program sets it up (app/main.cpp): large buffers come
    // from the heap and stay there, so the figures are the steady state of repeated loads.
    imaging::KeepImageBuffersInHeap();
    DJDecoderRegistration::registerCodecs();
    DJEncoderRegistration::registerCodecs();
    DJLSEncoderRegistration::registerCodecs();
    dicom::RegisterJpegLsDecoder();
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    if (!WriteInputs(folder)) {
        std::fprintf(stderr, "cannot write the input files\n");
        return 1;
    }
    bool same = true;
    for (const Input& input : g_inputs) same = Compare(input) && same;

    std::printf("\nratios (below 1: ours is faster):\n");
    for (const Input& input : g_inputs) {
        Times t;
        if (!TimeInTurns(input, &t)) {
            std::printf("%s: a load failed while timed\n", input.name);
            same = false;
        }
        std::printf("Load/%s: ours %.1f ms wall %.1f ms processor, one thread %.1f ms, DCMTK %.1f ms wall %.1f ms "
                    "processor (fastest of %d rounds)\n",
                    input.name, t.ours.ms, t.ours.cpuMs, t.oursOne.ms, t.dcmtk.ms, t.dcmtk.cpuMs, kRounds);
        if (std::string(input.name) == "jpeg-lossless") {
            // Both times must hold: one line judged on each.
            for (const kvbench::GoalBasis basis : {kvbench::GoalBasis::Wall, kvbench::GoalBasis::Processor}) {
                kvbench::PrintGoal("JPEG lossless load", t.ours.ms, t.ours.cpuMs, t.dcmtk.ms, t.dcmtk.cpuMs, 0.8, basis,
                                   same);
                kvbench::PrintGoal("JPEG lossless load, one thread", t.oursOne.ms, t.oursOne.cpuMs, t.dcmtk.ms,
                                   t.dcmtk.cpuMs, 0.8, basis, same);
            }
            continue;
        }
        const std::string goal = std::string("DICOM load ") + input.name;
        kvbench::PrintGoal(goal, t.ours.ms, t.ours.cpuMs, t.dcmtk.ms, t.dcmtk.cpuMs, 1.0, kvbench::GoalBasis::Wall,
                           same);
        kvbench::PrintGoal(goal + ", one thread", t.oursOne.ms, t.oursOne.cpuMs, t.dcmtk.ms, t.dcmtk.cpuMs, 1.0,
                           kvbench::GoalBasis::Processor, same);
    }
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    for (const Input& input : g_inputs) std::remove(input.path.c_str());
    return same ? 0 : 1;
}
