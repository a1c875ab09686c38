#pragma once
// The measuring commands of the main frame: the arms of the documented tools, the text remark,
// the interactive tools, "Delete measurement" and the overlay switch, their update handlers,
// and the value strip's binding.
#include <functional>
#include <vector>

#include "platform/cmd_target.h"

class CKolvan32Doc;
namespace view::ui {
class CKolvan32View;
}

namespace measure::ui {

using ActiveImageView = std::function<view::ui::CKolvan32View*()>;

// Registers the arms on the command bus (each runs on the active image view) and binds the
// value strip window.
void RegisterMeasureCommandArms(ActiveImageView activeView);
// The update handlers of the same commands, for the main frame's message map.
std::vector<platform::MessageMapEntry> MeasureUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

// Command 32908 on the view.
void RunViewTextRemark(view::ui::CKolvan32View* view);
// Commands 10017, 10018, 10019 and 32855 on the view.
void RunViewInteractiveTool(view::ui::CKolvan32View* view, unsigned command);

}  // namespace measure::ui
