// What a user waits for when a 3000 x 3000 12-bit CR image is opened: from the opening of the
// file (the image template's OpenDocumentFile: CKolvan32Doc::OnOpenDocument, child frame,
// view) to the view's first paint on the offscreen screen, in the real main frame. Anchors on
// the same file: DCMTK's dcm2pnm whole run (started as a child: parse, decode, the file's
// window, write the PGM) and DCMTK's load and window loop in this process (loadFile,
// DicomImage, setWindow, getOutputData at 8 bits).
//
// Beside the warm figures (fastest of the repetitions), a first iteration in a fresh process
// (cold memory: nothing of the heap mapped yet; DCMTK's data dictionary read before) for ours
// and DCMTK's loop, each with the peak resident memory the open added, printed against the
// bound of 2.5 x the raw pixel bytes. dcm2pnm's whole run includes its dictionary's reading.
//
// Outputs agree when our raw samples equal DCMTK's for every pixel and our shown image is
// within one grey level of dcm2pnm's windowed output.
//
// Run on one core pair, e.g. taskset -c 2,3 ./open_paint_bench
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include "app/tests/main_frame_harness.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/resources.h"

namespace {

constexpr int kSize = 3000;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;
constexpr double kRawBytes = static_cast<double>(kPixels) * 2;
constexpr const char* kDcm2pnm = "/usr/bin/dcm2pnm";

std::string g_folder, g_file, g_pgm;
platform::ui::CWinApp* g_app = nullptr;

std::vector<Uint16> MakePixels() { return kvbench::AnatomyPixels12(kSize); }

bool WriteInput() {
    const std::vector<Uint16> pixels = MakePixels();
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
    ds->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertString(DCM_PatientName, "Open^Bench");
    ds->putAndInsertString(DCM_PatientID, "4711");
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
    return file.saveFile(g_file.c_str(), EXS_LittleEndianExplicit).good();
}

// ---- the three ways to the shown picture ----

// The file opened in the main frame and its view painted once; the document stays open when
// keep is given (for the comparison), else it is closed outside the timed part.
double OpenAndPaint(benchmark::State* state, CKolvan32Doc** keep = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    auto* doc = dynamic_cast<CKolvan32Doc*>(g_app->OpenDocumentFile(g_file.c_str()));
    view::ui::CKolvan32View* view = doc ? view::ui::FirstImageView(doc) : nullptr;
    if (view) view->ClientWidget()->repaint();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!view) return -1;
    if (keep) {
        *keep = doc;
        return ms;
    }
    if (state) state->PauseTiming();
    g_app->CloseAllDocuments(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (state) state->ResumeTiming();
    return ms;
}

// DCMTK alone: the file, its first window, the 8-bit picture.
bool DcmtkWindowed(std::vector<Uint8>* out) {
    auto* file = new DcmFileFormat;
    if (file->loadFile(g_file.c_str()).bad()) {
        delete file;
        return false;
    }
    DicomImage image(file, file->getDataset()->getOriginalXfer(), CIF_TakeOverExternalDataset);
    if (image.getStatus() != EIS_Normal || !image.setWindow(0)) return false;
    out->resize(kPixels);
    return image.getOutputData(out->data(), kPixels, 8) != 0;
}

// DCMTK's stored values (16-bit output of the 12 stored bits, moved to the top).
bool DcmtkRaw(std::vector<Uint16>* out) {
    auto* file = new DcmFileFormat;
    if (file->loadFile(g_file.c_str()).bad()) {
        delete file;
        return false;
    }
    DicomImage image(file, file->getDataset()->getOriginalXfer(), CIF_TakeOverExternalDataset);
    if (image.getStatus() != EIS_Normal) return false;
    out->resize(kPixels);
    return image.getOutputData(out->data(), kPixels * 2, 16) != 0;
}

bool RunDcm2pnm() {
    platform::ProcessOptions o;
    o.argv = {kDcm2pnm, "+Wi", "1", "+op", g_file, g_pgm};
    return platform::RunProcess(o, platform::RunBound{60000}).ExitedWith(0);
}

// ---- the first open in a fresh process, with its peak resident memory ----

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

// Resets the peak to the present resident size; false where the system does not allow it.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

struct Cold {
    double ms = -1;
    double addedMb = -1;  // the peak resident memory above the resident size before the open
};

// In the child: one open, its time and what it added to the peak, into the result file.
int ChildMain(const std::string& what, const std::string& result) {
    // DCMTK reads its data dictionary at its first use in a process, for both alike: read before
    // the timed open, so that the figure is the memory's first use alone.
    if (!dcmDataDict.isDictionaryLoaded()) return 1;
    const bool reset = ResetPeak();
    const long before = StatusKb("VmRSS:");
    double ms = -1;
    if (what == "ours") {
        ms = OpenAndPaint(nullptr);
    } else {
        std::vector<Uint8> out;
        const auto start = std::chrono::steady_clock::now();
        if (DcmtkWindowed(&out))
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const long peak = StatusKb("VmHWM:");
    std::ofstream(result) << ms << " " << (reset && peak >= 0 && before >= 0 ? (peak - before) / 1024.0 : -1.0) << "\n";
    return ms < 0 ? 1 : 0;
}

Cold RunCold(const std::string& self, const char* what) {
    Cold c;
    const std::string result = g_folder + "/cold-" + what + ".txt";
    platform::ProcessOptions o;
    o.argv = {self, "--cold", what, g_folder};
    o.hidden = true;
    if (!platform::RunProcess(o, platform::RunBound{120000}).ExitedWith(0)) return c;
    std::ifstream(result) >> c.ms >> c.addedMb;
    return c;
}

// ---- comparison ----

bool ReadPgm(const std::string& path, std::vector<Uint8>* pixels) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maximum = 0;
    in >> magic >> w >> h >> maximum;
    in.get();
    if (magic != "P5" || w != kSize || h != kSize || maximum != 255) return false;
    pixels->resize(kPixels);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(pixels->data()), static_cast<std::streamsize>(kPixels)));
}

bool Compare() {
    CKolvan32Doc* doc = nullptr;
    std::vector<Uint16> raw;
    std::vector<Uint8> pgm;
    const bool opened = OpenAndPaint(nullptr, &doc) >= 0;
    const bool loaded = DcmtkRaw(&raw) && RunDcm2pnm() && ReadPgm(g_pgm, &pgm);
    bool same = opened && loaded;
    if (same) {
        const ImageRecord& r = doc->record;
        std::size_t rawDiffer = 0;
        for (std::size_t i = 0; i < kPixels; ++i)
            if ((static_cast<unsigned>(r.rawBuffer[i]) << 4) != raw[i]) ++rawDiffer;
        imaging::ImageBits shown;
        int maxShown = 256;
        double meanShown = 0;
        if (imaging::GetImageBits(r.displayImage, &shown) == imaging::kOk && shown.width == kSize &&
            shown.height == kSize && shown.bitsPerPixel == 8) {
            maxShown = 0;
            long long sum = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const int d = std::abs(int(shown.Row(y)[x]) - int(pgm[static_cast<std::size_t>(y) * kSize + x]));
                    maxShown = std::max(maxShown, d);
                    sum += d;
                }
            meanShown = static_cast<double>(sum) / static_cast<double>(kPixels);
        }
        std::printf("raw samples against DCMTK: %zu of %zu differ\n", rawDiffer, kPixels);
        std::printf("shown image against dcm2pnm's window: max difference %d, mean %.4f\n", maxShown, meanShown);
        same = rawDiffer == 0 && maxShown <= 1;
    } else {
        std::printf("%s\n", opened ? "DCMTK or dcm2pnm failed" : "the document did not open");
    }
    if (doc) {
        g_app->CloseAllDocuments(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return same;
}

// ---- benchmarks ----

void BM_Ours(benchmark::State& state) {
    for (auto _ : state)
        if (OpenAndPaint(&state) < 0) state.SkipWithError("opening failed");
}

void BM_DcmtkLoop(benchmark::State& state) {
    std::vector<Uint8> out;
    for (auto _ : state) {
        if (!DcmtkWindowed(&out)) state.SkipWithError("DCMTK failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Dcm2pnm(benchmark::State& state) {
    for (auto _ : state)
        if (!RunDcm2pnm()) state.SkipWithError("dcm2pnm failed");
}

// The main frame on the offscreen screen below its own root, as the program shows it.
struct Frame {
    platform::ui::CWinApp app{"KOLVANTO"};
    app::ui::CMainFrame* frame = nullptr;
    explicit Frame(const std::string& root) {
        std::filesystem::create_directories(root + "/proto");
        platform::SetCurrentFolder(root);
        kvtest::StartMainFrameState(root);
        for (int i = 0; i < 256; ++i) app::MonitorTable[i] = static_cast<unsigned char>(i);
        kvtest::AddImageTemplate(app);
        frame = kvtest::OpenMainFrame(app);
        g_app = &app;
    }
    ~Frame() {
        app::ProgramClosing = 1;
        if (frame) kvtest::CloseMainFrame(app, frame);
        kvtest::EndMainFrameState();
        g_app = nullptr;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // A child for the cold figures: "--cold ours|dcmtk <folder>".
    const bool child = argc == 4 && std::strcmp(argv[1], "--cold") == 0;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    platform::ui::RegisterResources();
    if (child) {
        g_folder = argv[3];
        g_file = g_folder + "/cr.dcm";
        const std::string result = g_folder + "/cold-" + argv[2] + ".txt";
        if (std::strcmp(argv[2], "ours") != 0) return ChildMain(argv[2], result);
        Frame frame(g_folder + "/root-cold");
        return frame.frame ? ChildMain(argv[2], result) : 1;
    }

    g_folder = (std::filesystem::temp_directory_path() / "kv-open-paint-bench").string();
    std::filesystem::create_directories(g_folder);
    g_file = g_folder + "/cr.dcm";
    g_pgm = g_folder + "/cr.pgm";
    if (!WriteInput()) {
        std::fprintf(stderr, "cannot write %s\n", g_file.c_str());
        return 1;
    }
    if (!platform::FileExists(kDcm2pnm)) {
        std::fprintf(stderr, "%s is missing (Debian package dcmtk)\n", kDcm2pnm);
        return 1;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const Cold coldOurs = RunCold(self, "ours");
    const Cold coldDcmtk = RunCold(self, "dcmtk");

    kvbench::RatioReporter reporter;
    bool same = false;
    {
        Frame frame(g_folder + "/root");
        if (!frame.frame) {
            std::fprintf(stderr, "the main frame did not load\n");
            return 1;
        }
        same = Compare();
        benchmark::Initialize(&argc, argv);
        benchmark::RegisterBenchmark("OpenToPaint/ours", BM_Ours)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ComputeStatistics("min", kvbench::Fastest);
        benchmark::RegisterBenchmark("OpenToPaint/DCMTK-loop", BM_DcmtkLoop)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ComputeStatistics("min", kvbench::Fastest);
        benchmark::RegisterBenchmark("OpenToPaint/dcm2pnm", BM_Dcm2pnm)
            ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ComputeStatistics("min", kvbench::Fastest);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    }

    const double ours = kvbench::TimeOf(reporter.times, "OpenToPaint/ours");
    const double loop = kvbench::TimeOf(reporter.times, "OpenToPaint/DCMTK-loop");
    const double whole = kvbench::TimeOf(reporter.times, "OpenToPaint/dcm2pnm");
    const double oursCpu = kvbench::TimeOf(reporter.cpu, "OpenToPaint/ours");
    const double loopCpu = kvbench::TimeOf(reporter.cpu, "OpenToPaint/DCMTK-loop");
    std::printf("\n%d x %d 12-bit CR, open to first paint (below 1: ours is faster):\n", kSize, kSize);
    if (ours > 0 && whole > 0)
        std::printf("  warm: ours %.1f ms, dcm2pnm whole run %.1f ms, ratio %.2f (target <= 1.00)\n", ours, whole,
                    ours / whole);
    if (ours > 0 && loop > 0)
        std::printf("  warm: ours %.1f ms, DCMTK load and window %.1f ms, ratio %.2f (processor time %.2f)\n", ours,
                    loop, ours / loop, loopCpu > 0 ? oursCpu / loopCpu : 0.0);
    if (coldOurs.ms > 0 && coldDcmtk.ms > 0)
        std::printf("  cold (first open of a process): ours %.1f ms, DCMTK load and window %.1f ms, ratio %.2f\n",
                    coldOurs.ms, coldDcmtk.ms, coldOurs.ms / coldDcmtk.ms);
    const double bound = 2.5 * kRawBytes / (1024.0 * 1024.0);
    auto memory = [bound](const char* who, const Cold& c) {
        if (c.addedMb < 0) std::printf("  peak resident memory of %s: not measured\n", who);
        else
            std::printf("  peak resident memory added by %s: %.1f MB (%.2f x the raw pixels; bound 2.5 x = %.1f MB: %s)\n",
                        who, c.addedMb, c.addedMb * 1024.0 * 1024.0 / kRawBytes, bound,
                        c.addedMb <= bound ? "within" : "OVER");
    };
    memory("our open", coldOurs);
    memory("DCMTK's load and window", coldDcmtk);
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    std::filesystem::remove_all(g_folder);
    return same ? 0 : 1;
}
