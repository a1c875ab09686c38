#pragma once
// The main frame's arms of the view's tool windows and image-wide commands: the image
// parameter panel (10027), the filter panel (11038, 11039), the SMPTE test (32909, 32929),
// the overview navigator (33081, 33082), the reset and corner moves (33040, 33044-33047).
#include <functional>
#include <vector>

#include "platform/cmd_target.h"

class CKolvan32Doc;

namespace view::ui {

class CKolvan32View;

void RegisterViewToolArms(std::function<CKolvan32Doc*()> activeDocument, std::function<CKolvan32View*()> activeView);
std::vector<platform::MessageMapEntry> ViewToolUpdateEntries();

}  // namespace view::ui
