#pragma once
// The hand-over of the active image to the bone densitometry (32991), osteogram (33036) and
// planning (33037) programs: a DICOM file in the program's picture folder under a confirmed
// name, then the program started.
#include <functional>
#include <vector>

#include "platform/cmd_target.h"

class CKolvan32Doc;

namespace platform::ui {
class CWnd;
}

namespace transfer::ui {

void RegisterHandOverCommandArms(std::function<CKolvan32Doc*()> activeDocument);
std::vector<platform::MessageMapEntry> HandOverUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

// The running image number of the planning program (1 at program start).
extern int PlanningImageNumber;

}  // namespace transfer::ui
