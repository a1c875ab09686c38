#include "controls/ui/status_bar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>

#include "app/settings_startup.h"
#include "base/message_text.h"
#include "platform/ui/dc.h"

namespace controls::ui {

using platform::CRect;
using platform::ui::CDC;
using platform::ui::CWnd;

namespace {

// The skinned look's flat background (the status bar's skin picture is this one colour).
constexpr platform::COLORREF kSkinColour = platform::RGB(211, 214, 223);

bool SystemColours() { return app::Screen.syscolor != 0; }

platform::COLORREF SystemFace() {
    const QColor c = QApplication::palette().color(QPalette::Button);
    return platform::RGB(c.red(), c.green(), c.blue());
}

}  // namespace

int CMyStatusbar::BarHeight() { return QFontMetrics(QApplication::font()).height() + 8; }

void CMyStatusbar::SetTextFont(const char* faceName, int height) {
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
    if (CWnd::OnCreate(cs) == -1) return -1;
    EnableBackBuffer(SystemColours() ? SystemFace() : kSkinColour);
    return 0;
}

int CMyStatusbar::SetStatusText(const char* text) {
    if (!text) return 0;
    ownText_ = text;
    ownTextSet_ = true;
    InvalidateRect(nullptr, false);
    UpdateWindow();
    return 1;
}

void CMyStatusbar::OnPaint(CDC* dc) {
    if (!dc) return;
    CRect bar;
    GetClientRect(&bar);
    dc->FillSolidRect(bar, SystemColours() ? SystemFace() : kSkinColour);
    // The pane lies inside the bar's border of two pixels.
    const CRect pane(bar.left + 2, bar.top + 2, bar.right - 2, bar.bottom - 2);
    // Without a newly set text the pane draws its last one again.
    ownTextSet_ = false;
    if (ownText_.empty()) return;
    dc->SetBkMode(platform::ui::TRANSPARENT);
    dc->SetTextColor(platform::RGB(0, 0, 0));
    platform::ui::CFont* oldFont = hasFont_ ? dc->SelectObject(&font_) : nullptr;
    dc->TextOut(pane.left + 2, pane.top, kv::Translate(ownText_.c_str()));
    if (oldFont) dc->SelectObject(oldFont);
}

}  // namespace controls::ui
