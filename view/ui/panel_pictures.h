#pragma once
// The pictures of the view's tool panels: 251 (the filter panel's warning sign) and 267 to 269
// (the marks above the parameter panel's brightness, contrast and gamma bars).
#include <QImage>

namespace view::ui {

// The picture of a resource id, or a null image for an id that is not the panels'.
QImage PanelPicture(int id);
// Adds PanelPicture to the program's bitmap resources (again: nothing).
void AddPanelPictures();

}  // namespace view::ui
