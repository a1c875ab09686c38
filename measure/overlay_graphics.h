#pragma once
// The graphic parts of the data overlay: orientation letters, the 5 cm ruler and the cut lines
// of a series' slices on its localiser.
#include <string>

#include "document/image_record.h"
#include "measure/data_overlay.h"

class DcmDataset;

namespace measure {

// The image geometry read from the DICOM data set (empty on the suffix route).
struct OverlayGeometry {
    std::string modality;
    std::string patientOrientation;  // (0020,0020), all values
    bool hasOrientation = false;
    double position[3] = {};
    double orientation[6] = {};  // row direction, then column direction
    int rows = 0, columns = 0;
    double spacing = 1.0;
};
void ReadOverlayGeometry(DcmDataset* dataset, OverlayGeometry* geometry);

// Where the overlay's image pixels land on the target.
struct OverlayView {
    int originX = 0, originY = 0;
    double zoom = 1.0, scale = 1.0;
    int offsetX = 0, offsetY = 0;
};

void TransformPoint3x3(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                       double m21, double m22, double x, double y, double z, double* ox, double* oy, double* oz);

// Up to three letters of a direction, the strongest component first; "" once no component
// above 0.0001 is strictly greater than both others.
std::string OrientationLetters(double x, double y, double z);

// The four corners of a slice (eleven values) in the image's pixels after rotation and mirrors.
void ProjectSliceCorners(const double slice[kSliceGeometryValues], const OverlayGeometry& geometry, int rotation,
                         bool verticalMirror, bool horizontalMirror, int corners[4][2]);

// The orientation letters (key "orient"), the ruler ("lineal") and the cut lines ("cut").
void DrawOverlayGraphics(ImageRecord* record, OverlayCanvas* canvas, const DataOverlayFrame& frame,
                         const OverlayGeometry& geometry, const OverlayView& view);
void DrawOverlayOrientation(OverlayCanvas* canvas, const DataOverlayFrame& frame, const OverlayGeometry& geometry);
void DrawOverlayRuler(OverlayCanvas* canvas, const DataOverlayFrame& frame, double pixelSize, const OverlayView& view);
void DrawOverlayCutLines(ImageRecord* record, OverlayCanvas* canvas, const DataOverlayFrame& frame,
                         const OverlayGeometry& geometry, const OverlayView& view);

}  // namespace measure
