#pragma once
// Storing an acquired X-ray image as a raw file with its suffix block.
#include "document/image_record.h"

namespace xray {

// Stores the record's acquired image as a raw file and copies it into the target folder
// (keepNames: under its own name). 0 when stored, non-zero on failure.
int StoreRawImage(const char* targetFolder, ImageRecord* record, int keepNames, int thumbnail);

}  // namespace xray
