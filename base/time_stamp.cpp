/*
 * Turns a broken-down local time into the ten-digit image stamp and back into display texts.
 * MakeImageTimeStamp packs month, day and clock time into one count of seconds. ParseStamp undoes
 * this with divisions in the same order, and FormatTimeStamp and SplitTimeStamp both print from
 * its result. The two functions for the current date and time read the platform clock and use no
 * stamp.
 */
#include "base/time_stamp.h"

#include <cstdio>

#include "platform/clock.h"

namespace kv {
namespace {

struct StampParts {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    bool twentyFirst = false;  // a two-digit year below 70 is 20xx
};

bool ParseStamp(const char* stamp, StampParts* out) {
    if (!stamp) return false;
    unsigned long seconds = 0;
    int year = 0;
    // The digits have no separator, so the field widths alone split them: "0575460024" gives
    // 5754600 and 24. Fewer than two numbers counts as failure, and out is then left untouched.
    if (std::sscanf(stamp, "%8lu%2d", &seconds, &year) != 2) return false;
    out->month = static_cast<int>(seconds / kSecondsPerStampMonth) + 1;
    // For 5754600 the month is 2 + 1 = 3, and the rest of 397800 gives day 5, 14:30:00.
    unsigned long rest = seconds % kSecondsPerStampMonth;
    out->day = static_cast<int>(rest / 86400) + 1;
    rest %= 86400;
    out->hour = static_cast<int>(rest / 3600);
    out->minute = static_cast<int>((rest % 3600) / 60);
    out->second = static_cast<int>(rest % 60);
    out->year = year;
    out->twentyFirst = year < 70;
    return true;
}

}  // namespace

void MakeImageTimeStamp(const std::tm& time, char* stamp) {
    if (!stamp) return;
    const unsigned long seconds = static_cast<unsigned long>(time.tm_mon) * kSecondsPerStampMonth +
                                  static_cast<unsigned long>(time.tm_mday - 1) * 86400UL +
                                  static_cast<unsigned long>(time.tm_hour) * 3600UL +
                                  static_cast<unsigned long>(time.tm_min) * 60UL +
                                  static_cast<unsigned long>(time.tm_sec);
    // Adding 100 before the second remainder keeps years before 1900 from going negative: 124
    // gives 24, -1 gives 99.
    const unsigned year = static_cast<unsigned>(time.tm_year % 100 + 100) % 100u;
    // A valid time reaches at most 32140799 (one more for a leap second), so the remainder changes
    // nothing there; it bounds the text to the buffer for odd input.
    std::snprintf(stamp, kImageTimeStampSize, "%08lu%02u", seconds % 100000000UL, year);
}

std::string MakeImageTimeStamp(const std::tm& time) {
    char stamp[kImageTimeStampSize];
    MakeImageTimeStamp(time, stamp);
    return stamp;
}

void FormatTimeStamp(const char* stamp, char* date, char* time) {
    StampParts p;
    const bool ok = ParseStamp(stamp, &p);
    if (date) {
        if (ok) std::snprintf(date, 11, p.twentyFirst ? "%02d.%02d.20%02d" : "%02d.%02d.19%02d", p.day, p.month, p.year);
        else date[0] = '\0';
    }
    if (time) {
        if (ok) std::snprintf(time, 6, "%02d:%02d", p.hour, p.minute);
        else time[0] = '\0';
    }
}

void SplitTimeStamp(const char* stamp, char* day, char* month, char* year, char* hour, char* minute,
                    char* second) {
    StampParts p;
    const bool ok = ParseStamp(stamp, &p);
    // Shared by the two-digit parts; after a failed parse each given destination becomes an empty
    // text, not "00".
    const auto put = [ok](char* dst, int value) {
        if (!dst) return;
        if (ok) std::snprintf(dst, 3, "%02u", static_cast<unsigned>(value) % 100u);  // two digits by construction
        else dst[0] = '\0';
    };
    put(day, p.day);
    put(month, p.month);
    if (year) {
        if (ok) std::snprintf(year, 5, p.twentyFirst ? "20%02d" : "19%02d", p.year);
        else year[0] = '\0';
    }
    put(hour, p.hour);
    put(minute, p.minute);
    put(second, p.second);
}

void FormatCurrentDate(char* date) {
    if (!date) return;
    const std::tm now = platform::LocalTime(platform::Now());
    const unsigned year = static_cast<unsigned>(now.tm_year % 100 + 100) % 100u;
    std::snprintf(date, 9, "%02u.%02u.%02u", static_cast<unsigned>(now.tm_mday) % 100u,
                  static_cast<unsigned>(now.tm_mon + 1) % 100u, year);
}

void FormatCurrentTime(char* time) {
    if (!time) return;
    const std::tm now = platform::LocalTime(platform::Now());
    std::snprintf(time, 9, "%02u:%02u:%02u", static_cast<unsigned>(now.tm_hour) % 100u,
                  static_cast<unsigned>(now.tm_min) % 100u, static_cast<unsigned>(now.tm_sec) % 100u);
}

}  // namespace kv
