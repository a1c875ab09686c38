#pragma once
// The image view's context menu: menu 1054 without its first item, then the entries of
// "context-<code>.ini" in table order.
namespace controls::ui {
class CGradientMenu;
}

namespace view::ui {

// Fills the items, colours and title of the menu.
void BuildContextMenu(controls::ui::CGradientMenu* menu);

}  // namespace view::ui
