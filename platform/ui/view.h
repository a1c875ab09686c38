#pragma once
// CView: the window of a document inside a child frame. Its client area (a scroll area's
// viewport) has a back buffer: OnDraw paints into it when an area was invalidated, and a
// CClientDC draws into it directly (rubber bands, markers) with the result shown at once. The
// frame's scroll bars are the view's: WM_VSCROLL and WM_HSCROLL reach the view with the classic
// codes, and like classic scroll bars they move only when the program sets their position.
#include "platform/document.h"
#include "platform/ui/wnd.h"

namespace platform::ui {

class CMDIChildWnd;

class CView : public CWnd, public DocumentView {
public:
    CView();
    ~CView() override;

    CDocument* GetDocument() const { return document_; }
    CMDIChildWnd* GetParentFrame() const;
    // Creates the view as the content of the frame and adds it to the document.
    bool CreateView(CMDIChildWnd* frame, CDocument* document);

    virtual void OnDraw(CDC* dc);
    // Called once before the frame is first shown; default: OnUpdate(nullptr, 0, nullptr).
    virtual void OnInitialUpdate();
    // Default: the whole view is invalidated.
    virtual void OnUpdate(CView* sender, LPARAM hint, void* hintObject);
    virtual void OnActivateView(bool activate, CView* activatedView, CView* deactivatedView);

    QWidget* ClientWidget() const override;
    int SetScrollPos(int bar, int pos, bool redraw = true) override;
    int GetScrollPos(int bar) const override;
    void SetScrollRange(int bar, int minPos, int maxPos, bool redraw = true) override;
    void GetScrollRange(int bar, int* minPos, int* maxPos) const override;
    void ShowScrollBar(UINT bar, bool show = true) override;

    // The content bars: a second pair inside the frame's bars (which carry the program's own
    // steps), for moving over content larger than the client area. Given the content's size in
    // pixels, each bar shows only while the content does not fit beside the other; showing or
    // hiding one changes the client area. Nothing shows for an empty content.
    void SetContentSize(int width, int height);
    // Range 0..maximum in the program's units, page the visible part, position the shown part.
    void SetContentBar(int bar, int maximum, int page, int position);
    // False when the bar is hidden; maximum, page and position otherwise.
    bool GetContentBar(int bar, int* maximum, int* page, int* position) const;
    // The client area as it is without the content bars.
    void GetContentArea(CRect* rect) const;
    // A band of that width at the view's edge, round its scroll bars and client area: the view's
    // frame, which OnNcPaint paints through a DC on the whole view (window coordinates). 0, the
    // default: none. A change changes the client area.
    void SetFrameBand(int width);
    int FrameBand() const;
    int NonClientBand() const override { return FrameBand(); }
    // The band painted again (outside a paint there is no DC on it).
    void RedrawFrameBand();
    // The user moved a content bar (SB_HORZ or SB_VERT) to position; the bar already shows it.
    virtual void OnContentScroll(int bar, int position);

    // DocumentView
    void OnDocumentUpdate(DocumentView* sender, LPARAM hint, void* hintObject) override;
    void OnDocumentTitleChanged() override;
    void DestroyViewFrame() override;
    CCmdTarget* ViewCmdTarget() override { return this; }

protected:
    void OnPaint(CDC* dc) override;
    // Leaves the document (which closes when this was its last view) and deletes the view.
    void PostNcDestroy() override;

private:
    CDocument* document_ = nullptr;
};

// Unattended runs (KOLVANTO_TEST_FIRST_PAINT_END): the process ends with exit code 0 at the
// turn of the message loop after the next paint of a view, so that a run can be timed from
// its start to the first picture it shows.
void EndAfterNextViewPaint();

}  // namespace platform::ui
