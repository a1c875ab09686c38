/*
 * Flips and quarter-turns pixels by copying them from a source into a separate destination, never
 * in place. Both the image functions and the plain buffer functions reduce their request to one
 * move number, 0 to 4. Move clips the row range and picks a pixel type by byte width, and
 * MoveTyped then picks the loop. Images go through MoveImage, which fills a new image and swaps it
 * in under the same handle; pixels narrower than a byte are moved there one index at a time.
 */
#include "imaging/image_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/image_internal.h"

namespace imaging {
namespace {

// Three single bytes have alignment 1 and no padding, so indexing a Pixel3 pointer steps exactly 3
// bytes, at any address.
struct Pixel3 {
    std::uint8_t b[3];
};

// Tiles keep both the rows read and the columns written in the cache during a quarter turn.
constexpr int kTurnTile = 64;

// Strides count bytes, so the offset is added before the cast to T. It is computed in size_t,
// since stride times row could exceed an int.
template <typename T>
const T* SourceRow(const std::uint8_t* base, std::size_t stride, int y) {
    return reinterpret_cast<const T*>(base + stride * static_cast<std::size_t>(y));
}
template <typename T>
T* DestinationRow(std::uint8_t* base, std::size_t stride, int y) {
    return reinterpret_cast<T*>(base + stride * static_cast<std::size_t>(y));
}

// With down set, rows are reversed as well as columns, which makes a half turn; without it, this
// is the left-right flip.
template <typename T>
void MirrorRows(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, int w, int h, bool down,
                int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const T* in = SourceRow<T>(src, ss, y);
        T* out = DestinationRow<T>(dst, ds, down ? h - 1 - y : y);
        for (int x = 0, r = w - 1; x < w; ++x, --r) out[r] = in[x];
    }
}

// The full height h places the columns, not y1, so separate row ranges fill separate columns of
// the same destination rows. With h = 200, a clockwise turn of rows 0 to 63 fills columns 136 to
// 199.
template <typename T>
void QuarterTurn(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, int w, int h, bool clockwise,
                 int y0, int y1) {
    for (int yb = y0; yb < y1; yb += kTurnTile) {
        const int ye = std::min(y1, yb + kTurnTile);
        for (int xb = 0; xb < w; xb += kTurnTile) {
            const int xe = std::min(w, xb + kTurnTile);
            for (int x = xb; x < xe; ++x) {
                if (clockwise) {
                    // (x, y) to column h - 1 - y of row x.
                    T* out = DestinationRow<T>(dst, ds, x) + (h - 1);
                    for (int y = yb; y < ye; ++y) out[-y] = SourceRow<T>(src, ss, y)[x];
                } else {
                    // (x, y) to column y of row w - 1 - x.
                    T* out = DestinationRow<T>(dst, ds, w - 1 - x);
                    for (int y = yb; y < ye; ++y) out[y] = SourceRow<T>(src, ss, y)[x];
                }
            }
        }
    }
}

// One move of whole pixels of `bytes` bytes between strided buffers: 0 top-bottom flip,
// 1 to 3 quarter turns, 4 left-right flip.
template <typename T>
void MoveTyped(const std::uint8_t* src, std::size_t ss, std::uint8_t* dst, std::size_t ds, int w, int h, int move,
               int y0, int y1) {
    switch (move) {
        case 0:
            for (int y = y0; y < y1; ++y)
                std::memcpy(DestinationRow<T>(dst, ds, h - 1 - y), SourceRow<T>(src, ss, y), sizeof(T) * static_cast<std::size_t>(w));
            break;
        case 1: QuarterTurn<T>(src, ss, dst, ds, w, h, true, y0, y1); break;
        case 2: MirrorRows<T>(src, ss, dst, ds, w, h, true, y0, y1); break;
        case 3: QuarterTurn<T>(src, ss, dst, ds, w, h, false, y0, y1); break;
        case 4: MirrorRows<T>(src, ss, dst, ds, w, h, false, y0, y1); break;
        default: break;
    }
}

// Rows outside 0 to h - 1 are clipped, and the y0 >= y1 test then also covers a height of zero or
// less. Other pixel widths than 1 to 4 bytes move nothing.
void Move(const void* source, std::size_t ss, void* destination, std::size_t ds, int w, int h, int bytes, int move,
          int y0, int y1) {
    y0 = std::max(0, y0);
    y1 = std::min(h, y1);
    if (!source || !destination || w <= 0 || y0 >= y1) return;
    const auto* s = static_cast<const std::uint8_t*>(source);
    auto* d = static_cast<std::uint8_t*>(destination);
    switch (bytes) {
        case 1: MoveTyped<std::uint8_t>(s, ss, d, ds, w, h, move, y0, y1); break;
        case 2: MoveTyped<std::uint16_t>(s, ss, d, ds, w, h, move, y0, y1); break;
        case 3: MoveTyped<Pixel3>(s, ss, d, ds, w, h, move, y0, y1); break;
        case 4: MoveTyped<std::uint32_t>(s, ss, d, ds, w, h, move, y0, y1); break;
        default: break;
    }
}

// The move on an image of any depth into a new image that then takes its place.
int MoveImage(ImageHandle image, int move) {
    detail::ImagePtr p = detail::Lookup(image);
    if (!p) return kErrorInvalidHandle;
    const bool swaps = move == 1 || move == 3;
    const int w = p->width, h = p->height;
    detail::ImagePtr out;
    // A failure here returns before the original has been touched.
    if (int rc = detail::NewImage(swaps ? h : w, swaps ? w : h, p->bits, &out); rc != kOk) return rc;
    if (p->bits >= 8) {
        Move(p->pixels.get(), p->stride, out->pixels.get(), out->stride, w, h, p->bits / 8, move, 0, h);
    } else {
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = p->Row(y);
            for (int x = 0; x < w; ++x) {
                int tx = x, ty = y;
                // In a 10 x 4 image, pixel (7, 1) goes to column 2 of row 7 for move 1, and to
                // column 1 of row 2 for move 3.
                switch (move) {
                    case 0: ty = h - 1 - y; break;
                    case 1: tx = h - 1 - y; ty = x; break;
                    case 2: tx = w - 1 - x; ty = h - 1 - y; break;
                    case 3: tx = y; ty = w - 1 - x; break;
                    default: tx = w - 1 - x; break;
                }
                detail::SetIndexAt(out->Row(ty), tx, p->bits, detail::IndexAt(row, x, p->bits));
            }
        }
    }
    out->palette = p->palette;
    // Read before the pixels are replaced, and put back unchanged when width and height did not
    // trade places.
    const Rect kept = p->imageRect;
    detail::ReplacePixels(*p, std::move(*out));
    if (!swaps) p->imageRect = kept;
    return kOk;
}

}  // namespace

int FlipImageTopBottom(ImageHandle image) { return MoveImage(image, 0); }
int FlipImageLeftRight(ImageHandle image) { return MoveImage(image, 4); }

int RotateImageQuarterTurns(ImageHandle image, int quarterTurns) {
    // The count is passed on as the move number, where 0 and 4 would mean flips.
    if (quarterTurns < 1 || quarterTurns > 3) return kErrorArgument;
    return MoveImage(image, quarterTurns);
}

void FlipPixelsTopBottom(const void* source, void* destination, int w, int h, int bytes, int firstRow, int lastRow) {
    const std::size_t stride = static_cast<std::size_t>(w) * bytes;
    Move(source, stride, destination, stride, w, h, bytes, 0, firstRow, lastRow);
}

void FlipPixelsLeftRight(const void* source, void* destination, int w, int h, int bytes, int firstRow, int lastRow) {
    const std::size_t stride = static_cast<std::size_t>(w) * bytes;
    Move(source, stride, destination, stride, w, h, bytes, 4, firstRow, lastRow);
}

void TurnPixels(const void* source, void* destination, int w, int h, int bytes, int quarterTurns, int firstRow,
                int lastRow) {
    if (quarterTurns < 1 || quarterTurns > 3) return;
    const std::size_t ss = static_cast<std::size_t>(w) * bytes;
    // A quarter turn's destination rows hold h pixels: 300 x 200 at 3 bytes reads rows of 900
    // bytes and writes rows of 600.
    const std::size_t ds = static_cast<std::size_t>(quarterTurns == 2 ? w : h) * bytes;
    Move(source, ss, destination, ds, w, h, bytes, quarterTurns, firstRow, lastRow);
}

}  // namespace imaging
