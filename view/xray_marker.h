#pragma once
// The X-ray marker burnt into the raw data: its size, its place and the burn itself.
#include <cstdint>
#include <string>
#include <vector>

#include "document/image_record.h"

namespace view {

// Height in image pixels: size code (mm) x 1000 / pixel size (micrometres) when the pixel size
// is known, else size code x 10; at least 10.
int MarkerHeight(int sizeCode, double pixelSize);

// The size code of a marker text: 16 for "R" and "L", 8 for all others.
int MarkerSizeCode(unsigned control);

// The text rendered white on black in the overlay face at the character height: an 8-bit box
// (255 lit) of *width x *height. False when it cannot be rendered.
bool RenderMarkerText(const std::string& text, int characterHeight, std::vector<std::uint8_t>* box, int* width,
                      int* height);

// Burns the box at (x, y) into the first page of the raw buffer and into the processed buffer:
// lit pixels become the buffer's maximum, the others its minimum (swapped when the inversion
// word is 0). The box is clipped to the image. False without a raw buffer.
bool BurnMarkerBox(ImageRecord* record, const std::vector<std::uint8_t>& box, int width, int height, int x, int y);

// 33035 enabled for the record in the current operating mode.
bool XRayMarkerEnabled(const ImageRecord* record);
// 33058 enabled: 8-bit single-tile display image, no 24-bit plane.
bool GreyDistributionEnabled(const ImageRecord* record);

}  // namespace view
