#pragma once
// The eight stored scan profiles (sections "SCTYP1" to "SCTYP8" of kolvanto.ini): reading one,
// handing one to the scanner as its settings, and storing an edited one with the editor's
// checks. The dialogs over them are in capture/ui/scan_profiles.h.
#include <string>

namespace capture {

inline constexpr int kScanProfileCount = 8;

struct ScanProfile {
    std::string name;    // "NAME": the button caption; no name, not offered
    std::string source;  // "TWAIN"
    std::string left = "0", top = "0", right = "210", bottom = "295";  // millimetres, as stored
    std::string dpi = "150";
    int useAdf = 0;       // "USEADF"
    int ownInterface = 0; // "SCINTERFACE"
    int scanType = 0;     // "SCTYPE": 0 black and white, 1 grey, 2 colour
};

// Profile 1 to 8; missing keys (or file) give the defaults.
ScanProfile ReadScanProfile(int number);
// How many profiles have a name, and the only one's number when there is exactly one.
int NamedScanProfileCount(int* onlyNumber = nullptr);

// The two flags a profile choice hands to "Scan image".
struct ScanChoice {
    int multiPage = 0;
    int ownInterface = 1;
};
// Hands profile n to the scanner (source, area in inches, resolution, pixel type and depth);
// "SCINTERFACE" into the own-interface flag and, when applyFeeder, "USEADF" into the
// multi-page flag.
void ApplyScanProfile(int number, ScanChoice* choice, bool applyFeeder);

// The editor's OK: writes the keys in order and stops at the first failed check, whose message
// code it returns ("11344", "11345", "11346"); null when everything was stored. Keys written
// before a failed check stay written.
const char* StoreScanProfile(int number, const ScanProfile& edited);

}  // namespace capture
