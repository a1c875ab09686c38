#pragma once
// The pictures of the main frame's resources, drawn by the program from its SVG icons: the
// left bar's button bitmaps (by the bitmap rule of the button bars, and the text buttons'
// 380 to 383), the 24-bit tool-bar strips 1031 to 1034 (one picture per tool-bar button on the
// transparent key colour magenta) and the MDI client's background patterns 315, 316, 320 and
// 356 to 361.
#include <QImage>

namespace app::ui {

// The picture of a resource id (Format_RGB32), or a null image. GUI thread only.
QImage FramePicture(int id);

// The icon a command's buttons show (empty when none).
const char* CommandIcon(unsigned id);

// Adds FramePicture (and the shell's pictures) to the bitmap resources of the controls.
void RegisterFramePictures();

}  // namespace app::ui
