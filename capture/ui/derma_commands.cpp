#include "capture/ui/derma_commands.h"

#include "shell/command_bus.h"
#include "capture/derma_series.h"
#include "capture/ui/derma_koord.h"
#include "capture/ui/frame_host.h"
#include "platform/ui/wnd.h"
#include "shell/command_ids.h"
#include "shell/tool_windows.h"

namespace capture::ui {

void RegisterDermaCommandArms(platform::ui::CWnd* frame) {
    using app::CommandCall;
    app::RegisterCommandArm(app::kStartDermaSeriesCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        StartDermaSeries(host);
    });
    app::RegisterCommandArm(app::kDermaSiteChosenCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        ChooseDermaSite(host);
    });
    // A tool window of the frame: its shown flag tells the image views whether it is open, and the
    // closing destroys it with the others.
    const MainCommandSender send = [frame](unsigned id) { frame->SendMessage(platform::WM_COMMAND, id, 0); };
    app::BindToolWindow(
        kDermaKoordClass,
        [frame, send] {
            if (!DermaKoordWindow()) ToggleDermaKoord(frame, send);
            return DermaKoordWindow() != nullptr;
        },
        [frame, send] {
            if (DermaKoordWindow()) ToggleDermaKoord(frame, send);
        });
    app::BindToolWindowRepaint(kDermaKoordClass, [] {
        if (CDermaKoord* window = DermaKoordWindow()) window->RepaintNow();
    });
    app::RegisterCommandArm(app::kDermaCoordinatesCommand, [](const CommandCall&) { app::ToggleToolWindow(kDermaKoordClass); });
}

}  // namespace capture::ui
