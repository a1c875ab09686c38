#pragma once
// The reference route that calibrates lengths: the route drawn on the image, the question
// before a calibration is overwritten, and the pixel size from the length the user types,
// apart from the window and the dialog (the view binds ToolView; tests script it).
#include <string>

#include "document/image_record.h"
#include "measure/measurement_tools.h"

class CKolvan32Doc;

namespace measure {

// The largest pixel size the record's 16-bit key takes, in micrometres.
inline constexpr int kLargestPixelSize = 65535;

// trunc(hypot(end - start) / scale): the route in image pixels.
int ReferenceRouteLength(int x0, int y0, int x1, int y1, double scale);

// Command 10026 up to the dialog: nothing in viewer operation; the overwrite question (code
// 11203) when the record is calibrated already; then the route, the start and the end each
// taken by a left press (other buttons are ignored). A route shorter than one image pixel is
// asked for again from its start. The route in image pixels, or 0 when the command ends.
int EnterReferenceRoute(ImageRecord* record, double scale, ToolView* view);

// The dialog's preset: the route's present length in centimetres ("%0.4f"); empty while the
// record has no pixel size.
std::string ReferencePresetText(double pixelSize, int routeLength);

// The pixel size in whole micrometres for the entered length in centimetres (a point is the
// decimal separator whatever the locale): trunc(v / route * 10000). 0 when the entry is
// refused: v not above 0, no route, or a size outside 1 .. 65535 (the key holds 16 bits).
int ReferencePixelSize(const char* text, int routeLength);

// Sets the pixel size and key "T-Abs" of the record and, in kModeVideo, kModeScanner and
// kModeTomography, of the series image record first.
void ApplyReferencePixelSize(ImageRecord* record, int pixelSize);

// Enabling of 10026: a document is open, its record is no calibrated X-ray image and not a
// mosaic of tiles.
bool ReferenceRouteEnabled(const CKolvan32Doc* doc);

}  // namespace measure
