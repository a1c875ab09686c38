#pragma once
// The video commands on the command bus (10028, 10029, 32837, 32838, 32901 to 32904)
// and the windows they need (the live window, beeps, opening the series), bound to the main
// frame.
#include <functional>

#include "platform/ui/wnd.h"
#include "shell/frame_timers.h"

class CKolvan32Doc;

namespace capture::ui {

// activeDocument: the main frame's active image document, null without one.
void RegisterVideoCommandArms(platform::ui::CWnd* mainFrame, std::function<CKolvan32Doc*()> activeDocument);

}  // namespace capture::ui
