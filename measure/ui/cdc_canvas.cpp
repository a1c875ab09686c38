#include "measure/ui/cdc_canvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <optional>

#include "platform/ui/image_painting.h"

namespace measure::ui {

CdcCanvas::~CdcCanvas() {
    if (penSelected_) dc_->SelectObject(previousPen_);
    if (fontSelected_) dc_->SelectObject(previousFont_);
}

void CdcCanvas::SetPen(PenStyle style, int width, std::uint32_t colour) {
    auto pen = std::make_unique<platform::ui::CPen>(style == kDottedPen ? platform::ui::PS_DOT : platform::ui::PS_SOLID, width, colour);
    platform::ui::CPen* previous = dc_->SelectObject(pen.get());
    if (!penSelected_) previousPen_ = previous;
    penSelected_ = true;
    pen_ = std::move(pen);
    dc_->SetROP2(platform::ui::R2_COPYPEN);
}

void CdcCanvas::Line(int x0, int y0, int x1, int y1) {
    dc_->MoveTo(x0, y0);
    dc_->LineTo(x1, y1);
}

void CdcCanvas::SetFont(const char* face, int characterHeight) {
    auto font = std::make_unique<platform::ui::CFont>();
    font->CreateFont(-characterHeight, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, face);
    platform::ui::CFont* previous = dc_->SelectObject(font.get());
    if (!fontSelected_) previousFont_ = previous;
    fontSelected_ = true;
    font_ = std::move(font);
}

int CdcCanvas::FontHeight() {
    // The DC keeps the metrics of the font it has selected; new ones are built per call.
    if (!font_ || dc_->SelectObject(static_cast<platform::ui::CFont*>(nullptr)) == font_.get())
        return dc_->GetTextExtent("X").cy;
    return QFontMetrics(font_->font).height();
}

void CdcCanvas::TextExtent(const std::string& text, int* width, int* height) {
    const platform::CSize size = dc_->GetTextExtent(text);
    *width = size.cx;
    *height = size.cy;
}

void CdcCanvas::SetTextColours(std::uint32_t text, std::uint32_t background, bool opaque) {
    dc_->SetTextColor(text);
    dc_->SetBkColor(background);
    dc_->SetBkMode(opaque ? platform::ui::OPAQUE : platform::ui::TRANSPARENT);
}

void CdcCanvas::Text(int x, int y, const std::string& text) { dc_->TextOut(x, y, text); }

void CdcCanvas::TextExtentUtf8(const std::string& utf8, int* width, int* height) {
    const platform::CSize size = dc_->GetTextExtentUtf8(utf8);
    *width = size.cx;
    *height = size.cy;
}

void CdcCanvas::TextUtf8(int x, int y, const std::string& utf8) { dc_->TextOutUtf8(x, y, utf8); }

cairo_t* CdcCanvas::BeginCairo() {
    QImage* image = dc_->GetImage();
    // A widget's paint DC draws into the screen's buffer, within the widget's part, where that
    // is RGB32 as a window's buffer is. Cairo works there in the widget's own coordinates, as on
    // a window's buffer: it flattens curves where they land, so a moved drawing could differ in
    // a pixel's shade.
    std::optional<platform::ui::DirectPixels> screen;
    if (!image) {
        QPainter* painter = dc_->GetPainter();
        if (painter) screen = platform::ui::DirectPixelsOf(*painter);
        if (!screen || screen->image->format() != QImage::Format_RGB32 || screen->offset.x() < 0 ||
            screen->offset.y() < 0)
            return nullptr;
        image = screen->image;
    }
    if (!image || image->isNull() ||
        (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied))
        return nullptr;
    // constBits: the painter of the DC works on the same pixels, which must not be detached.
    auto* pixels = const_cast<unsigned char*>(image->constBits());
    const auto stride = static_cast<std::size_t>(image->bytesPerLine());
    int width = image->width(), height = image->height();
    QRegion clip;
    bool clipped = false;
    if (screen) {
        pixels += static_cast<std::size_t>(screen->offset.y()) * stride + static_cast<std::size_t>(screen->offset.x()) * 4;
        width -= screen->offset.x();
        height -= screen->offset.y();
        clipped = screen->clipped;
        clip = screen->clip.translated(-screen->offset);
    } else if (QPainter* painter = dc_->GetPainter(); painter && painter->hasClipping()) {
        clipped = true;
        clip = painter->clipRegion();
    }
    if (width < 1 || height < 1) return nullptr;
    cairoSurface_ = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, static_cast<int>(stride));
    cairo_ = cairo_create(cairoSurface_);
    if (cairo_status(cairo_) != CAIRO_STATUS_SUCCESS) {
        EndCairo();
        return nullptr;
    }
    if (clipped) {
        for (const QRect& r : clip) cairo_rectangle(cairo_, r.x(), r.y(), r.width(), r.height());
        cairo_clip(cairo_);
    }
    return cairo_;
}

void CdcCanvas::EndCairo() {
    if (cairo_) cairo_destroy(cairo_);
    if (cairoSurface_) {
        cairo_surface_flush(cairoSurface_);
        cairo_surface_destroy(cairoSurface_);
    }
    cairo_ = nullptr;
    cairoSurface_ = nullptr;
}

void CdcCanvas::SaveFont() {
    savedFont_ = dc_->SelectObject(static_cast<platform::ui::CFont*>(nullptr));
    // The font in use may be this canvas's own: it must live until it is selected again.
    savedOwnFont_ = std::move(font_);
    fontSaved_ = true;
}

void CdcCanvas::RestoreFont() {
    if (!fontSaved_) return;
    dc_->SelectObject(savedFont_);
    font_ = std::move(savedOwnFont_);
    fontSaved_ = false;
}

}  // namespace measure::ui
