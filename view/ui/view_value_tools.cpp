// The read-only measuring tools of the image view on its mouse loop: densitometer, pixel value
// and proportion.
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "measure/interactive_tools.h"
#include "measure/ui/view_tool_input.h"
#include "platform/ui/frames.h"
#include "shell/command_ids.h"
#include "view/ui/kolvan32_view.h"
#include "view/value_tools.h"

namespace view::ui {

// Starts the view's densitometer, pixel value and proportion loops on the current record. Each
// handler returns when there is no record, wraps the view in a ViewToolInput and hands the loop a
// ToolGeometry taken once at the start, so scale and origin stay fixed while the tool runs. The
// origin is the top left corner of the shown image part.
measure::ToolGeometry CKolvan32View::ValueToolGeometry() {
    measure::ToolGeometry g;
    const ImageRecord* r = Record();
    if (!r) return g;
    platform::CRect client;
    GetClientRect(&client);
    if (platform::ui::CMDIChildWnd* frame = GetParentFrame()) frame->GetClientRect(&client);
    // A 1000 pixel wide image fitted into a 500 pixel client gives 0.5. Zero width falls back to
    // the zoom, so nothing is divided by zero.
    g.scale = r->fitFlag && r->width > 0 ? static_cast<double>(client.Width()) / r->width : r->zoom;
    imaging::Rect rect;
    if (imaging::GetImageRect(r->displayImage, &rect) == imaging::kOk) {
        g.originX = rect.left;
        g.originY = rect.top;
    }
    g.displayWidth = r->width;
    g.displayHeight = r->height;
    return g;
}

void CKolvan32View::OnDensitometer() {
    ImageRecord* r = Record();
    if (!r) return;
    measure::ui::ViewToolInput input(this);
    RunDensitometer(r, ValueToolGeometry(), &input);
}

void CKolvan32View::OnPixelValue() {
    ImageRecord* r = Record();
    if (!r) return;
    measure::ui::ViewToolInput input(this);
    RunPixelValueTool(r, ValueToolGeometry(), &input);
}

void CKolvan32View::OnProportion() {
    ImageRecord* r = Record();
    if (!r) return;
    measure::ui::ViewToolInput input(this);
    RunProportionTool(r, ValueToolGeometry(), &input);
}

void CKolvan32View::OnUpdateValueTool(platform::CCmdUI* ui) {
    CKolvan32Doc* doc = GetDocument();
    ui->Enable(ui->m_nID == shell::kDensitometerCommand ? doc != nullptr : measure::InteractiveCommandEnabled(ui->m_nID, doc));
}

}  // namespace view::ui
