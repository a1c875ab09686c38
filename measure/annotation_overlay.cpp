#include "measure/overlays.h"

#include "base/protocol_log.h"

namespace measure {

// TODO(measure/annotation_overlay): the page annotation is drawn by the overlay module that
// replaces this stand-in. It draws nothing; the protocol gets one line per run, not one per
// paint.
int DrawAnnotationOverlay(ImageRecord* record, imaging::ImageHandle, int, int, double, OverlayCanvas*) {
    static bool reported = false;
    if (record && !reported) {
        reported = true;
        kv::WriteProtocol("DrawAnnotationOverlay: overlay not built yet, nothing drawn");
    }
    return -1;
}

}  // namespace measure
