#pragma once
// The video commands on the command bus (10028, 10029, 32835, 32837, 32838, 32901 to 32904)
// and the windows they need (the live window, beeps, opening the series), bound to the main
// frame.
#include <functional>

#include "shell/frame_timers.h"
#include "platform/ui/wnd.h"

class CKolvan32Doc;

namespace capture::ui {

// The main frame's timers and commands as the video and dermatology commands see them.
class VideoFrameHost : public app::FrameTimerHost {
public:
    explicit VideoFrameHost(platform::ui::CWnd* frame) : frame_(frame) {}
    void SetTimer(int id, unsigned periodMs) override;
    void KillTimer(int id) override;
    void SendCommand(int id) override;
    void RefreshTitle() override;
    void PlaceMainWindow() override {}

private:
    platform::ui::CWnd* frame_;
};

// activeDocument: the main frame's active image document, null without one.
void RegisterVideoCommandArms(platform::ui::CWnd* mainFrame, std::function<CKolvan32Doc*()> activeDocument);

}  // namespace capture::ui
