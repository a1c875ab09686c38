#pragma once
// Pop-up menus in windows of the program's own: the items of one menu in a single column, with
// an optional side bar at the left edge painted with a vertical colour gradient and carrying
// the menu's title written upwards. TrackMenu runs a modal loop until an item is chosen or the
// menu is dismissed; an item with a submenu opens a nested menu beside it. The chosen command
// reaches the owner window as a posted WM_COMMAND, as from a system menu; before the items are
// shown the owner gets WM_INITMENUPOPUP (wParam: the std::vector<MenuItemData>* of the items),
// so that its update handlers set the items' grey and check states.
//
// Keys: Up and Down move the hot item, Return or Right open a submenu (with its first item hot)
// or choose the item, Left closes a submenu, Escape closes every menu, and a letter chooses the
// item whose mnemonic it is (several items with the same mnemonic are stepped through). In a
// menu bar title's menu Left (outside a submenu) and Right (on an item without a submenu) go on
// to the neighbouring title's menu.
#include <QChar>
#include <QFont>
#include <string>
#include <vector>

#include "controls/menu_resource.h"
#include "platform/ui/wnd.h"

class QEventLoop;
class QWidget;

namespace controls::ui {

// Messages of the menu loop to the owner.
enum : platform::UINT {
    WM_INITMENUPOPUP = 0x0117, WM_MENUSELECT = 0x011F, WM_MENUCHAR = 0x0120, WM_ENTERMENULOOP = 0x0211,
    WM_EXITMENULOOP = 0x0212, WM_SETMESSAGESTRING = 0x0362,
};

// The item colours and font height that every open menu draws with: the last menu constructed
// or coloured decides them.
struct MenuLook {
    platform::COLORREF text = 0, grayText = 0, back = 0, highlightText = 0, highlightBack = 0;
    int fontHeight = 16;
};
extern MenuLook SharedMenuLook;

class CGradientMenu {
public:
    // Item colours from the system colours (also into the shared look, with the font height).
    CGradientMenu(int sideBarWidth, int sideBarForSubmenus, int fontHeight);
    ~CGradientMenu();
    CGradientMenu(const CGradientMenu&) = delete;
    CGradientMenu& operator=(const CGradientMenu&) = delete;

    // The menu shown: a copy of a menu resource (false when it does not exist), or items the
    // caller puts together.
    bool LoadMenu(platform::UINT menuId);
    std::vector<MenuItemData>& Items() { return items_; }

    void SetColors(platform::COLORREF text, platform::COLORREF grayText, platform::COLORREF back,
                   platform::COLORREF highlightText, platform::COLORREF highlightBack);

    // Set by the caller before TrackMenu; a submenu copies them from its parent.
    std::string title;  // 1252
    platform::COLORREF gradientTop = platform::RGB(255, 255, 255);
    platform::COLORREF gradientBottom = platform::RGB(255, 255, 255);
    platform::COLORREF titleColor = 0;
    int titleItalic = 0;
    // A menu bar title's menu: Left in it, or Right on an item without a submenu in it or in one
    // of its submenus, closes every menu and leaves the direction (-1, 1) in TitleStep(), for the
    // bar to open its neighbouring title's menu (0 when the menu closed otherwise).
    bool barTitleMenu = false;
    int TitleStep() const { return titleStep_; }
    // Alt with a key closes every menu, as the window system's menu loop does; in a bar title's
    // menu the key's letter or digit (lower case) stays here for the bar, which opens the next
    // title underlining it (null when the menu closed otherwise).
    QChar TitleLetter() const { return titleLetter_; }
    // The menu shows with its first enabled item hot, as when reached from the keyboard.
    void ShowFirstItemHot() { flags_ |= 0x100; }

    // Shows the menu with its top-left corner at the screen point (x, y) (itemRect null), or
    // beside the screen rectangle itemRect (a submenu), and returns when it has closed: 1; 0
    // when the owner is missing or no longer a window. reserved is not read.
    int TrackMenu(int reserved, int x, int y, platform::ui::CWnd* owner, const platform::CRect* itemRect = nullptr);
    // Closes the open submenus below this menu.
    void CloseSubmenus();
    // Closes every open menu, from the topmost one down.
    void CloseMenuChain();

    // ---- state while the menu is open (the menu window's own code and the tests use these) ----
    // The innermost open menu of the program, or nullptr.
    static CGradientMenu* Innermost();
    QWidget* Window() const { return window_; }
    CGradientMenu* OpenSubmenu() const { return submenu_; }
    int HotItem() const { return hot_; }
    void SetHotItem(int index);
    // The item rectangle in the menu window's coordinates.
    QRect ItemRect(int index) const;
    bool ItemEnabled(int index) const;
    // Opens the submenu of an item (first item hot when asked); the same as a click on it.
    void OpenSubmenuOf(int index, bool firstItemHot);
    // A click on an item: opens its submenu or chooses its command; grey items do nothing.
    void ActivateItem(int index, bool firstItemHot = false);
    // The menu's answer to a key (Qt key code and its text).
    void KeyDown(int key, const QString& text);
    // Alt held with a key (Qt key code and its text): see TitleLetter().
    void AltKeyDown(int key, const QString& text);
    // The mouse moved over an item (-1 none).
    void HoverItem(int index);
    void Paint(QWidget* window);
    // Places the items for a screen of that height: one column, or, when the column would be
    // taller, further columns side by side (a separator at the top of a column is dropped).
    // The menu's size follows (without the side bar).
    void LayoutItems(int maxHeight);
    int MenuWidth() const { return barWidth_; }
    int MenuHeight() const { return barHeight_; }

private:
    friend class MenuEventFilter;

    CGradientMenu* Root();
    void BuildWindow(int x, int y, const platform::CRect* itemRect);
    void EndLoop();
    void QueueActivate(int index, bool firstItemHot);
    void NotifyHot();
    void StepHot(int direction);
    void StepTitle(int direction);
    void OnCharacter(QChar c);
    QFont ItemFont() const;

    std::vector<MenuItemData> items_;
    platform::ui::CWnd* owner_ = nullptr;
    CGradientMenu* parent_ = nullptr;
    CGradientMenu* submenu_ = nullptr;
    int sideBarForSubmenus_;
    int sideBarWidth_;
    int flags_ = 0;  // 1: a submenu; 0x100: its first item hot when shown
    int fontHeight_;
    platform::COLORREF colours_[5];
    QWidget* window_ = nullptr;
    QEventLoop* loop_ = nullptr;
    std::vector<QRect> rects_;
    int barWidth_ = 0, barHeight_ = 0;
    int hot_ = -1;
    int openItem_ = -1;
    platform::UINT lastHotId_ = static_cast<platform::UINT>(-1);
    bool closing_ = false;
    int titleStep_ = 0;
    QChar titleLetter_;
};

// Runs the frame's update handlers for the items of a menu and its submenus: grey when
// disabled; the check mark when a handler decided it (otherwise the item keeps its own).
void UpdateMenuItems(std::vector<MenuItemData>& items, platform::ui::CWnd* frame);

}  // namespace controls::ui
