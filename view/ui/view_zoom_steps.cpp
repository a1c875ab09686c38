// The zoom steps, the mouse wheel, all-image scaling and the maximisation switch of the view.
#include <algorithm>
#include <vector>

#include "base/settings_file.h"
#include "imaging/image_display.h"
#include "platform/ui/frames.h"
#include "shell/partner_link.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/ui/child_area.h"
#include "shell/window_arrangement.h"
#include "view/ui/kolvan32_view.h"
#include "view/zoom_steps.h"

namespace view::ui {

namespace {

// Changes the zoom of the view's record by steps, by the mouse wheel or for all open images at
// once, and switches the maximisation lock. The fields zoom, zoomPerMille and fitFlag describe one
// state and are set together before the frame is fitted to the image and PropagateZoom gets the
// new values. Steps and all-image scaling end by arranging the windows; the wheel instead centres
// the shown part on the image pixel under the pointer.
bool MaximiseLocked() { return shell::TomographyLayout && shell::FixedArrangement.active; }

void KeepSavedState(ImageRecord* r) {
    imaging::GetImageRect(r->displayImage, &r->imageRect);
    imaging::GetDeviceRect(r->displayImage, &r->deviceRect);
    r->savedZoom = r->zoom;
    r->savedFitFlag = r->fitFlag;
}

}  // namespace

// The record is used unchecked, as OnScaleDown and OnMagnify return first without one. The saved
// state is taken after FitFrameToImage, so it holds the rectangles as the fitting left them.
void CKolvan32View::ApplyZoomStep(double zoom, int fit) {
    ImageRecord* r = Record();
    CKolvan32Doc* doc = GetDocument();
    r->zoom = zoom;
    r->fitFlag = fit;
    r->zoomPerMille = zoom * 1000.0;
    rebuildSmoothCopy = 1;
    // 0.0 stands for "no fitted step"; the wheel and the all-image scaling reset it to that as
    // well.
    stepFittedZoom = fit ? zoom : 0.0;
    FitFrameToImage(shell::LockMaximize);
    KeepSavedState(r);
    PropagateZoom(shell::OpenDocumentTable.IndexOf(doc), r->zoom, r->zoomPerMille, r->fitFlag);
    shell::ArrangeImageWindows();
    DrawOverview();
}

namespace {

// The fitting stop is the fit the arrangement then shows: the cells of the grid the open images
// are laid in (the fixed matrix only while it is in force). A stop taken from a matrix that is
// not in force lay below the shown fit, and stepping down from that fit went up again.
double ViewFittingZoom(CKolvan32View* view, const ImageRecord* r) {
    int w = 0, h = 0;
    if (platform::ui::CWnd* frame = view->GetParentFrame()) shell::ui::GetChildAreaOfParent(frame, &w, &h);
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    std::vector<int> kinds;
    // Runs parallel to kinds, one entry per table slot. A slot is placeable only with a document,
    // a valid display image and an image view, but the others still get an entry so that the
    // indexes match.
    std::vector<bool> placeable;
    for (int j = 0; j < t.count; ++j) {
        kinds.push_back(t.kinds[j]);
        placeable.push_back(t.docs[j] && imaging::IsValidImage(t.docs[j]->record.displayImage) && FirstImageView(t.docs[j]));
    }
    const shell::ArrangementGrid grid = shell::ComputeArrangementGrid(
        shell::ArrangementInputFromSettings(kinds, placeable, shell::ComputeArrangementArea(w, h, shell::FullScreenMode != 0)));
    return FittingZoom(w, h, grid.rows, grid.columns, r->width, r->height);
}

}  // namespace

void CKolvan32View::OnScaleDown() {
    ImageRecord* r = Record();
    if (!r) return;
    const ZoomStep s = ScaleDownStep(r->zoom, r->fitFlag, ViewFittingZoom(this, r));
    ApplyZoomStep(s.zoom, s.fit);
}

void CKolvan32View::OnMagnify() {
    ImageRecord* r = Record();
    if (!r) return;
    const ZoomStep s = MagnifyStep(r->zoom, r->fitFlag, ViewFittingZoom(this, r));
    ApplyZoomStep(s.zoom, s.fit);
}

// Moves the shown part without resizing it, so that the given image pixel comes to its middle,
// then holds it inside the image. With width 1000 and a part from 0 to 400, point 900 asks for
// left 700 but gets 599, which puts right at 999. The limit of 0 is applied last and wins when the
// part is as wide as the image. Needs a record.
void CKolvan32View::CentreShownPart(int pointX, int pointY) {
    ImageRecord* r = Record();
    imaging::Rect part;
    imaging::GetImageRect(r->displayImage, &part);
    const int vw = part.right - part.left, vh = part.bottom - part.top;
    const int left = std::max(0, std::min(pointX - vw / 2, r->width - 1 - vw));
    const int top = std::max(0, std::min(pointY - vh / 2, r->height - 1 - vh));
    imaging::SetImageRect(r->displayImage, {left, top, left + vw, top + vh});
}

bool CKolvan32View::OnMouseWheel(platform::UINT flags, short delta, platform::CPoint screenPoint) {
    ImageRecord* r = Record();
    constexpr platform::UINT kAnyKeyOrButton =
        platform::MK_LBUTTON | platform::MK_RBUTTON | platform::MK_MBUTTON | platform::MK_SHIFT | platform::MK_CONTROL;
    platform::ui::CMDIChildWnd* frame = GetParentFrame();
    // With a key or button held the zoom stays as it is; CView gets the message in either case.
    if ((flags & kAnyKeyOrButton) == 0 && r && frame && imaging::IsValidImage(r->displayImage) && r->width > 0 &&
        r->height > 0) {
        imaging::Rect part;
        imaging::GetImageRect(r->displayImage, &part);
        platform::CRect client;
        frame->GetClientRect(&client);
        // An empty client or an empty shown part gives no zoom to start from.
        if (client.Width() > 0 && client.Height() > 0 && part.right > part.left && r->zoom > 0.0) {
            // The larger ratio is the zoom at which the image still covers the client both ways: a
            // client of 800 x 600 over an image of 2000 x 1000 gives 0.4 and 0.6, hence 0.601.
            const double minimum = std::max(static_cast<double>(client.Height()) / r->height,
                                            static_cast<double>(client.Width()) / r->width) + 0.001;
            platform::CPoint p = screenPoint;
            ScreenToClient(&p);
            // Must be worked out from the old zoom and the old part, before both change below;
            // otherwise the pointer would stand for a different image pixel.
            const int pointX = static_cast<int>(p.x / r->zoom) + part.left;
            const int pointY = static_cast<int>(p.y / r->zoom) + part.top;
            r->resetFlag = 0;
            stepFittedZoom = 0.0;
            // The lock is held at 1 while the frame is refitted and put back at the end, so a
            // return added in between would leave it set.
            const int keptLock = shell::LockMaximize;
            shell::LockMaximize = 1;
            if (r->fitFlag) {
                r->fitFlag = 0;
                // The fitted zoom in per mille (a plain ratio here would drop the zoom to the minimum).
                r->zoomPerMille = 1000.0 * client.Width() / (part.right - part.left);
            }
            r->zoomPerMille = WheelZoomPerMille(r->zoomPerMille, delta, minimum, shell::InstallationMode != 0);
            r->zoom = r->zoomPerMille / 1000.0;
            // Image pixels that fit the client at the new zoom: 800 client pixels at 2.0 take 400,
            // and the right edge, being inclusive, is left + 399.
            const int k = std::clamp(static_cast<int>(client.Width() / r->zoom), 1, r->width);
            const int m = std::clamp(static_cast<int>(client.Height() / r->zoom), 1, r->height);
            imaging::SetImageRect(r->displayImage, {part.left, part.top, part.left + k - 1, part.top + m - 1});
            CentreShownPart(pointX, pointY);
            r->displayChanged = 1;
            rebuildSmoothCopy = 1;
            FitFrameToImage(1);
            // Repeated in case the fitting moved or resized the part.
            CentreShownPart(pointX, pointY);
            Invalidate(false);
            DrawOverview();
            PropagateZoom(shell::OpenDocumentTable.IndexOf(GetDocument()), r->zoom, r->zoomPerMille, r->fitFlag);
            shell::LockMaximize = keptLock;
            r->singleWindow = 0;
        }
    }
    return CView::OnMouseWheel(flags, delta, screenPoint);
}

// Documents without an image view are skipped and keep their zoom. PropagateZoom is called once
// after the loop, and not at all when no view was found.
void SetAllImagesZoom(int fit, bool propagate) {
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    const ImageRecord* last = nullptr;
    for (int i = 0; i < t.count; ++i) {
        CKolvan32Doc* doc = t.docs[i];
        CKolvan32View* view = FirstImageView(doc);
        if (!view) continue;
        ImageRecord& r = doc->record;
        r.zoom = 1.0;
        r.fitFlag = fit;
        r.zoomPerMille = 1000.0;
        view->stepFittedZoom = 0.0;
        view->FitFrameToImage(1);
        KeepSavedState(&r);
        doc->UpdateAllViews(nullptr);
        last = &r;
    }
    if (propagate && last) PropagateZoom(t.current, last->zoom, last->zoomPerMille, last->fitFlag);
    shell::ArrangeImageWindows();
}

void CKolvan32View::OnAllImagesScaled() { SetAllImagesZoom(1, true); }

void CKolvan32View::OnAllImages100() { SetAllImagesZoom(0, true); }

// Does nothing while the fixed arrangement holds the lock; the menu entry is then shown checked
// whatever LockMaximize says. A change is written to the settings file at once.
void CKolvan32View::OnNoAutoMaximise() {
    if (MaximiseLocked()) return;
    shell::LockMaximize = shell::LockMaximize ? 0 : 1;
    kv::IniWriteString("lockmaxi", "active", shell::LockMaximize ? "1" : "0", shell::KolvantoIniPath().c_str());
    shell::PostFlagWord();
}

void CKolvan32View::OnUpdateNoAutoMaximise(platform::CCmdUI* ui) {
    ui->Enable(true);
    ui->SetCheck(shell::LockMaximize || MaximiseLocked() ? 1 : 0);
}

void CKolvan32View::OnUpdateDocumentCommand(platform::CCmdUI* ui) { ui->Enable(GetDocument() != nullptr); }

void CKolvan32View::OnUpdateValidImageCommand(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->Enable(r && imaging::IsValidImage(r->displayImage));
}

}  // namespace view::ui
