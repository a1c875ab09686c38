#pragma once
// The image record: everything the program knows about one open image, in one plain record
// that the functions of every subsystem take by pointer. Each document embeds one; the main
// frame keeps two more for images that are not open (shell::pVData, shell::pDData).
//
// The record has no behaviour of its own. InitImageRecord gives it its defaults and its work
// blocks, ReleaseImageRecord frees everything it owns. Owned blocks and buffers are allocated
// with std::malloc or std::calloc (so that a failed allocation leaves a null pointer the users
// test) and freed with std::free; owned images are handles of the imaging layer.
//
// Field groups stand in this order: palettes; geometry, pages and presentation; file and
// names; kinds and state flags; patient and examination texts; measurements, annotations and
// institution; the display window; detector texts; region records; the X-ray shutter; further
// display values; imaging handles and buffers. "Undefined" fields are ones the loaders or
// commands always set before use; they start at zero here.
#include <cstdint>

#include "base/suffix_block.h"
#include "imaging/image.h"

class CKolvan32Doc;

struct RgbEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// A shutter corner in image pixels.
struct ShutterPoint {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
};

// Corners p0, p1, p2; the fourth corner is p0 + p2 - p1.
struct ShutterParallelogram {
    ShutterPoint p[3];
};

// A region of interest of the processing commands: both corners inclusive, x0 = -1 free.
struct RoiRecord {
    std::int32_t x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    std::uint8_t extra[8] = {};
};

// Indices into ImageRecord::FilterMarks, the processing applied to the shown image.
enum FilterMark {
    kFilterHistogramEqualisation = 0,
    kFilterUnsharpMask,
    kFilterSharpen,
    kFilterMedian,
    kFilterPalette,
    kFilterSpecial,
    kFilterCollimation,
    kFilterMarkCount
};

// Indices into ImageRecord::collimation.
enum CollimationCorner { kZevoX0 = 0, kZevoY0, kZevoX1, kZevoY1, kZevoX2, kZevoY2, kCollimationValues };

inline constexpr int kRecordPathSize = 260;
inline constexpr int kRecordTextSize = 256;
inline constexpr int kMeasurementCount = 990;
inline constexpr int kMeasurementTextSize = 256;
inline constexpr int kImageNameCount = 1024;
inline constexpr int kSliceCount = 1024;
// The slices a series window opens: slot 0 of the slice tables is the localiser's, and the
// opening sorts at most this many.
inline constexpr int kSeriesWindowSlices = 1022;
inline constexpr int kSliceGeometryValues = 11;
inline constexpr int kShutterPolygonSize = 4096;
inline constexpr int kShutterParallelogramCount = 16;
inline constexpr int kRoiCount = 16;
inline constexpr int kVoiPointCount = 7;
inline constexpr int kAnimalTextCount = 11;
inline constexpr int kOwnerTextCount = 7;
inline constexpr int kDisplayTableEntries = 65536;

struct ImageRecord {
    ImageRecord() = default;
    // Owns raw blocks: never copied.
    ImageRecord(const ImageRecord&) = delete;
    ImageRecord& operator=(const ImageRecord&) = delete;

    // ---- palettes ----
    RgbEntry loadedPalette[256];   // as the shown image was opened
    RgbEntry currentPalette[256];  // now in use
    // A palette of the user's (palette commands) is in force: reloading, redrawing and the
    // display replay put the current palette into the shown image instead of the loaded one.
    std::int32_t ownPalette = 0;

    // ---- geometry, pages and presentation ----
    std::int32_t width = 0, height = 0;          // the shown image
    std::int32_t rawWidth = -1, rawHeight = -1;  // raw acquisition; -1 none
    std::int32_t tileWidth = 0, tileHeight = 0;  // one page (one mosaic tile) of the 16-bit buffers
    std::int32_t largestPageWidth = 0, largestPageHeight = 0;
    std::int32_t tileCount = 1;  // above 1: a mosaic of tiles
    std::int32_t collageColumns = 1, collageRows = 1;
    std::int32_t dataLength = 0;  // image data before the suffix block; -1 while gzip-compressed
    double cineInterval = 200.0;  // ms per page
    std::int32_t pageCount = 1;
    std::int32_t sourcePage = 0;   // 1-based page of a multi-page file this document came from
    std::int32_t currentPage = 0;  // 0-based
    std::int32_t greyFlag = 0;
    std::int32_t bitsPerPixel = 0;
    std::int32_t largestBitsPerPixel = 0;
    imaging::Rect imageRect;   // undefined until painting sets it
    imaging::Rect deviceRect;  // undefined until painting sets it
    std::int32_t fitOnEnlarge = 1;
    double keptZoom = 0.0;   // undefined
    double savedZoom = 0.0;  // undefined
    std::int32_t fixedRows = 0, fixedColumns = 0;  // the application-wide fixed matrix at init
    double zoom = 1.0;
    double zoomPerMille = 1000.0;
    std::int32_t rotation = 0;  // "DCM_GRD"
    std::int32_t archiveFetch = 0;
    // "Edit patient data" could not write the corrected patient into the image's DICOM file,
    // which still names the old one: the image leaves the station by no road until it does.
    std::int32_t patientNotInFile = 0;
    std::int32_t negative = 0;
    std::int32_t resetFlag = 0;
    std::int32_t singleWindow = 0;
    std::int32_t savedFitFlag = 0;  // undefined
    std::int32_t fitFlag = 0;
    std::int32_t verticalMirror = 0, horizontalMirror = 0;  // "DCM_SPX", "DCM_SPY"
    std::int32_t uniformPages = 1;
    std::int32_t paletteChanged = 0;
    std::int32_t displayChanged = 1;
    std::int32_t brightness = 0;
    std::int32_t contrast = 100, gamma = 100;  // percent
    char selectionMark[16] = {};  // 1252, painted on the image and put in front of its title
    // The image document's title without the selection mark, UTF-8 (CKolvan32Doc::SetTitleLine).
    char titleLine[kRecordTextSize] = {};

    // ---- file and names ----
    char pageDataText[kRecordPathSize] = {};  // "DATA%03d" of the current page
    char filePath[kRecordPathSize] = {};      // '\\' separators
    char fileName[kRecordPathSize] = {};
    char acquiredName[kRecordPathSize] = {};  // "digi_name"; undefined
    char localiserPath[kRecordPathSize] = {};
    char seriesPath[kRecordPathSize] = {};
    char workSubFolder[276] = {};  // below "tomoin"; undefined
    char (*imageNames)[kRecordPathSize] = nullptr;  // owned, kImageNameCount names
    unsigned char* fileData = nullptr;              // owned; the file's data part while pages load
    std::int64_t fileDataSize = 0;

    // ---- kinds and state flags ----
    std::int32_t scriborHidden = 0;
    std::int32_t xray = 0;
    std::int32_t has8BitPlane = 0;
    std::int32_t has16BitPlane = 0;
    std::int32_t has24BitPlane = 0;
    std::int32_t voiTableFlag = 0;  // a VOI table exists or is to be built
    std::int32_t stillVideo = 0;
    std::int32_t opticalScanner = 0;
    std::int32_t tomography = 0;
    std::int32_t dermatology = 0;
    std::int32_t dicomSeries = 0;
    std::int32_t seriesDocument = 0;
    std::int32_t seriesHandOver = 0;
    std::int32_t deviationImage = 0;
    std::int32_t companionImage = 0;  // opened automatically together with another image
    std::int32_t rawXray = 0;
    std::int32_t stoe = 0;
    std::int32_t rraw = 0;
    std::int32_t tiff = 0;
    std::int32_t tiff16 = 0;  // undefined
    std::int32_t FilterMarks[kFilterMarkCount] = {};
    std::int32_t storedGradation = 1;
    // The shown image is the ROI harmonisation of the raw page; undo, the original presentation
    // and the other processing commands clear it.
    std::int32_t harmonised = 0;
    std::int32_t ctPreset = 0;  // a CT preset button set the window; "Original presentation" clears it
    std::int32_t smallestPixelValue = 65535;
    std::int32_t largestPixelValue = 0;
    std::int32_t signedPixels = 0;
    std::uint16_t inversionWord = 0;  // XORed into every display-table entry
    char modality[kRecordTextSize] = {};
    char patientOrientation[kRecordTextSize] = {};  // undefined
    double pixelSize = 0.0;  // micrometres per pixel; 0 uncalibrated
    CKolvan32Doc* selfLink = nullptr;
    CKolvan32Doc* firstLinkedDocument = nullptr;
    CKolvan32Doc* secondLinkedDocument = nullptr;
    CKolvan32Doc* deviationOwner = nullptr;
    std::int32_t deviationOffsetX = 0, deviationOffsetY = 0;
    std::int32_t keysRead = 0;

    // ---- patient and examination texts (suffix keys) ----
    char patientShortCode[kRecordTextSize] = {};  // "PKZL"; undefined
    char surname[64] = {};                        // "T-FName"
    char firstName[64] = {};                      // "T-VName"
    char birthDay[4] = {};                        // "T-GTag"
    char birthMonth[4] = {};                      // "T-GMon"
    char birthYear[6] = {};                       // "T-GJhr"
    char nameAddition[kRecordTextSize] = {};      // "ZUSNAME"
    char title[kRecordTextSize] = {};             // "TITEL"
    char place[kRecordTextSize] = {};             // "ORT"
    // "Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts",
    // "Tier.Zuchtbuchnummer", "Tier.Transponder", "Tier.Ring", "Tier.ZuchtTier", "Tier.Nummer",
    // "Tier.Zusatz1", "Mitgliedsnummer"
    char animalTexts[kAnimalTextCount][kRecordTextSize] = {};
    char hospitalId[kRecordTextSize] = {};  // "KIS-ID"
    // "H-FName", "H-VName", "H-Titel", "H-PLZ", "H-Ort", "H-Strasse", "H-Tel"
    char ownerTexts[kOwnerTextCount][kRecordTextSize] = {};
    char studyId[kRecordTextSize] = {};             // "Study-ID"
    char accessionNumber[kRecordTextSize] = {};     // "Accession-No"; undefined
    char practiceName[kRecordTextSize] = {};        // "T-PraxName"
    char practiceIdentifier[kRecordTextSize] = {};  // "PRAXISKENNUNG"
    char referringPhysician[kRecordTextSize] = {};  // "ref-physician"; undefined
    char sex[16] = {};                              // "SEX"
    char pregnancy[4] = {};                         // "GRAV"
    char imageTimeStamp[16] = {};                   // "T-BTime"
    // A video still's capture stamp: year (4), month, day, hour, minute, second (2 each) and its
    // scale number (6); empty when the image has none.
    char captureStamp[21] = {};
    char dicomDate[64] = {};                        // yyyymmdd from the DICOM file; undefined
    char source[32] = {};                           // "T-Quelle"
    char device[32] = {};                           // "T-Geraet"
    char studyDescription[kRecordTextSize] = {};    // "Study-Desc"; undefined
    char exposureName[kRecordTextSize] = {};        // "AUFN"

    // ---- measurements, annotations and institution ----
    char (*documentedMeasurements)[kMeasurementTextSize] = nullptr;  // owned; "BM%03d" per page
    char briefDiagnosis[4096] = {};      // "KBefund" while edited
    char pageAnnotation[8192] = {};      // "WM%03d" of the current page
    char institutionName[1024] = {};     // "InstitutionName"
    char institutionAddress[1024] = {};  // "InstitutionAddress"

    // ---- display window ----
    std::int32_t windowMinimum = 0;      // "R-Min0"
    std::int32_t windowMaximum = 65535;  // "R-Max0"
    std::uint16_t voiPixelValues[kVoiPointCount] = {};       // "R-PIX%02u"
    std::uint16_t voiBrightnessValues[kVoiPointCount] = {};  // "R-HELL%02u"
    std::int32_t useVoiPoints = 0;  // "R-UseVOI"
    std::uint16_t shift = 0;        // "R-Shift": S-curve centre, per mille of the window width
    std::uint16_t slope = 1;        // "R-Steil": S-curve width (0 counts as 1.0)
    std::uint8_t curveType = 0;     // "R-Kurv": 0 linear, 1 arctangent, 2 VOI table
    // The presentation as loaded.
    std::int32_t savedWindowMinimum = 0;
    std::int32_t savedWindowMaximum = 65535;
    std::uint16_t savedShift = 0;
    std::uint16_t savedSlope = 1;
    std::uint8_t savedCurveType = 0;
    // Width and centre while the processing history is replayed at opening; undefined.
    std::int32_t replayWindowWidth = 0;
    std::int32_t replayWindowCentre = 0;

    // ---- detector texts ----
    char EUNIT[kRecordTextSize] = {};  // exposure-index unit, only with "SWERT"
    char SWERT[kRecordTextSize] = {};  // exposure-index value
    char sensitivity[8] = {};          // "SENSITIVITY"
    char detectorType[kRecordTextSize] = {};        // "TYPE"
    char manufacturer[kRecordTextSize] = {};        // "MANU"
    char deviceNumber[kRecordTextSize] = {};        // "DVNR"
    char serialNumber[kRecordTextSize] = {};        // "SNNR"
    char lastCalibrationDate[kRecordTextSize] = {};  // "LASTCALD"
    char lastCalibrationTime[kRecordTextSize] = {};  // "LASTCALT"
    char detectorTemperature[kRecordTextSize] = {};  // "DTEMP"
    char calibrationImage[kRecordTextSize] = {};     // "CIMG"

    // ---- region records ----
    RoiRecord roi[kRoiCount];

    // ---- X-ray shutter ----
    ShutterParallelogram parallelograms[kShutterParallelogramCount];  // "XSht", "YSht"
    ShutterParallelogram savedParallelograms[kShutterParallelogramCount];
    // Bounds of the current page's measurement text in image pixels.
    std::uint16_t measurementTextLeft = 0, measurementTextTop = 0;
    std::uint16_t measurementTextRight = 0, measurementTextBottom = 0;
    std::int32_t measurementState = 0;
    std::int32_t parallelogramCount = 0;
    std::int32_t savedParallelogramCount = 0;
    char* shutterPolygon = nullptr;  // owned, kShutterPolygonSize; "shutterPolygon"
    // Owned, 255 visible and 0 hidden, built for an image of the size given beside it.
    std::uint8_t* shutterMask = nullptr;
    std::int32_t shutterMaskWidth = 0, shutterMaskHeight = 0;
    std::int32_t maskApplied = 0;  // the last render applied the mask
    // Owned, the shown runs of the mask row by row, read off it by the render (view/shutter_mask.h);
    // whoever changes the mask's bytes drops them.
    std::int32_t* shutterRuns = nullptr;

    // ---- further display values ----
    std::int32_t windowWidth = 0;   // maximum - minimum, kept by the table builder
    std::int32_t windowCentre = 0;
    std::int16_t bitsAllocated = 0;
    std::uint16_t bitsStored = 0;
    std::int16_t highBit = 0;
    double rescaleIntercept = 0.0;
    double rescaleSlope = 0.0;  // 0: none given
    std::int32_t seriesSliceCount = 0;  // undefined
    std::uint16_t firstOrderingNumbers[kSliceCount] = {};   // series numbers; undefined
    std::int16_t secondOrderingNumbers[kSliceCount] = {};   // instance numbers; undefined
    double (*sliceGeometry)[kSliceGeometryValues] = nullptr;  // owned, kSliceCount entries
    std::int32_t collimation[kCollimationValues] = {-1, -1, -1, -1, -1, -1};  // "ZEVO_X0".."ZEVO_Y2"
    std::int32_t collimationValid = 0;
    kv::SuffixList* suffixList = nullptr;  // owned

    // ---- imaging handles and buffers (owned) ----
    imaging::ImageHandle displayImage = 0;  // the shown image (8-bit for raw images)
    imaging::ImageHandle scaledCopy = 0;
    imaging::ImageHandle openingCopy = 0;
    std::uint16_t* displayTable = nullptr;  // kDisplayTableEntries
    std::uint16_t* voiTable = nullptr;      // kDisplayTableEntries
    std::uint8_t* pixelPlane = nullptr;     // 8- or 24-bit pixels, page after page
    std::uint16_t* rawBuffer = nullptr;     // 16-bit values of all pages, page after page
    std::uint16_t* workingBuffer = nullptr;
    std::uint16_t* processedBuffer = nullptr;  // one page; replaces the raw page while present
    std::uint32_t* histogram = nullptr;        // kDisplayTableEntries counters
};

namespace document {

// Frees whatever the record holds, gives every field its default and allocates the suffix list
// and the four zeroed work blocks (measurements, image names, slice geometry, shutter polygon).
// A failed allocation leaves that pointer null. 1 when the suffix list was initialised, else 0.
int InitImageRecord(ImageRecord* record);

// Deletes the valid image handles and frees every owned table, buffer, block and the suffix
// list; the pointers become null and the handles 0. Safe to call again.
void ReleaseImageRecord(ImageRecord* record);

// The record holds a raw acquisition: its keys were read, it is an X-ray, raw X-ray or RRAW
// image, and its raw buffer is present.
bool HoldsRawAcquisition(const ImageRecord* record);

// The file may be handed on as the DICOM object the record was read from: the record carries one
// of the DICOM-source flags, which only the DICOM loaders set, and the file is DICOM by its
// content and carries its SOP class and instance UIDs. A raw exposure, a 16-bit TIFF, a data set
// without those UIDs or any other file is never copied as DICOM; a file that cannot be read any
// more counts as flagged, so that its copy fails as a copy.
bool IsDicomSourceFile(const ImageRecord& record, const char* file);

}  // namespace document
