/*
 * Puts the DICOM send on the command bus and has the service commands register themselves; the
 * active document is looked up when the command arrives, not at registration.
 */
#include "dicom_services/dicom_commands.h"

#include "dicom_services/dicom_store_send.h"
#include "dicom_services/network_services.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"

namespace dicom_services {

void RegisterDicomCommandArms(std::function<CKolvan32Doc*()> activeDocument) {
    shell::RegisterCommandArm(shell::kSendDicomStoreCommand, [activeDocument](const shell::CommandCall&) {
        if (CKolvan32Doc* doc = activeDocument()) RunSendDicomStore(doc);
    });
    RegisterServiceCommandArms();
}

}  // namespace dicom_services
