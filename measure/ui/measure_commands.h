#pragma once
// The measurement commands on the command bus: the data overlay dialog (32927), the documented
// tools on the active image view (32899, 32900, 32897, 32898), "Delete measurement" (32907),
// the measurement overlay switch (32906) and its off and on from the partner (33092, 33093),
// and the data overlay settings read again (33114).
#include <functional>

namespace platform::ui {
class CWnd;
}
namespace view::ui {
class CKolvan32View;
}

namespace measure::ui {

// frame: the dialogs' parent; activeImageView: the view of the active image window, null
// without one.
void RegisterMeasureCommandArms(platform::ui::CWnd* frame, std::function<view::ui::CKolvan32View*()> activeImageView);

}  // namespace measure::ui
