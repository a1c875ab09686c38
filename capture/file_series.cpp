#include "capture/file_series.h"

#include "base/protocol_log.h"

namespace capture {

// TODO(capture/live_video): the live video and still capture resets its series state here.
int ResetFileSeriesState() {
    kv::WriteProtocol("ResetFileSeriesState: live video capture not built yet, series state not reset");
    return 0;
}

}  // namespace capture
