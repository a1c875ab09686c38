/*
 * Checks the ten-digit image time stamp in both directions, and the texts for the current date and
 * time. The first eight digits count seconds from the start of the year with every month taken as
 * 31 days; the last two are the year. Stamps are compared with known texts, split again after
 * being built, and read from fixed and malformed input.
 */
#include "base/time_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/testsupport/standing_clock.h"
#include "platform/testsupport/test_support.h"

namespace {

// Shifts calendar values to the tm ranges: 2011 becomes 111, February becomes 1. tm_yday stays 0,
// so the expected stamps cannot come from it.
std::tm Make(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::string TwoDigits(int v) {
    char s[16];  // room for any int: the compiler checks the whole range
    std::snprintf(s, sizeof s, "%02d", v);
    return s;
}

}  // namespace

TEST(TimeStamp, MakeImageTimeStamp) {
    // For 2024-02-29 12:30:15 the count is (31 + 28) * 86400 + 45015 = 5142615, padded to 05142615
    // and followed by 24.
    struct Case {
        std::tm time;
        const char* stamp;
    } cases[] = {
        {Make(2011, 2, 1, 0, 0, 0), "0267840011"},   // one 31-day month
        {Make(2000, 1, 1, 0, 0, 0), "0000000000"},
        {Make(1999, 12, 31, 23, 59, 59), "3214079999"},
        {Make(2024, 2, 29, 12, 30, 15), "0514261524"},
        {Make(1985, 3, 1, 0, 0, 1), "0535680185"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(kv::MakeImageTimeStamp(c.time), c.stamp);
        char stamp[kv::kImageTimeStampSize];
        kv::MakeImageTimeStamp(c.time, stamp);
        EXPECT_STREQ(stamp, c.stamp);
    }
}

TEST(TimeStamp, RoundTripsAtMonthAndYearEdges) {
    const std::tm cases[] = {
        Make(1970, 1, 1, 0, 0, 0),     Make(1999, 12, 31, 23, 59, 59), Make(2000, 1, 1, 0, 0, 0),
        Make(2011, 1, 31, 23, 59, 59), Make(2011, 2, 1, 0, 0, 0),      Make(2024, 2, 29, 23, 59, 59),
        Make(2024, 3, 1, 0, 0, 0),     Make(2069, 12, 31, 23, 59, 59), Make(2023, 4, 30, 7, 8, 9),
    };
    for (const std::tm& t : cases) {
        const std::string stamp = kv::MakeImageTimeStamp(t);
        SCOPED_TRACE(stamp);
        // Each array holds exactly its digits and the terminating zero.
        char day[3], month[3], year[5], hour[3], minute[3], second[3];
        kv::SplitTimeStamp(stamp.c_str(), day, month, year, hour, minute, second);
        EXPECT_EQ(day, TwoDigits(t.tm_mday));
        EXPECT_EQ(month, TwoDigits(t.tm_mon + 1));
        EXPECT_EQ(year, std::to_string(t.tm_year + 1900));
        EXPECT_EQ(hour, TwoDigits(t.tm_hour));
        EXPECT_EQ(minute, TwoDigits(t.tm_min));
        EXPECT_EQ(second, TwoDigits(t.tm_sec));

        char date[11], time[6];
        kv::FormatTimeStamp(stamp.c_str(), date, time);
        EXPECT_EQ(std::string(date),
                  TwoDigits(t.tm_mday) + "." + TwoDigits(t.tm_mon + 1) + "." + std::to_string(t.tm_year + 1900));
        EXPECT_EQ(std::string(time), TwoDigits(t.tm_hour) + ":" + TwoDigits(t.tm_min));
    }
}

TEST(TimeStamp, FormatTimeStampYearPivotAndMissingParts) {
    // The century changes between 69, read as 2069, and 70, read as 1970. 00036600 is 36600
    // seconds, hence 10:10.
    struct Case {
        const char* stamp;
        const char* date;
        const char* time;
    } cases[] = {
        {"0267840011", "01.02.2011", "00:00"},
        {"0000000085", "01.01.1985", "00:00"},
        {"0000000069", "01.01.2069", "00:00"},
        {"0000000070", "01.01.1970", "00:00"},
        {"0003660099", "01.01.1999", "10:10"},
        {"", "", ""},
        {"12ab", "", ""},
        {nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp ? c.stamp : "null");
        // Filled beforehand, so an empty result shows that the call wrote an empty text and did
        // not just leave the array alone.
        char date[11] = "x", time[6] = "x";
        kv::FormatTimeStamp(c.stamp, date, time);
        EXPECT_STREQ(date, c.date);
        EXPECT_STREQ(time, c.time);
    }
    // Missing destinations are skipped.
    char date[11];
    kv::FormatTimeStamp("0267840011", date, nullptr);
    EXPECT_STREQ(date, "01.02.2011");
    char year[5];
    kv::SplitTimeStamp("0267840085", nullptr, nullptr, year, nullptr, nullptr, nullptr);
    EXPECT_STREQ(year, "1985");
}

TEST(TimeStamp, CurrentDateAndTime) {
    char date[9], time[9];
    {
        kvtest::ScopedEnv tz("TZ", "UTC0");
        tzset();
        // 2011-02-01 13:14:15 UTC.
        const kvtest::StandingClock clock(1296566055);
        kv::FormatCurrentDate(date);
        kv::FormatCurrentTime(time);
    }
    // Runs once tz is out of scope, so the C library rereads TZ and does not keep the zone set for
    // this test.
    tzset();
    EXPECT_STREQ(date, "01.02.11");
    EXPECT_STREQ(time, "13:14:15");
}
