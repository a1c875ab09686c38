#pragma once
// Shared by the benchmark programs: a console reporter that also keeps each benchmark's time,
// so a program can print ratios against the reference library at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace kvbench {

// Times in ms by benchmark name: the fastest repetition when repetitions run (the machine may
// be shared), else the one run. The processor time is kept beside the wall time: on a shared
// machine the wall time of a one-thread run also counts the time other programs held the core.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: in a log their codes would run into the goal lines.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    std::map<std::string, double> times;
    std::map<std::string, double> cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (!single && !fastest) continue;
            const double toMs = benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                benchmark::GetTimeUnitMultiplier(run.time_unit);
            times[run.run_name.str()] = run.GetAdjustedRealTime() * toMs;
            cpu[run.run_name.str()] = run.GetAdjustedCPUTime() * toMs;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// A set-up step the measurement depends on: a bench that times after a failed step measures
// nothing, so the program ends.
inline void Require(bool done, const char* step) {
    if (done) return;
    std::fprintf(stderr, "set-up failed: %s\n", step);
    std::exit(1);
}

// The statistic behind ComputeStatistics("min", Fastest).
inline double Fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// A time by the benchmark's own name (the run names add the repetition settings).
inline double TimeOf(const std::map<std::string, double>& times, const std::string& name) {
    for (const auto& [key, ms] : times)
        if (key == name || key.rfind(name + "/", 0) == 0) return ms;
    return 0.0;
}

// A size × size 12-bit image of smooth anatomy-like gradients with some noise: the common input
// of the benchmarks that compare whole-image reading and display with their anchors.
inline std::vector<std::uint16_t> AnatomyPixels12(int size) {
    std::vector<std::uint16_t> p(static_cast<std::size_t>(size) * size);
    std::uint32_t noise = 12345;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 0.5 + 0.3 * std::sin(x / 210.0) * std::cos(y / 170.0) +
                             0.1 * std::sin((x + 2 * y) / 23.0) + 0.02 * ((noise >> 16) / 65536.0 - 0.5);
            p[static_cast<std::size_t>(y) * size + x] =
                static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 4095));
        }
    return p;
}

// The processor time of every thread of the process so far.
inline double ProcessorMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The wall time and the processor time (every thread's) one run of some work took.
struct Span {
    double ms = 0, cpuMs = 0;
};

template <typename Work>
Span Measure(Work&& work) {
    const double cpu0 = ProcessorMs();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double cpu = ProcessorMs() - cpu0;
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), cpu};
}

// The fastest wall time and the fastest processor time, each on its own, as the repetitions'
// minimum takes them.
struct Best {
    double ms = -1, cpuMs = -1;
    void Keep(double wall, double cpu) {
        if (ms < 0 || wall < ms) ms = wall;
        if (cpuMs < 0 || cpu < cpuMs) cpuMs = cpu;
    }
    // A span of `count` runs, as the time of one.
    void Keep(const Span& span, int count = 1) { Keep(span.ms / count, span.cpuMs / count); }
};

// The process's peak resident size so far.
inline long PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The resident size now, and the peak brought down to it where the system allows (so that the
// inputs made and dropped before do not hide a step's own peak); the kernel's control file is
// written in place, as only it can be.
inline long ResidentKilobytesResettingPeak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    long kb = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
        std::fclose(f);
    }
    return kb;
}

// What a goal is measured on: the wall time or the processor time of the two runs.
enum class GoalBasis { Wall, Processor };

// One line per goal, carrying the goal's own words so that a reader can hold the figure against
// it: "<goal> ratio 0.42 wall 0.45 processor (goal <= 0.50 processor: met); ours …, anchor …;
// outputs agree". Returns whether the goal was met and the outputs agree.
inline bool PrintGoal(const std::string& goal, double oursWallMs, double oursCpuMs, double anchorWallMs,
                      double anchorCpuMs, double limit, GoalBasis basis, bool outputsAgree) {
    const double wall = anchorWallMs > 0 ? oursWallMs / anchorWallMs : 0;
    const double cpu = anchorCpuMs > 0 ? oursCpuMs / anchorCpuMs : 0;
    const double judged = basis == GoalBasis::Wall ? wall : cpu;
    const bool met = judged > 0 && judged <= limit;
    std::printf("%s ratio %.2f wall %.2f processor (goal <= %.2f %s: %s); ours %.1f ms wall %.1f ms processor, "
                "anchor %.1f ms wall %.1f ms processor; outputs %s\n",
                goal.c_str(), wall, cpu, limit, basis == GoalBasis::Wall ? "wall" : "processor",
                met ? "met" : "NOT MET", oursWallMs, oursCpuMs, anchorWallMs, anchorCpuMs,
                outputsAgree ? "agree" : "DIFFER");
    std::fflush(stdout);
    return met && outputsAgree;
}

// The same from the reporter's times, by benchmark name.
inline bool PrintGoal(const std::string& goal, const RatioReporter& r, const std::string& ours,
                      const std::string& anchor, double limit, GoalBasis basis, bool outputsAgree) {
    return PrintGoal(goal, TimeOf(r.times, ours), TimeOf(r.cpu, ours), TimeOf(r.times, anchor), TimeOf(r.cpu, anchor),
                     limit, basis, outputsAgree);
}

}  // namespace kvbench
