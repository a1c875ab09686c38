/*
 * Keeps numbered scan profiles as text in an ini file and turns one into scanner settings. Reading
 * fills each missing key with a default, so applying works from a complete profile even if little
 * was stored. Applying converts millimetres to inches on the way to the scanner, and storing
 * checks the edited texts between its writes.
 */
#include "capture/scan_profiles.h"

#include <cstdio>
#include <cstdlib>

#include "base/settings_file.h"
#include "platform/scanner.h"
#include "shell/shell_state.h"

namespace capture {
namespace {

std::string ProfileSection(int number) { return "SCTYP" + std::to_string(number); }

std::string ReadText(const std::string& section, const char* key, const char* fallback) {
    std::string value;
    kv::IniReadString(section.c_str(), key, fallback, &value, shell::KolvantoIniPath().c_str());
    // Longer values are cut to 259 characters, so what is read back can be shorter than what was
    // stored.
    return value.substr(0, 259);
}

void WriteKey(const std::string& section, const char* key, const std::string& value) {
    kv::IniWriteString(section.c_str(), key, value.c_str(), shell::KolvantoIniPath().c_str());
}

constexpr double kMmPerInch = 25.4;

}  // namespace

ScanProfile ReadScanProfile(int number) {
    ScanProfile p;
    // A number outside 1 to 8 never reaches the ini file; the caller gets the struct's defaults,
    // with an empty name.
    if (number < 1 || number > kScanProfileCount) return p;
    const std::string s = ProfileSection(number);
    const std::string ini = shell::KolvantoIniPath();
    p.name = ReadText(s, "NAME", "");
    p.source = ReadText(s, "TWAIN", "");
    p.left = ReadText(s, "LEFT", "0");
    p.top = ReadText(s, "TOP", "0");
    p.right = ReadText(s, "RIGHT", "210");
    p.bottom = ReadText(s, "BOTTOM", "295");
    p.dpi = ReadText(s, "DPI", "150");
    p.useAdf = kv::IniReadInt(s.c_str(), "USEADF", 0, ini.c_str());
    p.ownInterface = kv::IniReadInt(s.c_str(), "SCINTERFACE", 0, ini.c_str());
    p.scanType = kv::IniReadInt(s.c_str(), "SCTYPE", 0, ini.c_str());
    return p;
}

int NamedScanProfileCount(int* onlyNumber) {
    int count = 0;
    for (int n = 1; n <= kScanProfileCount; ++n)
        if (!ReadScanProfile(n).name.empty()) {
            ++count;
            // Overwritten at each hit: with profiles 2 and 5 named, the result is 2 and this ends
            // at 5. With none named it keeps the caller's value, so use it only when the count is
            // 1.
            if (onlyNumber) *onlyNumber = n;
        }
    return count;
}

void ApplyScanProfile(int number, ScanChoice* choice, bool applyFeeder) {
    const ScanProfile p = ReadScanProfile(number);
    platform::SetScanSourceName(p.source);
    // The scanner takes inches: the default right edge of 210 mm becomes 210 / 25.4, about 8.27.
    platform::SetScanSetting(platform::kScanLeft, kv::IniParseDouble(p.left.c_str()) / kMmPerInch);
    platform::SetScanSetting(platform::kScanRight, kv::IniParseDouble(p.right.c_str()) / kMmPerInch);
    platform::SetScanSetting(platform::kScanTop, kv::IniParseDouble(p.top.c_str()) / kMmPerInch);
    platform::SetScanSetting(platform::kScanBottom, kv::IniParseDouble(p.bottom.c_str()) / kMmPerInch);
    const int dpi = std::atoi(p.dpi.c_str());
    platform::SetScanSetting(platform::kScanXResolution, dpi);
    platform::SetScanSetting(platform::kScanYResolution, dpi);
    if (choice) {
        if (applyFeeder) choice->multiPage = p.useAdf;
        // A profile without the key reads as 0, which replaces the default of 1 in ScanChoice.
        choice->ownInterface = p.ownInterface;
    }
    const int type = p.scanType == 1 || p.scanType == 2 ? p.scanType : 0;
    platform::SetScanSetting(platform::kScanPixelType, type);
    // Depth follows the pixel type: 2 gives 24 bits, 1 gives 8, and anything else was already
    // reduced to type 0 with 1 bit.
    platform::SetScanSetting(platform::kScanBitsPerPixel, type == 2 ? 24 : type == 1 ? 8 : 1);
}

const char* StoreScanProfile(int number, const ScanProfile& e) {
    const std::string s = ProfileSection(number);
    WriteKey(s, "NAME", e.name);
    WriteKey(s, "TWAIN", e.source);
    WriteKey(s, "LEFT", e.left);
    // Compares whole millimetres, since atoi drops the fraction: 10.2 to 10.9 is refused as 10 <=
    // 10. Empty text counts as 0.
    if (std::atoi(e.right.c_str()) <= std::atoi(e.left.c_str())) return "11344";
    WriteKey(s, "RIGHT", e.right);
    WriteKey(s, "TOP", e.top);
    if (std::atoi(e.bottom.c_str()) <= std::atoi(e.top.c_str())) return "11345";
    WriteKey(s, "BOTTOM", e.bottom);
    // 11 is the lowest resolution accepted; text without a leading number counts as 0 and is
    // refused.
    if (std::atoi(e.dpi.c_str()) <= 10) return "11346";
    WriteKey(s, "DPI", e.dpi);
    WriteKey(s, "USEADF", e.useAdf ? "1" : "0");
    WriteKey(s, "SCINTERFACE", e.ownInterface ? "1" : "0");
    WriteKey(s, "SCTYPE", e.scanType == 2 ? "2" : e.scanType == 1 ? "1" : "0");
    return nullptr;
}

}  // namespace capture
