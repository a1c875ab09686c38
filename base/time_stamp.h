#pragma once
// The image time stamp: ten digits "%08lu%02d", the seconds since the start of the year
// counted with 31-day months, then the year of the century. Image file names carry the same
// two numbers as "%08lu.%02d" plus a letter for the kind of image. Every month counts 31
// days, so the stamps of one year sort in time order.
#include <cstddef>
#include <ctime>
#include <string>

namespace kv {

inline constexpr unsigned long kSecondsPerStampMonth = 2678400;  // 31 days
inline constexpr std::size_t kImageTimeStampSize = 11;           // ten digits and the zero

// Writes the stamp of a local broken-down time into stamp (kImageTimeStampSize bytes).
void MakeImageTimeStamp(const std::tm& time, char* stamp);
std::string MakeImageTimeStamp(const std::tm& time);

// Date "dd.mm.20yy" (year below 70) or "dd.mm.19yy" (11 bytes) and time "hh:mm" (6 bytes)
// of a stamp; a missing destination is skipped. A stamp that does not begin with its two
// numbers gives empty texts.
void FormatTimeStamp(const char* stamp, char* date, char* time);

// Each part as "%02d" (3 bytes each), the year as "20%02d"/"19%02d" (5 bytes); missing
// destinations are skipped.
void SplitTimeStamp(const char* stamp, char* day, char* month, char* year, char* hour, char* minute,
                    char* second);

// The current local date "dd.mm.yy" and time "hh:mm:ss" (9 bytes each).
void FormatCurrentDate(char* date);
void FormatCurrentTime(char* time);

}  // namespace kv
