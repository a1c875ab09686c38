#pragma once
// Rewrites what is stored with an image in image coordinates after a flip or a turn.
#include "document/image_record.h"

namespace measure {

// op 1 mirrored top to bottom, 2 left to right, 90/180/270 turned clockwise; apply 0 does
// nothing. 0.
int TransformAnnotations(ImageRecord* record, int op, int apply);

}  // namespace measure
