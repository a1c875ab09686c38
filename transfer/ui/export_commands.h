#pragma once
// The export and partner commands on the command bus: the image box (33061), the dental export
// (32948) and the stick copy (32949) of the active image, and the partner's plain orders and
// questions (33083, 33098 to 33100, 33104).
#include <functional>
#include <vector>

#include "platform/cmd_target.h"

class CKolvan32Doc;

namespace platform::ui {
class CWnd;
}

namespace transfer::ui {

void RegisterExportCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument);
// The update entries of 32948 and 32949.
std::vector<platform::MessageMapEntry> ExportUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument);

}  // namespace transfer::ui
