/*
 * Lays the open images out as MDI windows in a grid of cells and carries out the commands that
 * choose the grid or close and reopen images to suit it. InstallImageArrangement hands the shell a
 * sink of functions, and the command handlers change the shared state in shell (FixedArrangement,
 * TomographyLayout, OpenDocumentTable) before calling shell::ArrangeImageWindows. The placing
 * itself is done by PlaceFrames, which computes the grid from that state and moves the frames.
 * SplitDisplay and the bulk operations hold SuspendArrangement while documents come and go, and
 * must clear it again before they ask for the final arrangement.
 */
#include "app/ui/image_arrangement.h"

#include <QTimer>

#include <QMdiArea>
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "app/button_bars.h"
#include "app/ui/arrangement_dialogs.h"
#include "app/ui/main_frame.h"
#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/translatable.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/frames.h"
#include "platform/ui/view.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/partner_link.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/ui/child_area.h"
#include "shell/view_flags.h"
#include "shell/window_arrangement.h"
#include "transfer/ui/partner_commands.h"
#include "view/mammography_arrangement.h"
#include "view/ui/kolvan32_view.h"

namespace app::ui {

using platform::CCmdUI;
using platform::CRect;
using platform::UINT;

namespace {

// Set by InstallImageArrangement and not owned. While null, MainFrameWindow falls back to the
// application's main window.
platform::ui::CMDIFrameWnd* arrangedFrame = nullptr;

// Waits of the bulk operations for the framework: their pauses, and the bound after which a
// wait that sees no change gives up.
constexpr unsigned kCloseWaitMs = 100;
// Pause after each close in CloseAllImagesNow and ReloadAllImagesNow, which do not use the bounded
// wait of CloseOldest.
constexpr unsigned kBulkCloseMs = 50;
constexpr unsigned kReopenPauseMs = 100;
// The protocol texts of CloseOldest and SplitDisplay say "10 s" in words, so a change here has to
// be made there too.
constexpr unsigned kWaitBoundMs = 10000;
// Limits how many images a reload closes: its loop stops at this number, so no image is closed
// whose path was not kept.
constexpr int kReloadCapacity = shell::kFileListCount;
// The zoom label of the left dialog bar.
constexpr int kZoomLabelControl = 1928;

// The installed frame wins over the application's main window. Null when neither is an MDI frame,
// so callers have to check.
platform::ui::CMDIFrameWnd* MainFrameWindow() {
    if (arrangedFrame) return arrangedFrame;
    platform::ui::CWinApp* app = platform::ui::AfxGetApp();
    return app ? dynamic_cast<platform::ui::CMDIFrameWnd*>(app->m_pMainWnd) : nullptr;
}

platform::ui::CWnd* MdiClient(platform::ui::CMDIFrameWnd* frame) {
    return frame ? platform::ui::CWnd::FromHandle(frame->MDIClientHandle()) : nullptr;
}

// Null for a null document, for one without views and for a first view that is not a CView;
// callers use this one test for all three cases.
platform::ui::CView* FirstView(platform::CDocument* doc) {
    if (!doc || doc->Views().empty()) return nullptr;
    return dynamic_cast<platform::ui::CView*>(doc->Views().front());
}

// The client drawn anew, and the image windows lying in it: the client's own paint does not draw
// them again, and a window that had lain over one of them (a series' window come up at its own
// size over the cell below, before the arrangement shrank it) left its pieces there on the screen.
void RepaintClientNow() {
    platform::ui::CMDIFrameWnd* main = MainFrameWindow();
    if (platform::ui::CWnd* client = MdiClient(main)) {
        // Invalidate marks the client and UpdateWindow paints it at once, without waiting for the
        // event loop.
        client->Invalidate(true);
        client->UpdateWindow();
    }
    // findChildren descends through all levels, so the views inside the frames are reached too.
    // update() merely queues a paint, so these widgets follow when events are next processed.
    if (QMdiArea* area = main ? main->MdiArea() : nullptr)
        for (QWidget* w : area->findChildren<QWidget*>()) w->update();
}

// Places one frame at (x, y) in its cell of w x h, offset by the spare of its client.
void PlaceFrame(platform::ui::CMDIChildWnd* frame, int x, int y, int w, int h, int column, bool secondPass,
                bool severalPages) {
    CRect client;
    frame->GetClientRect(&client);
    // The frame holds its view's band beside the view's client area.
    if (const platform::ui::CView* view = frame->GetActiveView()) {
        // The band lies on both sides, hence twice: a client 500 wide with a band of 3 counts as
        // 506. Without it the spare room in the cell would come out too large.
        client.right += 2 * view->FrameBand();
        client.bottom += 2 * view->FrameBand();
    }
    int dx = 0, dy = 0;
    shell::ComputeCellOffsets(w, h, client.Width(), client.Height(), column, secondPass, severalPages, &dx, &dy);
    // The offset frame keeps inside its cell: sized to the whole cell, a frame the view keeps
    // at that size (a zoomed image larger than the cell) reached into the cell beside or below.
    dx = std::clamp(dx, 0, std::max(0, w - 1));
    // At least one pixel of the frame remains: in a cell 400 high an offset of 450 becomes 399.
    // The inner max keeps the upper bound from falling below the lower one for a cell of size 0,
    // which std::clamp does not allow.
    dy = std::clamp(dy, 0, std::max(0, h - 1));
    // The offset is taken off the size again, so the right and lower edges stay on the cell's
    // edges: x 500, w 500 and dx 40 give a frame from 540 to 1000.
    frame->SetWindowPos(nullptr, x + dx, y + dy, w - dx, h - dy, platform::SWP_NOZORDER | platform::SWP_SHOWWINDOW);
}

void PlaceFrames();

// The frames placed, and the client drawn anew where they were: a frame that moved or shrank
// left its old edge standing on the screen (the band above a window enlarged to 100 %, a strip
// of the frame beside a window that moved).
void ArrangeFrames() {
    // Placing comes first, since the repaint has to cover the spots the frames have just left.
    PlaceFrames();
    RepaintClientNow();
}

// Works in three steps: measure the area, compute one grid for the whole table, then move each
// placed frame and raise the current one. Without an active image that has a view and a frame it
// returns before changing anything.
void PlaceFrames() {
    platform::ui::CMDIFrameWnd* main = MainFrameWindow();
    if (!main) return;
    const int n = shell::OpenDocumentTable.count;
    platform::ui::CMDIChildWnd* active = main->MDIGetActive();
    platform::CDocument* activeDoc = active ? active->GetActiveDocument() : nullptr;
    platform::ui::CView* activeView = FirstView(activeDoc);
    if (!activeView) return;
    // The active image's frame serves to find the child area in normal mode; in full screen the
    // MDI client is measured directly.
    platform::ui::CMDIChildWnd* measured = activeView->GetParentFrame();
    if (!measured) return;

    int areaWidth = 0, areaHeight = 0;
    if (shell::FullScreenMode) {
        CRect client;
        if (platform::ui::CWnd* c = MdiClient(main)) c->GetClientRect(&client);
        areaWidth = client.Width();
        areaHeight = client.Height();
    } else {
        shell::ui::GetChildAreaOfParent(measured, &areaWidth, &areaHeight);
    }
    const shell::ArrangementArea area = shell::ComputeArrangementArea(areaWidth, areaHeight, shell::FullScreenMode != 0);
    RepaintClientNow();
    // Noted before windows are shown and moved, because the last step needs the image that was
    // current when the arrangement began.
    shell::ArrangementCurrent = shell::OpenDocumentTable.current;

    // Both lists run parallel to the document table, and grid.places is read with the same index,
    // so an image that cannot be placed still keeps its entry.
    std::vector<int> kinds(static_cast<std::size_t>(n));
    std::vector<bool> placeable(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[j];
        kinds[j] = shell::OpenDocumentTable.kinds[j];
        // A slot without a document, without a valid display image or without a view takes part as
        // not placeable, which keeps the loop below from positioning it.
        placeable[j] = doc && imaging::IsValidImage(doc->record.displayImage) && FirstView(doc);
    }
    const shell::ArrangementGrid grid = shell::ComputeArrangementGrid(shell::ArrangementInputFromSettings(kinds, placeable, area));
    const int w = grid.cellWidth, h = grid.cellHeight;

    for (int j = 0; j < n; ++j) {
        const shell::ArrangementPlace& place = grid.places[j];
        if (!place.placed) continue;
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[j];
        platform::ui::CView* view = FirstView(doc);
        platform::ui::CMDIChildWnd* frame = view ? view->GetParentFrame() : nullptr;
        if (!frame) continue;
        // View and frame are brought to the normal state before positioning, so that a minimised
        // or maximised frame takes the size of its cell.
        view->ShowWindow(platform::SW_SHOWNORMAL);
        frame->ShowWindow(platform::SW_SHOWNORMAL);
        // Cells are counted from 0: with cells of 640 x 480, column 1 and row 2 begin at x 640, y
        // 960.
        const int x = place.column * w, y = place.row * h;
        const bool severalPages = doc->record.pageCount > 1;
        // Placed twice because the offsets depend on the client size, which the first placing may
        // change; the second pass measures the frame anew and corrects its position.
        PlaceFrame(frame, x, y, w, h, place.column, false, severalPages);
        PlaceFrame(frame, x, y, w, h, place.column, true, severalPages);
        // A later page lies behind the first, in the same cells.
        if (place.page > 0)
            frame->SetWindowPos(&platform::ui::CWnd::wndBottom, 0, 0, 0, 0,
                                platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
        if (n == 1)
            if (auto* image = dynamic_cast<view::ui::CKolvan32View*>(view)) image->FitFrameToImage(shell::LockMaximize);
        // Views are refreshed after the frame has its final size, including the fit that a single
        // image gets above.
        doc->UpdateAllViews(nullptr);
        doc->record.singleWindow = 0;
        // Runs for each placed image, so the pauses add up: 16 images spend at least 160 ms here.
        platform::Sleep(10);
        // The record takes the matrix numbers whether or not the fixed arrangement is active, so
        // they alone do not tell that it was in force.
        doc->record.fixedRows = shell::FixedArrangement.rows;
        doc->record.fixedColumns = shell::FixedArrangement.columns;
    }

    // The current image comes to the front again.
    if (shell::ArrangementCurrent < 0 || shell::ArrangementCurrent >= shell::OpenDocumentTable.count) return;
    // The current image is shown even if the grid did not place it; having a view is enough.
    CKolvan32Doc* current = shell::OpenDocumentTable.docs[shell::ArrangementCurrent];
    platform::ui::CView* view = FirstView(current);
    if (!view) return;
    view->ShowWindow(platform::SW_SHOW);
    // A current image of a later page is not left behind the first page.
    const bool behind = grid.places[static_cast<std::size_t>(shell::ArrangementCurrent)].page > 0;
    // SWP_NOZORDER makes the call ignore its insert-after window, so it is left out just when
    // wndTop has to take effect. For an image on the first page the stacking order stays as it is.
    if (platform::ui::CMDIChildWnd* frame = view->GetParentFrame())
        frame->SetWindowPos(behind ? &platform::ui::CWnd::wndTop : nullptr, 0, 0, 0, 0,
                            platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW |
                                (behind ? 0u : platform::SWP_NOZORDER));
    if (auto* image = dynamic_cast<view::ui::CKolvan32View*>(view)) image->DrawOverview();
    current->UpdateAllViews(nullptr);
}

// ---- the buttons of the arrangement on the left bar ----

CMainFrame* ShellFrame() { return dynamic_cast<CMainFrame*>(MainFrameWindow()); }

// ---- what a closing document leaves behind ----

void RestoreWindowOf(CKolvan32Doc* doc) {
    // The view is shown before its frame, as in PlaceFrames; a document without a view is passed
    // over.
    platform::ui::CView* view = FirstView(doc);
    if (!view) return;
    view->ShowWindow(platform::SW_SHOWNORMAL);
    if (platform::ui::CMDIChildWnd* frame = view->GetParentFrame()) frame->ShowWindow(platform::SW_SHOWNORMAL);
}

// Works in two stages: the label is emptied at once, the picture bar after control has returned to
// the event loop.
void ClearZoomLabelNow() {
    CMainFrame* frame = ShellFrame();
    if (!frame || !frame->LeftDialogBar().GetSafeHwnd()) return;
    if (platform::ui::CWnd* label = frame->LeftDialogBar().GetDlgItem(kZoomLabelControl)) label->SetWindowText("");
    // The picture bar shows the overview of an open image only: once the closing document has
    // left the table and none is left, it is emptied.
    const platform::WindowHandle handle = frame->GetSafeHwnd();
    // The handle is captured instead of the frame pointer and looked up again when the timer
    // fires. The frame's widget is the timer's context, so Qt drops the call if that widget is
    // destroyed first.
    QTimer::singleShot(0, frame->GetWidget(), [handle] {
        auto* shell = dynamic_cast<CMainFrame*>(platform::ui::CWnd::FromHandle(handle));
        // The count is read when the timer fires, not when it was set: if another image is open by
        // then, the bar keeps its overview.
        if (!shell || shell::OpenDocumentTable.count > 0 || !shell->LeftPicBar().GetSafeHwnd()) return;
        shell->LeftPicBar().Invalidate(true);
        shell->LeftPicBar().UpdateWindow();
    });
}

// 11041 pushed while the grouping is automatic, 11042 while a matrix is fixed; the matrix
// button's caption names the matrix.
void ShowArrangementButtons(bool fixedOn, bool caption) {
    // With caption false the matrix button keeps the text it had, so leaving the matrix does not
    // erase its last numbers.
    CMainFrame* frame = ShellFrame();
    if (!frame || !frame->LeftDialogBar().GetSafeHwnd()) return;
    if (caption)
        if (platform::ui::CWnd* b = frame->LeftDialogBar().GetDlgItem(shell::kImageMatrixCommand)) {
            // Rows come first: 2 rows and 3 columns give "2x3". Two ints of 32 bits need at most
            // 24 characters with the x and the end mark, so the text fits.
            char text[32];
            std::snprintf(text, sizeof text, "%dx%d", shell::FixedArrangement.rows, shell::FixedArrangement.columns);
            b->SetWindowText(text);
        }
    // The two buttons get opposite states from the one flag, so they behave as a pair of which one
    // is pushed.
    for (int member = 0; member < kButtonBarCount; ++member) {
        const UINT id = ButtonBarMember(member).id;
        if (id == shell::kImageMatrixCommand) frame->Button(member).SetState(fixedOn);
        if (id == shell::kAutomaticGroupingCommand) frame->Button(member).SetState(!fixedOn);
    }
}

// Queues a repaint and leaves state and caption alone; the handlers call it after
// ShowArrangementButtons and the arrangement.
void RepaintArrangementButtons() {
    CMainFrame* frame = ShellFrame();
    if (!frame || !frame->LeftDialogBar().GetSafeHwnd()) return;
    for (UINT id : {shell::kAutomaticGroupingCommand, shell::kImageMatrixCommand})
        if (platform::ui::CWnd* b = frame->LeftDialogBar().GetDlgItem(static_cast<int>(id))) b->Invalidate();
}

// ---- the commands ----

void OnTomographyMode() {
    // A non-zero result takes the caption and sizing border off the frames, zero gives them back.
    // Each image is then fitted anew, because its frame's client area changes with the style.
    const int on = shell::ToggleTomographyLayout();
    for (int j = 0; j < shell::OpenDocumentTable.count; ++j) {
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[j];
        platform::ui::CView* view = FirstView(doc);
        platform::ui::CMDIChildWnd* frame = view ? view->GetParentFrame() : nullptr;
        if (!frame) continue;
        const platform::DWORD bits = platform::WS_CAPTION | platform::WS_THICKFRAME;
        // ModifyStyle takes the bits to remove first and the bits to add second.
        if (on) frame->ModifyStyle(bits, 0);
        else frame->ModifyStyle(0, bits);
        ImageRecord& r = doc->record;
        // resetFlag marks a record whose fit is under way. One already marked is skipped, though
        // its frame style has been changed by then.
        if (r.resetFlag) continue;
        r.resetFlag = 1;
        const double zoom = r.zoom;
        // The frame is fitted as if the image stood at zoom 1, and the user's zoom returns
        // afterwards: 2.5 becomes 1.0 for the call and 2.5 again before the views are updated.
        r.zoom = 1.0;
        if (auto* image = dynamic_cast<view::ui::CKolvan32View*>(view)) image->FitFrameToImage(1);
        r.zoom = zoom;
        r.resetFlag = 0;
        doc->UpdateAllViews(nullptr);
    }
    shell::PostFlagWord();
    shell::ArrangeImageWindows();
}

void OnUpdateTomographyMode(CCmdUI* ui) { ui->SetCheck(shell::TomographyLayout ? 1 : 0); }

// The stored arrangement is switched before the buttons and windows follow it. The matrix button
// is released but keeps its caption.
void OnAutomaticGrouping() {
    shell::ImageComparisonActive = 0;
    shell::StoreAutomaticArrangement();
    RepaintClientNow();
    ShowArrangementButtons(false, false);
    shell::ArrangeImageWindows();
    RepaintArrangementButtons();
}

void OnUpdateAutomaticGrouping(CCmdUI* ui) { ui->SetCheck(shell::FixedArrangement.active ? 0 : 1); }

void OnImageMatrix() {
    CAdjFixArr dialog(MainFrameWindow());
    // Any other end of the dialog leaves the arrangement and the image comparison alone; the two
    // buttons are merely set back to the state in force.
    if (dialog.DoModal() != platform::IDOK) {
        ShowArrangementButtons(shell::FixedArrangement.active != 0, false);
        return;
    }
    shell::ImageComparisonActive = 0;
    // The numbers are read from FixedArrangement after the dialog has closed, so what it left
    // there is what gets stored.
    shell::StoreFixedArrangement(shell::FixedArrangement.rows, shell::FixedArrangement.columns);
    RepaintClientNow();
    ShowArrangementButtons(true, true);
    shell::ArrangeImageWindows();
    RepaintArrangementButtons();
}

void OnUpdateImageMatrix(CCmdUI* ui) { ui->SetCheck(shell::FixedArrangement.active ? 1 : 0); }

// The id decides the matrix: square gives 2x2, row gives 1x4, and the CC and MLO commands give
// 1x2. The oblique-first flag is set by MLO and cleared by the other three.
void OnMammographyLayout(UINT id) {
    const int rows = id == shell::kMammoSquareCommand ? 2 : 1;
    const int columns = id == shell::kMammoRowCommand ? 4 : 2;
    shell::MammographyObliqueFirst = id == shell::kMammoMloCommand ? 1 : 0;
    // CC and MLO share one matrix and differ in image order, so the windows are arranged even when
    // 1x2 is already active.
    if (id == shell::kMammoCcCommand || id == shell::kMammoMloCommand) {
        shell::StoreFixedArrangement(rows, columns);
        view::ArrangeMammography(0);
        ShowArrangementButtons(true, true);
        shell::ArrangeImageWindows();
        RepaintArrangementButtons();
        RepaintClientNow();
        return;
    }
    view::ArrangeMammography(0);
    // For the square and the row the images have been put in order by now; if the same matrix is
    // already active, the windows are not arranged again.
    if (shell::FixedArrangement.active && shell::FixedArrangement.rows == rows && shell::FixedArrangement.columns == columns) return;
    shell::StoreFixedArrangement(rows, columns);
    shell::ArrangeImageWindows();
}

void OnUpdateMammographyLayout(CCmdUI* ui) { ui->Enable(shell::MammographyMode && shell::AllMammography); }

// Forces 2x2 and the tomography layout whatever was set before. ArrangeMammography gets 1 when not
// all images are mammograms, otherwise 0 as in the normal layout commands.
void OnForceMammography() {
    shell::MammographyObliqueFirst = 0;
    shell::StoreFixedArrangement(2, 2);
    shell::TomographyLayout = 1;
    view::ArrangeMammography(shell::AllMammography ? 0 : 1);
    shell::ArrangeImageWindows();
}

// Does not ask for AllMammography, unlike the layout commands: one open image in mammography mode
// is enough.
void OnUpdateForceMammography(CCmdUI* ui) { ui->Enable(shell::MammographyMode && shell::OpenDocumentTable.count > 0); }

void OnDisplaySplitting() {
    shell::SuspendArrangement = 0;
    CTeilmenue dialog(MainFrameWindow());
    // The dialog's result is not examined, so the partner message and the new arrangement follow a
    // cancel as well.
    dialog.DoModal();
    shell::SendPartnerMessage(shell::kZQControlMessage, 0, 0);
    shell::ArrangeImageWindows();
}

// Covers the ids from first to last and passes the actual id on, so one handler can serve a range.
// fn is captured by value because the entry outlives this call.
template <class Fn>
platform::MessageMapEntry CommandEntry(UINT first, UINT last, Fn fn) {
    platform::MessageMapEntry e;
    e.firstId = first;
    e.lastId = last;
    e.command = [fn](platform::CCmdTarget&, UINT id) { fn(id); };
    return e;
}

// Bridges the map's reference to the pointer that the update handlers take.
platform::MessageMapEntry UpdateEntry(UINT first, UINT last, void (*fn)(CCmdUI*)) {
    platform::MessageMapEntry e;
    e.firstId = first;
    e.lastId = last;
    e.update = [fn](platform::CCmdTarget&, CCmdUI& ui) { fn(&ui); };
    return e;
}

// ---- closing and reopening ----

// Closes the first document of the table after storing what must be stored. False when the
// store failed (the image stays open, its code was shown) or the close did not happen.
bool CloseOldest(int videoCode, int rawCode) {
    CKolvan32Doc* doc = shell::OpenDocumentTable.docs[0];
    if (!doc) return false;
    // Kept in named strings because KeepCodes receives their c_str pointers, which must stay valid
    // throughout the call below.
    const std::string video = std::to_string(videoCode), raw = std::to_string(rawCode);
    if (const int code = transfer::ui::KeepProcessedImage(doc, transfer::ui::KeepCodes{raw.c_str(), video.c_str()})) {
        kv::WriteProtocol(("Display splitting: image kept open after a failed store, code " + std::to_string(code)).c_str());
        return false;
    }
    // Read before the close, since WaitForOpenCount needs the old count to recognise the change.
    // The document is not touched again after OnCloseDocument.
    const int before = shell::OpenDocumentTable.count;
    shell::QuietClose = 1;
    doc->OnCloseDocument();
    if (shell::WaitForOpenCount(before, false, kWaitBoundMs)) return true;
    kv::WriteProtocol("Display splitting: a document did not close within 10 s, stopped");
    return false;
}

void CloseAllImagesNow();
void ReloadAllImagesNow();

}  // namespace

// Call it with the frame once that exists, and with null before it is destroyed, because the
// pointer is kept unchecked. Null empties the sink; the two command arms stay registered.
void InstallImageArrangement(platform::ui::CMDIFrameWnd* frame) {
    arrangedFrame = frame;
    if (!frame) {
        shell::BindArrangementSink({});
        return;
    }
    if (QMdiArea* area = frame->MdiArea()) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    shell::ArrangementSink sink;
    sink.arrange = &ArrangeFrames;
    sink.restoreWindow = &RestoreWindowOf;
    sink.clearZoomLabel = &ClearZoomLabelNow;
    sink.repaintClient = &RepaintClientNow;
    sink.closeAll = &CloseAllImagesNow;
    sink.reloadAll = &ReloadAllImagesNow;
    shell::BindArrangementSink(sink);
    // These two commands are registered on the command bus; the other arrangement commands go
    // through the entries of ArrangementCommandEntries.
    shell::RegisterCommandArm(shell::kDisplaySplittingCommand, [](const shell::CommandCall&) { OnDisplaySplitting(); });
    shell::RegisterCommandArm(shell::kCentringOffCommand, [](const shell::CommandCall&) { shell::CentreHorizontally = 0; });
}

// Each command entry is paired with an update entry for the same ids. The mammography pair spans a
// range from CC to square, and an id within it that OnMammographyLayout does not know would be
// laid out as 1x2.
std::vector<platform::MessageMapEntry> ArrangementCommandEntries() {
    return {
        CommandEntry(shell::kTomographyModeCommand, shell::kTomographyModeCommand, [](UINT) { OnTomographyMode(); }),
        UpdateEntry(shell::kTomographyModeCommand, shell::kTomographyModeCommand, &OnUpdateTomographyMode),
        CommandEntry(shell::kAutomaticGroupingCommand, shell::kAutomaticGroupingCommand, [](UINT) { OnAutomaticGrouping(); }),
        UpdateEntry(shell::kAutomaticGroupingCommand, shell::kAutomaticGroupingCommand, &OnUpdateAutomaticGrouping),
        CommandEntry(shell::kImageMatrixCommand, shell::kImageMatrixCommand, [](UINT) { OnImageMatrix(); }),
        UpdateEntry(shell::kImageMatrixCommand, shell::kImageMatrixCommand, &OnUpdateImageMatrix),
        CommandEntry(shell::kMammoCcCommand, shell::kMammoSquareCommand, [](UINT id) { OnMammographyLayout(id); }),
        UpdateEntry(shell::kMammoCcCommand, shell::kMammoSquareCommand, &OnUpdateMammographyLayout),
        CommandEntry(shell::kForceMammographyCommand, shell::kForceMammographyCommand, [](UINT) { OnForceMammography(); }),
        UpdateEntry(shell::kForceMammographyCommand, shell::kForceMammographyCommand, &OnUpdateForceMammography),
    };
}

void OnParallel() { shell::ArrangeImageWindows(); }

void OnUpdateParallel(CCmdUI* ui) {
    platform::ui::CMDIFrameWnd* main = MainFrameWindow();
    ui->Enable(main && main->GetActiveDocument() != nullptr);
}

// Sets the fixed matrix, closes images from the front of the table until the rest fit, and brings
// the formerly current image back if it was among those closed. With 2x2 and six open images, two
// are closed.
void SplitDisplay(int rows, int columns, int block) {
    shell::FixedArrangement.rows = rows;
    shell::FixedArrangement.columns = columns;
    shell::ImageComparisonActive = 0;
    shell::FixedArrangement.active = 1;
    // Held until the closing and reopening are over. The steps between have no early return, so
    // the release below is reached after a failed store too.
    shell::SuspendArrangement = 1;

    // Path and name are copied now because the current document may be the next one closed.
    std::string keptPath, keptName;
    if (shell::OpenDocumentTable.current >= 0 && shell::OpenDocumentTable.current < shell::OpenDocumentTable.count)
        if (CKolvan32Doc* current = shell::OpenDocumentTable.docs[shell::OpenDocumentTable.current]) {
            keptPath = current->GetPathName();
            keptName = current->record.fileName[0] ? std::string(current->record.fileName) : platform::FileNamePart(keptPath);
        }

    const int cells = rows * columns;
    // Each block has four codes: block 0 uses 12401 and 12402 for images closed to fit the matrix,
    // 12403 and 12404 for the one that makes room for the kept image; block 1 starts at 12405.
    const int firstVideo = 12401 + 4 * block;
    bool stopped = false;
    while (shell::OpenDocumentTable.count > cells) {
        // The loop has to end on a failure, as the same document would stay first in the table and
        // be tried without end.
        if (!CloseOldest(firstVideo, firstVideo + 1)) {
            stopped = true;
            break;
        }
    }
    if (!stopped && !keptPath.empty()) {
        // Example with two cells and A, B, C open, A current: the loop closes A, the search finds
        // B and C alone, B is closed as well, and A is reopened in the freed place.
        bool shown = false;
        for (int j = 0; j < cells && j < shell::OpenDocumentTable.count; ++j)
            if (shell::OpenDocumentTable.docs[j] && platform::SamePathText(shell::OpenDocumentTable.docs[j]->GetPathName(), keptPath))
                shown = true;
        if (!shown && shell::OpenDocumentTable.count > 0 && CloseOldest(firstVideo + 2, firstVideo + 3)) {
            const std::string stored = platform::JoinPath(platform::JoinPath(platform::ProgramFolder(), "buftmp"), keptName);
            // Opened just to learn whether a stored copy is there and readable. If so it is
            // reopened in preference to the original path.
            std::FILE* f = std::fopen(stored.c_str(), "rb");
            if (f) std::fclose(f);
            const std::string path = f ? stored : keptPath;
            const int before = shell::OpenDocumentTable.count;
            platform::ui::CWinApp* app = platform::ui::AfxGetApp();
            if (app && app->OpenDocumentFile(path.c_str()) && !shell::WaitForOpenCount(before, true, kWaitBoundMs))
                kv::WriteProtocol("Display splitting: the reopened image did not appear within 10 s");
        }
    }
    shell::SuspendArrangement = 0;
    RepaintClientNow();
    platform::Sleep(kCloseWaitMs);
    shell::ArrangeImageWindows();
}

namespace {

// Closes all but the last image with arranging suspended, then the last one on its own after the
// flags are cleared, so that close runs as an ordinary one.
void CloseAllImagesNow() {
    if (shell::OpenDocumentTable.count < 1) return;
    shell::SuspendArrangement = 1;
    bool refused = false;
    while (shell::OpenDocumentTable.docs[0] && shell::OpenDocumentTable.count > 1) {
        const int before = shell::OpenDocumentTable.count;
        // Set anew before each close, so the loop does not depend on the flag surviving the
        // previous one.
        shell::CloseAllActive = 1;
        shell::OpenDocumentTable.docs[0]->OnCloseDocument();
        platform::Sleep(kBulkCloseMs);
        // A close the user refused (an exposure kept) would be asked again for ever: the others
        // stay open with it.
        if (shell::OpenDocumentTable.count >= before) {
            refused = true;
            break;
        }
    }
    shell::SuspendArrangement = 0;
    shell::CloseAllActive = 0;
    if (platform::ui::CMDIFrameWnd* main = MainFrameWindow()) {
        main->Invalidate(true);
        main->UpdateWindow();
    }
    // After a refusal the remaining images are left alone, and the user is not asked a second
    // time.
    if (!refused && shell::OpenDocumentTable.count > 0 && shell::OpenDocumentTable.docs[0])
        shell::OpenDocumentTable.docs[0]->OnCloseDocument();
}

// Notes path, rotation and mirroring of the images, closes them, opens the files again and replays
// the turns as commands to the new views.
void ReloadAllImagesNow() {
    struct Kept {
        std::string path;
        int rotation = 0, mirrorX = 0, mirrorY = 0;
        bool used = false;
    };
    const int remembered = shell::OpenDocumentTable.current;
    if (shell::OpenDocumentTable.count < 1) return;
    std::vector<Kept> kept;
    try {
        // Reserved before anything is closed: if memory is short, the function returns with all
        // images still open. Later push_backs stay within this room and do not reallocate.
        kept.reserve(kReloadCapacity);
    } catch (const std::bad_alloc&) {
        return;
    }
    shell::ReloadActive = 1;
    shell::SuspendArrangement = 1;
    // Goes from the end of the table down, so that the removal of an entry does not shift those
    // still to be visited.
    for (int j = shell::OpenDocumentTable.count - 1; j >= 0 && static_cast<int>(kept.size()) < kReloadCapacity; --j) {
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[j];
        if (!doc) continue;
        kept.push_back({doc->GetPathName(), doc->record.rotation, doc->record.verticalMirror, doc->record.horizontalMirror});
        shell::QuietClose = 1;
        doc->OnCloseDocument();
        platform::Sleep(kBulkCloseMs);
    }
    platform::ui::CWinApp* app = platform::ui::AfxGetApp();
    // The list was filled from the last image to the first, so walking it backwards reopens A, B,
    // C in that order.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (app) app->OpenDocumentFile(it->path.c_str());
        platform::Sleep(kReopenPauseMs);
    }
    shell::SuspendArrangement = 0;
    shell::ReloadActive = 0;

    // Each reopened image gets the turn and mirroring of its own path, so that a file that
    // failed to reopen cannot pass its turn on to the next image.
    for (int j = shell::OpenDocumentTable.count - 1; j >= 0; --j) {
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[j];
        platform::ui::CView* view = FirstView(doc);
        if (!view) continue;
        Kept* entry = nullptr;
        for (Kept& k : kept)
            if (!k.used && k.path == doc->GetPathName()) {
                entry = &k;
                break;
            }
        if (!entry) continue;
        entry->used = true;
        UINT turn = 0;
        // Angles other than 90, 180 and 270 send no turn; the mirror commands below are still
        // sent.
        switch (entry->rotation) {
            case 90: turn = shell::kRotateRightCommand; break;
            case 180: turn = shell::kRotation180Command; break;
            case 270: turn = shell::kRotateLeftCommand; break;
            default: break;
        }
        // SendMessage returns after the command has been handled, so the turn is complete before
        // the mirrorings follow.
        if (turn) view->SendMessage(platform::WM_COMMAND, turn, 0);
        if (entry->mirrorX) view->SendMessage(platform::WM_COMMAND, shell::kMirrorXCommand, 0);
        if (entry->mirrorY) view->SendMessage(platform::WM_COMMAND, shell::kMirrorYCommand, 0);
    }
    // Restored before arranging, because PlaceFrames takes the image to bring to the front from
    // this index. If fewer images came back and the index is out of range, the table's own value
    // stands.
    if (remembered >= 0 && remembered < shell::OpenDocumentTable.count) shell::OpenDocumentTable.current = remembered;
    shell::ArrangeImageWindows();
}

}  // namespace

}  // namespace app::ui
