#pragma once
// The video commands on the command bus (10028, 10029, 32835, 32837, 32838, 32901 to 32904)
// and the windows they need (the live window, beeps, opening the series), bound to the main
// frame.
namespace platform::ui {
class CWnd;
}

namespace capture::ui {

void RegisterVideoCommandArms(platform::ui::CWnd* mainFrame);

}  // namespace capture::ui
