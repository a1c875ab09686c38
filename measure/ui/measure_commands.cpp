#include "measure/ui/measure_commands.h"

#include <string>
#include <utility>

#include "shell/command_bus.h"
#include "measure/interactive_tools.h"
#include "measure/measurement_tools.h"
#include "measure/overlay_settings.h"
#include "measure/text_remark.h"
#include "measure/ui/comment_dialog.h"
#include "measure/ui/measurement_tools_view.h"
#include "measure/ui/value_strip_window.h"
#include "measure/ui/view_tool_input.h"
#include "platform/message_box.h"
#include "view/ui/kolvan32_view.h"

namespace measure::ui {

namespace {

constexpr unsigned kDocumentedToolCommands[] = {kSpaceToolCommand, kHipToolCommand, kInfantHipToolCommand,
                                                kCobbToolCommand};
constexpr unsigned kInteractiveToolCommands[] = {kSectionToolCommand, kCircumferenceToolCommand, kAngleToolCommand,
                                                 kTwoLineAngleToolCommand};

}  // namespace

void RunViewTextRemark(view::ui::CKolvan32View* view) {
    CKolvan32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc) return;
    ViewToolInput input(view);
    RunTextRemarkTool(&doc->record, ViewToolGeometry(view, false), &input, [view](std::string* text) {
        CBemerkung dialog(view);
        dialog.editable = true;
        if (dialog.DoModal() != platform::IDOK) return false;
        *text = dialog.text;
        return true;
    });
}

void RunViewInteractiveTool(view::ui::CKolvan32View* view, unsigned command) {
    CKolvan32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc) return;
    ViewToolInput input(view);
    RunInteractiveTool(command, ViewToolGeometry(view), doc->record.pixelSize, &input);
}

void RegisterMeasureCommandArms(ActiveImageView activeView) {
    const auto onView = [activeView](auto run) {
        return [activeView, run](const app::CommandCall& call) {
            if (view::ui::CKolvan32View* view = activeView()) run(view, call.id);
        };
    };
    for (unsigned id : kDocumentedToolCommands)
        app::RegisterCommandArm(id, onView([](view::ui::CKolvan32View* v, unsigned c) { RunViewMeasurementTool(v, c); }));
    for (unsigned id : kInteractiveToolCommands)
        app::RegisterCommandArm(id, onView([](view::ui::CKolvan32View* v, unsigned c) { RunViewInteractiveTool(v, c); }));
    app::RegisterCommandArm(kRemarkToolCommand, onView([](view::ui::CKolvan32View* v, unsigned) { RunViewTextRemark(v); }));
    app::RegisterCommandArm(kDeleteMeasurementCommand,
                            onView([](view::ui::CKolvan32View* v, unsigned) { DeleteViewMeasurement(v); }));
    app::RegisterCommandArm(kMeasurementOverlayCommand, [](const app::CommandCall&) { ToggleMeasurementOverlay(); });
    BindValueStripWindow();
}

std::vector<platform::MessageMapEntry> MeasureUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    std::vector<platform::MessageMapEntry> entries;
    const auto add = [&](unsigned id, auto update) {
        platform::MessageMapEntry e;
        e.firstId = e.lastId = id;
        e.update = [activeDocument, update](platform::CCmdTarget& target, platform::CCmdUI& ui) {
            update(&ui, activeDocument(target));
        };
        entries.push_back(std::move(e));
    };
    for (unsigned id : {kSpaceToolCommand, kHipToolCommand, kInfantHipToolCommand, kCobbToolCommand, kRemarkToolCommand,
                        kDeleteMeasurementCommand, kMeasurementOverlayCommand})
        add(id, OnUpdateMeasurementCommand);
    for (unsigned id : kInteractiveToolCommands)
        add(id, [](platform::CCmdUI* ui, CKolvan32Doc* doc) { ui->Enable(InteractiveCommandEnabled(ui->m_nID, doc)); });
    return entries;
}

}  // namespace measure::ui
