// Opening a CT series of 1,000 slices, 512 x 512, signed 16 bits, one file each, as the pages
// of one image record (LoadDicomFrame for every file on the series canvas: parse, attributes,
// tables, render into the page; page 0 also builds window, display table and shown image)
// against DCMTK's own loop over the same files into one buffer of the same size (loadFile,
// DicomImage, getOutputData at 16 bits). Before timing, every page is compared with DCMTK's
// output.
//
// The whole case as the user meets it is measured too: the folder opened in open mode 3
// through the document's opening (every file's slice information read, sorted, loaded as the
// pages, the common tail) on every processor, as the program runs, against the same DCMTK loop
// on one thread. That is the goal line "series of 1000 slices", judged on the wall time and on
// the processor time of every thread; the opening on one thread stands beside it as a figure.
//
// And the page step the user then takes: the series opened in the main frame on the offscreen
// screen, one step to the next page (the scroll bar's line down: the page's tables read from
// its file, the shown image mapped, the view painted) against DCMTK windowing the same slice
// through the DicomImage it keeps for every slice, as a viewer built on it would (the file's
// window, getOutputData at 8 bits), its cheapest way from a loaded slice to the shown bytes, and painting
// that picture unscaled on a widget of the view's size. Every step on both sides runs the event loop
// until the repaints it caused are done (no paint event comes any more). The sides take turns
// in rounds of 200 steps. Both count the processor time of every thread of the process; the
// step's wall times give the median, the percentiles and the worst step. The goal line "page
// step worst" holds the worst of every step (from the opening on, through every page of the
// series, down and up again) against 50 ms. The shown page is compared with DCMTK's picture of the same slice.
//
// Run unpinned: the opening takes every processor the process may use.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include "app/tests/main_frame_harness.h"
#include "dicom/series_load.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_heap.h"
#include "imaging/parallel.h"
#include "platform/paths.h"
#include "platform/ui/resources.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

constexpr int kSlices = 1000;
constexpr int kSize = 512;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSize) * kSize;

std::vector<std::string> g_files;

// A body-like cross-section in Hounsfield units: air around an ellipse of soft tissue with a
// ring of bone, changing from slice to slice, with some noise.
void MakeSlice(int z, std::vector<Sint16>* p) {
    std::uint32_t noise = 977u * static_cast<std::uint32_t>(z) + 12345u;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double dx = (x - 256.0) / (200.0 + 20.0 * std::sin(z / 40.0)), dy = (y - 256.0) / 150.0;
            const double r = dx * dx + dy * dy;
            double hu = r > 1.0 ? -1000.0 : r > 0.8 ? 900.0 : 40.0 + 30.0 * std::sin(x / 17.0 + z / 9.0);
            hu += ((noise >> 16) % 41) - 20;
            (*p)[static_cast<std::size_t>(y) * kSize + x] = static_cast<Sint16>(std::lround(hu));
        }
}

bool WriteSeries(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::vector<Sint16> pixels(kPixels);
    char study[100], series[100], frame[100], uid[100];
    dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
    dcmGenerateUniqueIdentifier(series, SITE_SERIES_UID_ROOT);
    dcmGenerateUniqueIdentifier(frame, SITE_INSTANCE_UID_ROOT);
    for (int z = 0; z < kSlices; ++z) {
        MakeSlice(z, &pixels);
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
        ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
        ds->putAndInsertString(DCM_StudyInstanceUID, study);
        ds->putAndInsertString(DCM_SeriesInstanceUID, series);
        ds->putAndInsertString(DCM_FrameOfReferenceUID, frame);
        ds->putAndInsertString(DCM_Modality, "CT");
        ds->putAndInsertString(DCM_Manufacturer, "Bench");
        ds->putAndInsertString(DCM_PatientName, "Series^Bench");
        ds->putAndInsertString(DCM_PatientID, "4711");
        ds->putAndInsertString(DCM_PatientBirthDate, "19700321");
        ds->putAndInsertString(DCM_PatientSex, "F");
        ds->putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL");
        ds->putAndInsertString(DCM_SeriesNumber, "2");
        ds->putAndInsertString(DCM_InstanceNumber, std::to_string(z + 1).c_str());
        ds->putAndInsertString(DCM_ImagePositionPatient, ("-250\\-250\\" + std::to_string(-z * 1.25)).c_str());
        ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
        ds->putAndInsertString(DCM_PixelSpacing, "0.9765625\\0.9765625");
        ds->putAndInsertString(DCM_SliceThickness, "1.25");
        ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds->putAndInsertUint16(DCM_Rows, kSize);
        ds->putAndInsertUint16(DCM_Columns, kSize);
        ds->putAndInsertUint16(DCM_BitsAllocated, 16);
        ds->putAndInsertUint16(DCM_BitsStored, 16);
        ds->putAndInsertUint16(DCM_HighBit, 15);
        ds->putAndInsertUint16(DCM_PixelRepresentation, 1);
        ds->putAndInsertString(DCM_WindowCenter, "40");
        ds->putAndInsertString(DCM_WindowWidth, "400");
        ds->putAndInsertString(DCM_RescaleIntercept, "0");
        ds->putAndInsertString(DCM_RescaleSlope, "1");
        ds->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(pixels.data()),
                                    static_cast<unsigned long>(kPixels));
        char name[32];
        std::snprintf(name, sizeof name, "/ct%04d.dcm", z);
        g_files.push_back(folder + name);
        if (file.saveFile(g_files.back().c_str(), EXS_LittleEndianExplicit).bad()) return false;
    }
    return true;
}

// DCMTK alone: every file into its page of one series buffer.
bool DcmtkSeries(std::uint16_t* pages) {
    for (std::size_t k = 0; k < g_files.size(); ++k) {
        auto* file = new DcmFileFormat;
        if (file->loadFile(g_files[k].c_str()).bad()) {
            delete file;
            return false;
        }
        DicomImage image(file, file->getDataset()->getOriginalXfer(), CIF_TakeOverExternalDataset);
        if (image.getStatus() != EIS_Normal) return false;
        if (!image.getOutputData(pages + k * kPixels, kPixels * 2, 16)) return false;
    }
    return true;
}

bool OursSeries(ImageRecord* record) {
    record->pageCount = static_cast<int>(g_files.size());
    for (std::size_t k = 0; k < g_files.size(); ++k)
        if (dicom::LoadDicomFrame(g_files[k].c_str(), record, record->pageCount, static_cast<int>(k), kSize, kSize) !=
            dicom::kDicomOk)
            return false;
    return true;
}

struct SeriesBuffer {
    std::uint16_t* data = static_cast<std::uint16_t*>(std::calloc(kPixels * kSlices, 2));
    ~SeriesBuffer() { std::free(data); }
};

void BM_Ours(benchmark::State& state) {
    for (auto _ : state) {
        auto record = std::make_unique<ImageRecord>();
        document::InitImageRecord(record.get());
        if (!OursSeries(record.get())) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(record->rawBuffer);
        document::ReleaseImageRecord(record.get());
    }
}

// The folder in open mode 3, as command 33112 opens it: one series document of all slices.
bool OpenFolderAsSeries(int* pages) {
    shell::OpenDocumentTable.Clear();
    shell::OpenMode = 3;
    auto doc = std::make_unique<CKolvan32Doc>();
    const bool ok = doc->OnOpenDocument(g_files[kSlices / 2].c_str());
    *pages = ok ? doc->record.pageCount : 0;
    benchmark::DoNotOptimize(doc->record.rawBuffer);
    doc.reset();
    shell::OpenDocumentTable.Clear();
    return ok && *pages == kSlices;
}

// The folder's opening as one document and DCMTK's loop, one after the other in every round:
// a slow spell of this shared machine falls on both. Each side's fastest round.
constexpr int kSeriesRounds = 4;

bool RunSeriesInTurns(int rounds, kvbench::Best* document, kvbench::Best* documentOneThread, kvbench::Best* dcmtk) {
    for (int round = 0; round < rounds; ++round) {
        bool done = false;
        int pages = 0;
        document->Keep(kvbench::Measure([&] { done = OpenFolderAsSeries(&pages); }));
        if (!done) return false;
        imaging::SetProcessingThreadCount(1);
        documentOneThread->Keep(kvbench::Measure([&] { done = OpenFolderAsSeries(&pages); }));
        imaging::SetProcessingThreadCount(0);
        if (!done) return false;
        dcmtk->Keep(kvbench::Measure([&] {
            SeriesBuffer buffer;
            done = buffer.data && DcmtkSeries(buffer.data);
            benchmark::DoNotOptimize(buffer.data);
        }));
        if (!done) return false;
    }
    return true;
}

void BM_Dcmtk(benchmark::State& state) {
    for (auto _ : state) {
        SeriesBuffer buffer;
        if (!buffer.data || !DcmtkSeries(buffer.data)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(buffer.data);
    }
}

// ---- the page step in the main frame ----

platform::ui::CWinApp* g_app = nullptr;
view::ui::CKolvan32View* g_view = nullptr;

// The page after a step from the page at, down to the last and back up, as the scroll bar's
// arrows step.
int NextPage(int at, bool* down) {
    if (at == kSlices - 1) *down = false;
    if (at == 0) *down = true;
    return *down ? at + 1 : at - 1;
}

// One step as the scroll bar's arrow takes it; the page shown after it, -1 without a document.
int PageStep() {
    static bool down = true;
    const ImageRecord* r = g_view->GetDocument() ? &static_cast<CKolvan32Doc*>(g_view->GetDocument())->record : nullptr;
    if (!r) return -1;
    const int next = NextPage(r->currentPage, &down);
    g_view->OnVScroll(next > r->currentPage ? platform::SB_LINEDOWN : platform::SB_LINEUP, 0, nullptr);
    return r->currentPage;
}

// Rounds of 200 steps: the first round, from the opening on, shows its pages for the first time.
constexpr int kStepRounds = 14, kStepsARound = 200;

// The wall time of every step taken, in ms, in the order taken, and the processor time of each.
std::vector<double> g_stepMs, g_stepCpuMs;

// Every slice of the series as a viewer built on DCMTK keeps it: its DicomImage, made once.
std::vector<std::unique_ptr<DicomImage>> g_loaded;

// The paint events of every widget, counted through a filter on the application.
class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};
PaintCount* g_paints = nullptr;

// The event loop until the step's repaints are done: the posted events (the repaints Qt defers:
// titles, scroll bar, status bar, overview, and any part of the view) are handled, pass after
// pass, until a pass paints nothing more. Both sides end every step here.
void SettleRepaints() {
    for (int pass = 0; pass < 64; ++pass) {
        const int before = g_paints->paints;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (g_paints->paints == before) return;
    }
}

// The anchor's screen: DCMTK's 8-bit picture of the slice on a widget of the view's size, at the
// view's zoom of 1 (a picture larger than the widget is cut at its edges), as a program built on
// DCMTK would show it.
class AnchorView : public QWidget {
public:
    QImage picture;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, picture);
    }
};
AnchorView* g_anchorView = nullptr;

bool DcmtkWindow(DcmFileFormat* file, Uint8* out) {
    DicomImage image(file, file->getDataset()->getOriginalXfer());
    return image.getStatus() == EIS_Normal && image.setWindow(0) && image.getOutputData(out, kPixels, 8);
}

// DCMTK's step: the slice's kept DicomImage windowed into the picture, the widget repainted.
bool DcmtkStep(DicomImage* image) {
    if (!image->setWindow(0) || !image->getOutputData(g_anchorView->picture.bits(), kPixels, 8)) return false;
    g_anchorView->update();
    SettleRepaints();
    return true;
}

double ThreadProcessorMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Our steps and DCMTK windowing the slices those steps showed, in the same order, one block after
// the other in every round: the same slices come from the same level of memory on both sides
// (DCMTK cycling through a few slices would read them from the cache while ours come from the
// series), and a slow spell of the machine falls on both. Each side's fastest round, per step:
// short rounds, so that each side finds rounds between the slow spells of this shared machine.
// Every step on both sides ends when its repaints are done.
bool RunPageStepsInTurns(int rounds, int steps, kvbench::Best* ours, kvbench::Best* dcmtk) {
    std::vector<int> shown(static_cast<std::size_t>(steps));
    for (int round = 0; round < rounds; ++round) {
        bool done = true;
        ours->Keep(kvbench::Measure([&] {
                       for (int i = 0; i < steps && done; ++i) {
                           const double cpu0 = ThreadProcessorMs();
                           const auto stepStart = std::chrono::steady_clock::now();
                           shown[static_cast<std::size_t>(i)] = PageStep();
                           SettleRepaints();
                           const auto stepEnd = std::chrono::steady_clock::now();
                           g_stepCpuMs.push_back(ThreadProcessorMs() - cpu0);
                           g_stepMs.push_back(std::chrono::duration<double, std::milli>(stepEnd - stepStart).count());
                           done = shown[static_cast<std::size_t>(i)] >= 0;
                       }
                   }),
                   steps);
        if (!done) return false;
        dcmtk->Keep(kvbench::Measure([&] {
                        for (const int page : shown) done = done && DcmtkStep(g_loaded[static_cast<std::size_t>(page)].get());
                    }),
                    steps);
        if (!done) return false;
    }
    return true;
}

// The worst and the 99th percentile of some steps' wall times.
struct StepSpread {
    double worst = 0, p99 = 0, worstCpu = 0;
    std::size_t count = 0, over = 0;
};

StepSpread SpreadOf(std::size_t from, std::size_t to, double bound) {
    StepSpread s;
    std::vector<double> ms(g_stepMs.begin() + static_cast<std::ptrdiff_t>(from),
                           g_stepMs.begin() + static_cast<std::ptrdiff_t>(to));
    if (ms.empty()) return s;
    for (std::size_t i = from; i < to; ++i) {
        if (g_stepMs[i] > s.worst) {
            s.worst = g_stepMs[i];
            s.worstCpu = g_stepCpuMs[i];
        }
        s.over += g_stepMs[i] > bound;
    }
    std::sort(ms.begin(), ms.end());
    s.p99 = ms[static_cast<std::size_t>(0.99 * static_cast<double>(ms.size() - 1))];
    s.count = ms.size();
    return s;
}

// The page shown after a step against DCMTK's picture of its file, within one grey level.
bool CompareShownPage() {
    auto* doc = static_cast<CKolvan32Doc*>(g_view->GetDocument());
    const ImageRecord& r = doc->record;
    const char* name = r.imageNames && r.imageNames[r.currentPage][0] ? r.imageNames[r.currentPage] : nullptr;
    DcmFileFormat file;
    std::vector<Uint8> reference(kPixels);
    imaging::ImageBits bits;
    if (!name || file.loadFile(name).bad() || !DcmtkWindow(&file, reference.data()) ||
        imaging::GetImageBits(r.displayImage, &bits) != imaging::kOk || bits.width != kSize || bits.height != kSize)
        return false;
    std::size_t differ = 0;
    int most = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int d = std::abs(bits.Row(y)[x] - reference[static_cast<std::size_t>(y) * kSize + x]);
            most = std::max(most, d);
            differ += d != 0;
        }
    std::printf("page %d shown: %zu pixels differ from DCMTK's picture of its file, at most by %d\n", r.currentPage + 1,
                differ, most);
    return most <= 1;
}

// The series opened from the folder in open mode 3 through the image template, as the series
// commands open it, in the main frame; its view painted.
bool OpenSeriesInFrame() {
    shell::OpenMode = 3;
    auto* doc = dynamic_cast<CKolvan32Doc*>(g_app->OpenDocumentFile(g_files[kSlices / 2].c_str()));
    g_view = doc ? view::ui::FirstImageView(doc) : nullptr;
    if (!g_view || doc->record.pageCount != kSlices) return false;
    g_view->ClientWidget()->repaint();
    return true;
}

// DCMTK's 16-bit output of signed 16-bit data is the value + 32768; ours keeps the stored
// value with the same offset. Every sample of every page must agree.
bool Compare() {
    SeriesBuffer reference;
    auto record = std::make_unique<ImageRecord>();
    document::InitImageRecord(record.get());
    bool same = reference.data && DcmtkSeries(reference.data) && OursSeries(record.get());
    std::size_t differ = 0;
    if (same) {
        const std::size_t total = kPixels * g_files.size();
        for (std::size_t i = 0; i < total; ++i)
            if (record->rawBuffer[i] != reference.data[i] && differ++ < 5)
                std::printf("  sample %zu: ours %u, DCMTK %u\n", i, record->rawBuffer[i], reference.data[i]);
        std::printf("%d slices: %zu samples compared, %zu differ\n", kSlices, total, differ);
    } else {
        std::printf("loading failed\n");
    }
    document::ReleaseImageRecord(record.get());
    return same && differ == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program starts (app/main.cpp): one heap policy for both sides. glibc's moving mmap
    // and trim thresholds otherwise let whatever ran before decide whether a side's 512 KB
    // buffers are reused or come as fresh zeroed pages for every file (up to three times slower).
    imaging::KeepImageBuffersInHeap();
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    platform::ui::RegisterResources();
    // A folder of this run's own: another run of the bench may be writing or removing its own.
    const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                               "/series-open-bench-" + std::to_string(getpid());
    if (!WriteSeries(folder)) {
        std::fprintf(stderr, "cannot write the series\n");
        std::filesystem::remove_all(folder);
        return 1;
    }
    const bool same = Compare();
    // The opening works below its own root (protocol lines, work folders).
    const std::string root = folder + "-root";
    std::filesystem::create_directories(root + "/proto");
    std::filesystem::create_directories(root + "/tomoin");
    platform::SetCurrentFolder(root);
    shell::SetRootFolder(root);
    int pages = 0;
    const bool opened = OpenFolderAsSeries(&pages);
    std::printf("opening the folder in mode 3: %s, %d pages\n", opened ? "one series" : "FAILED", pages);

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("OpenSeries/ours", BM_Ours)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ComputeStatistics("min", kvbench::Fastest);
    benchmark::RegisterBenchmark("OpenSeries/DCMTK", BM_Dcmtk)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ComputeStatistics("min", kvbench::Fastest);
    kvbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    kvbench::Best documentTurns, documentOneThread, dcmtkTurns;
    const bool turned = RunSeriesInTurns(kSeriesRounds, &documentTurns, &documentOneThread, &dcmtkTurns);

    // The page step, in the main frame with the series open.
    bool stepped = false;
    kvbench::Best stepOurs, stepDcmtk;
    {
        platform::ui::CWinApp app{"KOLVANTO"};
        kvtest::StartMainFrameState(root);
        for (int i = 0; i < 256; ++i) shell::MonitorTable[i] = static_cast<unsigned char>(i);
        kvtest::AddImageTemplate(app);
        app::ui::CMainFrame* frame = kvtest::OpenMainFrame(app);
        g_app = &app;
        PaintCount paints;
        g_paints = &paints;
        application.installEventFilter(&paints);
        stepped = frame && OpenSeriesInFrame();
        AnchorView anchor;
        g_anchorView = &anchor;
        if (stepped) {
            anchor.picture = QImage(kSize, kSize, QImage::Format_Grayscale8);
            anchor.resize(g_view->ClientWidget()->size());
            anchor.show();
        }
        SettleRepaints();
        int before = stepped ? PageStep() : -1;
        stepped = stepped && before == 1 && PageStep() == 2;
        std::printf("page step in the main frame: %s\n", stepped ? "steps through the pages" : "FAILED");
        stepped = stepped && CompareShownPage();
        // Each page's own file, by page.
        const ImageRecord& r = static_cast<CKolvan32Doc*>(g_view->GetDocument())->record;
        if (stepped)
            std::printf("the view: %dx%d at zoom %.2f; the anchor's widget of the same size\n",
                        g_view->ClientWidget()->width(), g_view->ClientWidget()->height(), r.zoom);
        for (int page = 0; stepped && page < r.pageCount; ++page) {
            auto* file = new DcmFileFormat;
            stepped = r.imageNames && file->loadFile(r.imageNames[page]).good();
            if (!stepped) {
                delete file;
                break;
            }
            g_loaded.push_back(std::make_unique<DicomImage>(file, file->getDataset()->getOriginalXfer(),
                                                            CIF_TakeOverExternalDataset));
            stepped = g_loaded.back()->getStatus() == EIS_Normal;
        }
        SettleRepaints();
        stepped = stepped && RunPageStepsInTurns(kStepRounds, kStepsARound, &stepOurs, &stepDcmtk);
        g_loaded.clear();
        application.removeEventFilter(&paints);
        g_paints = nullptr;
        g_anchorView = nullptr;
        shell::ProgramClosing = 1;
        if (frame) kvtest::CloseMainFrame(app, frame);
        kvtest::EndMainFrameState();
        g_app = nullptr;
        g_view = nullptr;
    }
    benchmark::Shutdown();

    const double ours = kvbench::TimeOf(reporter.times, "OpenSeries/ours");
    const double dcmtk = kvbench::TimeOf(reporter.times, "OpenSeries/DCMTK");
    const double oursCpu = kvbench::TimeOf(reporter.cpu, "OpenSeries/ours");
    const double dcmtkCpu = kvbench::TimeOf(reporter.cpu, "OpenSeries/DCMTK");
    std::printf("\nratio (below 1: ours is faster):\n");
    if (ours > 0 && dcmtk > 0)
        std::printf("  %d slices %dx%d, pages loaded one by one: ours %.1f ms, DCMTK %.1f ms, ratio %.2f (processor "
                    "time %.2f)\n",
                    kSlices, kSize, kSize, ours, dcmtk, ours / dcmtk, dcmtkCpu > 0 ? oursCpu / dcmtkCpu : 0.0);
    // The case as the user meets it: the folder opened as one document on every processor, against
    // DCMTK's loop on one thread.
    const std::string seriesGoal = "series of " + std::to_string(kSlices) + " slices";
    std::printf("  folder in open mode 3 as one document (%d threads), DCMTK's loop in turns: fastest of %d rounds "
                "each; the opening on one thread: %.1f ms wall %.1f ms processor, ratio %.2f wall %.2f processor\n",
                imaging::ProcessingThreadCount(), kSeriesRounds, documentOneThread.ms, documentOneThread.cpuMs,
                dcmtkTurns.ms > 0 ? documentOneThread.ms / dcmtkTurns.ms : 0.0,
                dcmtkTurns.cpuMs > 0 ? documentOneThread.cpuMs / dcmtkTurns.cpuMs : 0.0);
    kvbench::PrintGoal(seriesGoal, documentTurns.ms, documentTurns.cpuMs, dcmtkTurns.ms, dcmtkTurns.cpuMs, 0.5,
                       kvbench::GoalBasis::Wall, same && opened && turned);
    kvbench::PrintGoal(seriesGoal, documentTurns.ms, documentTurns.cpuMs, dcmtkTurns.ms, dcmtkTurns.cpuMs, 1.0,
                       kvbench::GoalBasis::Processor, same && opened && turned);
    if (!g_stepMs.empty()) {
        // The worst step is judged on every step, from the opening on; the first round (the pages
        // shown for the first time) is given beside it.
        constexpr double kWorstBound = 50.0;
        const std::size_t first = std::min<std::size_t>(g_stepMs.size(), kStepsARound);
        const StepSpread cold = SpreadOf(0, first, kWorstBound);
        const StepSpread all = SpreadOf(0, g_stepMs.size(), kWorstBound);
        std::vector<double> sorted = g_stepMs;
        std::sort(sorted.begin(), sorted.end());
        std::printf("page step with paint: %zu steps, median %.2f ms, p90 %.2f ms, p99 %.2f ms, worst %.2f ms (wall, "
                    "repaints done); %zu over %.0f ms\n",
                    all.count, sorted[sorted.size() / 2], sorted[static_cast<std::size_t>(0.9 * (sorted.size() - 1))],
                    all.p99, all.worst, all.over, kWorstBound);
        std::printf("page step worst %.2f ms p99 %.2f ms wall (goal <= %.0f ms: %s) over all %zu steps, repaints "
                    "done; the worst took %.2f ms processor; the first %zu steps from the opening: worst %.2f ms, "
                    "p99 %.2f ms\n",
                    all.worst, all.p99, kWorstBound, stepped && all.worst <= kWorstBound ? "met" : "NOT MET",
                    all.count, all.worstCpu, cold.count, cold.worst, cold.p99);
    }
    std::printf("page step with paint: ours %.3f ms (processor %.3f ms), DCMTK %.3f ms (processor %.3f ms) a step, "
                "fastest of %d rounds of %d, both until their repaints are done\n",
                stepOurs.ms, stepOurs.cpuMs, stepDcmtk.ms, stepDcmtk.cpuMs, kStepRounds, kStepsARound);
    kvbench::PrintGoal("page step with paint", stepOurs.ms, stepOurs.cpuMs, stepDcmtk.ms, stepDcmtk.cpuMs, 1.0,
                       kvbench::GoalBasis::Processor, same && opened && stepped);
    std::printf("outputs %s\n", same && opened && turned && stepped ? "agree" : "DIFFER");
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(root);
    return same && opened && turned && stepped ? 0 : 1;
}
