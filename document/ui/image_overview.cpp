#include "document/ui/image_overview.h"

#include "base/protocol_log.h"

namespace document::ui {

// TODO(document/image_overview): the overview dialog replaces this stand-in, which chooses
// nothing.
int ShowImageOverview(ImageOverviewRequest& request) {
    kv::WriteProtocol(("TODO(document/image_overview): image overview not built yet, " + request.folder).c_str());
    request.chosen.clear();
    return 0;
}

}  // namespace document::ui
