#pragma once
// The raw values under a rectangle of an image, written as a text table into the program's
// "export" folder for statistics programs: one line per row, top row first, each value as
// "%u" in double quotes, separated by commas, CR LF line ends and one empty line at the end.
#include <functional>
#include <string>

#include "document/image_record.h"

namespace view {

// The section's corners in image pixels, inclusive, ordered and inside the image.
struct SectionRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Asks for a name (false: the user cancelled) and writes the section under it, asking again as
// long as the name is empty or not a plain name ("No filename!"), the user keeps an existing
// file or a file cannot be opened, and the user does not give up. The table goes through a
// temporary file that takes the name at the end, so that a failure leaves no half table and an
// existing file as it was. True when written; false when the tool is to end.
bool WriteSectionFile(const ImageRecord* record, const SectionRect& section,
                      const std::function<bool(std::string* name)>& askName);

}  // namespace view
