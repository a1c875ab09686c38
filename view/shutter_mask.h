#pragma once
// The X-ray shutter mask of an image: one byte per pixel, 255 where the image is shown and 0
// where it is blacked out. It comes either from the scanner's collimation polygon (the text
// "shutterPolygon") or from up to 16 parallelograms the user drew ("XSht"/"YSht"), and is
// rasterised here directly, once per image.
#include <cstdint>
#include <vector>

#include "document/image_record.h"

namespace view {

struct MaskPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// The vertices of a polygon text: decimal integers separated by ';' (empty pieces skipped,
// a piece that is no number counts as 0), taken in pairs x, y; an unpaired last number is
// dropped. At most the first maxLength characters are read.
std::vector<MaskPoint> ParseShutterPolygon(const char* text, std::size_t maxLength);

// Rasterisers into a zeroed or used mask of width x height bytes (rows top first, no
// padding). False only when memory runs out (the mask is then undefined).
//
// Polygon: its outline and its inside (alternate rule) become 255, the rest 0. Vertices may
// lie outside the image.
bool RasterisePolygonMask(const std::vector<MaskPoint>& vertices, int width, int height, std::uint8_t* mask);
// Parallelograms: every parallelogram (outline and inside) and every area they enclose
// completely become 255; what is connected to the image border outside them (4-connected)
// becomes 0. An image border covered entirely by parallelograms leaves nothing hidden.
bool RasteriseParallelogramMask(const ShutterParallelogram* parallelograms, int count, int width, int height,
                                std::uint8_t* mask);

// The branches of the mask decision, in the order they are tried.
enum class ShutterBranch { kNone, kPolygon, kParallelograms };
// Which shutter the record's next render applies, from its shutter data, the shutter display
// options, the operating mode and ControlledOperation.
ShutterBranch SelectShutterBranch(const ImageRecord* record);

// Build the record's mask for its current size from its polygon text or its parallelograms,
// replacing a mask it had. 1 when built; 0 when memory ran out, the mask is then absent.
int BuildPolygonShutterMask(ImageRecord* record);
int BuildParallelogramShutterMask(ImageRecord* record);

// The record holds a mask made for its current width and height.
bool ShutterMaskFits(const ImageRecord* record);

// The mask row by row as runs of shown pixels, so that the render maps only those and blacks
// out the rest without reading a mask byte per pixel. They are read off the mask itself, the
// one truth, once per change of it: whoever changes the mask's bytes in place calls
// ShutterMaskChanged (building or dropping a mask here does so itself).
//
// Builds the runs of the record's fitting mask unless it has them. False when there is no
// fitting mask or memory ran out.
bool BuildShutterRuns(ImageRecord* record);
void ShutterMaskChanged(ImageRecord* record);

// Row y of the runs: `count` half-open runs [runs[2i], runs[2i + 1]) of bytes 255, ascending,
// everything else 0; count -1 when the row holds other bytes and must take its mask bytes one
// by one.
struct ShutterRowRuns {
    const std::int32_t* runs = nullptr;
    int count = 0;
};
ShutterRowRuns ShutterRunsOfRow(const ImageRecord* record, int y);

}  // namespace view
