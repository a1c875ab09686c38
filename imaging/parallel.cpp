#include "imaging/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace imaging {

namespace {

std::atomic<int> configuredThreads{0};

// Worker threads kept for the whole run: a filter reports progress band by band, so starting
// threads for every call would cost more than the rows themselves on small steps.
//
// Band b of every job runs on worker b (band 0 on the caller), so a step made of several passes
// over the same rows finds each band in the cache of the processor that touched it last;
// handing rows to another processor costs more than the pass itself on some machines. A thread
// that waits polls only for a few microseconds, enough for a pass that follows at once, and
// then sleeps: an idle worker that kept polling would cost processor time all the while. A band
// whose worker has still not started when the caller has finished its own band and waited as
// long again is run by the caller: a worker the system has not yet given a processor would
// otherwise hold up the whole pass.
class RowPool {
public:
    ~RowPool() {
        stop_.store(true);
        for (auto& w : workers_) {
            w->signal.fetch_add(1);
            w->signal.notify_one();
        }
        for (auto& w : workers_) w->thread.join();
    }

    // Runs the bands 1 … bands − 1 on the workers and band 0 on the caller. False when another
    // thread's job holds the pool.
    bool Run(int bands, int rows, const std::function<void(int, int)>& body) {
        std::unique_lock job(jobMutex_, std::try_to_lock);
        if (!job.owns_lock()) return false;
        while (static_cast<int>(workers_.size()) < bands - 1) {
            auto worker = std::make_unique<Worker>();
            Worker* w = worker.get();
            const int band = static_cast<int>(workers_.size()) + 1;
            workers_.push_back(std::move(worker));
            w->thread = std::thread([this, w, band] { Work(*w, band); });
        }
        const std::uint64_t id = ++lastJob_;
        body_ = &body;
        rows_ = rows;
        bands_ = bands;
        pending_.store(bands - 1, std::memory_order_relaxed);
        // The job's release publishes the fields above to the worker that claims its band.
        for (int b = 1; b < bands; ++b) {
            Worker& w = *workers_[b - 1];
            w.job.store(id, std::memory_order_release);
            w.signal.fetch_add(1, std::memory_order_release);
            w.signal.notify_one();
        }
        insideWorker = true;
        const auto start = std::chrono::steady_clock::now();
        body(0, BandStart(rows, bands, 1));
        // Workers a little late still take their own bands, whose rows are in their caches.
        const auto ownBand = std::min<std::chrono::steady_clock::duration>(std::chrono::steady_clock::now() - start, kStartWatch);
        Watch([&] {
            for (int b = 1; b < bands; ++b)
                if (workers_[b - 1]->taken.load(std::memory_order_acquire) < id) return false;
            return true;
        }, ownBand);
        for (int b = bands - 1; b >= 1; --b)
            if (Claim(*workers_[b - 1], id)) {
                body(BandStart(rows, bands, b), BandStart(rows, bands, b + 1));
                pending_.fetch_sub(1, std::memory_order_acq_rel);
            }
        insideWorker = false;
        // Bands of equal size end about together: the caller watches about as long as its own
        // band took before it sleeps, since waking it would add to every pass. A worker later
        // than kEndWatch has fallen behind (it waits for the disk or for a processor), and
        // watching it longer would only burn processor time.
        Watch([&] { return pending_.load(std::memory_order_acquire) == 0; },
              std::min<std::chrono::steady_clock::duration>(ownBand, kEndWatch));
        for (int left; (left = pending_.load(std::memory_order_acquire)) != 0;)
            pending_.wait(left, std::memory_order_acquire);
        return true;
    }

    static int BandStart(int rows, int bands, int b) {
        return static_cast<int>(static_cast<long long>(rows) * b / bands);
    }

private:
    // The longest the caller watches for late workers before it runs their bands itself, and
    // for the workers' bands to end before it sleeps (a few wake-ups' worth).
    static constexpr auto kStartWatch = std::chrono::microseconds(1000);
    static constexpr auto kEndWatch = std::chrono::microseconds(200);
    // Polls before a waiting thread sleeps: a few microseconds.
    static constexpr int kPolls = 256;

    // Job ids are 64 bits so that they never wrap; a thread can sleep only on a 32-bit word,
    // hence the separate signal.
    struct alignas(64) Worker {
        std::atomic<unsigned> signal{0};     // changes whenever a band is handed to this worker
        std::atomic<std::uint64_t> job{0};   // the job it was handed last
        std::atomic<std::uint64_t> taken{0}; // the last job whose band of this worker was run
        std::thread thread;
    };

    // True for the one thread that takes the worker's band of the job; a job whose band was
    // taken has either ended or is still held open by the taker, so its fields stay valid.
    static bool Claim(Worker& w, std::uint64_t id) {
        std::uint64_t last = w.taken.load(std::memory_order_acquire);
        while (last < id)
            if (w.taken.compare_exchange_weak(last, id, std::memory_order_acq_rel)) return true;
        return false;
    }

    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    // Polls briefly until done(); true when it is.
    template <class Done>
    static bool Poll(const Done& done) {
        for (int i = 0; i < kPolls; ++i) {
            if (done()) return true;
            Pause();
        }
        return done();
    }

    // Polls until done() or `longest` has passed.
    template <class Done>
    static void Watch(const Done& done, std::chrono::steady_clock::duration longest) {
        const auto until = std::chrono::steady_clock::now() + longest;
        for (;;) {
            for (int i = 0; i < 32; ++i) {
                if (done()) return;
                Pause();
            }
            if (std::chrono::steady_clock::now() >= until) return;
            // Another thread that waits for this processor gets it.
            std::this_thread::yield();
        }
    }

    void Work(Worker& w, int band) {
        insideWorker = true;
        unsigned seen = 0;
        for (;;) {
            Poll([&] { return w.signal.load(std::memory_order_acquire) != seen; });
            const unsigned now = w.signal.load(std::memory_order_acquire);
            if (now == seen) {
                w.signal.wait(seen, std::memory_order_acquire);
                continue;
            }
            seen = now;
            if (stop_.load()) return;
            // A band the caller took meanwhile is done; a later job's band may be waiting.
            const std::uint64_t id = w.job.load(std::memory_order_acquire);
            if (!Claim(w, id)) continue;
            (*body_)(BandStart(rows_, bands_, band), BandStart(rows_, bands_, band + 1));
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
        }
    }

public:
    static thread_local bool insideWorker;

private:
    std::mutex jobMutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::uint64_t lastJob_ = 0;
    const std::function<void(int, int)>* body_ = nullptr;
    int rows_ = 0, bands_ = 0;
    std::atomic<int> pending_{0};
    std::atomic<bool> stop_{false};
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

}  // namespace imaging
