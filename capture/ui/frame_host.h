/*
 * Adapts the main frame to the FrameTimerHost interface, so that its users set timers, send
 * commands and refresh the title without knowing the window. The host only borrows the frame
 * pointer, which must not be null and must outlive it.
 */
#pragma once
// The main frame's timers, commands and title as the capture commands see them.
#include "platform/ui/wnd.h"
#include "shell/frame_timers.h"
#include "view/window_title.h"

namespace capture::ui {

class VideoFrameHost : public shell::FrameTimerHost {
public:
    explicit VideoFrameHost(platform::ui::CWnd* frame) : frame_(frame) {}
    void SetTimer(int id, unsigned periodMs) override {
        frame_->SetTimer(static_cast<platform::UINT_PTR>(id), shell::ScaledTimerPeriod(periodMs));
    }
    void KillTimer(int id) override { frame_->KillTimer(static_cast<platform::UINT_PTR>(id)); }
    // SendMessage returns only after the frame has handled the command.
    void SendCommand(int id) override { frame_->SendMessage(platform::WM_COMMAND, static_cast<platform::UINT>(id), 0); }
    void RefreshTitle() override { view::RebuildWindowTitle(); }
    void PlaceMainWindow() override {}

private:
    platform::ui::CWnd* frame_;
};

}  // namespace capture::ui
