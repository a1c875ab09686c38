#pragma once
// Replaying an image's processing history when it opens.
#include "document/image_record.h"

namespace processing {

// The history's processing steps on the record's image; 0 done, negative on failure.
int ApplyFilterHistory(ImageRecord* record, const char* history, int mode);
// The history's display steps (palette, inversion, window) on the record.
int ApplyDisplayFilterHistory(ImageRecord* record, const char* history);

}  // namespace processing
