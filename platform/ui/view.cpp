#include "platform/ui/view.h"

#include <algorithm>
#include <cstdlib>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QRegion>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWheelEvent>

#include "platform/system_metrics.h"
#include "platform/ui/dispatch_internal.h"
#include "platform/ui/frames.h"
#include "platform/ui/wnd_bridge.h"

namespace platform::ui {
namespace {

// A view's vertical bar (a series' page bar): a new position moves its thumb, so only the
// thumb's old and new places are painted again. The groove looks the same all along the bar; at either end of the range the
// whole bar is painted, as the style may show its arrows differently there. A whole tall bar
// would cost a page step more than the rest of its paint: the raster engine hands a fill of
// many lines to its thread pool. A test holds the bar on the screen against the bar painted whole.
class ThumbScrollBar : public QScrollBar {
public:
    explicit ThumbScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {}

protected:
    void sliderChange(SliderChange change) override {
        const int before = shown_;
        shown_ = sliderPosition();
        if (change != SliderValueChange || !isVisible() || !hasTracking() || before == shown_ || AtEnd(before) ||
            AtEnd(shown_) || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
            QScrollBar::sliderChange(change);
            return;
        }
        // A bar of many positions moves its thumb a pixel every few steps: until then the bar
        // shows the new position as it is.
        const QRect was = Thumb(before), now = Thumb(shown_);
        if (was == now) return;
        // The style draws the thumb's edges a little outside its rectangle.
        const QRect moved = was.united(now);
        update(orientation() == Qt::Vertical ? QRect(0, moved.top() - kEdge, width(), moved.height() + 2 * kEdge)
                                             : QRect(moved.left() - kEdge, 0, moved.width() + 2 * kEdge, height()));
    }

private:
    static constexpr int kEdge = 2;
    bool AtEnd(int position) const { return position <= minimum() || position >= maximum(); }
    QRect Thumb(int position) const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.sliderPosition = position;
        option.sliderValue = position;
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    }

    int shown_ = 0;
};

class ViewWidget : public detail::ScrollBridge<QAbstractScrollArea> {
public:
    ViewWidget() {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setMouseTracking(true);
        setVerticalScrollBar(new ThumbScrollBar(Qt::Vertical));
        verticalScrollBar()->setFixedWidth(GetSystemMetrics(SM_CXVSCROLL));
        horizontalScrollBar()->setFixedHeight(GetSystemMetrics(SM_CYHSCROLL));
        for (QScrollBar* b : {&contentH, &contentV}) {
            b->setParent(this);
            b->setRange(0, 0);
            b->setFocusPolicy(Qt::NoFocus);
            b->hide();
        }
    }

    QScrollBar contentH{Qt::Horizontal}, contentV{Qt::Vertical};
    // The frame band lies at the view's edge, outside the scroll bars (the page bar too) and the
    // client area: the area's own frame, whose width the area lays its bars out inside (its
    // contents margins would not do: the frame sets them back at each layout). The content bars
    // take the viewport's margins.
    int band = 0;
    // The room the content bars take beside the client area.
    QMargins ContentMargins() const { return viewportMargins(); }

    // Shows the content bars that the content needs, the client area giving them room.
    void FitContentBars(int width, int height) {
        const QMargins old = ContentMargins();
        const int areaWidth = viewport()->width() + old.left() + old.right();
        const int areaHeight = viewport()->height() + old.top() + old.bottom();
        const int barWidth = GetSystemMetrics(SM_CXVSCROLL), barHeight = GetSystemMetrics(SM_CYHSCROLL);
        bool h = width > 0 && height > 0 && width > areaWidth, v = width > 0 && height > 0 && height > areaHeight;
        // One bar takes room from the other direction.
        if (h && !v) v = height > areaHeight - barHeight;
        if (v && !h) h = width > areaWidth - barWidth;
        contentH.setVisible(h);
        contentV.setVisible(v);
        ApplyMargins();
    }
    // The band at the view's edge, the content bars beside the client area.
    void ApplyMargins() {
        const int barWidth = contentV.isVisibleTo(this) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
        const int barHeight = contentH.isVisibleTo(this) ? GetSystemMetrics(SM_CYHSCROLL) : 0;
        const QMargins bars(0, 0, barWidth, barHeight);
        if (bars != viewportMargins()) setViewportMargins(bars);
        if (frameWidth() != band) {
            setFrameStyle(band > 0 ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
            setLineWidth(band);
            // The area lays out its bars and viewport again only on a layout request.
            QEvent request(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(this, &request);
        }
        PlaceContentBars();
    }
    // The band, in the view's coordinates.
    QRegion BandRegion() const { return QRegion(rect()) - QRegion(contentsRect()); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        PlaceContentBars();
    }

    void PlaceContentBars() {
        const QRect vp = viewport()->geometry();
        const QMargins m = ContentMargins();
        contentH.setGeometry(vp.left(), vp.bottom() + 1, vp.width(), m.bottom());
        contentV.setGeometry(vp.right() + 1, vp.top(), m.right(), vp.height());
    }

    // The program decides what scrolling shows; keys and the wheel go on to the frame.
    void scrollContentsBy(int, int) override {}
    void keyPressEvent(QKeyEvent* e) override { e->ignore(); }
    void keyReleaseEvent(QKeyEvent* e) override { e->ignore(); }
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }
};

QScrollBar* Bar(QWidget* widget, int bar) {
    auto* area = qobject_cast<QAbstractScrollArea*>(widget);
    if (!area) return nullptr;
    if (bar == SB_VERT) return area->verticalScrollBar();
    if (bar == SB_HORZ) return area->horizontalScrollBar();
    return nullptr;
}

UINT ScrollCode(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
        case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
        case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
        case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
        case QAbstractSlider::SliderToMinimum: return SB_TOP;
        case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
        case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
        default: return SB_ENDSCROLL;
    }
}

// The scroll bars are the view's non-client part: a left-button release on one reaches the view
// as WM_NCLBUTTONUP, posted so that it follows the scrolling the release ends.
class BarReleaseWatcher : public QObject {
public:
    BarReleaseWatcher(QScrollBar* bar, WindowHandle view, UINT hit) : QObject(bar), view_(view), hit_(hit) {
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonRelease) return false;
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton) return false;
        const QPoint g = me->globalPosition().toPoint();
        if (CWnd* w = CWnd::FromHandle(view_)) w->PostMessage(WM_NCLBUTTONUP, hit_, MAKELPARAM(g.x(), g.y()));
        return false;
    }

private:
    WindowHandle view_;
    UINT hit_;
};

void ConnectBar(QScrollBar* bar, WindowHandle view, UINT message) {
    new BarReleaseWatcher(bar, view, message == WM_VSCROLL ? HTVSCROLL : HTHSCROLL);
    detail::ConnectScrollBar(bar, view, message, 0);
}

}  // namespace

namespace detail {

namespace {

// A click on an arrow or the page area ends, at the button's release, with SB_ENDSCROLL (the
// slider's own drag ends through sliderReleased).
class ScrollEndWatcher : public QObject {
public:
    ScrollEndWatcher(QScrollBar* bar, WindowHandle target, UINT message, LPARAM lParam)
        : QObject(bar), bar_(bar), target_(target), message_(message), lParam_(lParam) {
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonRelease || bar_->isSliderDown()) return false;
        QMetaObject::invokeMethod(
            bar_,
            [target = target_, message = message_, lParam = lParam_] {
                if (CWnd* w = CWnd::FromHandle(target)) w->WindowProc(message, MAKEWPARAM(SB_ENDSCROLL, 0), lParam);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QScrollBar* bar_;
    WindowHandle target_;
    UINT message_;
    LPARAM lParam_;
};

}  // namespace

void ConnectScrollBar(QScrollBar* bar, WindowHandle target, UINT message, LPARAM lParam) {
    new ScrollEndWatcher(bar, target, message, lParam);
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar, target, message, lParam](int action) {
        const UINT code = ScrollCode(action);
        if (code == SB_ENDSCROLL) return;
        const int pos = bar->sliderPosition();
        if (action != QAbstractSlider::SliderMove) bar->setSliderPosition(bar->value());
        if (CWnd* w = CWnd::FromHandle(target))
            w->WindowProc(message, MAKEWPARAM(code, static_cast<unsigned>(pos) & 0xFFFF), lParam);
    });
    QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [bar, target, message, lParam] {
        const int pos = bar->sliderPosition();
        if (CWnd* w = CWnd::FromHandle(target)) {
            w->WindowProc(message, MAKEWPARAM(SB_THUMBPOSITION, static_cast<unsigned>(pos) & 0xFFFF), lParam);
            if (CWnd::FromHandle(target)) w->WindowProc(message, MAKEWPARAM(SB_ENDSCROLL, 0), lParam);
        }
        bar->setSliderPosition(bar->value());
    });
}

}  // namespace detail

CView::CView() = default;

CView::~CView() = default;

CMDIChildWnd* CView::GetParentFrame() const { return dynamic_cast<CMDIChildWnd*>(GetParent()); }

bool CView::CreateView(CMDIChildWnd* frame, CDocument* document) {
    if (!frame || GetWidget()) return false;
    CREATESTRUCT cs;
    cs.lpszClass = "View";
    cs.style = WS_CHILD | WS_VISIBLE;
    cs.hwndParent = frame;
    if (!PreCreateWindow(cs)) return false;
    auto* widget = new ViewWidget;
    widget->setParent(frame->GetWidget());
    document_ = document;
    if (!AttachWidget(widget, cs, false)) {
        document_ = nullptr;
        return false;
    }
    EnableBackBuffer(RGB(255, 255, 255));
    ConnectBar(widget->verticalScrollBar(), GetSafeHwnd(), WM_VSCROLL);
    ConnectBar(widget->horizontalScrollBar(), GetSafeHwnd(), WM_HSCROLL);
    for (QScrollBar* b : {&widget->contentH, &widget->contentV}) {
        const int bar = b == &widget->contentH ? SB_HORZ : SB_VERT;
        new BarReleaseWatcher(b, GetSafeHwnd(), bar == SB_HORZ ? HTHSCROLL : HTVSCROLL);
        QObject::connect(b, &QAbstractSlider::actionTriggered, b, [b, bar, view = GetSafeHwnd()](int) {
            // The slider already stands where the action takes it; the value follows after.
            if (auto* w = dynamic_cast<CView*>(CWnd::FromHandle(view))) w->OnContentScroll(bar, b->sliderPosition());
        });
    }
    frame->SetView(this);
    if (document_) document_->AddView(this);
    return true;
}

QWidget* CView::ClientWidget() const {
    auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
    return area ? area->viewport() : GetWidget();
}

void CView::OnDraw(CDC*) {}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, void*) { Invalidate(true); }

void CView::OnActivateView(bool activate, CView*, CView*) {
    if (activate) SetFocus();
}

namespace {

bool endAfterViewPaint = false;

}  // namespace

void EndAfterNextViewPaint() { endAfterViewPaint = true; }

void CView::OnPaint(CDC* dc) {
    if (dc) OnDraw(dc);
    // The picture reaches the screen when this paint has finished.
    if (dc && endAfterViewPaint) QTimer::singleShot(0, [] { std::_Exit(0); });
}

void CView::OnDocumentUpdate(DocumentView* sender, LPARAM hint, void* hintObject) {
    OnUpdate(dynamic_cast<CView*>(sender), hint, hintObject);
}

void CView::OnDocumentTitleChanged() {
    if (CMDIChildWnd* frame = GetParentFrame(); frame && document_) frame->SetWindowTextUtf8(document_->GetTitle());
}

void CView::DestroyViewFrame() {
    if (CMDIChildWnd* frame = GetParentFrame()) frame->DestroyWindow();
    else DestroyWindow();
}

void CView::PostNcDestroy() {
    if (CDocument* d = document_) {
        document_ = nullptr;
        d->RemoveView(this);
    }
    delete this;
}

int CView::SetScrollPos(int bar, int pos, bool redraw) {
    QScrollBar* b = Bar(GetWidget(), bar);
    if (!b) return CWnd::SetScrollPos(bar, pos, redraw);
    const int old = b->value();
    b->setValue(pos);
    return old;
}

int CView::GetScrollPos(int bar) const {
    QScrollBar* b = Bar(GetWidget(), bar);
    return b ? b->value() : CWnd::GetScrollPos(bar);
}

void CView::SetScrollRange(int bar, int minPos, int maxPos, bool redraw) {
    QScrollBar* b = Bar(GetWidget(), bar);
    if (!b) {
        CWnd::SetScrollRange(bar, minPos, maxPos, redraw);
        return;
    }
    b->setRange(minPos, maxPos);
    b->setPageStep(std::max(1, (maxPos - minPos + 1) / 5));
}

void CView::GetScrollRange(int bar, int* minPos, int* maxPos) const {
    QScrollBar* b = Bar(GetWidget(), bar);
    if (!b) {
        CWnd::GetScrollRange(bar, minPos, maxPos);
        return;
    }
    if (minPos) *minPos = b->minimum();
    if (maxPos) *maxPos = b->maximum();
}

void CView::ShowScrollBar(UINT bar, bool show) {
    auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
    if (!area) return;
    const auto policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (bar == SB_VERT || bar == SB_BOTH) area->setVerticalScrollBarPolicy(policy);
    if (bar == SB_HORZ || bar == SB_BOTH) area->setHorizontalScrollBarPolicy(policy);
}

namespace {
ViewWidget* ViewWidgetOf(QWidget* widget) { return dynamic_cast<ViewWidget*>(widget); }
}  // namespace

void CView::SetContentSize(int width, int height) {
    if (ViewWidget* w = ViewWidgetOf(GetWidget())) w->FitContentBars(width, height);
}

void CView::SetContentBar(int bar, int maximum, int page, int position) {
    ViewWidget* w = ViewWidgetOf(GetWidget());
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) return;
    QScrollBar& b = bar == SB_HORZ ? w->contentH : w->contentV;
    b.setRange(0, std::max(0, maximum));
    b.setPageStep(std::max(1, page));
    b.setSingleStep(std::max(1, page / 20));
    b.setValue(position);
}

bool CView::GetContentBar(int bar, int* maximum, int* page, int* position) const {
    ViewWidget* w = ViewWidgetOf(GetWidget());
    if (!w || (bar != SB_HORZ && bar != SB_VERT)) return false;
    const QScrollBar& b = bar == SB_HORZ ? w->contentH : w->contentV;
    if (b.isHidden()) return false;
    if (maximum) *maximum = b.maximum();
    if (page) *page = b.pageStep();
    if (position) *position = b.value();
    return true;
}

void CView::GetContentArea(CRect* rect) const {
    GetClientRect(rect);
    ViewWidget* w = ViewWidgetOf(GetWidget());
    if (!rect || !w) return;
    const QMargins m = w->ContentMargins();
    rect->right += m.left() + m.right();
    rect->bottom += m.top() + m.bottom();
}

void CView::OnContentScroll(int, int) {}

void CView::SetFrameBand(int width) {
    ViewWidget* w = ViewWidgetOf(GetWidget());
    if (!w || w->band == std::max(0, width)) return;
    RedrawFrameBand();
    w->band = std::max(0, width);
    w->ApplyMargins();
    RedrawFrameBand();
}

int CView::FrameBand() const {
    const ViewWidget* w = ViewWidgetOf(GetWidget());
    return w ? w->band : 0;
}

void CView::RedrawFrameBand() {
    if (ViewWidget* w = ViewWidgetOf(GetWidget()); w && w->band > 0) w->update(w->BandRegion());
}

}  // namespace platform::ui
