/*
 * Keeps display settings in numbered sections of the settings file and brings a record back to its
 * original presentation. StorePreset and ReadPreset only copy between file and record;
 * ApplyDisplaySettings then makes the values visible. RestoreOriginalRecord builds on
 * ResetDisplayParameters and adds window, shutter, palette and processing state, but does not
 * itself rebuild the display table.
 */
#include "view/display_presets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "imaging/image.h"
#include "imaging/image_display.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "view/shutter_mask.h"

namespace view {

namespace {

// ResetPreset removes exactly these keys, so a key added to StorePreset and ReadPreset belongs
// here too.
constexpr const char* kPresetKeys[] = {"gamma", "kont", "hell", "kurv", "shift", "steil"};

// The format must hold a single conversion for a long, as the value is passed as one.
void DpWrite(const std::string& section, const char* key, const char* format, long value, const std::string& ini) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    kv::IniWriteString(section.c_str(), key, text, ini.c_str());
}

// Removes the processing history of pages 0 .. pages - 1 and marks the image unprocessed.
void DpDropHistory(ImageRecord* r, int pages, bool whole) {
    if (!r || !r->suffixList) return;
    for (int n = 0; n < pages; ++n) {
        char key[24];
        std::snprintf(key, sizeof key, "FILTER%d", n);
        kv::SuffixDelete(r->suffixList, key);
    }
    // The key without a page number goes only on request: RestoreOriginalRecord keeps it in the
    // image's own record and drops it in the series record.
    if (whole) kv::SuffixDelete(r->suffixList, "FILTER");
    kv::SuffixSet(r->suffixList, "PRAE", "0");
}

void DpLoadedPaletteInto(const ImageRecord* r, imaging::ImageHandle image) {
    // RestoreOriginalRecord also passes the scaled copy, and an invalid handle is simply skipped.
    if (!imaging::IsValidImage(image)) return;
    for (int i = 0; i < 256; ++i) {
        const RgbEntry& e = r->loadedPalette[i];
        if (imaging::SetPaletteEntry(image, i, {e.red, e.green, e.blue}) != imaging::kOk) return;
    }
}

}  // namespace

std::string PresetSection(int n) { return "individuell" + std::to_string(n); }

bool PresetStored(int n, const std::string& ini) {
    // The fallback -1 tells a missing key from a stored 0. A gamma of 1 in preset 2 counts as
    // stored, and ReadPreset raises it to 3.
    const int gamma = kv::IniReadInt(PresetSection(n).c_str(), "gamma", -1, ini.c_str());
    return n == 1 ? gamma >= 3 : gamma >= 0;
}

bool PresetResetEnabled(int n, const std::string& ini) {
    return kv::IniReadInt(PresetSection(n).c_str(), "gamma", -1, ini.c_str()) > 2;
}

void StorePreset(const ImageRecord* r, int n, const std::string& ini) {
    const std::string s = PresetSection(n);
    DpWrite(s, "gamma", "%ld", r->gamma, ini);
    DpWrite(s, "kont", "%ld", r->contrast, ini);
    DpWrite(s, "hell", "%ld", r->brightness, ini);
    DpWrite(s, "kurv", "%lu", r->curveType, ini);
    DpWrite(s, "shift", "%lu", r->shift, ini);
    DpWrite(s, "steil", "%lu", r->slope, ini);
}

void ReadPreset(ImageRecord* r, int n, const std::string& ini) {
    const std::string s = PresetSection(n);
    auto read = [&](const char* key, int fallback) { return kv::IniReadInt(s.c_str(), key, fallback, ini.c_str()); };
    // A gamma of 0 (allowed for presets 2 to 4) or a contrast of 0 would leave nothing to paint.
    r->brightness = std::clamp(read("hell", 0), -255, 255);
    r->contrast = std::clamp(read("kont", 100), 1, 255);
    r->gamma = std::clamp(read("gamma", 100), 3, 300);
    r->curveType = static_cast<std::uint8_t>(read("kurv", 0));
    // Shift, slope and curve type are not clamped but cut to their field's size: 70000 becomes
    // 4464 here.
    r->shift = static_cast<std::uint16_t>(read("shift", 1000));
    r->slope = static_cast<std::uint16_t>(read("steil", 10000));
}

void ResetPreset(int n, const std::string& ini) {
    const std::string s = PresetSection(n);
    // A null value removes the key, so gamma then reads as -1 and PresetStored returns false.
    for (const char* key : kPresetKeys) kv::IniWriteString(s.c_str(), key, nullptr, ini.c_str());
}

bool IsSixteenBitSource(const ImageRecord* r) {
    return r->xray || r->has8BitPlane || r->has16BitPlane || r->has24BitPlane || r->dicomSeries || r->seriesDocument;
}

void ApplyDisplaySettings(ImageRecord* r) {
    if (IsSixteenBitSource(r)) {
        ShowChangedWindow(r);
    }
    // Contrast and gamma are held in percent, so 150 is passed as 1.5; brightness goes through
    // unscaled.
    imaging::SetDisplayAdjustments(r->displayImage, r->contrast / 100.0, r->brightness, r->gamma / 100.0);
}

void ResetDisplayParameters(ImageRecord* r) {
    r->brightness = 0;
    r->contrast = 100;
    r->gamma = 100;
    imaging::RefreshDisplay(r->displayImage);
    // These change the record only. The display table follows the old curve until BuildDisplayLut
    // runs again.
    r->shift = r->savedShift;
    r->slope = r->savedSlope;
    r->curveType = r->savedCurveType;
}

void RestoreOriginalRecord(ImageRecord* r) {
    ResetDisplayParameters(r);
    r->windowMinimum = r->savedWindowMinimum;
    r->windowMaximum = r->savedWindowMaximum;
    // Width and centre come from the replay fields, not from the saved bounds. The next table
    // build of a non-empty window sets the width to maximum - minimum again.
    r->windowWidth = r->replayWindowWidth;
    r->windowCentre = r->replayWindowCentre;
    r->storedGradation = 1;
    std::copy(std::begin(r->savedParallelograms), std::end(r->savedParallelograms), std::begin(r->parallelograms));
    r->parallelogramCount = r->savedParallelogramCount;
    // The mask is made from the parallelograms, so they must be copied back first.
    if (r->parallelogramCount > 0) BuildParallelogramShutterMask(r);
    if (!IsSixteenBitSource(r)) return;
    DpLoadedPaletteInto(r, r->displayImage);
    DpLoadedPaletteInto(r, r->scaledCopy);
    std::free(r->processedBuffer);
    // RenderDisplayImage prefers this buffer whenever it is set. Null sends it back to the raw
    // page and keeps the freed memory from being used.
    r->processedBuffer = nullptr;
    r->harmonised = 0;
    DpDropHistory(r, r->pageCount, false);
    const int mode = shell::OperatingMode, sub = shell::OperatingSubMode;
    // The series record is a second owner of history. It is left alone when it is this same
    // record, whose history was dropped just above.
    if (shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray}) &&
        shell::ModeIn(sub, {shell::kSubModeRegistrationTool, shell::kSubModeRisList}) && shell::pVData &&
        shell::pVData != r)
        DpDropHistory(shell::pVData, shell::pVData->pageCount, true);
}

void BlankScriborFrame(std::uint16_t* values, std::size_t count, int width, int height) {
    if (!values || width < 1 || height < 1) return;
    constexpr int kBand = 24;
    const std::size_t w = static_cast<std::size_t>(width);
    auto blank = [&](int y, int x0, int x1) {
        const std::size_t row = static_cast<std::size_t>(y) * w;
        // Clipping lets narrow images pass: at width 10 the left band ends at column 9 and the
        // right one, starting at -14, begins at 0.
        for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x)
            if (row + static_cast<std::size_t>(x) < count) values[row + static_cast<std::size_t>(x)] = 0;
    };
    for (int y = 0; y < height; ++y) {
        // Rows in the top and bottom bands are blanked whole, the others only at both ends. At
        // width 100 those are columns 0 to 23 and 76 to 99; an image up to 48 wide or high is
        // blanked completely.
        if (y < kBand || y >= height - kBand) {
            blank(y, 0, width - 1);
        } else {
            blank(y, 0, kBand - 1);
            blank(y, width - kBand, width - 1);
        }
    }
}

}  // namespace view
