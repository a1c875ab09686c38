/*
 * Turns a page's measurement into a fixed-width text and back, and keeps that text in the record.
 * The text is a marker, a two-digit type and five-digit fields without separators, so the parser
 * finds each field by its offset alone. Storing goes through one helper that writes the suffix key
 * and the table row, once for the series record where the mode asks for it and once for the record
 * itself.
 */
#include "measure/documented_measurement.h"

#include <cstdio>
#include <cstring>

#include "base/suffix_block.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace measure {

namespace {

// Leading digits of the n characters at text[start], as atoi reads them; characters past the
// end are absent, so a field cut by the end reads 0.
int MeasurementFieldAt(const char* text, std::size_t length, std::size_t start, std::size_t n) {
    if (start + n > length) return 0;
    int value = 0;
    for (std::size_t i = start; i < start + n && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// The result is only ever lowered to 0 and never set back to 1, so a refusal by the series record
// survives a later success. The table row is written even when the suffix list refused the key.
void StoreMeasurementInto(ImageRecord* record, int page, const char* value, int* result) {
    if (!record) return;
    const std::string key = MeasurementKey(page);
    if (!record->suffixList || !kv::SuffixSet(record->suffixList, key.c_str(), value)) *result = 0;
    // Pages from 990 on have no row; their value lives in the suffix only.
    if (record->documentedMeasurements && page >= 0 && page < kMeasurementCount)
        std::snprintf(record->documentedMeasurements[page], kMeasurementTextSize, "%s", value);
}

}  // namespace

DocumentedMeasurement ParseDocumentedMeasurement(const char* value) {
    DocumentedMeasurement m;
    if (!value || std::strncmp(value, "&#m", 3) != 0) return m;
    const std::size_t length = strnlen(value, kMeasurementValueSize - 1);
    m.valid = true;
    m.type = MeasurementFieldAt(value, length, 3, 2);
    // A value cut inside the type still counts as valid: "&#m3" gives type 3, and "&#m" alone
    // gives type 0.
    if (length < 5) m.type = length == 4 ? MeasurementFieldAt(value, length, 3, 1) : 0;
    for (int g = 0; g < kMeasurementGroups; ++g) {
        bool present = false;
        for (int k = 0; k < kMeasurementFields; ++k) {
            // Each group takes 30 characters after the five of the head. Group 1, field 2 starts
            // at 5 + 30 + 10 = 45.
            m.fields[g][k] = MeasurementFieldAt(value, length, 5 + 30 * g + 5 * k, 5);
            present = present || m.fields[g][k] != 0;
        }
        if (present) ++m.presentGroups;
    }
    if (m.type == kTextRemark) {
        m.remarkX = m.fields[0][0];
        m.remarkY = m.fields[0][1];
        // The remark starts at 15, behind the head and the two five-digit position fields.
        if (length > 15) m.remark.assign(value + 15, length - 15);
    }
    return m;
}

std::string FormatDocumentedMeasurement(int type, const int fields[kMeasurementGroups][kMeasurementFields]) {
    char text[kMeasurementValueSize + 1];
    int at = std::snprintf(text, sizeof text, "&#m%02u", static_cast<unsigned>(type) % 100u);
    const int groups = type == kSpaceMeasurement ? kMeasurementGroups : 3;
    // The remainders hold each number to its width, because a sixth digit would shift all later
    // fields: 123456 is stored as 23456.
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < kMeasurementFields; ++k)
            at += std::snprintf(text + at, sizeof text - at, "%05u", static_cast<unsigned>(fields[g][k]) % 100000u);
    return text;
}

std::string FormatTextRemark(unsigned x, unsigned y, const char* text) {
    char value[kMeasurementValueSize];
    std::snprintf(value, sizeof value, "&#m04%05u%05u%s", x % 100000u, y % 100000u, text ? text : "");
    return value;
}

std::string MeasurementKey(int page) {
    char key[16];
    // Three digits are a minimum: page 7 gives "BM007", page 1000 gives "BM1000".
    std::snprintf(key, sizeof key, "BM%03d", page);
    return key;
}

std::string ReadDocumentedMeasurement(const ImageRecord* record, int page) {
    char value[kMeasurementValueSize] = {};
    if (record && record->suffixList) kv::SuffixGet(record->suffixList, MeasurementKey(page).c_str(), value, sizeof value);
    return value;
}

bool SeriesKeepsMeasurements() {
    const int mode = shell::OperatingMode;
    return shell::ModeIn(mode, {shell::kModeVideo, shell::kModeScanner, shell::kModeTomography}) ||
           (mode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeRegistrationTool);
}

int StoreDocumentedMeasurement(ImageRecord* record, int page, const char* value) {
    if (!record || page < 0) return 0;
    int result = 1;
    // When the series record is the record itself, this step is left out so the value is not
    // stored twice.
    if (SeriesKeepsMeasurements() && shell::pVData && shell::pVData != record)
        StoreMeasurementInto(shell::pVData, page, value ? value : "", &result);
    StoreMeasurementInto(record, page, value ? value : "", &result);
    return result;
}

}  // namespace measure
