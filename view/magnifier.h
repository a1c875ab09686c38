#pragma once
// The magnifier's geometry and picture without windows: the magnification, the part of the
// image under the cursor and its enlarged picture.
#include "imaging/image.h"

namespace view {

// d = [Lupe] "zoom" x the record's zoom when the zoom is at least 1, else 1; a factor below 1
// counts as 1.
double MagnifierFactor(double recordZoom, int lupeZoom);

// The source rectangle in image pixels for the cursor at x, y (client) over the device area of
// deviceWidth x deviceHeight showing `visible`: centred on the cursor, windowWidth / d by
// windowHeight / d, shifted back inside the image at its borders and never larger than it.
imaging::Rect MagnifierSource(const imaging::Rect& visible, int deviceWidth, int deviceHeight, int x, int y,
                              int windowWidth, int windowHeight, double d, int imageWidth, int imageHeight);

// The source part of the image enlarged to width x height by resampling (O-MOMS degree 3): an
// 8-bit palette image stays 8 bits with its palette, anything else becomes 24 bits. 0 or an
// imaging error; *out is a new image the caller deletes.
int ResampledMagnifierPicture(imaging::ImageHandle image, const imaging::Rect& source, int width, int height,
                              imaging::ImageHandle* out);

}  // namespace view
