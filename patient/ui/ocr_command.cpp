// Command 33024 of the image view: the current image, or a region dragged over it, recognised
// by ocrmain into the clipboard.
#include "base/message_text.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "opening/ui/image_view_base.h"
#include "patient/ocr_region.h"
#include "patient/ui/info_dialogs.h"
#include "platform/message_box.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "platform/ui/mouse_loop.h"
#include "platform/wait_cursor.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"

namespace patient::ui {
namespace {

// The OCR copy of the current page; freed before a new copy and after each run.
imaging::ImageHandle OcrCopy = 0;

// The handle is set to 0 after the release, so a second call does nothing.
void FreeOcrCopy() {
    if (OcrCopy) imaging::DeleteImage(OcrCopy);
    OcrCopy = 0;
}

}  // namespace

// Coordinates arrive through x and y, which keep the last mouse position between messages. Each
// return before the end leaves region false, which the caller takes as no selection.
OcrDrag DragOcrRegion(platform::ui::CWnd* view, platform::ui::CDC& dc) {
    using namespace platform;
    shell::SetStatusBarText(kv::Translate("HISTOGRAM ALIGNMENT: Determine first corner"));
    OcrDrag drag;
    int x = 0, y = 0;
    UINT message = 0;
    while ((message = platform::ui::GetNextMouseMessage(view, &x, &y)) != WM_LBUTTONDOWN && message != WM_RBUTTONDOWN) {
    }
    if (message == WM_RBUTTONDOWN) return drag;
    drag.x0 = x;
    drag.y0 = y;
    const auto band = [&dc, &drag](int bx, int by) {
        dc.MoveTo(drag.x0, drag.y0);
        dc.LineTo(bx, drag.y0);
        dc.LineTo(bx, by);
        dc.LineTo(drag.x0, by);
        dc.LineTo(drag.x0, drag.y0);
    };
    shell::SetStatusBarText(kv::Translate("HISTOGRAM ALIGNMENT: Determine second corner"));
    for (;;) {
        message = platform::ui::GetNextMouseMessage(view, &x, &y);
        if (message == WM_RBUTTONDOWN) return drag;
        if (message == WM_LBUTTONUP) {
            // Pressed at (100, 80) and released at (100, 200), the drag starts anew from (100,
            // 200). Released at (300, 200) instead, it gives the region from (100, 80) to (300,
            // 200).
            if (x != drag.x0 && y != drag.y0) break;
            // A line has no area: the release point starts the drag anew.
            drag.x0 = x;
            drag.y0 = y;
            continue;
        }
        // Drawing the same lines twice in XOR mode restores the picture. Both calls must use the
        // same x and y, so no message may be read between them.
        band(x, y);
        platform::ui::WaitForMouseInput();
        band(x, y);
    }
    // The final rectangle is drawn once and stays visible until the view is repainted in
    // SelectRegion.
    band(x, y);
    drag.region = true;
    drag.x1 = x;
    drag.y1 = y;
    return drag;
}

namespace {

// The region in image coordinates cropped out of the OCR copy.
void SelectRegion(opening::ui::ImageViewBase* view, ImageRecord* r) {
    // The parent frame's rectangle, where there is a frame, replaces the view's own for the fitted
    // scale. With Width() 799 and an image 1600 wide, the scale is 800 / 1600 = 0.5.
    platform::CRect client;
    view->GetClientRect(&client);
    if (platform::ui::CMDIChildWnd* frame = view->GetParentFrame()) frame->GetClientRect(&client);
    // A zero display width or zoom gives no scale: the whole image is recognised.
    const double scale = r->fitFlag ? (r->width > 0 ? static_cast<double>(client.Width() + 1) / r->width : 0.0) : r->zoom;
    imaging::Rect origin;
    imaging::GetImageRect(r->displayImage, &origin);
    // The flag and the modal tool report enclose the drag and are both taken back below. An early
    // return in between would leave them set.
    view->measuringFlag2 = 1;
    shell::ReportModalTool(true);
    OcrDrag drag;
    {
        platform::ui::CClientDC dc(view);
        platform::ui::CPen pen(platform::ui::PS_SOLID, 1, platform::RGB(255, 255, 255));
        platform::ui::CPen* old = dc.SelectObject(&pen);
        const int rop = dc.SetROP2(platform::ui::R2_XORPEN);
        drag = DragOcrRegion(view, dc);
        // The old mode and pen go back before the block ends: the pen is destroyed before the
        // device context and must not be selected in it then.
        dc.SetROP2(rop);
        dc.SelectObject(old);
    }
    int width = 0, height = 0, bits = 0;
    imaging::GetImageSize(OcrCopy, &width, &height, &bits);
    imaging::Rect region;
    // Without a region, after a right press or a failed mapping, the copy stays uncropped and the
    // whole image is recognised. The crop works on the copy, so the image on screen keeps its
    // size.
    if (drag.region && MapOcrRegion(drag.x0, drag.y0, drag.x1, drag.y1, scale, origin.left, origin.top, width, height,
                                    &region)) {
        platform::WaitCursorScope wait;
        imaging::CropImage(OcrCopy, region);
    }
    view->Invalidate(false);
    view->UpdateWindow();
    view->measuringFlag2 = 0;
    shell::ReportModalTool(false);
    view->UpdateOverview(1);
    shell::ShowProgress(100);
}

void ShowTextCopied() {
    using platform::ui::CWnd;
    CWnd* frame = platform::ui::AfxGetMainWnd();
    const platform::UINT keep = platform::SWP_NOMOVE | platform::SWP_NOSIZE;
    // The frame is raised above other programs' windows for the message, then loses the topmost
    // state but stays in front of the ordinary windows.
    if (frame) frame->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, keep);
    platform::MessageBox(kv::Translate("The text information is copied to the clipboard."), "", platform::MB_OK);
    if (frame) {
        frame->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, keep);
        frame->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, keep);
    }
}

}  // namespace

// The current image is copied first, because a region is cut out in place. A copy that fails ends
// the command with the handle at 0, so that no invalid handle is released later.
void RunOcrCommand(opening::ui::ImageViewBase* view) {
    ImageRecord* r = view ? view->Record() : nullptr;
    if (!r || !imaging::IsValidImage(r->displayImage)) return;
    FreeOcrCopy();
    if (imaging::DuplicateImage(r->displayImage, &OcrCopy) != imaging::kOk) {
        OcrCopy = 0;
        return;
    }
    if (platform::MessageBox(kv::Translate("Select a text region only?\n Yes / No"), kv::Translate("OCR"),
                             platform::MB_YESNO) == platform::IDYES)
        SelectRegion(view, r);
    if (patient::RecogniseImageText(OcrCopy) == patient::kOcrTextCopied) {
        // The copy is released before the message box, so it does not occupy memory while the user
        // leaves the box open.
        FreeOcrCopy();
        ShowTextCopied();
        return;
    }
    FreeOcrCopy();
}

void RegisterOcrCommandArm(ActiveImageView activeImageView) {
    shell::RegisterCommandArm(shell::kOcrCommand, [activeImageView](const shell::CommandCall&) { RunOcrCommand(activeImageView()); });
}

platform::MessageMapEntry OcrUpdateEntry() {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = shell::kOcrCommand;
    // The program file is looked for at each update of the entry, so the command follows when the
    // file is added or removed while the program runs.
    e.update = [](platform::CCmdTarget&, platform::CCmdUI& ui) { ui.Enable(patient::OcrProgramAvailable()); };
    return e;
}

}  // namespace patient::ui
