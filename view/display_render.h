#pragma once
// The shown image of a record: the 8- or 24-bit plane copied in, or the 16-bit raw page mapped
// through the display table under the X-ray shutter mask. Every subsystem that changed pixels
// or window settings of a record calls BuildDisplayLut and then UpdateDisplayImage and reads
// their results, or ShowChangedWindow where it has no failure path of its own.
#include <cstdint>

#include "document/image_record.h"

namespace view {

inline constexpr int kRenderOk = 0;
inline constexpr int kRenderNotValid = -1;          // no usable display image, table or raw buffer
inline constexpr int kRenderNoMemory = -1000;
inline constexpr int kRenderNoStagingMemory = -3020;

// Copies the record's planes into the display image, renders its 16-bit data, marks the
// display changed and spreads the window to the other open images when linked windowing
// applies. 0, or -1 (display image not valid, or no display table), -3020 or -1000.
[[nodiscard]] int UpdateDisplayImage(ImageRecord* record);

// The same without spreading the window; 0 at once while SuspendArrangement is set.
[[nodiscard]] int RefreshDisplayImage(ImageRecord* record);

// Maps the raw page (or the processed buffer) through the display table into the display
// image, blacking out what the shutter hides, and stores the window in the suffix.
// 0, -1 (no display table, no raw buffer or no usable display image), -1000.
[[nodiscard]] int RenderDisplayImage(ImageRecord* record);

// For a command that changed the pixels (ShowChangedPixels) or the window (ShowChangedWindow:
// the display table first) of a shown record and has no failure path of its own. When the table
// or the shown image cannot be made, the window keeps what it showed and the protocol names the
// image and the failure; a record without a shown image has nothing to keep.
void ShowChangedPixels(ImageRecord* record);
void ShowChangedWindow(ImageRecord* record);

// The shown byte of each display table entry, kDisplayTableEntries of them.
void DisplayHighBytes(const std::uint16_t* table, std::uint8_t* highBytes);
// n raw values through those bytes into a row of the display image, as the render maps them.
void MapRawRow(const std::uint16_t* source, const std::uint8_t* highBytes, std::uint8_t* out, int n);

// Rows of raw values through a table's shown bytes, as MapRawRow; where the record's window is
// linear and the image large, the bytes are worked out instead of looked up, wherever that gives
// the table's every byte (checked once, each value through the arithmetic).
class ShownByteMapper {
public:
    // highBytes: kDisplayTableEntries bytes as DisplayHighBytes writes them; padded: readable for
    // kShownBytesPad more. record, pixels: the window and the size of the image to be mapped.
    ShownByteMapper(const std::uint8_t* highBytes, bool padded, const ImageRecord* record = nullptr,
                    std::int64_t pixels = 0);
    // ahead > 0: the source that many samples on is fetched meanwhile (rows read from memory).
    void operator()(const std::uint16_t* source, std::uint8_t* out, int n, int ahead = 0) const;

private:
    const std::uint8_t* table_;
    bool padded_;
    bool linear_ = false;
    float slope_ = 0, offset_ = 0, top_ = 0;
    std::uint8_t flip_ = 0;
};
// What a padded table of shown bytes carries past its last entry, so that a gather may read a
// whole word at any entry.
inline constexpr int kShownBytesPad = 4;
// True when the render maps every pixel of the page through the table alone: one tile, no
// processed buffer, no shutter.
bool RendersWithoutShutter(const ImageRecord* record);
// What UpdateDisplayImage does besides the mapping, for a page that its reader already mapped
// through the record's current table: status, window keys, acquisition record, linked window.
[[nodiscard]] int FinishMappedDisplayImage(ImageRecord* record);
// The opening marks the shown image it leaves rendered; the view's first update then maps the
// page again only when the table, the window or the pixels changed meanwhile. Take answers
// once: true when record is the one marked and none of those changed.
void MarkShownImageCurrent(const ImageRecord* record);
bool TakeShownImageCurrent(const ImageRecord* record);
// Copies the current document's window to every other open document and repaints them, while
// synchronised browsing, the mammography mode and the all-mammography arrangement are on.
void ApplyLinkedWindow();

}  // namespace view
