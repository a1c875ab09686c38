#pragma once
// The exposure values of an image's suffix (kV, mAs, dose-area product and its unit, body
// thickness) written into a DICOM file.
#include "document/image_record.h"

namespace dicom {

// 1 when the exposure attributes were written into the file, 0 otherwise.
int WriteExposureToDicom(ImageRecord* record, const char* dicomPath);

}  // namespace dicom
