#pragma once
// The X-ray shutter editor's rules without windows: when the editor may run and which of its
// two kinds it runs, the corner layouts of the parallelograms and of the collimation field,
// their clamps, the shutter choice's offer and the keys the editor writes.
#include <cstdint>

#include "document/image_record.h"

namespace view {

// The answers of the shutter choice (the pressed button's id).
enum : int { kShutterAdd = 1, kShutterCancel = 2, kShutterChange = 1660, kShutterDelete = 1409 };

// constancyTest: the current acquisition's organ program runs a constancy test (its callers
// read the flag, which lives on a later floor).

// The enabling of 32891 for the record (null: disabled).
bool ShutterEditEnabled(const ImageRecord* record, bool constancyTest);

// The collimation field counts as present: every corner set and no constancy test.
bool CollimationFieldPresent(const ImageRecord* record, bool constancyTest);

// The editor edits the collimation field (else the parallelograms).
bool EditsCollimationField(const ImageRecord* record, bool constancyTest);

// The shutter choice offers "Add".
bool ShutterChoiceOffersAdd();

// Screen and image coordinates: screen = (image - origin) * s, image = screen / s + origin,
// both truncated; a scale of 0 or below counts as 1.
int ShutterScreenCoordinate(int image, int origin, double scale);
int ShutterImageCoordinate(int screen, int origin, double scale);

// Stores the rectangle (image pixels, any corner order) into the parallelogram slot as
// p0 = (left, top), p1 = (right, top), p2 = (right, bottom), x clamped to 1 .. width - 2 and y
// to 1 .. height - 2. False (nothing stored) for a slot outside 0 .. 15.
bool StoreShutterRectangle(ImageRecord* record, int slot, int x0, int y0, int x1, int y1);

// All 16 slots zeroed.
void ClearShutterRectangles(ImageRecord* record);

// The collimation field as the rectangle enclosing its three corners.
struct FieldRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
FieldRect CollimationRect(const ImageRecord* record);
// Stores the rectangle as X0/Y0 = (left, top), X1/Y1 = (right, top), X2/Y2 = (left, bottom),
// clamped to 0 .. width - 1 and 0 .. height - 1.
void StoreCollimationRect(ImageRecord* record, FieldRect rect);
// X0 = 4, Y0 = 4, X1 = width - 4, Y1 = 4, X2 = 4, Y2 = height - 4; marked valid.
void SetDefaultCollimationField(ImageRecord* record);

// "ZEVO_X0" .. "ZEVO_Y2" as "%u" (an absent corner -1 is "4294967295").
void WriteCollimationKeys(ImageRecord* record);

// What a press at (x, y) (screen) grabs of the field drawn at rect (screen): corners first,
// then the edges; kGrabNone when nothing is within 20 pixels.
enum FieldGrab { kGrabNone, kGrabTopLeft, kGrabTopRight, kGrabBottomLeft, kGrabBottomRight,
                 kGrabLeft, kGrabRight, kGrabTop, kGrabBottom };
FieldGrab FieldGrabAt(const FieldRect& screen, int x, int y);
// Moves the grabbed corner or edge to (x, y); an edge only while it stays on its side of the
// opposite one.
void DragField(FieldRect* screen, FieldGrab grab, int x, int y);

// Every open document with a raw buffer and a valid image: display image rebuilt, views
// repainted.
void RefreshRawImageDisplays();

}  // namespace view
