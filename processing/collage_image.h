#pragma once
// The collage image of a multi-page image file for the view's single and collage presentation.
#include "document/image_record.h"

namespace processing {

// With a tile count of 1 reloads page 1 of the image file into the display image; with more
// tiles builds one 24-bit image of all pages side by side. 0 success, -1 failure or nothing to
// do, -1000 no memory.
int BuildCollageImage(ImageRecord* record);

}  // namespace processing
