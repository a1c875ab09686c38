#pragma once
// The region choice the printing runs for a page field: the user cuts the page image to the
// part to print.
#include "imaging/image.h"

namespace view {

struct RegionChoice {
    // In: the page image (cut in place), its size, printer pixels per image pixel at true size,
    // the record's zoom and per-mille zoom, the frame size and the printer resolution.
    imaging::ImageHandle image = 0;
    int width = 0, height = 0;
    double trueScale = 1.0;
    double zoom = 1.0, zoomPerMille = 1000.0;
    int frameWidth = 0, frameHeight = 0;
    int dpiX = 0, dpiY = 0;
    // Out: the region's origin in image pixels and the zoom the user ended with.
    int originX = 0, originY = 0;
};

// 0 the image was cut to the chosen region; -100 the user cancelled (right click); another
// negative value an imaging error.
int RunRegionChoice(RegionChoice* choice);

}  // namespace view
