// The pages of an image window: page stepping and deviation offsets on the frame's scroll bars,
// single and collage presentation, the cine and the view's other timers, synchronised browsing
// and the previous and next image window.
#include "view/ui/series_presentation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "dicom/dicom_load.h"
#include "document/display_services.h"
#include "document/own_formats.h"
#include "imaging/image.h"
#include "imaging/image_file.h"
#include "platform/message_box.h"
#include "platform/ui/frames.h"
#include "platform/wait_cursor.h"
#include "processing/collage_image.h"
#include "processing/filter_history.h"
#include "processing/geometry.h"
#include "shell/frame_commands.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/view_flags.h"
#include "shell/window_arrangement.h"
#include "view/deviation_image.h"
#include "view/display_lut.h"
#include "view/display_render.h"
#include "view/document_display.h"
#include "view/ui/kolvan32_view.h"
#include "view/view_titles.h"

namespace view::ui {

using platform::UINT;

namespace {

// Decides how a page is brought up: with a plane it is rendered again through ShowChangedPixels,
// without one LoadFilePage decodes it from the file's bytes.
bool SeriesHasPixelPlane(const ImageRecord* r) { return r->has8BitPlane || r->has16BitPlane || r->has24BitPlane; }

// Undoes rotation and both mirrorings (rewriting the annotations); true when any was set.
bool UndoPageTransforms(ImageRecord* r) {
    // Sampled first, because the calls below undo the very state the answer rests on. Each flip is
    // a toggle, so it runs only when its mirroring is set.
    const bool transformed = r->rotation != 0 || r->verticalMirror || r->horizontalMirror;
    processing::RotateImageTo0(r, 1);
    if (r->verticalMirror) processing::FlipImageVertical(r, 1);
    if (r->horizontalMirror) processing::FlipImageHorizontal(r, 1);
    return transformed;
}

// The page's processing history and annotation from the suffix (keys read only).
void ReadPageKeys(ImageRecord* r, char* history, std::size_t size) {
    // Emptied before the early return, so callers can test history[0] even when there is no
    // suffix. The two keys are numbered differently: page 7 reads FILTER7 but WM007.
    history[0] = '\0';
    if (!r->keysRead || !r->suffixList) return;
    char key[16];
    std::snprintf(key, sizeof key, "FILTER%d", r->currentPage);
    kv::SuffixGet(r->suffixList, key, history, size);
    std::snprintf(key, sizeof key, "WM%03d", r->currentPage);
    kv::SuffixGet(r->suffixList, key, r->pageAnnotation, sizeof r->pageAnnotation);
}

// The pointer is nulled after the free, so calling this again for the same record does no harm.
void FreeProcessedBuffer(ImageRecord* r) {
    std::free(r->processedBuffer);
    r->processedBuffer = nullptr;
    r->harmonised = 0;  // a page's ROI harmonisation leaves with it
}

// A fifth of the bar's positions, at least 1: a range of 0 to 49 steps by 10, while 0 to 2 gives 3
// / 5 = 0 and is raised to 1.
int PageStep(int minimum, int maximum) { return std::max(1, (maximum - minimum + 1) / 5); }

}  // namespace

// NaN, infinite, non-positive and huge intervals become 200 ms before the cast, which is undefined
// for values that do not fit. An interval of 0.4 passes the test, truncates to 0 and is raised to
// 1.
unsigned CinePeriodMs(double interval) {
    if (!std::isfinite(interval) || interval <= 0 || interval > 1e9) interval = 200.0;
    return std::max(static_cast<unsigned>(interval), 1u);
}

// The command reports no result and goes back to single images when it fails, so the tile count
// tells the outcome. A collage that was already shown also gives true.
bool ShowCollagePresentation(CKolvan32View* view) {
    if (!view || !view->Record()) return false;
    view->OnCollagePresentation();
    return view->Record()->tileCount > 1;
}

// ---- titles ----

void CKolvan32View::ApplyPageTitles() {
    // Both titles are built from the record as it stands, so callers set currentPage first and
    // call this again when a page is taken back.
    CKolvan32Doc* doc = GetDocument();
    if (!doc) return;
    ImageRecord& r = doc->record;
    doc->SetTitleLine(TitleLine(&r, ZoomTitle(&r)));
    // The tomography mode's frames have no caption: the main window title shows the page.
    if (r.keysRead && shell::TomographyLayout && activationState) document::SetMainWindowTitleUtf8(TomographyMainTitle(&r, ZoomTitle(&r)));
}

// ---- page loading ----

bool CKolvan32View::LoadFilePage(int page, bool* sizeChanged) {
    // Replaces the display image by a page decoded from the file's bytes in memory. The old image
    // is deleted only after the new one has been loaded and measured, so on false the record is
    // unchanged and the caller can stay on its page.
    ImageRecord* r = Record();
    *sizeChanged = false;
    if (!r->fileData || r->dataLength <= 0) return false;
    imaging::ImageHandle loaded = 0;
    // The smaller of the two recorded lengths is used, so the loader is not told of more bytes
    // than either allows.
    const std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(r->dataLength, r->fileDataSize));
    // The record counts pages from 0 and LoadPage from 1, so page 4 is asked for as 5.
    if (imaging::LoadPage(r->fileData, size, page + 1, &loaded) != imaging::kOk || !imaging::IsValidImage(loaded))
        return false;
    int width = 0, height = 0, bits = 0;
    if (imaging::GetImageSize(loaded, &width, &height, &bits) != imaging::kOk || width < 1 || height < 1) {
        imaging::DeleteImage(loaded);
        return false;
    }
    // Read from the old image before it is deleted; they are handed to the new one below if the
    // size is the same.
    imaging::Rect imageRect, deviceRect;
    imaging::GetImageRect(r->displayImage, &imageRect);
    imaging::GetDeviceRect(r->displayImage, &deviceRect);
    if (imaging::IsValidImage(r->displayImage)) imaging::DeleteImage(r->displayImage);
    r->displayImage = loaded;
    char value[kRecordPathSize] = {};
    char key[16];
    std::snprintf(key, sizeof key, "DATA%03d", page);
    // Six characters from offset 14 hold the pixel size in tenths, so shorter values are not used:
    // "001250" gives 125.0. The zeroed 8-byte buffer keeps the copy terminated. Without such a
    // value the size comes from the image itself.
    if (r->suffixList && kv::SuffixGet(r->suffixList, key, value, sizeof value) > 0 && std::strlen(value) > 14) {
        char digits[8] = {};
        std::memcpy(digits, value + 14, 6);
        r->pixelSize = std::atof(digits) / 10.0;
    } else {
        r->pixelSize = document::GetImagePixelSizeUm(loaded);
    }
    *sizeChanged = width != r->width || height != r->height;
    r->width = width;
    r->height = height;
    r->bitsPerPixel = bits;
    if (bits <= 8) {
        // The page's own palette is kept in loadedPalette before a changed palette is laid over
        // it; the loop ends at the first entry the image does not give.
        for (int i = 0; i < 256; ++i) {
            imaging::PaletteEntry e;
            if (imaging::GetPaletteEntry(loaded, i, &e) != imaging::kOk) break;
            r->loadedPalette[i] = {e.red, e.green, e.blue};
        }
        // The changed palette belongs to the view, not to one page, so it is applied to each 8-bit
        // page loaded.
        if (bits == 8 && r->paletteChanged)
            for (int i = 0; i < 256; ++i)
                imaging::SetPaletteEntry(loaded, i, {r->currentPalette[i].red, r->currentPalette[i].green,
                                                     r->currentPalette[i].blue});
    }
    // The old rectangles suit only an image of the same size. After a size change the callers fit
    // the frame anew.
    if (!*sizeChanged) {
        imaging::SetImageRect(loaded, imageRect);
        imaging::SetDeviceRect(loaded, deviceRect);
    }
    return true;
}

// ---- scroll bars ----

void CKolvan32View::OnVScroll(UINT code, UINT pos, platform::ui::CWnd*) {
    ImageRecord* r = Record();
    // While the cine runs, its timer moves the same bar and page, so the user's scrolling is
    // ignored.
    if (!r || cineRunning) return;
    // The low 16 bits are taken as signed: 65534 means -2, which a bar with a range below zero
    // needs.
    const int position = static_cast<std::int16_t>(pos & 0xFFFF);
    // A deviation image takes the vertical bar for its offset, even when the record has several
    // pages.
    if (r->deviationImage) StepDeviation(platform::SB_VERT, code, position);
    else if (r->pageCount >= 2) StepPages(code, position);
}

void CKolvan32View::OnHScroll(UINT code, UINT pos, platform::ui::CWnd*) {
    ImageRecord* r = Record();
    // Pages are on the vertical bar alone, so without a deviation image there is nothing to scroll
    // here.
    if (!r || cineRunning || !r->deviationImage) return;
    StepDeviation(platform::SB_HORZ, code, static_cast<std::int16_t>(pos & 0xFFFF));
}

// Moves one offset of the deviation image, vertical or horizontal, by a scroll-bar step and
// rebuilds the image from it.
void CKolvan32View::StepDeviation(int bar, UINT code, int position) {
    ImageRecord* r = Record();
    platform::ui::CMDIChildWnd* frame = GetParentFrame();
    if (!frame) return;
    r->displayChanged = 1;
    // The offsets apply to the image as stored, so rotation and mirroring go first. Undoing a
    // rotation can change the image's shape, hence the new fit.
    if (UndoPageTransforms(r)) FitFrameToImage(shell::LockMaximize);
    int minimum = 0, maximum = 0;
    frame->GetScrollRange(bar, &minimum, &maximum);
    const int at = frame->GetScrollPos(bar);
    // A reference lets one switch serve both axes and write straight into the record.
    std::int32_t& offset = bar == platform::SB_VERT ? r->deviationOffsetY : r->deviationOffsetX;
    const int before = offset;
    switch (code) {
    case platform::SB_LINEUP:
        if (at > minimum && offset > minimum && offset <= maximum) --offset;
        break;
    case platform::SB_LINEDOWN:
        if (at < maximum && offset >= minimum && offset < maximum) ++offset;
        break;
    // With a range of -10 to 10 the page step is 21 / 5 = 4: from 8, a page down reaches 12 and is
    // held at 10.
    case platform::SB_PAGEUP: offset = std::max(minimum, offset - PageStep(minimum, maximum)); break;
    case platform::SB_PAGEDOWN: offset = std::min(maximum, offset + PageStep(minimum, maximum)); break;
    case platform::SB_THUMBTRACK: offset = position; break;
    default: break;
    }
    // A code without effect, such as a line up at the minimum, does not rebuild the image; the
    // repaint below still runs.
    if (offset != before) {
        frame->SetScrollPos(bar, offset);
        platform::WaitCursorScope wait;
        UpdateDeviationImage(r);
    }
    Invalidate(false);
    UpdateWindow();
    DrawOverview();
}

// Takes one scroll-bar step through the pages: finds the target page, renders or loads it, replays
// its stored filter history, gives it the previous page's orientation and passes the page number
// on to linked and synchronised documents.
void CKolvan32View::StepPages(UINT code, int position) {
    CKolvan32Doc* doc = GetDocument();
    ImageRecord* r = Record();
    platform::ui::CMDIChildWnd* frame = GetParentFrame();
    if (!doc || !frame) return;
    // The titles, the scroll bar and the status texts the step sets show with its paint below.
    std::optional<platform::ui::RepaintBatch> batch(std::in_place);
    // Both holds are optionals so that they can be ended before the paint at the bottom; on an
    // early return their destructors end them.
    std::optional<shell::StatusTextHold> statusTexts(std::in_place);
    const double zoom = r->zoom, zoomPerMille = r->zoomPerMille;
    // UndoPageTransforms clears the orientation, so it is noted here for RestoreOrientation.
    const int fit = r->fitFlag, rotation = r->rotation;
    const int verticalMirror = r->verticalMirror, horizontalMirror = r->horizontalMirror;
    char history[processing::kFilterHistorySize] = {};
    // Read for the old page as well, since a step may end where it began, as a line down on the
    // last page does; its own history is then replayed.
    ReadPageKeys(r, history, sizeof history);
    r->displayChanged = 1;

    int minimum = 0, maximum = 0;
    frame->GetScrollRange(platform::SB_VERT, &minimum, &maximum);
    const int at = frame->GetScrollPos(platform::SB_VERT);
    const int oldPage = r->currentPage;
    int page = oldPage;
    switch (code) {
    case platform::SB_LINEUP:
        if (at > minimum && page > minimum) --page;
        break;
    case platform::SB_LINEDOWN:
        if (at < maximum && page < maximum) ++page;
        break;
    case platform::SB_PAGEUP: page = std::max(minimum, page - PageStep(minimum, maximum)); break;
    case platform::SB_PAGEDOWN: page = std::min(maximum, page + PageStep(minimum, maximum)); break;
    case platform::SB_THUMBTRACK: page = position; break;
    default: break;
    }
    // A position outside the pages would index past the buffers.
    page = std::clamp(page, 0, std::max(r->pageCount - 1, 0));
    const bool changed = page != oldPage;
    if (changed) {
        // The buffer and the transforms belong to the old page. They go while currentPage still
        // names it and before ReadPageKeys replaces its annotation.
        FreeProcessedBuffer(r);
        UndoPageTransforms(r);
        r->currentPage = page;
        frame->SetScrollPos(platform::SB_VERT, page);
        ReadPageKeys(r, history, sizeof history);
        ApplyPageTitles();

        if (SeriesHasPixelPlane(r)) {
            // In a series each page can have a file of its own; a page without a name falls back
            // to the document's file.
            const char* name = r->imageNames && r->imageNames[page][0] ? r->imageNames[page] : r->filePath;
            // A file that gives no tables leaves the page with those it had; only the protocol says so.
            if (const int rc = dicom::LoadDicomLuts(name, r); rc != dicom::kDicomOk && rc != dicom::kDicomNotApplicable)
                kv::WriteProtocol(kv::FormatText("Tables of page %d (%s) not read: %d", page + 1, name, rc).c_str());
            ShowChangedPixels(r);
        } else {
            platform::WaitCursorScope wait;
            bool sizeChanged = false;
            if (!LoadFilePage(page, &sizeChanged)) {
                // The page could not be read: the previous one stays, with its place on the bar.
                kv::WriteProtocol(kv::FormatText("Page %d of %s cannot be loaded", page + 1, r->fileName).c_str());
                // The failed load left the display image alone, so only number, bar, keys and
                // titles are taken back. changed stays true, so the orientation undone above is
                // still restored below.
                r->currentPage = oldPage;
                frame->SetScrollPos(platform::SB_VERT, oldPage);
                ReadPageKeys(r, history, sizeof history);
                ApplyPageTitles();
            } else if (sizeChanged) {
                r->resetFlag = 1;
                FitFrameToImage(shell::LockMaximize);
                DrawOverview();
                return;
            }
        }
    }
    if (history[0]) {
        // The marks below kFilterCollimation are cleared so that the replay sets them for this
        // page alone; the collimation mark and those after it stay.
        for (int i = 0; i < kFilterCollimation; ++i) r->FilterMarks[i] = 0;
        processing::ApplyFilterHistory(r, history, 0);
        processing::ApplyDisplayFilterHistory(r, history);
        ShowChangedWindow(r);
    }
    // Comes after the replay, so the filters work on the page as stored. An unchanged page was
    // never turned back and needs no restoring.
    if (changed) processing::RestoreOrientation(r, rotation, verticalMirror != 0, horizontalMirror != 0, 1);

    if (r->seriesDocument && !r->dicomSeries) {
        if (r->firstLinkedDocument) view::RefreshDocumentDisplay(r->firstLinkedDocument);
        if (shell::SynchronisedBrowsing) {
            const shell::DocumentTable& t = shell::OpenDocumentTable;
            for (int i = 0; i < t.count; ++i) {
                CKolvan32Doc* other = t.docs[i];
                // Skips empty slots, the stepping document itself and documents of other kinds.
                if (!other || other == doc || (t.kinds[i] != 2 && t.kinds[i] != 3)) continue;
                other->record.resetFlag = 0;
                // A document with too few pages stays where it is: index 5 needs a pageCount of at
                // least 6.
                if (other->record.pageCount > r->currentPage) {
                    other->record.currentPage = r->currentPage;
                    view::UpdateDocumentFrameTitle(other);
                    if (other->record.firstLinkedDocument) view::RefreshDocumentDisplay(other->record.firstLinkedDocument);
                }
            }
        }
    }
    r->zoom = zoom;
    r->zoomPerMille = zoomPerMille;
    r->fitFlag = fit;
    // Ended in reverse order of creation and before Invalidate, so the held texts and the new page
    // appear together.
    statusTexts.reset();
    batch.reset();
    Invalidate(false);
    // The next step or the settled repaint replaces this page at once.
    UpdateWindowUnbuffered();
    UpdateOverview(1);
}

// ---- presentation commands ----

void CKolvan32View::OnSingleImagePresentation() {
    ImageRecord* r = Record();
    platform::ui::CMDIChildWnd* frame = GetParentFrame();
    // A tileCount of 1 means single images are already shown.
    if (!r || !frame || r->tileCount <= 1) return;
    if (shell::ControlledOperation) {
        KillTimer(kCineTimer);
        cineRunning = 0;
    }
    platform::BeginWaitCursor();
    shell::SetStatusBarText(kv::Translate("Reorganisation of single image presentation"));
    // Undone while width and height still describe the collage; the tile's size replaces them only
    // afterwards.
    UndoPageTransforms(r);
    r->width = r->tileWidth;
    r->height = r->tileHeight;
    FreeProcessedBuffer(r);
    // The two counts swap roles. Twelve single images are pageCount 12 and tileCount 1, their
    // collage is pageCount 1 and tileCount 12. The page count must be taken over before the tile
    // count is reset.
    r->pageCount = r->tileCount;
    r->tileCount = 1;
    r->currentPage = 0;
    // The first argument removes styles and the second adds them: the tomography layout loses
    // caption and border, other layouts gain them, and both get the vertical bar.
    if (shell::TomographyLayout) frame->ModifyStyle(platform::WS_CAPTION | platform::WS_THICKFRAME, platform::WS_VSCROLL);
    else frame->ModifyStyle(0, platform::WS_CAPTION | platform::WS_THICKFRAME | platform::WS_VSCROLL);
    frame->ShowScrollBar(platform::SB_VERT, true);
    // Bar positions are page indexes from 0: twelve pages give 0 to 11.
    frame->SetScrollRange(platform::SB_VERT, 0, r->pageCount - 1);
    frame->SetScrollPos(platform::SB_VERT, 0);
    if (SeriesHasPixelPlane(r)) {
        // The display image must have the size of one tile before rendering fills it. The message
        // code tells the failures apart: 11208 for the resize, 12328 for the rendering.
        const bool resized = imaging::ResizeImage(r->displayImage, r->tileWidth, r->tileHeight) == imaging::kOk;
        if (!resized || UpdateDisplayImage(r) != kRenderOk) {
            platform::EndWaitCursor();
            kv::ShowCodedMessage(resized ? "12328" : "11208", "Individual image cannot be created!",
                                 kv::ShownCaption{shell::ProgramDisplayName}, platform::MB_ICONWARNING);
            return;
        }
    } else {
        processing::BuildCollageImage(r);
    }
    FitFrameToImage(shell::LockMaximize);
    // The windows are arranged anew unless CentreHorizontally is set in a ScreenLayout other than
    // 2.
    if (!(shell::CentreHorizontally && shell::ScreenLayout != 2)) shell::ArrangeImageWindows();
    platform::EndWaitCursor();
    shell::ShowProgress(100);
}

void CKolvan32View::OnCollagePresentation() {
    ImageRecord* r = Record();
    platform::ui::CMDIChildWnd* frame = GetParentFrame();
    // A record already shown as a collage has a pageCount of 1 and stops here too.
    if (!r || !frame || r->pageCount <= 1) return;
    platform::BeginWaitCursor();
    shell::SetStatusBarText(kv::Translate("Reorganisation to image collage"));
    UndoPageTransforms(r);
    // Tiles of 512 by 512 in 4 columns and 3 rows make 2048 by 1536.
    r->width = r->tileWidth * r->collageColumns;
    r->height = r->tileHeight * r->collageRows;
    FreeProcessedBuffer(r);
    // Taken over before pageCount is set to 1, otherwise the number of images would be lost.
    r->tileCount = r->pageCount;
    r->pageCount = 1;
    r->currentPage = 0;
    frame->ShowScrollBar(platform::SB_VERT, false);
    frame->ModifyStyle(platform::WS_VSCROLL, platform::WS_CAPTION | platform::WS_THICKFRAME);
    // The call before added caption and border for the usual layouts; the tomography layout takes
    // them off again.
    if (shell::TomographyLayout) frame->ModifyStyle(platform::WS_CAPTION | platform::WS_THICKFRAME | platform::WS_VSCROLL, 0);
    const char* failure = nullptr;
    if (SeriesHasPixelPlane(r)) {
        // The bitmap is sized by the largest page, so that each cell has room for any page, while
        // width and height above count in tiles.
        if (imaging::ResizeImage(r->displayImage, r->largestPageWidth * r->collageColumns,
                                 r->largestPageHeight * r->collageRows) != imaging::kOk)
            failure = "11209";
        else if (UpdateDisplayImage(r) != kRenderOk)
            failure = "12324";
    } else if (processing::BuildCollageImage(r) != 0) {
        failure = "12325";
    }
    if (failure) {
        platform::EndWaitCursor();
        kv::ShowCodedMessage(failure, "Collage image cannot be created!", kv::ShownCaption{shell::ProgramDisplayName},
                             platform::MB_ICONWARNING);
        // The counts are already swapped, so the single image command passes its own tileCount
        // test and takes back counts, sizes, styles and scroll bar. The wait cursor has been ended
        // before the message.
        OnSingleImagePresentation();
        return;
    }
    FitFrameToImage(shell::LockMaximize);
    if (!(shell::CentreHorizontally && shell::ScreenLayout != 2)) shell::ArrangeImageWindows();
    platform::EndWaitCursor();
    shell::ShowProgress(100);
}

void CKolvan32View::OnCineMode() {
    ImageRecord* r = Record();
    if (!r || r->pageCount <= 1) return;
    if (cineRunning) {
        KillTimer(kCineTimer);
        cineRunning = 0;
    } else if (SetTimer(kCineTimer, CinePeriodMs(r->cineInterval))) {
        cineRunning = 1;
    }
}

void CKolvan32View::OnEscape() {
    if (!cineRunning) return;
    KillTimer(kCineTimer);
    cineRunning = 0;
}

void CKolvan32View::OnSynchronisedBrowsing() { shell::SynchronisedBrowsing = shell::SynchronisedBrowsing ? 0 : 1; }

void CKolvan32View::OnPreviousImage() {
    shell::DocumentTable& t = shell::OpenDocumentTable;
    if (t.count < 1) return;
    // Wraps round: with three documents, 0 is followed by 2.
    t.current = t.current - 1 < 0 ? t.count - 1 : t.current - 1;
    // The table's index moves even when the document has no image view; only the fitting is left
    // out then.
    if (CKolvan32View* view = FirstImageView(t.docs[t.current])) {
        // Set before the fit, which works on this record.
        t.docs[t.current]->record.resetFlag = 1;
        view->FitFrameToImage(0);
    }
}

void CKolvan32View::OnNextImage() {
    shell::DocumentTable& t = shell::OpenDocumentTable;
    if (t.count < 1) return;
    // Wraps the other way: with three documents, 2 is followed by 0.
    t.current = t.current + 1 >= t.count ? 0 : t.current + 1;
    if (CKolvan32View* view = FirstImageView(t.docs[t.current])) {
        t.docs[t.current]->record.resetFlag = 1;
        view->FitFrameToImage(0);
    }
}

void CKolvan32View::OnUpdateSingleImagePresentation(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    // Under ControlledOperation the command is also offered for a single image, where the handler
    // returns at its tileCount test.
    ui->Enable((r && r->tileCount > 1) || shell::ControlledOperation);
}

void CKolvan32View::OnUpdateCollagePresentation(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->Enable(r && r->pageCount > 1);
}

void CKolvan32View::OnUpdateCineMode(platform::CCmdUI* ui) {
    const ImageRecord* r = Record();
    ui->SetCheck(cineRunning ? 1 : 0);
    ui->Enable(r && r->pageCount > 1);
}

void CKolvan32View::OnUpdateSynchronisedBrowsing(platform::CCmdUI* ui) {
    const shell::DocumentTable& t = shell::OpenDocumentTable;
    // Counts the documents that can be browsed: those with a pixel plane, a series or a raw
    // buffer.
    int documents = 0;
    for (int i = 0; i < t.count; ++i) {
        const CKolvan32Doc* d = t.docs[i];
        if (d && (SeriesHasPixelPlane(&d->record) || d->record.seriesDocument || d->record.rawBuffer)) ++documents;
    }
    if (documents < 2) {
        // The mode is switched off, not merely disabled, so it does not come back by itself when a
        // second document is opened.
        shell::SynchronisedBrowsing = 0;
        ui->Enable(false);
    } else {
        ui->Enable(true);
    }
    ui->SetCheck(shell::SynchronisedBrowsing ? 1 : 0);
}

void CKolvan32View::OnUpdatePreviousNextImage(platform::CCmdUI* ui) { ui->Enable(GetDocument() != nullptr); }

// ---- timers ----

void CKolvan32View::OnTimer(platform::UINT_PTR id) {
    // The shutter and redraw timers serve one tick and are killed on arrival; the cine timer goes
    // on until it is stopped.
    switch (id) {
    case kShutterStartTimer:
        fieldEdit = 1;
        // Killed before the command runs, so that it cannot fire again meanwhile.
        KillTimer(kShutterStartTimer);
        OnXRayShutter();
        return;
    case kSmoothRedrawTimer:
        KillTimer(kSmoothRedrawTimer);
        if (shell::SkipSmoothRedraw) {
            // A bulk open or reload is under way; the first paint after it arms the redraw
            // again, since the image is still marked as changing.
            smoothRedrawCountdown = 0;
            smoothRedrawTimer = 0;
        } else if (--smoothRedrawCountdown <= 0) {
            smoothRedrawCountdown = 0;
            smoothRedrawTimer = 0;
            if (ImageRecord* r = Record()) r->displayChanged = 0;
            Invalidate(false);
            UpdateWindow();
        } else {
            // Each wait is a fifth of zoomTime, at least 1 ms: 250 gives 50.
            SetTimer(kSmoothRedrawTimer, std::max<UINT>(static_cast<UINT>(shell::Screen.zoomTime / 5), 1));
        }
        return;
    case kCineTimer:
        CineStep();
        break;
    default: break;
    }
    CView::OnTimer(id);
}

// Shows the next page of the film. Unlike StepPages it replays no filter history, restores no
// orientation and does not move synchronised documents, which keeps a tick short.
void CKolvan32View::CineStep() {
    CKolvan32Doc* doc = GetDocument();
    ImageRecord* r = Record();
    platform::ui::CMDIChildWnd* frame = GetParentFrame();
    if (!doc || !r || !frame || r->pageCount < 2) return;
    int minimum = 0, maximum = 0;
    frame->GetScrollRange(platform::SB_VERT, &minimum, &maximum);
    const int at = frame->GetScrollPos(platform::SB_VERT);
    // Filtered pixels belong to the page being left, so they go before the page number changes.
    FreeProcessedBuffer(r);
    // The film shows the pages as stored.
    if (UndoPageTransforms(r)) FitFrameToImage(shell::LockMaximize);
    const int oldPage = r->currentPage;
    // Bar and record must both be below the maximum to go on; otherwise the film starts over: with
    // twelve pages, 10, 11, 0.
    const int page = at < maximum && r->currentPage < maximum ? r->currentPage + 1 : 0;
    // Guards against a bar range that is larger than the number of pages.
    r->currentPage = std::min(page, r->pageCount - 1);
    frame->SetScrollPos(platform::SB_VERT, r->currentPage);
    ApplyPageTitles();
    if (SeriesHasPixelPlane(r)) {
        if (r->seriesDocument && !r->dicomSeries && r->firstLinkedDocument) view::RefreshDocumentDisplay(r->firstLinkedDocument);
        ShowChangedPixels(r);
    } else {
        bool sizeChanged = false;
        if (!LoadFilePage(r->currentPage, &sizeChanged)) {
            kv::WriteProtocol(
                kv::FormatText("Page %d of %s cannot be loaded", r->currentPage + 1, r->fileName).c_str());
            // The old page stays with its place on the bar, and the next tick tries the same page
            // again.
            r->currentPage = oldPage;
            frame->SetScrollPos(platform::SB_VERT, oldPage);
            ApplyPageTitles();
        } else if (sizeChanged) {
            FitFrameToImage(shell::LockMaximize);
        }
    }
    // Marks the image as changing for the paint below; the redraw timer clears the mark when its
    // countdown ends.
    r->displayChanged = 1;
    Invalidate(false);
    UpdateWindow();
}

}  // namespace view::ui
