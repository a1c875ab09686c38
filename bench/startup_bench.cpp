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
// Outputs agree when every start reached its shown main window without a message box and the
// first starts of the day made their backups.
//
// Run on one core pair, e.g. taskset -c 2,3 ./startup_bench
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

}  // namespace

int main(int argc, char** argv) {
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
    const bool agree = reached && boxes.empty() && backups > 0;
    std::printf("outputs %s\n", agree ? "agree" : "DIFFER");
    fs::remove_all(work);
    return agree ? 0 : 1;
}
