#pragma once
// Storing an acquired X-ray image as a raw file with its keys and handing it to the server.
#include "document/image_record.h"

namespace xray {

// Stores the record's acquired image as an RRAW file with its suffix block and copies it into
// the target folder; keepNames 0 takes the patient texts of the current patient, thumbnail is
// passed on to the thumbnail step. 0 stored and handed over; non-zero on failure (the store
// reports its own errors).
int StoreRawImage(const char* targetFolder, ImageRecord* record, int keepNames, int thumbnail);

}  // namespace xray
