/*
 * Rebuilds a difference image from the display images of two linked documents. The sources are
 * checked first, then the offset is limited, and only then is the old result replaced by a copy of
 * the first image from which the second is subtracted.
 */
#include "view/deviation_image.h"

#include <algorithm>

#include "document/kolvan32_doc.h"

namespace view {

int UpdateDeviationImage(ImageRecord* record) {
    if (!record || !record->deviationImage || !record->firstLinkedDocument || !record->secondLinkedDocument) return 0;
    const ImageRecord& first = record->firstLinkedDocument->record;
    const ImageRecord& second = record->secondLinkedDocument->record;
    if (!imaging::IsGreyImage(first.displayImage) || !imaging::IsGreyImage(second.displayImage)) return 0;
    int w1 = 0, h1 = 0, b1 = 0, w2 = 0, h2 = 0, b2 = 0;
    if (imaging::GetImageSize(first.displayImage, &w1, &h1, &b1) != imaging::kOk ||
        imaging::GetImageSize(second.displayImage, &w2, &h2, &b2) != imaging::kOk)
        return 0;

    int& dx = record->deviationOffsetX;
    int& dy = record->deviationOffsetY;
    // At least one column must overlap: widths 100 and 80 allow -79 to 99. dx is a reference, so
    // the limited value stays in the record.
    dx = dx < 0 ? std::max(dx, -(w2 - 1)) : std::min(dx, w1 - 1);
    dy = dy < 0 ? std::max(dy, -(h2 - 1)) : std::min(dy, h1 - 1);
    // A negative offset skips the second image's start: -30 reads from column 30 and places it at
    // 0.
    const imaging::Rect read{dx < 0 ? -dx : 0, dy < 0 ? -dy : 0, w2 - 1, h2 - 1};
    const int placeX = dx < 0 ? 0 : dx;
    const int placeY = dy < 0 ? 0 : dy;
    if (b1 != b2) return 0;

    if (imaging::IsValidImage(record->displayImage)) imaging::DeleteImage(record->displayImage);
    record->displayImage = 0;
    imaging::ImageHandle result = 0;
    if (imaging::DuplicateImage(first.displayImage, &result) != imaging::kOk) return 0;
    record->displayImage = result;
    if (imaging::SubtractImage(result, placeX, placeY, second.displayImage, read) != imaging::kOk) return 0;
    if (record->negative && imaging::InvertImage(result) != imaging::kOk) return 0;
    return 1;
}

}  // namespace view
