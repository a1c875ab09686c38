#pragma once
// The dermatology commands on the command bus: 11035 (start of a dermatology series), 11036
// (the body-site map picked a site) and 32857 (the body-site map opened or closed).
namespace platform::ui {
class CWnd;
}

namespace capture::ui {

void RegisterDermaCommandArms(platform::ui::CWnd* mainFrame);

}  // namespace capture::ui
