#include "measure/ui/cdc_canvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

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

int CdcCanvas::FontHeight() { return font_ ? QFontMetrics(font_->font).height() : dc_->GetTextExtent("X").cy; }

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

cairo_t* CdcCanvas::BeginCairo() {
    QImage* image = dc_->GetImage();
    if (!image || image->isNull() ||
        (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied))
        return nullptr;
    // constBits: the painter of the DC works on the same pixels, which must not be detached.
    auto* pixels = const_cast<unsigned char*>(image->constBits());
    cairoSurface_ = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, image->width(), image->height(),
                                                        static_cast<int>(image->bytesPerLine()));
    cairo_ = cairo_create(cairoSurface_);
    if (cairo_status(cairo_) != CAIRO_STATUS_SUCCESS) {
        EndCairo();
        return nullptr;
    }
    if (QPainter* painter = dc_->GetPainter(); painter && painter->hasClipping()) {
        for (const QRect& r : painter->clipRegion()) cairo_rectangle(cairo_, r.x(), r.y(), r.width(), r.height());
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
