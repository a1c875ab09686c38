/*
 * Calibrates an image from a route of known length. RunReferenceRouteCommand lets the user enter
 * the route, then passes its length in image pixels to the dialog, whose OnOK turns the typed text
 * into a pixel size and applies it to the record. The dialog finds its document through the main
 * frame instead of receiving it, so the measured view must belong to the active document while the
 * dialog runs.
 */
#include "measure/ui/reference_route_view.h"

#include "controls/ui/dialog_texts.h"
#include "document/kolvan32_doc.h"
#include "measure/reference_route.h"
#include "measure/ui/view_tool_input.h"
#include "opening/ui/image_view_base.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "platform/ui/mouse_loop.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"

namespace measure::ui {

namespace {

// The dialog works on the main frame's active document.
CKolvan32Doc* ActiveFrameDocument() {
    auto* frame = dynamic_cast<platform::ui::CFrameWnd*>(platform::ui::AfxGetMainWnd());
    return frame ? dynamic_cast<CKolvan32Doc*>(frame->GetActiveDocument()) : nullptr;
}

}  // namespace

CReferenz::CReferenz(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CReferenz::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    CKolvan32Doc* doc = ActiveFrameDocument();
    if (!doc) {
        EndDialog(0);
        return false;
    }
    if (doc->record.pixelSize > 0.0) SetDlgItemText(IDC_VALUE, ReferencePresetText(doc->record.pixelSize, routeLength));
    // The focus is set by hand, so the function returns false to keep the dialog from moving it.
    if (platform::ui::CWnd* field = GetDlgItem(IDC_VALUE)) field->SetFocus();
    return false;
}

void CReferenz::OnOK() {
    CKolvan32Doc* doc = ActiveFrameDocument();
    if (!doc) {
        CDialog::OnOK();
        return;
    }
    char text[64] = {};
    GetDlgItemText(IDC_VALUE, text, sizeof text);
    const int pixelSize = ReferencePixelSize(text, routeLength);
    // Zero means that the text gave no usable size: the field is emptied and focused, and the
    // dialog stays open because CDialog::OnOK is not reached.
    if (pixelSize == 0) {
        SetDlgItemText(IDC_VALUE, "");
        if (platform::ui::CWnd* field = GetDlgItem(IDC_VALUE)) field->SetFocus();
        return;
    }
    ApplyReferencePixelSize(&doc->record, pixelSize);
    CDialog::OnOK();
}

void RunReferenceRouteCommand(opening::ui::ImageViewBase* view) {
    CKolvan32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc) return;
    platform::CRect frameClient;
    view->GetClientRect(&frameClient);
    // The view's own client area serves only when there is no child frame.
    if (platform::ui::CMDIChildWnd* frame = view->GetParentFrame()) frame->GetClientRect(&frameClient);
    const ToolGeometry g =
        MeasurementToolGeometry(&doc->record, frameClient.Width(), frameClient.Width(), frameClient.Height());
    int route = 0;
    {
        // The block ends the input before the dialog opens: the destructor clears the measuring
        // flags and restores the cursor.
        ViewToolInput input(view);
        route = EnterReferenceRoute(&doc->record, g.scale, &input);
    }
    if (route <= 0) return;
    CReferenz dialog(view);
    dialog.routeLength = route;
    dialog.DoModal();
}

void RegisterCalibrationCommandArms(platform::ui::CWnd* mainFrame) {
    // The active child is looked up at each call, not at registration. The frame pointer is
    // captured as it is, so the frame must outlive the arm.
    shell::RegisterCommandArm(shell::kReferenceRouteCommand, [mainFrame](const shell::CommandCall&) {
        auto* frame = dynamic_cast<platform::ui::CMDIFrameWnd*>(mainFrame);
        platform::ui::CMDIChildWnd* child = frame ? frame->MDIGetActive() : nullptr;
        if (auto* view = child ? dynamic_cast<opening::ui::ImageViewBase*>(child->GetActiveView()) : nullptr)
            RunReferenceRouteCommand(view);
    });
}

std::vector<platform::MessageMapEntry> CalibrationUpdateEntries(
    std::function<CKolvan32Doc*(platform::CCmdTarget&)> activeDocument) {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = shell::kReferenceRouteCommand;
    e.update = [activeDocument](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        ui.Enable(ReferenceRouteEnabled(activeDocument(target)));
    };
    return {e};
}

}  // namespace measure::ui
