/*
 * Connects command numbers to the processing functions and opens the filter settings dialogs. The
 * image commands look up the active document when they are called and pass its record on, while
 * the curve commands only toggle a tool window by name.
 */
#include "processing/ui/processing_commands.h"

#include "document/kolvan32_doc.h"
#include "processing/ui/curve_tool_windows.h"
#include "processing/ui/filter_settings_dialogs.h"
#include "processing/ui/grid_reduction.h"
#include "processing/ui/image_analysis_dialogs.h"
#include "processing/ui/murip_dialog.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/tool_windows.h"

namespace processing::ui {

void RunOrganFilterSettings(platform::ui::CWnd* parent) { CAdjOrgFilter(parent).DoModal(); }
void RunUnsharpMaskSettings(platform::ui::CWnd* parent) { CUMask(parent).DoModal(); }
void RunLocalEnhanceSettings(platform::ui::CWnd* parent) { CLocEnh(parent).DoModal(); }

void RegisterProcessingCommandArms(std::function<CKolvan32Doc*()> activeDocument) {
    using shell::CommandCall;
    // The arm keeps its own copy of activeDocument, so it stays usable after the registration
    // returns, and asks it anew at each call. Without a document the handler gets a null record.
    shell::RegisterCommandArm(shell::kGridReductionCommand, [activeDocument](const CommandCall&) {
        CKolvan32Doc* doc = activeDocument();
        OnGridReduction(doc ? &doc->record : nullptr);
    });
    shell::RegisterCommandArm(shell::kMultiscaleCommand, [activeDocument](const CommandCall&) {
        CKolvan32Doc* doc = activeDocument();
        OnMultiscaleCommand(doc ? &doc->record : nullptr);
    });
    BindCurveToolWindows(activeDocument);
    RegisterImageAnalysisArms();
    shell::RegisterCommandArm(shell::kGradationCommand, [](const CommandCall&) { shell::ToggleToolWindow("CRntGrad"); });
    shell::RegisterCommandArm(shell::kVoiLutCommand, [](const CommandCall&) { shell::ToggleToolWindow("CVoiLut"); });
}

}  // namespace processing::ui
