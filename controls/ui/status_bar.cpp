/*
 * Keeps a list of panes and one line of text, and draws both in a single paint pass. Setters only
 * change this state and invalidate; setting the text also forces the paint, so a long operation
 * can report progress while no messages are handled. Pane rectangles are not stored but worked out
 * from the bar's current size whenever they are needed, so resizing needs no update here.
 */
#include "controls/ui/status_bar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <algorithm>

#include "base/message_text.h"
#include "controls/ui/control_pictures.h"
#include "platform/ui/dc.h"
#include "shell/settings_startup.h"

namespace controls::ui {

using platform::CRect;
using platform::ui::CDC;
using platform::ui::CWnd;

namespace {

// The skinned look's flat background (the status bar's skin picture is this one colour).

bool SystemColours() { return shell::Screen.syscolor != 0; }

platform::COLORREF SystemFace() {
    const QColor c = QApplication::palette().color(QPalette::Button);
    return platform::RGB(c.red(), c.green(), c.blue());
}

}  // namespace

int CMyStatusbar::BarHeight() { return QFontMetrics(QApplication::font()).height() + 8; }

void CMyStatusbar::SetTextFont(const char* faceName, int height) {
    // If the font cannot be made, Height falls back to the application font. The bar does not
    // resize itself: whoever places it must ask for Height again after this call.
    hasFont_ = font_.CreateFont(height, 0, 0, 0, platform::ui::FW_NORMAL, 0, 0, 0, 1, 0, 0, 0, 0x20, faceName);
    Invalidate(false);
}

int CMyStatusbar::Height() const { return hasFont_ ? QFontMetrics(font_.font).height() + 8 : BarHeight(); }

bool CMyStatusbar::Create(CWnd* parent, platform::UINT id) {
    if (!parent) return false;
    CRect area;
    parent->GetClientRect(&area);
    const int height = BarHeight();
    return CWnd::Create("msctls_statusbar32", "", platform::WS_CHILD | platform::WS_VISIBLE,
                        CRect(0, area.bottom - height, area.right, area.bottom), parent, id);
}

int CMyStatusbar::OnCreate(platform::ui::CREATESTRUCT* cs) {
    // A result of -1 means that creation failed and is passed on before the back buffer is set up.
    if (CWnd::OnCreate(cs) == -1) return -1;
    EnableBackBuffer(SystemColours() ? SystemFace() : kSkinColour);
    return 0;
}

void CMyStatusbar::SetBkColor(platform::COLORREF colour) {
    background_ = colour;
    // A separate flag is needed because 0, the initial value, is also a valid colour: black.
    hasBackground_ = true;
    Invalidate(false);
}

platform::COLORREF CMyStatusbar::BkColor() const {
    if (hasBackground_) return background_;
    return SystemColours() ? SystemFace() : kSkinColour;
}

int CMyStatusbar::SetStatusText(const char* text) {
    if (!text) return 0;
    // The same text again: the bar shows it already, or once it paints what it has pending.
    if (ownText_ != text) {
        ownText_ = text;
        ownTextSet_ = true;
        InvalidateRect(nullptr, false);
    }
    // Also runs for an unchanged text, so that an earlier invalidation still waiting is painted
    // now.
    UpdateWindow();
    return 1;
}

bool CMyStatusbar::SetIndicators(const platform::UINT* ids, int count) {
    if (!ids || count < 1) return false;
    panes_.clear();
    // The first pane stretches, so its width of 0 is not used; the others start 100 pixels wide
    // until SetPaneInfo changes them. The styles of the former panes are lost.
    for (int i = 0; i < count; ++i) panes_.push_back(Pane{ids[i], i == 0 ? SBPS_STRETCH : SBPS_NORMAL, i == 0 ? 0 : 100});
    Invalidate(false);
    return true;
}

void CMyStatusbar::SetPaneInfo(int index, platform::UINT id, platform::UINT style, int width) {
    if (index < 0 || index >= GetCount()) return;
    // Replaces the whole pane: a caller who wants it to go on stretching must pass SBPS_STRETCH
    // again.
    panes_[static_cast<std::size_t>(index)] = Pane{id, style, width < 0 ? 0 : width};
    Invalidate(false);
}

// Adds up the fixed panes with their gaps, gives the rest to the stretching pane, then walks from
// the left to the pane asked for. With a bar 300 wide and fixed panes of 100 and 50, the inner
// width is 296, the fixed part 102 + 52 = 154 and the stretch 142: the panes span 2 to 144, 144 to
// 244 and 246 to 296. If the fixed panes need more than there is, the stretch is 0 and right edges
// are cut at the inner border.
CRect CMyStatusbar::GetItemRect(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    CRect bar;
    GetClientRect(&bar);
    const CRect inner(bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2);
    constexpr int kGap = 2;
    int fixed = 0;
    for (const Pane& p : panes_)
        if (!(p.style & SBPS_STRETCH)) fixed += p.width + kGap;
    const int stretch = std::max(0, inner.Width() - fixed);
    int x = inner.left;
    for (int i = 0; i < GetCount(); ++i) {
        const Pane& p = panes_[static_cast<std::size_t>(i)];
        const int w = (p.style & SBPS_STRETCH) ? stretch : p.width;
        if (i == index) return CRect(x, inner.top, std::min(x + w, inner.right), inner.bottom);
        x += w + ((p.style & SBPS_STRETCH) ? 0 : kGap);
    }
    return {};
}

void CMyStatusbar::OnPaint(CDC* dc) {
    if (!dc) return;
    CRect bar;
    GetClientRect(&bar);
    dc->FillSolidRect(bar, BkColor());
    // Panes with borders are sunk into the bar; a disabled pane shows no text.
    for (int i = 1; i < GetCount(); ++i) {
        const Pane& p = panes_[static_cast<std::size_t>(i)];
        if (p.style & SBPS_NOBORDERS) continue;
        const CRect r = GetItemRect(i);
        const platform::COLORREF dark = platform::RGB(128, 128, 128), light = platform::RGB(255, 255, 255);
        dc->FillSolidRect(CRect(r.left, r.top, r.right, r.top + 1), dark);
        dc->FillSolidRect(CRect(r.left, r.top, r.left + 1, r.bottom), dark);
        dc->FillSolidRect(CRect(r.left, r.bottom - 1, r.right, r.bottom), light);
        dc->FillSolidRect(CRect(r.right - 1, r.top, r.right, r.bottom), light);
    }
    // The first pane shows the text.
    const CRect pane = GetItemRect(0);
    // Without a newly set text the pane draws its last one again.
    ownTextSet_ = false;
    // The background is already filled, so an empty text wipes the previous one.
    if (ownText_.empty()) return;
    dc->SetBkMode(platform::ui::TRANSPARENT);
    dc->SetTextColor(platform::RGB(0, 0, 0));
    platform::ui::CFont* oldFont = hasFont_ ? dc->SelectObject(&font_) : nullptr;
    // Keeps a long text from running into the panes to its right.
    if (QPainter* painter = dc->GetPainter()) painter->setClipRect(pane.left, pane.top, pane.Width(), pane.Height());
    dc->TextOut(pane.left + 2, pane.top, kv::Translate(ownText_.c_str()));
    // The device context must not be left holding font_, which belongs to the bar.
    if (oldFont) dc->SelectObject(oldFont);
}

}  // namespace controls::ui
