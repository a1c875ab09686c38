// Loading a 3000 x 3000 12-bit DICOM image, uncompressed and JPEG lossless, into the image
// record (LoadDicomImage: parse, render into the raw buffer, histogram, window, display
// table and shown image) against DCMTK alone on the same file (loadFile, DicomImage,
// getOutputData at 16 bits). Before timing, the raw buffer is compared with DCMTK's output.
//
// A plain uncompressed file is read straight into the raw buffer and counted and mapped on the
// processing worker threads; DCMTK runs on one. Run unpinned for the time a user waits; pinned
// to one core (taskset -c 2 ./dicom_load_bench) for the work of one thread.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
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

#include "dicom/dicom_load.h"
#include "document/image_record.h"
#include "platform/paths.h"

namespace {

constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;

struct Input {
    const char* name;
    std::string path;
};
Input g_inputs[2] = {{"uncompressed", ""}, {"jpeg-lossless", ""}};

std::vector<Uint16> MakePixels() { return kvbench::AnatomyPixels12(kSize); }

bool WriteInputs(const std::string& folder) {
    const std::vector<Uint16> pixels = MakePixels();
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_DigitalXRayImageStorageForPresentation);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "DX");
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, kSize);
    ds->putAndInsertUint16(DCM_Columns, kSize);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_WindowCenter, "2048");
    ds->putAndInsertString(DCM_WindowWidth, "3000");
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(kPixels));
    g_inputs[0].path = folder + "/bench-uncompressed.dcm";
    g_inputs[1].path = folder + "/bench-jpeg-lossless.dcm";
    if (file.saveFile(g_inputs[0].path.c_str(), EXS_LittleEndianExplicit).bad()) return false;
    DJ_RPLossless lossless(1, 0);
    if (ds->chooseRepresentation(EXS_JPEGProcess14SV1, &lossless).bad()) return false;
    return file.saveFile(g_inputs[1].path.c_str(), EXS_JPEGProcess14SV1).good();
}

// DCMTK alone: the file into a 16-bit buffer.
bool DcmtkLoad(const std::string& path, std::vector<Uint16>* out) {
    auto* file = new DcmFileFormat;
    if (file->loadFile(path.c_str()).bad()) {
        delete file;
        return false;
    }
    DicomImage image(file, file->getDataset()->getOriginalXfer(), CIF_TakeOverExternalDataset);
    if (image.getStatus() != EIS_Normal) return false;
    out->resize(kPixels);
    return image.getOutputData(out->data(), kPixels * 2, 16) != 0;
}

using kvbench::Fastest;

bool OursLoad(const std::string& path, ImageRecord* record) {
    return dicom::LoadDicomImage(path.c_str(), record) == dicom::kDicomOk;
}

void BM_Ours(benchmark::State& state, const Input* input) {
    auto record = std::make_unique<ImageRecord>();
    document::InitImageRecord(record.get());
    for (auto _ : state) {
        if (!OursLoad(input->path, record.get())) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(record->rawBuffer);
    }
    document::ReleaseImageRecord(record.get());
}

void BM_Dcmtk(benchmark::State& state, const Input* input) {
    std::vector<Uint16> out;
    for (auto _ : state) {
        if (!DcmtkLoad(input->path, &out)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(out.data());
    }
}

// DCMTK's 16-bit output moves the 12 stored bits to the top of the 16; ours keeps the stored
// values. Both must name the same stored value for every pixel.
bool Compare(const Input& input) {
    std::vector<Uint16> reference;
    auto record = std::make_unique<ImageRecord>();
    document::InitImageRecord(record.get());
    bool same = DcmtkLoad(input.path, &reference) && OursLoad(input.path, record.get());
    std::size_t differ = 0;
    if (same) {
        for (std::size_t i = 0; i < kPixels; ++i) {
            const long scaled = static_cast<long>(record->rawBuffer[i]) << 4;
            if (scaled != reference[i] && differ++ < 5)
                std::printf("  pixel %zu: ours %u, DCMTK %u\n", i, record->rawBuffer[i], reference[i]);
        }
        std::printf("%s: %zu pixels compared, %zu differ\n", input.name, kPixels, differ);
    } else {
        std::printf("%s: loading failed\n", input.name);
    }
    document::ReleaseImageRecord(record.get());
    return same && differ == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both loads meet the allocator alike. By default glibc moves its threshold for mapping
    // large blocks after each one freed, so a run's history decided whether the next load's
    // buffers came back warm from the heap or as fresh pages (which cost most of a load on a
    // virtual machine). Fixed, every large buffer comes from the heap and stays there: the
    // figures are the steady state of repeated loads for both.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    DJDecoderRegistration::registerCodecs();
    DJEncoderRegistration::registerCodecs();
    const std::string folder = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    if (!WriteInputs(folder)) {
        std::fprintf(stderr, "cannot write the input files\n");
        return 1;
    }
    bool same = true;
    for (const Input& input : g_inputs) same = Compare(input) && same;

    benchmark::Initialize(&argc, argv);
    for (const Input& input : g_inputs) {
        benchmark::RegisterBenchmark((std::string("Load/") + input.name + "/ours").c_str(), BM_Ours, &input)
            ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
        benchmark::RegisterBenchmark((std::string("Load/") + input.name + "/DCMTK").c_str(), BM_Dcmtk, &input)
            ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
    }
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto t = [&](const std::string& name) { return reporter.times[name]; };
    std::printf("\nratios (below 1: ours is faster):\n");
    const double targets[2] = {1.0, 1.0};
    for (int i = 0; i < 2; ++i) {
        const std::string n = g_inputs[i].name;
        const double ours = t("Load/" + n + "/ours"), dcmtk = t("Load/" + n + "/DCMTK");
        if (ours > 0 && dcmtk > 0)
            std::printf("  %-16s ours %.1f ms, DCMTK %.1f ms, ratio %.2f (target <= %.2f)\n", n.c_str(), ours, dcmtk,
                        ours / dcmtk, targets[i]);
    }
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    std::remove(g_inputs[0].path.c_str());
    std::remove(g_inputs[1].path.c_str());
    return same ? 0 : 1;
}
