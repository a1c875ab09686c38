#pragma once
// The composed print pages: 1,024 image handles, filled by the image selection and sent and
// emptied by the print commands. A slot is a page while its handle is valid.
#include "imaging/image.h"

namespace print {

inline constexpr int kPrintPageCount = 1024;
extern imaging::ImageHandle PrintPageTable[kPrintPageCount];

// Deletes every valid page; the slots become 0.
void DeletePrintPages();
// The number of slots that hold a valid page.
int PrintPageCount();

}  // namespace print
