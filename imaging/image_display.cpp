/*
 * Turns stored pixels into 0xFFRRGGBB colours under display parameters kept with the image.
 * Setters find the image by handle and write its display state; rendering reads that state anew,
 * builds a 256-entry table per colour channel and passes palette entries or pixels through them.
 * Adjust holds the arithmetic, AdjustmentTable samples it for byte values, and DisplayChannelTable
 * puts the image's own channel table on top. ApplyDisplayAdjustments writes adjusted values into
 * the image instead. The magnifier settings stand apart, shared by the whole process.
 */
#include "imaging/image_display.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include "imaging/image_internal.h"

namespace imaging {
namespace {

using detail::ImagePtr;
using detail::Lookup;

// The formula before the display table, on the continuous 0..255 scale.
double Adjust(double v, double contrast, int brightness, double gamma) {
    if (contrast < 0) contrast = 0;
    // Written as a negated comparison so that NaN, which fails any ordering test, also becomes
    // 1.0.
    if (!(gamma > 0)) gamma = 1.0;
    // Contrast turns about 127.5, the middle of the scale. With contrast 2 and brightness 10, v =
    // 100 gives -27.5 * 2 + 137.5 = 82.5, while v = 200 gives 282.5 and is clamped to 255.
    double s = (v - 127.5) * contrast + 127.5 + brightness;
    s = std::clamp(s, 0.0, 255.0);
    return gamma == 1.0 ? s : 255.0 * std::pow(s / 255.0, 1.0 / gamma);
}

// Rounds to nearest with halves away from zero, so 72.5 becomes 73; a plain cast would cut it to
// 72.
std::uint8_t ToByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

std::uint32_t Rgb32(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

// The shown part of an 8-bit picture is painted through these on every repaint of a view.
// The grey ramp is computed, which vectorises (twice as wide where the processor has AVX2: a
// page step writes a view's worth of it); any other table is looked up in plain loads and
// stores: the vectorised form gcc makes of a table look-up packs lanes one by one and runs
// slower.
[[gnu::target_clones("avx2", "default")]] void GreyRampRow(const std::uint8_t* in, std::uint32_t* out, int n) {
    for (int x = 0; x < n; ++x) out[x] = GreyRampColour(in[x]);
}

__attribute__((optimize("no-tree-vectorize"))) void LookUpRow(const std::uint8_t* in, std::uint32_t* out, int n,
                                                               const std::array<std::uint32_t, 256>& table) {
    for (int x = 0; x < n; ++x) out[x] = table[in[x]];
}

struct ChannelTables {
    std::array<std::uint8_t, 256> r, g, b;
    explicit ChannelTables(const DisplayParameters& p)
        : r(DisplayChannelTable(p, 0)), g(DisplayChannelTable(p, 1)), b(DisplayChannelTable(p, 2)) {}
    std::uint32_t Colour(const PaletteEntry& e) const { return Rgb32(r[e.red], g[e.green], b[e.blue]); }
};

// Indexed by the kMagnifier selectors, so the initial values are width 200, height 200 and zoom 2.
// A new selector needs a slot here and a wider range check in both accessors.
std::atomic<int> magnifier[3] = {200, 200, 2};

}  // namespace

bool DisplayParameters::IsNeutral() const {
    constexpr auto identity = IdentityTable();
    // The comparisons are exact and on the raw values: a gamma of 0 displays like 1.0 but still
    // counts as not neutral.
    return contrast == 1.0 && brightness == 0 && gamma == 1.0 && red == identity && green == identity &&
           blue == identity;
}

std::array<std::uint8_t, 256> AdjustmentTable(double contrast, int brightness, double gamma) {
    // Every paint asks for the table of each channel, nearly always with the same adjustments.
    struct Kept {
        double contrast, gamma;
        int brightness;
        std::array<std::uint8_t, 256> table;
    };
    // One entry per thread, so no lock is needed. Alternating between two sets of adjustments on
    // one thread recomputes the table at each change.
    thread_local std::optional<Kept> kept;
    if (kept && kept->contrast == contrast && kept->brightness == brightness && kept->gamma == gamma)
        return kept->table;
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = ToByte(Adjust(v, contrast, brightness, gamma));
    kept = Kept{contrast, gamma, brightness, t};
    return t;
}

std::array<std::uint8_t, 256> DisplayChannelTable(const DisplayParameters& p, int channel) {
    const auto& table = channel == 0 ? p.red : channel == 1 ? p.green : p.blue;
    const auto adjust = AdjustmentTable(p.contrast, p.brightness, p.gamma);
    std::array<std::uint8_t, 256> t{};
    // The adjustment comes first and its rounded result indexes the channel table. With brightness
    // 10 and otherwise neutral values, v = 50 reads table[60], not table[50] + 10.
    for (int v = 0; v < 256; ++v) t[v] = table[adjust[v]];
    return t;
}

int BindImageToWindow(ImageHandle image, std::uintptr_t window, int mode) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (mode < kDisplayOverview || mode > kDisplayOtherWindow) return kErrorArgument;
    p->window = window;
    p->windowMode = mode;
    return kOk;
}

int GetBoundWindow(ImageHandle image, std::uintptr_t* window, int* mode) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (window) *window = p->window;
    if (mode) *mode = p->windowMode;
    return kOk;
}

int SetDisplayTables(ImageHandle image, const std::uint8_t* red, const std::uint8_t* green,
                     const std::uint8_t* blue) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!red || !green || !blue) return kErrorArgument;
    // Each source must hold 256 readable bytes. All three pointers were checked beforehand, so a
    // null one leaves the earlier tables untouched rather than replacing some of them.
    std::memcpy(p->display.red.data(), red, 256);
    std::memcpy(p->display.green.data(), green, 256);
    std::memcpy(p->display.blue.data(), blue, 256);
    return kOk;
}

int SetDisplayAdjustments(ImageHandle image, double contrast, int brightness, double gamma) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    // Values are stored as given and GetDisplayParameters returns them unchanged; a negative
    // contrast or a gamma of 0 is replaced later, in Adjust.
    p->display.contrast = contrast;
    p->display.brightness = brightness;
    p->display.gamma = gamma;
    return kOk;
}

int GetDisplayParameters(ImageHandle image, DisplayParameters* parameters) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (!parameters) return kErrorArgument;
    *parameters = p->display;
    return kOk;
}

int RefreshDisplay(ImageHandle image) { return Lookup(image) ? kOk : kErrorInvalidHandle; }

int DisplayColourTable(ImageHandle image, std::array<std::uint32_t, 256>* colours, int* count) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    if (p->bits > 8) return kErrorUnsupportedDepth;
    if (!colours) return kErrorArgument;
    const ChannelTables tables(p->display);
    // Entries past the palette stay opaque black: a 4-bit image fills 16 entries and leaves 240 at
    // this colour.
    colours->fill(0xFF000000u);
    for (int i = 0; i < p->PaletteSize(); ++i) (*colours)[i] = tables.Colour(p->palette[i]);
    if (count) *count = p->PaletteSize();
    return kOk;
}

bool IsGreyRamp(const std::array<std::uint32_t, 256>& colours) {
    for (int i = 0; i < 256; ++i)
        if (colours[static_cast<std::size_t>(i)] != GreyRampColour(static_cast<std::uint8_t>(i))) return false;
    return true;
}

int RenderDisplayRows(ImageHandle image, const Rect& rect, std::uint32_t* out, std::size_t outStride) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    // The right and bottom edges of rect belong to it, so a one-pixel rect has left == right, and
    // right may be at most width - 1.
    if (!out || rect.left < 0 || rect.top < 0 || rect.left > rect.right || rect.top > rect.bottom ||
        rect.right >= p->width || rect.bottom >= p->height)
        return kErrorArgument;
    const ChannelTables tables(p->display);
    // Up to 8 bits the index is the stored pixel value; for 16 bits it is the high byte of the
    // sample. 24-bit images leave it unused and go through the channel tables directly.
    std::array<std::uint32_t, 256> lut{};
    if (p->bits <= 8) {
        for (int i = 0; i < p->PaletteSize(); ++i) lut[i] = tables.Colour(p->palette[i]);
    } else if (p->bits == 16) {
        for (int g = 0; g < 256; ++g) lut[g] = Rgb32(tables.r[g], tables.g[g], tables.b[g]);
    }
    // Tested on the finished colours, so it covers palette, adjustments and display tables
    // together. All 256 entries must match, since GreyRampRow never looks at lut.
    const bool greyRamp = p->bits == 8 && IsGreyRamp(lut);
    auto* base = reinterpret_cast<std::uint8_t*>(out);
    for (int y = rect.top; y <= rect.bottom; ++y) {
        const std::uint8_t* s = p->Row(y);
        // The stride counts bytes, hence the step through a byte pointer. Output row 0 is
        // rect.top, so out needs room for the rows of rect and not for those of the whole image.
        auto* d = reinterpret_cast<std::uint32_t*>(base + outStride * static_cast<std::size_t>(y - rect.top));
        if (p->bits == 8) {
            const int n = rect.right - rect.left + 1;
            if (greyRamp) GreyRampRow(s + rect.left, d, n);
            else LookUpRow(s + rect.left, d, n, lut);
            continue;
        }
        for (int x = rect.left; x <= rect.right; ++x) {
            std::uint32_t c;
            if (p->bits == 24) {
                // Pixels are stored blue, green, red: the one at x = 2 has blue at byte 6, green
                // at 7 and red at 8.
                c = Rgb32(tables.r[s[3 * x + 2]], tables.g[s[3 * x + 1]], tables.b[s[3 * x]]);
            } else if (p->bits == 16) {
                std::uint16_t v;
                // Copying the two bytes avoids reading a 16-bit value through a byte pointer. A
                // sample of 0x8040 then uses entry 0x80, so its low byte does not affect the
                // display.
                std::memcpy(&v, s + 2 * x, 2);
                c = lut[v >> 8];
            } else {
                c = lut[detail::IndexAt(s, x, p->bits)];
            }
            d[x - rect.left] = c;
        }
    }
    return kOk;
}

int ApplyDisplayAdjustments(ImageHandle image, double contrast, int brightness, double gamma) {
    ImagePtr p = Lookup(image);
    if (!p) return kErrorInvalidHandle;
    // Uses the values passed in and leaves the image's stored display adjustments alone. If those
    // hold the same values, the next painting applies them on top of the changed pixels until they
    // are reset.
    const auto t = AdjustmentTable(contrast, brightness, gamma);
    if (p->bits <= 8) {
        for (int i = 0; i < p->PaletteSize(); ++i) {
            PaletteEntry& e = p->palette[i];
            e = {t[e.red], t[e.green], t[e.blue]};
        }
        return kOk;
    }
    for (int y = 0; y < p->height; ++y) {
        std::uint8_t* r = p->Row(y);
        if (p->bits == 24) {
            // One table serves all three channels, so byte order does not matter here. The loop
            // ends at 3 * width and leaves bytes beyond the pixels as they are.
            for (int i = 0; i < 3 * p->width; ++i) r[i] = t[r[i]];
        } else {
            for (int x = 0; x < p->width; ++x) {
                std::uint16_t v;
                std::memcpy(&v, r + 2 * x, 2);
                // Works on the full sample instead of the 256-entry table, which would leave at
                // most 256 grey levels. Since 65535 / 257 = 255, the scale fits exactly: v = 25700
                // is 100, contrast 2 makes it 72.5, and 18632.5 is stored as 18633.
                const double a = Adjust(v / 257.0, contrast, brightness, gamma) * 257.0;
                v = static_cast<std::uint16_t>(std::clamp(std::lround(a), 0L, 65535L));
                std::memcpy(r + 2 * x, &v, 2);
            }
        }
    }
    return kOk;
}

int SetMagnifierSetting(int selector, int value) {
    if (selector < kMagnifierWidth || selector > kMagnifierZoom) return kErrorArgument;
    magnifier[selector] = value;
    return kOk;
}

int GetMagnifierSetting(int selector, int* value) {
    if (selector < kMagnifierWidth || selector > kMagnifierZoom || !value) return kErrorArgument;
    *value = magnifier[selector];
    return kOk;
}

}  // namespace imaging
