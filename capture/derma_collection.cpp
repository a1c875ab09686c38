#include "capture/derma_collection.h"

#include <string>

#include "base/protocol_log.h"
#include "document/image_record.h"

namespace capture {

// TODO(capture/dermatology): the dermatology series replaces this stand-in, which builds
// nothing.
int BuildDermaCollection(ImageRecord* seriesRecord) {
    kv::WriteProtocol(("TODO(capture/dermatology): dermatology collection not built yet, " +
                       std::string(seriesRecord ? seriesRecord->filePath : "") + " not collected")
                          .c_str());
    return 0;
}

}  // namespace capture
