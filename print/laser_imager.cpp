/*
 * Reads the settings of the DICOM laser imagers from the program's ini file and checks the entries
 * needed to reach them. An imager is known by its number, which ImagerSection turns into a section
 * name; the readers take connection data, page geometry and film formats from that section. The
 * checks return an empty result for a usable entry, or else a message code that depends on the
 * imager number. No values are kept here between calls.
 */
#include "print/laser_imager.h"

#include "base/settings_file.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "shell/shell_state.h"
#include "transfer/send_store_client.h"

namespace print {

// kFilmFormatCount must match the list: more entries do not compile, and fewer leave empty ones at
// the end.
const std::array<FilmFormat, kFilmFormatCount> kFilmFormats = {{
    {1804, "8 IN X 10 IN", "8INX10IN", "8X10", "8x10.cfg"},
    {1805, "10 IN X 12 IN", "10INX12IN", "10X12", "10x12.cfg"},
    {1806, "10 IN X 14 IN", "10INX14IN", "10X14", "10x14.cfg"},
    {1807, "11 IN X 14 IN", "11INX14IN", "11X14", "11x14.cfg"},
    {1808, "14 IN X 14 IN", "14INX14IN", "14X14", "14x14.cfg"},
    {1809, "14 IN X 17 IN", "14INX17IN", "14X17", "14x17.cfg"},
    {1810, "24 CM X 24 CM", "24CMX24CM", "24X24", "24x24.cfg"},
    {1811, "24 CM X 30 CM", "24CMX30CM", "24X30", "24x30.cfg"},
}};

// The first imager's section has no number: 1 gives DCMIMG and 3 gives DCMIMG3. A number out of
// range gives an empty name.
std::string ImagerSection(int number) {
    if (number < 1 || number > kImagerCount) return {};
    return number == 1 ? std::string("DCMIMG") : "DCMIMG" + std::to_string(number);
}

namespace {

// size must not exceed the 256 bytes of value.
std::string Text(const std::string& section, const char* key, const char* fallback, int size) {
    char value[256] = {};
    kv::IniReadString(section.c_str(), key, fallback, value, size, shell::KolvantoIniPath().c_str());
    return value;
}

int Number(const std::string& section, const std::string& key) {
    return kv::IniReadInt(section.c_str(), key.c_str(), 0, shell::KolvantoIniPath().c_str());
}

}  // namespace

// Missing entries do not fail: the host falls back to localhost, the port to 3100 and the geometry
// to 0. The port stays text, so CheckImagerPort can judge it as entered.
LaserImager ReadLaserImager(int number) {
    LaserImager m;
    const std::string s = ImagerSection(number);
    if (s.empty()) return m;
    m.number = number;
    m.host = Text(s, "TCPIP", "localhost", 64);
    m.port = Text(s, "PORT", "3100", 64);
    m.serverTitle = Text(s, "SAE", "SERVER_AE", 256);
    m.ownTitle = Text(s, "CAE", "CLIENT_AE", 256);
    m.DDX = Number(s, "DDX");
    m.DDY = Number(s, "DDY");
    m.DPX = Number(s, "DPX");
    m.DPY = Number(s, "DPY");
    m.WBD = Number(s, "WBD");
    return m;
}

std::array<std::string, kImagerCount> ReadImagerNames() {
    std::array<std::string, kImagerCount> names;
    // Only the first imager borrows a name, its own AE title, when IMAGER is missing; the others
    // stay empty.
    const std::string own = Text("DCMIMG", "CAE", "CLIENT_AE", 256);
    names[0] = Text("DCMIMG", "IMAGER", own.c_str(), 256);
    for (int n = 2; n <= kImagerCount; ++n) names[n - 1] = Text(ImagerSection(n), "IMAGER", "", 256);
    return names;
}

// The imager's general geometry, with no config file set, unlike ReadFilmFormat.
FilmChoice DefaultFilm(const LaserImager& imager) {
    FilmChoice f;
    f.DDX = imager.DDX, f.DDY = imager.DDY, f.DPX = imager.DPX, f.DPY = imager.DPY;
    return f;
}

// The key must be exactly 1 and the format's config file must exist in the program folder.
bool FilmFormatOffered(int number, const FilmFormat& format) {
    const std::string s = ImagerSection(number);
    return !s.empty() && Number(s, format.key) == 1 &&
           platform::FileExists(platform::JoinPath(platform::ProgramFolder(), format.config));
}

FilmChoice ReadFilmFormat(int number, const FilmFormat& format) {
    FilmChoice f;
    const std::string s = ImagerSection(number);
    f.config = format.config;
    // Each format has its own geometry keys, the plain names with the suffix appended; a missing
    // one reads as 0 and does not fall back to the imager's general value.
    f.DDX = Number(s, std::string("DDX") + format.suffix);
    f.DDY = Number(s, std::string("DDY") + format.suffix);
    f.DPX = Number(s, std::string("DPX") + format.suffix);
    f.DPY = Number(s, std::string("DPY") + format.suffix);
    return f;
}

// Follows the DICOM limits for AE titles: 1 to 16 characters, no control characters, and no
// backslash, which separates values there. The unsigned type keeps bytes from 0x80 up from
// counting as negative and so as control characters.
bool UsableAeTitle(const std::string& title) {
    if (title.empty() || title.size() > 16) return false;
    for (unsigned char ch : title)
        if (ch == '\\' || ch < 0x20 || ch == 0x7F) return false;
    return true;
}

bool UsableImagerPort(const std::string& port) { return transfer::StorePortUsable(port); }

namespace {

// Imager 3 gets codes[2]; a number out of range gets the first imager's code. Each list needs
// kImagerCount entries.
const char* CodeOf(const char* const codes[kImagerCount], int number) {
    return number >= 1 && number <= kImagerCount ? codes[number - 1] : codes[0];
}

}  // namespace

// The same message covers an empty title and a malformed one, such as one of 17 characters.
ImagerEntryCheck CheckServerTitle(int number, const std::string& title) {
    static const char* const codes[] = {"11729", "11730", "11731", "11732"};
    if (UsableAeTitle(title)) return {};
    return {CodeOf(codes, number), "Server AE title (SCP) is missing!"};
}

ImagerEntryCheck CheckOwnTitle(int number, const std::string& title) {
    static const char* const codes[] = {"11733", "11734", "11735", "11736"};
    if (UsableAeTitle(title)) return {};
    return {CodeOf(codes, number), "Client AE title (SCU) is missing!"};
}

// The number selects only the message code, here 11738 for imager 2; the port is judged by the
// same rule as the store client's.
ImagerEntryCheck CheckImagerPort(int number, const std::string& port) {
    static const char* const codes[] = {"11737", "11738", "11739", "11740"};
    if (UsableImagerPort(port)) return {};
    return {CodeOf(codes, number), "Invalid port No.!"};
}

}  // namespace print
