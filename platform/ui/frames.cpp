/*
 * Builds the MDI window tree out of Qt widgets and carries commands, activation and closing
 * through it. The main frame is a QMainWindow with a QMdiArea in the middle and a caption band on
 * top; a child frame is a QMdiSubWindow that holds its view's widget and passes scroll bar calls
 * on to the view. Commands and update handlers both walk the list that CommandRoute returns. The
 * active child is remembered as a window handle, and a change to another child goes through
 * ChildActivated, which tells both views. The main frame has to be loaded before its children.
 */
#include "platform/ui/frames.h"

#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <algorithm>

#include "platform/codepage.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/dispatch_internal.h"
#include "platform/ui/message_dispatch.h"
#include "platform/ui/view.h"
#include "platform/ui/wnd_bridge.h"

namespace platform::ui {
namespace {

// Child frames get the frame and caption sizes of the system metrics, so the program's sizing
// (client size plus frame and caption) comes out exactly.
class ChildFrameStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        // The title bar here includes the frame above the caption.
        if (metric == PM_TitleBarHeight) return GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
        if (metric == PM_MdiSubWindowFrameWidth) return GetSystemMetrics(SM_CXFRAME);
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QStyle* ChildStyle() {
    // One style object serves the child frames and is never deleted: QWidget::setStyle takes no
    // ownership, so the widgets rely on it staying alive.
    static QStyle* style = new ChildFrameStyle;
    return style;
}

// The MDI client as the platform makes it; the program may subclass it.
class MdiClientWnd : public CWnd {
public:
    bool Attach(QWidget* area, CWnd* frame) {
        CREATESTRUCT cs;
        cs.lpszClass = "MDIClient";
        cs.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
        cs.hwndParent = frame;
        if (!AttachWidget(area, cs, false)) return false;
        EnableBackBuffer(RGB(171, 171, 171));
        return true;
    }
};

class ClientArea : public detail::ScrollBridge<QMdiArea> {
public:
    ClientArea() {
        setFrameShape(QFrame::NoFrame);
        // With the bars off, a child frame placed beyond the edge does not make the area
        // scrollable.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setActivationOrder(QMdiArea::ActivationHistoryOrder);
    }
};

// The band at the top of the main window that the program paints as its caption.
class CaptionBand : public QWidget {
public:
    // Without mouse tracking Qt reports moves only while a button is down, and the program would
    // miss the pointer passing over the band.
    CaptionBand() { setMouseTracking(true); }

protected:
    // The band keeps no pointer to its frame. It looks the frame up from the top-level widget at
    // each event and drops the event when no window is attached there.
    CWnd* Frame() const {
        auto* b = detail::BridgeOf(window());
        return b ? b->wnd : nullptr;
    }
    void paintEvent(QPaintEvent*) override {
        if (CWnd* f = Frame()) {
            CDC dc(static_cast<QWidget*>(this));
            // The wParam of this WM_NCPAINT is the address of the CDC, not a region handle as on
            // Windows. The CDC lives on the stack, so the receiver must not keep it after the
            // call.
            f->WindowProc(WM_NCPAINT, reinterpret_cast<WPARAM>(&dc), 0);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint g = e->globalPosition().toPoint();
        // Each coordinate is packed into 16 bits, so the receiver has to read them as signed: an x
        // of -10, on a screen left of the primary one, arrives as 0xFFF6.
        if (CWnd* f = Frame()) f->WindowProc(WM_NCMOUSEMOVE, HTCAPTION, MAKELPARAM(g.x(), g.y()));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const QPoint g = e->globalPosition().toPoint();
        if (CWnd* f = Frame()) f->WindowProc(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(g.x(), g.y()));
    }
};

// The window of class T behind a widget. The result is null for a null widget, for one without a
// bridge and for a window of another class, so callers can pass in whatever Qt hands them.
template <class T>
T* WindowOf(QWidget* widget) {
    auto* b = widget ? detail::BridgeOf(widget) : nullptr;
    return b ? dynamic_cast<T*>(b->wnd) : nullptr;
}

}  // namespace

// ---- CFrameWnd ----

CView* CFrameWnd::GetActiveView() const { return nullptr; }

CDocument* CFrameWnd::GetActiveDocument() const {
    CView* v = GetActiveView();
    return v ? v->GetDocument() : nullptr;
}

std::vector<CCmdTarget*> CFrameWnd::CommandRoute() const {
    CView* v = GetActiveView();
    // The route holds non-const targets because handlers change them, hence the cast in a const
    // method.
    return {v, v ? v->GetDocument() : nullptr, const_cast<CFrameWnd*>(this), AfxGetApp()};
}

void CFrameWnd::UpdateCommandUI(CCmdUI& ui) {
    const auto route = CommandRoute();
    RouteUpdate(route, ui, IsOnCommandId(ui.m_nID));
}

bool CFrameWnd::IsOnCommandId(UINT) const { return false; }

void CFrameWnd::RecalcLayout(bool) {}

void CFrameWnd::OnSize(UINT, int, int) { RecalcLayout(); }

bool CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Menu and accelerator commands come with lParam 0, and their high word is no notification
    // code (an accelerator has 1 there), so they are routed with code 0.
    const UINT code = lParam == 0 ? 0 : HIWORD(wParam);
    const auto route = CommandRoute();
    return RouteCommand(route, LOWORD(wParam), code);
}

void CFrameWnd::OnClose() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // A refusal here ends the close before any document or window has been taken down.
        if (!app->SaveAllModified()) return;
        app->CloseAllDocuments(false);
        DestroyWindow();
        return;
    }
    CView* view = GetActiveView();
    CDocument* doc = view ? view->GetDocument() : nullptr;
    if (doc && !doc->CanCloseFrame(view)) return;
    // When this is the document's last view, the close is handed to the document instead of
    // destroying the frame here. Nothing touches the frame after that call, since it may go
    // together with the document.
    if (doc && doc->m_bAutoDelete && doc->Views().size() == 1) {
        doc->OnCloseDocument();
        return;
    }
    DestroyWindow();
}

void CFrameWnd::PostNcDestroy() {
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) {
        // Cleared before the delete below, so the application is not left with a pointer to a
        // destroyed frame.
        app->m_pMainWnd = nullptr;
        // Ends the message loop (a quit outside it would end every later loop of the thread).
        if (app->Running()) detail::Post({0, WM_QUIT, 0, 0, std::nullopt});
    }
    // The frame owns itself: it has to be created with new, and no pointer to it may be used once
    // its window is destroyed.
    delete this;
}

// ---- CMDIFrameWnd ----

CMDIFrameWnd::CMDIFrameWnd() = default;

CMDIFrameWnd::~CMDIFrameWnd() = default;

bool CMDIFrameWnd::LoadFrame(UINT, DWORD style, CWnd* parent) {
    if (GetWidget()) return false;
    CREATESTRUCT cs;
    cs.lpszClass = "MDIFrame";
    cs.lpszName = AfxGetApp() ? AfxGetApp()->m_pszAppName : std::string();
    cs.style = style;
    cs.hwndParent = parent;
    // Runs before any widget is made, so a refusal leaves nothing to undo.
    if (!PreCreateWindow(cs)) return false;

    auto* main = new detail::WndBridge<QMainWindow>();
    main->setWindowFlag(Qt::FramelessWindowHint, true);
    auto* area = new ClientArea;
    main->setCentralWidget(area);
    auto* band = new CaptionBand;
    band->setFixedHeight(0);
    // QMainWindow lays its menu widget across the top, above the central widget, and takes
    // ownership of it. The band has height 0 until SetCaptionHeight gives it one.
    main->setMenuWidget(band);
    caption_ = band;

    // The client window exists before OnCreate, as the program subclasses it there.
    auto* client = new MdiClientWnd;
    clientObject_.reset(client);
    client->Attach(area, this);
    clientHandle_ = client->GetSafeHwnd();
    // Brings activations that start in Qt, such as a click on a child frame, to ChildActivated. Qt
    // also signals with a null sub-window when none is active; WindowOf then returns null and the
    // remembered child stays. With the area as context, the connection ends when the area does.
    QObject::connect(area, &QMdiArea::subWindowActivated, area, [area](QMdiSubWindow* sub) {
        auto* frame = WindowOf<CMDIFrameWnd>(area->window());
        auto* child = WindowOf<CMDIChildWnd>(sub);
        if (frame && child) frame->ChildActivated(child);
    });
    return AttachWidget(main, cs, true);
}

QMdiArea* CMDIFrameWnd::MdiArea() const {
    auto* main = qobject_cast<QMainWindow*>(GetWidget());
    return main ? qobject_cast<QMdiArea*>(main->centralWidget()) : nullptr;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(bool* maximized) const {
    // The remembered handle comes first; Qt's current sub-window is asked only when that handle
    // leads to no child frame. With no child at all, *maximized becomes false.
    CMDIChildWnd* child = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandle(activeChild_));
    if (!child)
        if (QMdiArea* area = MdiArea()) child = WindowOf<CMDIChildWnd>(area->currentSubWindow());
    if (maximized) *maximized = child && child->IsZoomed();
    return child;
}

void CMDIFrameWnd::MDIActivate(CWnd* child) {
    auto* c = dynamic_cast<CMDIChildWnd*>(child);
    if (!c) return;
    // An activated child comes to the top, also one that was active already: the arrangement may
    // have laid it behind others since (a new window placed on a later page of a full matrix).
    if (QMdiArea* area = MdiArea())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(c->GetWidget())) {
            area->setActiveSubWindow(sub);
            sub->raise();
        }
    // Setting the active sub-window may have come here already through the signal. ChildActivated
    // returns at once for the child it has stored, so the views are not told twice, and this call
    // covers the case where Qt sends no signal.
    ChildActivated(c);
}

void CMDIFrameWnd::MDIMaximize(CWnd* child) {
    if (child) child->ShowWindow(SW_MAXIMIZE);
}

void CMDIFrameWnd::MDIRestore(CWnd* child) {
    if (child) child->ShowWindow(SW_RESTORE);
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::GetMDIChildren() const {
    std::vector<CMDIChildWnd*> out;
    if (QMdiArea* area = MdiArea())
        for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder))
            if (auto* c = WindowOf<CMDIChildWnd>(sub)) out.push_back(c);
    return out;
}

CView* CMDIFrameWnd::GetActiveView() const {
    CMDIChildWnd* child = MDIGetActive();
    return child ? child->GetActiveView() : nullptr;
}

CDocument* CMDIFrameWnd::GetActiveDocument() const {
    CView* v = GetActiveView();
    return v ? v->GetDocument() : nullptr;
}

std::vector<CCmdTarget*> CMDIFrameWnd::CommandRoute() const {
    CMDIChildWnd* child = MDIGetActive();
    CView* v = child ? child->GetActiveView() : nullptr;
    return {v, v ? v->GetDocument() : nullptr, child, const_cast<CMDIFrameWnd*>(this), AfxGetApp()};
}

void CMDIFrameWnd::SetCaptionHeight(int height) {
    if (!caption_) return;
    // A negative height counts as 0.
    caption_->setFixedHeight(std::max(0, height));
    caption_->setVisible(height > 0);
}

// isVisible is also false while the main window itself is not shown, so a height set before that
// reads as 0 until the window appears.
int CMDIFrameWnd::CaptionHeight() const { return caption_ && caption_->isVisible() ? caption_->height() : 0; }

void CMDIFrameWnd::RepaintCaption() {
    if (!caption_ || !caption_->isVisible()) return;
    if (RepaintsBatched()) caption_->update();
    else caption_->repaint();
}

void CMDIFrameWnd::RepaintCaption(const CRect& part) {
    if (!caption_ || !caption_->isVisible()) return;
    // QRect takes a width and not a right edge: a part from left 10 to right 50 becomes 40 wide,
    // in the band's own coordinates.
    const QRect r(part.left, part.top, part.Width(), part.Height());
    if (RepaintsBatched()) caption_->update(r);
    else caption_->repaint(r);
}

int CMDIFrameWnd::CaptionTextWidth(CFont* font, const std::string& text) const {
    if (!caption_) return 0;
    // Measures on the band itself, so the font metrics are those of the device the text is drawn
    // on.
    CDC dc(caption_);
    dc.SelectObject(font);
    return dc.GetTextExtentUtf8(text).cx;
}

void CMDIFrameWnd::ChildActivated(CMDIChildWnd* child) {
    if (!child || child->GetSafeHwnd() == activeChild_) return;
    auto* old = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandle(activeChild_));
    // Stored before the views are told: a view that asks for the active child inside
    // OnActivateView gets the new one, and a nested call for the same child returns at the check
    // above.
    activeChild_ = child->GetSafeHwnd();
    CView* oldView = old ? old->GetActiveView() : nullptr;
    CView* newView = child->GetActiveView();
    if (oldView) oldView->OnActivateView(false, newView, oldView);
    if (newView) newView->OnActivateView(true, newView, oldView);
}

// ---- CMDIChildWnd ----

bool CMDIChildWnd::LoadFrame(CMDIFrameWnd* mainFrame, DWORD style) {
    QMdiArea* area = mainFrame ? mainFrame->MdiArea() : nullptr;
    if (!area || GetWidget()) return false;
    CREATESTRUCT cs;
    cs.lpszClass = "MDIChild";
    cs.style = style;
    // The parent is the MDI client and not the main frame; GetMDIFrame relies on this when it goes
    // up two levels.
    cs.hwndParent = CWnd::FromHandle(mainFrame->MDIClientHandle());
    if (!PreCreateWindow(cs)) return false;
    auto* sub = new detail::WndBridge<QMdiSubWindow>();
    // Qt must not delete the widget when it closes, because OnClose may refuse and the destruction
    // belongs to DestroyWindow.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setSystemMenu(nullptr);
    sub->setStyle(ChildStyle());
    cs.style &= ~DWORD(WS_VISIBLE);  // shown by InitialUpdateFrame
    area->addSubWindow(sub);
    return AttachWidget(sub, cs, false);
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
    CWnd* client = GetParent();
    return client ? dynamic_cast<CMDIFrameWnd*>(client->GetParent()) : nullptr;
}

void CMDIChildWnd::InitialUpdateFrame(CDocument* document, bool makeVisible) {
    if (document) SetWindowTextUtf8(document->GetTitle());
    // OnInitialUpdate runs program code that may destroy this frame. The handle is saved
    // beforehand, so the check after it can tell whether the frame still exists without reading a
    // member.
    const WindowHandle self = GetSafeHwnd();
    if (view_) view_->OnInitialUpdate();
    if (!makeVisible || CWnd::FromHandle(self) != this) return;
    ShowWindow(SW_SHOW);
    MDIActivate();
}

void CMDIChildWnd::MDIActivate() {
    if (CMDIFrameWnd* main = GetMDIFrame()) main->MDIActivate(this);
}

void CMDIChildWnd::MDIMaximize() { ShowWindow(SW_MAXIMIZE); }
void CMDIChildWnd::MDIRestore() { ShowWindow(SW_RESTORE); }

bool CMDIChildWnd::DestroyWindow() {
    // The activation work below touches widgets and belongs to the GUI thread, so a call from
    // another thread goes straight to the base class.
    if (!IsGuiThread()) return CFrameWnd::DestroyWindow();
    CMDIFrameWnd* main = GetMDIFrame();
    const WindowHandle self = GetSafeHwnd();
    if (main && self && main->activeChild_ == self) {
        // The next frame becomes active before this one goes, as the MDI client does it.
        CMDIChildWnd* next = nullptr;
        if (QMdiArea* area = main->MdiArea()) {
            // The history lists the most recently activated window last, hence the reverse walk:
            // with A, B, C in the list and C closing, B is next if it is visible, otherwise A.
            const auto order = area->subWindowList(QMdiArea::ActivationHistoryOrder);
            for (auto it = order.rbegin(); it != order.rend() && !next; ++it) {
                auto* c = WindowOf<CMDIChildWnd>(*it);
                if (c && c != this && (*it)->isVisible()) next = c;
            }
        }
        if (next) {
            // This frame still exists here, so ChildActivated can tell its view about the
            // deactivation.
            main->MDIActivate(next);
        } else {
            main->activeChild_ = 0;
            // Two steps, as the MDI client and the view's destruction give them: the frame loses
            // the activation (its view named as the active one still), then no view follows it.
            // A view that acts only on a deactivation without a preceding activation sees the
            // second.
            if (view_) view_->OnActivateView(false, view_, view_);
            if (view_) view_->OnActivateView(false, nullptr, view_);
        }
    }
    return CFrameWnd::DestroyWindow();
}

QWidget* CMDIChildWnd::ClientWidget() const {
    if (view_) return view_->ClientWidget();
    auto* sub = qobject_cast<QMdiSubWindow*>(GetWidget());
    return sub ? sub->widget() : nullptr;
}

void CMDIChildWnd::SetView(CView* view) {
    // A null view only clears the pointer. Otherwise the view's widget moves into the sub-window,
    // and its scroll bars take the state that the frame's style bits hold.
    view_ = view;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(GetWidget()); sub && view && view->GetWidget())
        sub->setWidget(view->GetWidget());
    if (view) view->ShowScrollBar(SB_VERT, GetStyle() & WS_VSCROLL);
    if (view) view->ShowScrollBar(SB_HORZ, GetStyle() & WS_HSCROLL);
}

void CMDIChildWnd::ApplyStyle() {
    auto* sub = qobject_cast<QMdiSubWindow*>(GetWidget());
    if (!sub) return;
    const DWORD style = GetStyle();
    // CustomizeWindowHint switches off Qt's default decorations, so each one has to be asked for.
    // WS_CAPTION with WS_SYSMENU gives a title and a close button; without WS_CAPTION the button
    // bits have no effect.
    Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint;
    if (style & WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
        if (style & WS_SYSMENU) flags |= Qt::WindowCloseButtonHint;
        if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
        if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    } else {
        flags |= Qt::FramelessWindowHint;
    }
    if (sub->windowFlags() != flags) {
        // setWindowFlags hides the widget and may move it, so geometry and visibility are saved
        // and put back. Unchanged flags skip all this, which spares a visible frame the flicker.
        const bool visible = sub->isVisible();
        const QRect geometry = sub->geometry();
        sub->setWindowFlags(flags);
        sub->setGeometry(geometry);
        if (visible) sub->show();
    }
    if (view_) {
        view_->ShowScrollBar(SB_VERT, style & WS_VSCROLL);
        view_->ShowScrollBar(SB_HORZ, style & WS_HSCROLL);
    }
}

// The view carries the scroll bars, so this call and the ones below go to it; the base class
// answers only while there is no view.
int CMDIChildWnd::SetScrollPos(int bar, int pos, bool redraw) {
    return view_ ? view_->SetScrollPos(bar, pos, redraw) : CFrameWnd::SetScrollPos(bar, pos, redraw);
}

int CMDIChildWnd::GetScrollPos(int bar) const { return view_ ? view_->GetScrollPos(bar) : CFrameWnd::GetScrollPos(bar); }

void CMDIChildWnd::SetScrollRange(int bar, int minPos, int maxPos, bool redraw) {
    if (view_) view_->SetScrollRange(bar, minPos, maxPos, redraw);
    else CFrameWnd::SetScrollRange(bar, minPos, maxPos, redraw);
}

void CMDIChildWnd::GetScrollRange(int bar, int* minPos, int* maxPos) const {
    if (view_) view_->GetScrollRange(bar, minPos, maxPos);
    else CFrameWnd::GetScrollRange(bar, minPos, maxPos);
}

void CMDIChildWnd::ShowScrollBar(UINT bar, bool show) {
    DWORD bits = 0;
    if (bar == SB_VERT || bar == SB_BOTH) bits |= WS_VSCROLL;
    if (bar == SB_HORZ || bar == SB_BOTH) bits |= WS_HSCROLL;
    // Recorded in the frame's style even without a view, so that SetView can pass the state on to
    // a view that comes later.
    ModifyStyle(show ? 0 : bits, show ? bits : 0);
    if (view_) view_->ShowScrollBar(bar, show);
}

// ---- menus ----

void ConnectMenuCommands(QMenu* menu, CFrameWnd* frame) {
    if (!menu || !frame) return;
    // The menu may outlive the frame, so the handlers keep the handle and look the frame up when
    // they run.
    const WindowHandle h = frame->GetSafeHwnd();
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, h] {
        auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandle(h));
        if (!f) return;
        for (QAction* a : menu->actions()) {
            const UINT id = a->data().toUInt();
            // Actions without a command id, such as separators, have no data and read as 0.
            if (!id) continue;
            CCmdUI ui(id);
            f->UpdateCommandUI(ui);
            a->setEnabled(ui.IsEnabled());
            // An action becomes checkable once a handler checks it and stays so; the second
            // condition lets a later update remove the mark again.
            if (ui.Checked() || a->isCheckable()) {
                a->setCheckable(true);
                a->setChecked(ui.Checked() != 0);
            }
            if (ui.Text()) a->setText(QString::fromStdString(Cp1252ToUtf8(*ui.Text())));
        }
    });
    QObject::connect(menu, &QMenu::triggered, menu, [h](QAction* a) {
        // Posted rather than sent, so the handler runs after this signal has returned and may
        // destroy the frame or the menu.
        if (const UINT id = a->data().toUInt()) PostMessage(h, WM_COMMAND, id, 0);
    });
}

}  // namespace platform::ui
