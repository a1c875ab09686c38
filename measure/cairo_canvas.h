#pragma once
// The overlay canvas that burns into an image: cairo draws on a transparent surface of the
// image's size, and Finish writes the touched pixels into the image (an 8-bit image takes the
// palette entries nearest to black and white).
#include <cairo.h>

#include "imaging/image.h"
#include "measure/overlays.h"

namespace measure {

class CairoImageCanvas : public OverlayCanvas {
public:
    explicit CairoImageCanvas(imaging::ImageHandle image);
    // Only the area (cut to the image) can be drawn on and is written back: a few lines of text
    // on a large page need no surface of the whole page. Coordinates stay the image's.
    CairoImageCanvas(imaging::ImageHandle image, const imaging::Rect& area);
    ~CairoImageCanvas() override;
    CairoImageCanvas(const CairoImageCanvas&) = delete;
    CairoImageCanvas& operator=(const CairoImageCanvas&) = delete;

    // The image is 8 or 24 bits deep and the surface exists.
    bool Ready() const { return cr_ != nullptr; }
    // Writes what was drawn into the image.
    void Finish();

    void SetPen(PenStyle style, int width, std::uint32_t colour) override;
    void Line(int x0, int y0, int x1, int y1) override;
    void SetFont(const char* face, int characterHeight) override;
    int FontHeight() override;
    void TextExtent(const std::string& text, int* width, int* height) override;
    void SetTextColours(std::uint32_t text, std::uint32_t background, bool opaque) override;
    void Text(int x, int y, const std::string& text) override;
    void TextExtentUtf8(const std::string& utf8, int* width, int* height) override;
    void TextUtf8(int x, int y, const std::string& utf8) override;

    cairo_t* BeginCairo() override;
    void EndCairo() override;
    // Finish for antialiased drawing: each drawn pixel is laid over the image's pixel by its
    // coverage; on an 8-bit image it takes the nearest palette entry.
    void FinishBlended();

private:
    void SourceColour(std::uint32_t colour);

    imaging::ImageHandle image_;
    imaging::Rect area_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    PenStyle penStyle_ = kSolidPen;
    int penWidth_ = 1;
    std::uint32_t penColour_ = 0, textColour_ = 0, backColour_ = 0xFFFFFF;
    bool opaque_ = true;
};

}  // namespace measure
