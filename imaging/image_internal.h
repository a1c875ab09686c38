#pragma once
// The image object behind a handle, shared by the operations and the codecs of this folder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "imaging/image.h"
#include "imaging/image_display.h"

namespace imaging::detail {

struct Image {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::size_t stride = 0;
    std::shared_ptr<std::uint8_t> pixels;
    std::array<PaletteEntry, 256> palette{};
    Resolution resolution;
    Rect imageRect;
    Rect deviceRect;
    DisplayParameters display;
    std::uintptr_t window = 0;
    int windowMode = 0;

    std::uint8_t* Row(int y) const { return pixels.get() + stride * static_cast<std::size_t>(y); }
    int PaletteSize() const { return bits <= 8 ? 1 << bits : 0; }
};

using ImagePtr = std::shared_ptr<Image>;

inline std::size_t StrideFor(int width, int bits) {
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32) * 4;
}

// A fresh image: zeroed pixels, grey palette, whole-image rectangles. kOk, kErrorArgument for
// an unsupported depth or size, kErrorNoMemory.
int NewImage(int width, int height, int bits, ImagePtr* out);
// The same with the pixel memory left as it comes, for a reader that writes every byte of
// every row (the padding at the end of a row included) before anyone sees the image.
int NewImageUncleared(int width, int height, int bits, ImagePtr* out);
// Tests: the widest vectors the bilinear resize may use where the processor has them: 512, 256
// or 0 bits (the plain path).
void LimitResizeVectors(int widestBits);
// Puts an image into the table; the new handle, or 0 when the table is exhausted.
ImageHandle Register(ImagePtr image);
// The image of a handle (null when not valid).
ImagePtr Lookup(ImageHandle handle);
// Puts new pixels into an existing handle's image (in-place operations).
void ReplacePixels(Image& target, Image&& source);

void SetGreyRamp(Image& image);
bool PaletteIsGrey(const Image& image);     // every entry red == green == blue
bool PaletteIsRamp(const Image& image);     // entry i is the grey of i on the depth's scale

// Unpacked palette index of pixel x of a 1-, 4- or 8-bit row.
inline int IndexAt(const std::uint8_t* row, int x, int bits) {
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}
inline void SetIndexAt(std::uint8_t* row, int x, int bits, int value) {
    switch (bits) {
    case 1: {
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        if (value & 1) row[x >> 3] |= mask; else row[x >> 3] &= static_cast<std::uint8_t>(~mask);
        break;
    }
    case 4:
        if (x & 1) row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (value & 0x0F));
        else row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | ((value & 0x0F) << 4));
        break;
    default: row[x] = static_cast<std::uint8_t>(value);
    }
}

inline std::uint16_t Sample16(const std::uint8_t* row, int x) {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
}
inline void SetSample16(std::uint8_t* row, int x, std::uint16_t v) { std::memcpy(row + 2 * x, &v, 2); }

inline std::uint8_t Luminance(int red, int green, int blue) {
    return static_cast<std::uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

// The colour of pixel x of row y, whatever the depth.
inline PaletteEntry ColourAt(const Image& image, const std::uint8_t* row, int x) {
    switch (image.bits) {
    case 24: return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    case 16: {
        const auto g = static_cast<std::uint8_t>(Sample16(row, x) >> 8);
        return {g, g, g};
    }
    default: return image.palette[IndexAt(row, x, image.bits)];
    }
}

}  // namespace imaging::detail
