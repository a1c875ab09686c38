/*
 * Runs functions on registered threads and carries the process-wide flags that tell them, and long
 * work elsewhere, to give up. A started thread marks its registry entry done as its last step
 * under the registry mutex; later starts and the shutdown wait join such entries and drop them.
 * Shutdown raises its flag before waiting, so that polling threads can end within the bound.
 */
#include "platform/threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "platform/ipc_endpoint.h"

namespace platform {
namespace {

std::atomic<bool> shuttingDown{false};
std::atomic<bool> terminationRequested{false};
// Written by the signal handler: lock-free.
std::atomic<bool> terminationSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);
thread_local const std::atomic<int>* threadStopFlag = nullptr;

struct Worker {
    std::thread thread;
    bool done = false;
};

struct Registry {
    std::mutex m;
    std::condition_variable cv;
    std::list<std::shared_ptr<Worker>> workers;

    // Joins the threads that have ended (under m).
    void ReapLocked() {
        // An entry is seen as done only after its thread has released m, so joining here while
        // holding m cannot deadlock.
        for (auto it = workers.begin(); it != workers.end();) {
            if ((*it)->done) {
                if ((*it)->thread.joinable()) (*it)->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    }
};

Registry& Threads() {
    static Registry* r = new Registry;  // lives to the end of the process; threads may outlive main
    return *r;
}

}  // namespace

bool StartThread(ThreadFunction fn, void* argument, const std::atomic<int>* stopFlag) {
    if (!fn) return false;
    Registry& r = Threads();
    auto worker = std::make_shared<Worker>();
    // Held until the entry is in the list: a function that returns at once blocks on m before
    // setting done, so worker->thread is assigned by then.
    std::lock_guard lock(r.m);
    r.ReapLocked();
    try {
        // The captured worker keeps the entry alive for the thread's final write, even after the
        // list has dropped it.
        worker->thread = std::thread([fn, argument, stopFlag, worker, &r] {
            threadStopFlag = stopFlag;
            fn(argument);
            std::lock_guard l(r.m);
            worker->done = true;
            r.cv.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    r.workers.push_back(worker);
    return true;
}

const std::atomic<int>* CurrentThreadStopFlag() { return threadStopFlag; }

bool CurrentThreadShouldStop() {
    return shuttingDown.load() || (threadStopFlag && threadStopFlag->load() != 0);
}

int RunningThreadCount() {
    Registry& r = Threads();
    std::lock_guard lock(r.m);
    int n = 0;
    // Ended threads not yet reaped are still listed, so they count as 0.
    for (const auto& w : r.workers) n += w->done ? 0 : 1;
    return n;
}

bool JoinThreads(unsigned boundMs) {
    BeginShutdown();
    Registry& r = Threads();
    std::unique_lock lock(r.m);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    const bool allEnded = r.cv.wait_until(lock, deadline, [&r] {
        for (const auto& w : r.workers)
            if (!w->done) return false;
        return true;
    });
    r.ReapLocked();
    // With three threads and one still busy at the bound, two are joined above and the third is
    // detached, since destroying a joinable std::thread would terminate the process.
    if (!allEnded) {
        // Left to the end of the process; they still count as running until they end.
        for (auto& w : r.workers)
            if (w->thread.joinable()) w->thread.detach();
    }
    return allEnded;
}

void BeginShutdown() { shuttingDown = true; }
bool ShuttingDown() { return shuttingDown.load(); }
void ResetShutdownForTests() {
    shuttingDown = false;
    terminationRequested = false;
    terminationSignalled = false;
}

void RequestTermination() { terminationRequested = true; }
bool TerminationRequested() { return terminationRequested.load(); }
void NoteTerminationSignal() { terminationSignalled = true; }
bool TerminationSignalled() { return terminationSignalled.load() || terminationRequested.load(); }

void ExitProcess(int exitCode) {
    std::fflush(nullptr);
    // No exit handler runs here; the endpoint must go all the same.
    ipc::RemoveEndpointFiles();
    ::_exit(exitCode);
}

}  // namespace platform
