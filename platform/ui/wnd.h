#pragma once
// CWnd: a window of the program over a Qt widget. Every event of the widget reaches the window
// as its classic message through WindowProc (mouse, keys, paint, size, move, close, activation),
// so an override of WindowProc sees them all first; posted and sent messages (commands, timers,
// registered messages) arrive the same way. Handlers that are not overridden fall back to the
// widget's own behaviour (Default).
//
// Windows are used on the GUI thread. From other threads, SetWindowText, MoveWindow, Invalidate
// and InvalidateRect are queued; Create, SetTimer, KillTimer, ShowWindow, SetWindowPos and
// DestroyWindow wait for the GUI thread (and give up like a send, see message_dispatch.h);
// GetWindowText reads the last text set; PostMessage and SendMessage work from anywhere.
//
// Windows with a back buffer (views, the MDI client, windows that enable one) paint into it in
// OnPaint when an area was invalidated, and the buffer is copied to the screen; drawing with a
// CClientDC goes into the same buffer and shows at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cmd_target.h"
#include "platform/win_types.h"
#include "platform/window_lookup.h"
#include "platform/window_messages.h"

class QImage;
class QWidget;

namespace platform::ui {

class CDC;
class CWnd;

namespace detail {
struct WndAccess;
}

struct CREATESTRUCT {
    std::string lpszClass;
    std::string lpszName;
    DWORD style = 0;
    DWORD dwExStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // cx or cy <= 0: the widget's own size
    CWnd* hwndParent = nullptr;
};

// WM_SIZE types.
enum : UINT { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    // A plain window: top-level without a parent, else a child of the parent's client area.
    bool Create(const std::string& className, const std::string& windowName, DWORD style, const CRect& rect,
                CWnd* parent, UINT id = 0);
    // Destroys the window and its child windows: WM_DESTROY (OnDestroy), the widget goes, the
    // handle becomes invalid, then PostNcDestroy (frames and views delete themselves there).
    virtual bool DestroyWindow();
    virtual bool PreCreateWindow(CREATESTRUCT& cs);

    WindowHandle GetSafeHwnd() const;
    // Windows of this process only (GUI thread).
    static CWnd* FromHandle(WindowHandle window);
    CWnd* GetParent() const { return parent_; }
    UINT GetDlgCtrlID() const { return controlId_; }
    const std::string& GetWindowClassName() const { return className_; }
    // Takes over an existing window of this process (its widget, handle and messages).
    bool SubclassWindow(WindowHandle window);

    void SetWindowText(const std::string& text);  // 1252
    std::string GetWindowText() const;
    // The text in UTF-8, for a name with letters 1252 lacks: the window shows it whole, and
    // GetWindowText gives its 1252 form (what other processes see too).
    void SetWindowTextUtf8(const std::string& utf8);
    std::string GetWindowTextUtf8() const;
    bool ShowWindow(int command);  // returns whether it was visible before
    bool IsWindowVisible() const;
    bool IsIconic() const;
    bool IsZoomed() const;
    bool EnableWindow(bool enable = true);  // returns whether it was disabled before
    bool IsWindowEnabled() const;
    void SetFocus();
    bool SetForegroundWindow();
    void BringWindowToTop();

    // Positions of child windows are in the parent's client coordinates; of top-level windows
    // in screen coordinates. GetWindowRect is always in screen coordinates. The rectangles of
    // top-level windows include their frame, when placing them (also at Create) as reported.
    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    void MoveWindow(const CRect& rect, bool repaint = true);
    // insertAfter: &wndTop, &wndBottom, &wndTopMost, &wndNoTopMost or a window to go below.
    bool SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    static const CWnd wndTop, wndBottom, wndTopMost, wndNoTopMost;
    void GetWindowRect(CRect* rect) const;
    void GetClientRect(CRect* rect) const;
    void ClientToScreen(CPoint* point) const;
    void ClientToScreen(CRect* rect) const;
    void ScreenToClient(CPoint* point) const;
    void ScreenToClient(CRect* rect) const;

    DWORD GetStyle() const { return style_; }
    DWORD GetExStyle() const { return exStyle_; }
    bool ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    bool ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);

    void Invalidate(bool erase = true);
    void InvalidateRect(const CRect* rect, bool erase = true);  // null: the whole client area
    void UpdateWindow();
    // As UpdateWindow, but a window with a buffer paints what is invalid straight onto the
    // screen: for a picture the next one replaces at once (a series' page step), it saves
    // writing the buffer and copying it. The buffer is painted from the window's state when
    // next needed (a client DC, a repaint of what was not invalid).
    void UpdateWindowUnbuffered();

    // Window timers, by id per window: setting an id that runs restarts it with the new time.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    bool KillTimer(UINT_PTR id);

    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Scroll bars of the window (views have real ones; frames pass them to their view).
    virtual int SetScrollPos(int bar, int pos, bool redraw = true);
    virtual int GetScrollPos(int bar) const;
    virtual void SetScrollRange(int bar, int minPos, int maxPos, bool redraw = true);
    virtual void GetScrollRange(int bar, int* minPos, int* maxPos) const;
    virtual void ShowScrollBar(UINT bar, bool show = true);

    // Every message of the window passes here first.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // ---- the platform side ----
    QWidget* GetWidget() const;
    // The widget of the client area: a scroll area's viewport (views, the MDI client), else the
    // widget itself.
    virtual QWidget* ClientWidget() const;
    // The width of a band round the client area that a child window paints outside it, through
    // a DC on its whole widget (OnNcPaint); 0: its non-client part goes over the edge of its
    // client area, after the client.
    virtual int NonClientBand() const { return 0; }
    // The back buffer, sized to the client area; null for windows without one.
    QImage* BackBuffer();
    void EnableBackBuffer(COLORREF background);
    void ClientDCOpened(bool open);

protected:
    virtual int OnCreate(CREATESTRUCT* cs);  // -1 refuses the creation
    virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnClose();  // default: DestroyWindow
    virtual void OnDestroy();
    virtual void PostNcDestroy();
    virtual void OnPaint(CDC* dc);
    virtual bool OnEraseBkgnd(CDC* dc);  // default: the background colour of the back buffer
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnMove(int x, int y);
    virtual void OnActivate(UINT state, CWnd* other, bool minimized);
    // A mouse button went down in the inactive top-level window (or one of its children): the
    // top-level window gets this first. Returns MA_ACTIVATE and the like.
    virtual int OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message);
    virtual bool OnNcActivate(bool active);
    virtual void OnNcPaint(CDC* dc);
    virtual void OnNcMouseMove(UINT hitTest, CPoint screenPoint);
    virtual void OnNcLButtonDown(UINT hitTest, CPoint screenPoint);
    virtual void OnMouseMove(UINT flags, CPoint point);
    virtual void OnLButtonDown(UINT flags, CPoint point);
    virtual void OnLButtonUp(UINT flags, CPoint point);
    virtual void OnLButtonDblClk(UINT flags, CPoint point);
    virtual void OnRButtonDown(UINT flags, CPoint point);
    virtual void OnRButtonUp(UINT flags, CPoint point);
    virtual void OnRButtonDblClk(UINT flags, CPoint point);
    virtual void OnMButtonDown(UINT flags, CPoint point);
    virtual void OnMButtonUp(UINT flags, CPoint point);
    virtual bool OnMouseWheel(UINT flags, short delta, CPoint screenPoint);
    virtual void OnKeyDown(UINT key, UINT repeatCount, UINT flags);
    virtual void OnKeyUp(UINT key, UINT repeatCount, UINT flags);
    virtual void OnVScroll(UINT code, UINT pos, CWnd* scrollBar);
    virtual void OnHScroll(UINT code, UINT pos, CWnd* scrollBar);

    // The widget's own handling of the message being processed.
    LRESULT Default();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // A spontaneous close (window manager, Alt+F4) becomes WM_CLOSE only where this is true.
    virtual bool AcceptsSpontaneousClose() const { return true; }
    // Style bits changed: the window shows them (caption, scroll bars, ...).
    virtual void ApplyStyle() {}

    // Takes the widget as this window's, registers the handle and sends WM_CREATE. topLevel
    // windows are listed to other processes.
    bool AttachWidget(QWidget* widget, CREATESTRUCT& cs, bool topLevel);
    // The parent's widget that child windows are placed in.
    virtual QWidget* ChildParentWidget() const;
    std::uint32_t WindowId() const { return id_; }
    void SetDlgCtrlID(UINT id) { controlId_ = id; }

private:
    friend struct detail::WndAccess;
    struct State;

    void Release(bool viaDestroyWindow);
    void ApplyText(const std::string& text);

    std::unique_ptr<State> s_;
    std::uint32_t id_ = 0;
    std::string className_;
    DWORD style_ = 0;
    DWORD exStyle_ = 0;
    CWnd* parent_ = nullptr;
    UINT controlId_ = 0;
    std::vector<CWnd*> children_;
};

// While a batch is open, the repaints that frames otherwise make at once (the caption band on a
// new title) wait as pending updates, shown by the next paint of their window together with
// everything else pending there: for a short action that ends with a paint of its own.
// User-interface thread only.
class RepaintBatch {
public:
    RepaintBatch();
    ~RepaintBatch();
    RepaintBatch(const RepaintBatch&) = delete;
    RepaintBatch& operator=(const RepaintBatch&) = delete;
};
bool RepaintsBatched();

}  // namespace platform::ui
