#pragma once
// The values of the running acquisition, held for the whole run: filled by the acquisition's
// loaders, the order takers and the DICOM loader, read by the journals, cleared by the human
// journal after OK. Texts are OEM code page. The DAP unit text is app's DoseAreaUnitText. User-interface thread only.
#include <cstdint>

namespace context {

inline constexpr int kPartialImageCount = 6;
inline constexpr int kExposureTextSize = 256;
inline constexpr int kExposureValueSize = 64;

struct ExposureContextRecord {
    std::uint8_t kv[kPartialImageCount];    // 0 = none
    std::uint16_t mas[kPartialImageCount];  // tenths of mAs
    char dap[kPartialImageCount][kExposureValueSize];
    char thickness[kPartialImageCount][kExposureValueSize];
    std::uint8_t pregnancy;  // 1 not pregnant, 2 possibly, 3 pregnant, 4 unknown
    int automaticExposure;
    char workstation[kExposureValueSize];
    char lebm[20];  // "LEBM"
    char lgoa[20];  // "LGOA"
    char remark[kExposureTextSize];
    char exposureNameOverride[kExposureTextSize];  // the capture text a loaded image left
    char studyDescription[kExposureTextSize];
    std::uint8_t organFilter;  // the organ program's "APrae"
    char bodyPart[kExposureTextSize];
    char checkText[kExposureTextSize];  // at most 255 characters
    char cassetteFormat[16];
    char manufacturer[kExposureTextSize];
    char exposureIndex[kExposureTextSize];  // the S-value
    char stationDose[kExposureTextSize];    // the CR station's "xdose"
    char imageName[260];
    char timeStamp[16];
    // The study UID of the exposure named imageName once it was first written as DICOM, its
    // series description then, and the station's parameter file that keeps both beside the raw
    // image: a re-import and every later send of the exposure stay in that one study and series.
    char studyUid[65];
    char seriesDescription[kExposureTextSize];
    char parameterFile[260];
};

extern ExposureContextRecord ExposureContext;

// Every value empty (tests).
void ClearExposureContext();
// The study UID of the exposure being acquired (imageName): empty when the record of that name
// has none kept yet or the record is another image.
const char* ExposureStudyUid(const char* acquiredName);
// Its series description as first written; empty as ExposureStudyUid.
const char* ExposureSeriesDescription(const char* acquiredName);
// Keeps uid as the study of the exposure named acquiredName (when it is the one being acquired),
// with the series description written with it: in the context and in its parameter file, where
// the intake reads them again. False only when the parameter file could not be written.
bool KeepExposureStudyUid(const char* acquiredName, const char* uid, const char* seriesDescription = "");
// What the human X-ray journal clears after OK: kV and mAs, the DAP and thickness texts, the
// note, manufacturer and S-value; the DAP unit text (app's DoseAreaUnitText) returns to the
// settings value.
void ClearExposureAfterJournal();

}  // namespace context
