#pragma once
// The documented measurement of a page: suffix key "BM%03d" and the record's table row, the
// value's text forms and their parse.
#include <string>

#include "document/image_record.h"

namespace measure {

inline constexpr int kMeasurementGroups = 6;
inline constexpr int kMeasurementFields = 6;
// Readers take a value into a buffer of this size (254 characters and the terminator).
inline constexpr int kMeasurementValueSize = 255;

enum MeasurementType { kSpaceMeasurement = 0, kHipLuxation = 1, kInfantHip = 2, kCobbAngle = 3, kTextRemark = 4 };

struct DocumentedMeasurement {
    bool valid = false;  // the value begins with "&#m"
    int type = 0;
    int fields[kMeasurementGroups][kMeasurementFields] = {};
    int presentGroups = 0;  // groups with at least one non-zero field
    int remarkX = 0, remarkY = 0;
    std::string remark;  // type 04: the text after the position
};

// The parse of a value; a value longer than a reader's buffer is read as cut there.
DocumentedMeasurement ParseDocumentedMeasurement(const char* value);

// "&#m00" and 36 fields, or "&#m01".."&#m03" and 18 fields (the first three groups).
std::string FormatDocumentedMeasurement(int type, const int fields[kMeasurementGroups][kMeasurementFields]);
// "&#m04%05u%05u%s".
std::string FormatTextRemark(unsigned x, unsigned y, const char* text);

// "BM%03d" of the page.
std::string MeasurementKey(int page);

// The page's value from the record's suffix list ("" when the key is missing).
std::string ReadDocumentedMeasurement(const ImageRecord* record, int page);

// Stores the value for the page: suffix key and table row, in the run's series record first
// where the operating mode keeps one. An empty value clears. Pages from 990 on have no table
// row: only the key is set. 1 on success, 0 when a suffix list refused the key.
int StoreDocumentedMeasurement(ImageRecord* record, int page, const char* value);
inline int ClearDocumentedMeasurement(ImageRecord* record, int page) { return StoreDocumentedMeasurement(record, page, ""); }

// kModeVideo, kModeScanner and kModeTomography, and kModeXray with kSubModeRegistrationTool, keep
// measurements in the series record too.
bool SeriesKeepsMeasurements();

}  // namespace measure
