#include "view/region_choice.h"

#include "base/protocol_log.h"

namespace view {

// TODO(view/region_dialog): the image view's region dialog "Select image ROI" replaces this.
int RunRegionChoice(RegionChoice*) {
    kv::WriteProtocol("RunRegionChoice: region dialog not built yet, choice cancelled");
    return -100;
}

}  // namespace view
