/*
 * Lays out buttons in one row, draws them flat and turns a left click into a command for the
 * owner. Every change to buttons, sizes or font runs Layout, which stores a rectangle in each
 * button; hit testing, painting and size calculation all rely on these. Two indices carry the
 * mouse state: hot_ is the button under the mouse, pressed_ the one the click began on. A timer
 * notices when the mouse has left the bar, and UpdateButtons fetches the enabled and checked
 * states from the frame's command handlers.
 */
#include "controls/ui/tool_bar.h"

#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "base/message_text.h"
#include "controls/ui/control_pictures.h"
#include "platform/codepage.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"

namespace controls::ui {

using platform::CPoint;
using platform::CRect;
using platform::CSize;
using platform::UINT;

namespace {

constexpr platform::UINT_PTR kLeaveTimer = 1;
constexpr int kSeparatorWidth = 8;
constexpr int kBorder = 2;

QRect Q(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

CToolBar::CToolBar() = default;

CToolBar::~CToolBar() = default;

bool CToolBar::CreateEx(platform::ui::CWnd* parent, UINT id, platform::ui::CWnd* owner) {
    owner_ = owner;
    if (!Create("ToolbarWindow32", "", platform::WS_CHILD | platform::WS_VISIBLE, CRect(0, 0, 100, 30), parent, id))
        return false;
    return true;
}

bool CToolBar::SetButtons(const std::vector<UINT>& ids) {
    buttons_.clear();
    int image = 0;
    for (UINT id : ids) {
        ToolBarButton b;
        b.id = id;
        if (id == 0) {
            b.style = TBSTYLE_SEP;
            b.state = 0;
        } else {
            // Separators use up no picture: the ids 10, 0, 11 get picture 0, none and picture 1.
            b.image = image++;
        }
        buttons_.push_back(b);
    }
    Layout();
    return true;
}

bool CToolBar::AddTextButton(UINT id, const std::string& text) {
    ToolBarButton b;
    b.id = id;
    b.style = TBSTYLE_BUTTON | TBSTYLE_AUTOSIZE;
    b.text = text;
    buttons_.push_back(b);
    Layout();
    return true;
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
    if (index < 0 || index >= GetCount()) return;
    ToolBarButton& b = buttons_[static_cast<std::size_t>(index)];
    b.id = id;
    b.style = style;
    b.image = image;
    Layout();
}

UINT CToolBar::GetItemID(int index) const { return index >= 0 && index < GetCount() ? Button(index).id : 0; }

int CToolBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (!(Button(i).style & TBSTYLE_SEP) && Button(i).id == id) return i;
    return -1;
}

void CToolBar::GetItemRect(int index, CRect* rect) const {
    if (!rect) return;
    *rect = index >= 0 && index < GetCount() ? Button(index).rect : CRect();
}

void CToolBar::SetButtonState(int index, UINT state) {
    if (index < 0 || index >= GetCount()) return;
    // UpdateButtons comes through here for each button, so an unchanged state must not cause a
    // repaint.
    if (buttons_[static_cast<std::size_t>(index)].state == state) return;
    buttons_[static_cast<std::size_t>(index)].state = state;
    Invalidate(false);
}

void CToolBar::SetSizes(CSize button, CSize image) {
    buttonSize_ = button;
    imageSize_ = image;
    Layout();
}

void CToolBar::SetTextFont(const QFont& font) {
    font_ = font;
    Layout();
}

// Places the buttons edge to edge from the left border. The state plays no part, so a hidden
// button keeps its place. Text widths are those of the translations returned during this call; if
// these change, the layout has to be run again.
void CToolBar::Layout() {
    const QFontMetrics metrics(font_);
    int x = kBorder;
    for (ToolBarButton& b : buttons_) {
        int width = buttonSize_.cx;
        if (b.style & TBSTYLE_SEP) {
            width = kSeparatorWidth;
        } else if ((b.style & TBSTYLE_AUTOSIZE) && !b.text.empty()) {
            const QString text = QString::fromStdString(platform::Cp1252ToUtf8(kv::Translate(b.text.c_str())));
            // The & only marks the mnemonic and is not drawn, so it is not measured. The text gets
            // 16 pixels of padding but never less than the button width: with buttons 23 wide, a
            // text of 40 gives 56 and one of 5 gives 23.
            width = std::max(buttonSize_.cx, metrics.horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + 16);
        }
        b.rect = CRect(x, kBorder, x + width, kBorder + buttonSize_.cy);
        x += width;
    }
    Invalidate(false);
}

CSize CToolBar::CalcSize() const {
    // Starting at the border makes an empty bar 4 pixels wide.
    int right = kBorder;
    for (const ToolBarButton& b : buttons_) right = std::max(right, static_cast<int>(b.rect.right));
    return CSize(right + kBorder, buttonSize_.cy + 2 * kBorder);
}

void CToolBar::UpdateButtons(platform::ui::CFrameWnd* frame) {
    if (!frame) return;
    for (int i = 0; i < GetCount(); ++i) {
        // This reference points into the button list, so command handlers must not add or remove
        // buttons while they are asked.
        const ToolBarButton& b = Button(i);
        if (b.style & TBSTYLE_SEP) continue;
        platform::CCmdUI ui(b.id);
        frame->UpdateCommandUI(ui);
        // Only these two bits are renewed; others, such as hidden, survive the update.
        UINT state = b.state & ~(TBSTATE_ENABLED | TBSTATE_CHECKED);
        if (ui.IsEnabled()) state |= TBSTATE_ENABLED;
        if (ui.Checked()) state |= TBSTATE_CHECKED;
        SetButtonState(i, state);
    }
}

// Finds disabled buttons too, so they also become hot and are reported to onHotChanged; the click
// handlers test the enabled bit themselves.
int CToolBar::HitTest(CPoint point) const {
    for (int i = 0; i < GetCount(); ++i)
        if (!(Button(i).style & TBSTYLE_SEP) && Button(i).rect.PtInRect(point)) return i;
    return -1;
}

void CToolBar::SetHotItem(int index) {
    if (index == hot_) return;
    hot_ = index;
    Invalidate(false);
    if (onHotChanged) onHotChanged(hot_ >= 0 ? Button(hot_).id : 0);
}

// Picks the disabled list, then the hot list, and falls back to the normal one when the preferred
// list is too short: picture 3 with only three hot pictures comes from the normal list. An empty
// picture within the chosen list gives null, with no further fallback. The pointer leads into the
// list and is valid only until that list changes.
const QImage* CToolBar::ButtonImage(const ToolBarButton& b, bool hot) const {
    if (b.image < 0) return nullptr;
    const std::size_t i = static_cast<std::size_t>(b.image);
    const std::vector<QImage>* list = &images_;
    if (!(b.state & TBSTATE_ENABLED) && i < disabledImages_.size()) list = &disabledImages_;
    else if (hot && i < hotImages_.size()) list = &hotImages_;
    return i < list->size() && !(*list)[i].isNull() ? &(*list)[i] : nullptr;
}

void CToolBar::DrawBackground(QPainter& p, const QRect& client) { p.fillRect(client, SysColor(COLOR_BTNFACE)); }

void CToolBar::DrawSeparator(QPainter& p, const ToolBarButton& b) {
    const QRect r = Q(b.rect);
    const int x = r.center().x();
    p.setPen(SysColor(COLOR_BTNSHADOW));
    p.drawLine(x, r.top() + 3, x, r.bottom() - 3);
    p.setPen(SysColor(COLOR_BTNHIGHLIGHT));
    p.drawLine(x + 1, r.top() + 3, x + 1, r.bottom() - 3);
}

void CToolBar::DrawButton(QPainter& p, const ToolBarButton& b, bool hot, bool pressed) {
    const QRect r = Q(b.rect);
    const bool enabled = b.state & TBSTATE_ENABLED;
    const bool down = enabled && (pressed || (b.state & (TBSTATE_CHECKED | TBSTATE_PRESSED)));
    if (enabled && (hot || down)) {
        // Flat buttons show a thin raised edge when hot and a sunken one when down.
        p.setPen(down ? SysColor(COLOR_BTNSHADOW) : SysColor(COLOR_BTNHIGHLIGHT));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(down ? SysColor(COLOR_BTNHIGHLIGHT) : SysColor(COLOR_BTNSHADOW));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    const QPoint shift = down ? QPoint(1, 1) : QPoint(0, 0);
    // A disabled button is never asked for as hot, otherwise it could get the hot picture when
    // there is no disabled one.
    if (const QImage* image = ButtonImage(b, hot && enabled)) {
        // Centred in the button: a picture 16 wide in a button 23 wide starts 3 pixels in, or 4
        // while down.
        const QRect target(QPoint(r.left() + (r.width() - imageSize_.cx) / 2, r.top() + (r.height() - imageSize_.cy) / 2) + shift,
                           QSize(imageSize_.cx, imageSize_.cy));
        p.drawImage(target, *image);
    }
    if (!b.text.empty()) {
        p.setFont(font_);
        p.setPen(SysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        // Translated the same way as in Layout, so the text drawn is the one the width was
        // measured for.
        const QString text = QString::fromStdString(platform::Cp1252ToUtf8(kv::Translate(b.text.c_str())));
        p.drawText(r.translated(shift), Qt::AlignCenter | Qt::TextShowMnemonic, text);
    }
}

void CToolBar::OnPaint(platform::ui::CDC* dc) {
    QPainter* p = dc ? dc->GetPainter() : nullptr;
    if (!p) return;
    CRect client;
    GetClientRect(&client);
    DrawBackground(*p, Q(client));
    for (int i = 0; i < GetCount(); ++i) {
        const ToolBarButton& b = Button(i);
        if (b.state & TBSTATE_HIDDEN) continue;
        // A pressed button looks down only while it is also hot: dragging off it raises it, and
        // coming back pushes it in again.
        if (b.style & TBSTYLE_SEP) DrawSeparator(*p, b);
        else DrawButton(*p, b, i == hot_, i == pressed_ && i == hot_);
    }
}

void CToolBar::OnMouseMove(UINT, CPoint point) {
    const int index = HitTest(point);
    SetHotItem(index);
    // Started only over a button, since only then is there a hot state to clear later.
    if (index >= 0) SetTimer(kLeaveTimer, 100);
}

void CToolBar::OnTimer(platform::UINT_PTR) {
    QWidget* w = GetWidget();
    // Asks for the cursor's real position, because moves outside the bar do not arrive here.
    if (w && w->rect().contains(w->mapFromGlobal(QCursor::pos()))) return;
    MouseLeft();
}

void CToolBar::MouseLeft() {
    KillTimer(kLeaveTimer);
    // Leaving the bar cancels the click: returning and releasing over the same button then sends
    // nothing.
    pressed_ = -1;
    SetHotItem(-1);
}

void CToolBar::OnLButtonDown(UINT, CPoint point) {
    const int index = HitTest(point);
    if (index < 0 || !(Button(index).state & TBSTATE_ENABLED)) return;
    pressed_ = index;
    // Makes the button hot even if no move came before the click, as it would not be drawn down
    // otherwise.
    SetHotItem(index);
    // Needed as well, because SetHotItem does not repaint when the button was hot already.
    Invalidate(false);
}

// The second of two quick clicks arrives as a double click; without this it would be lost.
void CToolBar::OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }

void CToolBar::OnLButtonUp(UINT, CPoint point) {
    const int index = HitTest(point);
    const int was = pressed_;
    pressed_ = -1;
    Invalidate(false);
    // The click counts only if it ends where it began. The enabled bit is tested again because an
    // update may have disabled the button in between.
    if (was < 0 || index != was || !(Button(index).state & TBSTATE_ENABLED)) return;
    // Posted rather than sent, so the command runs after this handler has returned.
    if (platform::ui::CWnd* owner = GetOwner()) owner->PostMessage(platform::WM_COMMAND, Button(index).id, 0);
}

}  // namespace controls::ui
