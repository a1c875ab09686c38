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

constexpr const char* kUpdateIni = "update.ini";

void WriteSmpteTime(const std::tm& t) {
    const unsigned day = static_cast<unsigned>((t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday);
    kv::IniWriteString("kolvanto", "smptetime", std::to_string(day).c_str(), kUpdateIni);
}

std::string LogPath() { return platform::JoinPath(app::RootFolder(), "smptelog.txt"); }

// The log made writable and opened for appending; null when it does not open.
std::FILE* OpenLog() {
    const std::string path = LogPath();
    if (platform::FileExists(path)) kv::MakeWritable(path);
    return std::fopen(platform::NativePath(path).c_str(), "ab");
}

// The result follows the answer also when the log cannot be opened (the protocol gets the
// line instead): a failed test must not stay recorded as passed.
void Record(std::FILE* log, const std::string& line, const char* result) {
    if (log) {
        std::fputs(line.c_str(), log);
        std::fclose(log);
    } else {
        kv::WriteProtocol(("smptelog.txt could not be opened: " + line.substr(0, line.size() - 1)).c_str());
    }
    kv::IniWriteString("smpte", "diag_ok", result, kUpdateIni);
}

bool AskYes(const char* text, const char* caption, unsigned icon) {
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
        WriteSmpteTime(t);
        Record(OpenLog(), SmpteLogLine(computerName, t, true), "1");
        return;
    }
    if (!AskYes("Was the monitor running for at least 30 minutes? Yes / No\n\nIf not please run the test later "
                "again\nand clean the monitor if necessary.",
                "Monitor warm up time", platform::MB_ICONQUESTION))
        return;
    WriteSmpteTime(t);
    std::FILE* log = OpenLog();
    if (AskYes("Are all test pattern and minimum contrasts visible after the monitor settings have been corrected?",
               "SMPTE - TEST IMAGE", platform::MB_ICONWARNING)) {
        Record(log, SmpteLogLine(computerName, t, true), "1");
        return;
    }
    if (kv::ShowCodedMessage("12478",
                             "Your answer was NO\nPlease be aware if you really are unable to confirm the minimal "
                             "contrasts this diagnosis workstation will be not anymore usable for primary "
                             "diagnosis.\nAuthotrized technical personnel must be called for gaining back full "
                             "capability.",
                             "SMPTE - TEST IMAGE", platform::MB_YESNO | platform::MB_ICONERROR) == platform::IDYES) {
        Record(log, SmpteLogLine(computerName, t, false), "0");
        return;
    }
    if (log) std::fclose(log);
}

std::string SmptePatternPath() { return platform::JoinPath(app::RootFolder(), kSmptePatternName); }

bool SmptePatternPresent() { return platform::FileExists(SmptePatternPath()); }

}  // namespace view
