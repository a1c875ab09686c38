/*
 * Paints the main window's caption band and handles the mouse on it. Painting, hit testing and
 * partial repaints take their rectangles from Layout(), which is computed anew from the window's
 * width and the button bitmaps, so they agree after a resize. The mouse handlers and the leave
 * watcher only change the hover flags and ask for a repaint; DrawButtons then turns these flags
 * and active_ into the bitmap shown. OnNcPaint also records the title and the font height it used,
 * and RepaintTitle relies on both to repaint just the changed end of a title.
 */
#include "app/ui/bee_main_frame.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPalette>
#include <QRegion>
#include <algorithm>
#include <string>

#include "app/frame_caption.h"
#include "app/ui/shell_pictures.h"
#include "platform/system_metrics.h"
#include "platform/ui/dc.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace app::ui {

using platform::CPoint;
using platform::CRect;
using platform::CSize;
using platform::UINT;
using platform::ui::CDC;

namespace {

// The message the framework posts to show a prompt in the status bar.
constexpr UINT WM_SETMESSAGESTRING = 0x0362;

// Index into a button's four bitmaps. DrawButtons adds 1 to an "away" value to get its "over"
// partner, so each pair must stay adjacent and in this order.
enum : int { kAwayActive = 0, kOverActive = 1, kAwayInactive = 2, kOverInactive = 3 };

platform::COLORREF Colour(const QColor& c) { return platform::RGB(c.red(), c.green(), c.blue()); }

// The band's height as set in UpdateCaptionBand; the mouse handlers compare with the same value.
int BandHeight() {
    return platform::GetSystemMetrics(platform::SM_CYFRAME) + platform::GetSystemMetrics(platform::SM_CYSIZE);
}

}  // namespace

CBeeMainFrame::CBeeMainFrame()
    : activeText_(platform::RGB(255, 255, 255)), inactiveText_(platform::RGB(192, 192, 192)) {
    // The watcher uses this pointer without a check, so it is set before the filter can be
    // installed in OnCreate.
    leaveWatcher_.frame = this;
}

CBeeMainFrame::~CBeeMainFrame() = default;

void CBeeMainFrame::SetCaptionTextColors(platform::COLORREF active, platform::COLORREF inactive) {
    activeText_ = active;
    inactiveText_ = inactive;
}

// Loads all four bitmaps at once, so that hovering needs no loading. Nothing is repainted here;
// the hover flag is taken into account at the next DrawButtons.
void CBeeMainFrame::SetButtonBitmaps(CaptionButton& button, const UINT ids[4]) {
    for (int i = 0; i < 4; ++i) {
        button.ids[i] = ids[i];
        button.bitmaps[i] = ShellPicture(static_cast<int>(ids[i]));
    }
    button.present = true;
    button.drawn = active_ ? kAwayActive : kAwayInactive;
}

void CBeeMainFrame::SetCloseButtonBitmaps(UINT awayActive, UINT overActive, UINT awayInactive, UINT overInactive) {
    const UINT ids[4] = {awayActive, overActive, awayInactive, overInactive};
    SetButtonBitmaps(close_, ids);
}

void CBeeMainFrame::SetMinimizeButtonBitmaps(UINT awayActive, UINT overActive, UINT awayInactive,
                                             UINT overInactive) {
    const UINT ids[4] = {awayActive, overActive, awayInactive, overInactive};
    SetButtonBitmaps(minimize_, ids);
}

// Reports the bitmap chosen at the last painting, so a change of the hover flag shows here only
// after the repaint.
UINT CBeeMainFrame::CloseButtonState() const { return close_.present ? close_.ids[close_.drawn] : 0; }

UINT CBeeMainFrame::MinimizeButtonState() const { return minimize_.present ? minimize_.ids[minimize_.drawn] : 0; }

bool CBeeMainFrame::Painted() const { return !shell::FullScreenMode && !shell::ControlledOperation; }

// A button that was never set has null images and so the size 0 by 0. The size is that of the
// bitmap drawn last, so the four bitmaps of a button should be equally large, or its rectangle
// could change with its state.
CSize CBeeMainFrame::ButtonSize(const CaptionButton& button) const {
    const QImage& b = button.bitmaps[button.drawn];
    return {b.width(), b.height()};
}

CaptionLayout CBeeMainFrame::Layout() const {
    CRect window;
    GetWindowRect(&window);
    return ComputeCaptionLayout(window.Width(), close_.present, ButtonSize(close_), minimize_.present,
                                ButtonSize(minimize_));
}

void CBeeMainFrame::ButtonRects(CRect* close, CRect* minimize) const {
    const CaptionLayout l = Layout();
    *close = l.close;
    *minimize = l.minimize;
}

bool CBeeMainFrame::PreCreateWindow(platform::ui::CREATESTRUCT& cs) {
    // Cleared before the window is created, so that it gets no standard caption buttons besides
    // the painted ones.
    cs.style &= ~platform::DWORD(platform::WS_SYSMENU);
    return CMDIFrameWnd::PreCreateWindow(cs);
}

int CBeeMainFrame::OnCreate(platform::ui::CREATESTRUCT* cs) {
    if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
    UpdateCaptionBand();
    // The band is the main window's menu widget. Mouse moves alone cannot tell that the mouse has
    // left it, so its Leave event is watched.
    if (auto* main = qobject_cast<QMainWindow*>(GetWidget()); main && main->menuWidget())
        main->menuWidget()->installEventFilter(&leaveWatcher_);
    return 0;
}

// A height of 0 takes the band away. The mode is read only at the call, so this must be called
// again after the full-screen mode changes.
void CBeeMainFrame::UpdateCaptionBand() { SetCaptionHeight(Painted() ? BandHeight() : 0); }

bool CBeeMainFrame::LeaveWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Leave) frame->MouseLeftCaption();
    // The event is only observed, not consumed: the band still receives it.
    return QObject::eventFilter(watched, event);
}

void CBeeMainFrame::MouseLeftCaption() {
    // The band gets no mouse moves once the mouse is off it: the buttons go dark here.
    SetHandCursor(false);
    if (!hoverClose_ && !hoverMinimize_) return;
    hoverClose_ = hoverMinimize_ = false;
    RepaintButtons();
}

platform::LRESULT CBeeMainFrame::WindowProc(UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    switch (message) {
        case platform::WM_SETTEXT: {
            // The band shows the new title, so it is repainted once the text is set.
            const platform::LRESULT result = CMDIFrameWnd::WindowProc(message, wParam, lParam);
            // shownTitle_ is the title painted last, not the one set last. If two titles are set
            // before a painting, the second is still compared with what is on the screen.
            RepaintTitle(shownTitle_, GetWindowTextUtf8());
            return result;
        }
        case platform::WM_SYSCOMMAND:
            // A system command posted to the frame toggles between minimized and restored. The
            // main window runs maximized: that counts as shown too, so it is minimized (asking
            // only for the normal state would merely shrink it to its normal size).
            ShowWindow(IsIconic() ? platform::SW_RESTORE : platform::SW_MINIMIZE);
            break;
        case WM_SETMESSAGESTRING:
            RepaintCaption();
            break;
        default:
            break;
    }
    return CMDIFrameWnd::WindowProc(message, wParam, lParam);
}

// Paints from back to front: background, icon, title, buttons. The buttons come last and so cover
// the end of a title that is too long.
void CBeeMainFrame::OnNcPaint(CDC* dc) {
    if (!dc || !Painted()) return;
    const CaptionLayout l = Layout();

    platform::ui::CBrush brush;
    platform::COLORREF text = active_ ? activeText_ : inactiveText_;
    // With system colours the palette replaces the text colours given to SetCaptionTextColors. The
    // palette's Active group is read for both states; an inactive frame differs by the role, Mid
    // and Light instead of Highlight and HighlightedText.
    if (shell::Screen.syscolor) {
        const QPalette palette = QApplication::palette();
        brush.CreateSolidBrush(Colour(active_ ? palette.color(QPalette::Active, QPalette::Highlight)
                                              : palette.color(QPalette::Active, QPalette::Mid)));
        text = Colour(active_ ? palette.color(QPalette::Active, QPalette::HighlightedText)
                              : palette.color(QPalette::Active, QPalette::Light));
    } else {
        brush.CreatePatternBrush(ShellPicture(kCaptionPatternId));
    }
    dc->FillRect(l.band, &brush);

    const QImage icon = ShellPicture(ProgramIconId(shell::ProgramDisplayName));
    if (!icon.isNull()) dc->DrawImage(l.icon, icon, CRect(0, 0, icon.width(), icon.height()));

    // The font is kept until the layout asks for another height. The test for 0 makes sure that it
    // is created at the first painting.
    if (captionFontHeight_ != l.fontHeight || captionFontHeight_ == 0) {
        captionFont_.CreateFont(l.fontHeight, 0, 0, 0, platform::ui::FW_MEDIUM, 0, 0, 0, 1 /* default character set */,
                                0, 0, 0, 0x20 /* Swiss family */, "Arial");
        captionFontHeight_ = l.fontHeight;
    }
    // The previous font is selected again below, so that the device context does not keep a font
    // this frame may recreate.
    platform::ui::CFont* oldFont = dc->SelectObject(&captionFont_);
    dc->SetBkMode(platform::ui::TRANSPARENT);
    dc->SetTextColor(text);
    // Recorded at the moment of drawing: RepaintTitle needs exactly the text that is visible now.
    shownTitle_ = GetWindowTextUtf8();
    dc->TextOutUtf8(l.title.x, l.title.y, shownTitle_);
    dc->SelectObject(oldFont);

    DrawButtons(dc);
}

void CBeeMainFrame::RepaintTitle(const std::string& before, const std::string& after) {
    const CaptionLayout l = Layout();
    // The whole band is repainted where the positions cannot be trusted: the font was not yet made
    // for this height, or the layout runs from right to left while the widths below are counted
    // from the left.
    if (before == after || !Painted() || captionFontHeight_ != l.fontHeight ||
        QGuiApplication::layoutDirection() != Qt::LeftToRight) {
        RepaintCaption();
        return;
    }
    // A page step changes only the title's end: the band is repainted from a little before the
    // first changed letter (a letter's neighbours can change its shape and place) to past the
    // longer title's end; the band's full width costs a fill and every letter drawn again.
    std::size_t same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same]) ++same;
    // From "Image 3/12" to "Image 4/12" six bytes are equal; less the context of 3, the width of
    // "Ima" gives the start.
    same = same > kTitleContext ? same - kTitleContext : 0;
    // Not inside a letter of several bytes.
    while (same > 0 && same < after.size() && (static_cast<unsigned char>(after[same]) & 0xC0) == 0x80) --same;
    const int margin = l.fontHeight;
    // With no common start left, the repaint begins at the window's left edge. Otherwise the
    // prefix is the same in both titles, so measuring the new one is enough.
    const int from = same == 0 ? 0 : l.title.x + CaptionTextWidth(&captionFont_, after.substr(0, same)) - margin;
    // The wider of the two titles counts, or the end of a longer old title would stay visible.
    const int to = l.title.x + std::max(CaptionTextWidth(&captionFont_, before), CaptionTextWidth(&captionFont_, after)) + margin;
    RepaintCaption(CRect(std::max(from, 0), l.band.top, std::min(to, l.band.right), l.band.bottom));
}

// Both rectangles are fetched before any button's drawn index changes, since the layout depends on
// it.
void CBeeMainFrame::DrawButtons(CDC* dc) {
    CRect closeRect, minimizeRect;
    ButtonRects(&closeRect, &minimizeRect);
    const int base = active_ ? kAwayActive : kAwayInactive;
    auto draw = [&](CaptionButton& b, const CRect& r, bool hover) {
        if (!b.present) return;
        // An inactive frame with the mouse over the button gives 2 + 1 = 3. The index is set even
        // if that bitmap is null, so the state reported stays right.
        b.drawn = base + (hover ? 1 : 0);
        if (!b.bitmaps[b.drawn].isNull()) dc->DrawImage(r.left, r.top, b.bitmaps[b.drawn]);
    };
    draw(close_, closeRect, hoverClose_);
    draw(minimize_, minimizeRect, hoverMinimize_);
}

// Repaints only the two button rectangles, and at once, as QWidget::repaint does not wait for the
// event loop. The window coordinates are used as the band's own, which requires the band to start
// at the window's top left corner.
void CBeeMainFrame::RepaintButtons() {
    auto* main = qobject_cast<QMainWindow*>(GetWidget());
    QWidget* band = main ? main->menuWidget() : nullptr;
    if (!band || !band->isVisible()) return;
    CRect closeRect, minimizeRect;
    ButtonRects(&closeRect, &minimizeRect);
    QRegion region;
    for (const CRect& r : {closeRect, minimizeRect})
        if (!r.IsRectEmpty()) region += QRect(r.left, r.top, r.Width(), r.Height());
    band->repaint(region);
}

void CBeeMainFrame::SetHandCursor(bool hand) {
    auto* main = qobject_cast<QMainWindow*>(GetWidget());
    QWidget* band = main ? main->menuWidget() : nullptr;
    if (!band) return;
    if (hand) band->setCursor(Qt::PointingHandCursor);
    else band->unsetCursor();
}

bool CBeeMainFrame::OnNcActivate(bool active) {
    active_ = active;
    RepaintCaption();
    return true;
}

void CBeeMainFrame::OnActivate(UINT state, platform::ui::CWnd* other, bool minimized) {
    CMDIFrameWnd::OnActivate(state, other, minimized);
    // Activation by a click counts as active too; only WA_INACTIVE dims the band.
    OnNcActivate(state != platform::WA_INACTIVE);
}

void CBeeMainFrame::OnNcMouseMove(UINT hitTest, CPoint screenPoint) {
    if (shell::FullScreenMode) return;
    if (screenPoint.y > BandHeight()) CMDIFrameWnd::OnNcMouseMove(hitTest, screenPoint);
    CRect window, closeRect, minimizeRect;
    GetWindowRect(&window);
    ButtonRects(&closeRect, &minimizeRect);
    // From screen to window coordinates, in which the layout's rectangles are given: with the
    // window's left edge at 100, a screen x of 1380 becomes 1280.
    const CPoint p(screenPoint.x - window.left, screenPoint.y - window.top);
    const bool overClose = close_.present && closeRect.PtInRect(p);
    const bool overMinimize = minimize_.present && minimizeRect.PtInRect(p);
    SetHandCursor(overClose || overMinimize);
    // Without this exit, each mouse move within the band would repaint the buttons.
    if (overClose == hoverClose_ && overMinimize == hoverMinimize_) return;
    hoverClose_ = overClose;
    hoverMinimize_ = overMinimize;
    RepaintButtons();
}

void CBeeMainFrame::OnNcLButtonDown(UINT hitTest, CPoint screenPoint) {
    if (shell::FullScreenMode) return;
    // A press lights the band up at once, before it is known whether it hit a button.
    OnNcActivate(true);
    if (screenPoint.y > BandHeight()) CMDIFrameWnd::OnNcLButtonDown(hitTest, screenPoint);
    CRect window, closeRect, minimizeRect;
    GetWindowRect(&window);
    ButtonRects(&closeRect, &minimizeRect);
    const CPoint p(screenPoint.x - window.left, screenPoint.y - window.top);
    // The buttons act on the press, not on the release.
    if (close_.present && closeRect.PtInRect(p)) {
        SetHandCursor(true);
        // Set before the message is posted, so that the flag already stands when WM_CLOSE is
        // handled. Posting lets this handler finish first.
        shell::ProgramClosing = 1;
        PostMessage(platform::WM_CLOSE);
    } else if (minimize_.present && minimizeRect.PtInRect(p)) {
        SetHandCursor(true);
        ShowWindow(platform::SW_MINIMIZE);
    }
}

}  // namespace app::ui
