/*
 * Replaces a dialog's automatic layout by fixed geometry and finds the dialog's place on the
 * screen. PlaceControls reparents the listed controls to the dialog itself, deletes the layout and
 * fixes the client size; PlaceBesideOwner reads that size, so the size must be set before it runs.
 */
#include "capture/ui/derma_dialog_layout.h"

#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/system_metrics.h"

namespace capture::ui {

// An Arial 8 dialog's base units are 6 x 13 pixels: a unit is a quarter and an eighth of them.
int DluX(int x) { return x * 6 / 4; }
// Integer division drops the remainder: DluX(5) is 30 / 4 = 7 pixels and DluY(5) is 65 / 8 = 8.
int DluY(int y) { return y * 13 / 8; }

void PlaceControls(platform::ui::CDialog* dialog, int width, int height, std::initializer_list<ControlPlace> places,
                   bool inPixels) {
    QWidget* self = dialog ? dialog->GetWidget() : nullptr;
    if (!self) return;
    auto px = [inPixels](int v, bool horizontal) { return inPixels ? v : (horizontal ? DluX(v) : DluY(v)); };
    std::vector<QWidget*> placed;
    for (const ControlPlace& p : places) {
        platform::ui::CWnd* control = dialog->GetDlgItem(p.id);
        QWidget* w = control ? control->GetWidget() : nullptr;
        if (!w) continue;
        w->setParent(self);
        w->setGeometry(px(p.x, true), px(p.y, false), px(p.width, true), px(p.height, false));
        w->show();
        placed.push_back(w);
    }
    // Buttons have a least width of their own: a narrower place must not push them out.
    const int clientWidth = px(width, true), clientHeight = px(height, false);
    // The widget's real size is tested, not the one asked for. In a client area 300 wide, a button
    // 80 wide at x 240 would end at 320 and moves to 300 - 7 - 80 = 213.
    for (QWidget* w : placed) {
        int x = w->x(), y = w->y();
        if (x + w->width() > clientWidth) x = std::max(0, clientWidth - DluX(5) - w->width());
        if (y + w->height() > clientHeight) y = std::max(0, clientHeight - DluY(5) - w->height());
        if (x != w->x() || y != w->y()) w->move(x, y);
    }
    // With the layout gone nothing rearranges the controls again. They were reparented to the
    // dialog above, so hiding the leftover containers does not hide them too.
    delete self->layout();
    // The template's rows and boxes are empty now.
    for (QWidget* child : self->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (std::find(placed.begin(), placed.end(), child) == placed.end()) child->hide();
    self->setFixedSize(clientWidth, clientHeight);
}

void PlaceBesideOwner(platform::ui::CDialog* dialog) {
    QWidget* self = dialog ? dialog->GetWidget() : nullptr;
    if (!self) return;
    auto ownerOf = [](QWidget* w) { return w && w->parentWidget() ? w->parentWidget()->window() : nullptr; };
    QWidget* owner = ownerOf(self);
    while (owner && !owner->isVisible()) owner = ownerOf(owner);
    QScreen* screen = owner ? owner->screen() : self->screen();
    if (!owner || !screen) return;
    const QRect area = screen->availableGeometry();
    const QRect beside = owner->frameGeometry();
    // Not shown yet, the dialog has no frame: the frame the system gives a dialog is added.
    const int frameX = platform::GetSystemMetrics(platform::SM_CXDLGFRAME);
    const int frameY = platform::GetSystemMetrics(platform::SM_CYDLGFRAME);
    const int caption = platform::GetSystemMetrics(platform::SM_CYCAPTION);
    const int w = self->width() + 2 * frameX, h = self->height() + 2 * frameY + caption;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 here and in the limits
    // below.
    int x = beside.right() + 1;
    if (x + w > area.right() + 1) x = beside.left() - w;
    // The outer max lets the left edge win when the dialog is wider than the screen; y is treated
    // the same way with the top edge.
    x = std::max(area.left(), std::min(x, area.right() + 1 - w));
    int y = beside.bottom() + 1 - h;
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - h));
    self->move(x, y);
}

void MakePictureButton(platform::ui::CDialog* dialog, int id) {
    platform::ui::CWnd* control = dialog->GetDlgItem(id);
    auto* button = control ? qobject_cast<QPushButton*>(control->GetWidget()) : nullptr;
    if (!button) return;
    button->setFlat(true);
    button->setStyleSheet("QPushButton { background: transparent; border: 1px dotted #8a6a4a; }"
                          "QPushButton:hover { background: rgba(31, 111, 209, 60); }");
}

}  // namespace capture::ui
