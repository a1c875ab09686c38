/*
 * Connects the measuring commands to the tools that run on the active image view, and supplies the
 * entries that enable or disable those commands. RegisterMeasureCommandArms binds each command id
 * to a handler; view tools go through a wrapper that looks up the active view when the command
 * arrives. The RunView functions then build the input and geometry for that view and run the tool
 * on its document. MeasureUpdateEntries covers the state of the commands, resolving the document
 * anew at each update.
 */
#include "measure/ui/measure_commands.h"

#include <string>
#include <utility>

#include "base/settings_file.h"
#include "document/kolvan32_doc.h"
#include "measure/interactive_tools.h"
#include "measure/measurement_tools.h"
#include "measure/overlay_settings.h"
#include "measure/text_remark.h"
#include "measure/ui/comment_dialog.h"
#include "measure/ui/data_overlay_dialog.h"
#include "measure/ui/measurement_tools_view.h"
#include "measure/ui/reference_route_view.h"
#include "measure/ui/value_strip_window.h"
#include "measure/ui/view_tool_input.h"
#include "opening/ui/image_view_base.h"
#include "platform/message_box.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace measure::ui {
namespace {

// Sets the flag before the views are updated, so that a redraw finds the new value. Slots of the
// document table may be null and are passed over.
void SetMeasurementOverlay(int on) {
    shell::ToolWindows.measurementOverlay = on;
    kv::IniWriteString("messover", "active", on ? "1" : "0", shell::KolvantoIniPath().c_str());
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
        if (CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i]) doc->UpdateAllViews(nullptr);
}

// Used for registration alone: MeasureUpdateEntries names these ids one by one, so a new one has
// to be added there as well. The interactive list below serves both places.
constexpr unsigned kDocumentedToolCommands[] = {shell::kSpaceToolCommand, shell::kHipToolCommand, shell::kInfantHipToolCommand,
                                                shell::kCobbToolCommand};
constexpr unsigned kInteractiveToolCommands[] = {shell::kSectionToolCommand, shell::kCircumferenceToolCommand, shell::kAngleToolCommand,
                                                 shell::kTwoLineAngleToolCommand};

}  // namespace

void RunViewTextRemark(opening::ui::ImageViewBase* view) {
    CKolvan32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc) return;
    ViewToolInput input(view);
    // The dialog is built inside the callback, so it opens when the tool asks for the text, after
    // the image has been redrawn. Leaving it without OK returns false, and the tool ends before
    // any placement.
    RunTextRemarkTool(&doc->record, ViewToolGeometry(view, false), &input, [view](std::string* text) {
        CBemerkung dialog(view);
        dialog.editable = true;
        if (dialog.DoModal() != platform::IDOK) return false;
        *text = dialog.text;
        return true;
    });
}

void RunViewInteractiveTool(opening::ui::ImageViewBase* view, unsigned command) {
    CKolvan32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc) return;
    ViewToolInput input(view);
    RunInteractiveTool(command, ViewToolGeometry(view), doc->record.pixelSize, &input);
}

// Call it once the frame exists, since the calibration arms are given it.
void RegisterMeasureCommandArms(platform::ui::CWnd* frame, ActiveImageView activeImageView) {
    using shell::CommandCall;
    using shell::RegisterCommandArm;
    // Turns a function of view and command id into a command handler. The view is fetched at each
    // call, so the tool runs on the view active at that moment; with none active the command does
    // nothing. The captures are copies because the handlers outlive this function.
    const auto onView = [activeImageView](auto run) {
        return [activeImageView, run](const CommandCall& call) {
            if (opening::ui::ImageViewBase* view = activeImageView()) run(view, call.id);
        };
    };
    RegisterCalibrationCommandArms(frame);
    RegisterCommandArm(shell::kMeasurementOverlayOffCommand, [](const CommandCall&) { SetMeasurementOverlay(0); });
    RegisterCommandArm(shell::kMeasurementOverlayOnCommand, [](const CommandCall&) { SetMeasurementOverlay(1); });
    RegisterCommandArm(shell::kReloadOverlaySettingsCommand, [](const CommandCall&) { ReloadOverlaySettings(); });
    for (unsigned id : kDocumentedToolCommands)
        RegisterCommandArm(id, onView([](opening::ui::ImageViewBase* v, unsigned c) { RunViewMeasurementTool(v, c); }));
    for (unsigned id : kInteractiveToolCommands)
        RegisterCommandArm(id, onView([](opening::ui::ImageViewBase* v, unsigned c) { RunViewInteractiveTool(v, c); }));
    RegisterCommandArm(shell::kRemarkToolCommand, onView([](opening::ui::ImageViewBase* v, unsigned) { RunViewTextRemark(v); }));
    RegisterCommandArm(shell::kDeleteMeasurementCommand,
                       onView([](opening::ui::ImageViewBase* v, unsigned) { DeleteViewMeasurement(v); }));
    RegisterCommandArm(shell::kMeasurementOverlayCommand, [](const CommandCall&) { ToggleMeasurementOverlay(); });
    BindValueStripWindow();
}

// Builds one entry per command id, with the calibration entries at the end.
std::vector<platform::MessageMapEntry> MeasureUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    std::vector<platform::MessageMapEntry> entries;
    const auto add = [&](unsigned id, auto update) {
        platform::MessageMapEntry e;
        // First and last id are equal, so the entry covers a single command.
        e.firstId = e.lastId = id;
        // The document is passed on without a null test, so an update function has to cope with
        // whatever activeDocument returns. Both callables are captured by copy, as the entries are
        // used after this function has returned.
        e.update = [activeDocument, update](platform::CCmdTarget& target, platform::CCmdUI& ui) {
            update(&ui, activeDocument(target));
        };
        entries.push_back(std::move(e));
    };
    for (unsigned id : {shell::kSpaceToolCommand, shell::kHipToolCommand, shell::kInfantHipToolCommand, shell::kCobbToolCommand, shell::kRemarkToolCommand,
                        shell::kDeleteMeasurementCommand, shell::kMeasurementOverlayCommand})
        add(id, OnUpdateMeasurementCommand);
    // One function serves all these ids, telling them apart by the id in the CCmdUI.
    for (unsigned id : kInteractiveToolCommands)
        add(id, [](platform::CCmdUI* ui, CKolvan32Doc* doc) { ui->Enable(InteractiveCommandEnabled(ui->m_nID, doc)); });
    // The returned list is a temporary that lives until the loop ends, so its entries can be moved
    // out.
    for (platform::MessageMapEntry& e : CalibrationUpdateEntries(activeDocument)) entries.push_back(std::move(e));
    return entries;
}

}  // namespace measure::ui
