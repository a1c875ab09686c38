#pragma once
// Document scanning over SANE: the sources are SANE's devices, the scan settings are held
// process-wide by setting code (as the program's scanning has always handed them over) until
// the next are set, and a scan delivers pages as plain rows. The source's own user interface
// is a hook that the GUI binds (a dialog over the settings); unbound, the scan runs without it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Setting codes: 80 source name; 8 left, 9 right, 10 top, 11 bottom (inches); 5 horizontal
// and 6 vertical resolution; 0 pixel type (0 black and white, 1 grey, 2 colour); 7 bits per
// pixel.
enum ScanSettingCode {
    kScanPixelType = 0,
    kScanXResolution = 5,
    kScanYResolution = 6,
    kScanBitsPerPixel = 7,
    kScanLeft = 8,
    kScanRight = 9,
    kScanTop = 10,
    kScanBottom = 11,
    kScanSourceName = 80,
};

struct ScanSettings {
    std::string source;  // empty: the default source
    double left = 0, right = 0, top = 0, bottom = 0;  // inches; right 0: the whole area
    int xResolution = 0, yResolution = 0;              // 0: the source's own
    int pixelType = -1;                                // -1: the source's own
    int bitsPerPixel = 0;
};

void SetScanSetting(int code, double value);
void SetScanSourceName(const std::string& name);
ScanSettings CurrentScanSettings();
// Everything back to "the source's own" (tests).
void ResetScanSettings();

// One page: rows top first without padding; 1 bit: 8 pixels a byte, most significant first,
// a set bit black; 8 bits grey; 24 bits red, green, blue.
struct ScannedPage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    double dpi = 0;
    std::vector<std::uint8_t> rows;
};

// The source names (SANE device names), at most 64; empty when there is none or SANE fails.
std::vector<std::string> ScannerSources();
// The source used when none is set: the first one.
std::string DefaultScannerSource();

// The source's own user interface: may change the settings; false cancels the scan.
using ScannerInterface = std::function<bool(const std::string& source, ScanSettings* settings, bool* feeder)>;
void BindScannerInterface(ScannerInterface ui);

// 0 success (at least one page), else a negative code: -1 no source, -2 cancelled in the
// source's interface, -3 the scan failed, -4 no document.
// allPages: every page from the document feeder until it runs empty; otherwise one page.
int AcquireScan(bool allPages, bool ownInterface, std::vector<ScannedPage>* pages);

}  // namespace platform
