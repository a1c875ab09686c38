#pragma once
// Time sources of the program: the wall clock, the tick count and every pause of a retry
// loop. Tests set KOLVANTO_TEST_NOW (seconds since 1970; the clock runs on from there) and
// KOLVANTO_TEST_TIME_SCALE=N (pauses last 1/N of their time) or override them in process.
#include <cstdint>
#include <ctime>
#include <functional>

namespace platform {

// Pauses the calling thread; every retry loop of the program waits through this.
void Sleep(unsigned milliseconds);

// A pause like Sleep (counted, scaled) spent in wait(real milliseconds), which returns true as
// soon as what it waits for has happened: the pause then ends early. True when it did.
bool SleepUnless(unsigned milliseconds, const std::function<bool(unsigned realMilliseconds)>& wait);

// Seconds since 1970 (UTC), following the test clock when one is set.
std::time_t Now();

// Milliseconds since 1970 (UTC), the same clock as Now() with the fraction of the second.
std::int64_t NowMilliseconds();

// Local and UTC broken-down time of a time value (thread-safe).
std::tm LocalTime(std::time_t t);
std::tm UtcTime(std::time_t t);

// The divisor of every test-scaled pause and period: KOLVANTO_TEST_TIME_SCALE or SetTimeScale,
// 1 when neither is set.
unsigned TimeScale();

// Milliseconds since an arbitrary start, monotonic, for timeouts.
std::uint64_t GetTickCount64();
std::uint32_t GetTickCount();

// Tests: count of calls of Sleep since the last reset, and the total asked for.
std::uint64_t SleepCount();
std::uint64_t SleptMilliseconds();
// Tests: the pauses of SleepUnless that ended early, counted apart as well.
std::uint64_t WokenSleepCount();
void ResetSleepCount();

// Tests: a function every Sleep calls first, in the sleeping thread, with the pause asked for:
// what happens during a pause (a writer going on) happens there, in order. Empty: none.
void SetTestSleepObserver(std::function<void(unsigned milliseconds)> observer);

// Tests: in-process overrides; 0 restores the environment's setting.
void SetTimeScale(unsigned scale);
void SetTestNow(std::time_t now);
// Tests: the wall clock read from a function (milliseconds since 1970), e.g. one that stands
// still; an empty function restores the clock above.
void SetTestClockSource(std::function<std::int64_t()> millisecondsSince1970);

}  // namespace platform
