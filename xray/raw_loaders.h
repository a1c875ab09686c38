#pragma once
// The loaders of the X-ray acquisition's own raw files and raw exposures, as the image document
// calls them while it opens a file. Each returns 0 when the record holds the image, else a
// non-zero code.
#include <cstdint>

#include "document/image_record.h"
// The STOE, 16-bit TIFF and RRAW readers.
#include "xray/raw_readers.h"
#include "xray/rraw_file.h"

namespace xray {

// Raw exposure of the acquisition (raw_pipeline.cpp): processed and stored, for calibration,
// unprocessed.
int IG_load_RawAufnahme(const char* path, ImageRecord* record);
int LoadRawForCalibration(const char* path, ImageRecord* record);
int LoadRawUnprocessed(const char* path, ImageRecord* record);

// What the scan command takes from the station's "savedat.ini" (section "LASTPIC") for the
// detector import that follows; the image name and time stamp are the exposure context's.
struct DetectorHandOverRecord {
    std::int32_t width = 0;      // "Image Width"
    std::int32_t height = 0;     // "Image Height"
    std::int32_t pixelSize = 0;  // µm; 0 not given
    char date[16] = {};          // "%02d.%02d.%d"
    char detectorType[256] = {};  // "type"
    char deviceNumber[256] = {};  // "dvnr"
    char serialNumber[256] = {};  // "snnr"
    char sensitivity[8] = {};     // "sens"
    char referenceGain[8] = {};   // "refgain"
    char referencePixel[8] = {};  // "refpixel"
    char currentGain[8] = {};     // "aktgain"
    char referenceDose[64] = "5.0";   // "refdos"
    char kodakExposureIndex[64] = {};  // "ei360": exposure index of the Kodak reader
    char xcanExposure[64] = {};        // "xexpo": exposure value of the XCAN detector
    // The pixel offset ("pixoff") is xray::pixoff; the check text, the fee numbers ("ebmnr",
    // "goanr") and the study description are the exposure context's (checkText, lebm, lgoa,
    // studyDescription), which the journal reads as well.
};
extern DetectorHandOverRecord DetectorHandOver;

// An image of the detector or reader, with the workstation's hand-over values
// (detector_import.cpp).
int ImportDetectorImage(const char* path, ImageRecord* record, std::int32_t width, std::int32_t height,
                        std::int32_t pixelSize, const char* imageName, const char* timeStamp, const char* date,
                        const char* detectorType, const char* deviceNumber, const char* serialNumber,
                        const char* sensitivity, const char* referenceGain, const char* referencePixel,
                        const char* currentGain);

}  // namespace xray
