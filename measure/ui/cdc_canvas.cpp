#include "measure/ui/cdc_canvas.h"

#include <QFontMetrics>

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

}  // namespace measure::ui
