#pragma once
// Values and rules of opening a file into an image document.
#include "document/image_record.h"

namespace opening {

// Set when an opening handed a tomography image to the partner program (command 33112);
// cleared by the openings by file kind and of raw images.
extern int HandOverPending;

// The source flags from "T-Quelle" and "T-Geraet" of the record's suffix list. The prefix rule
// compares each word over its own length, the exact rule over ten characters.
void ClassifySource(ImageRecord* record, bool exact);

// Columns and rows of the collage of the pages: configured column count (0 automatic).
void CollageLayout(int configuredColumns, int pages, int* columns, int* rows);

// The kind of the table of open documents for the record.
int DocumentKind(const ImageRecord& record);

}  // namespace opening
