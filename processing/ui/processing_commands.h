#pragma once
// The processing commands on the command bus and the run functions of the filter settings
// dialogs (32934 organ filters, 32814 unsharp mask, 32828 local enhancement),
// "Grid Reduction" (33088) and the multiscale processing (32971) on the shown image, and the
// toggles of the curve tool windows (10010 gradation, 33026 VOI curve), the ROI settings
// (32827) and the deviation image window (33003 opens it, 33004 closes it).
#include <functional>

#include "platform/win_types.h"

class CKolvan32Doc;
namespace platform::ui {
class CWnd;
}

namespace processing::ui {

// The filter settings dialogs, modal, their result unused (launched from the main frame's table).
void RunOrganFilterSettings(platform::ui::CWnd* parent);
void RunUnsharpMaskSettings(platform::ui::CWnd* parent);
void RunLocalEnhanceSettings(platform::ui::CWnd* parent);

// activeDocument: the main frame's active image document, null without one.
void RegisterProcessingCommandArms(std::function<CKolvan32Doc*()> activeDocument);

}  // namespace processing::ui
