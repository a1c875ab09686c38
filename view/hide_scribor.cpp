/*
 * Overwrites the border of a record's pixel buffers with zeros in place, so the covered values are
 * lost from those buffers.
 */
#include "view/hide_scribor.h"

#include <algorithm>
#include <cstddef>

#include "document/image_record.h"

namespace view {

void BlankScriborFrame(std::uint16_t* values, int width, int height) {
    if (!values || width < 1 || height < 1) return;
    const int band = kScriborBand;
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) {
        std::uint16_t* row = values + static_cast<std::size_t>(y) * w;
        // With height 100, rows 0 to 23 and 76 to 99 are cleared whole; the rows between lose only
        // their two ends.
        if (y < band || y >= height - band) {
            std::fill(row, row + w, std::uint16_t{0});
            continue;
        }
        std::fill(row, row + std::min(band, width), std::uint16_t{0});
        // The max keeps the start inside the row when the image is narrower than the band.
        std::fill(row + std::max(0, width - band), row + w, std::uint16_t{0});
    }
}

void HideScribor(ImageRecord* record) {
    if (!record) return;
    record->place[0] = '\0';
    BlankScriborFrame(record->rawBuffer, record->width, record->height);
    BlankScriborFrame(record->processedBuffer, record->width, record->height);
    record->scriborHidden = 1;
}

}  // namespace view
