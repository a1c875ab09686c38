#pragma once
// The loaders of the X-ray acquisition's own raw files and raw exposures, as the image document
// calls them while it opens a file. Each returns 1 when the record holds the image, else 0.
#include "document/image_record.h"

namespace xray {

// STOE plate-scanner file, uncompressed 16-bit grey TIFF, RRAW file.
int LoadStoeImage(const char* path, ImageRecord* record);
int LoadTiff16Image(const char* path, ImageRecord* record);
int LoadRrawImage(const char* path, ImageRecord* record);
// Raw exposure of the acquisition: processed and stored, for calibration, unprocessed.
int IG_load_RawAufnahme(const char* path, ImageRecord* record);
int LoadRawForCalibration(const char* path, ImageRecord* record);
int LoadRawUnprocessed(const char* path, ImageRecord* record);
// An image of the detector, with the workstation's detector settings.
int ImportDetectorImage(const char* path, ImageRecord* record);

}  // namespace xray
