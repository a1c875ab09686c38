#include "capture/video_grab.h"

#include <string>

#include "base/protocol_log.h"

namespace capture {

// TODO(capture/video): the live video capture replaces this; until then no frame is taken.
int GrabSeriesImage(const char* seriesPath) {
    const std::string line = std::string("GrabSeriesImage: no video capture, no image for ") + (seriesPath ? seriesPath : "");
    kv::WriteProtocol(line.c_str());
    return -1;
}

}  // namespace capture
