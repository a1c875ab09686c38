/*
 * Paints the titles of a text menu bar on top of the base tool bar, whose paint pass asks for the
 * background once and then for each visible button. Which title is open is a shared index set from
 * outside and compared at every paint, so that title stays pushed in wherever the mouse is.
 */
#include "controls/ui/my_tool_bar.h"

#include <QPainter>

#include "base/message_text.h"
#include "controls/ui/control_pictures.h"
#include "platform/codepage.h"
#include "shell/settings_startup.h"

namespace controls::ui {

void CMyToolBar::SetOpenItem(int index) {
    if (index == openItem_) return;
    openItem_ = index;
    Invalidate(false);
    // Paints at once, so the title has changed before the caller goes on.
    UpdateWindow();
}

void CMyToolBar::DrawBackground(QPainter& p, const QRect& client) {
    if (shell::Screen.syscolor) {
        CToolBar::DrawBackground(p, client);
        return;
    }
    p.fillRect(client, QBrush(LoadBitmapResource(kBarSkinId)));
}

void CMyToolBar::DrawButton(QPainter& p, const ToolBarButton& b, bool hot, bool pressed) {
    // The second test keeps an id that is not found (-1) from matching "no open item" (also -1).
    const bool open = CommandToIndex(b.id) == openItem_ && openItem_ >= 0;
    const bool enabled = b.state & TBSTATE_ENABLED;
    const QRect r(b.rect.left, b.rect.top, b.rect.Width(), b.rect.Height());
    if (enabled && (hot || pressed || open)) {
        // Hot titles get a light face with a thin frame; the open one looks pushed in.
        const QColor face = open || pressed ? QColor(190, 200, 218) : QColor(228, 233, 242);
        p.fillRect(r.adjusted(1, 1, -1, -1), face);
        p.setPen(open || pressed ? QColor(96, 110, 136) : QColor(150, 160, 180));
        // An outline covers one pixel more than its rectangle, hence -2: for a title 50 wide, face
        // and frame both span pixels 1 to 48.
        p.drawRect(r.adjusted(1, 1, -2, -2));
    }
    const QString text = QString::fromStdString(platform::Cp1252ToUtf8(kv::Translate(b.text.c_str())));
    p.setFont(TextFont());
    QColor colour = shell::Screen.syscolor ? SysColor(COLOR_BTNTEXT) : QColor(0, 0, 0);
    if (!enabled) colour = SysColor(COLOR_GRAYTEXT);
    if (!enabled && !shell::Screen.syscolor) {
        // Grey titles are embossed, as the system draws them.
        p.setPen(QColor(255, 255, 255));
        p.drawText(r.translated(1, 1), Qt::AlignCenter | Qt::TextShowMnemonic, text);
        colour = QColor(128, 128, 128);
    }
    p.setPen(colour);
    p.drawText(r.translated(open || pressed ? 1 : 0, open || pressed ? 1 : 0), Qt::AlignCenter | Qt::TextShowMnemonic,
               text);
}

}  // namespace controls::ui
