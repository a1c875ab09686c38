/*
 * Creates the MDI main window and its client area, keeps its bars, menus and keyboard working, and
 * carries out the frame's own commands. A command enters at OnCommand, which hands it to the
 * command bus with the framework's routing as the way on; the constructor fills the bus through
 * RegisterFrameArms, and Map adds the handlers and update rules. OnCreate binds the sinks through
 * which other modules reach the frame, then makes the bars, the keys and the timer that drives
 * UpdateBars; the destructor takes the bindings away again. Much of the state lives in shell::
 * globals, above all ControlledOperation, under which no bars are made.
 */
#include "app/ui/main_frame.h"
#include "app/daily_jobs.h"

#include "app/command_rules.h"
#include "app/frame_closing.h"
#include "app/frame_timer_runs.h"
#include "app/startup_sequence.h"
#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/protocol_log.h"
#include "document/kolvan32_doc.h"
#include "imaging/image_file.h"
#include "opening/document_commands.h"
#include "opening/ui/archive_commands.h"
#include "opening/ui/image_overview.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/process.h"
#include "print/print_pages.h"
#include "print/ui/print_commands.h"
#include "shell/frame_commands.h"
#include "shell/partner_link.h"
#include "shell/tool_windows.h"
#include "shell/ui/frame_bars.h"
#include "view/ui/kolvan32_view.h"
#include "view/ui/overview_navigator.h"
#include "view/ui/view_tool_arms.h"
#include "view/ui/view_tool_dialogs.h"
#include "view/window_title.h"
#include <ctime>

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMimeData>
#include <QShortcut>
#include <QSysInfo>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/button_bars.h"
#include "app/ui/frame_pictures.h"
#include "app/ui/image_arrangement.h"
#include "app/ui/progress_display.h"
#include "app/ui/settings_launchers.h"
#include "base/message_text.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/translatable.h"
#include "base/window_utils.h"
#include "capture/capture_driver.h"
#include "capture/ui/derma_commands.h"
#include "capture/ui/journal_dialogs.h"
#include "capture/ui/scan_commands.h"
#include "capture/ui/video_commands.h"
#include "capture/video_grab.h"
#include "controls/ui/control_pictures.h"
#include "controls/ui/gradient_menu.h"
#include "controls/ui/progress_dialog.h"
#include "dicom/dicom_startup.h"
#include "dicom/tomo_series_taking.h"
#include "dicom_services/dicom_commands.h"
#include "dicom_services/ui/serial_settings_dialog.h"
#include "document/display_services.h"
#include "document/frame_records.h"
#include "imaging/image_options.h"
#include "measure/ui/measure_commands.h"
#include "opening/series_open.h"
#include "orders/ui/order_commands.h"
#include "patient/ui/info_dialogs.h"
#include "patient/ui/patient_commands.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/registered_messages.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/view.h"
#include "processing/ui/grid_reduction.h"
#include "processing/ui/processing_commands.h"
#include "shell/command_bus.h"
#include "shell/command_ids.h"
#include "shell/frame_layout.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "shell/ui/child_area.h"
#include "shell/window_arrangement.h"
#include "transfer/archive_retrieval.h"
#include "transfer/final_archive.h"
#include "transfer/send_image.h"
#include "transfer/server_transfer.h"
#include "transfer/ui/transfer_commands.h"
#include "transfer/ui/viewer_cd_commands.h"
#include "xray/acquisition_cycle.h"
#include "xray/cr_stations.h"
#include "xray/ui/acquisition_commands.h"
#include "xray/ui/cr_database_dialogs.h"

namespace app::ui {

using platform::CCmdUI;
using platform::COLORREF;
using platform::CRect;
using platform::CSize;
using platform::DWORD;
using platform::UINT;
using platform::ui::CDC;
using platform::ui::CWnd;

// Set by the constructor of CMDIClientWnd and cleared by its destructor. It is null while no
// client window exists, so users test it first.
CMDIClientWnd* MdiClientWindow = nullptr;

namespace {

// Styles of the main window: pop-up, clip siblings, clip children, caption (and the scroll-bar
// bits); without caption and border under ControlledOperation.
constexpr DWORD kFrameStyle = 0x86F00000;
constexpr DWORD kControlledStyle = 0x86000000;
// The frame style without the two scroll-bar bits, 0x86F00000 less 0x00300000. PreCreateWindow
// stores it in SavedFrameStyle, and the full-screen and half-screen commands take these bits off
// or put them back.
constexpr DWORD kCaptionStyle = 0x86C00000;

// The range is inclusive and has one id per slot of the document table: with a capacity of 10 it
// would run from the first id to the first id plus 9.
constexpr UINT kWindowListLast = shell::kFirstWindowListId + shell::kOpenDocumentCapacity - 1;
// The bars' enabled and checked states are refreshed by a timer, five times a second.
constexpr int kIdleUpdateMs = 200;
constexpr platform::UINT_PTR kFirstPaintTimer = 114;
// The second pane of the status bar: the framework's indicator, disabled.
constexpr UINT kStatusIndicatorId = 59137;
constexpr int kStatusIndicatorWidth = 120;
// The bars along the top and bottom take the window's width but never hold it wider than its
// rectangle (half width included); what does not fit is cut off on the right.
constexpr int kNarrowestBar = 64;

// The result is a temporary string, so T(...).c_str() holds only to the end of the expression it
// stands in.
std::string T(const char* text) { return kv::Translate(text); }

// Bit 29 of a key message's lParam is the context code, set while Alt is held. The cast makes the
// shift work on an unsigned value.
bool AltDown(platform::LPARAM lParam) { return (static_cast<std::uint64_t>(lParam) >> 29) & 1; }

// The left column of the main window: the button bar with the picture bar below. It is as wide
// as the bars and asks for no height, so that on a low screen the window does not grow and
// the bottom of the column is cut off instead.
class LeftColumn : public QWidget {
public:
    explicit LeftColumn(int width) : width_(width) {
        setFixedWidth(width);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return {width_, 1}; }
    QSize minimumSizeHint() const override { return {width_, 1}; }

private:
    int width_;
};

// A bar hosted in a fixed tool-bar area of the main window, without handle or frame.
QToolBar* HostBar(QMainWindow* main, Qt::ToolBarArea area, QWidget* content, const char* name) {
    // The main window is the parent and so owns the host; addWidget passes content on to the host
    // in turn.
    auto* host = new QToolBar(QString::fromLatin1(name), main);
    host->setObjectName(QString::fromLatin1(name));
    host->setMovable(false);
    host->setFloatable(false);
    // Qt's main window offers a context menu that shows and hides tool bars. Blocking it leaves
    // OnBarCheck as the way to switch a bar, which also keeps the left column and the layout in
    // step.
    host->setContextMenuPolicy(Qt::PreventContextMenu);
    host->setAllowedAreas(area);
    host->setOrientation(area == Qt::LeftToolBarArea ? Qt::Vertical : Qt::Horizontal);
    host->setContentsMargins(0, 0, 0, 0);
    host->setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; margin: 0px; spacing: 0px; }"));
    host->addWidget(content);
    main->addToolBar(area, host);
    return host;
}

// The null test matters: with no image open GetActiveDocument gives null, and an empty table slot
// would otherwise compare equal and count as active.
bool IsActiveDocument(const platform::ui::CMDIFrameWnd& frame, const platform::CDocument* doc) {
    return doc && frame.GetActiveDocument() == doc;
}

// Uses the document's first view. Null when the document has no view yet or that view is of
// another class, so callers must test the result.
platform::ui::CMDIChildWnd* FrameOfDocument(platform::CDocument* doc) {
    if (!doc || doc->Views().empty()) return nullptr;
    auto* view = dynamic_cast<platform::ui::CView*>(doc->Views().front());
    return view ? view->GetParentFrame() : nullptr;
}

void ReportAllocationFailure(int code, const char* what) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", code);
    const std::string message = T("RAM / Disk error") + " " + what + "!";
    kv::ShowCodedText(number, message, "ERROR", platform::MB_ICONWARNING);
}

}  // namespace

// ---- CMDIClientWnd ----

CMDIClientWnd::CMDIClientWnd() { MdiClientWindow = this; }

// Clears the global only while it still names this object, so a client window made later keeps its
// entry when an older one goes.
CMDIClientWnd::~CMDIClientWnd() {
    if (MdiClientWindow == this) MdiClientWindow = nullptr;
}

platform::LRESULT CMDIClientWnd::WindowProc(UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    // Alt+F4 over the image windows' area does not close the program.
    if (message == platform::WM_SYSKEYDOWN && wParam == platform::VK_F4 && AltDown(lParam)) return 1;
    return CWnd::WindowProc(message, wParam, lParam);
}

bool CMDIClientWnd::OnEraseBkgnd(CDC* dc) {
    if (!dc) return false;
    CRect r;
    GetClientRect(&r);
    if (shell::Screen.syscolor) {
        dc->FillSolidRect(r, controls::ui::GetSysColor(controls::ui::COLOR_BTNSHADOW));
        return true;
    }
    // The brush tiles the bitmap over the client area. Which bitmap it is depends on the button
    // size handed over by SetImageSize, so CreateBars has to set that size for the right one to
    // show.
    platform::ui::CBrush brush;
    brush.CreatePatternBrush(controls::ui::LoadBitmapResource(shell::MdiBackgroundBitmapId(imageSize_)));
    dc->FillRect(r, &brush);
    return true;
}

void CMDIClientWnd::OnPaint(CDC* dc) {
    if (!dc) return;
    CRect client;
    GetClientRect(&client);
    // Rows and columns are tested because both serve as divisors below.
    if (shell::FixedArrangement.active && shell::FixedArrangement.rows > 0 && shell::FixedArrangement.columns > 0) {
        // The cells of the fixed arrangement, over the area the arrangement lays frames into.
        int w = 0, h = 0;
        shell::ui::GetChildAreaOfWindow(this, &w, &h);
        // Integer steps leave the remainder to the last cell: 1000 pixels in 3 columns give a step
        // of 333, lines at 333 and 666, and a last column of 334. The loops start at 1, so only
        // the inner borders are drawn.
        const int columnStep = w / shell::FixedArrangement.columns;
        const int rowStep = h / shell::FixedArrangement.rows;
        // A COLORREF holds blue in its third byte, so 0xB40000 is blue 180 without red or green.
        platform::ui::CPen pen(platform::ui::PS_SOLID, 1, 0xB40000);
        platform::ui::CPen* old = dc->SelectObject(&pen);
        for (int c = 1; c < shell::FixedArrangement.columns; ++c) {
            dc->MoveTo(c * columnStep, 0);
            dc->LineTo(c * columnStep, h);
        }
        for (int r = 1; r < shell::FixedArrangement.rows; ++r) {
            dc->MoveTo(0, r * rowStep);
            dc->LineTo(client.right, r * rowStep);
        }
        // The previous pen goes back before pen is destroyed at the end of the block; a device
        // context must not keep a deleted pen selected.
        dc->SelectObject(old);
    }
    if (shell::ControlledOperation || shell::FullScreenMode) {
        // A black frame of three pixels round the client area.
        const COLORREF black = 0;
        // Drawn after the grid, so the black frame covers the ends of the grid's lines.
        dc->FillSolidRect(CRect(client.left, client.top, client.right, client.top + 3), black);
        dc->FillSolidRect(CRect(client.left, client.bottom - 3, client.right, client.bottom), black);
        dc->FillSolidRect(CRect(client.left, client.top, client.left + 3, client.bottom), black);
        dc->FillSolidRect(CRect(client.right - 3, client.top, client.right, client.bottom), black);
    }
    shell::ReportActivationAtPaint();
}

// ---- CMainFrame ----

// Dropped files, handed to the application like the framework's file drop.
struct CMainFrame::EventWatcher : QObject {
    // Points back to the frame that owns this watcher through watcher_. The frame's constructor
    // sets it before OnCreate installs the filter.
    CMainFrame* frame = nullptr;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // Drag-enter and drag-move events derive from QDropEvent, so one cast serves both.
                // The drag has to be accepted here, or Qt would not deliver the drop.
                auto* e = static_cast<QDropEvent*>(event);
                if (!e->mimeData() || !e->mimeData()->hasUrls()) break;
                e->acceptProposedAction();
                return true;
            }
            case QEvent::Drop: {
                auto* e = static_cast<QDropEvent*>(event);
                if (!e->mimeData() || !e->mimeData()->hasUrls()) break;
                std::vector<std::string> paths;
                // Addresses that are no local files are passed over. The drop counts as accepted
                // even when none is left; OpenDroppedFiles then gets an empty list and opens
                // nothing.
                for (const QUrl& url : e->mimeData()->urls())
                    if (url.isLocalFile()) paths.push_back(platform::FromNativePath(url.toLocalFile().toStdString()));
                e->acceptProposedAction();
                frame->OpenDroppedFiles(paths);
                return true;
            }
            default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs before any window exists, since CreateMainFrame calls LoadFrame afterwards. Only state,
// tables and buffers are prepared here; whatever needs a handle waits for OnCreate.
CMainFrame::CMainFrame() : watcher_(std::make_unique<EventWatcher>()) {
    watcher_->frame = this;
    RegisterFramePictures();
    shell::ResetShellState();
    shell::ThreadStopFlag = 0;
    // A registered message gets the same number in every program that registers the same name,
    // which is how the partner and this program agree. Index i of the two arrays belongs together.
    for (int i = 0; i < shell::kPartnerMessageCount; ++i)
        shell::PartnerMessages[i] = platform::RegisterWindowMessage(platform::kPartnerMessageNames[i]);
    // The arms have to stand before OnCreate, because its first UpdateBars asks through
    // IsOnCommandId which commands are taken.
    RegisterFrameArms();
    // A dictionary that is not loaded brings only this warning; the start goes on.
    if (!dicom::DicomDictionaryLoaded())
        platform::MessageBox("Warning: no data dictionary loaded!", shell::ProgramDisplayName, platform::MB_OK);
    dicom::RegisterDicomDecoders();
    imaging::SetImagingDefaults();
    const char* what = "";
    // Zero means success. Any other value is shown as the message's number together with the text
    // put into what, and the program ends.
    if (const int code = document::AllocateFrameRecords(&what)) {
        ReportAllocationFailure(code, what);
        // Ending here is a failed start, not a normal end.
        std::exit(1);
    }
}

// The sinks are emptied first, so that nothing torn down later in this destructor can call back
// into a half-destroyed frame through them.
CMainFrame::~CMainFrame() {
    document::BindDisplaySink({});
    shell::BindFrameCommandSink({});
    shell::ui::BindFrameBars({});
    transfer::BindArchiveHost({});
    InstallImageArrangement(nullptr);
    dicom::UnregisterDicomDecoders();
    shell::ProgramClosing = 1;
    document::ReleaseFrameRecords();
    shell::DestroyAllToolWindows();
    // The arms hold lambdas that captured this frame; left registered, they would run on a
    // destroyed object.
    shell::ClearCommandArms();
    print::DeletePrintPages();
}

namespace {

// The record of the active image window; nullptr without one.
ImageRecord* ActiveDocumentRecord(const CMainFrame& frame) {
    // The pointer leads into the document itself and is good only while that document stays open.
    auto* doc = dynamic_cast<CKolvan32Doc*>(frame.GetActiveDocument());
    return doc ? &doc->record : nullptr;
}

// The update entries of the enabling rules.
std::vector<platform::MessageMapEntry> RuleUpdates() {
    std::vector<platform::MessageMapEntry> entries;
    for (unsigned id : app::EnablingRuleIds()) {
        // No command function is set: these entries decide only whether a command is enabled and
        // checked, while an arm or another handler carries it out.
        platform::MessageMapEntry e;
        e.firstId = e.lastId = id;
        e.update = [](platform::CCmdTarget& target, platform::CCmdUI& ui) {
            static_cast<CMainFrame&>(target).OnUpdateByRule(&ui);
        };
        entries.push_back(std::move(e));
    }
    return entries;
}

// "Grid Reduction" and the multiscale command share their rule: a raw image of one page.
platform::MessageMapEntry GridReductionUpdate(UINT id) {
    platform::MessageMapEntry e;
    e.firstId = e.lastId = id;
    // The rule is also asked without an active image; it then gets a null record.
    e.update = [](platform::CCmdTarget& target, platform::CCmdUI& ui) {
        processing::ui::OnUpdateGridReduction(&ui, ActiveDocumentRecord(static_cast<CMainFrame&>(target)));
    };
    return e;
}

}  // namespace

const platform::MessageMap& CMainFrame::Map() {
    // Built once, at the first call, and linked to the map of the base class. Later changes to the
    // modules' entry lists would not reach it.
    static const platform::MessageMap map(&CBeeMainFrame::Map(), [] {
        std::vector<platform::MessageMapEntry> entries = {
        platform::ON_COMMAND_RANGE(shell::kFirstMenuTitle, shell::kLastMenuTitle, &CMainFrame::OnMenuTitle),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kFirstMenuTitle, shell::kLastMenuTitle, &CMainFrame::OnUpdateMenuTitle),
        platform::ON_COMMAND_RANGE(AFX_IDW_TOOLBAR, AFX_IDW_STATUS_BAR, &CMainFrame::OnBarCheck),
        platform::ON_UPDATE_COMMAND_UI_RANGE(AFX_IDW_TOOLBAR, AFX_IDW_STATUS_BAR, &CMainFrame::OnUpdateBarCheck),
        platform::ON_COMMAND_RANGE(kLeftPicBarId, kLeftDialogBarId, &CMainFrame::OnBarCheck),
        platform::ON_UPDATE_COMMAND_UI_RANGE(kLeftPicBarId, kLeftDialogBarId, &CMainFrame::OnUpdateBarCheck),
        platform::ON_COMMAND_RANGE(shell::kFirstWindowListId, kWindowListLast, &CMainFrame::OnWindowListItem),
        platform::ON_UPDATE_COMMAND_UI_RANGE(shell::kFirstWindowListId, kWindowListLast, &CMainFrame::OnUpdateWindowListItem),
        GridReductionUpdate(shell::kGridReductionCommand),
        GridReductionUpdate(shell::kMultiscaleCommand),
        platform::ON_COMMAND(shell::kHelpFinderCommand, &CMainFrame::OnHelpFinder),
        platform::ON_COMMAND(shell::kServiceCmdCommand, &CMainFrame::OnServiceCmd),
        platform::ON_COMMAND(shell::kUndoSelectionCommand, &CMainFrame::OnUndoSelection),
        platform::ON_COMMAND(shell::kFullScreenCommand, &CMainFrame::OnFullScreen),
        platform::ON_COMMAND(shell::kSemiScreenCommand, &CMainFrame::OnSemiScreen),
    };
        // The modules are handed a function that finds the active document through the target, not
        // a document pointer: the table is kept for the whole run, while documents come and go.
        // The cast is valid because this map belongs to CMainFrame.
        for (platform::MessageMapEntry& e : measure::ui::MeasureUpdateEntries([](platform::CCmdTarget& target) {
                 return dynamic_cast<CKolvan32Doc*>(static_cast<CMainFrame&>(target).GetActiveDocument());
             }))
            entries.push_back(std::move(e));
        for (platform::MessageMapEntry& e : transfer::ui::TransferUpdateEntries([](platform::CCmdTarget& target) {
                 return dynamic_cast<CKolvan32Doc*>(static_cast<CMainFrame&>(target).GetActiveDocument());
             }))
            entries.push_back(std::move(e));
        for (platform::MessageMapEntry& e : print::ui::PrintUpdateEntries([](platform::CCmdTarget& target) {
                 return dynamic_cast<CKolvan32Doc*>(static_cast<CMainFrame&>(target).GetActiveDocument());
             }))
            entries.push_back(std::move(e));
        for (platform::MessageMapEntry& e : capture::ui::ScanUpdateEntries([](platform::CCmdTarget& target) {
                 return dynamic_cast<CKolvan32Doc*>(static_cast<CMainFrame&>(target).GetActiveDocument());
             }))
            entries.push_back(std::move(e));
        for (platform::MessageMapEntry& e : patient::ui::PatientUpdateEntries([](platform::CCmdTarget& target) {
                 return dynamic_cast<CKolvan32Doc*>(static_cast<CMainFrame&>(target).GetActiveDocument());
             }))
            entries.push_back(std::move(e));
        for (platform::MessageMapEntry& e : opening::ui::ArchiveCopyUpdateEntries([](platform::CCmdTarget& target) {
                 return dynamic_cast<CKolvan32Doc*>(static_cast<CMainFrame&>(target).GetActiveDocument());
             }))
            entries.push_back(std::move(e));
        for (platform::MessageMapEntry& e : opening::ui::ImageListUpdateEntries()) entries.push_back(std::move(e));
        for (platform::MessageMapEntry& e : view::ui::ViewToolUpdateEntries()) entries.push_back(std::move(e));
        for (platform::MessageMapEntry& e : RuleUpdates()) entries.push_back(std::move(e));
        for (platform::MessageMapEntry& e : ArrangementCommandEntries()) entries.push_back(std::move(e));
        return entries;
    }());
    return map;
}

bool CMainFrame::PreCreateWindow(platform::ui::CREATESTRUCT& cs) {
    if (!CBeeMainFrame::PreCreateWindow(cs)) return false;
    cs.lpszClass = shell::MainWindowClass();
    cs.lpszName = shell::ProgramDisplayName;
    if (shell::ControlledOperation) {
        // Created without caption and with no size; the partner program sizes the window later,
        // and OnSize follows it.
        cs.style = kControlledStyle;
        cs.cx = cs.cy = 0;
    } else {
        cs.style = kFrameStyle;
        const CRect r = shell::MainWindowRect(1);
        cs.x = r.left;
        cs.y = r.top;
        cs.cx = r.Width();
        cs.cy = r.Height();
    }
    // With 0 here, OnFullScreen has no caption bits to remove or restore under
    // ControlledOperation.
    shell::SavedFrameStyle = shell::ControlledOperation ? 0 : kCaptionStyle;
    return true;
}

int CMainFrame::OnCreate(platform::ui::CREATESTRUCT* cs) {
    if (!shell::ControlledOperation) {
        SetCaptionTextColors(platform::RGB(0, 0, 0), platform::RGB(90, 90, 90));
        SetCloseButtonBitmaps(335, 333, 336, 336);
        // In the video and dermatology modes the minimise button gets no bitmaps; these are also
        // the modes in which OnMove keeps the window topmost.
        if (shell::OperatingMode != shell::kModeVideo && shell::OperatingMode != shell::kModeDermatology) SetMinimizeButtonBitmaps(343, 341, 344, 342);
    }
    SetWindowText(shell::ProgramDisplayName);
    // As in MFC, -1 from OnCreate makes the creation fail. CreateMainFrame then gets false from
    // LoadFrame and deletes the frame.
    if (CBeeMainFrame::OnCreate(cs) == -1) return -1;
    document::DisplaySink display;
    display.repaintFirstView = [](CKolvan32Doc* doc) {
        // Document code calls these functions without knowing the view classes. A document that
        // has no image view is passed over.
        if (view::ui::CKolvan32View* v = view::ui::FirstImageView(doc)) {
            v->Invalidate(false);
            v->UpdateWindow();
        }
    };
    display.redrawOverview = [](CKolvan32Doc* doc) {
        if (view::ui::CKolvan32View* v = view::ui::FirstImageView(doc)) v->UpdateOverview(1);
    };
    // The program's own texts (1252); a title about the patient comes in UTF-8 below.
    display.setMainWindowTitle = [](const char* text) {
        // The main window is looked up at each call and nothing happens without one.
        // CreateMainFrame enters the frame there only after LoadFrame has returned.
        if (platform::ui::CWinApp* app = platform::ui::AfxGetApp(); app && app->m_pMainWnd)
            app->m_pMainWnd->SetWindowTextUtf8(platform::Cp1252ToUtf8(text));
    };
    display.setMainWindowTitleUtf8 = [](const std::string& utf8) {
        if (platform::ui::CWinApp* app = platform::ui::AfxGetApp(); app && app->m_pMainWnd)
            app->m_pMainWnd->SetWindowTextUtf8(utf8);
    };
    document::BindDisplaySink(display);
    shell::FrameCommandSink commands;
    // post queues the command and returns at once, while send below returns only after the command
    // has been handled. Callers that must not be re-entered need post.
    commands.post = [](unsigned id, platform::LPARAM lParam) {
        if (platform::ui::CWinApp* app = platform::ui::AfxGetApp(); app && app->m_pMainWnd)
            app->m_pMainWnd->PostMessage(platform::WM_COMMAND, id, lParam);
    };
    commands.send = [](unsigned id, platform::LPARAM lParam) {
        if (platform::ui::CWinApp* app = platform::ui::AfxGetApp(); app && app->m_pMainWnd)
            app->m_pMainWnd->SendMessage(platform::WM_COMMAND, id, lParam);
    };
    commands.close = [](bool hide) {
        if (platform::ui::CWinApp* app = platform::ui::AfxGetApp(); app && app->m_pMainWnd) {
            // Hidden before the close is posted, so the window leaves the screen while WM_CLOSE
            // still waits in the queue.
            if (hide) app->m_pMainWnd->ShowWindow(platform::SW_HIDE);
            app->m_pMainWnd->PostMessage(platform::WM_CLOSE);
        }
    };
    shell::BindFrameCommandSink(commands);
    shell::ui::FrameBarsSink bars;
    bars.mainFrame = []() -> platform::ui::CWnd* { return dynamic_cast<CMainFrame*>(platform::ui::AfxGetMainWnd()); };
    bars.leftPicBar = []() -> platform::ui::CWnd* {
        auto* frame = dynamic_cast<CMainFrame*>(platform::ui::AfxGetMainWnd());
        // Under ControlledOperation CreateBars does not run, so the overview navigator takes the
        // place of the left picture bar.
        if (frame && shell::ControlledOperation) return &view::ui::OverviewNavigator();
        return frame ? &frame->LeftPicBar() : nullptr;
    };
    bars.leftDialogBarItem = [](int id) -> platform::ui::CWnd* {
        auto* frame = dynamic_cast<CMainFrame*>(platform::ui::AfxGetMainWnd());
        // The bar object is a member and exists even when its window was not created; without this
        // test its items would be looked up in a window that is not there.
        if (!frame || !frame->LeftDialogBar().GetSafeHwnd()) return nullptr;
        return frame->LeftDialogBar().GetDlgItem(id);
    };
    shell::ui::BindFrameBars(bars);
    if (auto* main = qobject_cast<QMainWindow*>(GetWidget())) {
        // Keeps Qt's own tool-bar menu away, as on the hosts of the single bars.
        main->setContextMenuPolicy(Qt::PreventContextMenu);
        main->setAcceptDrops(true);
        main->installEventFilter(watcher_.get());
    }

    // From here on the messages of the framework's MDI client window run through CMDIClientWnd,
    // which paints the background and stops Alt+F4. Without it neither would work, so a failure
    // ends the creation.
    if (!m_wndMDIClient.SubclassWindow(MDIClientHandle())) {
        platform::MessageBox("Failed to subclass MDI client window", shell::ProgramDisplayName, platform::MB_OK);
        return -1;
    }
    // The starting value for OnFullScreen, which compares with it on entering and restores from it
    // on leaving.
    shell::SavedTomoMode = shell::TomographyLayout;
    shell::CentreHorizontally = shell::TomographyLayout;
    // Comes after the subclassing because the arrangement binds to the MDI client window.
    InstallImageArrangement(this);

    // Must come before CreateBars, which sizes the menu bar and the fonts by menuFontHeight_.
    // popupTitleHeight_ is kept for OnMenuTitle.
    const shell::MenuFontHeights heights = shell::MenuFontHeightsFor(shell::Fonts.menuFont, shell::ScreenHeight());
    menuFontHeight_ = heights.font;
    popupTitleHeight_ = heights.popupTitle;

    if (shell::ControlledOperation) {
        leftBarWidth_ = shell::kControlledLeftBarWidth;
        view::ui::OverviewNavigator().Create(view::ui::CViewPic::IDD, this);
        // The window is hidden round the change because the taskbar takes notice of the
        // tool-window style only when a window is shown.
        ShowWindow(platform::SW_HIDE);
        ModifyStyleEx(0, platform::WS_EX_TOOLWINDOW);
        ShowWindow(platform::SW_SHOW);
    } else if (!CreateBars()) {
        return -1;
    }
    // Both need what was made above: InstallMenuKeys returns at once without a menu bar, so under
    // ControlledOperation only the accelerator table takes effect.
    InstallAccelerators();
    InstallMenuKeys();

    if (auto* main = GetWidget()) {
        // The timer is a child of the main widget and is itself the context of its connection, so
        // the lambda cannot run after the timer is gone.
        idleTimer_ = new QTimer(main);
        QObject::connect(idleTimer_, &QTimer::timeout, idleTimer_, [this] { UpdateBars(); });
        idleTimer_->start(kIdleUpdateMs);
    }
    // One refresh at once; otherwise the bars would show their unchecked starting states until the
    // timer's first tick after 200 ms.
    UpdateBars();
    return 0;
}

namespace {

// Two panes: the stretching owner-drawn text pane and a disabled one, both without borders.
void SetUpStatusPanes(controls::ui::CMyStatusbar& bar, int fontHeight) {
    static constexpr UINT kIndicators[] = {0, kStatusIndicatorId};
    bar.SetIndicators(kIndicators, 2);
    // The width of 0 is only a base: SBPS_STRETCH gives this pane whatever the second one, fixed
    // at kStatusIndicatorWidth, leaves over.
    bar.SetPaneInfo(0, 0,
                    controls::ui::CMyStatusbar::SBPS_OWNERDRAW | controls::ui::CMyStatusbar::SBPS_NOBORDERS |
                        controls::ui::CMyStatusbar::SBPS_STRETCH,
                    0);
    bar.SetPaneInfo(1, kStatusIndicatorId,
                    controls::ui::CMyStatusbar::SBPS_DISABLED | controls::ui::CMyStatusbar::SBPS_NOBORDERS,
                    kStatusIndicatorWidth);
    bar.SetTextFont("Arial", fontHeight);
}

// The left bar's buttons' texts and ids for the mode and the settings.
void AdaptLeftButtons(controls::ui::CMyDialogBar& bar) {
    char matrix[32];
    // The button shows rows before columns: 2 rows of 3 images read "2x3".
    std::snprintf(matrix, sizeof matrix, "%dx%d", shell::FixedArrangement.rows, shell::FixedArrangement.columns);
    if (CWnd* b = bar.GetDlgItem(shell::kImageMatrixCommand)) b->SetWindowText(matrix);
    // Either automatic archiving setting is enough to take the manual archiving buttons off the
    // bar further down.
    const bool autoArchive = shell::Xray.autoEnd || shell::Xray.autoUnbef;
    if (shell::Modes.dicomOnly) {
        bar.DestroyControl(shell::kFinalArchivingCommand);
        bar.DestroyControl(shell::kArchiveAllCommand);
        bar.ChangeControl(shell::kDiagnosisArchivingCommand, shell::kSendDicomStoreCommand, kv::N_("SEND-DICOM"));
        if (autoArchive)
            if (CWnd* b = bar.GetDlgItem(shell::kSendDicomStoreCommand)) b->EnableWindow(false);
    } else if (shell::Modes.singlePlace) {
        bar.DestroyControl(shell::kFinalArchivingCommand);
        bar.DestroyControl(shell::kArchiveAllCommand);
    }
    // The list names both kDiagnosisArchivingCommand and kSendDicomStoreCommand because the
    // dicomOnly branch above turns the first into the second; whichever id the button has by now,
    // it is covered.
    if (autoArchive)
        for (int id : {shell::kArchiveAllCommand, shell::kSendDicomStoreCommand, shell::kFinalArchivingCommand,
                       shell::kDiagnosisArchivingCommand})
            bar.DestroyControl(id);
    // ChangeControl gives an existing button another command id and text. From then on the button
    // has to be looked up by the new id, which is why this function runs before the buttons are
    // bound.
    if (shell::ModeIn(shell::OperatingMode, {shell::kModeXray, shell::kModeManualXray}) &&
        shell::OperatingSubMode > shell::kSubModeCrStations && shell::RemoteNodes.multiOrder == 1)
        bar.ChangeControl(shell::kScannerStatusCommand, shell::kNextXrayOrderCommand, T("WORK LIST").c_str());
    if (shell::OperatingMode == shell::kModeTomography)
        bar.ChangeControl(shell::kDermaCoordinatesCommand, shell::kStopTomoCommand, T("STOP").c_str());
    if (shell::ModeIn(shell::OperatingMode, {shell::kModeVideo, shell::kModeDermatology, shell::kModeFileSeries,
                                             shell::kModeDocumentScanner, shell::kModeFileAssignment}))
        bar.ChangeControl(shell::kImageSelectionCommand, shell::kRecordVideoImageCommand, nullptr);
}

}  // namespace

// Any false return makes OnCreate fail with -1. The order matters: the size and layout chosen
// first decide the resources, and the picture bar takes its width from the finished button bar.
bool CMainFrame::CreateBars() {
    auto* main = qobject_cast<QMainWindow*>(GetWidget());
    if (!main) return false;

    QFont font(platform::ui::FontFamilyFor("Arial"));
    // Not below 8 pixels, whatever the computed menu height is; Qt does not accept a pixel size of
    // zero or less.
    font.setPixelSize(std::max(8, menuFontHeight_));
    font.setWeight(QFont::Normal);
    menuFont_ = font;

    // imageSize_ and reducedXrayBar_ are members because DressButtons and ReskinButtonBars need
    // the same values again after start-up.
    imageSize_ = shell::ButtonImageSize(shell::Fonts.menuButton, shell::ScreenWidth());
    reducedXrayBar_ = shell::XrayBarLayout();
    const shell::FrameResourceSet resources = shell::FrameResourcesFor(imageSize_, reducedXrayBar_, kv::IsLargeFont() != 0);
    m_wndMDIClient.SetImageSize(imageSize_);

    // The menu bar: ten text titles.
    if (!m_wndMenuBar.CreateEx(this, kMenuBarId, this)) {
        platform::MessageBox("Failed to create menubar", shell::ProgramDisplayName, platform::MB_OK);
        return false;
    }
    m_wndMenuBar.SetTextFont(menuFont_);
    m_wndMenuBar.SetSizes(CSize(90, menuFontHeight_ + 8), CSize(0, 0));
    for (UINT id = shell::kFirstMenuTitle; id <= shell::kLastMenuTitle; ++id) m_wndMenuBar.AddTextButton(id, shell::MenuTitleText(id));
    // The status bar shows the help text of the button under the mouse; for id 0 ShowPrompt
    // returns to "Ready...".
    m_wndMenuBar.onHotChanged = [this](UINT id) { ShowPrompt(id); };
    QWidget* menuWidget = m_wndMenuBar.GetWidget();
    menuWidget->setFixedHeight(m_wndMenuBar.CalcSize().cy);
    menuWidget->setMinimumWidth(kNarrowestBar);
    menuWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    menuBarHost_ = HostBar(main, Qt::TopToolBarArea, menuWidget, "menubar");
    // The break starts a new row, so the tool bar lands below the menu bar and not beside it.
    main->addToolBarBreak(Qt::TopToolBarArea);

    // The tool bar with its true-colour pictures.
    if (!m_wndToolBar.CreateEx(this, AFX_IDW_TOOLBAR, this)) {
        platform::MessageBox(T("Failed to create toolbar"), shell::ProgramDisplayName, platform::MB_OK);
        return false;
    }
    std::vector<UINT> buttons;
    // Without the resource the list stays empty and the tool bar is made without buttons; that is
    // not treated as a failure.
    if (const controls::ToolBarData* bar = controls::FindToolBarResource(resources.toolBarResource)) buttons = bar->ids;
    // The ids are exchanged in place through the reference, so a button keeps its position
    // whatever command it now carries.
    for (UINT& id : buttons) {
        if (shell::ModeIn(shell::OperatingMode, {shell::kModeDocumentScanner, shell::kModeFileAssignment}) &&
            id == shell::kArchivedInDatabaseCommand)
            id = shell::kAssignInDatabaseCommand;
        if (shell::Modes.mail == 0 && id == shell::kMailShownImagesCommand) id = shell::kTeqBoxCommand;
    }
    m_wndToolBar.SetButtons(buttons);
    m_wndToolBar.SetSizes(CSize(resources.buttonSize, resources.buttonSize), CSize(imageSize_, imageSize_));
    m_wndToolBar.SetImageSize(imageSize_);
    // Magenta, RGB(255, 0, 255), is the key colour of the pictures: its pixels let the bar's
    // background through.
    m_wndToolBar.LoadTrueColorImages(resources.trueColorBitmap, platform::RGB(255, 0, 255), m_wndToolBar.CurrentLayout());
    m_wndToolBar.onHotChanged = [this](UINT id) { ShowPrompt(id); };
    QWidget* toolWidget = m_wndToolBar.GetWidget();
    toolWidget->setFixedHeight(m_wndToolBar.CalcSize().cy);
    toolWidget->setMinimumWidth(kNarrowestBar);
    toolWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolBarHost_ = HostBar(main, Qt::TopToolBarArea, toolWidget, "toolbar");
    // The bar's command toggles, so it is sent only while the bar shows; sent for a hidden bar it
    // would bring it up.
    if (shell::Screen.notoptool && BarVisible(AFX_IDW_TOOLBAR)) SendMessage(platform::WM_COMMAND, AFX_IDW_TOOLBAR, 0);

    // The status bar.
    if (!m_wndStatusBar.Create(this, AFX_IDW_STATUS_BAR)) {
        platform::MessageBox(T("Failed to create status bar"), shell::ProgramDisplayName, platform::MB_OK);
        return false;
    }
    SetUpStatusPanes(m_wndStatusBar, menuFontHeight_);
    QWidget* statusWidget = m_wndStatusBar.GetWidget();
    statusWidget->setFixedHeight(m_wndStatusBar.Height());
    statusWidget->setMinimumWidth(kNarrowestBar);
    statusWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    statusBarHost_ = HostBar(main, Qt::BottomToolBarArea, statusWidget, "statusbar");
    // From here on other code can write to the status bar through this pointer. It points to a
    // member of the frame, which is why OnDestroy clears it.
    MainStatusBar = &m_wndStatusBar;
    m_wndStatusBar.SetStatusText("Ready...");

    // The left bars: the button bar and below it the square overview picture.
    if (reducedXrayBar_) {
        // The reduced bar switches the fixed arrangement off, both in memory and in the settings
        // file, so the next start finds it off too. This has to happen before the arrangement
        // buttons get their states below.
        shell::FixedArrangement.active = 0;
        kv::IniWriteString("fixarrange", "active", "0", shell::KolvantoIniPath().c_str());
    }
    if (!m_wndLeftDialogbar.Create(this, resources.leftBarTemplate, kLeftDialogBarId, imageSize_)) {
        platform::MessageBox(T("Failed to create dialog bar m_wndLeftDialogbar"), shell::ProgramDisplayName, platform::MB_OK);
        return false;
    }
    m_wndLeftDialogbar.SetOwner(this);
    const int width = m_wndLeftDialogbar.DefaultSize().cx;
    // The picture bar is a square whose side is the width of the button bar, so both fill the
    // column exactly.
    if (!m_wndLeftPicBar.Create(this, kLeftPicBarId, CSize(width, width))) {
        platform::MessageBox(T("Failed to create dialog bar m_wndLeftPicBar"), shell::ProgramDisplayName, platform::MB_OK);
        return false;
    }
    m_wndLeftDialogbar.SetWindowText(T("TOOLBAR"));
    m_wndLeftPicBar.SetWindowText(T("OVERVIEW IMAGE"));
    leftBarWidth_ = width;
    // No return lies between this line and HostBar, which puts the column into a tool bar owned by
    // the main window.
    auto* left = new LeftColumn(width);
    // The column below the bars takes the bar skin (the host's style sheet rules the palette).
    left->setObjectName(QStringLiteral("leftcolumn"));
    // A plain QWidget subclass paints a style-sheet background only with this attribute set.
    left->setAttribute(Qt::WA_StyledBackground, true);
    const QColor columnColour = shell::Screen.syscolor ? controls::ui::SysColor(controls::ui::COLOR_BTNFACE)
                                                : controls::ui::ToQColor(controls::ui::kSkinColour);
    left->setStyleSheet(QStringLiteral("#leftcolumn { background-color: %1; }").arg(columnColour.name()));
    // The bars sit in the column without a Qt layout, so their sizes are set here by hand and
    // PlaceLeftBars has to be called whenever one of them is shown or hidden.
    m_wndLeftDialogbar.GetWidget()->setParent(left);
    m_wndLeftPicBar.GetWidget()->setParent(left);
    m_wndLeftDialogbar.GetWidget()->resize(m_wndLeftDialogbar.DefaultSize().cx, m_wndLeftDialogbar.DefaultSize().cy);
    m_wndLeftPicBar.GetWidget()->resize(width, width);
    PlaceLeftBars();
    leftHost_ = HostBar(main, Qt::LeftToolBarArea, left, "leftbars");

    // Buttons are removed and given new ids here first, because SetUpButtonBars then looks the
    // controls up by id to bind them.
    AdaptLeftButtons(m_wndLeftDialogbar);
    SetUpButtonBars();
    // The arrangement buttons show which arrangement is on.
    for (int member = 0; member < kButtonBarCount; ++member) {
        const UINT id = ButtonBarMember(member).id;
        // The two states are opposites: with a fixed arrangement on, the matrix button is pressed
        // and automatic grouping is released, and the other way round.
        if (id == shell::kImageMatrixCommand) m_buttons[member].SetState(shell::FixedArrangement.active != 0);
        if (id == shell::kAutomaticGroupingCommand) m_buttons[member].SetState(shell::FixedArrangement.active == 0);
    }
    return true;
}

// Gives the left bar's buttons the look of the present skin. With first set it also binds the
// button objects to the controls of the bar; ReskinButtonBars passes false and changes only the
// look.
void CMainFrame::DressButtons(bool first) {
    if (shell::Screen.syscolor) {
        for (int member = 0; member < kButtonBarCount - 1; ++member) m_buttons[member].ResetStyle();
    } else {
        for (int member = 0; member < kButtonBarCount; ++member) {
            controls::ui::CImageTextButton& b = m_buttons[member];
            const ButtonBarEntry& e = ButtonBarMember(member);
            UINT ids[4];
            // ids receives four bitmap ids for this member, chosen by the image size and the bar
            // layout. TextOnBitmaps below does not use them: buttons of that dress share the fixed
            // set kTextButtonBitmaps.
            ButtonBitmapIds(member, imageSize_, reducedXrayBar_, ids);
            switch (e.dress) {
                case ButtonDress::Picture:
                    b.LoadBitmaps(ids[0], ids[1], ids[2], ids[3]);
                    b.HideText(true);
                    break;
                case ButtonDress::PictureWithText:
                    b.LoadBitmaps(ids[0], ids[1], ids[2], ids[3]);
                    b.SetTextColors(platform::RGB(192, 192, 255), platform::RGB(0, 0, 0));
                    b.SetTextFont("Arial Black", ButtonTextHeight());
                    break;
                case ButtonDress::TextOnBitmaps:
                    b.SetTextFont("Arial", ButtonTextHeight());
                    b.SetBitmapIds(kTextButtonBitmaps[0], kTextButtonBitmaps[1], kTextButtonBitmaps[2],
                                   kTextButtonBitmaps[3]);
                    break;
            }
        }
    }
    // A control is subclassed once only; buttonsBound_ keeps a second first-time call from hooking
    // the same windows again.
    if (!first || buttonsBound_) return;
    buttonsBound_ = true;
    // Members whose control AdaptLeftButtons has destroyed find nothing and stay unbound. The
    // class test leaves out controls that are not buttons, which CImageTextButton could not stand
    // in for.
    for (int member = 0; member < kButtonBarCount; ++member)
        if (CWnd* control = m_wndLeftDialogbar.GetDlgItem(static_cast<int>(ButtonBarMember(member).id)))
            if (control->GetWindowClassName() == "Button") m_buttons[member].SubclassWindow(control->GetSafeHwnd());
}

void CMainFrame::SetUpButtonBars() { DressButtons(true); }

void CMainFrame::ReskinButtonBars() {
    DressButtons(false);
    // The tool bar's background and the pictures' key pixels follow the look too.
    m_wndToolBar.SetImageSize(imageSize_);
    // BitmapId() names the bitmap that is already loaded, so the same pictures are read again and
    // their key pixels take the new background.
    m_wndToolBar.LoadTrueColorImages(m_wndToolBar.BitmapId(), platform::RGB(255, 0, 255), {});
}

void CMainFrame::InstallAccelerators() {
    QWidget* main = GetWidget();
    const controls::AcceleratorTable* table = controls::FindAcceleratorTable(2);
    if (!main || !table) return;
    for (const controls::AcceleratorEntry& entry : table->entries) {
        const QKeySequence keys = QKeySequence::fromString(QString::fromStdString(entry.keys), QKeySequence::PortableText);
        // An entry whose key text Qt cannot read is skipped, so its command stays reachable only
        // by other means.
        if (keys.isEmpty()) continue;
        const UINT id = entry.command;
        auto* shortcut = new QShortcut(keys, main);
        // The shortcut works while the main window is active, whichever of its child widgets has
        // the focus.
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, main, [this, id] {
            // A key runs its command only while the command is enabled.
            CCmdUI ui(id);
            // The rules are asked when the key is pressed, not when it is installed, so the answer
            // fits the image that is active then.
            UpdateCommandUI(ui);
            // The 1 in the high word marks a command that came from an accelerator, as WM_COMMAND
            // defines it. Posting lets the key event finish before the command starts, which
            // matters for commands that open a dialog.
            if (ui.IsEnabled()) PostMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, 1), 0);
        });
    }
}

namespace {

// The main window's keyboard beyond its shortcuts, as in any desktop program: Alt pressed and
// released alone opens the first menu; Enter or Space on a focused control of the left bar
// runs it as a click does.
class FrameKeys : public QObject {
public:
    FrameKeys(QWidget* main, std::function<void()> openFirstMenu, std::function<bool(QWidget*)> press)
        : QObject(main), main_(main), openFirstMenu_(std::move(openFirstMenu)), press_(std::move(press)) {}

    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter sits on the application and so sees the events of all its objects; those of
        // dialogs, popups and other windows pass through untouched.
        if (!widget || widget->window() != main_) return false;
        switch (e->type()) {
            case QEvent::KeyPress: {
                auto* k = static_cast<QKeyEvent*>(e);
                if (k->key() == Qt::Key_Alt) {
                    // Auto-repeat does not touch the flag: holding Alt still counts as Alt alone,
                    // and after Alt with another key a repeating Alt cannot raise it again.
                    if (!k->isAutoRepeat()) altAlone_ = true;
                    return false;
                }
                altAlone_ = false;
                // Tab goes on along the window's controls from an image view too, which takes
                // every key for itself.
                if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
                    !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                    return FocusNext(widget, k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
                if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Space) &&
                    k->modifiers() == Qt::NoModifier)
                    return press_(widget);
                return false;
            }
            // Qt sends this event before it looks for a shortcut, and a key taken by a shortcut
            // brings no KeyPress. If the flag were not cleared here, Alt with a title's letter
            // would open that menu and the release of Alt the first one as well.
            case QEvent::ShortcutOverride:
                if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Alt) altAlone_ = false;
                return false;
            case QEvent::MouseButtonPress: altAlone_ = false; return false;
            case QEvent::KeyRelease: {
                auto* k = static_cast<QKeyEvent*>(e);
                // Opens the menu only on the real release of Alt, with nothing pressed in between;
                // the release is then swallowed so that no widget reacts to it too.
                if (k->key() != Qt::Key_Alt || k->isAutoRepeat() || !altAlone_) return false;
                altAlone_ = false;
                openFirstMenu_();
                return true;
            }
            default: return false;
        }
    }

private:
    // Walks the circular focus chain until it meets a visible, enabled control of this window that
    // takes Tab, or is back where it started. In the second case it returns false and the key goes
    // on to the widget.
    bool FocusNext(QWidget* from, bool forward) {
        QWidget* w = from;
        do {
            w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        } while (w && w != from &&
                 !(w->window() == main_ && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)));
        if (!w || w == from) return false;
        w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    QWidget* main_;
    std::function<void()> openFirstMenu_;
    std::function<bool(QWidget*)> press_;
    // True from the pressing of Alt until another key, a shortcut or a mouse button comes in.
    bool altAlone_ = false;
};

}  // namespace

// The menu titles from the keyboard: Alt with a title's underlined letter opens its menu, F10
// and Alt alone the first one. A key the accelerator table gives a command keeps it (the
// accelerator comes first, as it does in the window system the program was made for). Titles
// that share a letter (a translation may make them) share one key: it opens the first, and
// pressed again in the open menu the next (OnMenuTitle).
void CMainFrame::InstallMenuKeys() {
    QWidget* main = GetWidget();
    if (!main || !m_wndMenuBar.GetSafeHwnd()) return;
    std::vector<QKeyCombination> taken;
    if (const controls::AcceleratorTable* table = controls::FindAcceleratorTable(2))
        for (const controls::AcceleratorEntry& entry : table->entries) {
            const QKeySequence keys = QKeySequence::fromString(QString::fromStdString(entry.keys), QKeySequence::PortableText);
            // Only the first combination of a sequence is noted, as that is the one which could
            // collide with Alt and a letter.
            if (!keys.isEmpty()) taken.push_back(keys[0]);
        }
    // Only while the menu bar shows (the full-screen mode hides it).
    auto open = [this](UINT id) {
        // Full screen hides the tool bar that hosts the menu bar, not the menu bar itself.
        // isVisibleTo takes the parents in between into account, which the bar's own hidden flag
        // would not. An id of 0 means that no title was found.
        QWidget* bar = m_wndMenuBar.GetWidget();
        if (id && bar && bar->isVisibleTo(GetWidget())) PostMessage(platform::WM_COMMAND, platform::MAKEWPARAM(id, 0), 0);
    };
    auto add = [main](QKeyCombination keys, std::function<void()> run) {
        auto* shortcut = new QShortcut(QKeySequence(keys), main);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, main, std::move(run));
    };
    // One slot per title; a null character means that the title has no usable letter.
    // NextTitleWithLetter refuses to search until the list has this length.
    titleLetters_.assign(shell::kLastMenuTitle - shell::kFirstMenuTitle + 1, QChar());
    std::vector<QChar> installed;
    for (UINT id = shell::kFirstMenuTitle; id <= shell::kLastMenuTitle; ++id) {
        const QString text = QString::fromStdString(platform::Cp1252ToUtf8(T(shell::MenuTitleText(id))));
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= text.size()) continue;
        // The letter after the & is the underlined one: "&File" has amp 0 and gives f, which makes
        // the key Alt+F. Lower case is stored so that comparisons do not depend on how the title
        // is written.
        const QChar letter = text.at(amp + 1).toLower();
        const QKeySequence key(QString(letter.toUpper()));
        if (key.isEmpty()) continue;
        const QKeyCombination keys(Qt::AltModifier, key[0].key());
        // A title that loses its key to the accelerator table also keeps an empty slot, so the
        // search inside an open menu passes over it as well.
        if (std::find(taken.begin(), taken.end(), keys) != taken.end()) continue;
        titleLetters_[id - shell::kFirstMenuTitle] = letter;
        // The letter is recorded above but gets no second shortcut. Qt treats two equal shortcuts
        // as ambiguous and would run neither in the normal way.
        if (std::find(installed.begin(), installed.end(), letter) != installed.end()) continue;
        installed.push_back(letter);
        add(keys, [this, open, letter] { open(NextTitleWithLetter(letter, 0)); });
    }
    add(QKeyCombination(Qt::Key_F10), [open] { open(shell::kFirstMenuTitle); });
    // Installed on the application because image views take keys for themselves. The filter is a
    // child of the main widget and disappears with it, together with the lambdas that hold this
    // frame.
    qApp->installEventFilter(new FrameKeys(main, [open] { open(shell::kFirstMenuTitle); },
                                           [this](QWidget* w) { return PressLeftBarControl(w); }));
    // The left bar's controls take part in the Tab order.
    if (m_wndLeftDialogbar.GetSafeHwnd())
        for (int id : m_wndLeftDialogbar.ControlIds())
            if (platform::ui::CWnd* control = m_wndLeftDialogbar.GetDlgItem(id))
                if (QWidget* w = control->GetWidget(); w && id != 1928) w->setFocusPolicy(Qt::TabFocus);
}

UINT CMainFrame::NextTitleWithLetter(QChar letter, UINT after) {
    const UINT count = shell::kLastMenuTitle - shell::kFirstMenuTitle + 1;
    if (letter.isNull() || titleLetters_.size() != count) return 0;
    // The search starts at the first title, or right behind after, and wraps. With ten titles of
    // which those at offsets 2 and 5 share a letter, after at offset 5 starts at 6 and runs over 9
    // and 0 to 2. If no other title has the letter it comes back to after, stops and returns 0.
    const UINT start = after ? after - shell::kFirstMenuTitle + 1 : 0;
    for (UINT k = 0; k < count; ++k) {
        const UINT id = shell::kFirstMenuTitle + (start + k) % count;
        if (id == after) break;
        if (titleLetters_[id - shell::kFirstMenuTitle] == letter) return id;
    }
    return 0;
}

// Returns true when the widget is a control of the left bar, which tells FrameKeys to swallow the
// key. Anything else gives false, and the key goes its usual way.
bool CMainFrame::PressLeftBarControl(QWidget* control) {
    if (!m_wndLeftDialogbar.GetSafeHwnd() || !control->isEnabled()) return false;
    for (int id : m_wndLeftDialogbar.ControlIds()) {
        platform::ui::CWnd* wnd = m_wndLeftDialogbar.GetDlgItem(id);
        if (!wnd || wnd->GetWidget() != control) continue;
        const UINT command = wnd->GetDlgCtrlID();
        CCmdUI ui(command);
        UpdateCommandUI(ui);
        // A disabled command is not posted, yet the key still counts as used, so Enter or Space
        // does not reach the control a second time.
        if (ui.IsEnabled()) PostMessage(platform::WM_COMMAND, platform::MAKEWPARAM(command, platform::BN_CLICKED), 0);
        return true;
    }
    return false;
}

void CMainFrame::OnDestroy() {
    // Stopped first, so that no further UpdateBars can run on bars that are being taken down.
    if (idleTimer_) idleTimer_->stop();
    if (ProgressDialog().GetSafeHwnd()) ProgressDialog().DestroyWindow();
    // Cleared only if it still names this frame's bar; afterwards status texts find no bar instead
    // of a destroyed one.
    if (MainStatusBar == &m_wndStatusBar) MainStatusBar = nullptr;
    if (view::ui::OverviewNavigator().GetSafeHwnd()) view::ui::OverviewNavigator().DestroyWindow();
    CBeeMainFrame::OnDestroy();
}

platform::LRESULT CMainFrame::WindowProc(UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    switch (message) {
        case platform::WM_SYSKEYDOWN:
            // Alt+F4 does not close the program.
            if (wParam == platform::VK_F4 && AltDown(lParam)) return 1;
            break;
        case controls::ui::WM_INITMENUPOPUP:
            // wParam carries a pointer to the item list of the menu about to open. The items are
            // brought up to date in place, with this frame as the target that is asked about each
            // command.
            if (wParam) controls::ui::UpdateMenuItems(*reinterpret_cast<std::vector<controls::MenuItemData>*>(wParam), this);
            return 0;
        case controls::ui::WM_MENUSELECT:
            // An item that opens a submenu has no command of its own, so the prompt is left as it
            // is.
            if (platform::HIWORD(wParam) != controls::MF_POPUP) ShowPrompt(platform::LOWORD(wParam));
            return 0;
        case controls::ui::WM_SETMESSAGESTRING:
            // Breaks instead of returning, so the base class sees the message too.
            ShowPrompt(static_cast<UINT>(wParam));
            break;
        default: break;
    }
    return CBeeMainFrame::WindowProc(message, wParam, lParam);
}

bool CMainFrame::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    auto* view = dynamic_cast<view::ui::CKolvan32View*>(GetActiveView());
    // Tells the bus whether a mouse tool is at work in the active image view; without an image
    // view the answer is false.
    const bool mouseTool = view && view->measuringFlag2 != 0;
    // The framework's own routing is handed over as a function, so the bus decides whether and
    // when a command goes on to the message maps and views.
    return shell::DispatchCommand(wParam, lParam, mouseTool,
                                [&] { return CBeeMainFrame::OnCommand(wParam, lParam); });
}

bool CMainFrame::IsOnCommandId(UINT id) const {
    // The arms count as handlers too. Without them OnUpdateByRule would grey the commands that
    // only the bus carries out.
    return shell::FindCommandArm(id) != nullptr || CBeeMainFrame::IsOnCommandId(id);
}

void CMainFrame::ShowPrompt(UINT id) {
    if (id == 0) {
        shell::SetStatusBarText("Ready...");
        return;
    }
    shell::SetStatusBarText(controls::CommandPrompt(id).c_str());
}

// Also reached before the window exists or after it is gone, hence the handle test before the
// command is sent. Because SendMessage is used, the overview is redrawn before the caller goes on.
void CMainFrame::RecalcLayout(bool notify) {
    CBeeMainFrame::RecalcLayout(notify);
    // The active view redraws the overview picture for the new size.
    if (GetSafeHwnd()) SendMessage(platform::WM_COMMAND, shell::kRedrawOverviewCommand, 0);
}

void CMainFrame::OnPaint(CDC*) {
    // The frame has nothing to draw itself; the first paint only serves as the sign that the
    // window has reached the screen. Later paints return here.
    if (firstPaintDone_) return;
    firstPaintDone_ = true;
    if (shell::ControlledOperation) ShowWindow(platform::SW_RESTORE);
    else SetTimer(kFirstPaintTimer, shell::ScaledTimerPeriod(shell::kPlacementPeriodMs));
}

void CMainFrame::OnMove(int x, int y) {
    if (shell::ControlledOperation) {
        CBeeMainFrame::OnMove(x, y);
        if (MdiClientWindow) MdiClientWindow->Invalidate();
        return;
    }
    // A minimised window reports a position of its own, which must not be taken for a move by the
    // user and undone.
    if (IsIconic()) return;
    // The main window cannot be moved: it goes back to its rectangle at once.
    const CRect target = shell::MainWindowRect(shell::SemiScreenDivisor);
    CRect now;
    GetWindowRect(&now);
    // MoveWindow brings another OnMove. That one finds the rectangle already equal and moves
    // nothing, which ends the cycle.
    if (now != target) MoveWindow(target);
    if (shell::OperatingMode == shell::kModeVideo || shell::OperatingMode == shell::kModeDermatology)
        SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
    CBeeMainFrame::OnSize(type, cx, cy);
    // The rest concerns only a window that the partner program sizes. In normal operation the base
    // class has done all that is needed.
    if (!shell::ControlledOperation) return;
    shell::ArrangeImageWindows();
    if (MdiClientWindow) MdiClientWindow->Invalidate();
    // Later placements follow the partner program's sizing: the monitor the window is on.
    CRect window;
    GetWindowRect(&window);
    CRect area = window;
    // The centre decides the monitor: a window from 1800 to 2400 has its centre at 2100 and
    // belongs to a screen that starts at 1920. The lower bounds are inclusive and the upper ones
    // exclusive, so neighbouring screens cannot both match; if none matches, the window's own
    // rectangle is taken.
    const int cx0 = (window.left + window.right) / 2, cy0 = (window.top + window.bottom) / 2;
    for (const platform::ScreenInfo& s : platform::Screens())
        if (cx0 >= s.geometry.left && cx0 < s.geometry.right && cy0 >= s.geometry.top && cy0 < s.geometry.bottom)
            area = CRect(s.geometry.left, s.geometry.top, s.geometry.right, s.geometry.bottom);
    shell::Screen.moni2fx = area.left;
    shell::Screen.moni2fy = area.top;
    shell::Screen.moni2fdx = area.Width();
    shell::Screen.moni2fdy = area.Height();
}

void CMainFrame::PlaceLeftBars() {
    QWidget* dialog = m_wndLeftDialogbar.GetWidget();
    QWidget* picture = m_wndLeftPicBar.GetWidget();
    if (!dialog || !picture) return;
    // The picture bar docks below the button bar, one pixel apart; it moves up when that is hidden.
    dialog->move(0, 0);
    // isHidden is used and not the opposite of isVisible, which would also be false while the main
    // window itself is not yet shown. With a button bar 500 pixels high the picture starts at 501.
    picture->move(0, dialog->isHidden() ? 0 : dialog->height() + 1);
}

// Both left bars lead to the same host, so callers must look at the single bar as well. Null
// stands for an id that is no bar or a bar that was not made.
QToolBar* CMainFrame::HostOf(UINT barId) const {
    switch (barId) {
        case AFX_IDW_TOOLBAR: return toolBarHost_;
        case AFX_IDW_STATUS_BAR: return statusBarHost_;
        case kLeftPicBarId:
        case kLeftDialogBarId: return leftHost_;
        case kMenuBarId: return menuBarHost_;
        default: return nullptr;
    }
}

bool CMainFrame::BarVisible(UINT barId) const {
    // A left bar can be hidden in two ways, by itself or together with the shared column, so its
    // own flag is tested before that of the host.
    if (barId == kLeftPicBarId && m_wndLeftPicBar.GetSafeHwnd() && m_wndLeftPicBar.GetWidget()->isHidden()) return false;
    if (barId == kLeftDialogBarId && m_wndLeftDialogbar.GetSafeHwnd() && m_wndLeftDialogbar.GetWidget()->isHidden())
        return false;
    QToolBar* host = HostOf(barId);
    return host && !host->isHidden();
}

void CMainFrame::OnBarCheck(UINT id) {
    QToolBar* host = HostOf(id);
    if (!host) return;
    if (id == kLeftPicBarId || id == kLeftDialogBarId) {
        // The two left bars share one column; it goes when both are hidden.
        CWnd& bar = id == kLeftPicBarId ? static_cast<CWnd&>(m_wndLeftPicBar) : static_cast<CWnd&>(m_wndLeftDialogbar);
        // Shows a hidden bar and hides a shown one. Callers that want a certain state must test
        // BarVisible first, as OnFullScreen does.
        bar.GetWidget()->setVisible(bar.GetWidget()->isHidden());
        // Taken after the switch. With both bars showing, hiding the buttons leaves any true and
        // the picture moves up to 0; hiding the picture as well makes it false and the column
        // goes.
        const bool any = !m_wndLeftPicBar.GetWidget()->isHidden() || !m_wndLeftDialogbar.GetWidget()->isHidden();
        PlaceLeftBars();
        host->setVisible(any);
    } else {
        host->setVisible(host->isHidden());
    }
    RecalcLayout();
}

void CMainFrame::OnUpdateBarCheck(CCmdUI* ui) {
    ui->Enable(HostOf(ui->m_nID) != nullptr);
    ui->SetCheck(BarVisible(ui->m_nID) ? 1 : 0);
}

void CMainFrame::OnUpdateMenuTitle(CCmdUI* ui) {
    // These menus work on an image and are grey while no document is open. OnMenuTitle passes over
    // grey titles when it steps left or right.
    switch (ui->m_nID) {
        case shell::kEditMenuTitleCommand:
        case shell::kMeasuringMenuTitleCommand:
        case shell::kFilterMenuTitleCommand:
        case shell::kImageMenuTitleCommand:
        case shell::kWindowMenuTitleCommand: ui->Enable(shell::OpenDocumentTable.count > 0); break;
        default: ui->Enable(true); break;
    }
}

std::vector<controls::MenuItemData> CMainFrame::PopupItems(UINT command) const {
    std::vector<controls::MenuItemData> items;
    // The items are copied from the resource, so the window list appended below changes only this
    // one popup.
    if (const controls::MenuData* m = controls::FindMenuResource(shell::MenuResourceFor(command))) items = m->items;
    if (command != shell::kWindowMenuTitle) return items;
    controls::MenuItemData separator;
    separator.separator = true;
    items.push_back(separator);
    // The capacity is tested as well, because the window list's ids end there.
    for (int i = 0; i < shell::OpenDocumentTable.count && i < shell::kOpenDocumentCapacity; ++i) {
        std::string title;
        if (platform::ui::CMDIChildWnd* frame = FrameOfDocument(shell::OpenDocumentTable.docs[i]))
            title = frame->GetWindowTextUtf8();
        controls::MenuItemData item;
        // The id encodes the table index, and OnWindowListItem subtracts the same base to get it
        // back. The list is built anew for each opening, so the index fits the table as it stands
        // then.
        item.id = shell::kFirstWindowListId + static_cast<UINT>(i);
        item.text = shell::WindowListItemText(i, title);
        item.utf8 = true;
        // The check mark names the window the user works in: the active one.
        if (IsActiveDocument(*this, shell::OpenDocumentTable.docs[i])) item.state |= controls::MF_CHECKED;
        items.push_back(std::move(item));
    }
    return items;
}

// Left and Right in an open title's menu go on to the neighbouring title's menu (wrapping,
// over titles that are grey), with its first item hot, as in any desktop program; Alt with a
// title's letter goes on to the next title underlining it, or closes the menu when none is.
void CMainFrame::OnMenuTitle(UINT id) {
    for (bool fromKeys = false;; fromKeys = true) {
        const int index = m_wndMenuBar.CommandToIndex(id);
        // Covers an id that is not a title on the bar and a menu bar that was not created.
        if (index < 0 || !m_wndMenuBar.GetSafeHwnd()) return;
        CRect r;
        m_wndMenuBar.GetItemRect(index, &r);
        m_wndMenuBar.ClientToScreen(&r);

        controls::ui::CGradientMenu menu(0, 0, popupTitleHeight_);
        menu.Items() = PopupItems(id);
        menu.gradientTop = 0x80FF80;
        menu.gradientBottom = 0xFFFFFF;
        menu.titleColor = 0;
        if (!shell::Screen.syscolor)
            menu.SetColors(0, controls::ui::GetSysColor(controls::ui::COLOR_GRAYTEXT), 0xDFD6D3,
                           controls::ui::GetSysColor(controls::ui::COLOR_HIGHLIGHTTEXT),
                           controls::ui::GetSysColor(controls::ui::COLOR_HIGHLIGHT));
        menu.title = T(shell::MenuTitleText(id));
        menu.barTitleMenu = true;
        if (fromKeys) menu.ShowFirstItemHot();
        m_wndMenuBar.SetOpenItem(index);
        // The handle is kept in a local variable because the menu runs its own message loop, in
        // which the frame may be closed.
        const platform::WindowHandle self = GetSafeHwnd();
        menu.TrackMenu(0, r.left, r.bottom - 1, this);
        // If the frame was destroyed while the menu was open, the handle no longer leads to this
        // object. Leaving at once is needed because every line below touches members.
        if (CWnd::FromHandle(self) != this) return;
        m_wndMenuBar.SetOpenItem(-1);
        // A letter typed in the open menu takes precedence over left or right. NextTitleWithLetter
        // gives 0 when no further title has it, and that ends the loop.
        if (const QChar letter = menu.TitleLetter(); !letter.isNull()) {
            id = NextTitleWithLetter(letter, id);
            if (!id) break;
            continue;
        }
        // Zero means that the menu closed for good, by a choice or a cancel; otherwise the sign
        // gives the direction.
        const int step = menu.TitleStep();
        if (!step) break;
        const UINT count = shell::kLastMenuTitle - shell::kFirstMenuTitle + 1;
        UINT next = id;
        do {
            // Adding count keeps a step to the left from going below zero: with ten titles, step
            // -1 from offset 0 gives (0 + 10 - 1) % 10 = 9, the last title. The unsigned form of
            // -1 wraps round to the same sum.
            next = shell::kFirstMenuTitle + (next - shell::kFirstMenuTitle + count + static_cast<UINT>(step)) % count;
            CCmdUI ui(next);
            UpdateCommandUI(ui);
            if (ui.IsEnabled()) break;
        } while (next != id);
        id = next;
    }
    shell::SetStatusBarText("Ready...");
}

void CMainFrame::OnWindowListItem(UINT id) {
    const int index = static_cast<int>(id - shell::kFirstWindowListId);
    // The table may have shrunk since the menu was built, so the index is checked against the
    // present count.
    if (index < 0 || index >= shell::OpenDocumentTable.count) return;
    if (platform::ui::CMDIChildWnd* frame = FrameOfDocument(shell::OpenDocumentTable.docs[index]))
        MDIActivate(frame);
}

void CMainFrame::OnUpdateWindowListItem(CCmdUI* ui) {
    const int index = static_cast<int>(ui->m_nID - shell::kFirstWindowListId);
    // An index beyond the table or an empty slot leaves the item grey; the checks come in this
    // order because the slot may be read only for a valid index.
    ui->Enable(index >= 0 && index < shell::OpenDocumentTable.count && shell::OpenDocumentTable.docs[index] != nullptr);
    const bool listed = index >= 0 && index < shell::OpenDocumentTable.count;
    ui->SetCheck(listed && IsActiveDocument(*this, shell::OpenDocumentTable.docs[index]) ? 1 : 0);
}

void CMainFrame::UpdateBars() {
    // Runs on the idle timer as well as directly from OnCreate. Each bar is tested by itself,
    // since under ControlledOperation none of them has a window.
    if (!GetSafeHwnd()) return;
    if (m_wndMenuBar.GetSafeHwnd()) m_wndMenuBar.UpdateButtons(this);
    if (m_wndToolBar.GetSafeHwnd()) m_wndToolBar.UpdateButtons(this);
    if (m_wndLeftDialogbar.GetSafeHwnd()) m_wndLeftDialogbar.UpdateControls(this);
}

void CMainFrame::OpenDroppedFiles(const std::vector<std::string>& paths) {
    platform::ui::CWinApp* app = platform::ui::AfxGetApp();
    SetForegroundWindow();
    if (!app) return;
    for (const std::string& path : paths) app->OpenDocumentFile(path.c_str());
}

namespace {

// The frame's side of its timers.
class MainFrameTimerBinding : public shell::FrameTimerHost {
public:
    explicit MainFrameTimerBinding(CMainFrame& frame) : frame_(frame) {}
    void SetTimer(int id, unsigned periodMs) override {
        // The shell gives periods in its own measure, and ScaledTimerPeriod converts them here, so
        // the code behind this interface does not scale them itself.
        frame_.SetTimer(static_cast<platform::UINT_PTR>(id), shell::ScaledTimerPeriod(periodMs));
    }
    void KillTimer(int id) override { frame_.KillTimer(static_cast<platform::UINT_PTR>(id)); }
    void SendCommand(int id) override { frame_.SendMessage(platform::WM_COMMAND, static_cast<UINT>(id), 0); }
    void RefreshTitle() override { view::RebuildWindowTitle(); }
    void PlaceMainWindow() override {
        const CRect r = shell::MainWindowRect(1);
        // A minimised or maximised window has to become a normal one before the position and size
        // below can take effect.
        frame_.ShowWindow(platform::SW_RESTORE);
        frame_.SetWindowPos(nullptr, r.left, r.top, r.Width() + platform::GetSystemMetrics(platform::SM_CXFRAME),
                            r.Height() + platform::GetSystemMetrics(platform::SM_CYFRAME),
                            platform::SWP_NOZORDER | platform::SWP_SHOWWINDOW);
    }

private:
    CMainFrame& frame_;
};

// The frame's side of its closing.
class MainFrameClosingBinding : public app::FrameClosingHost {
public:
    explicit MainFrameClosingBinding(CMainFrame& frame) : frame_(frame) {}
    bool SaveModifiedDocuments() override {
        platform::ui::CWinApp* app = platform::ui::AfxGetApp();
        // Without an application object there is nothing to ask, and the closing may go on. false
        // means that a document was not released, which is how a user's cancel gets back to
        // OnClose.
        return !app || app->SaveAllModified();
    }
    bool HasActiveDocument() override { return frame_.GetActiveDocument() != nullptr; }
    void SetTimer(int id, unsigned periodMs) override {
        frame_.SetTimer(static_cast<platform::UINT_PTR>(id), shell::ScaledTimerPeriod(periodMs));
    }
    void KillTimer(int id) override { frame_.KillTimer(static_cast<platform::UINT_PTR>(id)); }
    void DestroyProgressWindow() override {
        if (ProgressDialog().GetSafeHwnd()) ProgressDialog().DestroyWindow();
    }

private:
    CMainFrame& frame_;
};

}  // namespace

void CMainFrame::OnTimer(platform::UINT_PTR id) {
    // The host is made for this one tick and holds only a reference to the frame. Timers that
    // RunFrameTimer does not know go on to the base class.
    MainFrameTimerBinding host(*this);
    if (!app::RunFrameTimer(host, static_cast<int>(id))) CBeeMainFrame::OnTimer(id);
}

void CMainFrame::OnClose() {
    MainFrameClosingBinding host(*this);
    if (!app::RunFrameClosing(host)) {
        // The quit commands set these before asking; a program that keeps running must
        // arrange its windows and compact its document table again.
        shell::ProgramClosing = 0;
        shell::SuspendArrangement = 0;
        return;
    }
    // The documents close before DestroyWindow, while the frame and the sinks their closing may
    // call are still there. RunFrameClosing has already had its chance to ask about unsaved ones.
    if (platform::ui::CWinApp* app = platform::ui::AfxGetApp()) app->CloseAllDocuments(false);
    DestroyWindow();
}

int CMainFrame::OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message) {
    if (shell::ReportMouseActivation()) {
        const UINT keep = platform::SWP_NOMOVE | platform::SWP_NOSIZE;
        // Topmost and then not topmost lifts the window above the other programs' windows without
        // leaving it pinned there.
        SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, keep);
        SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, keep);
        SetForegroundWindow();
    }
    return CBeeMainFrame::OnMouseActivate(desktop, hitTest, message);
}

bool CreateMainFrame() {
    auto* frame = new CMainFrame;
    // On failure the frame is deleted here and m_pMainWnd stays unset, so the start-up hook gets
    // false and no window. 2 is also the number under which the accelerator table is looked up.
    if (!frame->LoadFrame(2)) {
        delete frame;
        return false;
    }
    if (platform::ui::CWinApp* app = platform::ui::AfxGetApp()) app->m_pMainWnd = frame;
    return true;
}

}  // namespace app::ui

// ---- the command bus: the frame's arms, its message-map commands and the enabling rules ----

namespace app::ui {

namespace {

// These share the frame's timer ids with kFirstPaintTimer and the shell's timers. An id used twice
// would replace the running timer instead of adding one.
constexpr platform::UINT_PTR kRefreshTimer = 112, kMarkerTimer = 113;
// The closing of a document that was not refused is over at once here; the wait is kept
// for closings that finish later, and bounded.
constexpr unsigned kCloseWaitMs = 5000;
// Style bits of an image window's caption and sizing border.
constexpr DWORD kChildCaptionStyle = 0xC40000;

// Only compares addresses and does not read through doc, so it may be called with a pointer to a
// document that has already been destroyed.
bool DocumentStillOpen(const platform::CDocument* doc) {
    platform::ui::CWinApp* app = platform::ui::AfxGetApp();
    if (!app || !app->GetDocTemplate()) return false;
    for (const platform::CDocument* d : app->GetDocTemplate()->Documents())
        if (d == doc) return true;
    return false;
}

std::string RecordPath(const ImageRecord& r) { return r.filePath; }

bool StartOutsideProgram(std::vector<std::string> argv, const std::string& folder) {
    platform::Process process;
    platform::ProcessOptions options;
    options.argv = std::move(argv);
    options.workingFolder = folder;
    options.hidden = false;
    return process.Start(options);
}

}  // namespace

// false means that there was no image to close, and the command arm then passes the command on. A
// close that the user refused still returns true, so it is not offered to anyone else.
bool CMainFrame::CloseActiveImage(bool quiet) {
    auto* doc = dynamic_cast<CKolvan32Doc*>(GetActiveDocument());
    if (!doc || shell::OpenDocumentTable.count < 1) return false;
    // The count from before the close is what the wait compares with: it ends as soon as the
    // number changes, at the latest after 50 steps of 100 ms.
    const int before = shell::OpenDocumentTable.count;
    if (quiet) shell::QuietClose = 1;
    // doc may be destroyed after this call; from here on it serves only as an address for
    // DocumentStillOpen.
    doc->OnCloseDocument();
    // A refused close (the user kept an unsaved exposure) leaves the count as it is for good.
    if (!DocumentStillOpen(doc))
        for (unsigned waited = 0; shell::OpenDocumentTable.count == before && waited < kCloseWaitMs; waited += 100)
            platform::Sleep(100);
    Invalidate();
    UpdateWindow();
    return true;
}

void CMainFrame::RegisterFrameArms() {
    // The modules get functions, not pointers, because the active image changes between
    // registration and the moment a command runs. Each answer may be null.
    const std::function<CKolvan32Doc*()> activeDocument = [this] {
        return dynamic_cast<CKolvan32Doc*>(GetActiveDocument());
    };
    const std::function<view::ui::CKolvan32View*()> activeImageView = [this]() -> view::ui::CKolvan32View* {
        platform::ui::CMDIChildWnd* child = MDIGetActive();
        return child ? dynamic_cast<view::ui::CKolvan32View*>(child->GetActiveView()) : nullptr;
    };
    const opening::OpenFileCallback openDocument = [](const char* path) {
        if (platform::ui::CWinApp* app = platform::ui::AfxGetApp()) app->OpenDocumentFile(path);
    };
    measure::ui::RegisterMeasureCommandArms(this, activeImageView);
    orders::ui::RegisterOrderCommandArms(this);
    xray::ui::RegisterCrDatabaseArms(this);
    xray::ui::RegisterAcquisitionCommandArms(this, openDocument);
    shell::RegisterPartnerArms();
    capture::ui::RegisterVideoCommandArms(this, activeDocument);
    capture::ui::RegisterDermaCommandArms(this);
    capture::ui::RegisterScanCommandArms(this, activeDocument);
    // The host is bound before the archiving arms are registered, since those work on the frame's
    // windows through it.
    transfer::BindArchiveHost(ArchiveHostOfFrame());
    transfer::BindServerImageSender();
    transfer::BindArchiveRetrieval();
    transfer::RegisterArchivingCommandArms();
    RegisterOwnCommandArms();
    patient::ui::RegisterPatientCommandArms(this);
    patient::ui::RegisterInfoCommandArms(this, activeImageView);
    processing::ui::RegisterProcessingCommandArms(activeDocument);
    transfer::ui::RegisterTransferCommandArms(this, activeDocument);
    transfer::ui::RegisterViewerCdCommandArms(this, activeDocument, openDocument);
    dicom_services::RegisterDicomCommandArms(activeDocument);
    dicom_services::ui::RegisterSeriesCommandArms(this);
    print::ui::RegisterPrintCommandArms(this, activeDocument);
    opening::RegisterDocumentCommandArms(activeDocument, openDocument);
    view::ui::RegisterViewToolCommandArms(this);
    opening::ui::RegisterArchiveCopyArms(activeDocument);
    opening::ui::RegisterImageListCommandArms(this, openDocument);
    view::ui::RegisterViewToolArms(activeDocument, activeImageView);
    RegisterSettingsLaunchers(this);
}

// Final archiving (10007 to 10009) works on the frame's windows through this host.
transfer::ArchiveHost CMainFrame::ArchiveHostOfFrame() {
    transfer::ArchiveHost host;
    host.activeDocument = [this] { return dynamic_cast<CKolvan32Doc*>(GetActiveDocument()); };
    // Archiving may hold a pointer for a while, so the document is first looked for among the open
    // ones; one that has closed in the meantime is left alone.
    host.closeDocument = [](CKolvan32Doc* doc) {
        if (doc && DocumentStillOpen(doc)) doc->OnCloseDocument();
    };
    host.redraw = [this] {
        Invalidate();
        UpdateWindow();
    };
    host.sendCommand = [this](unsigned id) { SendMessage(platform::WM_COMMAND, id, 0); };
    // sendCommand goes through OnCommand and so through the bus, while passOn calls the base class
    // directly. An archiving arm can pass its own id on this way without being called again
    // itself.
    host.passOn = [this](unsigned id) { CBeeMainFrame::OnCommand(id, 0); };
    // Posted, so the archiving code that asks for it can return before the frame starts to close.
    host.closeProgram = [this] { PostMessage(platform::WM_CLOSE); };
    // The active image window first, then the others in the order they were opened.
    host.childWindows = [this] {
        std::vector<transfer::ArchiveWindow> windows;
        platform::ui::CMDIChildWnd* active = MDIGetActive();
        std::vector<platform::ui::CMDIChildWnd*> children = GetMDIChildren();
        // The active window is taken out of the list and put in front; the others keep their
        // order. With A, B, C open and B active the result is B, A, C.
        if (active) {
            std::erase(children, active);
            children.insert(children.begin(), active);
        }
        for (platform::ui::CMDIChildWnd* child : children) {
            transfer::ArchiveWindow w;
            w.mdiChild = true;
            w.handle = child;
            // document stays null for a window without a view or with a document of another class.
            if (platform::ui::CView* v = child->GetActiveView())
                w.document = dynamic_cast<CKolvan32Doc*>(v->GetDocument());
            windows.push_back(w);
        }
        return windows;
    };
    host.restoreWindow = [this](const transfer::ArchiveWindow& w) {
        auto* child = static_cast<platform::ui::CMDIChildWnd*>(w.handle);
        // The handle is compared with the windows that exist now and used only on a match, so a
        // window closed in the meantime is not touched.
        for (platform::ui::CMDIChildWnd* c : GetMDIChildren())
            if (c == child) c->MDIRestore();
    };
    host.videoJournal = [this](ImageRecord* record) { return capture::ui::RunVideoJournal(this, record); };
    // The foot-switch timer stops before the preview, so it cannot ask for an image while the
    // preview goes down. restartCapture uses the reverse order for the same reason.
    host.stopCapture = [this] {
        KillTimer(shell::kTimerFootSwitch);
        capture::StopVideoPreview();
    };
    host.restartCapture = [this] {
        capture::StartVideoPreview();
        SetTimer(shell::kTimerFootSwitch, shell::ScaledTimerPeriod(shell::kFootSwitchPeriodMs));
    };
    host.closeAllImages = [] { shell::CloseAllImages(); };
    return host;
}

// The frame's own work: quitting and closing, its timers, the caption, the buttons' look, the
// left bar's width, the window to the front, reloading and arranging the image windows.
void CMainFrame::RegisterOwnCommandArms() {
    using shell::CommandCall;
    using shell::RegisterCommandArm;
    // The flags are set before the close is posted, so documents closing on the way out do not
    // arrange the windows. OnClose puts both back to 0 when the closing is refused.
    auto quit = [this](const shell::CommandCall&) {
        shell::SuspendArrangement = 1;
        shell::ProgramClosing = 1;
        PostMessage(platform::WM_CLOSE);
    };
    shell::RegisterCommandArm(shell::kQuitCommand, quit);
    shell::RegisterCommandArm(shell::kQuitForUpdateCommand, quit);
    // The update quits only if RunSoftwareUpdate returns true, and does so by a posted command,
    // which lands in the same quit function as a normal exit. The machine name goes from UTF-8 to
    // code page 1252 first.
    shell::RegisterCommandArm(shell::kSoftwareUpdateCommand, [this](const shell::CommandCall&) {
        if (app::RunSoftwareUpdate(platform::Utf8ToCp1252(QSysInfo::machineHostName().toStdString())))
            PostMessage(platform::WM_COMMAND, shell::kQuitForUpdateCommand);
    });
    shell::RegisterCommandArm(shell::kCloseInstanceCommand, [](const shell::CommandCall&) { CloseForSecondInstance(); });
    // Both automatic archiving commands share one timer, so the second of them only starts its
    // period again.
    auto refreshTimer = [this](const shell::CommandCall&) {
        SetTimer(kRefreshTimer, shell::ScaledTimerPeriod(shell::kAutoArchivePeriodMs));
    };
    shell::RegisterCommandArm(shell::kAutoUndiagnosedTimerCommand, refreshTimer);
    shell::RegisterCommandArm(shell::kAutoEndTimerCommand, refreshTimer);
    // Handled here alone: routed on to the active view as well, it closed everything a second
    // time and asked again for an exposure the user had just kept.
    shell::RegisterCommandArm(shell::kCloseAllCommand, [this](const shell::CommandCall&) {
        if (GetActiveDocument()) shell::CloseAllImages();
    });
    shell::RegisterCommandArm(shell::kRepaintCaptionCommand, [this](const shell::CommandCall&) { RepaintCaption(); }, true);
    shell::RegisterCommandArm(shell::kReskinCommand, [this](const shell::CommandCall&) { ReskinButtonBars(); }, true);
    // Without an active image the id goes on to the framework; after a close it does not, so
    // that the view which becomes active does not close its image too.
    shell::RegisterCommandArm(shell::kCloseActiveCommand, [this](const shell::CommandCall& c) {
        if (!CloseActiveImage(false)) CBeeMainFrame::OnCommand(c.wParam, c.lParam);
    });
    shell::RegisterCommandArm(shell::kLeftBarWidthCommand, [this](const shell::CommandCall& c) {
        SetLeftBarWidth(static_cast<int>(c.lParam));
    });
    auto toFront = [this](const shell::CommandCall& c) {
        // Topmost and back lifts the window without pinning it. The pending mark is cleared first,
        // so a mouse click noted earlier does not bring the window up again.
        shell::MouseActivationPending = 0;
        SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
        SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
        // lParam chooses whether the active view and the overview picture are drawn afresh too; 0
        // only changes the stacking.
        if (c.lParam != 0)
            if (platform::ui::CView* v = GetActiveView()) {
                v->Invalidate();
                v->SendMessage(platform::WM_COMMAND, shell::kRedrawOverviewCommand, 0);
            }
    };
    shell::RegisterCommandArm(shell::kBringToFrontCommand1, toFront);
    shell::RegisterCommandArm(shell::kBringToFrontCommand2, toFront);
    auto reload = [this](bool marker) {
        if (!GetActiveDocument()) return;
        // Raised only for the reload itself and lowered before the marker part.
        shell::SkipSmoothRedraw = 1;
        shell::ReloadAllImages();
        shell::SkipSmoothRedraw = 0;
        if (!marker) return;
        platform::Sleep(100);
        // The marker comes back by timer and not by a direct call, and only if a rerun is pending
        // after the reload.
        if (shell::MarkerRerunPending) SetTimer(kMarkerTimer, shell::ScaledTimerPeriod(shell::kMarkerRerunPeriodMs));
    };
    shell::RegisterCommandArm(shell::kReloadMarkerCommand, [reload](const shell::CommandCall&) { reload(true); });
    shell::RegisterCommandArm(shell::kReloadImagesCommand, [reload](const shell::CommandCall&) { reload(false); });
    shell::RegisterCommandArm(shell::kArrangeImageWindowsCommand, [](const shell::CommandCall&) { shell::ArrangeImageWindows(); });
    shell::RegisterCommandArm(shell::kQuietCloseCommand, [this](const shell::CommandCall&) { CloseActiveImage(true); }, true);
    shell::RegisterCommandArm(shell::kMarkerRerunCommand, [this](const shell::CommandCall&) {
        if (GetActiveDocument()) SendMessage(platform::WM_COMMAND, shell::kXrayMarkerCommand, 0);
    });
}

// A snapshot of what the enabling rules need, taken anew for every command asked about. The idle
// timer asks for many commands in one round, so whatever is added here should stay cheap.
app::CommandState CMainFrame::CurrentCommandState() const {
    app::CommandState s;
    s.operatingMode = shell::OperatingMode;
    s.subMode = shell::OperatingSubMode;
    s.viewerMode = shell::ViewerMode;
    s.controlled = shell::ControlledOperation;
    // Without an active image the fields below keep the defaults of CommandState, and the rules
    // see no image.
    if (const ImageRecord* r = ActiveDocumentRecord(*this)) {
        s.activeImage = true;
        s.xray = r->xray, s.stillVideo = r->stillVideo, s.opticalScanner = r->opticalScanner;
        s.tomography = r->tomography, s.dermatology = r->dermatology, s.dicomSeries = r->dicomSeries;
        s.seriesDocument = r->seriesDocument, s.rraw = r->rraw, s.tiff = r->tiff;
        // -1 in dataLength is a mark and not a size; code that calculates with the length has to
        // test for it.
        s.gzip = r->dataLength == -1;
        char befu[8] = {};
        if (r->suffixList) kv::SuffixGet(r->suffixList, "BEFU", befu, sizeof befu);
        // Only the first two letters count, in either case: "ja" and "JA" give true, "nein" gives
        // false. The buffer starts out zeroed, so an absent entry gives false as well.
        s.befundJa = (befu[0] == 'j' || befu[0] == 'J') && (befu[1] == 'a' || befu[1] == 'A');
        s.rawBuffer = r->rawBuffer != nullptr;
        s.processedBuffer = r->processedBuffer != nullptr;
    }
    s.openImages = shell::OpenDocumentTable.count;
    s.seriesImageCount = shell::SeriesImageCount;
    s.threadStopFlag = shell::ThreadStopFlag;
    s.seriesImagesAside = dicom::SeriesSetImagesAside();
    s.captureRunning = shell::CaptureRunning != 0;
    s.dermaCameraReady = shell::DermaCameraReady != 0;
    s.gradationShown = shell::ToolWindowShown("CRntGrad");
    s.parameterShown = shell::ToolWindowShown("CBildPara");
    s.comparisonShown = shell::ToolWindowShown("CBVergleich");
    s.fastPrintShown = shell::ToolWindowShown("CFastPrint");
    s.deviationShown = shell::ToolWindowShown("CDifferenz");
    s.multiAuf = shell::RemoteNodes.multiOrder;
    s.crStationCount = xray::CountConfiguredCrStations();
    s.xrayLayout = reducedXrayBar_;
    s.fullScreen = shell::FullScreenMode;
    s.semiScreenDivisor = shell::SemiScreenDivisor;
    s.dermaSeriesImages = capture::DermatologyImageCount();
    s.dermaSeriesFlag = opening::DermaSeriesFlag != 0;
    s.arrivedXrayPending = xray::AcquisitionCycle.acquiredImage.load() != 0;
    s.selectionCount = shell::SelectionCount;
    // The archiving commands' own condition, which transfer/ keeps.
    s.archivingAllowed = transfer::ArchivingEnabled();
    return s;
}

void CMainFrame::OnUpdateByRule(CCmdUI* ui) {
    bool enable = false, check = false;
    // An id without a rule leaves ui as it was, so other updates can still decide about it.
    if (!app::CommandEnabling(ui->m_nID, CurrentCommandState(), &enable, &check)) return;
    // A command that no arm or handler on the route takes stays off whatever its rule says.
    bool handled = IsOnCommandId(ui->m_nID);
    // Besides the arms and the frame's own map, every target on the command route is asked, since
    // a command may be handled by the active view, the document or the application.
    for (platform::CCmdTarget* t : CommandRoute())
        if (t && t->HasCommandHandler(ui->m_nID)) handled = true;
    ui->Enable(enable && handled);
    ui->SetCheck(check ? 1 : 0);
}

void CMainFrame::OnHelpFinder() {
    if (shell::ControlledOperation) return;
    std::string help = shell::RootPath("kolvanto.chm");
    // The .chm file has precedence and the .hlp file is the second choice. If neither is there,
    // only the protocol tells so and no box appears.
    if (!platform::FileExists(help)) help = shell::RootPath("kolvanto.hlp");
    if (!platform::FileExists(help)) {
        kv::WriteProtocol(("Help: no help file " + help).c_str());
        return;
    }
    const std::string opener = platform::FindProgram("", "xdg-open");
    // Covers both failures, no opener found and an opener that would not start, in one protocol
    // line.
    if (opener.empty() || !StartOutsideProgram({opener, platform::NativePath(help)}, {}))
        kv::WriteProtocol(("Help: " + help + " could not be shown").c_str());
}

void CMainFrame::OnServiceCmd() {
    const std::string terminal = platform::FindProgram("", "x-terminal-emulator");
    // The terminal starts in the program's root folder. Unlike the help command, a failure here is
    // also shown in a box.
    if (terminal.empty() || !StartOutsideProgram({terminal}, shell::RootFolder())) {
        kv::WriteProtocol("Service-CMD: no terminal program could be started");
        platform::MessageBox(kv::Translate("No terminal program could be started."), "Service-CMD",
                             platform::MB_OK | platform::MB_ICONWARNING);
    }
}

void CMainFrame::OnUndoSelection() {
    shell::SeriesImageCount = 0;
    shell::SelectionCount = 0;
    // The path is looked at only if there is a record, and an empty one is skipped, so that no
    // deletion is tried without a file name.
    if (shell::pVData && shell::pVData->filePath[0]) {
        const std::string file = RecordPath(*shell::pVData);
        // Write protection is lifted first, because a read-only file can refuse to be deleted.
        kv::file_detail::MakeWritable(file);
        platform::DeleteFile(file);
    }
    shell::ClearOpenFileList();
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
        if (CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i]) {
            // An empty first character ends the mark's text. The title line and the views are
            // refreshed afterwards because they may still show the old mark.
            doc->record.selectionMark[0] = 0;
            doc->ShowTitleLine();
            doc->UpdateAllViews(nullptr);
        }
    // Comes last, after the counters and marks are cleared, so the title is built from the new
    // state.
    view::RebuildWindowTitle();
}

void CMainFrame::OnFullScreen() {
    // Sent before the tests below, so the partner hears of the command even when this program does
    // not change its own screen.
    if (shell::ControlledOperation) shell::SendPartnerMessage(shell::kZQAltEnterMessage, 0, 0);
    const CRect rect = shell::MainWindowRect(shell::SemiScreenDivisor);
    // Under ControlledOperation this method leads into full screen but not out of it again: a
    // further call sends the message above and returns.
    if (shell::FullScreenMode && shell::ControlledOperation) return;
    if (shell::OperatingMode < shell::kModeNormal || shell::OperatingMode > shell::kModeImageEditing) return;
    const bool entering = !shell::FullScreenMode;
    if (!entering) {
        shell::FullScreenMode = 0;
        shell::TomographyLayout = shell::SavedTomoMode;
    } else {
        shell::FullScreenMode = 1;
        // Full screen forces the tomography layout on, so the user's own setting is put aside
        // first. If it was changed from 0 to 1 since the last save, "1" goes into the settings
        // file and SavedTomoMode becomes 1, which is the value restored on leaving.
        if (shell::TomographyLayout != shell::SavedTomoMode)
            kv::IniWriteString("tomomode", "active", shell::TomographyLayout ? "1" : "0", shell::KolvantoIniPath().c_str());
        shell::SavedTomoMode = shell::TomographyLayout;
        shell::TomographyLayout = 1;
    }
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i];
        if (!doc || doc->Views().empty()) continue;
        auto* v = dynamic_cast<view::ui::CKolvan32View*>(doc->Views().front());
        if (!v) continue;
        if (platform::ui::CMDIChildWnd* child = v->GetParentFrame()) {
            // The child windows follow the layout and not the full-screen flag. If the restored
            // setting is 1, they stay without caption and border after leaving.
            if (shell::TomographyLayout) child->ModifyStyle(kChildCaptionStyle, 0);
            else child->ModifyStyle(0, kChildCaptionStyle);
        }
        // Only images that are not fitted to their window need a new frame size. The zoom is put
        // back afterwards because fitting the frame may change it.
        if (!doc->record.fitFlag) {
            const double zoom = doc->record.zoom;
            v->FitFrameToImage(1);
            doc->record.zoom = zoom;
        }
        doc->UpdateAllViews(nullptr);
    }
    if (entering) {
        if (!shell::ControlledOperation) {
            if (menuBarHost_) menuBarHost_->setVisible(false);
            // The bars' commands toggle, so each is sent only if its bar is showing. SendMessage
            // makes sure it is gone before the frame changes its style and size.
            for (UINT bar : {AFX_IDW_TOOLBAR, AFX_IDW_STATUS_BAR, kLeftPicBarId, kLeftDialogBarId})
                if (BarVisible(bar)) SendMessage(platform::WM_COMMAND, bar, 0);
        }
        // Caption and borders go; the caption part is exactly what SavedFrameStyle holds, so
        // leaving can put the same bits back.
        ModifyStyle(shell::SavedFrameStyle | platform::WS_BORDER | platform::WS_THICKFRAME, 0);
        if (shell::OperatingMode == shell::kModeVideo || shell::OperatingMode == shell::kModeDermatology)
            SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    } else {
        ModifyStyle(0, shell::SavedFrameStyle);
        if (!shell::ControlledOperation) {
            if (menuBarHost_) menuBarHost_->setVisible(true);
            std::vector<UINT> bars = {AFX_IDW_STATUS_BAR, kLeftPicBarId, kLeftDialogBarId};
            // With notoptool set the tool bar was hidden from the start, so leaving full screen
            // does not bring it up.
            if (!shell::Screen.notoptool) bars.insert(bars.begin(), AFX_IDW_TOOLBAR);
            for (UINT bar : bars)
                if (!BarVisible(bar)) {
                    SendMessage(platform::WM_COMMAND, bar, 0);
                    RecalcLayout();
                }
        }
    }
    // Follows the style change and precedes the move, so the window gets its final size with the
    // caption band already settled.
    UpdateCaptionBand();
    MoveWindow(CRect(rect.left, rect.top, rect.left + rect.Width(), rect.top + rect.Height()));
    // The client area draws its black frame only in full screen, so it has to be painted again
    // after each change.
    if (MdiClientWindow) MdiClientWindow->Invalidate();
    shell::ArrangeImageWindows();
}

void CMainFrame::OnSemiScreen() {
    // The modes from kModeXray upwards are shut out except the viewer, so the numeric order of the
    // mode constants matters here too.
    if (shell::ControlledOperation || (shell::OperatingMode >= shell::kModeXray && shell::OperatingMode != shell::kModeViewer)) return;
    // Switches between 2, half width, and 1, whole width. OnMove reads the same divisor to find
    // the rectangle the window has to keep, so it is set before the window moves.
    shell::SemiScreenDivisor = shell::SemiScreenDivisor == 2 ? 1 : 2;
    if (shell::SemiScreenDivisor == 1) {
        ModifyStyle(0, shell::SavedFrameStyle);
        MoveWindow(shell::MainWindowRect(1));
    } else {
        const CRect r = shell::MainWindowRect(1);
        // Half the width plus one sizing border: 1920 pixels with a border of 4 give 964. The
        // height gets its border only outside full screen.
        const int w = r.Width() / 2 + platform::GetSystemMetrics(platform::SM_CXFRAME);
        int h = r.Height();
        if (!shell::FullScreenMode) h += platform::GetSystemMetrics(platform::SM_CYFRAME);
        MoveWindow(CRect(r.left, r.top, r.left + w, r.top + h));
    }
    shell::ArrangeImageWindows();
}

}  // namespace app::ui
