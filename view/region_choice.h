#pragma once
// The region choice the printing runs for a page field: the user cuts the page image to the
// part to print. The ROI magnification window does the choosing; its geometry lives here.
#include <functional>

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
// negative value an imaging error (the image is then deleted).
int RunRegionChoice(RegionChoice* choice);

// The window that chooses; bound by the GUI (unbound, the choice is cancelled).
void BindRegionChoiceWindow(std::function<int(RegionChoice*)> window);

// The ROI magnification's working state.
struct RoiGeometry {
    double s = 1.0;              // image pixels per window pixel
    int clientWidth = 0, clientHeight = 0;
    int fieldWidth = 0, fieldHeight = 0;  // the print field (frame size)
    int firstAspect = 1, secondAspect = 1;
    double scale = 1.0;          // further divisor of the frame size
    double m = 1.0;              // magnification, 0.1 .. 5.0
    double perMille = 1000.0;    // accumulator
    int frameWidth = 1, frameHeight = 1;  // in window pixels
};

// Window size and s for an image in the usable area: fitted keeping its aspect (width first,
// then height) when larger, else the image's size with s = 1.
void FitRoiWindow(int imageWidth, int imageHeight, int areaWidth, int areaHeight, RoiGeometry* g);
// Frame size from field, s, m, scale and aspect (a divisor of 0 counts as 1); at least 1 pixel.
void ComputeRoiFrame(RoiGeometry* g);
// Adds to the accumulator; m = accumulator / 1000 kept in 0.1 .. 5.0. The new frame is taken
// (limited to the client) unless it would exceed the client in both directions, then the old
// m stays. True when m changed.
bool ChangeRoiMagnification(RoiGeometry* g, double delta);
// The frame at (x, y) in window pixels as an image rectangle, kept inside the image.
imaging::Rect RoiCropRect(const RoiGeometry& g, int x, int y, int imageWidth, int imageHeight);

}  // namespace view
