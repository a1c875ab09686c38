// The X-ray shutter editor of the image view (32891) on its mouse loop: parallelograms drawn
// as rectangles, or the collimation field dragged by its corners and edges; and the shutter
// layer switch (32905).
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/clipboard_text.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "document/suffix_keys.h"
#include "imaging/image.h"
#include "measure/ui/view_tool_input.h"
#include "platform/message_box.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "platform/ui/mouse_loop.h"
#include "platform/window_messages.h"
#include "processing/organ_program.h"
#include "processing/raw_window.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "shell/window_arrangement.h"
#include "view/display_render.h"
#include "view/shutter_edit.h"
#include "view/shutter_mask.h"
#include "view/ui/kolvan32_view.h"
#include "view/ui/shutter_change.h"

namespace view::ui {

namespace {

// The constancy-test flag of the current acquisition's organ program.
bool ConstancyTestActive() { return processing::OrganProgram.O_KONSTANZ != 0; }

constexpr platform::COLORREF kWhite = 0x00FFFFFF;
constexpr platform::COLORREF kFieldColour = 0x001E32C8;  // RGB(200, 50, 30)
constexpr platform::COLORREF kOkTextColour = 0x00C87F00;  // RGB(0, 127, 200)
// Half the side of a handle in screen pixels: SvFieldFigure draws squares of 40 by 40 around each
// point.
constexpr int kHandle = 20;
// Tool windows put out of the way while fieldEdit is set. PrepareFieldEdit notes the ones it
// really hid, and ShutterCommonEnd shows just those again.
const char* const kShutterWindows[] = {"CRntGrad", "CVoiLut", "CBildPara"};
// The partner's clipboard word while the field of an acquisition is edited.
constexpr char kPartnerClipboardWord[] = "bs:\ngmhccvhzlnalyu";

// The re-entry flag of 32891 (the images were reloaded uncropped, the command runs again).
int g_shutterReentry = 0;

// The format has to take the number first and the text second. A translation too long for the 256
// bytes is cut by snprintf and still ends with a zero.
void SvStatus(const char* format, int number, const char* text) {
    char line[256];
    std::snprintf(line, sizeof line, format, number, kv::Translate(text));
    shell::SetStatusBarText(line);
}

// Drawing the same rectangle a second time removes it, which is how DrawShutterRectangles moves
// its rubber band without a repaint.
void SvXorRect(measure::ToolView* v, int l, int t, int r, int b) {
    v->XorLine(l, t, r, t);
    v->XorLine(r, t, r, b);
    v->XorLine(r, b, l, b);
    v->XorLine(l, b, l, t);
}

// A rectangle of the shutter drawn for good: repaints keep it until the selection is confirmed.
void SvOutline(CKolvan32View* view, measure::ToolView* v, int l, int t, int r, int b) {
    SvXorRect(v, l, t, r, b);
    view->selectionOutlines.emplace_back(l, t, r, b);
}

void SvLines(platform::ui::CDC& dc, int l, int t, int r, int b) {
    dc.MoveTo(l, t);
    dc.LineTo(r, t);
    dc.LineTo(r, b);
    dc.LineTo(l, b);
    dc.LineTo(l, t);
}

// Outline and the eight handles of the field (screen rectangle) with the selected pen.
void SvFieldFigure(platform::ui::CDC& dc, const FieldRect& f) {
    SvLines(dc, f.left, f.top, f.right, f.bottom);
    // The middles of the edges carry the last four handles. For a field from 100 to 300 across, mx
    // is 200 and the top middle handle spans 180 to 220.
    const int mx = (f.left + f.right) / 2, my = (f.top + f.bottom) / 2;
    const int points[8][2] = {{f.left, f.top}, {f.right, f.top}, {f.left, f.bottom}, {f.right, f.bottom},
                              {mx, f.top},     {mx, f.bottom},  {f.left, my},      {f.right, my}};
    for (const auto& p : points) SvLines(dc, p[0] - kHandle, p[1] - kHandle, p[0] + kHandle, p[1] + kHandle);
}

// Acts only in controlled operation with JournalOnAcquisition set; otherwise the clipboard keeps
// what it holds.
void SvPartnerClipboard() {
    if (shell::ControlledOperation && shell::JournalOnAcquisition)
        kv::SetClipboardText(nullptr, kPartnerClipboardWord, 0);
}

// The suffix block into the image file (a record of no file writes nothing).
void SvWriteBlock(const ImageRecord* r) {
    if (r->filePath[0] && r->suffixList) kv::WriteSuffixBlock(r->filePath, r->suffixList);
}

// Decides whether the field editing is ended by the OK box or by the right mouse button. Drawing,
// hit test and button handling must agree on this, so they all ask here.
bool SvOkBox() { return shell::ControlledOperation || shell::Screen.context; }

// Client coordinates of the view, edges included: (50, 0) and (90, 40) both hit.
bool SvInOkBox(int x, int y) { return x >= 50 && x <= 90 && y >= 0 && y <= 40; }

}  // namespace

void CKolvan32View::OnUpdateXRayShutter(platform::CCmdUI* ui) {
    ui->Enable(ShutterEditEnabled(Record(), ConstancyTestActive()));
}

// Checks whether there is something to edit, notes the view's geometry and the layer switches in a
// ShutterRun, and hands it to one of the two editors. Both come back to ShutterCommonEnd, which
// undoes the modal state set here.
void CKolvan32View::OnXRayShutter() {
    ImageRecord* r = Record();
    if (!r) return;
    const bool fieldOrControlled = shell::ControlledOperation || r->collimationValid;
    // With the polygon layer on, the images are first reloaded with it off and the command is sent
    // again. g_shutterReentry lets that second run past this test; without it the command would
    // reload and resend itself without end.
    if (fieldOrControlled && shell::OperatingMode < shell::kModeXray && shell::ToolWindows.polygonShutter && !g_shutterReentry) {
        shell::ToolWindows.polygonShutter = 0;
        shell::SuspendArrangement = 1;
        shell::ReloadAllImages();
        shell::SuspendArrangement = 0;
        // The switch goes back on before the command is sent, so that the second run finds it set
        // and notes it in run.polygonOption for the reload at the end.
        shell::ToolWindows.polygonShutter = 1;
        g_shutterReentry = 1;
        shell::SendFrameCommand(shell::kShutterEditCommand);
        return;
    }
    g_shutterReentry = 0;
    ShutterRun run;
    const measure::ToolGeometry g = ValueToolGeometry();
    // A zero or negative scale is replaced by 1.0, so the coordinate conversions of the whole run
    // work with a positive factor.
    run.scale = g.scale > 0.0 ? g.scale : 1.0;
    run.originX = g.originX;
    run.originY = g.originY;
    // Both editors change these switches while they work. The values noted here are put back by
    // ShutterCommonEnd (rectangles) and EditCollimationField (polygon).
    run.parallelogramOption = shell::ToolWindows.rectangleShutter;
    run.polygonOption = shell::ToolWindows.polygonShutter;
    platform::ui::DiscardMouseMessages();
    if (shell::ControlledOperation && shell::OperatingMode == shell::kModeImageEditing) SvPartnerClipboard();
    r = Record();
    if (!r || !imaging::IsValidImage(r->displayImage)) return;
    const bool constancyTest = ConstancyTestActive();
    const bool present = CollimationFieldPresent(r, constancyTest);
    // Goes on if a field is present, if the rectangle layer is on outside controlled operation, or
    // if this record is one whose field is edited. Up to here no switch or flag needs undoing, so
    // a plain return is enough.
    if (!present && !(shell::ToolWindows.rectangleShutter && !shell::ControlledOperation) &&
        !EditsCollimationField(r, constancyTest))
        return;
    shell::ReportModalTool(true);
    measuringFlag2 = 1;
    if (EditsCollimationField(r, constancyTest)) EditCollimationField(run);
    else EditParallelograms(run);
    ShutterCommonEnd(run);
}

// Asks what to do with existing rectangles, lets DrawShutterRectangles add to the table, and has
// the user confirm. The record's table is written while drawing, so a copy taken beforehand serves
// to go back on Cancel.
void CKolvan32View::EditParallelograms(ShutterRun& run) {
    ImageRecord* r = Record();
    measure::ui::ViewToolInput input(this);
    input.SetPen(kWhite, false);
    Invalidate(false);
    UpdateWindow();
    ShutterParallelogram before[kShutterParallelogramCount];
    std::copy(std::begin(r->parallelograms), std::end(r->parallelograms), before);
    const int countBefore = r->parallelogramCount;
    selectionOutlines.clear();
    int count = 0;
    bool define = true;
    if (r->parallelogramCount > 0) {
        // The layer is switched off while the user decides and draws; ShutterCommonEnd puts back
        // the value noted in the run.
        shell::ToolWindows.rectangleShutter = 0;
        ShowChangedPixels(r);
        Invalidate(false);
        UpdateWindow();
        shell::SetStatusBarText(kv::Translate("Selection confirmation"));
        // In controlled operation no dialog appears: the old rectangles are dropped and new ones
        // defined at once.
        const int answer = shell::ControlledOperation ? kShutterChange : static_cast<int>(CShutterChange(this).DoModal());
        if (answer == kShutterAdd) {
            // Adding continues behind the existing entries: with 3 in the table the next rectangle
            // goes into slot 3. The limit keeps a larger stored count from reading past the table.
            count = std::min(r->parallelogramCount, static_cast<int>(kShutterParallelogramCount));
            for (int i = 0; i < count; ++i) {
                const ShutterParallelogram& p = r->parallelograms[i];
                // Points 0 and 2 are taken as opposite corners, which is enough for the upright
                // outline.
                SvOutline(this, &input, ShutterScreenCoordinate(p.p[0].x, run.originX, run.scale),
                          ShutterScreenCoordinate(p.p[0].y, run.originY, run.scale),
                          ShutterScreenCoordinate(p.p[2].x, run.originX, run.scale),
                          ShutterScreenCoordinate(p.p[2].y, run.originY, run.scale));
            }
        } else if (answer == kShutterDelete || answer == kShutterChange) {
            // Delete and Change both empty the table, but only Change goes on to drawing, with
            // count still 0. Another answer leaves the rectangles as they are and skips the
            // drawing.
            ClearShutterRectangles(r);
            if (answer == kShutterDelete) r->parallelogramCount = 0;
            define = answer == kShutterChange;
        } else {
            define = false;
        }
    }
    // Answering No returns to drawing with count unchanged, so further rectangles are added to
    // those already drawn. Yes and Cancel leave the loop.
    while (define) {
        DrawShutterRectangles(&input, run, &count);
        SvStatus("%d %s", count, "Shutter selected.");
        // The modal state is lifted while the message box is open and set again before drawing
        // goes on.
        measuringFlag2 = 0;
        shell::ReportModalTool(false);
        // The rectangles stay drawn while the user looks at them to answer.
        const int answer = platform::MessageBox(
            kv::Translate("Have you selected the shutter(s) correctly? (Yes / No / Cancel)"),
            kv::Translate("Selection confirmation"), platform::MB_YESNOCANCEL);
        // The outlines are dropped before the repaint that follows Yes, which would otherwise draw
        // them again.
        if (answer != platform::IDNO) selectionOutlines.clear();
        if (answer == platform::IDNO) {
            measuringFlag2 = 1;
            shell::ReportModalTool(true);
            continue;
        }
        if (answer == platform::IDYES) {
            Invalidate(false);
            UpdateWindow();
            r->parallelogramCount = count;
            // The filter mark is set only if there is a rectangle and its mask could be built, so
            // a failed mask does not count as an applied filter.
            if (count > 0 && BuildParallelogramShutterMask(r)) r->FilterMarks[kFilterCollimation] = 1;
        } else {
            // Rectangles of a cancelled definition must not reach the file.
            std::copy(std::begin(before), std::end(before), r->parallelograms);
            r->parallelogramCount = countBefore;
        }
        break;
    }
    selectionOutlines.clear();
    // By now the record holds the confirmed, the emptied or the restored table, so the keys can be
    // written the same way for every answer.
    document::WriteShutterKeys(r);
    measuringFlag2 = 0;
    UpdateOverview(1);
    shell::ReportModalTool(false);
}

// Takes rectangles from the mouse until the right button is pressed or the table is full. The
// caller's count is both the next free slot and the running number, and it goes up as soon as a
// rectangle is stored.
void CKolvan32View::DrawShutterRectangles(measure::ToolView* input, const ShutterRun& run, int* count) {
    ImageRecord* r = Record();
    // Slot 16 does not exist: a full table draws nothing more.
    if (*count >= kShutterParallelogramCount) return;
    platform::ui::DiscardMouseMessages();
    SvStatus(" %d. %s", *count + 1, "Shutter: Determine first corner");
    int x0 = 0, y0 = 0, m = 0;
    // The position of the press that ends this wait stays in x0 and y0 as the first corner.
    do m = input->NextMouse(&x0, &y0);
    while (m != platform::WM_LBUTTONDOWN && m != platform::WM_RBUTTONDOWN);
    if (m == platform::WM_RBUTTONDOWN) return;
    for (;;) {
        SvStatus("%d. %s", *count + 1, "Shutter: Determine second corner");
        int x1 = x0, y1 = y0;
        bool drawn = false, right = false;
        for (;;) {
            int x = 0, y = 0;
            m = input->NextMouse(&x, &y);
            // The old rubber band has to be removed with the corner it was drawn with, so this
            // comes before x1 and y1 take the new position. The drawn flag keeps the first pass
            // from drawing one instead of removing it.
            if (drawn) SvXorRect(input, x0, y0, x1, y1);
            drawn = false;
            x1 = x, y1 = y;
            if (m == platform::WM_LBUTTONUP || m == platform::WM_RBUTTONDOWN) {
                right = m == platform::WM_RBUTTONDOWN;
                break;
            }
            SvXorRect(input, x0, y0, x1, y1);
            drawn = true;
        }
        // After a click without dragging, the first corner stays at the mouse and the rectangle
        // follows it with no button held, until the next release of the left button or press of
        // the right. A right press here ends without storing.
        if (x1 == x0 || y1 == y0) {
            // No area: start again where the mouse is.
            x0 = x1, y0 = y1;
            if (right) return;
            continue;
        }
        // The outline gets sorted corners, while the record is given the two corners in the order
        // they were drawn.
        SvOutline(this, input, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
        StoreShutterRectangle(r, *count, ShutterImageCoordinate(x0, run.originX, run.scale),
                              ShutterImageCoordinate(y0, run.originY, run.scale),
                              ShutterImageCoordinate(x1, run.originX, run.scale),
                              ShutterImageCoordinate(y1, run.originY, run.scale));
        ++*count;
        // A right press as second corner still stores its rectangle and then ends the drawing.
        if (right || *count >= kShutterParallelogramCount) return;
        SvStatus("%d. %s", *count + 1, "Shutter: Selection -> left mouse button / End -> right mouse button");
        // A left press here is already the first corner of the next rectangle, so the loop goes
        // straight on to the second.
        do m = input->NextMouse(&x0, &y0);
        while (m != platform::WM_LBUTTONDOWN && m != platform::WM_RBUTTONDOWN);
        if (m == platform::WM_RBUTTONDOWN) return;
        SvStatus("%d. %s", *count + 1, "Shutter: Determine first corner");
    }
}

// Reads the field from the record on every call, so it reflects the last StoreFieldFromScreen;
// that method is its counterpart.
FieldRect CKolvan32View::FieldOnScreen(const ShutterRun& run) const {
    const FieldRect f = CollimationRect(Record());
    return FieldRect{ShutterScreenCoordinate(f.left, run.originX, run.scale),
                     ShutterScreenCoordinate(f.top, run.originY, run.scale),
                     ShutterScreenCoordinate(f.right, run.originX, run.scale),
                     ShutterScreenCoordinate(f.bottom, run.originY, run.scale)};
}

void CKolvan32View::StoreFieldFromScreen(const ShutterRun& run, const FieldRect& s) {
    ImageRecord* r = Record();
    StoreCollimationRect(r, FieldRect{ShutterImageCoordinate(s.left, run.originX, run.scale),
                                      ShutterImageCoordinate(s.top, run.originY, run.scale),
                                      ShutterImageCoordinate(s.right, run.originX, run.scale),
                                      ShutterImageCoordinate(s.bottom, run.originY, run.scale)});
    // The order matters: the window limits are computed after the field is stored, and the pixels
    // shown after that, so that the display goes with the new field.
    processing::ComputeRawWindow(r, &r->windowMinimum, &r->windowMaximum);
    ShowChangedPixels(r);
}

void CKolvan32View::DrawFieldOnImage(const ShutterRun& run) {
    // The immediate repaint wipes the figure of the previous pass. The new one is drawn straight
    // onto the window and is not remembered, so a later repaint removes it.
    Invalidate(false);
    UpdateWindow();
    platform::ui::CClientDC dc(this);
    platform::ui::CPen pen(platform::ui::PS_SOLID, 3, kFieldColour);
    platform::ui::CPen* old = dc.SelectObject(&pen);
    SvFieldFigure(dc, FieldOnScreen(run));
    // The pen must not be selected any more when it is destroyed, which happens before the DC
    // goes.
    dc.SelectObject(old);
    if (SvOkBox()) {
        const platform::CRect box(50, 0, 94, 40);
        dc.FillSolidRect(box, kWhite);
        dc.SetTextColor(kOkTextColour);
        dc.SetBkMode(platform::ui::TRANSPARENT);
        const platform::CSize size = dc.GetTextExtent("OK");
        // 72 is the middle of the box from 50 to 94: a text 20 wide starts at 62.
        dc.TextOut(72 - size.cx / 2, 12, "OK");
    }
}

// White in XOR mode inverts the pixels under the figure, so a second call with the same rectangle
// restores them. Calls therefore have to come in pairs around a change of the rectangle.
void CKolvan32View::XorField(const FieldRect& f) {
    platform::ui::CClientDC dc(this);
    platform::ui::CPen pen(platform::ui::PS_SOLID, 3, kWhite);
    platform::ui::CPen* old = dc.SelectObject(&pen);
    const int rop = dc.SetROP2(platform::ui::R2_XORPEN);
    SvFieldFigure(dc, f);
    dc.SetROP2(rop);
    dc.SelectObject(old);
}

// The field's start: the default field, or the choice of what to do with the one there.
// False when the command is to end.
bool CKolvan32View::PrepareFieldEdit(ShutterRun& run) {
    ImageRecord* r = Record();
    if (fieldEdit) {
        if (!CollimationFieldPresent(r, ConstancyTestActive())) SetDefaultCollimationField(r);
        for (const char* w : kShutterWindows)
            if (shell::ToolWindowShown(w)) {
                // Windows that were not open are not noted, so the end of the command does not
                // open them.
                shell::HideToolWindow(w);
                run.hiddenWindows.push_back(w);
            }
        return true;
    }
    shell::SetStatusBarText(kv::Translate("Selection confirmation"));
    const int answer = shell::ControlledOperation ? kShutterChange : static_cast<int>(CShutterChange(this).DoModal());
    if (answer == kShutterDelete) {
        // The value -1 marks a coordinate as not set; OnCopy tests for it as well.
        for (int i : {kZevoX0, kZevoY0, kZevoX1, kZevoY1}) r->collimation[i] = -1;
        r->collimationValid = 0;
        WriteCollimationKeys(r);
    }
    if (answer == kShutterDelete || answer == kShutterCancel || answer == platform::IDCANCEL) {
        // The file is brought up to date even when the command ends here, after Delete has updated
        // the keys.
        SvWriteBlock(r);
        return false;
    }
    if (answer == kShutterChange && !CollimationFieldPresent(r, ConstancyTestActive())) SetDefaultCollimationField(r);
    return true;
}

// Runs the field editing with the polygon layer off, then stores the result in the record, its
// keys and the file. The layer switch is put back on both ways out, also when PrepareFieldEdit
// ends the command.
void CKolvan32View::EditCollimationField(ShutterRun& run) {
    ImageRecord* r = Record();
    shell::ToolWindows.polygonShutter = 0;
    const bool proceed = PrepareFieldEdit(run);
    if (proceed) {
        measure::ui::ViewToolInput input(this);
        // The field counts as absent for just this one repaint. From then on it is valid, even if
        // it was only now set to its default.
        r->collimationValid = 0;
        Invalidate(false);
        UpdateWindow();
        r->collimationValid = 1;
        platform::ui::DiscardMouseMessages();
        shell::SetStatusBarText(kv::Translate("Shift: left mouse button; Stop right mouse button"));
        // Reading the field as a rectangle and storing it back gives the record's values the form
        // StoreCollimationRect writes, whatever they were set from.
        StoreCollimationRect(r, CollimationRect(r));
        processing::ComputeRawWindow(r, &r->windowMinimum, &r->windowMaximum);
        ShowChangedPixels(r);
        SvPartnerClipboard();
        DragCollimationField(&input, run);
        // End of editing.
        if (r->shutterPolygon) r->shutterPolygon[0] = '\0';
        kv::SuffixDelete(r->suffixList, "shutterPolygon");
        SvWriteBlock(r);
        if (shell::OperatingMode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeHandedOverRaw) {
            // These are the limits from the last stored drag, or from the start if nothing was
            // dragged.
            r->savedWindowMinimum = r->windowMinimum;
            r->savedWindowMaximum = r->windowMaximum;
        }
        StoreCollimationRect(r, CollimationRect(r));
        processing::ComputeRawWindow(r, &r->windowMinimum, &r->windowMaximum);
        // The block was written above before these keys were updated, so it is written once more
        // after them.
        WriteCollimationKeys(r);
        kv::SuffixDelete(r->suffixList, "shutterPolygon");
        SvWriteBlock(r);
    }
    shell::ToolWindows.polygonShutter = run.polygonOption;
}

// One pass of the outer loop is one drag: draw the field from the record, wait for a press, follow
// the mouse, store the result. It ends by the OK box where there is one, otherwise by the right
// button.
void CKolvan32View::DragCollimationField(measure::ToolView* input, const ShutterRun& run) {
    for (;;) {
        DrawFieldOnImage(run);
        int x = 0, y = 0;
        unsigned m = 0;
        // With the OK box shown a right press does not end this wait.
        do m = input->NextMouse(&x, &y);
        while (m != platform::WM_LBUTTONDOWN && (m != platform::WM_RBUTTONDOWN || SvOkBox()));
        if (m == platform::WM_RBUTTONDOWN) return;
        if (SvOkBox() && SvInOkBox(x, y)) return;
        FieldRect f = FieldOnScreen(run);
        // This inverts the coloured figure just drawn. The first move inverts it back, so the old
        // position stays visible while the white figure follows the mouse.
        XorField(f);
        const FieldGrab grab = FieldGrabAt(f, x, y);
        bool ended = false;
        for (;;) {
            m = input->NextMouse(&x, &y);
            if (m == platform::WM_LBUTTONUP) {
                // Releasing inside the OK box also ends the editing, but the field is stored
                // first.
                ended = SvOkBox() && SvInOkBox(x, y);
                break;
            }
            // A press that grabbed nothing still waits for its release; the field is then stored
            // unchanged.
            if (m != platform::WM_MOUSEMOVE || grab == kGrabNone) continue;
            XorField(f);
            DragField(&f, grab, x, y);
            XorField(f);
        }
        StoreFieldFromScreen(run, f);
        if (ended) return;
    }
}

void CKolvan32View::ShutterCommonEnd(const ShutterRun& run) {
    ImageRecord* r = Record();
    // Has to come before fieldEdit is cleared below.
    if (r && fieldEdit) {
        r->savedWindowMinimum = r->windowMinimum;
        r->savedWindowMaximum = r->windowMaximum;
    }
    // The rectangle switch is back in place before the pixels are shown, so the picture matches
    // the user's setting again.
    shell::ToolWindows.rectangleShutter = run.parallelogramOption;
    for (const std::string& w : run.hiddenWindows) shell::ShowToolWindow(w);
    if (r) ShowChangedPixels(r);
    Invalidate(false);
    UpdateWindow();
    shell::ShowProgress(100);
    UpdateOverview(1);
    fieldEdit = 0;
    measuringFlag2 = 0;
    // Counterpart of the reload in OnXRayShutter: with the polygon layer on, the images are loaded
    // once more now that the field is final.
    if (r && (shell::ControlledOperation || r->collimationValid) && shell::OperatingMode < shell::kModeXray && run.polygonOption) {
        shell::SuspendArrangement = 1;
        shell::ReloadAllImages();
        shell::SuspendArrangement = 0;
    }
    shell::ReportModalTool(false);
}

// Switches one of two layers. Without a field, outside controlled operation, it is the rectangle
// layer, which needs only a refresh and is kept in the settings file. Otherwise it is the polygon
// layer, which needs all images reloaded and is not written to the settings here.
void CKolvan32View::OnShutterLayer() {
    ImageRecord* r = Record();
    if (!r) return;
    if (!r->collimationValid && !shell::ControlledOperation) {
        shell::ToolWindows.rectangleShutter = !shell::ToolWindows.rectangleShutter;
        // RecordFiltered counts the collimation filter only while this switch is on, so the filter
        // panel is closed with it.
        if (!shell::ToolWindows.rectangleShutter) shell::SendFrameCommand(shell::kFilterPanelCloseCommand);
        kv::IniWriteString("rshutter", "active", shell::ToolWindows.rectangleShutter ? "1" : "0", shell::KolvantoIniPath().c_str());
        shell::PostFlagWord();
        RefreshRawImageDisplays();
        return;
    }
    if (shell::ToolWindows.polygonShutterTools && (shell::OperatingMode < shell::kModeXray || shell::OperatingMode == shell::kModeViewer)) {
        shell::ToolWindows.polygonShutter = !shell::ToolWindows.polygonShutter;
        shell::PostFlagWord();
        shell::QuietClose = 1;
        shell::SuspendArrangement = 1;
        shell::ReloadAllImages();
        OnAllImagesScaled();
        shell::SuspendArrangement = 0;
    }
}

void CKolvan32View::OnUpdateShutterLayer(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->Enable(r && imaging::IsValidImage(r->displayImage));
    // The same choice as in OnShutterLayer, so that the check mark shows the switch the command
    // would change.
    const bool field = r && (r->collimationValid || shell::ControlledOperation);
    ui->SetCheck((field ? shell::ToolWindows.polygonShutter : shell::ToolWindows.rectangleShutter) ? 1 : 0);
}

}  // namespace view::ui
