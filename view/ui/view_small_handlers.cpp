// Copy, the overlay and magnifier switches, the filter information panel, saving and closing,
// "Hide scribor" and the view's focus and non-client handlers.
#include <algorithm>

#include "base/settings_file.h"
#include "document/display_services.h"
#include "imaging/image.h"
#include "imaging/image_clipboard.h"
#include "imaging/image_display.h"
#include "measure/overlays.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/partner_link.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "shell/window_arrangement.h"
#include "view/display_render.h"
#include "view/ui/kolvan32_view.h"

namespace view::ui {

namespace {

constexpr int kCopyMinimumSide = 256;
const char kFilterInfoWindow[] = "CShowFilter";

// The filters before kFilterCollimation count as soon as they are marked; the collimation filter
// counts only while its layer is switched on. No record means not filtered.
bool RecordFiltered(const ImageRecord* r) {
    if (!r) return false;
    for (int i = 0; i < kFilterCollimation; ++i)
        if (r->FilterMarks[i]) return true;
    return r->FilterMarks[kFilterCollimation] && shell::ToolWindows.rectangleShutter;
}

// Each switch has its own section with the key "active", holding "1" or "0".
void WriteSwitch(const char* section, int value) {
    kv::IniWriteString(section, "active", value ? "1" : "0", shell::KolvantoIniPath().c_str());
}

}  // namespace

// Works on a duplicate, so enlarging, adjusting and drawing leave the displayed image alone. The
// duplicate belongs to this method and is deleted at the end; the early returns come before it
// exists.
void CKolvan32View::OnCopy() {
    ImageRecord* r = Record();
    if (!r || !imaging::IsValidImage(r->displayImage)) return;
    imaging::ImageHandle copy = 0;
    if (imaging::DuplicateImage(r->displayImage, &copy) != imaging::kOk) return;
    int w = 0, h = 0, bits = 0;
    imaging::GetImageSize(copy, &w, &h, &bits);
    double s = 1.0;
    if (w < kCopyMinimumSide || h < kCopyMinimumSide) {
        // The shorter side sets the factor for both: 200 by 100 gives 256 / 100 = 2.56, which
        // makes 512 by 256 if the tile has the same size. The lower limit of 1 prevents a division
        // by zero.
        s = static_cast<double>(kCopyMinimumSide) / std::max(1, std::min(w, h));
        imaging::ResizeImage(copy, static_cast<int>(s * r->tileWidth), static_cast<int>(s * r->tileHeight));
    }
    // Contrast, brightness and gamma come before the overlays, so that they do not change the
    // colours of texts and lines.
    imaging::ApplyDisplayAdjustments(copy, r->contrast / 100.0, r->brightness, r->gamma / 100.0);
    measure::DrawDataOverlay(r, copy, 0, 0, 1.0, nullptr, 1.0, 0, 0);
    int originX = 0, originY = 0;
    const std::int32_t* c = r->collimation;
    // With the polygon layer on and every value of the field set, the overlays are given its upper
    // left corner as origin. X values of 120, 900 and 900 give originX 120. A single -1 leaves the
    // origin at 0, 0.
    if (shell::ToolWindows.polygonShutter && std::none_of(c, c + kCollimationValues, [](std::int32_t v) { return v == -1; })) {
        originX = std::min({c[kZevoX0], c[kZevoX1], c[kZevoX2]});
        originY = std::min({c[kZevoY0], c[kZevoY1], c[kZevoY2]});
    }
    measure::DrawMeasurementOverlay(r, copy, originX, originY, s, nullptr);
    measure::DrawAnnotationOverlay(r, copy, originX, originY, s, nullptr);
    if (r->pixelSize != 0.0) {
        // Treats the pixel size as micrometres: 100 gives 10000 pixels per metre, and an image
        // enlarged twice gives 20000. A size of 0 means unknown and sets no resolution.
        const long perMetre = static_cast<long>(1000000.0 / r->pixelSize * s);
        imaging::Resolution resolution;
        resolution.xNumerator = resolution.yNumerator = static_cast<std::int32_t>(perMetre);
        resolution.unit = 2;
        imaging::SetResolution(copy, resolution);
    }
    imaging::PutImageOnClipboard(copy);
    imaging::DeleteImage(copy);
}

void CKolvan32View::OnUpdateCopy(platform::CCmdUI* ui) { ui->Enable(GetDocument() && !shell::ViewerMode); }

// The new state is saved and posted before the views are updated, as the overlay can show in every
// open document.
void CKolvan32View::OnDataOverlay() {
    shell::DataOverlayActive = shell::DataOverlayActive ? 0 : 1;
    WriteSwitch("dataover", shell::DataOverlayActive);
    shell::PostFlagWord();
    document::UpdateAllDocumentViews();
}

void CKolvan32View::OnUpdateDataOverlay(platform::CCmdUI* ui) {
    ui->Enable(true);
    ui->SetCheck(shell::DataOverlayActive ? 1 : 0);
}

// Only the setting changes; nothing is repainted here.
void CKolvan32View::OnMagnifierLeftButton() {
    shell::ToolWindows.magnifier = shell::ToolWindows.magnifier ? 0 : 1;
    WriteSwitch("lupe", shell::ToolWindows.magnifier);
}

void CKolvan32View::OnUpdateMagnifierLeftButton(platform::CCmdUI* ui) {
    ui->Enable(true);
    ui->SetCheck(shell::ToolWindows.magnifier ? 1 : 0);
}

void CKolvan32View::OnFilterInfo() {
    // An open panel is closed, and without a filter the close command is sent even if none is
    // open. The panel opens only for a filtered record.
    const bool close = shell::ToolWindowShown(kFilterInfoWindow) || !RecordFiltered(Record());
    shell::SendFrameCommand(close ? shell::kFilterPanelCloseCommand : shell::kFilterPanelOpenCommand);
}

void CKolvan32View::OnUpdateFilterInfo(platform::CCmdUI* ui) {
    const bool filtered = RecordFiltered(Record());
    // Runs with every update of the command's state, so the panel also goes away when the user
    // moves to an image without filters.
    if (!filtered) shell::SendFrameCommand(shell::kFilterPanelCloseCommand);
    ui->Enable(filtered);
}

void CKolvan32View::OnSaveImage() {
    // Nothing is written here directly: the command takes the document's own way of closing.
    if (CKolvan32Doc* doc = GetDocument()) doc->OnCloseDocument();
}

void CKolvan32View::OnCloseAll() {
    if (GetDocument()) shell::CloseAllImages();
}

// The frame's menu bar is a control of the main frame's own that the full-screen mode already
// hides: nothing else to take away here.
void CKolvan32View::OnKillFocus() { Default(); }

void CKolvan32View::OnNcLButtonUp() {
    // The default handling comes first, so that the focus is set after it.
    Default();
    SetFocus();
}

void CKolvan32View::OnNcPaint(platform::ui::CDC* dc) {
    const int band = FrameBand();
    // The coloured band belongs to the tomography layout; without it, or with a width of 0, the
    // base class paints the frame.
    if (!shell::TomographyLayout || band == 0) {
        CView::OnNcPaint(dc);
        return;
    }
    // Outside a paint the band has no DC: it is painted with the next.
    if (!dc) {
        RedrawFrameBand();
        return;
    }
    // The band at the window's edge, in the window's coordinates the DC has: the frame lies
    // round the image and its bars, not over the image's edges.
    platform::CRect window;
    GetWindowRect(&window);
    const int width = window.Width(), height = window.Height();
    const platform::COLORREF colour = activationState ? platform::RGB(0, 150, 50) : platform::RGB(0, 0, 0);
    // Top and bottom take the full width and the sides fit between them, so no corner is painted
    // twice. With 800 by 600 and a band of 4, the left strip runs from y 4 to 596.
    dc->FillSolidRect(platform::CRect(0, 0, width, band), colour);
    dc->FillSolidRect(platform::CRect(0, height - band, width, height), colour);
    dc->FillSolidRect(platform::CRect(0, band, band, height - band), colour);
    dc->FillSolidRect(platform::CRect(width - band, band, width, height - band), colour);
}

}  // namespace view::ui
