#pragma once
// Quarter turns and mirroring of an image record: every pixel buffer, the shown image and
// the X-ray shutter mask move together, and the record keeps its state as a rotation angle
// and two mirror flags, written to the suffix keys "DCM_GRD", "DCM_SPX" and "DCM_SPY" so that
// reopening the image shows it as it was left.
//
// Keys are written (the key rule) into the record's suffix and the acquisition record's in
// kModeXray or kModeManualXray with OperatingSubMode above kSubModeCrStations; otherwise into the record's own suffix
// only for an X-ray image from a grey DICOM file; otherwise only in memory.
#include "document/image_record.h"

namespace processing {

// Mirror top to bottom (y becomes height - 1 - y) / left to right; toggles the vertical /
// horizontal mirror flag and its key. The transform flag is handed to TransformAnnotations.
// 1 done; 0 the shown image could not be flipped; -1 a collage (tile count above 1); -3020
// out of memory. Nothing has changed on failure.
int FlipImageVertical(ImageRecord* record, int transformAnnotations);
int FlipImageHorizontal(ImageRecord* record, int transformAnnotations);

// Clockwise by 90, 180 or 270 degrees; the rotation angle is left to the callers. 0 done;
// -1 collage; -3020 out of memory; otherwise the imaging layer's code.
int RotateImage(ImageRecord* record, int degrees, int transformAnnotations);

// Bring the record from its stored angle to the target and write "DCM_GRD". 1 when the
// target angle was set (a stored angle other than 0, 90, 180, 270 only records the target);
// 0 when the record had it already, or when the turn failed ("Error when rotating the
// image!", the angle kept).
int RotateImageTo0(ImageRecord* record, int transformAnnotations);
int RotateImageTo90(ImageRecord* record, int transformAnnotations);
int RotateImageTo180(ImageRecord* record, int transformAnnotations);
int RotateImageTo270(ImageRecord* record, int transformAnnotations);

// Turns the record to a stored angle of 90, 180 or 270 (any other value: no turn), then mirrors
// it top to bottom and left to right as asked: how a page is brought back into the state it was
// saved or shown in.
void RestoreOrientation(ImageRecord* record, int rotation, bool verticalMirror, bool horizontalMirror,
                        int transformAnnotations);

// What the image window's turn commands call: one quarter turn counter-clockwise (32782) or
// clockwise (32784), a half turn (32783), each from the record's current angle through the
// absolute rotations above. A stored angle other than 0, 90, 180, 270 calls nothing: 0.
int RotateImageLeft(ImageRecord* record, int transformAnnotations);
int RotateImageRight(ImageRecord* record, int transformAnnotations);
int RotateImageHalf(ImageRecord* record, int transformAnnotations);

// The update rule of the rotation and mirroring commands: enabled for an image shown alone
// (tile count 1); the check mark of the command (1 or 0) by the record's angle and mirror flags.
bool GeometryCommandEnabled(const ImageRecord* record);
int GeometryCommandCheck(const ImageRecord* record, unsigned command);

}  // namespace processing
