#pragma once
// The collimation field of a raw X-ray image: the first clear rise of the mean intensity from
// each edge towards the centre. The field goes into the record's collimation corners and the
// suffix keys "ZEVO_X0" to "ZEVO_Y2".
#include "document/image_record.h"

namespace processing {

// d and e: 7 mm, and 7 mm plus 16 pixels, in pixels (40 and 56 uncalibrated).
struct CollimationMargins {
    int d = 40, e = 56;
};
CollimationMargins CollimationMarginsFor(double pixelSizeMicrometres);

// trunc((max - min) * 0.002).
int CollimationThreshold(int minimum, int maximum);

struct CollimationField {
    int left = 0, top = 0, right = 0, bottom = 0;
};

enum class CollimationResult {
    NotApplicable,  // no raw page, several pages, field known, no suffix list, no display image
    TooSmall,       // no rows or columns between the margins: nothing done
    NoRise,         // an edge without a rise before the centre: the field stays unset
    Searched,       // found, not stored (the shutter setting is off)
    Stored,
};

// Searches the field on one page of 16-bit values; false when an edge shows no rise before the
// centre. The page must have rows and columns between the margins.
bool SearchCollimationField(const std::uint16_t* page, int width, int height, const CollimationMargins& m,
                            int threshold, CollimationField* field);

// The command's work on a record: the working buffer becomes a copy of the shown 16-bit page,
// the field is searched and, with store, kept in the corners and the suffix keys. A result
// other than Stored, Searched and NotApplicable writes a protocol line.
CollimationResult DetectCollimationField(ImageRecord* record, bool store);

}  // namespace processing
