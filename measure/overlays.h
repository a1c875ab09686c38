#pragma once
// The three overlays of an image: the data text overlay, the documented measurement and the
// page annotation. Each draws onto a canvas (the view's device context on screen) or, without
// one, burns into the given image.
#include "document/image_record.h"
#include "imaging/image.h"

namespace measure {

// The surface an overlay draws on; the screen's and the burn-in surfaces derive from it.
class OverlayCanvas {
public:
    virtual ~OverlayCanvas() = default;
};

// left/top: the image coordinate shown at the canvas origin. 0 drawn, -1 not drawn.
int DrawDataOverlay(ImageRecord* record, imaging::ImageHandle image, int left, int top, double zoom,
                    OverlayCanvas* canvas, double textScale, int flag1, int flag2);
// 0 drawn; -1 when the overlay is off or the page holds no documented measurement.
int DrawMeasurementOverlay(ImageRecord* record, imaging::ImageHandle image, int originX, int originY, double zoom,
                           OverlayCanvas* canvas);
// 0 drawn, -1 not drawn.
int DrawAnnotationOverlay(ImageRecord* record, imaging::ImageHandle image, int originX, int originY, double zoom,
                          OverlayCanvas* canvas);

}  // namespace measure
