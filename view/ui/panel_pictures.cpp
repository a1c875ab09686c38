/*
 * Renders the panels' SVG files as 48- or 24-pixel images by resource id, and hooks that lookup
 * into the shared bitmap providers.
 */
#include "view/ui/panel_pictures.h"

#include <string>

#include "controls/ui/control_pictures.h"

namespace view::ui {

QImage PanelPicture(int id) {
    if (id == 251) return controls::ui::SvgPicture("pictures/picture_251.svg", 48, 48);
    if (id >= 267 && id <= 269) return controls::ui::SvgPicture("pictures/picture_" + std::to_string(id) + ".svg", 24, 24);
    return QImage();
}

void AddPanelPictures() { controls::ui::AddBitmapProvider(&PanelPicture); }

}  // namespace view::ui
