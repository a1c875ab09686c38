#include "imaging/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using imaging::ParallelRows;
using imaging::SetProcessingThreadCount;

// Every row is visited exactly once whatever the thread count and row count.
TEST(ParallelRows, BandsCoverEveryRowOnce) {
    for (int threads : {1, 2, 3, 8}) {
        for (int rows : {0, 1, 15, 16, 17, 100, 1001}) {
            SetProcessingThreadCount(threads);
            std::vector<int> hits(rows, 0);
            std::mutex m;
            std::vector<std::pair<int, int>> bands;
            ParallelRows(rows, [&](int first, int last) {
                for (int r = first; r < last; ++r) ++hits[r];
                std::lock_guard lock(m);
                bands.emplace_back(first, last);
            }, 4);
            for (int r = 0; r < rows; ++r) EXPECT_EQ(hits[r], 1) << threads << " threads, row " << r;
            EXPECT_LE(static_cast<int>(bands.size()), threads);
        }
    }
    SetProcessingThreadCount(0);
}

TEST(ParallelRows, SmallImagesStayOnOneBand) {
    SetProcessingThreadCount(8);
    int calls = 0;
    ParallelRows(10, [&](int first, int last) { ++calls; EXPECT_EQ(first, 0); EXPECT_EQ(last, 10); });
    EXPECT_EQ(calls, 1);
    SetProcessingThreadCount(0);
}

}  // namespace

namespace {

// Several threads may split rows at once, and a band may split again; every row still runs once.
TEST(ParallelRows, ConcurrentAndNestedCallsCoverEveryRow) {
    imaging::SetProcessingThreadCount(4);
    constexpr int kRows = 64;
    std::vector<std::atomic<int>> hits(4 * kRows);
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 20; ++round)
                imaging::ParallelRows(kRows, [&](int first, int last) {
                    imaging::ParallelRows(last - first, [&](int f, int l) {
                        for (int r = first + f; r < first + l; ++r) ++hits[c * kRows + r];
                    }, 1);
                }, 4);
        });
    for (auto& t : callers) t.join();
    for (int i = 0; i < 4 * kRows; ++i) EXPECT_EQ(hits[i].load(), 20) << i;
    imaging::SetProcessingThreadCount(0);
}

}  // namespace

namespace {

// Passes over the same rows find each band on the thread that ran it last, whatever ran
// between them, as long as every worker starts its band while the caller runs its own (the
// caller takes a band whose worker has not started); calls in quick succession with changing
// band counts, some bands taken by the caller, run every band exactly once.
TEST(ParallelRows, EachBandKeepsItsThreadAcrossCalls) {
    imaging::SetProcessingThreadCount(6);
    constexpr int kRows = 600;
    // Band 0 waits until the five other bands have started.
    auto threadsOfBands = [] {
        std::vector<std::thread::id> ids(kRows);
        std::atomic<int> started{0};
        imaging::ParallelRows(kRows, [&](int a, int b) {
            if (a == 0) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (started.load() < 5 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            } else {
                ++started;
            }
            for (int r = a; r < b; ++r) ids[r] = std::this_thread::get_id();
        });
        return ids;
    };
    const std::vector<std::thread::id> first = threadsOfBands();
    // Row r lies in the calls of (6 - r / 16) of the six sizes, each made 500 times.
    std::vector<int> hits(96);
    for (int call = 0; call < 3000; ++call)
        imaging::ParallelRows(16 * (1 + call % 6), [&](int a, int b) {
            for (int r = a; r < b; ++r) ++hits[r];
        });
    for (int r = 0; r < 96; ++r) EXPECT_EQ(hits[r], 500 * (6 - r / 16)) << r;
    EXPECT_EQ(threadsOfBands(), first);
    imaging::SetProcessingThreadCount(0);
}

}  // namespace

namespace {

double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Workers between jobs cost no processor time: short jobs with pauses between them, as a user's
// steps come, leave the process all but idle during the pauses. What a job costs (its hand-overs
// and wake-ups, dearer on a busy machine) is the same after a short pause as after a long one;
// what workers polling through the pauses cost grows with the pauses' length.
TEST(ParallelRows, IdleWorkersCostNoProcessorTime) {
    imaging::SetProcessingThreadCount(4);
    std::atomic<int> rows{0};
    auto job = [&] { imaging::ParallelRows(64, [&](int a, int b) { rows += b - a; }, 4); };
    job();  // the workers exist from here on
    constexpr int kJobs = 40;
    const auto withPauses = [&](std::chrono::milliseconds pause) {
        const double before = ProcessorSeconds();
        for (int i = 0; i < kJobs; ++i) {
            job();
            std::this_thread::sleep_for(pause);
        }
        return ProcessorSeconds() - before;
    };
    const auto shortPause = std::chrono::milliseconds(3), longPause = std::chrono::milliseconds(30);
    const double afterShort = withPauses(shortPause);
    const double afterLong = withPauses(longPause);
    EXPECT_EQ(rows.load(), 64 * (2 * kJobs + 1));
    // Three workers polling through each pause would spend three times the longer pauses' extra
    // length.
    const double extraPauses = kJobs * std::chrono::duration<double>(longPause - shortPause).count();
    EXPECT_LT(afterLong - afterShort, 0.25 * extraPauses)
        << afterLong << " s after the long pauses, " << afterShort << " s after the short ones";
    imaging::SetProcessingThreadCount(0);
}

}  // namespace
