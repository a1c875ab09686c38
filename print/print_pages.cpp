/*
 * Deletes and counts the composed pages of one global table; a slot without a valid image is
 * passed over, so gaps are allowed.
 */
#include "print/print_pages.h"

namespace print {

imaging::ImageHandle PrintPageTable[kPrintPageCount] = {};

void DeletePrintPages() {
    for (imaging::ImageHandle& page : PrintPageTable) {
        if (imaging::IsValidImage(page)) imaging::DeleteImage(page);
        page = 0;
    }
}

int PrintPageCount() {
    int n = 0;
    for (imaging::ImageHandle page : PrintPageTable)
        if (imaging::IsValidImage(page)) ++n;
    return n;
}

}  // namespace print
