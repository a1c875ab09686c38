#pragma once
// How an image is shown: the window it is bound to, its red, green and blue display tables
// and its contrast, brightness and gamma, kept per image and applied when it is painted.
//
// The display formula, per colour channel, for a channel value v (0..255; 8-bit and smaller
// images take v from the palette, 16-bit images their high byte):
//
//   s   = (v - 127.5) * contrast + 127.5 + brightness,   clamped to 0..255
//   g   = 255 * (s / 255) ^ (1 / gamma)                   (gamma above 1 lightens)
//   out = table[round(g)]                                 (the channel's display table)
//
// contrast and gamma are factors (1.0 neutral; a gamma of 0 or below counts as 1.0, a
// negative contrast as 0), brightness an offset (0 neutral). With neutral values and identity
// tables a pixel is shown as stored.
#include <array>
#include <cstddef>
#include <cstdint>

#include "imaging/image.h"

namespace imaging {

// Display modes of a bound window.
constexpr int kDisplayOverview = 0;
constexpr int kDisplayActiveWindow = 1;
constexpr int kDisplayOtherWindow = 2;

struct DisplayParameters {
    double contrast = 1.0;
    int brightness = 0;
    double gamma = 1.0;
    std::array<std::uint8_t, 256> red = IdentityTable();
    std::array<std::uint8_t, 256> green = IdentityTable();
    std::array<std::uint8_t, 256> blue = IdentityTable();

    static constexpr std::array<std::uint8_t, 256> IdentityTable() {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
        return t;
    }
    bool IsNeutral() const;  // neutral values and identity tables
};

// The formula for one channel (0 red, 1 green, 2 blue) as a 256-entry table.
std::array<std::uint8_t, 256> DisplayChannelTable(const DisplayParameters& parameters, int channel);
// The formula without the display tables (contrast, brightness, gamma only).
std::array<std::uint8_t, 256> AdjustmentTable(double contrast, int brightness, double gamma);

// --- Per-image display state ---
// window: an opaque id of the window (the GUI's own), mode one of the kDisplay values.
int BindImageToWindow(ImageHandle image, std::uintptr_t window, int mode);
int GetBoundWindow(ImageHandle image, std::uintptr_t* window, int* mode);
// Three tables of 256 entries each.
int SetDisplayTables(ImageHandle image, const std::uint8_t* red, const std::uint8_t* green,
                     const std::uint8_t* blue);
int SetDisplayAdjustments(ImageHandle image, double contrast, int brightness, double gamma);
int GetDisplayParameters(ImageHandle image, DisplayParameters* parameters);
// Called after painting; painting reads the state afresh each time, so this only confirms
// that the image still exists (0) or not.
int RefreshDisplay(ImageHandle image);

// --- Rendering (the formula applied; used by painting, testable without a GUI) ---
// The usual table of an 8-bit picture, black to white, as 0xFFRRGGBB colours: painting
// computes its colours instead of looking them up.
constexpr std::uint32_t GreyRampColour(std::uint8_t v) { return 0xFF000000u | std::uint32_t{v} * 0x010101u; }
bool IsGreyRamp(const std::array<std::uint32_t, 256>& colours);
// The palette of a 1-, 4- or 8-bit image through the formula as 0xFFRRGGBB colours; count =
// 2^bits.
int DisplayColourTable(ImageHandle image, std::array<std::uint32_t, 256>* colours, int* count);
// The pixels of rect (inside the image) through the formula as 0xFFRRGGBB words, one output
// row per image row, top first; outStride in bytes.
int RenderDisplayRows(ImageHandle image, const Rect& rect, std::uint32_t* out,
                      std::size_t outStride);

// Burns contrast, brightness and gamma into the image (the formula without display tables):
// into the palette of palette images, into the pixels of 16- and 24-bit images.
int ApplyDisplayAdjustments(ImageHandle image, double contrast, int brightness, double gamma);

// --- Magnifier settings (process-wide) ---
constexpr int kMagnifierWidth = 0;
constexpr int kMagnifierHeight = 1;
constexpr int kMagnifierZoom = 2;
int SetMagnifierSetting(int selector, int value);
int GetMagnifierSetting(int selector, int* value);

}  // namespace imaging
