// The image window's processing commands: display conversions and palettes, equalisation of
// the whole image and of sections drawn with the mouse, the display filters, the presets, the
// organ filters and the undo of the last recorded step.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "imaging/image.h"
#include "imaging/image_display.h"
#include "imaging/image_filters.h"
#include "platform/message_box.h"
#include "platform/ui/cursors.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "platform/ui/mouse_loop.h"
#include "platform/wait_cursor.h"
#include "platform/window_messages.h"
#include "processing/curve_windows.h"
#include "processing/filter_history.h"
#include "processing/filter_settings.h"
#include "processing/geometry.h"
#include "processing/spatial_filters.h"
#include "processing/ui/org_filter_dialog.h"
#include "processing/ui/processing_commands.h"
#include "processing/view_processing.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/partner_link.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/tool_windows.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "view/ui/kolvan32_view.h"

namespace view::ui {
namespace {

using platform::CRect;
using platform::UINT;
using platform::ui::CDC;

// Runs the processing commands of the image window on the shared ImageRecord. A typical command
// checks the shown image, changes its pixels or palette under a wait cursor, sets displayChanged
// and a filter mark, and repaints through RepaintAfterProcessing. Several also record a history
// step, from which OnCancelLastEditing rebuilds the image by restoring the unprocessed state and
// replaying all steps but the last. Raw steps must be rendered before display steps are replayed,
// since rendering replaces the shown pixels. Section equalisation is modal and reads the mouse in
// its own loop until the right button ends it.
constexpr int kSectionCursor = 279;

bool ShownValid(const ImageRecord* r) { return r && imaging::IsValidImage(r->displayImage); }

// The kinds whose display image is rendered from the record's data through the display table.
bool RenderedThroughTable(const ImageRecord* r) {
    return r->xray || r->has8BitPlane || r->has16BitPlane || r->has24BitPlane;
}

// Tiled presentations are excluded; UnsharpPreset then filters the display image and not the
// 16-bit values.
bool SixteenBitImage(const ImageRecord* r) { return (r->xray || r->has16BitPlane) && r->tileCount == 1; }

// An invalid handle is ignored, so callers may pass a scaledCopy that does not exist.
void PutPalette(imaging::ImageHandle image, const RgbEntry (&palette)[256]) {
    if (!imaging::IsValidImage(image)) return;
    for (int i = 0; i < 256; ++i)
        imaging::SetPaletteEntry(image, i, imaging::PaletteEntry{palette[i].red, palette[i].green, palette[i].blue});
}

// While a palette of the user's is in force, the display operations work on the loaded grey
// values: the loaded palette goes in first and the current one back afterwards.
class OwnPaletteScope {
public:
    // Pass withCopy as true when the operation also changes scaledCopy; otherwise the copy keeps
    // its palette throughout.
    OwnPaletteScope(ImageRecord* r, bool withCopy) : r_(r), withCopy_(withCopy) { Put(r_->loadedPalette); }
    ~OwnPaletteScope() { Put(r_->currentPalette); }
    OwnPaletteScope(const OwnPaletteScope&) = delete;
    OwnPaletteScope& operator=(const OwnPaletteScope&) = delete;

private:
    void Put(const RgbEntry (&palette)[256]) {
        // The flag is tested on entry and again on exit, so the operation inside the scope must
        // not change ownPalette, or the two palette changes no longer pair up.
        if (!r_->ownPalette) return;
        // The handle is read from the record each time, so the current palette also reaches an
        // image that replaced the old one inside the scope.
        PutPalette(r_->displayImage, palette);
        if (withCopy_) PutPalette(r_->scaledCopy, palette);
    }
    ImageRecord* r_;
    bool withCopy_;
};

// Runs an operation on the shown image and, where valid, on its scaled copy.
template <typename Operation>
void OnBoth(ImageRecord* r, Operation operation) {
    // The shown image is not checked here; callers have tested it with ShownValid.
    operation(r->displayImage);
    if (imaging::IsValidImage(r->scaledCopy)) operation(r->scaledCopy);
}

void SetStatus(const char* text) { shell::SetStatusBarText(kv::Translate(text)); }

}  // namespace

// Clearing harmonised has an effect on undo: OnCancelLastEditing then removes a recorded step and
// no longer takes back a ROI harmonisation. UpdateWindow paints at once, before the overview is
// brought up to date.
void CKolvan32View::RepaintAfterProcessing(bool overview) {
    // What a processing command shows is no harmonised image any more.
    if (ImageRecord* r = Record()) r->harmonised = 0;
    Invalidate(false);
    UpdateWindow();
    if (overview) UpdateOverview(1);
}

// ---- enabling ----

void CKolvan32View::OnUpdateGreyImageCommand(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->Enable(r && r->greyFlag);
}

void CKolvan32View::OnUpdateAlwaysEnabled(platform::CCmdUI* ui) { ui->Enable(true); }

void CKolvan32View::OnUpdateEightBitCommand(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->Enable(r && r->bitsPerPixel == 8);
}

void CKolvan32View::OnUpdateGradientIncrease(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->Enable(r && r->bitsPerPixel == 8 && imaging::IsGreyImage(r->displayImage));
}

void CKolvan32View::OnUpdateImageImprovement(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->Enable(r && (r->xray || r->has16BitPlane));
}

void CKolvan32View::OnUpdateOrganFilter(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->Enable(r && r->rawBuffer);
}

void CKolvan32View::OnUpdateCancelLastEditing(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    // The && binds before the ?:, so the acquisition record is used only when mirroring is on and
    // pVData is set; otherwise the shown record is read.
    const ImageRecord* source = processing::HistoryMirroredToAcquisition() && shell::pVData ? shell::pVData : r;
    // The acquisition record is read under the shown page's key, as the commands write it.
    std::string history;
    if (r && source) {
        // Zero-filled, so that a record without a suffix list yields an empty history.
        char text[processing::kFilterHistorySize] = {};
        if (source->suffixList)
            kv::SuffixGet(source->suffixList, processing::HistoryKey(r).c_str(), text, sizeof text);
        history = text;
    }
    // A ROI harmonisation can be undone even with no step recorded, matching the test in
    // OnCancelLastEditing.
    ui->Enable(!history.empty() || (r && r->harmonised));
}

// ---- display image commands ----

void CKolvan32View::OnHistogramAlignmentTotal() {
    ImageRecord* r = Record();
    if (!ShownValid(r)) return;
    {
        platform::WaitCursorScope wait;
        // Declared after the wait cursor and therefore destroyed before it. The enclosing block
        // ends ahead of the repaint, so the user's palette is back when the window is painted.
        OwnPaletteScope palette(r, false);
        imaging::EqualizeHistogram(r->displayImage);
    }
    r->displayChanged = 1;
    processing::RecordHistoryStep(r, "#HSG", "11020");
    r->FilterMarks[kFilterHistogramEqualisation] = 1;
    RepaintAfterProcessing(true);
}

void CKolvan32View::OnNegative() {
    ImageRecord* r = Record();
    if (!ShownValid(r)) return;
    {
        platform::WaitCursorScope wait;
        OnBoth(r, [](imaging::ImageHandle image) { imaging::InvertImage(image); });
    }
    // Inverting twice gives the first image again, so the flag toggles with each run.
    r->negative = !r->negative;
    r->displayChanged = 1;
    shell::ShowProgress(100);
    r->FilterMarks[kFilterPalette] = 1;
    RepaintAfterProcessing(true);
}

void CKolvan32View::OnGreyValue() {
    ImageRecord* r = Record();
    if (!ShownValid(r)) return;
    platform::WaitCursorScope wait;
    // Images below 4 bits per pixel are left unchanged.
    if (r->bitsPerPixel < 4) return;
    // The conversion leaves an 8-bit grey image whatever the depth was.
    OnBoth(r, [](imaging::ImageHandle image) { imaging::ConvertToGrey(image); });
    int width = 0, height = 0, bits = 0;
    if (imaging::GetImageSize(r->displayImage, &width, &height, &bits) == imaging::kOk) r->bitsPerPixel = bits;
    // Depends on the depth read back just above. A 24-bit image that comes back as 8-bit grey sets
    // the flag, which in turn lets the sharpness and median filters work.
    r->greyFlag = r->bitsPerPixel == 8 && imaging::IsGreyImage(r->displayImage);
    r->displayChanged = 1;
    RepaintAfterProcessing(true);
}

void CKolvan32View::OnPaletteCommand(UINT id) {
    ImageRecord* r = Record();
    RgbEntry table[256];
    // The table has no initial values, so it may be used only after PaletteTable has succeeded.
    if (!ShownValid(r) || !processing::PaletteTable(id, table)) return;
    // Kept in the record because OwnPaletteScope puts this palette back after later operations;
    // ownPalette, set below, switches that scope on.
    std::copy(std::begin(table), std::end(table), r->currentPalette);
    OnBoth(r, [&table](imaging::ImageHandle image) {
        PutPalette(image, table);
        imaging::RefreshDisplay(image);
    });
    r->ownPalette = 1;
    r->FilterMarks[kFilterPalette] = 1;
    r->displayChanged = 1;
    RepaintAfterProcessing(true);
}

void CKolvan32View::OnGradientIncrease() {
    ImageRecord* r = Record();
    if (!ShownValid(r)) return;
    if (r->bitsPerPixel == 8 && imaging::IsGreyImage(r->displayImage)) {
        platform::WaitCursorScope wait;
        imaging::GradientIncrease(r->displayImage, 8);
        r->displayChanged = 1;
    }
    shell::ShowProgress(100);
    RepaintAfterProcessing(true);
}

void CKolvan32View::OnSharpnessFilter() {
    ImageRecord* r = Record();
    if (!ShownValid(r)) return;
    if (r->greyFlag) {
        platform::WaitCursorScope wait;
        // True because OnBoth sharpens the scaled copy too, which then needs the loaded grey
        // palette as well.
        OwnPaletteScope palette(r, true);
        OnBoth(r, [](imaging::ImageHandle image) { imaging::SharpenImage(image, 4); });
        r->displayChanged = 1;
    }
    shell::ShowProgress(100);
    processing::RecordHistoryStep(r, "#SHP", "12253");
    r->FilterMarks[kFilterSharpen] = 1;
    RepaintAfterProcessing(true);
}

void CKolvan32View::OnMedianFilter() {
    ImageRecord* r = Record();
    if (!ShownValid(r)) return;
    if (r->greyFlag) {
        platform::WaitCursorScope wait;
        OwnPaletteScope palette(r, false);
        imaging::MedianFilter(r->displayImage, 3, 3);
        r->displayChanged = 1;
    }
    shell::ShowProgress(100);
    processing::RecordHistoryStep(r, "#MDD", "12256");
    r->FilterMarks[kFilterMedian] = 1;
    RepaintAfterProcessing(true);
}

void CKolvan32View::OnThoraxImage() {
    ImageRecord* r = Record();
    if (!ShownValid(r)) return;
    r->displayChanged = 1;
    {
        platform::WaitCursorScope wait;
        OwnPaletteScope palette(r, false);
        processing::HarmonizeDisplay(r);
    }
    if (SixteenBitImage(r)) processing::MarkCurveWindowsStale();
    RepaintAfterProcessing(true);
    processing::RecordHistoryStep(r, "#THO", "12255");
    r->FilterMarks[kFilterHistogramEqualisation] = 1;
}

// Shared by the bone and soft tissue commands, which differ in their ini keys and defaults: kernel
// 1.0 with multiplier 0.50 for bone, 10.0 with 0.80 for soft tissue.
void CKolvan32View::UnsharpPreset(bool bone) {
    ImageRecord* r = Record();
    if (!ShownValid(r)) return;
    if (bone) r->displayChanged = 1;
    const int handle = kv::IniOpen(shell::MedfilterIniPath().c_str());
    const double kernel = processing::ReadFilterDecimal(handle, "umask", bone ? "kern_m1" : "kern_m2", bone ? "1.0" : "10.0");
    const double multiplier =
        processing::ReadFilterDecimal(handle, "umask", bone ? "multi1" : "multi2", bone ? "0.50" : "0.80");
    if (handle >= 0) kv::IniClose(handle);
    {
        platform::WaitCursorScope wait;
        OwnPaletteScope palette(r, false);
        if (SixteenBitImage(r)) {
            // The corners are inclusive: a width of 2000 gives columns 0 to 1999. This branch
            // filters the record's values, so the shown image must be rendered from them
            // afterwards.
            processing::UnsharpMask(r, kernel, multiplier, 0, 0, r->width - 1, r->height - 1);
            view::ShowChangedPixels(r);
            processing::MarkCurveWindowsStale();
        } else {
            // Filters the shown image directly and passes the handle by address, so no rendering
            // follows.
            processing::UnsharpMaskDisplay(&r->displayImage, kernel, multiplier, 0, 0, r->width - 1, r->height - 1);
        }
    }
    char step[64];
    // Each number is padded to at least five characters with two decimals: kernel 1.0 and
    // multiplier 0.5 give "#USM01.0000.50".
    std::snprintf(step, sizeof step, "#USM%05.2f%05.2f", kernel, multiplier);
    processing::RecordPresetStep(r, step);
    RepaintAfterProcessing(true);
    shell::ShowProgress(100);
    r->FilterMarks[kFilterUnsharpMask] = 1;
}

void CKolvan32View::OnBoneImage() { UnsharpPreset(true); }

void CKolvan32View::OnSoftTissueImage() { UnsharpPreset(false); }

void CKolvan32View::OnImageImprovement() {
    ImageRecord* r = Record();
    if (!ShownValid(r)) return;
    {
        platform::WaitCursorScope wait;
        processing::ImageImprovement(r);
        // The window is opened to the full range only after ImageImprovement has run, so
        // largestPixelValue is the one it left behind; ShowChangedWindow then renders with these
        // limits.
        r->windowMinimum = 0;
        r->windowMaximum = r->largestPixelValue;
        view::ShowChangedWindow(r);
    }
    RepaintAfterProcessing(true);
    processing::MarkCurveWindowsStale();
    shell::ShowProgress(100);
    r->FilterMarks[kFilterSpecial] = 1;
}

// ---- section equalisation (a modal mouse tool) ----

bool CKolvan32View::DragSection(CDC& dc, int* x0, int* y0) {
    // Follows the mouse from the first corner to the release. False ends the whole tool; true lets
    // the caller wait for another section. The corner is passed by pointer because a release
    // without area moves it.
    SetStatus("HISTOGRAM ALIGNMENT: Determine second corner");
    // The pointers are captured, not the coordinates, so the band starts from the new corner once
    // that has moved.
    const auto band = [&dc, x0, y0](int x, int y) {
        dc.MoveTo(*x0, *y0);
        dc.LineTo(x, *y0);
        dc.LineTo(x, y);
        dc.LineTo(*x0, y);
        dc.LineTo(*x0, *y0);
    };
    for (;;) {
        int x = *x0, y = *y0;
        const UINT message = platform::ui::GetNextMouseMessage(this, &x, &y);
        if (message == platform::WM_RBUTTONDOWN) return false;
        if (message == platform::WM_LBUTTONUP) {
            // Both coordinates must differ: from (10, 20) to (10, 80) there is no width, so the
            // drag goes on from (10, 80).
            if (x != *x0 && y != *y0) return ApplySection(*x0, *y0, x, y);
            // A line has no area: the release point starts the section anew.
            *x0 = x;
            *y0 = y;
            continue;
        }
        // The caller has selected an XOR pen, so drawing the same outline twice restores the
        // pixels. Both calls need identical coordinates and no exit between them, or a band stays
        // on the screen.
        band(x, y);
        platform::ui::WaitForMouseInput();
        band(x, y);
    }
}

// Maps the window corners to image pixels and equalises that section. The result tells the tool
// whether to go on: a section outside the image counts as true, a failed equalisation as false.
bool CKolvan32View::ApplySection(int x0, int y0, int x1, int y1) {
    ImageRecord* r = Record();
    CRect frameClient;
    GetClientRect(&frameClient);
    if (platform::ui::CMDIChildWnd* frame = GetParentFrame()) frame->GetClientRect(&frameClient);
    // A fitted image takes its scale from the client width of the parent frame, or of the view if
    // there is no frame: 799 + 1 over an image width of 1600 gives 0.5.
    const double scale = r->fitFlag ? static_cast<double>(frameClient.Width() + 1) / r->width : r->zoom;
    imaging::Rect origin;
    imaging::GetImageRect(r->displayImage, &origin);
    processing::ImageSection section;
    // Corners outside the image are taken at its edge; a section without pixels is not applied.
    if (!processing::MapSection(x0, y0, x1, y1, scale, origin.left, origin.top, r->width, r->height, &section))
        return true;
    // The step is built from the mapped section and not from the window corners, so it does not
    // depend on the zoom in use.
    processing::RecordHistoryStep(r, processing::SectionStep(section).c_str(), "12254");
    bool ran = false;
    {
        platform::WaitCursorScope wait;
        OwnPaletteScope palette(r, false);
        ran = processing::EqualizeDisplaySection(r->displayImage, section.left, section.top, section.right,
                                                 section.bottom);
    }
    r->displayChanged = 1;
    // Painted here because the modal loop is still running and the closing repaint comes only when
    // the tool ends.
    Invalidate(false);
    UpdateWindow();
    return ran;
}

void CKolvan32View::OnHistogramAlignmentSection() {
    ImageRecord* r = Record();
    if (!ShownValid(r) || shell::ViewerMode) return;
    r->displayChanged = 1;
    // The view's bypass flag: the main frame passes every command on and the view's own click
    // handlers stay idle while the tool reads the mouse; the measuring flag keeps the tool's
    // cursor.
    measuringFlag = measuringFlag2 = 1;
    // Remembers whether a cursor was really set, since RestoreCursor may run only in that case.
    const bool ownCursor = shell::Screen.messcurs && platform::ui::SetToolCursor(this, kSectionCursor);
    shell::ReportModalTool(true);
    {
        platform::ui::CClientDC dc(this);
        platform::ui::CPen pen(platform::ui::PS_SOLID, 1, platform::RGB(255, 255, 255));
        platform::ui::CPen* old = dc.SelectObject(&pen);
        const int rop = dc.SetROP2(platform::ui::R2_XORPEN);
        SetStatus("HISTOGRAM ALIGNMENT: Determine first corner");
        int x = 0, y = 0;
        UINT message = 0;
        // Other mouse messages are discarded until a button goes down; the left one leaves the
        // first corner in x and y.
        while ((message = platform::ui::GetNextMouseMessage(this, &x, &y)) != platform::WM_LBUTTONDOWN &&
               message != platform::WM_RBUTTONDOWN) {
        }
        // Each pass needs a left click and a DragSection that returned true. A right click in
        // either waiting loop ends the tool.
        while (message == platform::WM_LBUTTONDOWN && DragSection(dc, &x, &y)) {
            SetStatus("HISTOGRAM ALIGNMENT: new -> left mouse button / End -> right mouse button");
            while ((message = platform::ui::GetNextMouseMessage(this, &x, &y)) != platform::WM_LBUTTONDOWN &&
                   message != platform::WM_RBUTTONDOWN) {
            }
            if (message == platform::WM_LBUTTONDOWN) SetStatus("HISTOGRAM ALIGNMENT: Determine first corner");
        }
        dc.SetROP2(rop);
        // The pen is destroyed before dc, as locals go in reverse order, so the old pen must be
        // selected back first.
        dc.SelectObject(old);
    }
    if (ownCursor) platform::ui::RestoreCursor();
    Invalidate(false);
    UpdateWindow();
    measuringFlag = measuringFlag2 = 0;
    shell::ReportModalTool(false);
    // Cleared by hand because this command repaints without RepaintAfterProcessing.
    r->harmonised = 0;
    UpdateOverview(1);
    shell::ShowProgress(100);
    r->FilterMarks[kFilterHistogramEqualisation] = 1;
}

// ---- organ filters ----

void CKolvan32View::OnOrganFilter() { RunOrganFilter(-1, true); }

// Filters count from 1: kOrganFilterBonesCommand itself gives 1, the next id 2.
void CKolvan32View::OnOrganFilterShortcut(UINT id) { RunOrganFilter(static_cast<int>(id - shell::kOrganFilterBonesCommand) + 1, false); }

// Starts the organ filter from the original presentation but under the window now in force. With
// the dialog, n is replaced by the user's choice, so the -1 from OnOrganFilter is never applied.
void CKolvan32View::RunOrganFilter(int n, bool withDialog) {
    ImageRecord* r = Record();
    if (!r || !r->rawBuffer) return;
    if (withDialog) {
        processing::ui::COrgFilter dialog;
        dialog.record = r;
        if (dialog.DoModal() != platform::IDOK) {
            // After Cancel the image is rendered again from the record, and no filter is applied.
            view::ShowChangedPixels(r);
            processing::MarkCurveWindowsStale();
            RepaintAfterProcessing(false);
            return;
        }
        n = dialog.choice;
    } else {
        // The record owns this buffer. The pointer is cleared at once, because other code tests it
        // to see whether filtered values exist.
        std::free(r->processedBuffer);
        r->processedBuffer = nullptr;
    }
    // OnOriginalPresentation restores the original record, so the window and curve are saved
    // around it and put back before ApplyOrganFilter runs.
    const std::int32_t minimum = r->windowMinimum, maximum = r->windowMaximum;
    const std::uint16_t shift = r->shift, slope = r->slope;
    const std::uint8_t curve = r->curveType;
    OnOriginalPresentation();
    r->windowMinimum = minimum;
    r->windowMaximum = maximum;
    r->shift = shift;
    r->slope = slope;
    r->curveType = curve;
    r->harmonised = 0;
    processing::ApplyOrganFilter(r, n);
    processing::MarkCurveWindowsStale();
    RepaintAfterProcessing(false);
}

// ---- undo ----

void CKolvan32View::OnCancelLastEditing() {
    ImageRecord* r = Record();
    if (!r) return;
    const std::string history = processing::ReadHistory(r);
    // A ROI harmonisation is no step of the history: taking it back shows every recorded step
    // again, under the window in force before it.
    const bool harmonisation = r->harmonised != 0;
    if (history.empty() && !harmonisation) return;
    // Earlier filter results must go before the image is restored and rendered, as the remaining
    // steps start again from the unfiltered values.
    std::free(r->processedBuffer);
    r->processedBuffer = nullptr;
    r->harmonised = 0;
    if (harmonisation) {
        r->windowMinimum = windowBeforeRoi_.minimum;
        r->windowMaximum = windowBeforeRoi_.maximum;
        r->shift = windowBeforeRoi_.shift;
        r->slope = windowBeforeRoi_.slope;
        r->curveType = windowBeforeRoi_.curveType;
    }
    // With #HSG and then #SHP recorded, only #HSG is replayed. After a harmonisation both are,
    // since the history never held it.
    const std::string text = harmonisation ? history : processing::WithoutLastStep(history);
    // Cleared here as well because RestoreUnprocessedImage returns early for tiled images, before
    // its own clearing of the marks.
    for (int mark : {kFilterSpecial, kFilterHistogramEqualisation, kFilterMedian, kFilterUnsharpMask, kFilterSharpen,
                     kFilterPalette})
        r->FilterMarks[mark] = 0;
    RestoreUnprocessedImage();
    processing::ApplyFilterHistory(r, text.c_str(), 0);
    // The raw steps are rendered before the display steps replay on the shown image: a render
    // after them would put the unfiltered image back.
    view::ShowChangedWindow(r);
    processing::ApplyDisplayFilterHistory(r, text.c_str());
    // Written back only when a step was removed; taking back a harmonisation leaves the stored
    // history as it is.
    if (!harmonisation) processing::StoreHistory(r, text, processing::HistoryMirroredToAcquisition());
    processing::MarkCurveWindowsStale();
    RepaintAfterProcessing(false);
}

void CKolvan32View::RestoreUnprocessedImage() {
    ImageRecord* r = Record();
    if (!ShownValid(r)) return;
    // Saved before the orientation is undone below, so that the same rotation and mirroring can be
    // applied to the reloaded page.
    const int angle = r->rotation, vertical = r->verticalMirror, horizontal = r->horizontalMirror;
    r->displayChanged = 1;
    if (r->tileCount >= 2) {
        OnSingleImagePresentation();
        return;
    }
    {
        platform::WaitCursorScope wait;
        if (RenderedThroughTable(r)) {
            PutPalette(r->displayImage, r->loadedPalette);
            PutPalette(r->scaledCopy, r->loadedPalette);
            // These kinds are rendered anew from the record's data, so neither a reload from the
            // file nor a change of orientation is needed.
            view::ShowChangedWindow(r);
        } else {
            processing::RotateImageTo0(r, 1);
            if (r->verticalMirror) processing::FlipImageVertical(r, 1);
            if (r->horizontalMirror) processing::FlipImageHorizontal(r, 1);
            imaging::Rect imageRect, deviceRect;
            imaging::GetImageRect(r->displayImage, &imageRect);
            imaging::GetDeviceRect(r->displayImage, &deviceRect);
            bool sizeChanged = false;
            // The opening copy serves only when the page cannot be loaded. If that fails too, the
            // current image stays and still gets its orientation back below.
            if (!LoadFilePage(r->currentPage, &sizeChanged) && imaging::IsValidImage(r->openingCopy)) {
                imaging::ImageHandle copy = 0;
                if (imaging::DuplicateImage(r->openingCopy, &copy) == imaging::kOk) {
                    imaging::DeleteImage(r->displayImage);
                    r->displayImage = copy;
                }
            }
            if (angle == 90) processing::RotateImageTo90(r, 1);
            if (angle == 180) processing::RotateImageTo180(r, 1);
            if (angle == 270) processing::RotateImageTo270(r, 1);
            if (vertical) processing::FlipImageVertical(r, 1);
            if (horizontal) processing::FlipImageHorizontal(r, 1);
            // Read after the rotation, because 90 and 270 degrees swap the sides: 2000 x 1500
            // becomes 1500 x 2000.
            int width = 0, height = 0, bits = 0;
            if (imaging::GetImageSize(r->displayImage, &width, &height, &bits) == imaging::kOk) {
                r->width = width;
                r->height = height;
                r->bitsPerPixel = bits;
            }
            for (int i = 0; i < 256; ++i) {
                // Zeroed for each entry, so one that cannot be read becomes black and does not
                // repeat the entry before it.
                imaging::PaletteEntry e{};
                imaging::GetPaletteEntry(r->displayImage, i, &e);
                r->loadedPalette[i] = r->currentPalette[i] = RgbEntry{e.red, e.green, e.blue};
            }
            imaging::SetImageRect(r->displayImage, imageRect);
            imaging::SetDeviceRect(r->displayImage, deviceRect);
            FitFrameToImage(0);
        }
        // The loaded palette is in force again, so OwnPaletteScope must no longer exchange
        // palettes.
        r->ownPalette = 0;
        r->harmonised = 0;
        std::fill(std::begin(r->FilterMarks), std::end(r->FilterMarks), 0);
        imaging::SetDisplayAdjustments(r->displayImage, r->contrast / 100.0, r->brightness, r->gamma / 100.0);
        RepaintAfterProcessing(true);
    }
    shell::ShowProgress(100);
    processing::MarkCurveWindowsStale();
    // Sent only if the panel is already shown, so undoing does not open a closed one.
    if (shell::ToolWindowShown("CShowFilter")) shell::SendFrameCommand(shell::kFilterPanelOpenCommand);
}

}  // namespace view::ui
