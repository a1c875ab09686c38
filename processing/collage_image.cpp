#include "processing/collage_image.h"

#include "base/protocol_log.h"

namespace processing {

// TODO(processing/collage_image): the collage image replaces this stand-in; until then a
// multi-page file without a pixel plane gets no collage and no reloaded single page.
int BuildCollageImage(ImageRecord*) {
    kv::WriteProtocol("BuildCollageImage: the collage image is not built yet");
    return -1;
}

}  // namespace processing
