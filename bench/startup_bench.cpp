// The start of the program to its main window, as the user meets it: a process started in a
// root of the installation's default settings on the offscreen screen (1280 x 1024), timed from its start to
// the first turn of its message loop with the main window shown (the start-up sequence done).
// Two starts: the first start of a day (the new-day jobs: clean-up, the zip backups of the
// configuration) and any other start of the same day. The anchor is a plain Qt program in the
// same kind of process: QApplication and a maximised QMainWindow shown.
//
// The started program is this benchmark, linked into the root as "kolvanto" and run through
// the program's own main (the same calls as app/main.cpp), with one addition: at the first turn
// of the message loop with the main window shown it writes the time and ends.
//
// Start to first paint: the installed program (the build's own "kolvanto" in a root of its own)
// started with a 3000 x 3000 12-bit CR image (KOLVANTO_TEST_FIRST_PAINT_END: the file opens at
// the first turn of the message loop, as a dropped file does, and the process ends after the
// first paint of its view), in turns with DCMTK's dcm2pnm writing the same picture (the file's
// window, 8 bits). Each run is its own process below a measuring one of this benchmark, whose
// only child it is: processor time (every thread, user and system) and peak resident memory
// are that one program's. The page cache holds both programs and the file, alike for both.
//
// Outputs agree when every start reached its shown main window without a message box, the
// first starts of the day made their backups, and every run to the first paint ended on it and
// every dcm2pnm run wrote its picture.
//
// Run on one core pair, e.g. taskset -c 2,3 ./startup_bench
#include <sys/resource.h>

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/other_instance.h"
#include "app/ui/kolvan32_app.h"
#include "bench/bench_dicom.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/gui_bindings.h"
#include "platform/ui/resources.h"
#include "platform/ui/wnd.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr const char* kMarkerEnv = "KV_STARTUP_BENCH_MARKER";

std::int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// At the first turn of the message loop with the window shown: the time into the marker file,
// then the process ends at once (what the program does after its start is not timed).
void WriteMarkerWhenShown(const std::string& marker, const std::function<bool()>& shown) {
    QTimer::singleShot(0, [marker, shown] {
        if (!shown()) {
            WriteMarkerWhenShown(marker, shown);
            return;
        }
        std::ofstream(marker) << MonotonicNs() << "\n";
        std::_Exit(0);
    });
}

// The program's main with the marker.
int ProgramMain(int argc, char** argv, const std::string& marker) {
    platform::InitProgramFolder(argc > 0 ? argv[0] : nullptr);
    QApplication application(argc, argv);
    platform::ui::RegisterResources();
    platform::ui::BindGuiServices();
    platform::ui::QuitOnTerminationSignals();
    app::BindProcessTable({platform::ListUserProcesses, platform::ProcessProgramFile,
                           platform::TerminateProcessById});

    app::ui::CKolvan32App theApp;
    WriteMarkerWhenShown(marker, [&theApp] {
        QWidget* w = theApp.m_pMainWnd ? theApp.m_pMainWnd->GetWidget() : nullptr;
        return theApp.Running() && w && w->isVisible();
    });
    return theApp.Main();
}

// The anchor: a plain Qt main window.
int QtMain(int argc, char** argv, const std::string& marker) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle("KOLVANTO");
    window.showMaximized();
    WriteMarkerWhenShown(marker, [&window] { return window.isVisible(); });
    return QApplication::exec();
}

// ---- the parent ----

struct Root {
    fs::path folder, runtime, boxes;
};

bool MakeRoot(const fs::path& work, const std::string& self, Root* root) {
    root->folder = work / "root";
    root->runtime = work / "runtime";
    root->boxes = work / "boxes.log";
    fs::create_directories(root->folder);
    fs::create_directories(root->runtime);
    fs::create_directories(root->folder / "drives/c");
    fs::create_directories(root->folder / "windows");
    for (const auto& e : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "resources/defaults"))
        fs::copy_file(e.path(), root->folder / e.path().filename(), fs::copy_options::overwrite_existing);
    std::error_code linked;
    fs::create_hard_link(self, root->folder / "kolvanto", linked);
    if (linked) fs::copy_file(self, root->folder / "kolvanto", fs::copy_options::overwrite_existing, linked);
    return !linked;
}

// The day of the last daily jobs set back, so that the next start is the first of its day.
void MakeNextStartFirstOfDay(const Root& root) {
    fs::copy_file(fs::path(KV_SOURCE_DIR) / "resources/defaults/update.ini", root.folder / "update.ini",
                  fs::copy_options::overwrite_existing);
}

// One start: milliseconds from the start to the shown main window; -1 when it did not get there.
double Start(const Root& root, const std::string& program, const char* mode) {
    const fs::path marker = root.runtime / "shown.txt";
    fs::remove(marker);
    platform::ProcessOptions o;
    o.argv = {program};
    if (mode) o.argv.push_back(mode);
    o.workingFolder = root.folder.string();
    o.hidden = true;
    o.extraEnvironment = {std::string(kMarkerEnv) + "=" + marker.string(),
                          "KOLVANTO_RUNTIME_DIR=" + root.runtime.string(),
                          "KOLVANTO_DRIVES=" + (root.folder / "drives").string(),
                          "KOLVANTO_WINDIR=" + (root.folder / "windows").string(),
                          "KOLVANTO_TEST_MESSAGEBOX_LOG=" + root.boxes.string(),
                          // The screen of a workstation, as the demo script gives it.
                          "QT_QPA_PLATFORM=offscreen:configfile=" + std::string(KV_SOURCE_DIR) +
                              "/scripts/offscreen-1280x1024.json"};
    const std::int64_t started = MonotonicNs();
    if (!platform::RunProcess(o, platform::RunBound{120000}).ExitedWith(0)) return -1;
    std::int64_t shown = 0;
    if (!(std::ifstream(marker) >> shown)) return -1;
    return static_cast<double>(shown - started) / 1e6;
}

struct Figures {
    std::vector<double> ms;
    double Fastest() const { return ms.empty() ? -1 : *std::min_element(ms.begin(), ms.end()); }
    double Slowest() const { return ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end()); }
};

// ---- start to first paint ----

// What one run of a program took, as its measuring process saw it.
struct Usage {
    double wallMs = -1, cpuMs = -1, peakMb = -1;
};

// The measuring process: "--measure <result file> <program> [arguments]". It runs the program
// (its environment passed on) to its end, then writes its wall time, processor time and peak
// resident memory; exit code 0 when the program ended with 0.
int MeasureMain(int argc, char** argv) {
    if (argc < 4) return 2;
    platform::ProcessOptions o;
    for (int i = 3; i < argc; ++i) o.argv.emplace_back(argv[i]);
    o.hidden = true;
    const std::int64_t started = MonotonicNs();
    const bool ended = platform::RunProcess(o, platform::RunBound{120000}).ExitedWith(0);
    const double wallMs = static_cast<double>(MonotonicNs() - started) / 1e6;
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    const double cpuMs = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    std::ofstream(argv[2]) << wallMs << " " << cpuMs << " " << u.ru_maxrss / 1024.0 << "\n";
    return ended ? 0 : 1;
}

// One measured run of argv in folder with the environment added; nullopt-like (wallMs < 0)
// when it did not end with 0.
Usage Measured(const std::string& self, const fs::path& result, const std::vector<std::string>& argv,
               const fs::path& folder, const std::vector<std::string>& environment) {
    fs::remove(result);
    platform::ProcessOptions o;
    o.argv = {self, "--measure", result.string()};
    o.argv.insert(o.argv.end(), argv.begin(), argv.end());
    o.workingFolder = folder.string();
    o.hidden = true;
    o.extraEnvironment = environment;
    Usage u;
    if (!platform::RunProcess(o, platform::RunBound{150000}).ExitedWith(0)) return u;
    Usage read;
    if (std::ifstream in{result}; in >> read.wallMs >> read.cpuMs >> read.peakMb) u = read;
    return u;
}

struct Fastest {
    Usage best;  // the least of each figure over the runs
    int failed = 0;
    void Keep(const Usage& u) {
        if (u.wallMs < 0) {
            ++failed;
            return;
        }
        auto least = [](double& kept, double v) {
            if (kept < 0 || v < kept) kept = v;
        };
        least(best.wallMs, u.wallMs);
        least(best.cpuMs, u.cpuMs);
        least(best.peakMb, u.peakMb);
    }
};

// The program in a root of its own, as installed: the build's program file, the default
// settings and the compiled catalogues.
bool MakeProgramRoot(const fs::path& work, Root* root) {
    root->folder = work / "root-open";
    root->runtime = work / "runtime-open";
    root->boxes = work / "boxes-open.log";
    fs::create_directories(root->folder / "drives/c");
    fs::create_directories(root->folder / "windows");
    fs::create_directories(root->runtime);
    for (const auto& e : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "resources/defaults"))
        fs::copy_file(e.path(), root->folder / e.path().filename(), fs::copy_options::overwrite_existing);
    std::error_code error;
    if (fs::is_directory(fs::path(KV_BINARY_DIR) / "lang"))
        fs::copy(fs::path(KV_BINARY_DIR) / "lang", root->folder / "lang", fs::copy_options::recursive, error);
    error.clear();
    fs::create_hard_link(KV_PROGRAM_FILE, root->folder / "kolvanto", error);
    if (error) fs::copy_file(KV_PROGRAM_FILE, root->folder / "kolvanto", fs::copy_options::overwrite_existing, error);
    return !error;
}

// Alternating runs of the program to its first paint of the file and of dcm2pnm's picture of it.
bool StartToFirstPaint(const fs::path& work, const std::string& self) {
    Root root;
    const fs::path image = work / "cr-3000.dcm";
    const fs::path picture = work / "cr-3000.pgm";
    if (!MakeProgramRoot(work, &root) || !kvbench::WriteCrFile(image.string(), 3000, false)) {
        std::fprintf(stderr, "cannot make the root or the image in %s\n", work.c_str());
        return false;
    }
    const std::vector<std::string> environment = {
        "KOLVANTO_TEST_FIRST_PAINT_END=" + image.string(),
        "KOLVANTO_RUNTIME_DIR=" + root.runtime.string(),
        "KOLVANTO_DRIVES=" + (root.folder / "drives").string(),
        "KOLVANTO_WINDIR=" + (root.folder / "windows").string(),
        "KOLVANTO_TEST_MESSAGEBOX_LOG=" + root.boxes.string(),
        "QT_QPA_PLATFORM=offscreen:configfile=" + std::string(KV_SOURCE_DIR) + "/scripts/offscreen-1280x1024.json"};
    const fs::path result = work / "measured.txt";
    const std::vector<std::string> program = {(root.folder / "kolvanto").string()};
    const std::vector<std::string> dcm2pnm = {"dcm2pnm", "+Wi", "1", image.string(), picture.string()};
    // The first start of the day does its daily jobs, which no other start repeats.
    Measured(self, result, program, root.folder, environment);
    Fastest ours, anchor;
    bool pictures = true;
    for (int i = 0; i < kRuns; ++i) {
        const Usage o = Measured(self, result, program, root.folder, environment);
        fs::remove(picture);
        const Usage d = Measured(self, result, dcm2pnm, work, {});
        std::error_code none;
        pictures = pictures && fs::file_size(picture, none) >= 3000u * 3000u && !none;
        ours.Keep(o);
        anchor.Keep(d);
        std::printf("run %d: to the first paint %.1f ms wall %.1f ms processor %.1f MB peak; dcm2pnm %.1f ms wall %.1f "
                    "ms processor %.1f MB peak\n",
                    i + 1, o.wallMs, o.cpuMs, o.peakMb, d.wallMs, d.cpuMs, d.peakMb);
    }
    std::string boxes;
    if (std::ifstream in{root.boxes}) boxes.assign(std::istreambuf_iterator<char>(in), {});
    if (!boxes.empty()) std::printf("message boxes shown on the way to the first paint:\n%s", boxes.c_str());
    const bool agree = ours.failed == 0 && anchor.failed == 0 && pictures && boxes.empty();
    const double memory = anchor.best.peakMb > 0 ? ours.best.peakMb / anchor.best.peakMb : 0;
    // A figure, no goal: a windowed program that shows the image needs more than dcm2pnm, which
    // writes its picture without a window.
    std::printf("  peak resident memory: ours %.1f MB, dcm2pnm %.1f MB, ratio %.2f\n", ours.best.peakMb,
                anchor.best.peakMb, memory);
    const bool met = kvbench::PrintGoal("start to first paint 3000", ours.best.wallMs, ours.best.cpuMs,
                                        anchor.best.wallMs, anchor.best.cpuMs, 1.0, kvbench::GoalBasis::Processor,
                                        agree);
    (void)met;
    return agree;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--measure") == 0) return MeasureMain(argc, argv);
    if (const char* marker = std::getenv(kMarkerEnv)) {
        if (argc > 1 && std::strcmp(argv[1], "--qt") == 0) return QtMain(argc, argv, marker);
        return ProgramMain(argc, argv, marker);
    }
    const fs::path work = fs::temp_directory_path() / "kv-startup-bench";
    fs::remove_all(work);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    Root root;
    if (!MakeRoot(work, self, &root)) {
        std::fprintf(stderr, "cannot make the root in %s\n", work.c_str());
        return 1;
    }
    const std::string program = (root.folder / "kolvanto").string();

    // Alternating, so that a change in the machine's load falls on all three alike.
    Figures firstOfDay, other, qt;
    bool reached = true;
    for (int i = 0; i < kRuns; ++i) {
        MakeNextStartFirstOfDay(root);
        const double first = Start(root, program, nullptr);
        const double next = Start(root, program, nullptr);
        const double plain = Start(root, program, "--qt");
        reached = reached && first > 0 && next > 0 && plain > 0;
        if (first > 0) firstOfDay.ms.push_back(first);
        if (next > 0) other.ms.push_back(next);
        if (plain > 0) qt.ms.push_back(plain);
        std::printf("run %d: first start of the day %.1f ms, other start %.1f ms, plain Qt window %.1f ms\n", i + 1,
                    first, next, plain);
    }
    // The first starts of the day did their jobs: the configuration's zip backups are there.
    int backups = 0;
    if (fs::is_directory(root.folder / "save"))
        for (const auto& e : fs::directory_iterator(root.folder / "save")) backups += e.path().extension() == ".zip";
    std::printf("configuration backups made by the first starts of the day: %d\n", backups);
    std::string boxes;
    if (std::ifstream in{root.boxes}) boxes.assign(std::istreambuf_iterator<char>(in), {});

    std::printf("\nstart to the shown main window, fastest of %d (slowest in brackets):\n", kRuns);
    if (!firstOfDay.ms.empty() && !other.ms.empty() && !qt.ms.empty()) {
        std::printf("  other start:             %.1f ms (%.1f), plain Qt %.1f ms (%.1f), ratio %.2f\n", other.Fastest(),
                    other.Slowest(), qt.Fastest(), qt.Slowest(), other.Fastest() / qt.Fastest());
        std::printf("  first start of the day:  %.1f ms (%.1f), ratio %.2f to plain Qt\n", firstOfDay.Fastest(),
                    firstOfDay.Slowest(), firstOfDay.Fastest() / qt.Fastest());
        std::printf("  the first start of the day takes %.1f ms more than another start (target <= 500 ms)\n",
                    firstOfDay.Fastest() - other.Fastest());
    }
    if (!boxes.empty()) std::printf("message boxes shown:\n%s", boxes.c_str());
    std::printf("\nstart, open of a 3000 x 3000 CR image and its first paint, against dcm2pnm's picture of it, "
                "fastest of %d (below 1: ours is faster):\n",
                kRuns);
    const bool painted = StartToFirstPaint(work, self);
    const bool agree = reached && boxes.empty() && backups > 0 && painted;
    std::printf("outputs %s\n", agree ? "agree" : "DIFFER");
    fs::remove_all(work);
    return agree ? 0 : 1;
}
