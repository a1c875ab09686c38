#pragma once
// Pixel processors of the 24-bit tool bar: from one strip of button pictures they make the
// normal, disabled (grey) and hot (lighter) pictures, and they paint the bar's background into
// the pixels of the transparent key colour, so that the buttons sit on the bar's background
// without an alpha channel. Pixels are 32-bit top-down, bytes blue, green, red, reserved (a
// uint32_t reads 0xXXRRGGBB).
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

namespace controls {

// Where the picture of a button lies on the tool bar.
struct ButtonLayoutEntry {
    int x = 0, y = 0;
};

// Shared by the tool bar and the processors: the picture size S, the id of the background
// picture (376 in the skinned look, 319 in the system-colour look) and one entry per button
// that is not a separator, in button order.
extern int ToolBarImageSize;
extern int ToolBarBackgroundId;
extern std::vector<ButtonLayoutEntry> ButtonLayoutTable;

// The layout of a bar: layout[0] is the number of items n, layout[1..n] non-zero for a
// separator. x starts at 3; a separator adds 6, a button gets (x, 3) and adds S + 7.
std::vector<ButtonLayoutEntry> BuildButtonLayout(const std::vector<int>& layout, int imageSize);

// The picture the transparent pixels are taken from; it tiles in both directions.
struct BackgroundPicture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // top-down
};

// A colour as red, green, blue and as hue (degrees), luminance and saturation (0 to 1); each
// form is computed from the other when it is read after a change.
class HlsColor {
public:
    HlsColor() = default;
    HlsColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    void SetRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    void SetHls(float hue, float luminance, float saturation);
    std::uint8_t Red();
    std::uint8_t Green();
    std::uint8_t Blue();
    float Hue();
    float Luminance();
    float Saturation();

private:
    void ToHls();
    void ToRgb();

    std::uint8_t red_ = 0, green_ = 0, blue_ = 0;
    float hue_ = 0, saturation_ = 0, luminance_ = 0;
    bool rgbCurrent_ = true, hlsCurrent_ = false;
};

class C32BitImageProcessor {
public:
    // keyEnabled: pixels of the key colour take the background (by ToolBarImageSize and
    // ButtonLayoutTable).
    C32BitImageProcessor(bool keyEnabled, platform::COLORREF key, BackgroundPicture background);
    virtual ~C32BitImageProcessor();

    virtual platform::CSize CalcDestSize(platform::CSize source);
    // Copies width x height pixels.
    virtual bool ProcessPixels(const std::uint32_t* source, platform::CSize sourceSize, std::uint32_t* result,
                               platform::CSize resultSize);

protected:
    bool IsKey(std::uint32_t pixel) const;
    // The background pixel for a transparent pixel at (x, y) of the strip; shift moves the
    // sampled column.
    std::uint32_t BackgroundPixel(int x, int y, int shift) const;
    // Runs each pixel through Convert (or the background for key pixels).
    bool Map(const std::uint32_t* source, platform::CSize sourceSize, std::uint32_t* result, platform::CSize resultSize,
             int shift);
    virtual std::uint32_t Convert(std::uint32_t pixel);

private:
    bool keyEnabled_;
    int keyRed_, keyGreen_, keyBlue_;
    BackgroundPicture background_;
};

// Copies the pixels; background sampled one column further left.
class CImageNormal : public C32BitImageProcessor {
public:
    using C32BitImageProcessor::C32BitImageProcessor;
    bool ProcessPixels(const std::uint32_t* source, platform::CSize sourceSize, std::uint32_t* result,
                       platform::CSize resultSize) override;
};

// v = (3R + 6G + B) / 10, and 255 - v when v < 128; the pixel becomes (v, v, v).
class CImageGrayer : public C32BitImageProcessor {
public:
    using C32BitImageProcessor::C32BitImageProcessor;
    bool ProcessPixels(const std::uint32_t* source, platform::CSize sourceSize, std::uint32_t* result,
                       platform::CSize resultSize) override;

protected:
    std::uint32_t Convert(std::uint32_t pixel) override;
};

// The luminance moves by the factor, within 0 to 1; hue and saturation stay.
class CImageHigh : public C32BitImageProcessor {
public:
    CImageHigh(bool keyEnabled, platform::COLORREF key, BackgroundPicture background, float factor);
    bool ProcessPixels(const std::uint32_t* source, platform::CSize sourceSize, std::uint32_t* result,
                       platform::CSize resultSize) override;

protected:
    std::uint32_t Convert(std::uint32_t pixel) override;

private:
    float factor_;
};

}  // namespace controls
