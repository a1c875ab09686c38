#pragma once
// Rewrites what is stored with an image in image coordinates after a flip or a turn.
#include "document/image_record.h"

namespace measure {

// op 1 mirrored top to bottom, 2 left to right, 90/180/270 turned clockwise, with the record's
// sizes already those after the change; any other op only writes the collimation box and the
// shutter polygon keys. Rewrites the documented measurements, page annotations, shutter,
// remark rectangle, collimation corners and polygon (and, where the operating mode keeps one,
// the series record's measurements and shutter keys). apply 0 does nothing. 0.
int TransformAnnotations(ImageRecord* record, int op, int apply);

}  // namespace measure
