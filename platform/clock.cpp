/*
 * Supplies wall time, monotonic ticks and pauses, with test overrides for the wall time and the
 * pauses. Wall time comes from the first source that is set: a callback, an in-process start time,
 * an environment start time, then the system clock. Pauses are counted at the length asked for and
 * only then divided by the time scale. The two callbacks sit behind mutexes, each with an atomic
 * flag that spares the lock while none is set.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/test_seams.h"

namespace platform {
namespace {

std::atomic<std::uint64_t> sleepCount{0};
std::atomic<std::uint64_t> sleptMs{0};
std::atomic<std::uint64_t> wokenCount{0};
std::atomic<unsigned> scaleOverride{0};
std::atomic<std::time_t> nowOverride{0};

// Taken from the steady clock, so a test clock keeps advancing evenly even if the system time is
// changed.
const auto processStart = std::chrono::steady_clock::now();

unsigned EnvTimeScale() {
    // Evaluated on first use and then kept, so later changes to the setting have no effect.
    static const unsigned scale = [] {
        const char* s = TestSeamValue(TestSeam::TimeScale);
        const long v = s ? std::strtol(s, nullptr, 10) : 0;
        // Missing, unparsable, negative and zero values all become 1, which keeps the divisor from
        // being zero.
        return v > 1 ? static_cast<unsigned>(v) : 1u;
    }();
    return scale;
}

std::time_t EnvNow() {
    static const std::time_t start = [] {
        const char* s = TestSeamValue(TestSeam::Now);
        return s ? static_cast<std::time_t>(std::strtoll(s, nullptr, 10)) : std::time_t(0);
    }();
    return start;
}

std::time_t SecondsSinceStart() {
    return static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - processStart).count());
}

std::int64_t MillisecondsSinceStart() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - processStart)
        .count();
}

std::mutex sourceMutex;
std::function<std::int64_t()> clockSource;
std::atomic<bool> clockSourceSet{false};

bool SourcedMilliseconds(std::int64_t* ms) {
    if (!clockSourceSet.load()) return false;
    std::function<std::int64_t()> source;
    {
        // The copy is called outside the lock, so a source may replace itself while running.
        std::lock_guard<std::mutex> lock(sourceMutex);
        source = clockSource;
    }
    // The source can be cleared between the flag check and the lock, so the copy is tested again.
    if (!source) return false;
    *ms = source();
    return true;
}

}  // namespace

unsigned TimeScale() {
    const unsigned o = scaleOverride.load();
    return o ? o : EnvTimeScale();
}

namespace {

// Counts a pause for the tests and gives the scale it runs at.
unsigned CountPause(unsigned milliseconds) {
    ++sleepCount;
    sleptMs += milliseconds;
    return TimeScale();
}

}  // namespace

namespace {

std::mutex observerMutex;
std::function<void(unsigned)> sleepObserver;
std::atomic<bool> sleepObserverSet{false};

}  // namespace

void SetTestSleepObserver(std::function<void(unsigned)> observer) {
    std::lock_guard<std::mutex> lock(observerMutex);
    sleepObserver = std::move(observer);
    // Tests the stored function, because the parameter has already been moved from.
    sleepObserverSet = static_cast<bool>(sleepObserver);
}

void Sleep(unsigned milliseconds) {
    if (sleepObserverSet.load()) {
        std::function<void(unsigned)> observer;
        {
            std::lock_guard<std::mutex> lock(observerMutex);
            observer = sleepObserver;
        }
        if (observer) observer(milliseconds);
    }
    const unsigned scale = CountPause(milliseconds);
    // Microseconds keep the fraction of a scaled pause: 10 ms at scale 4 is 2500 µs. The 64-bit
    // cast comes before the multiplication, which would overflow 32 bits from about 4.3 million
    // ms.
    const auto us = std::chrono::microseconds(static_cast<std::uint64_t>(milliseconds) * 1000 / scale);
    if (us.count() > 0) std::this_thread::sleep_for(us);
    else std::this_thread::yield();
}

bool SleepUnless(unsigned milliseconds, const std::function<bool(unsigned)>& wait) {
    // At scale 4, a pause of 10 ms asks wait for (10 + 3) / 4 = 3 ms.
    const unsigned scale = CountPause(milliseconds);
    // Rounded up: a scaled pause of nothing would turn its caller's loop into a spin.
    const unsigned real = (milliseconds + scale - 1) / scale;
    if (!wait(real)) return false;
    ++wokenCount;
    return true;
}

std::time_t Now() {
    if (std::int64_t ms = 0; SourcedMilliseconds(&ms)) return static_cast<std::time_t>(ms / 1000);
    // Zero means unset, so the override falls through to the environment and then to the system
    // clock.
    if (const std::time_t t = nowOverride.load()) return t + SecondsSinceStart();
    if (const std::time_t t = EnvNow()) return t + SecondsSinceStart();
    return std::time(nullptr);
}

std::int64_t NowMilliseconds() {
    if (std::int64_t ms = 0; SourcedMilliseconds(&ms)) return ms;
    // With a stored start of 1000 and 2500 ms elapsed, this gives 1002500 while Now() gives 1002.
    if (const std::time_t t = nowOverride.load()) return std::int64_t{t} * 1000 + MillisecondsSinceStart();
    if (const std::time_t t = EnvNow()) return std::int64_t{t} * 1000 + MillisecondsSinceStart();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::tm LocalTime(std::time_t t) {
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

std::tm UtcTime(std::time_t t) {
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

std::uint64_t GetTickCount64() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Keeps the low 32 bits, so the value wraps after about 49.7 days; unsigned subtraction still
// gives the right interval across one wrap.
std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

std::uint64_t SleepCount() { return sleepCount; }
std::uint64_t SleptMilliseconds() { return sleptMs; }
std::uint64_t WokenSleepCount() { return wokenCount; }
void ResetSleepCount() {
    sleepCount = 0;
    sleptMs = 0;
    wokenCount = 0;
}

void SetTimeScale(unsigned scale) { scaleOverride = scale; }
// The test clock runs on from the given time, like the real one.
void SetTestNow(std::time_t now) { nowOverride = now ? now - SecondsSinceStart() : 0; }

void SetTestClockSource(std::function<std::int64_t()> millisecondsSince1970) {
    std::lock_guard<std::mutex> lock(sourceMutex);
    clockSource = std::move(millisecondsSince1970);
    clockSourceSet = static_cast<bool>(clockSource);
}

}  // namespace platform
