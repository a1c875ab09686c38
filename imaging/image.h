#pragma once
// Raster images behind integer handles: creation, geometry, pixels, palettes and the
// conversions the program applies to shown images.
//
// Layout: rows are kept top row first, each padded to a multiple of 4 bytes (the layout of a
// device-independent bitmap turned upside down). 1- and 4-bit rows are packed, the leftmost
// pixel in the high bits; 8-bit pixels are palette indices; 16-bit pixels are grey values in
// native byte order; 24-bit pixels are three bytes in the order blue, green, red.
//
// Every operation returns 0 or one of the negative codes below; a handle of 0 or below is
// never valid. The handle table is safe to use from several threads; one image should be
// changed by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace imaging {

using ImageHandle = std::int32_t;

constexpr int kOk = 0;
constexpr int kErrorInvalidHandle = -4001;
constexpr int kErrorArgument = -4002;        // a rectangle, size, index or code out of range
constexpr int kErrorNoMemory = -4003;        // also an image larger than kMaxImageBytes
constexpr int kErrorUnsupportedDepth = -4004;  // the operation or format refuses this depth
constexpr int kErrorOpenFile = -4005;
constexpr int kErrorCorruptData = -4006;     // truncated or damaged file data
constexpr int kErrorUnknownFormat = -4007;
constexpr int kErrorWriteFile = -4008;
constexpr int kErrorNoSuchPage = -4009;
constexpr int kErrorNoClipboardImage = -4010;

// Damaged headers must not make us reserve absurd amounts of memory.
constexpr int kMaxDimension = 100000;
constexpr std::size_t kMaxImageBytes = std::size_t{1} << 30;

// Inclusive on all four sides: the whole image is (0, 0, width - 1, height - 1).
struct Rect {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    bool operator==(const Rect&) const = default;
};

struct PaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const PaletteEntry&) const = default;
};

// One pixel as read: value is the palette index (1 to 8 bits) or the grey value (16 bits);
// red, green and blue are its colour (through the palette; the high byte for 16 bits).
struct PixelValue {
    std::uint16_t value = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Direct access to the rows. `keep` holds the storage alive: the pointer stays usable after
// the image is deleted or an operation replaced its rows, it then just no longer shows.
struct ImageBits {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::size_t stride = 0;  // bytes from one row to the next
    std::shared_ptr<std::uint8_t> keep;
    std::uint8_t* Row(int y) const { return data + stride * static_cast<std::size_t>(y); }
};

// Resolution as a fraction per unit: 1 no unit, 2 per metre, 3 per inch, 4 per centimetre,
// 5 per ten inches, 6 per ten centimetres. A new image has 0/1 with unit 1.
struct Resolution {
    std::int32_t xNumerator = 0;
    std::int32_t xDenominator = 1;
    std::int32_t yNumerator = 0;
    std::int32_t yDenominator = 1;
    int unit = 1;
    bool operator==(const Resolution&) const = default;
};

// --- Handles ---
// bitsPerPixel 1, 4, 8, 16 or 24; pixels start at 0; palettes start as a grey ramp
// (1 bit: black, white).
int CreateImage(int width, int height, int bitsPerPixel, ImageHandle* out);
// The same for a caller that writes every pixel of every row before anyone reads the image:
// only the padding at the end of each row starts at 0, so a large image costs no clearing pass.
int CreateImageToFill(int width, int height, int bitsPerPixel, ImageHandle* out);
// A new image with the same pixels, palette and resolution (display state starts afresh).
int DuplicateImage(ImageHandle source, ImageHandle* out);
int DeleteImage(ImageHandle image);
bool IsValidImage(ImageHandle image);

// --- Geometry ---
int GetImageSize(ImageHandle image, int* width, int* height, int* bitsPerPixel);
// The part of the image that is shown and where it is shown; both start as the whole image
// and are kept as set (painting clips the image rectangle to the image).
int GetImageRect(ImageHandle image, Rect* rect);
int SetImageRect(ImageHandle image, const Rect& rect);
int GetDeviceRect(ImageHandle image, Rect* rect);
int SetDeviceRect(ImageHandle image, const Rect& rect);

// --- Pixels ---
int GetImageBits(ImageHandle image, ImageBits* bits);
// Rectangles inside the image; the buffer holds the rectangle's rows top first without
// padding: one byte per pixel up to 8 bits (unpacked indices), two for 16, three for 24.
int ReadPixelRect(ImageHandle image, const Rect& rect, void* buffer);
int WritePixelRect(ImageHandle image, const Rect& rect, const void* buffer);
int ReadPixel(ImageHandle image, int x, int y, PixelValue* pixel);

// --- Palettes (images of 1, 4 and 8 bits; index below 2^bits) ---
int GetPaletteEntry(ImageHandle image, int index, PaletteEntry* entry);
int SetPaletteEntry(ImageHandle image, int index, const PaletteEntry& entry);
int SetGreyPalette(ImageHandle image);
// Grey: 16-bit images, and palette images whose every entry has equal red, green and blue.
bool IsGreyImage(ImageHandle image);

// --- Conversions, in place ---
// To 8-bit grey with a grey ramp; luminance 0.299 R + 0.587 G + 0.114 B, 16-bit: high byte.
int ConvertToGrey(ImageHandle image);
// To 24 bits through the palette (16-bit: the high byte as grey).
int PromoteTo24(ImageHandle image);
// Swaps red and blue of 24-bit pixels, or of the palette entries.
int ExchangeRedBlue(ImageHandle image);
// Pixel values become their complement (index 255 - v for 8 bits, 65535 - v for 16); the
// palette stays.
int InvertImage(ImageHandle image);
// target(x + i, y + j) = max(0, target - source(rect.left + i, rect.top + j)) where both
// exist; both images of the same depth, 8, 16 or 24 bits (8 bits: on the indices).
int SubtractImage(ImageHandle target, int x, int y, ImageHandle source, const Rect& sourceRect);
// Keeps the rectangle; the image rectangle becomes the whole new image.
int CropImage(ImageHandle image, const Rect& rect);
// Bilinear for grey and 24-bit images, nearest neighbour for coloured palette images and
// 1/4-bit images; the image rectangle becomes the whole new image.
int ResizeImage(ImageHandle image, int width, int height);
// DuplicateImage followed by ResizeImage, without the copy at the old size.
int ResizedDuplicate(ImageHandle source, int width, int height, ImageHandle* out);

// --- Resolution ---
int GetResolution(ImageHandle image, Resolution* resolution);
int SetResolution(ImageHandle image, const Resolution& resolution);
// The resolution in pixels per metre, rounded; 0 without a unit or value.
long PixelsPerMetre(const Resolution& resolution, bool horizontal);

}  // namespace imaging
