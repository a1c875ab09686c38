#pragma once
// The record of the SMPTE monitor test: the date of the last answered test ("smptetime" of
// "update.ini"), the result the start-up checks ([smpte] "diag_ok") and the log
// "smptelog.txt" in RootFolder, one line per answered test. The questions after a "No" are
// asked here through the message-box service.
#include <ctime>
#include <string>

namespace view {

inline constexpr const char* kSmptePatternName = "SMPTE1K.PGZ";

// "[host] yyyy/mm/dd hh:mm.ss - SMPTE: OK\n" (or ERROR).
std::string SmpteLogLine(const std::string& computerName, const std::tm& when, bool ok);

// The answer "Yes" (seen correctly) or "No" with its follow-up questions, recorded for the
// computer at the time given.
void AnswerSmpteTest(bool seen, const std::string& computerName, std::time_t when);

// The pattern file exists in RootFolder (the enabling of the test image commands).
bool SmptePatternPresent();
std::string SmptePatternPath();

}  // namespace view
