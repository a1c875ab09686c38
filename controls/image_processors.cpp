/*
 * Recolours strips of toolbar pictures pixel by pixel and lays out the places of the buttons. Map
 * replaces each pixel of the key colour with the piece of bar background that lies behind its
 * button, and passes the others through Convert, for which the grey and highlight processors bring
 * their own version. BackgroundPixel finds that piece through the shared image size and layout
 * table, so both must match the bar before a strip is processed. HlsColor does the colour
 * conversion for the highlight.
 */
#include "controls/image_processors.h"

#include <algorithm>
#include <cstring>

namespace controls {

int ToolBarImageSize = 16;
int ToolBarBackgroundId = 376;
std::vector<ButtonLayoutEntry> ButtonLayoutTable;

namespace {

// Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. A COLORREF has red and
// blue the other way round, which is why the key is taken apart with the platform's own functions.
std::uint8_t R(std::uint32_t p) { return static_cast<std::uint8_t>(p >> 16); }
std::uint8_t G(std::uint32_t p) { return static_cast<std::uint8_t>(p >> 8); }
std::uint8_t B(std::uint32_t p) { return static_cast<std::uint8_t>(p); }

// The top byte comes from the source pixel unchanged. The channels must lie in 0 to 255, since a
// larger one would run into its neighbour.
std::uint32_t Pixel(std::uint32_t reserved, int r, int g, int b) {
    return (reserved & 0xFF000000u) | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}

int Wrapped(int v, int n) {
    if (n <= 0) return 0;
    v %= n;
    // The remainder of a negative number is negative in C++: -1 in a width of 10 becomes 9, the
    // last column.
    return v < 0 ? v + n : v;
}

// One channel of the HLS to RGB conversion.
float HueValue(float m1, float m2, float h) {
    // Callers pass a hue of 0 to 360 moved by at most 120, so one turn is enough to bring it back
    // into range.
    if (h > 360) h -= 360;
    else if (h < 0) h += 360;
    // Around the circle the channel climbs from m1 to m2 over the first 60 degrees, stays at m2
    // until 180, falls back until 240 and rests at m1. At 30 degrees it is halfway between them.
    if (h < 60) return m1 + (m2 - m1) * h / 60;
    if (h < 180) return m2;
    if (h < 240) return m1 + (m2 - m1) * (240 - h) / 60;
    return m1;
}

}  // namespace

std::vector<ButtonLayoutEntry> BuildButtonLayout(const std::vector<int>& layout, int imageSize) {
    std::vector<ButtonLayoutEntry> table;
    if (layout.empty()) return table;
    // The first element is the number of places that follow; it is cut to what the vector really
    // holds.
    const int n = std::min<int>(layout[0], static_cast<int>(layout.size()) - 1);
    int x = 3;
    for (int i = 1; i <= n; ++i) {
        // Nonzero is a gap of 6 pixels without an entry of its own, zero a button. With pictures
        // of 16 pixels, {3, 0, 1, 0} gives buttons at x = 3 and, after 23 for the first button and
        // 6 for the gap, at x = 32.
        if (layout[i]) {
            x += 6;
        } else {
            table.push_back({x, 3});
            x += imageSize + 7;
        }
    }
    return table;
}

// ---- HlsColor ----

HlsColor::HlsColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) { SetRgb(red, green, blue); }

// Each setter makes its own form the valid one and marks the other stale. The getters convert only
// when their form is stale, and after a conversion both forms are valid.
void HlsColor::SetRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    red_ = red;
    green_ = green;
    blue_ = blue;
    rgbCurrent_ = true;
    hlsCurrent_ = false;
}

void HlsColor::SetHls(float hue, float luminance, float saturation) {
    hue_ = hue;
    luminance_ = luminance;
    saturation_ = saturation;
    hlsCurrent_ = true;
    rgbCurrent_ = false;
}

std::uint8_t HlsColor::Red() {
    ToRgb();
    return red_;
}
std::uint8_t HlsColor::Green() {
    ToRgb();
    return green_;
}
std::uint8_t HlsColor::Blue() {
    ToRgb();
    return blue_;
}
float HlsColor::Hue() {
    ToHls();
    return hue_;
}
float HlsColor::Luminance() {
    ToHls();
    return luminance_;
}
float HlsColor::Saturation() {
    ToHls();
    return saturation_;
}

void HlsColor::ToHls() {
    if (hlsCurrent_) return;
    const int mx = std::max({red_, green_, blue_});
    const int mn = std::min({red_, green_, blue_});
    luminance_ = static_cast<float>(mx + mn) / 510.0f;
    // Greys have no hue, and leaving them out here keeps the divisions below away from zero, black
    // and white included.
    if (mx == mn) {
        saturation_ = 0;
        hue_ = 0;
    } else {
        const float delta = static_cast<float>(mx - mn);
        saturation_ = luminance_ <= 0.5f ? delta / static_cast<float>(mx + mn) : delta / static_cast<float>(510 - mx - mn);
        const float rc = static_cast<float>(mx - red_) / delta;
        const float gc = static_cast<float>(mx - green_) / delta;
        const float bc = static_cast<float>(mx - blue_) / delta;
        // With two equal maxima the later line wins, but both give the same angle: yellow (255,
        // 255, 0) gets 420 from red, which is 60 after a full turn, and then 60 from green.
        if (red_ == mx) hue_ = 60 * (6 + bc - gc);
        if (green_ == mx) hue_ = 60 * (2 + rc - bc);
        if (blue_ == mx) hue_ = 60 * (4 + gc - rc);
        if (hue_ > 360) hue_ -= 360;
    }
    hlsCurrent_ = true;
}

void HlsColor::ToRgb() {
    if (rgbCurrent_) return;
    if (saturation_ == 0) {
        red_ = green_ = blue_ = static_cast<std::uint8_t>(luminance_ * 255);
    } else {
        // m1 and m2 are the lowest and highest channel values, and their mean is the luminance.
        // Luminance 0.5 with saturation 1 gives 1 and 0, a pure colour.
        const float m2 = luminance_ <= 0.5f ? luminance_ * (1 + saturation_)
                                            : luminance_ + saturation_ - luminance_ * saturation_;
        const float m1 = 2 * luminance_ - m2;
        red_ = static_cast<std::uint8_t>(HueValue(m1, m2, hue_ + 120) * 255);
        green_ = static_cast<std::uint8_t>(HueValue(m1, m2, hue_) * 255);
        blue_ = static_cast<std::uint8_t>(HueValue(m1, m2, hue_ - 120) * 255);
    }
    rgbCurrent_ = true;
}

// ---- processors ----

C32BitImageProcessor::C32BitImageProcessor(bool keyEnabled, platform::COLORREF key, BackgroundPicture background)
    : keyEnabled_(keyEnabled),
      keyRed_(platform::GetRValue(key)),
      keyGreen_(platform::GetGValue(key)),
      keyBlue_(platform::GetBValue(key)),
      background_(std::move(background)) {}

C32BitImageProcessor::~C32BitImageProcessor() = default;

platform::CSize C32BitImageProcessor::CalcDestSize(platform::CSize source) { return source; }

// The plain copy ignores key and background. Rows are copied one by one because the two pictures
// may differ in width, and only their common area is written.
bool C32BitImageProcessor::ProcessPixels(const std::uint32_t* source, platform::CSize sourceSize,
                                         std::uint32_t* result, platform::CSize resultSize) {
    if (!source || !result) return false;
    const int w = std::min(sourceSize.cx, resultSize.cx);
    const int h = std::min(sourceSize.cy, resultSize.cy);
    for (int y = 0; y < h; ++y)
        std::memcpy(result + static_cast<std::size_t>(y) * resultSize.cx, source + static_cast<std::size_t>(y) * sourceSize.cx,
                    static_cast<std::size_t>(w) * 4);
    return true;
}

// The top byte is not compared, so a key pixel is recognised whatever it holds there.
bool C32BitImageProcessor::IsKey(std::uint32_t p) const {
    return keyEnabled_ && R(p) == keyRed_ && G(p) == keyGreen_ && B(p) == keyBlue_;
}

std::uint32_t C32BitImageProcessor::BackgroundPixel(int x, int y, int shift) const {
    // Without a usable background the key pixels turn white.
    if (background_.pixels.empty() || background_.width <= 0 || background_.height <= 0) return 0xFFFFFFFFu;
    // At least 1, as the size is a divisor below.
    const int size = std::max(1, ToolBarImageSize);
    const std::size_t k = static_cast<std::size_t>(x / size);
    // A strip with more pictures than buttons: the extra ones lie where further buttons would.
    const ButtonLayoutEntry entry = k < ButtonLayoutTable.size()
                                        ? ButtonLayoutTable[k]
                                        : ButtonLayoutEntry{3 + static_cast<int>(k) * (size + 7), 3};
    // Moves from the strip to the bar: with pictures of 16 pixels, x = 20 is column 4 of picture
    // 1. If that button starts at 26, the background is read at 30 plus the shift. Wrapping
    // repeats a background smaller than the bar.
    const int bx = Wrapped(entry.x + x % size + shift, background_.width);
    const int by = Wrapped(entry.y + y, background_.height);
    return background_.pixels[static_cast<std::size_t>(by) * background_.width + bx];
}

std::uint32_t C32BitImageProcessor::Convert(std::uint32_t pixel) { return pixel; }

bool C32BitImageProcessor::Map(const std::uint32_t* source, platform::CSize sourceSize, std::uint32_t* result,
                               platform::CSize resultSize, int shift) {
    if (!source || !result) return false;
    const int w = std::min(sourceSize.cx, resultSize.cx);
    const int h = std::min(sourceSize.cy, resultSize.cy);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* in = source + static_cast<std::size_t>(y) * sourceSize.cx;
        std::uint32_t* out = result + static_cast<std::size_t>(y) * resultSize.cx;
        // The key is tested on the source pixel before any conversion, so the background shows
        // through without being greyed or brightened.
        for (int x = 0; x < w; ++x) out[x] = IsKey(in[x]) ? BackgroundPixel(x, y, shift) : Convert(in[x]);
    }
    return true;
}

bool CImageNormal::ProcessPixels(const std::uint32_t* source, platform::CSize sourceSize, std::uint32_t* result,
                                 platform::CSize resultSize) {
    // The normal picture takes its background one pixel further left than the grey and highlight
    // ones, which pass 0.
    return Map(source, sourceSize, result, resultSize, -1);
}

bool CImageGrayer::ProcessPixels(const std::uint32_t* source, platform::CSize sourceSize, std::uint32_t* result,
                                 platform::CSize resultSize) {
    return Map(source, sourceSize, result, resultSize, 0);
}

std::uint32_t CImageGrayer::Convert(std::uint32_t p) {
    int v = (3 * R(p) + 6 * G(p) + B(p)) / 10;
    // Dark values are turned over, so the result lies between 128 and 255 and the picture looks
    // pale. The pixel (100, 50, 20) has the weighted mean 62 and becomes 193; a mean of 200 stays.
    if (v < 128) v = 255 - v;
    return Pixel(p, v, v, v);
}

CImageHigh::CImageHigh(bool keyEnabled, platform::COLORREF key, BackgroundPicture background, float factor)
    : C32BitImageProcessor(keyEnabled, key, std::move(background)), factor_(factor) {}

bool CImageHigh::ProcessPixels(const std::uint32_t* source, platform::CSize sourceSize, std::uint32_t* result,
                               platform::CSize resultSize) {
    return Map(source, sourceSize, result, resultSize, 0);
}

std::uint32_t CImageHigh::Convert(std::uint32_t p) {
    HlsColor c(R(p), G(p), B(p));
    float l = c.Luminance();
    // The factor is added to the luminance, which runs from 0 to 1, and the sum is held in that
    // range. Grey 100 has luminance 0.392; a factor of 0.1 makes it 0.492, which is grey 125. A
    // factor of 0, or a pixel already at the limit, returns the source pixel and so avoids the
    // rounding of a conversion there and back.
    if (factor_ > 0 && l < 1) l = std::min(l + factor_, 1.0f);
    else if (factor_ < 0 && l > 0) l = std::max(l + factor_, 0.0f);
    else return p;
    // Hue and saturation are read before SetHls marks the RGB form stale; the getters in the next
    // line then convert back.
    c.SetHls(c.Hue(), l, c.Saturation());
    return Pixel(p, c.Red(), c.Green(), c.Blue());
}

}  // namespace controls
