/*
 * Records how the operator answered the SMPTE test image question. AnswerSmpteTest converts the
 * time to local time once, so the stored day and the log line agree however long the message boxes
 * stay open. A "Yes" is recorded at once, while a "No" leads through up to three further
 * questions. RecordSmpteAnswer writes the log line and the "diag_ok" result together and takes
 * over the log handle, which it closes. Log and pattern file both lie in RootFolder.
 */
#include "view/smpte_record.h"

#include <cstdio>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/shell_state.h"

namespace view {
namespace {

constexpr const char* kSmpteUpdateIni = "update.ini";

// The day is stored as one number, year * 10000 + month * 100 + day: 5 March 2024 has tm_year 124
// and tm_mon 2 and gives 20240305.
void WriteSmpteTestDay(const std::tm& t) {
    const unsigned day = static_cast<unsigned>((t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday);
    kv::IniWriteString("kolvanto", "smptetime", std::to_string(day).c_str(), kSmpteUpdateIni);
}

std::string SmpteLogPath() { return platform::JoinPath(shell::RootFolder(), "smptelog.txt"); }

// The log made writable and opened for appending; null when it does not open.
std::FILE* OpenSmpteLog() {
    const std::string path = SmpteLogPath();
    if (platform::FileExists(path)) kv::file_detail::MakeWritable(path);
    // Append mode creates a missing log and keeps the earlier lines; the binary flag keeps each
    // "\n" a single byte.
    return std::fopen(platform::NativePath(path).c_str(), "ab");
}

// The result follows the answer also when the log cannot be opened (the protocol gets the
// line instead): a failed test must not stay recorded as passed.
void RecordSmpteAnswer(std::FILE* log, const std::string& line, const char* result) {
    if (log) {
        std::fputs(line.c_str(), log);
        std::fclose(log);
    } else {
        // The last character is cut off because SmpteLogLine ends its line with a newline.
        kv::WriteProtocol(("smptelog.txt could not be opened: " + line.substr(0, line.size() - 1)).c_str());
    }
    kv::IniWriteString("smpte", "diag_ok", result, kSmpteUpdateIni);
}

bool AskSmpteYes(const char* text, const char* caption, unsigned icon) {
    return platform::MessageBox(kv::Translate(text), kv::Translate(caption), platform::MB_YESNO | icon) ==
           platform::IDYES;
}

}  // namespace

std::string SmpteLogLine(const std::string& computerName, const std::tm& t, bool ok) {
    char line[512];
    std::snprintf(line, sizeof line, "[%s] %04d/%02d/%02d %02d:%02d.%02d - SMPTE: %s\n", computerName.c_str(),
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ok ? "OK" : "ERROR");
    return line;
}

void AnswerSmpteTest(bool seen, const std::string& computerName, std::time_t when) {
    const std::tm t = platform::LocalTime(when);
    if (seen) {
        WriteSmpteTestDay(t);
        RecordSmpteAnswer(OpenSmpteLog(), SmpteLogLine(computerName, t, true), "1");
        return;
    }
    // A "No" here returns before anything is written, so the earlier test day and result stay in
    // force.
    if (!AskSmpteYes("Was the monitor running for at least 30 minutes? Yes / No\n\nIf not please run the test later "
                "again\nand clean the monitor if necessary.",
                "Monitor warm up time", platform::MB_ICONQUESTION))
        return;
    WriteSmpteTestDay(t);
    // Once the log is open, every way out has to close it: RecordSmpteAnswer does so after two of
    // the answers, the fclose at the end after the third.
    std::FILE* log = OpenSmpteLog();
    if (AskSmpteYes("Are all test pattern and minimum contrasts visible after the monitor settings have been corrected?",
               "SMPTE - TEST IMAGE", platform::MB_ICONWARNING)) {
        RecordSmpteAnswer(log, SmpteLogLine(computerName, t, true), "1");
        return;
    }
    // Here "Yes" confirms the failure, and only then is "0" stored.
    if (kv::ShowCodedMessage("12478",
                             "Your answer was NO\nPlease be aware if you really are unable to confirm the minimal "
                             "contrasts this diagnosis workstation will be not anymore usable for primary "
                             "diagnosis.\nAuthotrized technical personnel must be called for gaining back full "
                             "capability.",
                             "SMPTE - TEST IMAGE", platform::MB_YESNO | platform::MB_ICONERROR) == platform::IDYES) {
        RecordSmpteAnswer(log, SmpteLogLine(computerName, t, false), "0");
        return;
    }
    if (log) std::fclose(log);
}

std::string SmptePatternPath() { return platform::JoinPath(shell::RootFolder(), kSmptePatternName); }

bool SmptePatternPresent() { return platform::FileExists(SmptePatternPath()); }

}  // namespace view
