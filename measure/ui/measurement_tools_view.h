#pragma once
// The documented measurement tools in the image view: modal mouse loops on the view, the
// measurement overlay switch, "Delete measurement" and the enabling of these commands.
#include "platform/cmd_target.h"

class CKolvan32Doc;
namespace opening::ui {
class ImageViewBase;
}

namespace measure::ui {

// Commands 32899, 32900, 32897 and 32898 on the view.
void RunViewMeasurementTool(opening::ui::ImageViewBase* view, unsigned command);
// Command 32907: clears the current page's value (also in the series record where the
// operating mode keeps one) and returns to the original presentation.
void DeleteViewMeasurement(opening::ui::ImageViewBase* view);
// The update handler of the tool commands, 32906 and 32907 for the active document.
void OnUpdateMeasurementCommand(platform::CCmdUI* ui, CKolvan32Doc* doc);

}  // namespace measure::ui
