// The image view's display presets, the original parameters and presentation, and "Hide
// scribor".
#include <algorithm>

#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "imaging/image_display.h"
#include "platform/wait_cursor.h"
#include "shell/command_ids.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/tool_windows.h"
#include "view/area_statistics.h"
#include "view/display_lut.h"
#include "view/display_presets.h"
#include "view/display_render.h"
#include "view/ui/kolvan32_view.h"

namespace view::ui {

using platform::UINT;

// Handles the display commands of the image view: numbered presets, the return to the original
// parameters or presentation, and blanking the scribor frame. The handlers take the shared
// ImageRecord from Record(), change its fields or buffers first, and render and repaint
// afterwards. Commands that change only display parameters end in FinishDisplaySettings, which
// ends the wait cursor, so its caller must have begun it. OnOriginalPresentation resets geometry,
// pixels and palette as well and carries out these closing steps itself.
void CKolvan32View::FinishDisplaySettings() {
    ImageRecord* r = Record();
    ApplyDisplaySettings(r);
    Invalidate(false);
    UpdateOverview(1);
    platform::EndWaitCursor();
    shell::ShowProgress(100);
}

void CKolvan32View::OnIndividualSetting(UINT id) {
    // Command ids are consecutive and presets count from 1: the id two above
    // kIndividualSetting1Command gives n = 3.
    const int n = static_cast<int>(id - shell::kIndividualSetting1Command) + 1;
    const std::string ini = shell::KolvantoIniPath();
    const bool stored = PresetStored(n, ini);
    ImageRecord* r = Record();
    if (!r || !imaging::IsValidImage(r->displayImage)) return;
    // One command both stores and recalls: an empty slot is filled from the record without a
    // repaint, a filled one is read back and applied.
    if (!stored) {
        StorePreset(r, n, ini);
        return;
    }
    platform::BeginWaitCursor();
    ReadPreset(r, n, ini);
    FinishDisplaySettings();
}

void CKolvan32View::OnResetIndividualSetting(UINT id) {
    ResetPreset(static_cast<int>(id - shell::kResetIndividualSetting1Command) + 1, shell::KolvantoIniPath());
}

void CKolvan32View::OnOriginalParameters() {
    ImageRecord* r = Record();
    if (!r || !imaging::IsValidImage(r->displayImage)) return;
    platform::BeginWaitCursor();
    ResetDisplayParameters(r);
    FinishDisplaySettings();
}

// Uses the record unchecked, so the caller must have one. Each mirror handler runs only if its
// flag is set, as it would otherwise mirror an upright image.
void CKolvan32View::ResetPresentationGeometry() {
    ImageRecord* r = Record();
    OnRotation0();
    if (r->verticalMirror) OnMirrorX();
    if (r->horizontalMirror) OnMirrorY();
}

void CKolvan32View::ReloadOriginalPage() {
    ImageRecord* r = Record();
    bool sizeChanged = false;
    // The reload shows the file's own palette.
    r->paletteChanged = 0;
    if (LoadFilePage(r->currentPage, &sizeChanged)) return;
    imaging::ImageHandle copy = 0;
    // A duplicate is shown, so openingCopy remains for the next reload. If duplication fails, the
    // current image stays, because nothing has been deleted yet.
    if (imaging::DuplicateImage(r->openingCopy, &copy) != imaging::kOk || !imaging::IsValidImage(copy)) return;
    imaging::Rect imageRect, deviceRect;
    // Both rectangles must be read before DeleteImage ends the old handle; they then give the copy
    // the same position and section.
    imaging::GetImageRect(r->displayImage, &imageRect);
    imaging::GetDeviceRect(r->displayImage, &deviceRect);
    imaging::DeleteImage(r->displayImage);
    r->displayImage = copy;
    int bits = 0;
    imaging::GetImageSize(copy, &r->width, &r->height, &bits);
    r->bitsPerPixel = bits;
    // Images deeper than 8 bits skip the loop. It stops at the first unreadable entry, and later
    // entries keep their former values.
    for (int i = 0; i < 256 && bits <= 8; ++i) {
        imaging::PaletteEntry e;
        if (imaging::GetPaletteEntry(copy, i, &e) != imaging::kOk) break;
        r->loadedPalette[i] = {e.red, e.green, e.blue};
    }
    imaging::SetImageRect(copy, imageRect);
    imaging::SetDeviceRect(copy, deviceRect);
}

void CKolvan32View::OnOriginalPresentation() {
    ImageRecord* r = Record();
    if (!r || !imaging::IsValidImage(r->displayImage)) return;
    r->displayChanged = 1;
    if (r->tileCount >= 2) {
        OnSingleImagePresentation();
        return;
    }
    platform::BeginWaitCursor();
    // Read before RestoreOriginalRecord works on the record, so the branch follows the kind of
    // image found on entry.
    const bool sixteen = IsSixteenBitSource(r);
    RestoreOriginalRecord(r);
    if (sixteen) {
        // A single 16-bit page keeps its orientation; the pages of a series are shown upright.
        if (r->pageCount > 1) ResetPresentationGeometry();
        ShowChangedWindow(r);
    } else {
        // Geometry goes first: after the reload, the handlers would turn and mirror the fresh
        // page.
        ResetPresentationGeometry();
        ReloadOriginalPage();
    }
    r->paletteChanged = 0;
    std::fill(std::begin(r->FilterMarks), std::end(r->FilterMarks), 0);
    // Contrast and gamma are held in hundredths, so 150 is passed as 1.5; brightness goes through
    // unscaled.
    imaging::SetDisplayAdjustments(r->displayImage, r->contrast / 100.0, r->brightness, r->gamma / 100.0);
    Invalidate(false);
    UpdateOverview(1);
    platform::EndWaitCursor();
    shell::ShowProgress(100);
    if (shell::ToolWindowShown("CShowFilter")) shell::SendFrameCommand(shell::kFilterPanelOpenCommand);
}

void CKolvan32View::OnHideScribor() {
    ImageRecord* r = Record();
    if (!GetDocument() || !r) return;
    r->place[0] = '\0';
    // The frame goes into the first page of the raw values, where the scanner wrote its text.
    std::size_t count = 0;
    if (RawPageValues(r, 0, &count)) BlankScriborFrame(r->rawBuffer, count, r->width, r->height);
    // The filtered values need the same blanking, or the frame would still stand in them. Widening
    // before multiplying keeps 50000 x 50000 from overflowing int.
    if (r->processedBuffer)
        BlankScriborFrame(r->processedBuffer, static_cast<std::size_t>(r->width) * static_cast<std::size_t>(r->height),
                          r->width, r->height);
    r->scriborHidden = 1;
    ShowChangedPixels(r);
    Invalidate(false);
    UpdateWindow();
    OnActivateView(true, this, this);
}

void CKolvan32View::OnUpdateDisplaySetting(platform::CCmdUI* ui) {
    ui->Enable(GetDocument() != nullptr && !shell::ViewerMode);
}

void CKolvan32View::OnUpdateResetIndividualSetting(platform::CCmdUI* ui) {
    ui->Enable(PresetResetEnabled(static_cast<int>(ui->m_nID - shell::kResetIndividualSetting1Command) + 1,
                                  shell::KolvantoIniPath()));
}

// Unlike the display settings above, this command stays enabled in viewer mode.
void CKolvan32View::OnUpdateOriginalPresentation(platform::CCmdUI* ui) { ui->Enable(GetDocument() != nullptr); }

void CKolvan32View::OnUpdateHideScribor(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->Enable(r && r->keysRead && !shell::ViewerMode);
}

}  // namespace view::ui
