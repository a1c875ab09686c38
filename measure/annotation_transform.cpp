#include "measure/annotation_transform.h"

#include "base/protocol_log.h"
#include "base/text_utils.h"

namespace measure {

// TODO(measure/annotation_transform): the rewriting of measurements, annotations, shutter and
// collimation replaces this stand-in; until then stored annotations stay where they were.
int TransformAnnotations(ImageRecord* record, int op, int apply) {
    if (!record || !apply) return 0;
    kv::WriteProtocol(kv::FormatText("TransformAnnotations not available: annotations not moved (op %d)", op).c_str());
    return -1;
}

}  // namespace measure
