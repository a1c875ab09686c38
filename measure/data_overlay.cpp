#include "measure/overlays.h"

#include "base/protocol_log.h"

namespace measure {

// TODO(measure/data_overlay): the data text overlay is drawn by the overlay module that
// replaces this stand-in. It draws nothing; the protocol gets one line per run, not one per
// paint.
int DrawDataOverlay(ImageRecord* record, imaging::ImageHandle, int, int, double, OverlayCanvas*, double, int, int) {
    static bool reported = false;
    if (record && !reported) {
        reported = true;
        kv::WriteProtocol("DrawDataOverlay: overlay not built yet, nothing drawn");
    }
    return -1;
}

}  // namespace measure
