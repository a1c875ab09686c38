#include "transfer/ui/transfer_commands.h"

#include "shell/command_bus.h"
#include "transfer/send_image.h"
#include "transfer/ui/remote_dialog.h"
#include "transfer/ui/send_dialogs.h"

namespace transfer::ui {

void RegisterTransferCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument) {
    using app::CommandCall;
    app::RegisterCommandArm(kSendImageCommand, [frame, activeDocument](const CommandCall&) {
        RunSendImageCommand(frame, activeDocument());
    });
    app::RegisterCommandArm(kSendTargetsCommand, [frame](const CommandCall&) { RunSendTargetsCommand(frame); });
    app::RegisterCommandArm(kRemoteSettingsCommand, [frame](const CommandCall&) { RunRemoteSettingsCommand(frame); });
    BindTransferStartupDialogs();
}

}  // namespace transfer::ui
