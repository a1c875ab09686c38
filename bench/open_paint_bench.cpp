// What a user waits for when a 12-bit CR image is opened: from the opening of the file (the
// image template's OpenDocumentFile: CKolvan32Doc::OnOpenDocument, child frame, view) to the
// view's first paint on the offscreen screen, in the real main frame. The anchor is DCMTK's
// own way to the same picture in this process: loadFile, DicomImage (which decodes a
// compressed file with DCMTK's codec), setWindow from the file (or the min-max window),
// getOutputData at 8 bits into a picture of its own, shown in a window of its own of our view's
// size and painted once, fitted as the view fits it. Both sides so take the same steps: each open
// makes its pictures and its window anew (ours its raw and shown images and the child frame with
// its view; DCMTK's side wrote into one buffer kept from round to round and showed nothing), ends
// with the first paint on the offscreen screen, and closes its window outside the time, where the
// events of that close are handled too, so that no side's open handles the other's.
//
// Files: a 3000 x 3000 image, plain; the same compressed JPEG-LS lossless; a 6000 x 6000
// image, plain.
//
// Warm: the fastest of the repetitions in this process, both sides alike (the file in the
// page cache, the heap as repeated opens leave it); ours keeps no header of the file from the
// round before, so that each open reads the file as a first look at it does. The goal lines take
// the sides in turns within each round: a burst of the shared machine's load that fell on one side's block of
// repetitions alone moved the ratio by a quarter (the benchmarks' tables stay for the record).
// Cold: the first open in a fresh process (a child started for each figure), with the file's
// pages dropped from the page cache before it (posix_fadvise; the file is read from the disk
// as far as the system allows). What the process does before its first open is not counted,
// alike for both: DCMTK's data dictionary and codecs loaded, and for ours the main frame
// open, as the running program has it. The fastest of seven children each, alternating: a
// fresh process on a shared machine varies by a quarter from run to run.
// Processor time counts every thread of the process, so that ours on its worker threads
// and DCMTK on one are weighed alike; the one-thread lines run ours on one thread.
//
// Both sides meet the allocator as the program sets it up (imaging::KeepImageBuffersInHeap).
//
// Outputs agree when our raw samples equal DCMTK's for every pixel and our shown image is
// within one grey level of DCMTK's windowed picture, for each file.
#include <benchmark/benchmark.h>

#include "bench/bench_dicom.h"
#include "bench/bench_support.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dctk.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include "app/tests/main_frame_harness.h"
#include "dicom/dicom_load.h"
#include "document/image_record.h"
#include "document/kept_dicom_headers.h"
#include "imaging/image.h"
#include "imaging/image_heap.h"
#include "imaging/parallel.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/resources.h"

namespace {

struct Input {
    const char* name;
    int size;
    bool jpegLs;
    std::string path;
};
Input g_inputs[3] = {{"3000", 3000, false, ""}, {"jpeg-ls", 3000, true, ""}, {"6000", 6000, false, ""}};
Input& g_cr = g_inputs[0];
Input& g_ls = g_inputs[1];
Input& g_big = g_inputs[2];

std::string g_folder;
platform::ui::CWinApp* g_app = nullptr;

std::size_t Pixels(const Input& in) { return static_cast<std::size_t>(in.size) * in.size; }

bool WriteInput(const Input& in) { return kvbench::WriteCrFile(in.path, in.size, in.jpegLs); }

// ---- clocks ----


long MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

// The page faults of the last timed open, by benchmark name.
std::map<std::string, long> g_faults;

// ---- the two ways to the shown picture ----

// What a close leaves to the event loop: the deferred deletes and the window system's events of
// the closed window (its hiding, the exposure of what lay under it, the focus moving on). Left
// there, the next event handling, the next side's timed open, would take them, and ours is the
// one that handles events while it opens. Every close of either side ends here, outside the time.
void SettleAfterClose() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 64; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents)) return;
    }
}

// Closes our documents with their frames and views.
void CloseOurs() {
    g_app->CloseAllDocuments(false);
    SettleAfterClose();
}

// The file opened in the main frame and its view painted once; the document stays open when
// keep is given (for the comparison), else it is closed outside the timed part.
bool OpenAndPaint(const Input& in, benchmark::State* state, CKolvan32Doc** keep = nullptr) {
    auto* doc = dynamic_cast<CKolvan32Doc*>(g_app->OpenDocumentFile(in.path.c_str()));
    view::ui::CKolvan32View* view = doc ? view::ui::FirstImageView(doc) : nullptr;
    if (view) view->ClientWidget()->repaint();
    if (!view) return false;
    if (keep) {
        *keep = doc;
        return true;
    }
    if (state) state->PauseTiming();
    CloseOurs();
    if (state) state->ResumeTiming();
    return true;
}

// DCMTK's picture shown: a window of our view's client size that paints the 8-bit picture fitted
// into it, as the view paints the shown image (no smoothing).
class DcmtkScreen : public QWidget {
public:
    std::vector<Uint8> picture;
    int size = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture.empty()) return;
        const QImage image(picture.data(), size, size, size, QImage::Format_Grayscale8);
        const int side = std::min(width(), height());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect((width() - side) / 2, (height() - side) / 2, side, side), image);
    }
};
// The client size of our view, which DCMTK's window takes.
QSize g_viewSize(1024, 768);

// DCMTK alone: the file, its window (or the min-max window), the 8-bit picture; bits 16
// gives the stored values instead, moved to the top of the 16.
template <typename T>
bool Dcmtk(const Input& in, std::vector<T>* out, int bits) {
    auto* file = new DcmFileFormat;
    if (file->loadFile(in.path.c_str()).bad()) {
        delete file;
        return false;
    }
    DicomImage image(file, file->getDataset()->getOriginalXfer(), CIF_TakeOverExternalDataset);
    if (image.getStatus() != EIS_Normal) return false;
    if (bits == 8 && !(image.getWindowCount() > 0 ? image.setWindow(0) : image.setMinMaxWindow())) return false;
    out->resize(Pixels(in));
    return image.getOutputData(out->data(), out->size() * sizeof(T), bits) != 0;
}

// DCMTK's way to the shown picture: a picture and a window of its own each time, painted once.
// The window stays in *shown until the caller closes it, outside the time.
bool DcmtkShown(const Input& in, std::unique_ptr<DcmtkScreen>* shown) {
    auto screen = std::make_unique<DcmtkScreen>();
    if (!Dcmtk(in, &screen->picture, 8)) return false;
    screen->size = in.size;
    screen->resize(g_viewSize);
    screen->show();
    screen->repaint();
    *shown = std::move(screen);
    return true;
}

// Closes DCMTK's window as our documents are closed.
void CloseDcmtkScreen(std::unique_ptr<DcmtkScreen>* shown) {
    shown->reset();
    SettleAfterClose();
}

// ---- the first open in a fresh process ----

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

// The file's pages out of the page cache, so that the open reads it again.
void DropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

struct Cold {
    double ms = -1, cpuMs = -1;
    double addedMb = -1;  // the peak resident memory above the resident size before the open
};

// In the child: one open, its times and what it added to the peak, into the result file.
int ChildMain(const std::string& what, const std::string& result) {
    if (!dcmDataDict.isDictionaryLoaded()) return 1;
    dicom::RegisterJpegLsDecoder();
    DropFromPageCache(g_cr.path);
    const bool reset = ResetPeak();
    const long before = StatusKb("VmRSS:");
    CKolvan32Doc* doc = nullptr;  // stays open: its closing is no part of the open
    std::unique_ptr<DcmtkScreen> screen;  // the same for DCMTK's window
    bool done = false;
    const kvbench::Span span = kvbench::Measure([&] {
        if (what == "ours-one-thread") imaging::SetProcessingThreadCount(1);
        done = what != "dcmtk" ? OpenAndPaint(g_cr, nullptr, &doc) : DcmtkShown(g_cr, &screen);
    });
    const long peak = StatusKb("VmHWM:");
    std::ofstream(result) << span.ms << " " << span.cpuMs << " "
                          << (reset && peak >= 0 && before >= 0 ? (peak - before) / 1024.0 : -1.0) << "\n";
    return done ? 0 : 1;
}

// The fastest of runs children each, ours (on the threads and on one) and DCMTK's taking turns.
void RunCold(const std::string& self, int runs, Cold* ours, Cold* oursOne, Cold* dcmtk) {
    // The rounds take the sides in every order in turn: a fresh process right after another
    // one's exit runs on what that one left (freed pages, the page cache), and no side should
    // always follow the same one.
    const char* const sides[] = {"ours", "ours-one-thread", "dcmtk"};
    static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int i = 0; i < runs; ++i)
        for (int k = 0; k < 3; ++k) {
            const char* what = sides[kOrders[i % 6][k]];
            const std::string result = g_folder + "/cold-" + what + ".txt";
            platform::ProcessOptions o;
            o.argv = {self, "--cold", what, g_folder, std::to_string(g_viewSize.width()),
                      std::to_string(g_viewSize.height())};
            o.hidden = true;
            if (!platform::RunProcess(o, platform::RunBound{120000}).ExitedWith(0)) continue;
            Cold c;
            std::ifstream(result) >> c.ms >> c.cpuMs >> c.addedMb;
            Cold& best = std::strcmp(what, "ours") == 0 ? *ours : std::strcmp(what, "dcmtk") == 0 ? *dcmtk : *oursOne;
            if (c.cpuMs > 0 && (best.cpuMs < 0 || c.cpuMs < best.cpuMs)) {
                const double added = std::max(best.addedMb, c.addedMb);
                best = c;
                best.addedMb = added;
            }
        }
}

// ---- comparison ----

bool Compare(const Input& in) {
    CKolvan32Doc* doc = nullptr;
    std::vector<Uint16> raw;
    std::vector<Uint8> windowed;
    const std::size_t n = Pixels(in);
    const bool opened = OpenAndPaint(in, nullptr, &doc);
    // DCMTK's picture is shown on a widget of the view's size.
    if (opened)
        if (view::ui::CKolvan32View* view = view::ui::FirstImageView(doc)) g_viewSize = view->ClientWidget()->size();
    const bool loaded = Dcmtk(in, &raw, 16) && Dcmtk(in, &windowed, 8);
    bool same = opened && loaded;
    if (same) {
        const ImageRecord& r = doc->record;
        std::size_t rawDiffer = 0;
        for (std::size_t i = 0; i < n; ++i)
            if ((static_cast<unsigned>(r.rawBuffer[i]) << 4) != raw[i]) ++rawDiffer;
        imaging::ImageBits shown;
        int maxShown = 256;
        if (imaging::GetImageBits(r.displayImage, &shown) == imaging::kOk && shown.width == in.size &&
            shown.height == in.size && shown.bitsPerPixel == 8) {
            maxShown = 0;
            for (int y = 0; y < in.size; ++y)
                for (int x = 0; x < in.size; ++x)
                    maxShown = std::max(
                        maxShown, std::abs(int(shown.Row(y)[x]) - int(windowed[static_cast<std::size_t>(y) * in.size + x])));
        }
        std::printf("%s: raw samples against DCMTK: %zu of %zu differ; shown image against DCMTK's window: max "
                    "difference %d\n",
                    in.name, rawDiffer, n, maxShown);
        same = rawDiffer == 0 && maxShown <= 1;
    } else {
        std::printf("%s: %s\n", in.name, opened ? "DCMTK failed" : "the document did not open");
    }
    if (doc) CloseOurs();
    return same;
}

// ---- a file's sides in turns ----

using kvbench::Best;

// Ours on the threads, ours on one thread and DCMTK's, one after the other in every round, so
// that a change in the machine's load falls on all three alike; our document is closed outside
// the time, as in the benchmarks. False when an open fails.
bool RunInTurns(const Input& in, int rounds, Best* ours, Best* oursOne, Best* dcmtk) {
    const std::string base = std::string("Open/") + in.name;
    const std::string names[3] = {base + "/ours", base + "/ours-one-thread", base + "/DCMTK"};
    Best* best[3] = {ours, oursOne, dcmtk};
    bool done = true;
    for (int round = 0; round < rounds; ++round)
        for (int side = 0; side < 3; ++side) {
            if (side < 2) imaging::SetProcessingThreadCount(side == 0 ? 0 : 1);
            // A file not looked at before in this process, as DCMTK's side reads it: no kept header.
            document::ForgetDicomHeaders();
            CKolvan32Doc* doc = nullptr;  // stays open until the time is taken
            std::unique_ptr<DcmtkScreen> screen;  // the same for DCMTK's window
            const long faults = MinorFaults();
            bool opened = false;
            const kvbench::Span span =
                kvbench::Measure([&] { opened = side < 2 ? OpenAndPaint(in, nullptr, &doc) : DcmtkShown(in, &screen); });
            g_faults[names[side]] = MinorFaults() - faults;
            if (side < 2)
                CloseOurs();
            else
                CloseDcmtkScreen(&screen);
            if (opened) best[side]->Keep(span);
            done = done && opened;
        }
    imaging::SetProcessingThreadCount(0);
    return done;
}

// ---- benchmarks ----

void BM_Ours(benchmark::State& state, const Input* in, int threads, std::string name) {
    imaging::SetProcessingThreadCount(threads);
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        document::ForgetDicomHeaders();
        state.ResumeTiming();
        const long before = MinorFaults();
        if (!OpenAndPaint(*in, &state)) state.SkipWithError("opening failed");
        faults = MinorFaults() - before;
    }
    g_faults[name] = faults;
    imaging::SetProcessingThreadCount(0);
}

void BM_Dcmtk(benchmark::State& state, const Input* in, std::string name) {
    long faults = 0;
    for (auto _ : state) {
        const long before = MinorFaults();
        std::unique_ptr<DcmtkScreen> screen;
        if (!DcmtkShown(*in, &screen)) state.SkipWithError("DCMTK failed");
        faults = MinorFaults() - before;
        state.PauseTiming();
        CloseDcmtkScreen(&screen);
        state.ResumeTiming();
    }
    g_faults[name] = faults;
}

// The main frame on the offscreen screen below its own root, as the program shows it.
struct Frame {
    platform::ui::CWinApp app{"KOLVANTO"};
    app::ui::CMainFrame* frame = nullptr;
    explicit Frame(const std::string& root) {
        std::filesystem::create_directories(root + "/proto");
        platform::SetCurrentFolder(root);
        kvtest::StartMainFrameState(root);
        for (int i = 0; i < 256; ++i) shell::MonitorTable[i] = static_cast<unsigned char>(i);
        kvtest::AddImageTemplate(app);
        frame = kvtest::OpenMainFrame(app);
        g_app = &app;
    }
    ~Frame() {
        shell::ProgramClosing = 1;
        if (frame) kvtest::CloseMainFrame(app, frame);
        kvtest::EndMainFrameState();
        g_app = nullptr;
    }
};

void Register(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(7)
        ->ComputeStatistics("min", kvbench::Fastest);
}

void SetPaths(const std::string& folder) {
    g_folder = folder;
    g_cr.path = folder + "/cr.dcm";
    g_ls.path = folder + "/cr-jpeg-ls.dcm";
    g_big.path = folder + "/cr-6000.dcm";
}

}  // namespace

int main(int argc, char** argv) {
    // As the program starts (app/main.cpp): the one allocator set-up, for both sides alike.
    imaging::KeepImageBuffersInHeap();
    // A child for the cold figures: "--cold ours|ours-one-thread|dcmtk <folder> <view width> <view height>".
    const bool child = argc == 6 && std::strcmp(argv[1], "--cold") == 0;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    platform::ui::RegisterResources();
    if (child) {
        g_viewSize = QSize(std::atoi(argv[4]), std::atoi(argv[5]));
        SetPaths(argv[3]);
        const std::string result = g_folder + "/cold-" + argv[2] + ".txt";
        if (std::strcmp(argv[2], "dcmtk") == 0) return ChildMain(argv[2], result);
        Frame frame(g_folder + "/root-cold");
        return frame.frame ? ChildMain(argv[2], result) : 1;
    }

    // A folder of this run's own: another run of the bench may be rewriting or removing its own.
    SetPaths((std::filesystem::temp_directory_path() / ("kv-open-paint-bench-" + std::to_string(getpid()))).string());
    std::filesystem::create_directories(g_folder);
    for (const Input& in : g_inputs)
        if (!WriteInput(in)) {
            std::fprintf(stderr, "cannot write %s\n", in.path.c_str());
            std::filesystem::remove_all(g_folder);
            return 1;
        }
    dicom::RegisterJpegLsDecoder();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    kvbench::RatioReporter reporter;
    Best lsOurs, lsOursOne, lsDcmtk, warmOurs, warmOursOne, warmDcmtk;
    bool same = true;
    {
        Frame frame(g_folder + "/root");
        if (!frame.frame) {
            std::fprintf(stderr, "the main frame did not load\n");
            std::filesystem::remove_all(g_folder);
            return 1;
        }
        for (const Input& in : g_inputs) same = Compare(in) && same;
        benchmark::Initialize(&argc, argv);
        for (Input* in : {&g_cr, &g_big}) {
            const std::string base = std::string("Open/") + in->name;
            Register(benchmark::RegisterBenchmark((base + "/ours").c_str(), BM_Ours, in, 0, base + "/ours"));
            if (in != &g_big) {
                Register(benchmark::RegisterBenchmark((base + "/ours-one-thread").c_str(), BM_Ours, in, 1, base + "/ours-one-thread"));
                Register(benchmark::RegisterBenchmark((base + "/DCMTK").c_str(), BM_Dcmtk, in, base + "/DCMTK"));
            }
        }
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        if (!RunInTurns(g_cr, 15, &warmOurs, &warmOursOne, &warmDcmtk)) {
            std::printf("%s: an open failed while timed\n", g_cr.name);
            same = false;
        }
        if (!RunInTurns(g_ls, 7, &lsOurs, &lsOursOne, &lsDcmtk)) {
            std::printf("jpeg-ls: an open failed while timed\n");
            same = false;
        }
    }
    // The cold children last: DCMTK's window takes the view's size found above.
    Cold coldOurs, coldOursOne, coldDcmtk;
    RunCold(self, 7, &coldOurs, &coldOursOne, &coldDcmtk);

    std::printf("\n12-bit CR, open to first paint against DCMTK's load and window (below 1: ours is faster):\n");
    for (const auto& [name, faults] : g_faults) std::printf("  page faults of one open, %s: %ld\n", name.c_str(), faults);
    const double bound = 2.5 * static_cast<double>(Pixels(g_cr)) * 2 / (1024.0 * 1024.0);
    auto memory = [bound](const char* who, const Cold& c) {
        if (c.addedMb < 0) std::printf("  peak resident memory of %s: not measured\n", who);
        else
            std::printf("  peak resident memory added by %s: %.1f MB (%.2f x the raw pixels; bound 2.5 x = %.1f MB: %s)\n",
                        who, c.addedMb, c.addedMb / bound * 2.5, bound, c.addedMb <= bound ? "within" : "OVER");
    };
    memory("our cold open", coldOurs);
    memory("DCMTK's cold load and window", coldDcmtk);
    kvbench::PrintGoal("open cold", coldOurs.ms, coldOurs.cpuMs, coldDcmtk.ms, coldDcmtk.cpuMs, 0.6,
                       kvbench::GoalBasis::Processor, same);
    kvbench::PrintGoal("open cold, one thread", coldOursOne.ms, coldOursOne.cpuMs, coldDcmtk.ms, coldDcmtk.cpuMs, 0.8,
                       kvbench::GoalBasis::Processor, same);
    // Warm: the fastest of the rounds in turns (the benchmarks' tables above are for the record).
    kvbench::PrintGoal("open warm", warmOurs.ms, warmOurs.cpuMs, warmDcmtk.ms, warmDcmtk.cpuMs, 0.8,
                       kvbench::GoalBasis::Processor, same);
    std::printf(
        "  beside it, warm, one thread: ratio %.2f wall %.2f processor; ours %.1f ms wall %.1f ms processor, "
        "anchor %.1f ms wall %.1f ms processor\n",
        warmDcmtk.ms > 0 ? warmOursOne.ms / warmDcmtk.ms : 0,
        warmDcmtk.cpuMs > 0 ? warmOursOne.cpuMs / warmDcmtk.cpuMs : 0, warmOursOne.ms, warmOursOne.cpuMs, warmDcmtk.ms,
        warmDcmtk.cpuMs);
    kvbench::PrintGoal("open 6000 / 3000", reporter, "Open/6000/ours", "Open/3000/ours", 4.5,
                       kvbench::GoalBasis::Processor, same);
    // The JPEG-LS goal names no basis: the time a user waits, with the processor ratio beside
    // and the one-thread line below.
    kvbench::PrintGoal("open JPEG-LS", lsOurs.ms, lsOurs.cpuMs, lsDcmtk.ms, lsDcmtk.cpuMs, 1.0,
                       kvbench::GoalBasis::Wall, same);
    kvbench::PrintGoal("open JPEG-LS, one thread", lsOursOne.ms, lsOursOne.cpuMs, lsDcmtk.ms, lsDcmtk.cpuMs, 1.0,
                       kvbench::GoalBasis::Processor, same);
    std::printf("outputs %s\n", same ? "agree" : "DIFFER");
    std::filesystem::remove_all(g_folder);
    return same ? 0 : 1;
}
