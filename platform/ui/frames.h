#pragma once
// Frames: the frameless main window with its MDI client (child frames are placed freely, the
// program arranges them itself), the child frames that hold one view each, and the command
// route: a command that the main frame's OnCommand passes on is looked up at the active view,
// its document, the active child frame, the main frame and the application; the first handler
// wins. Update handlers are looked up the same way when a menu or bar is about to show; a
// command with neither an update nor a command handler on the route (nor an OnCommand arm) is
// disabled.
//
// Frames ignore closes that come from outside (window manager, Alt+F4); the program's own
// closes arrive as WM_CLOSE (OnClose). The main frame has no system caption: the program paints
// a caption band of its own height (SetCaptionHeight) in OnNcPaint, and gets the mouse there as
// WM_NCMOUSEMOVE and WM_NCLBUTTONDOWN with screen coordinates.
#include <memory>
#include <vector>

#include "platform/document.h"
#include "platform/ui/wnd.h"

class QMdiArea;
class QMenu;

namespace platform::ui {

class CFont;
class CView;
class CMDIChildWnd;

class CFrameWnd : public CWnd {
public:
    virtual CView* GetActiveView() const;
    virtual CDocument* GetActiveDocument() const;
    // The command targets after OnCommand, in order (null entries are skipped).
    virtual std::vector<CCmdTarget*> CommandRoute() const;
    // Runs the update handler of ui.m_nID along the route, or applies the disable rule.
    void UpdateCommandUI(CCmdUI& ui);
    // True for ids that the frame's OnCommand override handles itself (they stay enabled).
    virtual bool IsOnCommandId(UINT id) const;
    // After the frame's size or bars changed (the widgets are laid out already).
    virtual void RecalcLayout(bool notify = true);

protected:
    // Routes the command; true when a handler ran.
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Main frame: saves and closes all documents, then destroys the window (the program ends).
    // Child frame: the document's save question when this is its last view, then its closing.
    void OnClose() override;
    void PostNcDestroy() override;  // deletes the frame; the main frame ends the message loop
    void OnSize(UINT type, int cx, int cy) override;  // RecalcLayout
    bool AcceptsSpontaneousClose() const override { return false; }
};

class CMDIFrameWnd : public CFrameWnd {
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    // Creates the main window (PreCreateWindow, then WM_CREATE); the MDI client exists when
    // OnCreate runs. False when OnCreate refused (the object is left to the caller).
    bool LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr);

    CMDIChildWnd* MDIGetActive(bool* maximized = nullptr) const;
    void MDIActivate(CWnd* child);
    void MDIMaximize(CWnd* child);
    void MDIRestore(CWnd* child);
    // The child frames in the order they were created.
    std::vector<CMDIChildWnd*> GetMDIChildren() const;
    // The MDI client window (m_hWndMDIClient); SubclassWindow on it takes over its messages and
    // painting (it has a back buffer).
    WindowHandle MDIClientHandle() const { return clientHandle_; }
    QMdiArea* MdiArea() const;

    CView* GetActiveView() const override;
    CDocument* GetActiveDocument() const override;
    std::vector<CCmdTarget*> CommandRoute() const override;

    // The caption band at the top of the window: 0 hides it.
    void SetCaptionHeight(int height);
    int CaptionHeight() const;
    // At once, or with the next paint while a RepaintBatch is open.
    void RepaintCaption();
    void RepaintCaption(const CRect& part);
    // The width of a text (UTF-8) drawn on the band in the font.
    int CaptionTextWidth(CFont* font, const std::string& text) const;

    // The child frame became active: views get OnActivateView (the old one first).
    void ChildActivated(CMDIChildWnd* child);

private:
    friend class CMDIChildWnd;
    std::unique_ptr<CWnd> clientObject_;  // the client as made here (empty once subclassed)
    WindowHandle clientHandle_ = 0;
    WindowHandle activeChild_ = 0;
    QWidget* caption_ = nullptr;
};

class CMDIChildWnd : public CFrameWnd {
public:
    // Creates the frame in the main frame's MDI client, hidden until the template shows it.
    bool LoadFrame(CMDIFrameWnd* mainFrame, DWORD style = WS_CHILD | WS_OVERLAPPEDWINDOW);
    CMDIFrameWnd* GetMDIFrame() const;
    CView* GetActiveView() const override { return view_; }
    // Sets the frame title from the document, runs the view's OnInitialUpdate, and shows and
    // activates the frame.
    void InitialUpdateFrame(CDocument* document, bool makeVisible);

    void MDIActivate();
    void MDIMaximize();
    void MDIRestore();
    bool DestroyWindow() override;

    QWidget* ClientWidget() const override;
    int SetScrollPos(int bar, int pos, bool redraw = true) override;
    int GetScrollPos(int bar) const override;
    void SetScrollRange(int bar, int minPos, int maxPos, bool redraw = true) override;
    void GetScrollRange(int bar, int* minPos, int* maxPos) const override;
    void ShowScrollBar(UINT bar, bool show = true) override;

    void SetView(CView* view);

protected:
    void ApplyStyle() override;

private:
    CView* view_ = nullptr;
};

// Runs the update handlers of the frame for the menu's actions (QAction::data() holds the
// command id) each time the menu is about to show, and sends the command when one is chosen.
void ConnectMenuCommands(QMenu* menu, CFrameWnd* frame);

}  // namespace platform::ui
