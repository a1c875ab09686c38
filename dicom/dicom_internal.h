#pragma once
// What the DICOM loaders share inside the module: the attributes of one file, the palette
// and lookup-table reader and the attribute takeover.
#include <cstdint>

#include "document/image_record.h"

class DcmItem;

namespace dicom {

inline constexpr int kTextSize = 256;
inline constexpr int kShortTextSize = 64;
inline constexpr int kPrivateTextSize = 4096;

// The attributes of one file that the loading needs (texts cut and blanked by
// CopyDicomString; OEM ones converted to the OEM code page).
struct DicomAttributes {
    char kindText[16] = {};  // "DICOM: " or "ACR-NEMA: "
    // image
    char photometric[kTextSize] = {};
    char numberOfFrames[kTextSize] = {};
    std::uint16_t frameIncrementGroup = 0, frameIncrementElement = 0;
    bool hasFrameIncrement = false;
    char frameTime[kTextSize] = {}, cineRate[kTextSize] = {}, frameDelay[kTextSize] = {},
         actualFrameDuration[kTextSize] = {};
    std::uint16_t rows = 0, columns = 0, bitsAllocated = 0, bitsStored = 0, highBit = 0, pixelRepresentation = 0;
    char windowCenter[kTextSize] = {}, windowWidth[kTextSize] = {};
    bool hasWindowCenter = false, hasWindowWidth = false;
    char rescaleIntercept[kTextSize] = {}, rescaleSlope[kTextSize] = {};
    // patient, study, exposure
    char imageType[kTextSize] = {};                 // OEM
    char acquisitionDate[kShortTextSize] = {};
    char contentDate[kTextSize] = {}, contentTime[kTextSize] = {};
    char accessionNumber[kTextSize] = {};
    char modalityOem[kTextSize] = {};               // OEM
    char manufacturer[kTextSize] = {};              // OEM
    char studyDescription[kTextSize] = {};          // OEM
    char seriesDescription[kTextSize] = {};         // OEM
    char patientName[kTextSize] = {};               // OEM
    char patientId[kTextSize] = {};                 // OEM
    char birthDate[kTextSize] = {};
    char sex[kShortTextSize] = {};
    std::uint16_t pregnancy = 4;
    char patientComments[kTextSize] = {};           // OEM
    char bodyPart[kTextSize] = {};                  // OEM
    char kvp[kShortTextSize] = {};
    char spatialResolution[kTextSize] = {}, imagerPixelSpacing[kTextSize] = {}, pixelSpacing[kTextSize] = {};
    char exposure[kShortTextSize] = {}, exposureMicroAs[kShortTextSize] = {};
    char doseAreaProduct[kTextSize] = {};
    char bodyPartThickness[kTextSize] = {};
    char processingDescription[kTextSize] = {};     // OEM
    char cassetteSize[kTextSize] = {};
    char relativeExposure[kTextSize] = {};
    char sensitivity[kTextSize] = {};               // reformatted
    char lgmValue[kTextSize] = {};                  // (0019,1015) decoded
    char prae[kPrivateTextSize] = {};               // (0019,4001)
    char filter0[kPrivateTextSize] = {};            // (0019,4002)
    char studyInstanceUid[kTextSize] = {};
};

// Reads the attributes from the top level of the data set; the record's modality, patient
// orientation and acquisition date are copied straight in when present.
void ReadDicomAttributes(DcmItem* dataset, DicomAttributes* a, ImageRecord* record);

// The palette of the shown 8-bit image from the palette colour tables (a grey ramp without).
struct DicomPalette {
    std::uint16_t red[256], green[256], blue[256];
    int divisor = 1;
    bool large = false;  // red entries came from (0028,1211)
};

// The palette, then the modality LUT (else the VOI LUT) into the record's VOI table, always
// inverted (the display table inverts back). With onlyNonXray (the page-step re-read) the
// curve type becomes 2 only for non-X-ray records. 0, or -2061 when a table cannot be had
// (the tables allocated so far freed).
int ReadDicomTables(DcmItem* dataset, ImageRecord* record, bool onlyNonXray, DicomPalette* palette);

// The attribute takeover of LoadDicomImage: record texts and suffix keys, the current patient
// and the running exposure, by operating mode.
void TakeOverDicomAttributes(DicomAttributes* a, ImageRecord* record);

// Frees the record's display and VOI tables and clears their pointers.
void FreeTables(ImageRecord* record);

// Sensitivity as the suffix carries it: "%d" when whole, else "%0.3f"; empty stays empty.
void ReformatSensitivity(const char* text, char* out, int size);
// (0019,1015): components read as hexadecimal character codes, ended by the first one below
// 33 or above 127.
void DecodeLgmValue(const char* text, char* out, int size);

}  // namespace dicom
