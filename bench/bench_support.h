#pragma once
// Shared by the benchmark programs: a console reporter that also keeps each benchmark's time,
// so a program can print ratios against the reference library at the end.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kvbench {

// Times in ms by benchmark name: the fastest repetition when repetitions run (the machine may
// be shared), else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (single || fastest)
                times[run.run_name.str()] = run.GetAdjustedRealTime() *
                                            benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                            benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace kvbench
