#pragma once
// Main-frame commands over all open images: 33040 "Reset all images to original" and the
// corner moves 33044 to 33047, which put the visible part of every image into a corner.
#include <vector>

#include "imaging/image.h"
#include "platform/cmd_target.h"

namespace view::ui {

// The visible part moved into the corner of the command, its size kept.
imaging::Rect CornerRect(const imaging::Rect& visible, int imageWidth, int imageHeight, platform::UINT command);

void OnResetAllImages();
void OnMoveToCorner(platform::UINT command);
// Enabled while at least one image is open.
void OnUpdateImageWideCommand(platform::CCmdUI* ui);

void RegisterImageWideCommandArms();
std::vector<platform::MessageMapEntry> ImageWideUpdateEntries();

}  // namespace view::ui
