/*
 * Moves CT window presets between the settings file and the shown image. ReadCtPresets and
 * WriteCtPresets build the same numbered keys through CpKey, so a slot is found again by its index
 * alone. ApplyCtPreset turns centre and width into bounds with CtPresetWindow, stores both forms
 * in the record and then calls ShowChangedWindow, which builds the display table from the bounds.
 */
#include "view/ct_presets.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/settings_file.h"
#include "imaging/image.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace view {

namespace {

void CpKey(char* key, std::size_t size, const char* stem, int i) { std::snprintf(key, size, "%s%d", stem, i); }

}  // namespace

long CtPresetNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

void ReadCtPresets(const char* file, CtPreset presets[kCtPresetCount]) {
    for (int i = 0; i < kCtPresetCount; ++i) {
        char key[32], name[256] = {};
        CpKey(key, sizeof key, "bezeichnung", i);
        kv::IniReadString("CTPRE", key, "", name, sizeof name, file);
        presets[i].name = name;
        CpKey(key, sizeof key, "center", i);
        presets[i].centre = kv::IniReadInt("CTPRE", key, 0, file);
        CpKey(key, sizeof key, "width", i);
        presets[i].width = kv::IniReadInt("CTPRE", key, 2, file);
    }
}

int WriteCtPresets(const char* file, const CtPreset presets[kCtPresetCount], bool* widthFailed) {
    for (int i = 0; i < kCtPresetCount; ++i) {
        const CtPreset& p = presets[i];
        char name[32], centre[32], width[32];
        CpKey(name, sizeof name, "bezeichnung", i);
        CpKey(centre, sizeof centre, "center", i);
        CpKey(width, sizeof width, "width", i);
        // An unnamed slot is cleared before the range check, so its centre and width can't make
        // the call fail.
        if (p.name.empty()) {
            for (const char* key : {name, centre, width}) kv::IniWriteString("CTPRE", key, "", file);
            continue;
        }
        // The check precedes the slot's writes, so a failing slot keeps its old keys. *widthFailed
        // is set on failure only, and a bad centre is reported first when both are out of range.
        if (p.centre < -32767 || p.centre > 65535 || p.width < 1 || p.width > 65535) {
            *widthFailed = p.centre >= -32767 && p.centre <= 65535;
            return i + 1;
        }
        char text[32];
        kv::IniWriteString("CTPRE", name, p.name.c_str(), file);
        std::snprintf(text, sizeof text, "%ld", p.centre);
        kv::IniWriteString("CTPRE", centre, text, file);
        std::snprintf(text, sizeof text, "%ld", p.width);
        kv::IniWriteString("CTPRE", width, text, file);
    }
    return 0;
}

CtWindow CtPresetWindow(const ImageRecord* r, long c, long w) {
    // Signed pixels are stored shifted up by 32768. Centre 40, width 400 and intercept -1024 at
    // slope 1 give 864 to 1264 unsigned and 33632 to 34032 signed.
    const long o = r->signedPixels ? 32768 : 0;
    long lower = 0, upper = 0;
    const double slope = r->rescaleSlope;
    if (slope != 0.0 && slope != 1.0) {
        // Hounsfield units to stored values by the image's own rescale.
        lower = std::lround((c - w / 2 - r->rescaleIntercept) / slope) + o;
        upper = std::lround((c + w / 2 - r->rescaleIntercept) / slope) + o;
        // A negative slope turns the order of the bounds round.
        if (lower > upper) std::swap(lower, upper);
    } else {
        const long intercept = static_cast<long>(r->rescaleIntercept);
        lower = o + c - w / 2 - intercept;
        upper = w / 2 + o + c - intercept;
    }
    lower = std::max(lower, 0L);
    upper = std::min(upper, 65535L);
    // Upper is raised before lower is derived from it, so upper - 2 can't go below 0. Width 1 at
    // 864 gives 862 to 864.
    upper = std::max(upper, 2L);
    if (upper < lower + 2) lower = upper - 2;
    return CtWindow{static_cast<int>(lower), static_cast<int>(upper)};
}

void ApplyCtPreset(ImageRecord* r, long c, long w) {
    const CtWindow window = CtPresetWindow(r, c, w);
    auto store = [&](ImageRecord* target) {
        target->windowCentre = static_cast<std::int32_t>(c);
        target->windowWidth = static_cast<std::int32_t>(w);
        target->windowMinimum = window.lower;
        target->windowMaximum = window.upper;
    };
    store(r);
    r->storedGradation = 0;
    r->ctPreset = 1;
    const int m = shell::OperatingMode;
    if (shell::pVData &&
        (m == shell::kModeTomography || (shell::ModeIn(m, {shell::kModeXray, shell::kModeManualXray}) &&
                                         shell::OperatingSubMode >= shell::kSubModeRegistrationTool)))
        store(shell::pVData);
    // Must follow the stores, since the table is built from the new bounds. The build also sets
    // windowWidth to upper - lower: 401 at slope 1 becomes 400.
    ShowChangedWindow(r);
}

bool CtPresetsEnabled(const ImageRecord* r) { return r && strcasecmp(r->modality, "CT") == 0; }

}  // namespace view
