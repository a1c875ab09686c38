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

// TODO(capture/video): the preview of the live video replaces these four; until then there is
// no preview to stop, start, show or destroy.
int StopVideoPreview() {
    kv::WriteProtocol("StopVideoPreview: no video capture");
    return -1;
}

int StartVideoPreview() {
    kv::WriteProtocol("StartVideoPreview: no video capture");
    return -1;
}

void ShowVideoPreviewWindow(bool show) {
    kv::WriteProtocol(show ? "ShowVideoPreviewWindow: no preview window to show"
                           : "ShowVideoPreviewWindow: no preview window to hide");
}

void DestroyVideoPreviewWindow() { kv::WriteProtocol("DestroyVideoPreviewWindow: no preview window"); }

}  // namespace capture
