#pragma once
// Time sources of the program: the wall clock, the tick count and every pause of a retry
// loop. Tests set KOLVANTO_TEST_NOW (seconds since 1970; the clock runs on from there) and
// KOLVANTO_TEST_TIME_SCALE=N (pauses last 1/N of their time) or override them in process.
#include <cstdint>
#include <ctime>

namespace platform {

// Pauses the calling thread; every retry loop of the program waits through this.
void Sleep(unsigned milliseconds);

// Seconds since 1970 (UTC), following the test clock when one is set.
std::time_t Now();

// Local broken-down time of a time value (thread-safe).
std::tm LocalTime(std::time_t t);

// Milliseconds since an arbitrary start, monotonic, for timeouts.
std::uint64_t GetTickCount64();
std::uint32_t GetTickCount();

// Tests: count of calls of Sleep since the last reset, and the total asked for.
std::uint64_t SleepCount();
std::uint64_t SleptMilliseconds();
void ResetSleepCount();

// Tests: in-process overrides; 0 restores the environment's setting.
void SetTimeScale(unsigned scale);
void SetTestNow(std::time_t now);

}  // namespace platform
