/*
 * Runs popup menus in frameless windows of their own. TrackMenu lets the owner prepare the items,
 * lays them out, shows the window and blocks in a nested event loop until the menu is closed.
 * Mouse events reach a menu through its window, while keys are caught by the root menu's
 * application-wide filter and handed to the innermost menu. Submenus are stack objects linked
 * through parent_ and submenu_, with their loops nested inside the parent's. A chosen command is
 * posted to the owner as WM_COMMAND.
 */
#include "controls/ui/gradient_menu.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "base/message_text.h"
#include "controls/menu_placement.h"
#include "controls/ui/control_pictures.h"
#include "platform/codepage.h"
#include "platform/system_metrics.h"
#include "platform/ui/application.h"
#include "platform/ui/dc.h"
#include "platform/ui/frames.h"
#include "platform/ui/qt_text.h"

namespace controls::ui {

using platform::COLORREF;
using platform::CRect;
using platform::UINT;

// One look for all menus: painting reads the colours and font height from here and not from the
// menu's own fields, so the latest SetColors call shows in every open menu.
MenuLook SharedMenuLook;

namespace {

enum { kText, kGrayText, kBack, kHighlightText, kHighlightBack };
constexpr int kBarMargin = 3;       // around the column of items
constexpr int kSeparatorHeight = 8;
constexpr int kCheckSize = 13;      // the system's menu check mark

// The menu that receives the keys. TrackMenu sets it and puts the outer one back; CloseSubmenus
// and the destructor also move it outwards.
CGradientMenu* innermost = nullptr;


std::string Translated(const std::string& text) { return text.empty() ? text : kv::Translate(text.c_str()); }

// An item's text as shown.
QString ItemText(const MenuItemData& item) {
    // Texts marked utf8 are shown as they are; the others are code page 1252 source texts and are
    // translated first.
    return item.utf8 ? QString::fromStdString(item.text) : platform::ui::FromCp1252(Translated(item.text));
}

// Label and shortcut text of an item: before the first tab, after the last one.
void SplitItemText(const MenuItemData& item, QString* label, QString* accelerator) {
    // "Open\tx\tCtrl+O" gives the label "Open" and the shortcut "Ctrl+O"; what stands between the
    // two tabs is dropped.
    const QString t = ItemText(item);
    const int first = t.indexOf(QLatin1Char('\t'));
    if (first < 0) {
        *label = t;
        accelerator->clear();
        return;
    }
    *label = t.left(first);
    *accelerator = t.mid(t.lastIndexOf(QLatin1Char('\t')) + 1);
}

// The mnemonic character of a text (after '&'), or a null character.
QChar Mnemonic(const MenuItemData& item) {
    const QString t = ItemText(item);
    // A doubled '&' stands for the character itself and is skipped as a pair, so "Fit && &Zoom"
    // gives 'Z'. The loop stops one short of the end, so a trailing '&' gives no mnemonic.
    for (int i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != QLatin1Char('&')) continue;
        if (t[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return t[i + 1];
    }
    return {};
}

// Turns mouse positions into item indexes for its menu. It does not own the menu: Detach clears
// menu_ when the menu is done, and events or queued calls that still reach the window then do
// nothing.
class MenuWindow : public QWidget {
public:
    explicit MenuWindow(CGradientMenu* menu, QWidget* parent)
        : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
          menu_(menu) {
        // The window takes no focus, so the focus stays where it was and the keys have to come
        // through the application's event filter.
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Without tracking, Qt reports moves only while a button is held, and hovering would not
        // work.
        setMouseTracking(true);
        setObjectName(QStringLiteral("BitmapMenu"));
    }
    CGradientMenu* Menu() const { return menu_; }
    void Detach() { menu_ = nullptr; }

protected:
    // Gives -1 over the margins, the side bar and a separator without height, whose empty
    // rectangle contains no point.
    int ItemAt(const QPoint& p) const {
        if (!menu_) return -1;
        for (int i = 0; i < static_cast<int>(menu_->Items().size()); ++i)
            if (menu_->ItemRect(i).contains(p)) return i;
        return -1;
    }
    void paintEvent(QPaintEvent*) override {
        if (menu_) menu_->Paint(this);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (menu_) menu_->HoverItem(ItemAt(e->position().toPoint()));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !menu_) return;
        const int index = ItemAt(e->position().toPoint());
        // A click on the item whose submenu is already open leaves that submenu as it is.
        if (index < 0 || !menu_->ItemEnabled(index) || index == openItem()) return;
        menu_->CloseSubmenus();
        // The item acts once the click has been handled.
        QPointer<MenuWindow> self(this);
        // Activation may run a submenu's event loop, which must not start inside the mouse
        // handler. The QPointer covers a window deleted before the call runs, the menu_ test one
        // that was detached.
        QMetaObject::invokeMethod(
            this,
            [self, index] {
                if (self && self->menu_) self->menu_->ActivateItem(index);
            },
            Qt::QueuedConnection);
    }
    // The item whose submenu is open is taken to be the hot one; -1 when no submenu is open.
    int openItem() const { return menu_ && menu_->OpenSubmenu() ? menu_->HotItem() : -1; }

private:
    CGradientMenu* menu_;
};

}  // namespace

// Routes the keyboard to the innermost menu and closes the menus on a click elsewhere or when
// the program loses the focus.
class MenuEventFilter : public QObject {
public:
    explicit MenuEventFilter(CGradientMenu* root) : root_(root) {}

protected:
    // Qt passes a mouse event to the QWindow and then to the widget, so both kinds are compared
    // with the windows from the root to the innermost submenu. For any other object the answer is
    // true, which lets the event pass.
    bool InChain(QObject* o) const {
        QWidget* w = qobject_cast<QWidget*>(o);
        if (!w) {
            if (auto* win = qobject_cast<QWindow*>(o)) {
                for (CGradientMenu* m = root_; m; m = m->OpenSubmenu())
                    if (m->Window() && m->Window()->windowHandle() == win) return true;
                return false;
            }
            return true;  // not a window: nothing to judge
        }
        for (CGradientMenu* m = root_; m; m = m->OpenSubmenu())
            if (m->Window() && w->window() == m->Window()) return true;
        return false;
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
            case QEvent::ShortcutOverride:
                // The main window's shortcuts do not fire while a menu is open.
                e->accept();
                return true;
            case QEvent::KeyPress: {
                auto* k = static_cast<QKeyEvent*>(e);
                CGradientMenu* m = CGradientMenu::Innermost();
                // The key is swallowed even without a menu to take it.
                if (!m) return true;
                // Alt together with another key goes to AltKeyDown, which closes the menus; Alt by
                // itself is handled as a plain key.
                if ((k->modifiers() & Qt::AltModifier) && k->key() != Qt::Key_Alt) m->AltKeyDown(k->key(), k->text());
                else m->KeyDown(k->key(), k->text());
                return true;
            }
            // The presses were withheld from the focused window, so the releases are too.
            case QEvent::KeyRelease: return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
                if (InChain(o)) return false;
                // The click or wheel turn that closes the menus is used up and does not act on
                // what lies under the pointer.
                root_->CloseMenuChain();
                return true;
            case QEvent::ApplicationDeactivate:
                root_->CloseMenuChain();
                // Let through, so the rest of the program learns of the lost focus as well.
                return false;
            default: return false;
        }
    }

private:
    CGradientMenu* root_;
};

CGradientMenu::CGradientMenu(int sideBarWidth, int sideBarForSubmenus, int fontHeight)
    : sideBarForSubmenus_(sideBarForSubmenus), sideBarWidth_(sideBarWidth), fontHeight_(fontHeight) {
    // SetColors also writes the shared look, so constructing a menu resets the colours of those
    // already open. OpenSubmenuOf therefore sets the parent's colours again after constructing a
    // submenu.
    SetColors(GetSysColor(COLOR_MENUTEXT), GetSysColor(COLOR_GRAYTEXT), GetSysColor(COLOR_MENU),
              GetSysColor(COLOR_HIGHLIGHTTEXT), GetSysColor(COLOR_HIGHLIGHT));
    SharedMenuLook.fontHeight = fontHeight;
}

CGradientMenu::~CGradientMenu() {
    CloseSubmenus();
    if (window_) {
        // Detached first, so that nothing the window does while it is destroyed calls back into
        // this menu.
        static_cast<MenuWindow*>(window_)->Detach();
        delete window_;
    }
    if (innermost == this) innermost = parent_;
}

bool CGradientMenu::LoadMenu(UINT menuId) {
    const MenuData* m = FindMenuResource(menuId);
    if (!m) return false;
    // The items are copied, so state changes made for this menu stay out of the resource. With an
    // unknown id the present items remain.
    items_ = m->items;
    return true;
}

void CGradientMenu::SetColors(COLORREF text, COLORREF grayText, COLORREF back, COLORREF highlightText,
                              COLORREF highlightBack) {
    colours_[kText] = text;
    colours_[kGrayText] = grayText;
    colours_[kBack] = back;
    colours_[kHighlightText] = highlightText;
    colours_[kHighlightBack] = highlightBack;
    SharedMenuLook.text = text;
    SharedMenuLook.grayText = grayText;
    SharedMenuLook.back = back;
    SharedMenuLook.highlightText = highlightText;
    SharedMenuLook.highlightBack = highlightBack;
}

CGradientMenu* CGradientMenu::Innermost() { return innermost; }

CGradientMenu* CGradientMenu::Root() {
    CGradientMenu* m = this;
    while (m->parent_) m = m->parent_;
    return m;
}

QFont CGradientMenu::ItemFont() const {
    QFont f(platform::ui::FontFamilyFor("Arial"));
    // The size is in pixels and does not go below 8, whatever height was set.
    f.setPixelSize(std::max(8, SharedMenuLook.fontHeight));
    f.setWeight(QFont::Normal);
    return f;
}

// Indexes out of range count as disabled, so callers can pass -1 for "no item".
bool CGradientMenu::ItemEnabled(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return false;
    const MenuItemData& item = items_[static_cast<std::size_t>(index)];
    return !item.separator && !(item.state & (MF_GRAYED | MF_DISABLED));
}

QRect CGradientMenu::ItemRect(int index) const {
    if (index < 0 || index >= static_cast<int>(rects_.size())) return {};
    return rects_[static_cast<std::size_t>(index)];
}

// Fills rects_ with one rectangle per item, in window coordinates and in the same order as items_;
// painting and hit testing rely on the matching indexes. It also sets the size that BuildWindow
// gives the window.
void CGradientMenu::LayoutItems(int maxHeight) {
    const QFontMetrics fm(ItemFont());
    // Room for the text or the check mark, whichever is taller, plus 6: a font 12 pixels high
    // gives max(18, 19) = 19.
    const int rowHeight = std::max(fm.height() + 6, kCheckSize + 6);
    int labelWidth = 0, acceleratorWidth = 0;
    for (const MenuItemData& item : items_) {
        if (item.separator) continue;
        QString label, accelerator;
        SplitItemText(item, &label, &accelerator);
        // The '&' is not drawn, so it is left out of the width.
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(QString(label).remove(QLatin1Char('&'))));
        acceleratorWidth = std::max(acceleratorWidth, fm.horizontalAdvance(accelerator));
    }
    // check square, label, gap, shortcut text, room for the submenu arrow
    const int width = 1 + rowHeight + 2 + labelWidth + (acceleratorWidth ? 24 + acceleratorWidth : 0) + rowHeight;
    // A menu taller than the screen breaks into columns, as the system's menus do.
    const int bottom = std::max(maxHeight - kBarMargin, kBarMargin + rowHeight);
    rects_.clear();
    int x = sideBarWidth_ + kBarMargin, y = kBarMargin, tallest = 0, columns = 1;
    for (const MenuItemData& item : items_) {
        int h = item.separator ? kSeparatorHeight : rowHeight;
        // The first test puts at least one item in each column. With rows of 19 and bottom = 50,
        // items start at 3 and 22; the third would end at 41 + 19 = 60 and opens a new column.
        if (y > kBarMargin && y + h > bottom) {
            // Here y is the end of the column just filled; the last column is counted after the
            // loop.
            tallest = std::max(tallest, y);
            x += width;
            y = kBarMargin;
            ++columns;
        }
        // A separator that would open a column takes no room there.
        if (item.separator && y == kBarMargin && columns > 1) h = 0;
        // A separator reduced to no height still gets its entry, which keeps the indexes in step.
        rects_.emplace_back(x, y, width, h);
        y += h;
    }
    tallest = std::max(tallest, y);
    // The side bar is not included; BuildWindow adds it.
    barWidth_ = columns * width + 2 * kBarMargin;
    barHeight_ = tallest + kBarMargin;
}

void CGradientMenu::BuildWindow(int x, int y, const CRect* itemRect) {
    const auto screens = platform::Screens();
    const platform::ScreenRect a = screens.front().available;
    const CRect desktop(a.left, a.top, a.right, a.bottom);
    // The layout has to come first, because the window's size follows from it. A submenu's height
    // limit is worked out from the parent item's top and bottom, a top-level menu's from the one
    // point.
    LayoutItems(itemRect ? MenuHeightLimit(itemRect->top, itemRect->bottom, desktop) : MenuHeightLimit(y, y, desktop));
    const int w = sideBarWidth_ + barWidth_;
    const int h = barHeight_;
    auto* window = new MenuWindow(this, nullptr);
    window_ = window;
    window->resize(w, h);

    int mainLeft = 0;
    if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd()) {
        CRect r;
        main->GetWindowRect(&r);
        mainLeft = r.left;
    }
    // An item rectangle means a submenu, placed relative to that item; otherwise the menu is
    // placed at the point.
    if (itemRect) {
        const MenuPlacement p = PlaceSubmenu(*itemRect, w, h, desktop, mainLeft);
        // A submenu that fits nowhere stays at its first place.
        if (p.moved) window->move(p.rect.left, p.rect.top);
    } else {
        const MenuPlacement p = PlaceTopLevelMenu(x, y, w, h, desktop, mainLeft);
        window->move(p.rect.left, p.rect.top);
    }
}

// Returns 0 when there is no usable owner and 1 once the menu has closed. The chosen command is
// not in the result: it reaches the owner as a posted WM_COMMAND. The first parameter is not used.
int CGradientMenu::TrackMenu(int, int x, int y, platform::ui::CWnd* owner, const CRect* itemRect) {
    // Bit 1 marks a submenu, whose owner_ OpenSubmenuOf has already set.
    if (!(flags_ & 1)) owner_ = owner;
    if (!owner_ || !owner_->GetSafeHwnd()) return 0;
    titleStep_ = 0;
    titleLetter_ = QChar();
    // The owner gets the item list itself and can change it here, before the layout measures it.
    owner_->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<platform::WPARAM>(&items_), 0);
    // The handler may have destroyed the owner's window, so it is checked again.
    if (!owner_ || !owner_->GetSafeHwnd()) return 0;

    BuildWindow(x, y, itemRect);
    if (parent_) parent_->submenu_ = this;
    // Remembered so that the keys go back to the outer menu afterwards.
    CGradientMenu* outer = innermost;
    innermost = this;

    std::unique_ptr<MenuEventFilter> filter;
    // One filter serves the whole chain, since it starts at the root and follows the open
    // submenus.
    if (!parent_) {
        filter = std::make_unique<MenuEventFilter>(this);
        qApp->installEventFilter(filter.get());
    }
    window_->show();
    // Bit 0x100 asks for the first enabled item to be hot from the start, as after opening by key;
    // it is cleared once used.
    if (flags_ & 0x100) StepHot(1);
    flags_ &= ~0x100;
    // The owner may be destroyed while the menu is open. With the handle kept by value, FromHandle
    // can tell whether it still belongs to owner_ by comparing pointers, without touching the
    // object.
    const platform::WindowHandle ownerHandle = owner_->GetSafeHwnd();
    if (platform::ui::CWnd::FromHandle(ownerHandle) == owner_)
        owner_->SendMessage(WM_ENTERMENULOOP, reinterpret_cast<platform::WPARAM>(&items_), 0);

    QEventLoop loop;
    loop_ = &loop;
    // A handler of the messages sent above may have closed the menu already. EndLoop then found no
    // loop and merely set closing_; starting the loop now would leave it waiting for an exit that
    // has already been asked for.
    if (!closing_) loop.exec();
    loop_ = nullptr;

    CloseSubmenus();
    if (filter) qApp->removeEventFilter(filter.get());
    // A sibling may have taken this menu's place in the parent by now, and its link must stay.
    if (parent_ && parent_->submenu_ == this) parent_->submenu_ = nullptr;
    innermost = outer == this ? parent_ : outer;
    // After the detach, late events find no menu. The window is deleted later and not at once,
    // because one of its own handlers may still be running.
    static_cast<MenuWindow*>(window_)->Detach();
    window_->hide();
    window_->deleteLater();
    window_ = nullptr;
    if (platform::ui::CWnd::FromHandle(ownerHandle) == owner_)
        owner_->SendMessage(WM_EXITMENULOOP, 0, 0);
    return 1;
}

void CGradientMenu::EndLoop() {
    closing_ = true;
    if (loop_) loop_->exit(0);
}

// Asks the submenus' loops to end, the deepest first, and unlinks them at once so that keys and
// clicks no longer reach them. Their TrackMenu calls return later, as the nested loops unwind, and
// remove the windows.
void CGradientMenu::CloseSubmenus() {
    if (!submenu_) return;
    CGradientMenu* s = submenu_;
    s->CloseSubmenus();
    s->EndLoop();
    submenu_ = nullptr;
    openItem_ = -1;
    innermost = this;
}

// Passes the call up to the root, so closing from any level closes the whole chain.
void CGradientMenu::CloseMenuChain() {
    if (parent_) {
        parent_->CloseMenuChain();
        return;
    }
    CloseSubmenus();
    EndLoop();
}

void CGradientMenu::SetHotItem(int index) {
    // A disabled item or a separator cannot be hot; trying it clears the hot item.
    if (index >= 0 && !ItemEnabled(index)) index = -1;
    // Moving the mouse within one item causes neither a repaint nor another message.
    if (index == hot_) return;
    hot_ = index;
    if (window_) window_->update();
    NotifyHot();
}

void CGradientMenu::NotifyHot() {
    if (hot_ < 0 || !owner_) return;
    const MenuItemData& item = items_[static_cast<std::size_t>(hot_)];
    // The same command is not reported twice running; an item with a submenu is reported each time
    // it becomes hot.
    if (item.id == lastHotId_ && !item.popup) return;
    lastHotId_ = item.id;
    // The low word holds the position for an item with a submenu and the id for a command; the
    // high word holds MF_POPUP or the item's state.
    const platform::WPARAM w = item.popup ? platform::MAKEWPARAM(static_cast<UINT>(hot_), MF_POPUP)
                                          : platform::MAKEWPARAM(item.id, item.state & 0xFFFF);
    owner_->SendMessage(WM_MENUSELECT, w, reinterpret_cast<platform::LPARAM>(&items_));
}

void CGradientMenu::HoverItem(int index) {
    // Moving onto the margin or the side bar leaves the hot item and an open submenu as they are.
    if (index < 0) return;
    const MenuItemData& item = items_[static_cast<std::size_t>(index)];
    // The status bar shows the command's prompt.
    if (!item.separator && !item.popup)
        if (platform::ui::CWnd* main = platform::ui::AfxGetMainWnd())
            main->SendMessage(WM_SETMESSAGESTRING, item.id, 0);
    // Tested after the prompt has been sent, so a greyed command shows its prompt too.
    if (!ItemEnabled(index)) return;
    SetHotItem(index);
    if (item.popup) {
        if (index == openItem_) return;
        // Hovering over an item with a submenu opens it.
        QPointer<QWidget> w(window_);
        // Queued, because OpenSubmenuOf does not return until the submenu closes and would hold up
        // the mouse handler.
        QMetaObject::invokeMethod(
            window_,
            [w, index] {
                auto* mw = static_cast<MenuWindow*>(w.data());
                // The pointer may have moved on before the queued call runs; the submenu opens
                // only if its item is still hot.
                if (mw && mw->Menu() && mw->Menu()->HotItem() == index) mw->Menu()->OpenSubmenuOf(index, false);
            },
            Qt::QueuedConnection);
    } else {
        // Reaching a plain command closes the submenu that another item had opened.
        CloseSubmenus();
    }
}

void CGradientMenu::ActivateItem(int index, bool firstItemHot) {
    if (!ItemEnabled(index)) return;
    const MenuItemData& item = items_[static_cast<std::size_t>(index)];
    if (item.popup) {
        // Returns only after the submenu has closed.
        OpenSubmenuOf(index, firstItemHot);
        return;
    }
    // The command is posted before the menus close, so the owner runs it once they are gone.
    const UINT id = item.id;
    if (owner_) owner_->PostMessage(platform::WM_COMMAND, id, 0);
    CloseMenuChain();
}

void CGradientMenu::QueueActivate(int index, bool firstItemHot) {
    // The item acts once the key has been handled (a submenu runs a loop of its own).
    QPointer<QWidget> w(window_);
    QMetaObject::invokeMethod(
        window_,
        [w, index, firstItemHot] {
            auto* mw = static_cast<MenuWindow*>(w.data());
            // Menu() is null once the window has been detached, so a key pressed just before the
            // menu closed has no effect.
            if (mw && mw->Menu()) mw->Menu()->ActivateItem(index, firstItemHot);
        },
        Qt::QueuedConnection);
}

// Opens the item's submenu and blocks in its TrackMenu until it closes. Nothing happens for a
// disabled item, one without a submenu or one whose submenu is already open.
void CGradientMenu::OpenSubmenuOf(int index, bool firstItemHot) {
    if (!ItemEnabled(index) || index == openItem_ || !window_) return;
    const MenuItemData& item = items_[static_cast<std::size_t>(index)];
    if (!item.popup) return;
    // Has to precede the assignment to openItem_, which it sets back to -1.
    CloseSubmenus();
    SetHotItem(index);
    openItem_ = index;
    const QRect r = ItemRect(index);
    const QPoint topLeft = window_->mapToGlobal(r.topLeft());
    CRect itemRect(topLeft.x() - sideBarWidth_, topLeft.y(), topLeft.x() + r.width(), topLeft.y() + r.height());

    // Lives on this stack frame while its TrackMenu runs, so the links to it must be gone by the
    // time the function returns; TrackMenu and CloseSubmenus clear them.
    CGradientMenu sub(sideBarForSubmenus_ ? sideBarWidth_ : 0, sideBarForSubmenus_, fontHeight_);
    sub.title = item.text;
    sub.title.erase(std::remove(sub.title.begin(), sub.title.end(), '&'), sub.title.end());
    sub.gradientTop = gradientTop;
    sub.gradientBottom = gradientBottom;
    sub.titleColor = titleColor;
    sub.titleItalic = titleItalic;
    sub.SetColors(colours_[kText], colours_[kGrayText], colours_[kBack], colours_[kHighlightText],
                  colours_[kHighlightBack]);
    sub.owner_ = owner_;
    sub.parent_ = this;
    // A copy: what the owner changes in the submenu on WM_INITMENUPOPUP does not reach the
    // parent's item.
    sub.items_ = item.items;
    sub.flags_ = (firstItemHot ? 0x100 : 0) | 1;
    sub.TrackMenu(0, 0, 0, this->owner_, &itemRect);
    // While the submenu was closing, another item may have opened its own, and that mark must be
    // kept.
    if (openItem_ == index) openItem_ = -1;
}

void CGradientMenu::OnCharacter(QChar c) {
    if (c.isNull()) return;
    // Greyed items are collected too; separators are left out.
    std::vector<int> matches;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        if (!items_[static_cast<std::size_t>(i)].separator &&
            Mnemonic(items_[static_cast<std::size_t>(i)]).toLower() == c.toLower())
            matches.push_back(i);
    if (matches.empty()) {
        if (!owner_) return;
        const platform::LRESULT answer = owner_->SendMessage(
            WM_MENUCHAR, platform::MAKEWPARAM(c.unicode(), MF_POPUP), reinterpret_cast<platform::LPARAM>(&items_));
        // The owner answers with an action in the high word and a value in the low one. 1 closes
        // the menus, 2 sends the low word as a command: 0x00020064 runs command 100. Other answers
        // are ignored.
        const UINT action = platform::HIWORD(static_cast<platform::WPARAM>(answer));
        if (action == 1) CloseMenuChain();
        else if (action == 2) owner_->SendMessage(platform::WM_COMMAND, platform::LOWORD(static_cast<platform::WPARAM>(answer)), 0);
        return;
    }
    // A single match acts at once. Clearing openItem_ keeps OpenSubmenuOf from turning the item
    // down as already open.
    if (matches.size() == 1) {
        SetHotItem(matches.front());
        openItem_ = -1;
        QueueActivate(matches.front(), false);
        return;
    }
    // Several matches are stepped through without acting: for items 1, 4 and 6 with 4 hot, the
    // next is 6, and from 6 it wraps round to 1.
    int next = matches.front();
    for (int m : matches)
        if (m > hot_) {
            next = m;
            break;
        }
    SetHotItem(next);
}

void CGradientMenu::StepHot(int direction) {
    const int n = static_cast<int>(items_.size());
    int i = hot_;
    // At most n steps, so a menu with no enabled item keeps its state, and an empty one does not
    // get as far as the division by n.
    for (int k = 0; k < n; ++k) {
        // Adding n keeps the remainder from going negative: from item 0 of 5 upwards, (0 - 1 + 5)
        // % 5 = 4. Without a hot item the search starts at the first or the last.
        i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
        if (ItemEnabled(i)) {
            SetHotItem(i);
            return;
        }
    }
}

void CGradientMenu::StepTitle(int direction) {
    CGradientMenu* root = Root();
    if (!root->barTitleMenu) return;
    // Kept on the root, where it stays readable after the chain has closed; TrackMenu clears it at
    // the start of a run.
    root->titleStep_ = direction;
    CloseMenuChain();
}

void CGradientMenu::AltKeyDown(int key, const QString& text) {
    CGradientMenu* root = Root();
    if (root->barTitleMenu) {
        // The key code, not the text: with Alt held the text is not always the letter.
        if (key >= Qt::Key_A && key <= Qt::Key_Z) root->titleLetter_ = QChar(u'a' + (key - Qt::Key_A));
        else if (key >= Qt::Key_0 && key <= Qt::Key_9) root->titleLetter_ = QChar(u'0' + (key - Qt::Key_0));
        else if (!text.isEmpty()) root->titleLetter_ = text.front().toLower();
    }
    // The menus close for any Alt combination, whether or not a letter was noted.
    CloseMenuChain();
}

void CGradientMenu::KeyDown(int key, const QString& text) {
    const bool hotPopup = hot_ >= 0 && items_[static_cast<std::size_t>(hot_)].popup;
    switch (key) {
        case Qt::Key_Down: StepHot(1); return;
        case Qt::Key_Up: StepHot(-1); return;
        case Qt::Key_Right:
            // Right opens the submenu of a hot item that has one, through the Enter case below;
            // otherwise it steps to the next title.
            if (!hotPopup) {
                StepTitle(1);
                return;
            }
            [[fallthrough]];
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (hot_ >= 0) {
                // Cleared so that OpenSubmenuOf does not refuse an item whose submenu hovering has
                // already opened; this time its first enabled item becomes hot.
                openItem_ = -1;
                QueueActivate(hot_, true);
            }
            return;
        // Escape closes the whole chain, whereas Left in a submenu closes that level alone.
        case Qt::Key_Escape: CloseMenuChain(); return;
        case Qt::Key_Left:
            if (parent_) parent_->CloseSubmenus();
            else StepTitle(-1);
            return;
        default:
            if (!text.isEmpty()) OnCharacter(text.front());
            return;
    }
}

void CGradientMenu::Paint(QWidget* window) {
    QPainter p(window);
    const QRect client = window->rect();
    p.fillRect(client, ToQColor(SharedMenuLook.back));
    // Thin frame round the window, as the menu's border.
    p.setPen(QColor(120, 128, 140));
    // A one-pixel outline drawn by drawRect reaches one pixel beyond the rectangle's width and
    // height, hence the smaller rectangle.
    p.drawRect(client.adjusted(0, 0, -1, -1));

    if (sideBarWidth_ > 0) {
        // The side bar from the bottom up in bands of height / 128 rows (at least one).
        const QRect bar(client.left(), client.top(), sideBarWidth_, client.height());
        const int height = bar.height();
        const int stepRows = std::max(height / 128, 1);
        const QColor top = ToQColor(gradientTop), bottom = ToQColor(gradientBottom);
        // With a height of 300 the bands are 2 rows high and k runs to 150, where t = 300 gives
        // exactly the top colour.
        for (int k = 1; height - (k - 1) * stepRows > 0; ++k) {
            const int t = k * stepRows;
            // Goes from b at the bottom to a at the top: with b = 0, a = 200 and t = 150 of 300 it
            // gives 100.
            auto channel = [&](int b, int a) { return b + (a - b) * t / height; };
            const QColor c(channel(bottom.red(), top.red()), channel(bottom.green(), top.green()),
                           channel(bottom.blue(), top.blue()));
            p.fillRect(QRect(bar.left(), bar.top() + height - t, bar.width(), stepRows), c);
        }
        QFont f(platform::ui::FontFamilyFor("Arial"));
        f.setPixelSize(std::max(8, SharedMenuLook.fontHeight));
        f.setWeight(QFont::DemiBold);
        f.setItalic(titleItalic != 0);
        p.save();
        p.setFont(f);
        p.setPen(ToQColor(titleColor));
        // The origin moves to the bar's lower end before the turn, so the text runs upwards and
        // the bar's height becomes the width of its rectangle.
        p.translate(bar.left() + 2, bar.bottom());
        p.rotate(-90);
        QString t = platform::ui::FromCp1252(title);
        t.remove(QLatin1Char('&'));
        p.drawText(QRect(0, 0, height, sideBarWidth_ - 2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t);
        p.restore();
    }

    p.setFont(ItemFont());
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        const MenuItemData& item = items_[static_cast<std::size_t>(i)];
        QRect r = ItemRect(i);
        if (item.separator) {
            // This separator fell at the head of a column and has no room for its lines.
            if (r.height() == 0) continue;
            const int y = r.center().y();
            p.setPen(SysColor(COLOR_BTNSHADOW));
            p.drawLine(r.left() + 2, y, r.right() - 2, y);
            p.setPen(SysColor(COLOR_BTNHIGHLIGHT));
            p.drawLine(r.left() + 2, y + 1, r.right() - 2, y + 1);
            continue;
        }
        const bool hot = i == hot_;
        const bool grey = item.state & (MF_GRAYED | MF_DISABLED);
        QColor text = ToQColor(hot ? SharedMenuLook.highlightText : SharedMenuLook.text);
        const QColor fill = ToQColor(hot ? SharedMenuLook.highlightBack : SharedMenuLook.back);
        // Set last, so grey text wins over the highlight's text colour.
        if (grey) text = ToQColor(SharedMenuLook.grayText);
        r.setLeft(r.left() + 1);
        p.fillRect(r, fill);
        // The square at the row's left end, as wide as the row is high, is the room LayoutItems
        // reserved for the check mark.
        const QRect square(r.left(), r.top(), r.height(), r.height());
        if (item.state & MF_CHECKED) {
            const QRect box = square.adjusted(3, 3, -3, -3);
            // Dark edges at the top and left with light ones at the bottom and right make the box
            // look sunken.
            p.setPen(SysColor(COLOR_BTNSHADOW));
            p.drawLine(box.topLeft(), box.topRight());
            p.drawLine(box.topLeft(), box.bottomLeft());
            p.setPen(SysColor(COLOR_BTNHIGHLIGHT));
            p.drawLine(box.bottomLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomRight());
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(text, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF c = QRectF(box).center();
            // The mark scales with the box: a row of 19 gives a box of 13 and a unit of 3.25.
            const qreal s = box.width() / 4.0;
            p.drawPolyline(QPolygonF({QPointF(c.x() - 1.5 * s, c.y()), QPointF(c.x() - 0.4 * s, c.y() + 1.1 * s),
                                      QPointF(c.x() + 1.6 * s, c.y() - 1.2 * s)}));
            p.restore();
        }
        // Starts 2 pixels after the check square and ends short of the submenu arrow, matching the
        // widths LayoutItems added up.
        QRect textRect = r.adjusted(r.height() + 2, 0, -r.height() + 4, 0);
        QString label, accelerator;
        SplitItemText(item, &label, &accelerator);
        const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
        if (grey && !hot) {
            // Grey items are embossed.
            p.setPen(SysColor(COLOR_BTNHIGHLIGHT));
            // The light copy lies one pixel down and to the right and is drawn first, so that the
            // grey text covers it.
            p.drawText(textRect.translated(1, 1), flags | Qt::AlignLeft, label);
            if (!accelerator.isEmpty()) p.drawText(textRect.translated(1, 1), flags | Qt::AlignRight, accelerator);
        }
        p.setPen(text);
        p.drawText(textRect, flags | Qt::AlignLeft, label);
        if (!accelerator.isEmpty()) p.drawText(textRect, flags | Qt::AlignRight, accelerator);
        if (item.popup) {
            const int c = kCheckSize;
            const int left = r.right() - 3 * c / 4;
            const int top = r.top() + (r.height() - c) / 2;
            // For c = 13 the corners are at left + 3 and left + 6, and from top + 3 to top + 9: a
            // triangle 3 wide and 6 high, pointing right.
            const int x1 = left + 3 * c / 10, x2 = left + c - 3 * c / 10;
            const int y1 = top + 3 * c / 10, y2 = top + c - 3 * c / 10;
            const int xm = x1 + (x2 - x1) / 2, ym = y1 + (y2 - y1) / 2, yb = ym + (y2 - y1) / 2;
            p.save();
            p.setPen(text);
            p.setBrush(text);
            p.drawPolygon(QPolygon({QPoint(x1, y1), QPoint(xm, ym), QPoint(x1, yb)}));
            p.restore();
        }
    }
}

// ---- update handlers ----

namespace {

// Notes whether an update handler decided the check mark.
class MenuCmdUI : public platform::CCmdUI {
public:
    using CCmdUI::CCmdUI;
    void SetCheck(int check = 1) override {
        CCmdUI::SetCheck(check);
        checkSet = true;
    }
    bool checkSet = false;
};

}  // namespace

// Works on one level: items with a submenu are skipped and their own items are left alone. If the
// window is null or not a CFrameWnd, nothing changes.
void UpdateMenuItems(std::vector<MenuItemData>& items, platform::ui::CWnd* frame) {
    auto* f = dynamic_cast<platform::ui::CFrameWnd*>(frame);
    if (!f) return;
    for (MenuItemData& item : items) {
        if (item.separator || item.popup) continue;
        MenuCmdUI ui(item.id);
        f->UpdateCommandUI(ui);
        // Both bits are cleared, since either one disables an item; a disabled command gets
        // MF_GRAYED back.
        item.state &= ~(MF_GRAYED | MF_DISABLED);
        if (!ui.IsEnabled()) item.state |= MF_GRAYED;
        // If no handler called SetCheck, the item keeps the check mark it had.
        if (ui.checkSet) {
            item.state &= ~MF_CHECKED;
            if (ui.Checked()) item.state |= MF_CHECKED;
        }
    }
}

}  // namespace controls::ui
