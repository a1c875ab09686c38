#pragma once
// The plain tool bar of the main window, used as its text menu bar: text buttons on the bar
// skin (bitmap 377) with black texts, or the system colours in the system-colour look. The bar
// cannot be floated or re-docked with the mouse.
#include "controls/ui/tool_bar.h"

namespace controls::ui {

class CMyToolBar : public CToolBar {
public:
    // The text button marked as pressed while its pop-up menu is open (-1 none).
    void SetOpenItem(int index);
    int OpenItem() const { return openItem_; }

protected:
    void DrawBackground(QPainter& p, const QRect& client) override;
    void DrawButton(QPainter& p, const ToolBarButton& button, bool hot, bool pressed) override;

private:
    int openItem_ = -1;
};

}  // namespace controls::ui
