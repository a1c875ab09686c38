#pragma once
// Flips and quarter turns: of an image behind a handle (every depth), and of plain pixel
// buffers (rows without padding, 1 to 4 bytes a pixel), which the image record's buffers use.
#include "imaging/image.h"

namespace imaging {

// y becomes height - 1 - y / x becomes width - 1 - x. The rectangles stay.
int FlipImageTopBottom(ImageHandle image);
int FlipImageLeftRight(ImageHandle image);
// Clockwise by 1, 2 or 3 quarter turns; the image rectangle becomes the whole turned image.
int RotateImageQuarterTurns(ImageHandle image, int quarterTurns);

// The moves of a w x h buffer into another (they must not overlap). Only the source rows
// firstRow … lastRow - 1 are moved, so that a caller can report progress between parts; a
// quarter turn's destination is h pixels wide:
//   1 quarter turn: (x, y) to column h - 1 - y, row x;
//   2: to column w - 1 - x, row h - 1 - y;
//   3: to column y, row w - 1 - x.
void FlipPixelsTopBottom(const void* source, void* destination, int w, int h, int bytesPerPixel, int firstRow,
                         int lastRow);
void FlipPixelsLeftRight(const void* source, void* destination, int w, int h, int bytesPerPixel, int firstRow,
                         int lastRow);
void TurnPixels(const void* source, void* destination, int w, int h, int bytesPerPixel, int quarterTurns,
                int firstRow, int lastRow);

}  // namespace imaging
