/*
 * Splits rows into contiguous bands, runs the first on the calling thread and the others on new
 * threads, and returns after all have finished.
 */
#include "processing/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace processing {

namespace {
std::atomic<int> configuredThreads{0};
}

void SetProcessingThreadCount(int count) { configuredThreads = std::max(0, count); }

int ProcessingThreadCount() {
    const int n = configuredThreads.load();
    if (n > 0) return n;
    return std::max(1u, std::thread::hardware_concurrency());
}

void ParallelRows(int rows, const std::function<void(int first, int last)>& body, int minRows) {
    if (rows <= 0) return;
    // 100 rows with minRows 30 give at most 3 bands; 10 rows give one and start no thread.
    const int bands = std::clamp(rows / std::max(1, minRows), 1, ProcessingThreadCount());
    if (bands == 1) {
        body(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(bands - 1);
    // Multiplying before dividing leaves no gap: 10 rows in 3 bands start at 0, 3 and 6.
    auto bandStart = [&](int b) { return static_cast<int>(static_cast<long long>(rows) * b / bands); };
    for (int b = 1; b < bands; ++b) workers.emplace_back(body, bandStart(b), bandStart(b + 1));
    body(0, bandStart(1));
    for (auto& w : workers) w.join();
}

}  // namespace processing
