#pragma once
// The measurement commands on the command bus: the documented
// tools on the active image view (32899, 32900, 32897, 32898), the text remark (32908), the
// interactive tools (10017, 10018, 10019, 32855), "Delete measurement" (32907), the measurement
// overlay switch (32906) and its off and on from the partner (33092, 33093), the data overlay
// settings read again (33114) and the reference route (10026); their update handlers and the
// value strip's binding.
#include <functional>
#include <vector>

#include "platform/cmd_target.h"

class CKolvan32Doc;
namespace platform::ui {
class CWnd;
}
namespace opening::ui {
class ImageViewBase;
}

namespace measure::ui {

using ActiveImageView = std::function<opening::ui::ImageViewBase*()>;

// frame: the dialogs' parent; activeImageView: the view of the active image window, null
// without one. Also binds the value strip window.
void RegisterMeasureCommandArms(platform::ui::CWnd* frame, ActiveImageView activeImageView);
// The update handlers of the same commands, for the main frame's message map.
std::vector<platform::MessageMapEntry> MeasureUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

// Command 32908 on the view.
void RunViewTextRemark(opening::ui::ImageViewBase* view);
// Commands 10017, 10018, 10019 and 32855 on the view.
void RunViewInteractiveTool(opening::ui::ImageViewBase* view, unsigned command);

}  // namespace measure::ui
