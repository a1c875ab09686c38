#include "processing/ui/processing_commands.h"

#include "document/kolvan32_doc.h"
#include "processing/ui/filter_settings_dialogs.h"
#include "processing/ui/grid_reduction.h"
#include "shell/command_bus.h"

namespace processing::ui {

void RefreshToolWindows() {
    // TODO(processing/ui tool windows): set the shared refresh flag of the gradation and VOI
    // curve windows and repaint them, with the image parameters window, once they exist.
}

void RegisterProcessingCommandArms(std::function<CKolvan32Doc*()> activeDocument) {
    using app::CommandCall;
    app::RegisterCommandArm(kOrganFilterSettingsCommand, [](const CommandCall&) { CAdjOrgFilter().DoModal(); });
    app::RegisterCommandArm(kUnsharpMaskSettingsCommand, [](const CommandCall&) { CUMask().DoModal(); });
    app::RegisterCommandArm(kLocalEnhanceSettingsCommand, [](const CommandCall&) { CLocEnh().DoModal(); });
    app::RegisterCommandArm(kGridReductionCommand, [activeDocument](const CommandCall&) {
        CKolvan32Doc* doc = activeDocument();
        OnGridReduction(doc ? &doc->record : nullptr);
    });
}

}  // namespace processing::ui
