/*
 * Gathers the transfer commands for the main frame in two halves: arms that carry a command out
 * and update entries that enable or disable its menu item. Both take a callback for the active
 * document and ask it at each call, so they follow the user from window to window.
 */
#include "transfer/ui/transfer_commands.h"

#include "dicom_services/dicom_store_send.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "transfer/final_archive.h"
#include "transfer/send_image.h"
#include "transfer/ui/export_commands.h"
#include "transfer/ui/hand_over_commands.h"
#include "transfer/ui/partner_commands.h"
#include "transfer/ui/remote_dialog.h"
#include "transfer/ui/send_dialogs.h"
#include "transfer/ui/viewer_cd_commands.h"

namespace transfer::ui {

// The arms keep the bare frame pointer, so the frame must outlive their use. The start-up dialogs
// are bound here too, so this has to run before the start-up calls them.
void RegisterTransferCommandArms(platform::ui::CWnd* frame, std::function<CKolvan32Doc*()> activeDocument) {
    using shell::CommandCall;
    shell::RegisterCommandArm(shell::kSendImageCommand, [frame, activeDocument](const CommandCall&) {
        RunSendImageCommand(frame, activeDocument());
    });
    RegisterExportCommandArms(frame, activeDocument);
    RegisterHandOverCommandArms(activeDocument);
    RegisterPartnerCommandArms(frame, activeDocument);
    BindTransferStartupDialogs();
}

std::vector<platform::MessageMapEntry> TransferUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    // The size must match the entries filled by index below; the other modules' entries are
    // appended after them. Equal first and last ids make an entry cover a single command.
    std::vector<platform::MessageMapEntry> entries(2);
    entries[0].firstId = entries[0].lastId = shell::kSendImageCommand;
    entries[0].update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        OnUpdateSendImage(&ui, activeDocument(target));
    };
    entries[1].firstId = entries[1].lastId = shell::kSendDicomStoreCommand;
    entries[1].update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        OnUpdateSendDicomStore(&ui, activeDocument(target));
    };
    for (platform::MessageMapEntry& e : ExportUpdateEntries(activeDocument)) entries.push_back(std::move(e));
    for (platform::MessageMapEntry& e : HandOverUpdateEntries(activeDocument)) entries.push_back(std::move(e));
    for (platform::MessageMapEntry& e : ViewerCdUpdateEntries(activeDocument)) entries.push_back(std::move(e));
    return entries;
}

}  // namespace transfer::ui
