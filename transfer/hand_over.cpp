/*
 * Builds default file names for DICOM hand-overs and AVI clips, and the argument list that starts
 * the planning program. Patient texts are converted from OEM to ANSI first and pass PlainNamePart
 * afterwards, so a separator inside a name cannot turn into a folder. The date and time of a DICOM
 * name travel in a Stamp, filled by one of two parsers depending on the length of the stamp text.
 * Nothing is kept between calls.
 */
#include "transfer/hand_over.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/coded_message.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace transfer {
namespace {

// 31 days of 86400 seconds: the stamp counts each month as 31 days, whatever its real length.
constexpr long kSecondsPerMonth = 2678400;
constexpr long kSecondsPerDay = 86400;

// Texts from the record end up in a file name: no separator, no control character.
std::string PlainNamePart(std::string text) {
    for (char& c : text)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
    return text;
}

struct Stamp {
    int day = 0, month = 0, hour = 0, minute = 0, second = 0;
    std::string year;
};

// The first eight characters count seconds into the year in 31-day months; the two year digits
// follow at index 8, or at index 10 in a twelve-character text. "0575461521" holds 5754615
// seconds: two full months (5356800) give month 3, four full days (345600) give day 5, and the
// remaining 52215 seconds are 14:30:15, in 2021. A text under eight characters would make substr
// throw.
Stamp StampFromTimeText(const std::string& text) {
    Stamp s;
    const long seconds = std::strtol(text.substr(0, 8).c_str(), nullptr, 10);
    const std::string digits = text.size() == 12 ? text.substr(10, 2) : text.substr(8, 2);
    const int yy = std::atoi(digits.c_str());
    char year[8];
    // The century turns at 93: 93 becomes 1993, 92 becomes 2092.
    std::snprintf(year, sizeof year, yy >= 93 ? "19%02d" : "20%02d", yy);
    s.year = year;
    s.month = static_cast<int>(seconds / kSecondsPerMonth) + 1;
    long rest = seconds % kSecondsPerMonth;
    s.day = static_cast<int>(rest / kSecondsPerDay) + 1;
    rest %= kSecondsPerDay;
    s.hour = static_cast<int>(rest / 3600);
    s.minute = static_cast<int>(rest % 3600 / 60);
    s.second = static_cast<int>(rest % 60);
    return s;
}

// Reads yyyymmdd and leaves the time at zero. The caller appends eight zeros, so an empty date
// yields day 0, month 0, year "0000" instead of an exception from substr.
Stamp StampFromDate(const std::string& date) {
    Stamp s;
    s.year = date.substr(0, 4);
    s.month = std::atoi(date.substr(4, 2).c_str());
    s.day = std::atoi(date.substr(6, 2).c_str());
    return s;
}

}  // namespace

std::string HandOverFileName(ImageRecord* r, const char* incompleteCode) {
    if (!r->keysRead) {
        kv::ShowCodedMessage(incompleteCode,
                             "The image data is incomplete.\n\nThe DICOM file will not contain all the necessary data!",
                             "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return PlainNamePart(r->fileName) + ".DCM";
    }
    std::string stamp = r->imageTimeStamp;
    if (stamp.empty() && r->suffixList) {
        char value[17] = {};
        if (kv::SuffixGet(r->suffixList, "T-BTime", value, sizeof value)) stamp = value;
    }
    // A stamp too short for its year digits counts as none.
    const Stamp s = stamp.size() >= 10 ? StampFromTimeText(stamp) : StampFromDate(std::string(r->dicomDate) + "00000000");
    char name[600];
    std::snprintf(name, sizeof name, "%s_%s_%02d%02d%s_%02d%02d%02d", r->surname, r->firstName, s.day, s.month,
                  s.year.c_str(), s.hour, s.minute, s.second);
    // The extension is added last, so a name cut off at the end of the buffer still carries it.
    return PlainNamePart(kv::OemToAnsiText(name)) + ".DCM";
}

bool HandOverNameAcceptable(const std::string& name) { return platform::IsPlainName(name); }

PlanningStart PlanningProgramStart(const std::string& path, const std::string& par, const std::string& target) {
    std::string program = path;
    std::string argument = par;
    const auto endsInExe = [](const std::string& p) {
        if (p.size() < 3) return false;
        std::string tail = p.substr(p.size() - 3);
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return tail == "exe";
    };
    // A path under three characters, an empty one included, counts as a folder. The ending is
    // compared without regard to case. "/DCM" is filled in only here, so a setting that names the
    // program itself with no argument passes just the target.
    if (path.size() < 3 || (path.size() > 3 && !endsInExe(path))) {
        program = platform::JoinPath(path, "nuro");
        if (par.empty()) argument = "/DCM";
    }
    PlanningStart start;
    start.argv.push_back(program);
    std::istringstream words(argument);
    for (std::string w; words >> w;) start.argv.push_back(w);
    // Added whole after the splitting, so blanks in the target path do not break it into several
    // arguments.
    start.argv.push_back(platform::NativePath(target));
    const std::string::size_type slash = program.find_last_of("/\\");
    start.workingFolder = slash == std::string::npos ? std::string() : program.substr(0, slash);
    return start;
}

std::string AviDefaultName(const ImageRecord& r, bool veterinary) {
    std::string name;
    if (veterinary)
        name = std::string(r.ownerTexts[0]) + "_" + r.ownerTexts[1] + "-";
    name += std::string(r.surname) + "_" + r.firstName + "_" + r.birthDay + "." + r.birthMonth + "." + r.birthYear;
    name = kv::OemToAnsiText(name);
    for (char& c : name)
        if (c == ',' || c == ';' || c == ':' || c == ' ') c = '_';
    return PlainNamePart(name) + ".AVI";
}

std::string AviNameWithExtension(std::string name) {
    // Only the part after the last separator is searched, so a dot in a folder name is no
    // extension: "my.films/clip" becomes "my.films/clip.avi", "clip." becomes "clip.avi", and
    // "clip.mpg" stays.
    const std::string::size_type slash = name.find_last_of("/\\");
    const std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
    // A dot as the last character is no extension.
    if (name.size() > start + 1 && name.substr(start, name.size() - start - 1).find('.') != std::string::npos)
        return name;
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name + ".avi";
}

}  // namespace transfer
