#include "capture/ui/derma_dialog_layout.h"

#include <QLayout>
#include <algorithm>
#include <QPushButton>
#include <QWidget>
#include <vector>

namespace capture::ui {

// An Arial 8 dialog's base units are 6 x 13 pixels: a unit is a quarter and an eighth of them.
int DluX(int x) { return x * 6 / 4; }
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
    delete self->layout();
    // The template's rows and boxes are empty now.
    for (QWidget* child : self->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (std::find(placed.begin(), placed.end(), child) == placed.end()) child->hide();
    self->setFixedSize(px(width, true), px(height, false));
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
