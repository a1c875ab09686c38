#include "capture/ui/derma_commands.h"

#include "shell/command_bus.h"
#include "capture/derma_series.h"
#include "capture/ui/derma_koord.h"
#include "capture/ui/frame_host.h"
#include "platform/ui/wnd.h"

namespace capture::ui {

void RegisterDermaCommandArms(platform::ui::CWnd* frame) {
    using app::CommandCall;
    app::RegisterCommandArm(kStartDermaSeriesCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        StartDermaSeries(host);
    });
    app::RegisterCommandArm(kDermaSiteChosenCommand, [frame](const CommandCall&) {
        VideoFrameHost host(frame);
        ChooseDermaSite(host);
    });
    app::RegisterCommandArm(kDermaCoordinatesCommand, [frame](const CommandCall&) {
        ToggleDermaKoord(frame, [frame](unsigned id) { frame->SendMessage(platform::WM_COMMAND, id, 0); });
    });
}

}  // namespace capture::ui
