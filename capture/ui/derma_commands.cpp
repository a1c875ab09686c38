/*
 * Connects three dermatology commands to the command bus and enrols the body-site map as a tool
 * window. Two arms build a short-lived VideoFrameHost over the frame and start the series or site
 * step with it; the third only toggles the tool window. The lambdas keep the frame pointer, so the
 * frame must outlive these registrations.
 */
#include "capture/ui/derma_commands.h"

#include "capture/derma_series.h"
#include "capture/ui/derma_koord.h"
#include "capture/ui/frame_host.h"
#include "platform/ui/wnd.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/tool_windows.h"

namespace capture::ui {

void RegisterDermaCommandArms(platform::ui::CWnd* frame) {
    using shell::CommandCall;
    shell::RegisterCommandArm(shell::kStartDermaSeriesCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        StartDermaSeries(host);
    });
    shell::RegisterCommandArm(shell::kDermaSiteChosenCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        ChooseDermaSite(host);
    });
    // A tool window of the frame: its shown flag tells the image views whether it is open, and the
    // closing destroys it with the others.
    const MainCommandSender send = [frame](unsigned id) { frame->SendMessage(platform::WM_COMMAND, id, 0); };
    shell::BindToolWindow(
        kDermaKoordClass,
        [frame, send] {
            // ToggleDermaKoord flips the state, so without this test a request to open would close
            // a map that is already open. The result is read back from the window, as its creation
            // can fail.
            if (!DermaKoordWindow()) ToggleDermaKoord(frame, send);
            return DermaKoordWindow() != nullptr;
        },
        [frame, send] {
            if (DermaKoordWindow()) ToggleDermaKoord(frame, send);
        });
    shell::BindToolWindowRepaint(kDermaKoordClass, [] {
        if (CDermaKoord* window = DermaKoordWindow()) window->RepaintNow();
    });
    shell::RegisterCommandArm(shell::kDermaCoordinatesCommand, [](const CommandCall&) { shell::ToggleToolWindow(kDermaKoordClass); });
}

}  // namespace capture::ui
