/*
 * Converts filter settings into a text of '#' steps and replays such texts on an image record.
 * BuildOrganFilterString appends the current multiscale values and the switched-on stages of a
 * settings section to one static buffer. ApplyFilterHistory takes an optional leading multiscale
 * step and then walks the other 16-bit steps, while ApplyDisplayFilterHistory walks the text in
 * the same way for the shown image. Steps with an unknown name are passed over, so each replay
 * ignores the other's steps. The field widths written here and the offsets read back must change
 * together.
 */
#include "processing/filter_history.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/settings_file.h"
#include "document/display_services.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "imaging/image_filters.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "processing/filter_settings.h"
#include "processing/multiscale.h"
#include "processing/murip_params.h"
#include "processing/raw_window.h"
#include "processing/spatial_filters.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace processing {
namespace {

char historyText[kFilterHistorySize];

// Adds behind the present end. A text that would overflow is cut at the buffer's end and stays
// terminated, so the caller needs no length check.
void Append(const char* step) {
    const std::size_t used = std::strlen(historyText);
    std::snprintf(historyText + used, sizeof historyText - used, "%s", step);
}

// The first number follows the name without a '#', and the order is the one ReadMultiscale reads:
// nsteps 8, nlat 3, nedge 2 and modus 1 begin the step as "#MUR8#3#2#1", followed by the decimals
// with three places.
void AppendMultiscale() {
    const MuripParams& m = CurrentMuripParams();
    char step[64];
    std::snprintf(step, sizeof step, "#MUR%d#%d#%d#%d", static_cast<int>(m.nsteps), static_cast<int>(m.nlat),
                  static_cast<int>(m.nedge), static_cast<int>(m.modus));
    Append(step);
    const double values[4] = {m.xc, m.contrast, m.flat, m.fedge};
    for (double v : values) {
        std::snprintf(step, sizeof step, "#%0.3f", v);
        Append(step);
    }
    for (double v : m.hand) {
        std::snprintf(step, sizeof step, "#%0.3f", v);
        Append(step);
    }
}

// k is the zero-based section and also selects the row of defaults, so it must lie in 0 to 3. When
// the file cannot be opened, the check values are all 0 and nothing is appended.
void AppendOrganFilter(int k) {
    const std::string file = shell::MedfilterIniPath();
    char section[16];
    std::snprintf(section, sizeof section, "organflt%d", k);
    const int handle = kv::IniOpen(file.c_str());
    double v[kOrganFilterKeyCount];
    for (int i = 0; i < kOrganFilterKeyCount; ++i) {
        const OrganFilterKey& key = kOrganFilterKeys[i];
        v[i] = key.kind == FilterValueKind::Check
                   ? ReadFilterInt(handle, section, key.key, 0)
                   : ClampFilterValue(key.kind, ReadFilterDecimal(handle, section, key.key, kOrganFilterDefaults[k][i]));
    }
    if (handle >= 0) kv::IniClose(handle);
    // In key order: ucheck1 ukern1 umult1, ucheck2 ukern2 umult2, hcheck hkern hmult, mcheck mkern.
    const bool ucheck1 = v[0] != 0, ucheck2 = v[3] != 0, hcheck = v[6] != 0, mcheck = v[9] != 0;
    const double ukern1 = v[1], umult1 = v[2], ukern2 = v[4], umult2 = v[5], hkern = v[7], hmult = v[8], mkern = v[10];

    char step[32];
    if (ucheck1) {
        // Each field is five characters, zero-padded: kernel 1.0 and multiplier 0.8 give
        // "#USM01.0000.80". The clamps keep values at 25.5 or below, so the width holds and the
        // step has the 13 characters behind '#' that the replay demands.
        std::snprintf(step, sizeof step, "#USM%05.2f%05.2f", ukern1, umult1);
        Append(step);
    }
    if (ucheck2) {
        std::snprintf(step, sizeof step, "#USM%05.2f%05.2f", ukern2, umult2);
        Append(step);
    }
    if (hcheck) {
        std::snprintf(step, sizeof step, "#ADF%05.2f%05.2f", hkern, hmult);
        Append(step);
    }
    if (mcheck) {
        std::snprintf(step, sizeof step, "#MED%05.2f", mkern);
        Append(step);
    }
}

}  // namespace

const char* BuildOrganFilterString(int number) {
    historyText[0] = '\0';
    if (number == 0) return historyText;
    if (number == 5 || (number >= 50 && number <= 54)) {
        AppendMultiscale();
        if (number == 5 || number == 50) return historyText;
        // Maps 51 to 54 onto the plain organ filters: 53 has written the multiscale step, becomes
        // 3 and reads section "organflt2".
        number -= 50;
    }
    // Numbers without an organ filter section (6 to 49, above 54, negative) give nothing.
    if (number >= 1 && number <= 4) AppendOrganFilter(number - 1);
    return historyText;
}

namespace {

// Decimal integer as atoi reads it (blanks, sign, digits), saturating instead of overflowing:
// history texts come from files.
long long ParseInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the product cannot overflow. The stand-off value INT_MAX +
        // 1 becomes INT_MIN when negated and is cut to INT_MAX otherwise.
        if (value > INT_MAX) {
            value = static_cast<long long>(INT_MAX) + 1;
            break;
        }
    }
    if (negative) return std::max(-value, static_cast<long long>(INT_MIN));
    return std::min(value, static_cast<long long>(INT_MAX));
}

// The narrowing keeps the low 16 bits: "65537" gives 1 and "-1" gives 65535.
std::uint16_t Unsigned16(const std::string& text) { return static_cast<std::uint16_t>(ParseInteger(text)); }
std::int16_t Signed16(const std::string& text) { return static_cast<std::int16_t>(ParseInteger(text)); }
double Decimal(const std::string& text) { return kv::IniParseDouble(text.c_str()); }

// A field runs to the next '#' or the end; the position moves behind that '#'.
std::string NextField(const char*& pos) {
    // At the end of the text this returns an empty field and leaves the position on the
    // terminator, so reading more fields than the text holds stays within it.
    const char* end = std::strchr(pos, '#');
    if (!end) {
        std::string field(pos);
        pos += field.size();
        return field;
    }
    std::string field(pos, end);
    pos = end + 1;
    return field;
}

bool NameIs(const char* step, std::size_t length, const char* name) {
    // Compares only the first three characters, and the length test keeps it inside a shorter
    // step. Only the step is raised to upper case, so the name passed in must already be in
    // capitals.
    if (length < 3) return false;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(step[i])) != name[i]) return false;
    return true;
}

struct MultiscaleValues {
    std::uint16_t nsteps, nlat, nedge;
    std::int16_t modus;
    double xc, contrast, flat, fedge;
    double hand[15];
};

// The fields of a multiscale step behind "MUR", clamped; pos ends behind the last field read.
MultiscaleValues ReadMultiscale(const char*& pos) {
    MultiscaleValues v{};
    // Keeps a step count in 1 to 15: 0 gives 1, 40 gives 15, and "-1", read as 65535, gives 15
    // too.
    auto steps = [](std::uint16_t n) { return static_cast<std::uint16_t>(n == 0 ? 1 : std::min<int>(n, 15)); };
    v.nsteps = steps(Unsigned16(NextField(pos)));
    v.nlat = steps(Unsigned16(NextField(pos)));
    v.nedge = steps(Unsigned16(NextField(pos)));
    v.modus = static_cast<std::int16_t>(std::clamp<int>(Signed16(NextField(pos)), -1, 2));
    v.xc = std::clamp(Decimal(NextField(pos)), 0.1, 3.0);
    v.contrast = std::clamp(Decimal(NextField(pos)), 0.0, 1.0);
    v.flat = std::max(Decimal(NextField(pos)), 1.0);
    v.fedge = std::max(Decimal(NextField(pos)), 1.0);
    for (double& hand : v.hand) {
        // Values missing at the end of the text become 1.0. The loop takes whatever fields come
        // next, so all 15 must be present when further steps follow.
        hand = *pos ? std::max(Decimal(NextField(pos)), 0.0) : 1.0;
    }
    return v;
}

// The multiscale step on the first width x height raw values. false when the replay must end.
bool ReplayMultiscale(ImageRecord* r, const MultiscaleValues& v, bool keepSaturated, bool* applied) {
    const int w = r->width, h = r->height;
    // The filter takes its sizes as 16-bit numbers. An unsuitable size skips only this step;
    // returning true lets the rest of the history run.
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return true;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::uint16_t* raw = r->rawBuffer;
    // Remembers whether this call allocated the result, so that a later failure releases only its
    // own buffer and leaves an earlier result in place.
    const bool fresh = !r->processedBuffer;
    if (fresh) {
        r->processedBuffer = AllocateMultiscaleResult(n);
        if (!r->processedBuffer) return false;
    }
    std::uint8_t* mask = nullptr;
    if (keepSaturated) {
        mask = static_cast<std::uint8_t*>(std::malloc(n));
        if (!mask) {
            if (fresh) {
                std::free(r->processedBuffer);
                r->processedBuffer = nullptr;
            }
            return false;
        }
        // Saturated pixels are those equal to the largest stored value. They are marked before the
        // inversion below, which would turn the order of the values round.
        std::uint16_t largest = 0;
        for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, raw[i]);
        for (std::size_t i = 0; i < n; ++i) mask[i] = raw[i] == largest;
    }
    std::uint16_t* out = r->processedBuffer;

    const std::uint16_t inversion = r->inversionWord;
    // XOR with the same word is its own inverse, which is how the raw page gets its stored values
    // back after the filter: with 0x0FFF, 100 becomes 3995 and then 100 again.
    if (inversion)
        for (std::size_t i = 0; i < n; ++i) raw[i] ^= inversion;
    const bool written = MuripProcess(raw, out, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), v.nsteps,
                                      v.contrast, v.nlat, v.flat, v.nedge, v.fedge, v.modus, v.xc, v.hand);
    // The step leaves its destination unwritten for a constant image: a new result starts from
    // the raw page so the display never shows uninitialised memory.
    if (!written && fresh)
        for (std::size_t i = 0; i < n; ++i) out[i] = raw[i] ^ inversion;
    if (inversion)
        for (std::size_t i = 0; i < n; ++i) {
            raw[i] ^= inversion;
            out[i] ^= inversion;
        }

    if (keepSaturated) {
        // The range of the filtered values at the marked pixels. At least one pixel is marked,
        // since the largest value occurs in the page, so these starting values are always
        // replaced.
        std::uint16_t m = 65535, M = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (mask[i]) {
                m = std::min(m, out[i]);
                M = std::max(M, out[i]);
            }
        const bool troent = shell::ReaderTROENT != 0;
        // If the marked pixels came out between 3900 and 4000, ReaderTROENT sets just them to
        // 3950. Otherwise they get 3900, and unmarked pixels above 3900 are lowered to it as well,
        // so nothing exceeds the saturated area.
        const std::uint16_t target = troent ? static_cast<std::uint16_t>((m + M) / 2) : m;
        for (std::size_t i = 0; i < n; ++i)
            if (mask[i] || (!troent && out[i] > target)) out[i] = target;
        std::free(mask);
    }
    // Taken after the saturated pixels are levelled, so the window spans the final values.
    std::uint16_t lo = 0, hi = 0;
    PixelValueRange(out, static_cast<std::int64_t>(n), &lo, &hi);
    r->windowMinimum = lo;
    r->windowMaximum = hi;

    const int mode = shell::OperatingMode, sub = shell::OperatingSubMode;
    if ((shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualAllocation, shell::kModeManualXray}) &&
         shell::ModeIn(sub, {shell::kSubModeCrStations, shell::kSubModeHandedOverRaw})) ||
        mode == shell::kModeXrayService) {
        // In these modes the result replaces the raw page, so it must be copied before its buffer
        // is freed; the window is then computed anew from the linearised page. The applied flag
        // stays unset, so this step alone does not set the SPECIAL mark.
        std::memcpy(raw, out, n * sizeof(std::uint16_t));
        std::free(r->processedBuffer);
        r->processedBuffer = nullptr;
        LinearizeRawImage(r, 0, 0);
        ComputeRawWindow(r, &r->windowMinimum, &r->windowMaximum);
    } else {
        *applied = true;
    }
    return true;
}

}  // namespace

void ApplyFilterHistory(ImageRecord* record, const char* history, std::int32_t keepSaturated) {
    if (!record || !history || !*history || !record->rawBuffer || !imaging::IsValidImage(record->displayImage))
        return;
    // Text before the first '#' is ignored, and a text without one does nothing.
    const char* first = std::strchr(history, '#');
    if (!first) return;
    platform::WaitCursorScope wait;
    const char* pos = first + 1;
    bool applied = false;
    // A multiscale step counts only in first place. Further on, the loop knows no such name and
    // passes over it and its number fields.
    if (NameIs(pos, std::strlen(pos), "MUR")) {
        pos += 3;
        const MultiscaleValues values = ReadMultiscale(pos);
        if (!ReplayMultiscale(record, values, keepSaturated != 0, &applied)) return;
    }
    // The filters take inclusive corners, so a width of 2000 gives 1999.
    const int x1 = record->width - 1, y1 = record->height - 1;
    while (*pos) {
        const char* end = std::strchr(pos, '#');
        const std::size_t length = end ? static_cast<std::size_t>(end - pos) : std::strlen(pos);
        const std::string step(pos, length);
        // 13 characters are the name and two fields of five, which keeps both substr offsets in
        // range: "USM01.0000.80" gives kernel 1.0 and multiplier 0.8. A step of another length is
        // skipped.
        if (NameIs(pos, length, "USM") && length == 13) {
            UnsharpMask(record, Decimal(step.substr(3, 5)), Decimal(step.substr(8, 5)), 0, 0, x1, y1);
            applied = true;
        } else if (NameIs(pos, length, "ADF") && length == 13) {
            AdaptiveFilter(record, Decimal(step.substr(3, 5)), Decimal(step.substr(8, 5)), 0, 0, x1, y1);
            applied = true;
        } else if (NameIs(pos, length, "MED") && length == 8) {
            MedianFilter(record, Decimal(step.substr(3, 5)), 0, 0, x1, y1);
            applied = true;
        }
        // Moves behind the '#' or onto the terminator, which ends the loop. Two '#' in a row give
        // an empty step that matches no name.
        pos = end ? end + 1 : pos + length;
    }
    if (applied) record->FilterMarks[kFilterSpecial] = 1;
}

namespace {

// The text holds left, right, top, bottom, while the call takes left, top, right, bottom:
// "HSB00010002000003000400" is left 10, right 200, top 30, bottom 400. The caller must have
// checked the length of 23, as substr throws when an offset lies beyond the end.
bool EqualizeSection(imaging::ImageHandle shown, const std::string& step) {
    return EqualizeDisplaySection(shown, ParseInteger(step.substr(3, 5)), ParseInteger(step.substr(13, 5)),
                                  ParseInteger(step.substr(8, 5)), ParseInteger(step.substr(18, 5)));
}

// Puts a palette of the record into the shown image (the display steps work on the loaded grey
// values while a palette of the user's is in force).
void PutPalette(imaging::ImageHandle shown, const RgbEntry (&palette)[256]) {
    for (int i = 0; i < 256; ++i)
        imaging::SetPaletteEntry(shown, i, imaging::PaletteEntry{palette[i].red, palette[i].green, palette[i].blue});
}

}  // namespace

bool EqualizeDisplaySection(imaging::ImageHandle shown, long long left, long long top, long long right,
                            long long bottom) {
    int width = 0, height = 0, bits = 0;
    if (imaging::GetImageSize(shown, &width, &height, &bits) != imaging::kOk) return false;
    // Compared as long long before the casts below, so a huge number from a text is refused here
    // and the values that pass fit an int.
    if (left < 0 || top < 0 || right < left || bottom < top || right >= width || bottom >= height) return false;
    const imaging::Rect rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                             static_cast<int>(bottom)};
    imaging::ImageHandle section = 0;
    // Works on a cropped copy so that the equalisation counts only the section's pixels; the
    // result is then written back into the rectangle of the shown image.
    if (imaging::DuplicateImage(shown, &section) != imaging::kOk) return false;
    bool ran = false;
    imaging::Rect whole;
    if (imaging::CropImage(section, rect) == imaging::kOk && imaging::GetImageRect(section, &whole) == imaging::kOk) {
        const std::size_t bytes = bits == 24 ? 3 : bits == 16 ? 2 : 1;
        auto* buffer = static_cast<std::uint8_t*>(
            std::malloc(static_cast<std::size_t>(rect.Width()) * static_cast<std::size_t>(rect.Height()) * bytes));
        if (buffer) {
            imaging::EqualizeHistogram(section);
            if (imaging::ReadPixelRect(section, whole, buffer) == imaging::kOk)
                imaging::WritePixelRect(shown, rect, buffer);
            std::free(buffer);
            ran = true;
        }
    }
    // Reached on each path once the copy exists, including a failed crop or allocation, so the
    // copy is not leaked.
    imaging::DeleteImage(section);
    return ran;
}

void HarmonizeDisplay(ImageRecord* r) {
    if ((r->xray || r->has16BitPlane) && r->tileCount == 1) {
        HarmonizeImage(r, 0, 0, r->width - 1, r->height - 1);
        // Window and curve are set in the record before ShowChangedWindow, which is handed nothing
        // but the record.
        r->windowMinimum = r->smallestPixelValue;
        r->windowMaximum = r->largestPixelValue;
        r->curveType = 0;
        view::ShowChangedWindow(r);
    } else {
        imaging::EqualizeHistogram(r->displayImage);
    }
}

void ApplyDisplayFilterHistory(ImageRecord* record, const char* history) {
    if (!record || !history || !*history || !imaging::IsValidImage(record->displayImage)) return;
    platform::WaitCursorScope wait;
    // Exchanged for the loaded palette only while the steps run; the current one is put back
    // before the repaint.
    if (record->ownPalette) PutPalette(record->displayImage, record->loadedPalette);
    const char* first = std::strchr(history, '#');
    bool applied = false;
    // Without a '#' the loop gets an empty text and runs no step, but the palette is still
    // restored and the view repainted.
    for (const char* pos = first ? first + 1 : ""; *pos;) {
        const char* end = std::strchr(pos, '#');
        const std::size_t length = end ? static_cast<std::size_t>(end - pos) : std::strlen(pos);
        const std::string step(pos, length);
        // Read again for each step, so that a handle exchanged by an earlier step is not used any
        // more.
        const imaging::ImageHandle shown = record->displayImage;
        if (NameIs(pos, length, "HSB")) {
            // This step has fields, so its length is checked and it counts only when the rectangle
            // was accepted. The names below are matched by their three letters alone.
            if (length == 23 && EqualizeSection(shown, step)) applied = true;
        } else if (NameIs(pos, length, "MDD")) {
            imaging::MedianFilter(shown, 3, 3);
            applied = true;
        } else if (NameIs(pos, length, "SHP")) {
            imaging::SharpenImage(shown, 4);
            applied = true;
        } else if (NameIs(pos, length, "HSG")) {
            imaging::EqualizeHistogram(shown);
            applied = true;
        } else if (NameIs(pos, length, "THO")) {
            HarmonizeDisplay(record);
            applied = true;
        }
        pos = end ? end + 1 : pos + length;
    }
    // The image is tested again because the steps had the record in their hands since the check at
    // the start.
    if (record->ownPalette && imaging::IsValidImage(record->displayImage))
        PutPalette(record->displayImage, record->currentPalette);
    document::RepaintFirstView(record->selfLink);
    if (applied) record->FilterMarks[kFilterSpecial] = 1;
}

int ApplyFilterChain(ImageRecord* record, std::int32_t usm1On, double usm1Kernel, double usm1Multiplier,
                     std::int32_t usm2On, double usm2Kernel, double usm2Multiplier, std::int32_t adfOn,
                     double adfKernel, double adfMultiplier, std::int32_t medOn, double medKernel) {
    if (!record) return 0;
    const int x1 = record->width - 1, y1 = record->height - 1;
    // Each stage overwrites the result and none stops the chain: with unsharp 1 and median set,
    // the caller gets the median's value and does not see the first one.
    int result = 0;
    if (usm1On) result = UnsharpMask(record, usm1Kernel, usm1Multiplier, 0, 0, x1, y1);
    if (usm2On) result = UnsharpMask(record, usm2Kernel, usm2Multiplier, 0, 0, x1, y1);
    if (adfOn) result = AdaptiveFilter(record, adfKernel, adfMultiplier, 0, 0, x1, y1);
    if (medOn) result = MedianFilter(record, medKernel, 0, 0, x1, y1);
    return result;
}

}  // namespace processing
