#pragma once
// The display table of a 16-bit image: 65,536 entries from the record's display window (window
// minimum and maximum, curve type, shift, slope, VOI points, inversion word). A raw value
// indexes the table; the high byte of its entry is the 8-bit display pixel, the whole entry
// serves 16-bit users.
#include "document/image_record.h"

namespace view {

// The value range R of the record's raw values: 2^bits stored when set, else 65536 without a
// largest pixel value, else the smallest power of two (at least 2) not below the largest
// value. Never above 65536, since the raw values are 16 bits.
int DisplayValueRange(const ImageRecord* record);

// Recomputes the display table (and, while the VOI-table flag is set, the VOI table) from the
// display window; allocates the tables on first use. 1, also for an empty window (table all
// zero, window width untouched); 0 when a table cannot be allocated.
[[nodiscard]] int BuildDisplayLut(ImageRecord* record);

// The tables BuildDisplayLut fills, allocated where missing and left as they are: for a caller
// that builds them once the window is known. 0 when a table cannot be allocated.
[[nodiscard]] int AllocateDisplayTables(ImageRecord* record);

}  // namespace view
