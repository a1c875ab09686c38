#pragma once
// The overlay canvas of a device context: the view draws its overlays through it on screen.
#include <cairo.h>

#include <memory>

#include "measure/overlays.h"
#include "platform/ui/dc.h"

namespace measure::ui {

class CdcCanvas : public OverlayCanvas {
public:
    explicit CdcCanvas(platform::ui::CDC* dc) : dc_(dc) {}
    ~CdcCanvas() override;
    CdcCanvas(const CdcCanvas&) = delete;
    CdcCanvas& operator=(const CdcCanvas&) = delete;
    platform::ui::CDC* dc() const { return dc_; }

    void SetPen(PenStyle style, int width, std::uint32_t colour) override;
    void Line(int x0, int y0, int x1, int y1) override;
    void SetFont(const char* face, int characterHeight) override;
    int FontHeight() override;
    void TextExtent(const std::string& text, int* width, int* height) override;
    void SetTextColours(std::uint32_t text, std::uint32_t background, bool opaque) override;
    void Text(int x, int y, const std::string& text) override;
    void TextExtentUtf8(const std::string& utf8, int* width, int* height) override;
    void TextUtf8(int x, int y, const std::string& utf8) override;
    // Cairo over the DC's image (RGB32 is cairo's RGB24 layout), clipped as the DC draws.
    cairo_t* BeginCairo() override;
    void EndCairo() override;
    void SaveFont() override;
    void RestoreFont() override;

private:
    platform::ui::CDC* dc_;
    // Selected while the canvas lives; the previous ones come back when it ends.
    std::unique_ptr<platform::ui::CPen> pen_;
    std::unique_ptr<platform::ui::CFont> font_;
    platform::ui::CPen* previousPen_ = nullptr;
    platform::ui::CFont* previousFont_ = nullptr;
    bool penSelected_ = false, fontSelected_ = false;
    cairo_surface_t* cairoSurface_ = nullptr;
    cairo_t* cairo_ = nullptr;
    platform::ui::CFont* savedFont_ = nullptr;
    std::unique_ptr<platform::ui::CFont> savedOwnFont_;
    bool fontSaved_ = false;
};

}  // namespace measure::ui
