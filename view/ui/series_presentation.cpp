#include "view/ui/series_presentation.h"

#include "base/protocol_log.h"

namespace view::ui {

// TODO(view/series_presentation): the collage presentation replaces this stand-in; until then
// the image stays a single page, fitted by the caller.
bool ShowCollagePresentation(CKolvan32View*) {
    kv::WriteProtocol("ShowCollagePresentation: collage presentation not built yet, single page shown");
    return false;
}

}  // namespace view::ui
