/*
 * Connects the documented measurement commands to an image view and its document. A tool runs on
 * the record through a ViewToolInput built for that one call. Deleting clears the value first,
 * then restores the original presentation and repaints at once. Both return early without a view
 * or document.
 */
#include "measure/ui/measurement_tools_view.h"

#include "measure/documented_measurement.h"
#include "measure/measurement_tools.h"
#include "measure/ui/view_tool_input.h"
#include "opening/ui/image_view_base.h"
#include "shell/command_ids.h"
#include "shell/start_word.h"

namespace measure::ui {

void RunViewMeasurementTool(opening::ui::ImageViewBase* view, unsigned command) {
    CKolvan32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc) return;
    // Its destructor ends the input, so the view's flags and cursor are reset when the function is
    // left.
    ViewToolInput input(view);
    RunDocumentedMeasurementTool(command, &doc->record, ViewToolGeometry(view), &input);
}

void DeleteViewMeasurement(opening::ui::ImageViewBase* view) {
    CKolvan32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc || shell::ViewerMode) return;
    ClearDocumentedMeasurement(&doc->record, doc->record.currentPage);
    view->OnOriginalPresentation();
    view->Invalidate(false);
    view->UpdateWindow();
}

void OnUpdateMeasurementCommand(platform::CCmdUI* ui, CKolvan32Doc* doc) {
    bool check = false;
    ui->Enable(MeasurementCommandEnabled(ui->m_nID, doc, &check));
    if (ui->m_nID == shell::kMeasurementOverlayCommand) ui->SetCheck(check ? 1 : 0);
}

}  // namespace measure::ui
