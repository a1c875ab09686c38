#pragma once
// The arrangement of mammography images side by side after an image opens.
namespace view {

// Arranges the open mammography images (mode 0: after opening).
void ArrangeMammography(int mode);

}  // namespace view
