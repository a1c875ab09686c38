#pragma once
// The deviation image of two open images: the second subtracted from the first at an offset.
#include "document/image_record.h"

namespace view {

// Rebuilds the record's display image from its two source documents (first linked minus
// second linked, placed at the record's x and y offset, which are clamped and stored back),
// inverted while the negative flag is set. 1 rebuilt; 0 when the record is no deviation image,
// a source or its grey display image is missing, the depths differ, or an imaging step failed.
int UpdateDeviationImage(ImageRecord* record);

}  // namespace view
