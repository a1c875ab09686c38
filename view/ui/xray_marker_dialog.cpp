// The X-ray marker choice and the view's marker and grey-value distribution commands.
#include "view/ui/xray_marker_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/message_text.h"
#include "base/suffix_block.h"
#include "controls/ui/dialog_texts.h"
#include "imaging/image.h"
#include "measure/ui/comment_dialog.h"
#include "measure/ui/view_tool_input.h"
#include "platform/message_box.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_render.h"
#include "view/ui/kolvan32_view.h"
#include "view/value_tools.h"
#include "view/xray_marker.h"
#include "xray/rraw_file.h"

namespace view::ui {

namespace {

// Lets the user choose a marker word or comment, place it with the mouse and, after a
// confirmation, burn it into the image. The dialog leaves its text and size code to
// PlaceXRayMarker, which moves an XOR frame with the pointer, previews the text and writes the
// pixels. OnXRayMarker goes around this: if the polygon shutter has to go off first, it requests a
// reload and returns, and a following call with the shutter off does the placing.
// g_markerPolygonOff carries the duty to switch the shutter on again from one call to the other.
struct MarkerWord {
    unsigned id;
    const char* text;
};
constexpr MarkerWord kMarkerWords[] = {{1421, "R"},    {1422, "L"},       {2008, "a.p."},     {2009, "p.a."},
                                       {2010, "d.v."}, {2011, "lat."},    {2012, "oblique"},  {2014, "standing"},
                                       {2015, "Cu-Filter"}};

// The polygon shutter was switched off for the marker and comes back at its end.
int g_markerPolygonOff = 0;

// Drawing the same frame a second time removes it, so calls come in pairs with equal arguments.
void XmRect(measure::ToolView* v, int x, int y, int w, int h) {
    v->XorLine(x, y, x + w, y);
    v->XorLine(x + w, y, x + w, y + h);
    v->XorLine(x + w, y + h, x, y + h);
    v->XorLine(x, y + h, x, y);
}

}  // namespace

CRoentKenn::CRoentKenn(platform::ui::CWnd* parent) : CDialog(IDD, parent) {}

bool CRoentKenn::OnInitDialog() {
    CDialog::OnInitDialog();
    controls::ui::TranslateWindowTexts(this);
    return true;
}

bool CRoentKenn::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    const unsigned id = platform::LOWORD(wParam);
    for (const MarkerWord& w : kMarkerWords) {
        if (w.id != id) continue;
        text = kv::Translate(w.text);
        sizeCode = MarkerSizeCode(id);
        EndDialog(platform::IDOK);
        return true;
    }
    // This id has no entry in kMarkerWords, so the loop above lets it through. The comment is
    // taken as typed, without translation.
    if (id == IDC_COMMENT) {
        measure::ui::CBemerkung comment(this);
        comment.editable = true;
        if (comment.DoModal() == platform::IDOK && comment.text[0]) {
            text.assign(comment.text, std::min<std::size_t>(std::strlen(comment.text), 240));
            sizeCode = MarkerSizeCode(id);
            EndDialog(platform::IDOK);
        }
        // A cancelled or empty comment leaves this dialog open for another choice.
        return true;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CKolvan32View::OnUpdateXRayMarker(platform::CCmdUI* ui) { ui->Enable(XRayMarkerEnabled(Record())); }

void CKolvan32View::OnUpdateGreyDistribution(platform::CCmdUI* ui) { ui->Enable(GreyDistributionEnabled(Record())); }

void CKolvan32View::OnGreyDistribution() {
    ImageRecord* r = Record();
    if (!r) return;
    measure::ui::ViewToolInput input(this);
    RunGreyDistribution(r, ValueToolGeometry(), &input);
}

void CKolvan32View::OnXRayMarker() {
    ImageRecord* r = Record();
    if (!XRayMarkerEnabled(r) || !imaging::IsValidImage(r->displayImage) || !r->rawBuffer) return;
    const int m = shell::OperatingMode;
    if ((m < shell::kModeXray || m == shell::kModeSetAside) && shell::ToolWindows.polygonShutter && r->collimationValid) {
        // All three flags are set before the command is sent, because its handling may lead back
        // into this method; with polygonShutter at 0 this branch is not taken again.
        g_markerPolygonOff = 1;
        shell::ToolWindows.polygonShutter = 0;
        shell::MarkerRerunPending = 1;
        shell::SendFrameCommand(shell::kReloadMarkerCommand);
        return;
    }
    PlaceXRayMarker();
    // Fetched again instead of reusing r, since a modal dialog and a mouse loop have run in the
    // meantime.
    if (ImageRecord* shown = Record()) ShowChangedPixels(shown);
    Invalidate(false);
    UpdateWindow();
    shell::ShowProgress(100);
    shell::MarkerRerunPending = 0;
    // Reached whether the marker was burnt or given up, so the shutter comes back either way.
    if (g_markerPolygonOff) {
        g_markerPolygonOff = 0;
        shell::ToolWindows.polygonShutter = 1;
        shell::SendFrameCommand(shell::kReloadMarkerCommand);
    }
}

void CKolvan32View::PlaceXRayMarker() {
    ImageRecord* r = Record();
    ShowChangedPixels(r);
    Invalidate(false);
    UpdateWindow();
    const measure::ToolGeometry g = ValueToolGeometry();
    const double f = g.scale > 0.0 ? g.scale : 1.0;
    CRoentKenn choice(this);
    if (choice.DoModal() != platform::IDOK || choice.text.empty()) return;
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd()) main->BringWindowToTop();
    // The same shortened text is measured, previewed, named in the question and burnt, so the user
    // confirms exactly what goes into the image.
    const std::string text = choice.text.substr(0, 32);
    const int h = MarkerHeight(choice.sizeCode, r->pixelSize);
    measure::ui::ViewToolInput input(this);
    int ws = 0, hs = 0;
    // h counts image pixels and h * f client pixels: 40 at scale 0.5 is shown 20 high. The preview
    // font below uses the same floor of 8, so it matches the frame.
    input.TextExtent(text, std::max(static_cast<int>(h * f), 8), &ws, &hs);
    shell::SetStatusBarText(kv::Translate("Determine text placement"));
    shell::ReportModalTool(true);
    measuringFlag2 = 1;
    input.SetPen(0x00FFFFFF, true);
    int x = 0, y = 0;
    unsigned msg = 0;
    for (;;) {
        msg = input.NextMouse(&x, &y);
        if (msg == platform::WM_LBUTTONDOWN || msg == platform::WM_RBUTTONDOWN) break;
        XmRect(&input, x, y, ws, hs);
        input.WaitMouse();
        XmRect(&input, x, y, ws, hs);
    }
    // Both are reset before the right press is looked at, so giving up does not leave the tool
    // reported as running.
    measuringFlag2 = 0;
    shell::ReportModalTool(false);
    if (msg == platform::WM_RBUTTONDOWN) return;
    // A click at 300 with scale 0.5 and origin 100 gives column 700. The limits keep a one pixel
    // margin, and the inner max stops the upper limit from falling below the lower one in tiny
    // images.
    const int ix = std::clamp(static_cast<int>(x / f) + g.originX, 1, std::max(r->width - 2, 1));
    const int iy = std::clamp(static_cast<int>(y / f) + g.originY, 1, std::max(r->height - 2, 1));
    {
        // The preview: the text white on black where it will be burnt.
        platform::ui::CClientDC dc(this);
        platform::ui::CFont font;
        font.CreateFont(-std::max(static_cast<int>(h * f), 8), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        platform::ui::CFont* old = dc.SelectObject(&font);
        dc.FillSolidRect(platform::CRect(x, y, x + ws, y + hs), 0);
        dc.SetTextColor(0x00FFFFFF);
        dc.SetBkMode(platform::ui::TRANSPARENT);
        dc.TextOut(x, y, text);
        // The old font has to be selected again before font is destroyed, as a GDI font must not
        // be deleted while a device context holds it.
        dc.SelectObject(old);
    }
    char question[1024];
    std::snprintf(question, sizeof question,
                  kv::Translate("Confirming with Yes '%s' will be placed in the image and is not deleteable anymore!"
                                "\n\nPress Yes if you are sure. Don't cover relevant body parts."),
                  text.c_str());
    // Answering No leaves the pixels untouched; the caller's Invalidate then removes the preview.
    if (platform::MessageBox(question, kv::Translate("X-ray marker"), platform::MB_ICONWARNING | platform::MB_YESNO) !=
        platform::IDYES)
        return;
    std::vector<std::uint8_t> box;
    int wi = 0, hi = 0;
    if (!RenderMarkerText(text, h, &box, &wi, &hi) || !BurnMarkerBox(r, box, wi, hi, ix, iy)) return;
    // In these modes the burnt image is written to its file at once. Rotation and mirror flags are
    // cleared only afterwards, so the writer still sees their values.
    if (shell::OperatingMode < shell::kModeXray || shell::OperatingMode > shell::kModeManualXray) {
        xray::WriteRrawFile(r->filePath, r, 1);
        kv::WriteSuffixBlock(r->filePath, r->suffixList);
        r->rotation = 0;
        r->verticalMirror = r->horizontalMirror = 0;
    }
}

}  // namespace view::ui
