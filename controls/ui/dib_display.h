#pragma once
// Display bitmaps made from packed device-independent bitmaps (controls/dib_file.h), and their
// transfer onto a device context.
#include <QImage>
#include <memory>

#include "controls/dib_file.h"
#include "platform/ui/dc.h"

namespace controls::ui {

// A bitmap of the screen.
using HBITMAP = std::unique_ptr<QImage>;

// Raster operations of DrawBitmapAtOrigin.
inline constexpr platform::DWORD SRCCOPY = 0x00CC0020;

// The display bitmap of a packed DIB (uncompressed, 1, 4, 8, 16, 24 or 32 bits per pixel,
// bottom-up or top-down), or null when the block is null or its bits cannot be read. The
// palette matters only for palette displays; the wait cursor shows meanwhile.
HBITMAP DibToDdb(const PackedDib* dib, const Palette* palette);

// Copies the whole bitmap to (0, 0) of the device context (x and y are not used); false when
// either is missing or the raster operation is not SRCCOPY.
bool DrawBitmapAtOrigin(platform::ui::CDC* dc, int x, int y, const QImage* bitmap, platform::DWORD rop);

}  // namespace controls::ui
