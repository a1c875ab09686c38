#pragma once
// The program's clock stands still at `secondsSince1970` for the life of the object (a test
// clock set with platform::SetTestNow runs on, and a busy machine may pass a second the test
// compares); afterwards the clock runs as before.
#include <cstdint>
#include <ctime>

#include "platform/clock.h"

namespace kvtest {

class StandingClock {
public:
    explicit StandingClock(std::time_t secondsSince1970) {
        platform::SetTestClockSource([secondsSince1970] { return std::int64_t{secondsSince1970} * 1000; });
    }
    ~StandingClock() { platform::SetTestClockSource({}); }
    StandingClock(const StandingClock&) = delete;
    StandingClock& operator=(const StandingClock&) = delete;
};

}  // namespace kvtest
