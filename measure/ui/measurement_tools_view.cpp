#include "measure/ui/measurement_tools_view.h"

#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "measure/documented_measurement.h"
#include "measure/measurement_tools.h"
#include "platform/ui/cursors.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "platform/ui/mouse_loop.h"
#include "view/ui/kolvan32_view.h"

namespace measure::ui {

namespace {

// The tools' input on the view: XOR lines on its client area, the view's mouse-tool flag, the
// measuring cursor and the focus.
class ViewToolInput : public ToolView {
public:
    explicit ViewToolInput(view::ui::CKolvan32View* view) : view_(view), pen_(platform::ui::PS_SOLID, 1, 0xFFFFFF) {}

    unsigned NextMouse(int* x, int* y) override { return platform::ui::GetNextMouseMessage(view_, x, y); }
    void WaitMouse() override { platform::ui::WaitForMouseInput(); }
    void XorLine(int x0, int y0, int x1, int y1) override {
        platform::ui::CClientDC dc(view_);
        platform::ui::CPen* old = dc.SelectObject(&pen_);
        const int rop = dc.SetROP2(platform::ui::R2_XORPEN);
        dc.MoveTo(x0, y0);
        dc.LineTo(x1, y1);
        dc.SetROP2(rop);
        dc.SelectObject(old);
    }
    void BeginInput(unsigned command) override {
        view_->measuringFlag = view_->measuringFlag2 = 1;
        if (app::Screen.messcurs && !cursor_)
            cursor_ = platform::ui::SetToolCursor(view_, command == kSpaceToolCommand ? 261 : 258);
        view_->SetFocus();
    }
    void EndInput() override {
        view_->measuringFlag = view_->measuringFlag2 = 0;
        if (cursor_) platform::ui::RestoreCursor();
        cursor_ = false;
    }
    void Redraw() override {
        view_->Invalidate(false);
        view_->UpdateWindow();
    }
    ~ViewToolInput() override { EndInput(); }

private:
    view::ui::CKolvan32View* view_;
    platform::ui::CPen pen_;
    bool cursor_ = false;
};

}  // namespace

void RunViewMeasurementTool(view::ui::CKolvan32View* view, unsigned command) {
    CKolvan32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc) return;
    ImageRecord* r = &doc->record;
    platform::CRect client, frameClient;
    view->GetClientRect(&client);
    frameClient = client;
    if (platform::ui::CMDIChildWnd* frame = view->GetParentFrame()) frame->GetClientRect(&frameClient);
    const ToolGeometry g = MeasurementToolGeometry(r, frameClient.Width(), frameClient.Width(), frameClient.Height());
    ViewToolInput input(view);
    RunDocumentedMeasurementTool(command, r, g, &input);
}

void DeleteViewMeasurement(view::ui::CKolvan32View* view) {
    CKolvan32Doc* doc = view ? view->GetDocument() : nullptr;
    if (!doc || app::ViewerMode) return;
    ClearDocumentedMeasurement(&doc->record, doc->record.currentPage);
    view->Invalidate(false);
    view->UpdateWindow();
}

void OnUpdateMeasurementCommand(platform::CCmdUI* ui, CKolvan32Doc* doc) {
    bool check = false;
    ui->Enable(MeasurementCommandEnabled(ui->m_nID, doc, &check));
    if (ui->m_nID == kMeasurementOverlayCommand) ui->SetCheck(check ? 1 : 0);
}

}  // namespace measure::ui
