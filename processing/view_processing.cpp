/*
 * Keeps the processing steps of an image page as text in the record's suffix list and computes
 * what the image window's commands need. A recorded step takes one path: the page's history is
 * read, tested against the limit, extended and written back, and in certain X-ray modes also
 * written to the acquisition record held in the shell state. The palette, section and undo helpers
 * only compute values and touch no record. The organ filter replaces the whole history, replays
 * the new text on the record and then refreshes the display.
 */
#include "processing/view_processing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/coded_message.h"
#include "base/suffix_block.h"
#include "processing/filter_history.h"
#include "shell/command_ids.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace processing {
namespace {

// A null record yields "FILTER0", the same key as page 0; page 2 yields "FILTER2".
std::string PageKey(const ImageRecord* record) {
    char key[32];
    std::snprintf(key, sizeof key, "FILTER%d", record ? record->currentPage : 0);
    return key;
}

// Does nothing for a null record or one without a suffix list, so callers can pass the result of
// AcquisitionRecordBeside unchecked.
void SetKey(ImageRecord* record, const std::string& key, const std::string& value) {
    if (record && record->suffixList) kv::SuffixSet(record->suffixList, key.c_str(), value.c_str());
}

// The X-ray modes in which the presets and the organ filter copy their result: sub-mode above 1.
bool PresetMirroredToAcquisition() {
    return (shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray) && shell::OperatingSubMode > shell::kSubModeCrStations;
}

// The acquisition record, when it is another record than the one processed.
ImageRecord* AcquisitionRecordBeside(const ImageRecord* record) {
    return shell::pVData && shell::pVData != record ? shell::pVData : nullptr;
}

// A history stays below 4000 characters with its new step: a page of 3995 takes "#HSG" (3999)
// and then no further step.
bool FitsLimit(const std::string& history, const char* step) {
    return history.size() + std::strlen(step) < static_cast<std::size_t>(kHistoryStepLimit);
}

// Truncates first and clamps afterwards: 254.9 becomes 254 and 300 becomes 255.
std::uint8_t Byte(double v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255)); }

// Four ramps, the outer two in steps of 3 and the inner two in steps of 6, so the products fit a
// byte: 3 * 84 = 252, 6 * 41 = 246. Entries 85 and 170 are fixed at full value because a ramp of 6
// would reach only 252 there.
RgbEntry FalseColour3(int i) {
    if (i <= 84) return {255, static_cast<std::uint8_t>(3 * i), 0};
    if (i == 85) return {255, 255, 0};
    if (i <= 127) return {static_cast<std::uint8_t>(6 * (127 - i)), 255, 0};
    if (i <= 169) return {0, 255, static_cast<std::uint8_t>(6 * (i - 128))};
    if (i == 170) return {0, 255, 255};
    return {0, static_cast<std::uint8_t>(3 * (255 - i)), 255};
}

}  // namespace

std::string HistoryKey(const ImageRecord* record) { return PageKey(record); }

std::string ReadHistory(const ImageRecord* record) {
    if (!record || !record->suffixList) return {};
    char text[kFilterHistorySize];
    kv::SuffixGet(record->suffixList, PageKey(record).c_str(), text, sizeof text);
    return text;
}

bool HistoryMirroredToAcquisition() {
    return (shell::OperatingMode == shell::kModeXray || shell::OperatingMode == shell::kModeManualXray) &&
           (shell::OperatingSubMode == shell::kSubModeRegistrationTool || shell::OperatingSubMode == shell::kSubModeRisList);
}

void StoreHistory(ImageRecord* record, const std::string& history, bool toAcquisition) {
    const std::string key = PageKey(record);
    SetKey(record, key, history);
    // The acquisition record gets the key built from this record's page, not from its own: with
    // this record on page 2, both store under "FILTER2".
    if (toAcquisition) SetKey(AcquisitionRecordBeside(record), key, history);
}

bool RecordHistoryStep(ImageRecord* record, const char* step, const char* code) {
    if (!record) return false;
    std::string history = ReadHistory(record);
    // The test comes before any write, so at the limit both records keep the history they had.
    if (!FitsLimit(history, step)) {
        kv::ShowCodedMessage(code,
                             "The maximum amount of editing steps has been attained!\nFurther steps will not be saved!",
                             kv::ShownCaption{shell::ProgramDisplayName});
        return false;
    }
    history += step;
    StoreHistory(record, history, HistoryMirroredToAcquisition());
    return true;
}

bool RecordPresetStep(ImageRecord* record, const char* step) {
    if (!record) return false;
    std::string history = ReadHistory(record);
    if (!FitsLimit(history, step)) return false;
    history += step;
    SetKey(record, PageKey(record), history);
    // The acquisition record's text is replaced by the full history, not extended by the step.
    // With this record on page 2 and the acquisition record on page 0, the same text lands under
    // "FILTER2" here and "FILTER0" there.
    if (ImageRecord* acquisition = AcquisitionRecordBeside(record); acquisition && PresetMirroredToAcquisition())
        SetKey(acquisition, PageKey(acquisition), history);
    return true;
}

// An unknown id returns in the first pass before any entry is written, so the caller's table stays
// as it was.
bool PaletteTable(unsigned command, RgbEntry (&table)[256]) {
    for (int i = 0; i < 256; ++i) {
        RgbEntry& e = table[i];
        switch (command) {
            case shell::kGreyValueLinearCommand: e = {Byte(i), Byte(i), Byte(i)}; break;
            case shell::kGreyValueLogCommand: {
                // The factor makes the curve end at full value: 45.99 * ln 256 is about 255.02,
                // truncated to 255.
                const std::uint8_t g = Byte(std::trunc(45.99 * std::log(i + 1.0)));
                e = {g, g, g};
                break;
            }
            case shell::kGreyValueExpCommand: {
                // The curve starts at 0 and ends at 254, since exp(255 / 46) - 1 is about 254.57.
                const std::uint8_t g = Byte(std::trunc(std::exp(i / 46.0) - 1.0));
                e = {g, g, g};
                break;
            }
            // The remainder runs the second component through its ramp twice: 254 at index 127, 0
            // again at 128.
            case shell::kFalseColour1Command: e = {Byte(i), Byte(2 * i % 256), Byte(255 - i)}; break;
            case shell::kFalseColour2Command: e = {Byte(255 - i), Byte(4 * i % 256), Byte(2 * i % 256)}; break;
            case shell::kFalseColour3Command: e = FalseColour3(i); break;
            default: return false;
        }
    }
    return true;
}

bool MapSection(int x0, int y0, int x1, int y1, double scale, int originX, int originY, int width, int height,
                ImageSection* section) {
    if (!section || scale <= 0 || width <= 0 || height <= 0) return false;
    // The origin is added after the division, so it counts in image pixels. At scale 2 with
    // originX 10, a drag from x 300 to x 100 gives left 60 and right 161.
    const auto pixel = [scale](int v, int origin) { return static_cast<int>(std::trunc(v / scale)) + origin; };
    int left = pixel(std::min(x0, x1), originX), right = pixel(std::max(x0, x1), originX) + 1;
    int top = pixel(std::min(y0, y1), originY), bottom = pixel(std::max(y0, y1), originY) + 1;
    // A drag may leave the window's image part: only what lies in the image is taken, and the
    // replay takes right and bottom as pixels inside it.
    if (left > width - 1 || top > height - 1 || right < 0 || bottom < 0) return false;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width - 1);
    bottom = std::min(bottom, height - 1);
    // Clamping can leave no extent: a section starting in the last column ends with left and right
    // both at width - 1 and is refused.
    if (right <= left || bottom <= top) return false;
    *section = {left, top, right, bottom};
    return true;
}

// The text puts right before top, unlike the struct: left 60, top 20, right 161, bottom 90 gives
// "#HSB00060001610002000090".
std::string SectionStep(const ImageSection& s) {
    char step[32];
    std::snprintf(step, sizeof step, "#HSB%05d%05d%05d%05d", s.left, s.right, s.top, s.bottom);
    return step;
}

std::string WithoutLastStep(const std::string& history) {
    const std::size_t last = history.rfind('#');
    return last == std::string::npos ? history : history.substr(0, last);
}

void ApplyOrganFilter(ImageRecord* record, int n) {
    if (!record || !record->rawBuffer) return;
    // The pointer is cleared along with the release, so the record does not refer to freed memory
    // while the replay runs; free accepts a null buffer.
    std::free(record->processedBuffer);
    record->processedBuffer = nullptr;
    for (int mark : {kFilterSpecial, kFilterHistogramEqualisation, kFilterMedian, kFilterUnsharpMask, kFilterSharpen})
        record->FilterMarks[mark] = 0;
    // Chosen once, so the record whose key is emptied here is also the one that receives the new
    // text below.
    ImageRecord* acquisition = PresetMirroredToAcquisition() ? AcquisitionRecordBeside(record) : nullptr;
    SetKey(record, PageKey(record), "");
    if (acquisition) SetKey(acquisition, PageKey(acquisition), "");

    const std::string text = BuildOrganFilterString(n);
    ApplyFilterHistory(record, text.c_str(), 0);
    char number[16];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(n));
    // The second target is null outside the mirrored modes and is skipped. Each target stores
    // under the key of its own page, as in RecordPresetStep.
    for (ImageRecord* target : {record, acquisition}) {
        if (!target) continue;
        SetKey(target, PageKey(target), text);
        SetKey(target, "PRAE", number);
    }
    view::ShowChangedWindow(record);
}

}  // namespace processing
