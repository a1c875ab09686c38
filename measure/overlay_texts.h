#pragma once
// The field texts of the data overlay: the values gathered from an image's DICOM data set or
// from its record and suffix keys, and the lines of each [Overlay] key composed from them.
#include <string>

#include "document/image_record.h"
#include "measure/data_overlay.h"

class DcmDataset;

namespace measure {

// Composed lines are cut to their buffers: 255 characters, the patient name 1023.
inline constexpr std::size_t kOverlayLineSize = 256;
inline constexpr std::size_t kOverlayNameSize = 1024;

// Fills the table of texts by key: the DICOM route when a data set is given (with the suffix
// override when the record carries suffix keys), else the suffix route. Record fields that
// are empty are filled from their suffix keys and kept.
void BuildOverlayTexts(ImageRecord* record, DcmDataset* dataset, OverlayTexts* texts);

// Date and time ("%s%02d%02d" and "%02d%02d%02d") of a "T-BTime" stamp; false, and both
// empty, for a stamp that is not ten digits or names a month above 12.
bool DecodeOverlayTimeStamp(const char* stamp, std::string* date, std::string* time);
// YYYYMMDD as "DD.MM.YYYY", or "YYYY.MM.DD" with english on; a shorter date as it stands.
std::string ShownOverlayDate(const std::string& date, bool english);
// The prefix of a relative exposure by the manufacturer (without case).
const char* ExposureIndexPrefix(const char* manufacturer);
// The mammography view label of a patient orientation, or "".
const char* MammographyViewLabel(const char* patientOrientation);
// The characters of '\\'-separated hexadecimal byte values up to the first below 33 or the
// first part that is not such a byte.
std::string PrivateExposureText(const std::string& values);
// The capture line of a video still: stamp yyyymmddhhmmss plus a six-digit scale number.
std::string VideoCaptureLine(const char* stamp, int width, int height);

}  // namespace measure
