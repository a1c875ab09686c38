// The image window's analysis commands: automatic and manual ROIs with their harmonisation,
// the collimation field search, the raw-data histograms and profiles and the section export
// with their mouse tools, and the false-colour and grey-negative palettes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "base/message_text.h"
#include "imaging/image_display.h"
#include "measure/ui/raw_profile_window.h"
#include "opening/ui/name_dialogs.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "platform/ui/cursors.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "platform/ui/mouse_loop.h"
#include "platform/wait_cursor.h"
#include "platform/window_messages.h"
#include "processing/collimation_detection.h"
#include "processing/curve_windows.h"
#include "processing/palettes.h"
#include "processing/roi_detection.h"
#include "processing/ui/raw_histogram_dialogs.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "view/section_export.h"
#include "view/ui/kolvan32_view.h"

namespace view::ui {

using platform::CRect;
using platform::UINT;
using platform::ui::CDC;

namespace {

constexpr int kSectionHistogramCursor = 262;
constexpr int kProfileCursor = 263;

bool AnalysisImageValid(const ImageRecord* r) { return r && imaging::IsValidImage(r->displayImage); }

// The format must take an int first and a string second. A line longer than 255 characters is cut.
void AnalysisStatus(const char* format, int n, const char* text) {
    char line[256];
    std::snprintf(line, sizeof line, format, n, kv::Translate(text));
    shell::SetStatusBarText(line);
}

// The program's texts are code page 1252 (the accent here is 0xB4).
const char* ConfirmationText() {
    return kv::Translate("Have you selected the ROI\xb4s correctly? (Yes / No / Cancel)");
}

// XOR outline of a client rectangle with the pen selected.
void XorOutline(CDC& dc, int x0, int y0, int x1, int y1) {
    dc.MoveTo(x0, y0);
    dc.LineTo(x1, y0);
    dc.LineTo(x1, y1);
    dc.LineTo(x0, y1);
    dc.LineTo(x0, y0);
}

}  // namespace

// ---- outlines kept while a selection is confirmed ----

void CKolvan32View::OnPaint(CDC* dc) {
    // Every way to a repaint (a resize, a scroll, a zoom, a new image) passes here, so the
    // layout is made once, before the drawing reads it.
    if (dc) LayOutShownPart();
    CView::OnPaint(dc);
    // The outlines follow the base class's painting because XOR needs the image pixels already in
    // place; drawn earlier, they would be painted over.
    if (!dc || selectionOutlines.empty()) return;
    platform::ui::CPen pen(platform::ui::PS_SOLID, 1, platform::RGB(255, 255, 255));
    platform::ui::CPen* old = dc->SelectObject(&pen);
    const int rop = dc->SetROP2(platform::ui::R2_XORPEN);
    for (const CRect& o : selectionOutlines) XorOutline(*dc, o.left, o.top, o.right, o.bottom);
    dc->SetROP2(rop);
    // The old pen goes back before the local one is destroyed, since GDI must not delete a pen
    // that is still selected.
    dc->SelectObject(old);
}

// ---- shared steps of the tools ----

CKolvan32View::ToolMapping CKolvan32View::AnalysisMapping() {
    // Gives the numbers for image = client / scale + origin, and needs a record. With the fit flag
    // the scale comes from the frame's client width: 799 pixels and an image 1600 wide give 800 /
    // 1600 = 0.5, so client x 100 at origin 0 is column 200.
    ImageRecord* r = Record();
    ToolMapping m;
    CRect frameClient;
    GetClientRect(&frameClient);
    if (platform::ui::CMDIChildWnd* frame = GetParentFrame()) frame->GetClientRect(&frameClient);
    m.scale = r->fitFlag ? static_cast<double>(frameClient.Width() + 1) / std::max(r->width, 1) : r->zoom;
    // Written as a negation so that NaN is caught along with zero and negative values; the callers
    // divide by this scale.
    if (!(m.scale > 0)) m.scale = 1.0;
    imaging::Rect origin;
    imaging::GetImageRect(r->displayImage, &origin);
    m.originX = origin.left;
    m.originY = origin.top;
    return m;
}

// Marks the view and the shell as busy with a mouse tool. A cursor id of 0 leaves the cursor
// alone, and analysisCursor_ remembers whether one was set, so that EndAnalysisTool restores just
// what was changed here.
void CKolvan32View::BeginAnalysisTool(int cursor) {
    measuringFlag2 = 1;
    analysisCursor_ = shell::Screen.messcurs && cursor && platform::ui::SetToolCursor(this, cursor);
    shell::ReportModalTool(true);
}

void CKolvan32View::EndAnalysisTool() {
    if (analysisCursor_) platform::ui::RestoreCursor();
    analysisCursor_ = false;
    measuringFlag2 = 0;
    shell::ReportModalTool(false);
    // The full repaint also wipes XOR outlines that a tool left standing on the screen.
    Invalidate(true);
    UpdateWindow();
    shell::ShowProgress(100);
}

// ---- enabling ----

void CKolvan32View::OnUpdateRoiCommands(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->Enable(r && r->rawBuffer && r->tileCount == 1);
}

void CKolvan32View::OnUpdateRawAnalysis(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    // A tileCount of 0 passes here but not in OnUpdateRoiCommands, which wants exactly 1; both
    // refuse 2 or more.
    ui->Enable(r && r->rawBuffer && r->tileCount < 2);
}

void CKolvan32View::OnUpdateDetectCollimationField(platform::CCmdUI* ui) {
    ui->Enable(!platform::FindProgram(platform::ProgramFolder(), "ocrmain").empty());
}

void CKolvan32View::OnUpdateSelectOrgan(platform::CCmdUI* ui) {
    const int mode = shell::OperatingMode;
    // newReader is required in both cases: in the X-ray service mode, and in a mode below
    // kModeImageEditing with OrganChoice set.
    ui->Enable((mode == shell::kModeXrayService || (mode < shell::kModeImageEditing && shell::OrganChoice)) && shell::CrReader.newReader);
}

// ---- ROIs ----

void CKolvan32View::DrawRoiOutlines(const std::vector<processing::RoiRect>& rois, platform::COLORREF colour) {
    const ToolMapping m = AnalysisMapping();
    platform::ui::CClientDC dc(this);
    platform::ui::CPen pen(platform::ui::PS_SOLID, 1, colour);
    platform::ui::CPen* old = dc.SelectObject(&pen);
    // The DC's mode decides how XorOutline draws; with R2_COPYPEN it leaves plain coloured lines.
    // They are not kept in selectionOutlines, so the next repaint removes them.
    dc.SetROP2(platform::ui::R2_COPYPEN);
    // Image to client, the reverse of the mouse tools: column 150 with origin 100 and scale 0.5
    // lands at client x 25.
    const auto client = [&m](int v, int origin) { return static_cast<int>((v - origin) * m.scale); };
    for (const processing::RoiRect& roi : rois)
        XorOutline(dc, client(roi.x0, m.originX), client(roi.y0, m.originY), client(roi.x1, m.originX),
                   client(roi.y1, m.originY));
    dc.SelectObject(old);
}

std::vector<processing::RoiRect> CKolvan32View::RoiTable() const {
    std::vector<processing::RoiRect> rois;
    const ImageRecord* r = Record();
    // The first x0 of -1 ends the table, so used entries must stand without gaps from index 0.
    // Without a record the result is empty.
    for (int i = 0; r && i < kRoiCount && r->roi[i].x0 != -1; ++i)
        rois.push_back({r->roi[i].x0, r->roi[i].y0, r->roi[i].x1, r->roi[i].y1});
    return rois;
}

void CKolvan32View::ApplyRoiTable(int border) {
    ImageRecord* r = Record();
    const processing::RoiSettings s = processing::ReadRoiSettings(shell::MedfilterIniPath().c_str());
    processing::RoiApplyResult result;
    // Taken before ApplyRois runs, so that the window values from before the harmonisation are
    // kept in windowBeforeRoi_.
    windowBeforeRoi_ = {r->windowMinimum, r->windowMaximum, r->shift, r->slope, r->curveType};
    {
        platform::WaitCursorScope wait;
        result = processing::ApplyRois(r, s, border);
        if (result == processing::RoiApplyResult::Applied) {
            view::ShowChangedWindow(r);
            processing::MarkCurveWindowsStale();
        } else if (result == processing::RoiApplyResult::Stopped) {
            // The processed buffer is gone: the raw page shows again.
            view::ShowChangedPixels(r);
        }
    }
    r->displayChanged = 1;
    Invalidate(false);
    // Paints at once. The red outlines below are drawn straight to the screen, and a paint that
    // came after them would wipe them.
    UpdateWindow();
    if (result == processing::RoiApplyResult::Applied) {
        // The harmonised fields stay outlined until the next repaint.
        DrawRoiOutlines(RoiTable(), platform::RGB(255, 0, 0));
        UpdateOverview(1);
    }
    shell::ShowProgress(100);
}

void CKolvan32View::OnAutomaticRoi() {
    ImageRecord* r = Record();
    if (!AnalysisImageValid(r)) return;
    const processing::RoiSettings s = processing::ReadRoiSettings(shell::MedfilterIniPath().c_str());
    std::vector<processing::RoiRect> kept, accepted;
    processing::AutoRoiResult result;
    {
        platform::WaitCursorScope wait;
        result = processing::FindAutomaticRois(r, s, &kept, &accepted);
    }
    // Anything but Found leaves the image as it is; the progress display is still brought to its
    // end.
    if (result != processing::AutoRoiResult::Found) {
        shell::ShowProgress(100);
        return;
    }
    // Green goes first, so a rectangle that is in both lists ends up red.
    DrawRoiOutlines(kept, platform::RGB(0, 255, 0));
    DrawRoiOutlines(accepted, platform::RGB(255, 0, 0));
    ApplyRoiTable(processing::AutomaticRoiBorder(r));
}

// One ROI from its first corner: false when the right button ended the selection.
bool CKolvan32View::DragRoi(CDC& dc, int x0, int y0, int number) {
    ImageRecord* r = Record();
    AnalysisStatus("%d. %s", number, "ROI: Determine second corner");
    for (;;) {
        int x = x0, y = y0;
        const UINT message = platform::ui::GetNextMouseMessage(this, &x, &y);
        if (message == platform::WM_RBUTTONDOWN) return false;
        if (message == platform::WM_LBUTTONUP) {
            // A press and release at (50,50) makes no rectangle; the loop goes on from there, and
            // a second click at (90,80) completes it. Two clicks therefore work as well as one
            // drag.
            if (x == x0 || y == y0) {
                // No area: the release point is the new first corner.
                x0 = x;
                y0 = y;
                continue;
            }
            // Drawn once and not undone, so it stays visible; the copy in selectionOutlines lets
            // OnPaint draw it again after a repaint.
            XorOutline(dc, x0, y0, x, y);
            selectionOutlines.emplace_back(x0, y0, x, y);
            const ToolMapping m = AnalysisMapping();
            // Client to image: x = 100 at scale 0.5 with origin 10 gives column 210.
            const auto image = [&m](int v, int origin) { return static_cast<int>(v / m.scale + origin); };
            processing::RoiRect roi;
            if (processing::ClipRoiToImage(image(x0, m.originX), image(y0, m.originY), image(x, m.originX),
                                           image(y, m.originY), r->width, r->height, &roi)) {
                RoiRecord& entry = r->roi[number - 1];
                entry.x0 = roi.x0;
                entry.y0 = roi.y0;
                entry.x1 = roi.x1;
                entry.y1 = roi.y1;
            } else {
                // The drag still returns true, so this rectangle takes a number and counts toward
                // kRoiCount for the round.
                r->roi[number - 1].x0 = -2;  // outside the image: taken out after the round
            }
            return true;
        }
        // XOR with the same outline twice restores the pixels. The wait between the two calls
        // keeps the rectangle visible while the mouse rests.
        XorOutline(dc, x0, y0, x, y);
        platform::ui::WaitForMouseInput();
        XorOutline(dc, x0, y0, x, y);
    }
}

// One selection round; the number of rectangles drawn.
int CKolvan32View::SelectRois() {
    ImageRecord* r = Record();
    BeginAnalysisTool(0);
    // Each round starts from an empty table, so answering No in OnManualRoi discards the
    // rectangles of the round before.
    for (RoiRecord& roi : r->roi) roi.x0 = roi.y0 = roi.x1 = roi.y1 = -1;
    selectionOutlines.clear();
    Invalidate(false);
    UpdateWindow();
    AnalysisStatus(" %d. %s", 1, "ROI: Determine first corner");
    int count = 0;
    {
        platform::ui::CClientDC dc(this);
        platform::ui::CPen pen(platform::ui::PS_SOLID, 1, platform::RGB(255, 255, 255));
        platform::ui::CPen* old = dc.SelectObject(&pen);
        const int rop = dc.SetROP2(platform::ui::R2_XORPEN);
        const auto nextPress = [this] {
            int x = 0, y = 0;
            // Moves and releases are passed over; the call returns at the next press of the left
            // or right button.
            for (;;) {
                const UINT m = platform::ui::GetNextMouseMessage(this, &x, &y);
                if (m == platform::WM_LBUTTONDOWN || m == platform::WM_RBUTTONDOWN) return std::make_tuple(m, x, y);
            }
        };
        for (;;) {
            const auto [message, x, y] = nextPress();
            if (message == platform::WM_RBUTTONDOWN || !DragRoi(dc, x, y, count + 1)) break;
            // A full table ends the round without asking for another rectangle, which also keeps
            // DragRoi's index number - 1 below kRoiCount.
            if (++count == kRoiCount) break;
            AnalysisStatus("%d. %s", count + 1, "ROI: Selection -> left mouse button / End -> right mouse button");
            // This left press just says that another rectangle follows; its position is dropped,
            // and the next press at the top of the loop sets the first corner.
            if (std::get<0>(nextPress()) != platform::WM_LBUTTONDOWN) break;
            AnalysisStatus("%d. %s", count + 1, "ROI: Determine first corner");
        }
        dc.SetROP2(rop);
        dc.SelectObject(old);
    }
    // Rectangles wholly outside the image leave the table.
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (r->roi[i].x0 >= 0) r->roi[kept++] = r->roi[i];
    // Clears what the packing left behind, because RoiTable reads up to the first -1. If the
    // second of three rectangles lay outside, A, outside, C becomes A, C, and the slots from index
    // 2 on are set to -1.
    for (int i = kept; i < kRoiCount; ++i) r->roi[i].x0 = r->roi[i].y0 = r->roi[i].x1 = r->roi[i].y1 = -1;
    AnalysisStatus("%d %s", count, "ROI(s) selected.");
    // The tool is closed here without EndAnalysisTool: BeginAnalysisTool(0) set no cursor, and the
    // drawn rectangles are still needed for the confirmation.
    measuringFlag2 = 0;
    shell::ReportModalTool(false);
    return count;
}

void CKolvan32View::OnManualRoi() {
    ImageRecord* r = Record();
    if (!AnalysisImageValid(r)) return;
    for (;;) {
        SelectRois();
        // The rectangles stay drawn while the user looks at them to answer.
        const int answer = platform::MessageBox(ConfirmationText(), kv::Translate("Selection confirmation"),
                                                platform::MB_YESNOCANCEL);
        // Emptied on every answer, so that later repaints no longer draw these rectangles. Yes
        // leaves the loop, Cancel returns before anything is applied, and No falls through to a
        // new round.
        selectionOutlines.clear();
        if (answer == platform::IDCANCEL) return;
        if (answer == platform::IDYES) break;
    }
    // With the outline list empty, this repaint removes the white XOR rectangles before the
    // clipped ones from the table are drawn in red.
    Invalidate(false);
    UpdateWindow();
    DrawRoiOutlines(RoiTable(), platform::RGB(255, 0, 0));
    ApplyRoiTable(processing::ManualRoiBorder(r));
}

// ---- collimation field ----

void CKolvan32View::OnDetectCollimationField() {
    ImageRecord* r = Record();
    if (!r) return;
    // A repaint is requested just for the Stored result; otherwise UpdateWindow has no new area
    // from here to paint.
    if (processing::DetectCollimationField(r, shell::SmartShutterActive != 0) == processing::CollimationResult::Stored)
        Invalidate(true);
    UpdateWindow();
}

// ---- histograms and profiles ----

void CKolvan32View::OnTotalHistogram() {
    ImageRecord* r = Record();
    if (shell::ViewerMode || !r) return;
    processing::ui::CGHistogramm dialog;
    dialog.record = r;
    dialog.DoModal();
}

CRect CKolvan32View::AnalysisExtents() {
    CRect extents;
    GetClientRect(&extents);
    if (platform::ui::CMDIChildWnd* frame = GetParentFrame()) frame->GetClientRect(&extents);
    // Trims the right and bottom by the dialog frame's thickness less one pixel: a frame of 3
    // takes off 2. The rectangle is the parent frame's client area, or the view's own when there
    // is no parent frame.
    extents.right -= platform::GetSystemMetrics(platform::SM_CXDLGFRAME) - 1;
    extents.bottom -= platform::GetSystemMetrics(platform::SM_CYDLGFRAME) - 1;
    return extents;
}

void CKolvan32View::SectionStatus(const ToolMapping& m, const char* text, int x, int y) {
    char line[256];
    std::snprintf(line, sizeof line, "%s [%04d:%04d]", kv::Translate(text), static_cast<int>(x / m.scale) + m.originX,
                  static_cast<int>(y / m.scale) + m.originY);
    shell::SetStatusBarText(line);
}

// Needs a DC with the XOR mode and pen already selected. A right press at any stage returns false
// and leaves *corners untouched. On true it holds the press and release points unsorted, so left
// can be greater than right, and callers have to order them.
bool CKolvan32View::PickSectionCorners(CDC& dc, const ToolMapping& m, const char* firstText, const char* secondText,
                                       bool keepOutline, CRect* corners) {
    {
        char line[256];
        std::snprintf(line, sizeof line, "%s [0000:0000]", kv::Translate(firstText));
        shell::SetStatusBarText(line);
    }
    UINT message = 0;
    int x = 0, y = 0;
    while ((message = platform::ui::GetNextMouseMessage(this, &x, &y)) != platform::WM_LBUTTONDOWN &&
           message != platform::WM_RBUTTONDOWN)
        SectionStatus(m, firstText, x, y);
    int x0 = x, y0 = y;
    while (message == platform::WM_LBUTTONDOWN) {
        message = platform::ui::GetNextMouseMessage(this, &x, &y);
        if (message == platform::WM_RBUTTONDOWN) break;
        if (message == platform::WM_LBUTTONUP) {
            if (x != x0 && y != y0) {
                // The sectional histogram keeps its outline on screen while its dialog is open;
                // the section export does not, since a frame of the same size then follows the
                // mouse.
                if (keepOutline) XorOutline(dc, x0, y0, x, y);
                *corners = CRect(x0, y0, x, y);
                return true;
            }
            x0 = x;
            y0 = y;
            // message doubles as the loop's condition. Putting the left press back keeps the loop
            // running with the release point as the new first corner.
            message = platform::WM_LBUTTONDOWN;
            continue;
        }
        SectionStatus(m, secondText, x, y);
        XorOutline(dc, x0, y0, x, y);
        platform::ui::WaitForMouseInput();
        XorOutline(dc, x0, y0, x, y);
        message = platform::WM_LBUTTONDOWN;
    }
    return false;
}

void CKolvan32View::OnSectionalHistogram() {
    ImageRecord* r = Record();
    if (!AnalysisImageValid(r) || shell::ViewerMode) return;
    BeginAnalysisTool(kSectionHistogramCursor);
    const ToolMapping m = AnalysisMapping();
    const auto ix = [&m](int x) { return static_cast<int>(x / m.scale) + m.originX; };
    const auto iy = [&m](int y) { return static_cast<int>(y / m.scale) + m.originY; };
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool chosen = false;
    {
        platform::ui::CClientDC dc(this);
        platform::ui::CPen pen(platform::ui::PS_SOLID, 1, platform::RGB(255, 255, 255));
        platform::ui::CPen* old = dc.SelectObject(&pen);
        const int rop = dc.SetROP2(platform::ui::R2_XORPEN);
        CRect corners;
        chosen = PickSectionCorners(dc, m, "SECTION HISTOGRAM first corner", "SECTION HISTOGRAM second corner:", true,
                                    &corners);
        x0 = corners.left, y0 = corners.top, x1 = corners.right, y1 = corners.bottom;
        dc.SetROP2(rop);
        dc.SelectObject(old);
    }
    if (chosen) {
        processing::ui::CBHistogramm dialog;
        dialog.record = r;
        // The section is kept inside the image before the window reads its pixels.
        dialog.x0 = std::clamp(ix(std::min(x0, x1)), 0, r->width - 1);
        // min and max order the corners whichever way the user dragged, and the clamp limits the
        // result to the last column: at a width of 1000, a drag that ends at column 1040 gives
        // 999.
        dialog.x1 = std::clamp(ix(std::max(x0, x1)), 0, r->width - 1);
        dialog.y0 = std::clamp(iy(std::min(y0, y1)), 0, r->height - 1);
        dialog.y1 = std::clamp(iy(std::max(y0, y1)), 0, r->height - 1);
        char line[256];
        std::snprintf(line, sizeof line, "%s [%04d:%04d] - [%04d:%04d]", kv::Translate("SECTIONAL HISTOGRAM:"),
                      dialog.x0, dialog.y0, dialog.x1, dialog.y1);
        shell::SetStatusBarText(line);
        // Modal, so the chosen rectangle stays outlined until the dialog closes and
        // EndAnalysisTool repaints.
        dialog.DoModal();
    }
    EndAnalysisTool();
}

// ---- section export ----

void CKolvan32View::OnSaveSectionAsFile() {
    ImageRecord* r = Record();
    if (!AnalysisImageValid(r) || shell::ViewerMode) return;
    BeginAnalysisTool(kSectionHistogramCursor);
    const ToolMapping m = AnalysisMapping();
    {
        platform::ui::CClientDC dc(this);
        platform::ui::CPen pen(platform::ui::PS_SOLID, 1, platform::RGB(255, 255, 255));
        platform::ui::CPen* old = dc.SelectObject(&pen);
        const int rop = dc.SetROP2(platform::ui::R2_XORPEN);
        CRect corners;
        // Just the size of the picked rectangle is passed on, not its place. The differences keep
        // their sign and are negative after a drag to the left or upwards.
        if (PickSectionCorners(dc, m, "Write section for first corner:", "Write section for second corner:", false,
                               &corners))
            MoveAndWriteSections(dc, m, corners.right - corners.left, corners.bottom - corners.top);
        dc.SetROP2(rop);
        dc.SelectObject(old);
    }
    EndAnalysisTool();
}

// Moves a frame of fixed size with the mouse and writes one section per left press until the right
// button is pressed. With dx = 80 and dy = 60, a press at (200,150) takes the client rectangle
// (120,90) to (200,150). The DC must be in XOR mode.
void CKolvan32View::MoveAndWriteSections(CDC& dc, const ToolMapping& m, int dx, int dy) {
    ImageRecord* r = Record();
    const auto ix = [&](int x) { return std::clamp(static_cast<int>(x / m.scale) + m.originX, 0, r->width - 1); };
    const auto iy = [&](int y) { return std::clamp(static_cast<int>(y / m.scale) + m.originY, 0, r->height - 1); };
    // Handed to WriteSectionFile to ask for the file name; on cancel it returns false and leaves
    // the name unchanged.
    const auto askName = [](std::string* name) {
        opening::ui::CFilename dialog;
        dialog.name.clear();
        if (dialog.DoModal() != platform::IDOK) return false;
        *name = dialog.name;
        return true;
    };
    int x = 0, y = 0;
    for (;;) {
        const UINT message = platform::ui::GetNextMouseMessage(this, &x, &y);
        if (message == platform::WM_RBUTTONDOWN) return;
        // The mouse holds the second corner.
        if (message != platform::WM_LBUTTONDOWN) {
            XorOutline(dc, x - dx, y - dy, x, y);
            platform::ui::WaitForMouseInput();
            XorOutline(dc, x - dx, y - dy, x, y);
            continue;
        }
        // Drawn once and left standing, so the chosen place stays visible while the name is asked
        // for.
        XorOutline(dc, x - dx, y - dy, x, y);
        // The shell is told that no mouse tool is active while the section is written and named;
        // the report is set again below if the tool goes on.
        shell::ReportModalTool(false);
        view::SectionRect section{ix(std::min(x - dx, x)), iy(std::min(y - dy, y)), ix(std::max(x - dx, x)),
                                  iy(std::max(y - dy, y))};
        char line[256];
        std::snprintf(line, sizeof line, "%s [%04d:%04d] - [%04d:%04d]", kv::Translate("Write section:"), section.x0,
                      section.y0, section.x1, section.y1);
        shell::SetStatusBarText(line);
        // A false result ends the whole tool; after a success the user can place the same frame
        // again for another section.
        if (!view::WriteSectionFile(r, section, askName)) return;
        shell::ReportModalTool(true);
        // Removes the standing outline before the next frame is drawn.
        Invalidate(true);
        UpdateWindow();
        shell::ShowProgress(100);
    }
}

void CKolvan32View::IntensityProfile(bool line) {
    ImageRecord* r = Record();
    if (!AnalysisImageValid(r) || shell::ViewerMode) return;
    BeginAnalysisTool(kProfileCursor);
    const ToolMapping m = AnalysisMapping();
    const CRect extents = AnalysisExtents();
    // The same area in screen coordinates; the profile dialogs are anchored by it.
    CRect screen = extents;
    if (platform::ui::CMDIChildWnd* frame = GetParentFrame()) frame->ClientToScreen(&screen);
    else ClientToScreen(&screen);
    const int w = extents.Width(), h = extents.Height();
    bool picked = false;
    int px = 0, py = 0;
    {
        platform::ui::CClientDC dc(this);
        platform::ui::CPen pen(platform::ui::PS_SOLID, 1, platform::RGB(255, 255, 255));
        platform::ui::CPen* old = dc.SelectObject(&pen);
        const int rop = dc.SetROP2(platform::ui::R2_XORPEN);
        // Draws a line across the full width or a column down the full height. It is called twice
        // per mouse step, and the second XOR call erases the first.
        const auto draw = [&](int x, int y) {
            if (line) {
                dc.MoveTo(0, y);
                dc.LineTo(w, y);
            } else {
                dc.MoveTo(x, 0);
                dc.LineTo(x, h);
            }
        };
        for (;;) {
            const UINT message = platform::ui::GetNextMouseMessage(this, &px, &py);
            if (message == platform::WM_RBUTTONDOWN) break;
            if (message == platform::WM_LBUTTONDOWN) {
                picked = true;
                break;
            }
            char status[128];
            if (line)
                std::snprintf(status, sizeof status, "%s Y = %04d", kv::Translate("LINE PROFILE:"),
                              static_cast<int>(py / m.scale) + m.originY);
            else
                std::snprintf(status, sizeof status, "%s X = %04d", kv::Translate("COLUMN PROFILE:"),
                              static_cast<int>(px / m.scale) + m.originX);
            shell::SetStatusBarText(status);
            draw(px, py);
            platform::ui::WaitForMouseInput();
            draw(px, py);
        }
        dc.SetROP2(rop);
        dc.SelectObject(old);
    }
    if (picked && line) {
        measure::ui::CZHell dialog;
        dialog.record = r;
        dialog.x0 = m.originX;
        // At scale 0.5 and originY 10, a press at client y 120 selects image row 250; a press
        // below the image gives its last row.
        dialog.y = std::clamp(static_cast<int>(py / m.scale) + m.originY, 0, r->height - 1);
        dialog.x1 = std::clamp(static_cast<int>(w / m.scale) + m.originX, 0, r->width - 1);
        dialog.anchor = {screen.left, screen.top + py};
        // The plot is as long as the visible width and advances by the display scale per image
        // pixel, so its points stand over the columns they belong to.
        dialog.plotLength = w;
        dialog.step = m.scale;
        dialog.DoModal();
    } else if (picked) {
        // The column profile is the line profile with the axes exchanged: a fixed x, rows from
        // originY down, and the visible height as plot length.
        measure::ui::CSHell dialog;
        dialog.record = r;
        dialog.x = std::clamp(static_cast<int>(px / m.scale) + m.originX, 0, r->width - 1);
        dialog.y0 = m.originY;
        dialog.y1 = std::clamp(static_cast<int>(h / m.scale) + m.originY, 0, r->height - 1);
        dialog.anchor = {screen.left + px, screen.top};
        dialog.plotLength = h;
        dialog.step = m.scale;
        dialog.DoModal();
    }
    // Also reached when the right button ended the choice, so the cursor and the busy flags are
    // reset either way.
    EndAnalysisTool();
}

void CKolvan32View::OnIntensityProfileLine() { IntensityProfile(true); }

void CKolvan32View::OnIntensityProfileColumn() { IntensityProfile(false); }

// ---- palettes ----

void CKolvan32View::ApplyOwnPalette(const RgbEntry (&table)[256]) {
    ImageRecord* r = Record();
    if (!r) return;
    {
        platform::WaitCursorScope wait;
        // The record's palette and those of the display image and the scaled copy get the same 256
        // entries, so that the picture looks alike whichever of the two images is drawn.
        std::copy(std::begin(table), std::end(table), r->currentPalette);
        for (imaging::ImageHandle image : {r->displayImage, r->scaledCopy}) {
            if (!imaging::IsValidImage(image)) continue;
            for (int i = 0; i < 256; ++i)
                imaging::SetPaletteEntry(image, i, imaging::PaletteEntry{table[i].red, table[i].green, table[i].blue});
        }
        r->ownPalette = 1;
        // A second pass, so that both palettes are complete and ownPalette is set before either
        // image is refreshed.
        for (imaging::ImageHandle image : {r->displayImage, r->scaledCopy})
            if (imaging::IsValidImage(image)) imaging::RefreshDisplay(image);
        Invalidate(false);
        UpdateWindow();
        UpdateOverview(1);
    }
    r->paletteChanged = 1;
}

void CKolvan32View::OnFalseColourPalette(UINT id) {
    ImageRecord* r = Record();
    RgbEntry table[256];
    // The command id selects the palette file. The table is uninitialised until the read succeeds,
    // so a failed read returns before it is used.
    if (!r || !processing::ReadPaletteFile(processing::PaletteFilePath(id), table)) return;
    if (!AnalysisImageValid(r)) return;
    ApplyOwnPalette(table);
}

void CKolvan32View::ApplyGreyNegative(processing::GreyNegative kind) {
    if (!AnalysisImageValid(Record())) return;
    RgbEntry table[256];
    processing::GreyNegativeTable(kind, table);
    ApplyOwnPalette(table);
}

void CKolvan32View::OnGreyNegative() { ApplyGreyNegative(processing::GreyNegative::Linear); }

void CKolvan32View::OnGreyLogNegative() { ApplyGreyNegative(processing::GreyNegative::Logarithmic); }

void CKolvan32View::OnGreyExpNegative() { ApplyGreyNegative(processing::GreyNegative::Exponential); }

void CKolvan32View::OnUpdateFalseColourPalette(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    // Tests the file for the entry's own id, the same path OnFalseColourPalette reads, so each
    // palette is enabled separately and just for 8-bit images.
    ui->Enable(r && r->bitsPerPixel == 8 && platform::FileExists(processing::PaletteFilePath(ui->m_nID)));
}

}  // namespace view::ui
