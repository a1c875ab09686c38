#include "imaging/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace processing {

namespace {

std::atomic<int> configuredThreads{0};

// Worker threads kept for the whole run: a filter reports progress band by band, so starting
// threads for every call would cost more than the rows themselves on small steps.
class RowPool {
public:
    ~RowPool() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // Runs the bands 1 … bands − 1 on the workers and band 0 on the caller. False when another
    // thread's job holds the pool.
    bool Run(int bands, int rows, const std::function<void(int, int)>& body) {
        std::unique_lock job(jobMutex_, std::try_to_lock);
        if (!job.owns_lock()) return false;
        std::unique_lock lock(m_);
        while (static_cast<int>(threads_.size()) < bands - 1) {
            const int index = static_cast<int>(threads_.size());
            threads_.emplace_back([this, index] { Work(index + 1); });
        }
        body_ = &body;
        rows_ = rows;
        bands_ = bands;
        pending_ = bands - 1;
        ++generation_;
        lock.unlock();
        wake_.notify_all();
        body(0, BandStart(rows, bands, 1));
        lock.lock();
        done_.wait(lock, [this] { return pending_ == 0; });
        body_ = nullptr;
        return true;
    }

    static int BandStart(int rows, int bands, int b) {
        return static_cast<int>(static_cast<long long>(rows) * b / bands);
    }

private:
    void Work(int band) {
        insideWorker = true;
        long long seen = 0;
        std::unique_lock lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            if (band >= bands_) continue;
            const std::function<void(int, int)>* body = body_;
            const int first = BandStart(rows_, bands_, band), last = BandStart(rows_, bands_, band + 1);
            lock.unlock();
            (*body)(first, last);
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

public:
    static thread_local bool insideWorker;

private:
    std::mutex jobMutex_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int, int)>* body_ = nullptr;
    int rows_ = 0, bands_ = 0, pending_ = 0;
    long long generation_ = 0;
    bool stop_ = false;
};

thread_local bool RowPool::insideWorker = false;

RowPool& Pool() {
    static RowPool pool;
    return pool;
}

}  // namespace

void SetProcessingThreadCount(int count) { configuredThreads = std::max(0, count); }

int ProcessingThreadCount() {
    const int n = configuredThreads.load();
    if (n > 0) return n;
    // The processors this process may run on (a CPU set or container limit may grant fewer than
    // the machine has): more threads than those only queue for them, and a band that waits for
    // its turn holds up the whole step.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
    return std::max(1u, std::thread::hardware_concurrency());
}

void ParallelRows(int rows, const std::function<void(int first, int last)>& body, int minRows) {
    if (rows <= 0) return;
    const int bands = std::clamp(rows / std::max(1, minRows), 1, ProcessingThreadCount());
    // A band that splits again runs its rows itself: the workers are busy with its siblings.
    if (bands == 1 || RowPool::insideWorker) {
        body(0, rows);
        return;
    }
    if (Pool().Run(bands, rows, body)) return;
    // Another thread's job holds the pool: this one gets threads of its own.
    std::vector<std::thread> workers;
    workers.reserve(bands - 1);
    for (int b = 1; b < bands; ++b)
        workers.emplace_back(body, RowPool::BandStart(rows, bands, b), RowPool::BandStart(rows, bands, b + 1));
    body(0, RowPool::BandStart(rows, bands, 1));
    for (auto& w : workers) w.join();
}

}  // namespace processing
