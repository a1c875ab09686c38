/*
 * Turns a packed DIB into a 32-bit QImage and draws such images. The header and the block's size
 * are checked before a pixel is read, then the rows are decoded one by one, through the colour
 * table for up to 8 bits and directly above that.
 */
#include "controls/ui/dib_display.h"

#include <QCursor>
#include <QGuiApplication>
#include <cstdlib>

namespace controls::ui {
namespace {

// Builds the little-endian value byte by byte, so neither the host's byte order nor the alignment
// of p matters.
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

constexpr platform::DWORD BI_RGB = 0, BI_BITFIELDS = 3;

// Shows the wait cursor while a conversion runs.
class WaitCursor {
public:
    WaitCursor() {
        // Without a GUI application there is no cursor to override, and active_ keeps the
        // destructor from restoring one that was not set.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            active_ = false;
    }
    ~WaitCursor() {
        if (active_) QGuiApplication::restoreOverrideCursor();
    }

private:
    bool active_ = true;
};

}  // namespace

HBITMAP DibToDdb(const PackedDib* dib, const Palette*) {
    BITMAPINFOHEADER h;
    // Other header sizes are refused, because the colour table is read from directly behind
    // kInfoHeaderSize bytes.
    if (!GetDibHeader(dib, &h) || h.biSize != kInfoHeaderSize) return nullptr;
    const bool bitfields = h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32);
    if (h.biCompression != BI_RGB && !bitfields) return nullptr;
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
    const std::int64_t width = h.biWidth;
    // A negative height marks a top-down bitmap; its magnitude is the number of rows.
    const std::int64_t height = std::llabs(h.biHeight);
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return nullptr;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16 bytes for 15
    // used.
    const std::int64_t stride = (bits * width + 31) / 32 * 4;
    const std::size_t tableAt = kInfoHeaderSize;
    const std::size_t bitsAt = tableAt + DibColorTableSize(dib->bytes.data());
    // The first test keeps the unsigned subtraction in the second from wrapping round.
    if (dib->bytes.size() < bitsAt || static_cast<std::int64_t>(dib->bytes.size() - bitsAt) < stride * height)
        return nullptr;

    WaitCursor wait;
    const std::uint8_t* table = dib->bytes.data() + tableAt;
    const std::size_t colours = DibColorCount(dib->bytes.data());
    auto colourAt = [&](unsigned index) -> QRgb {
        // A pixel may hold an index beyond a short colour table; it turns black instead of reading
        // into the pixel data.
        if (index >= colours) return qRgb(0, 0, 0);
        const std::uint8_t* q = table + 4 * index;
        return qRgb(q[2], q[1], q[0]);
    };
    auto image = std::make_unique<QImage>(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    const bool bottomUp = h.biHeight > 0;
    for (std::int64_t y = 0; y < height; ++y) {
        // With 3 rows stored bottom-up, output row 0 comes from stored row 2.
        const std::uint8_t* row = dib->bytes.data() + bitsAt + (bottomUp ? height - 1 - y : y) * stride;
        auto* out = reinterpret_cast<QRgb*>(image->scanLine(static_cast<int>(y)));
        for (std::int64_t x = 0; x < width; ++x) {
            switch (bits) {
                // The leftmost pixel sits in the highest bit, so x = 0 shifts by 7 and x = 7 by 0.
                case 1: out[x] = colourAt((row[x / 8] >> (7 - x % 8)) & 1); break;
                case 4: out[x] = colourAt((row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F); break;
                case 8: out[x] = colourAt(row[x]); break;
                case 16: {
                    const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
                    if (bitfields) {  // 5-6-5
                        // Widens the fields to 0..255: a 5-bit 31 gives 255 and 16 gives 131.
                        out[x] = qRgb(((v >> 11) & 31) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31);
                    } else {  // 5-5-5
                        out[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                    }
                    break;
                }
                case 24: out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
                default: {
                    // The top byte is dropped; qRgb makes the pixel opaque.
                    const std::uint32_t v = U32(row + 4 * x);
                    out[x] = qRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
                    break;
                }
            }
        }
    }
    return image;
}

bool DrawBitmapAtOrigin(platform::ui::CDC* dc, int, int, const QImage* bitmap, platform::DWORD rop) {
    if (!dc || !bitmap || bitmap->isNull() || rop != SRCCOPY) return false;
    dc->DrawImage(0, 0, *bitmap);
    return true;
}

}  // namespace controls::ui
