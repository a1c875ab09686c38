#include "platform/ui/dc.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cctype>

#include "platform/codepage.h"
#include "platform/ui/wnd.h"
#include "platform/ui/qt_text.h"

namespace platform::ui {
namespace {

QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

struct Stock {
    CBrush white{RGB(255, 255, 255)}, ltgray{RGB(192, 192, 192)}, gray{RGB(128, 128, 128)},
        dkgray{RGB(64, 64, 64)}, black{RGB(0, 0, 0)}, hollow;
    CPen whitePen{PS_SOLID, 1, RGB(255, 255, 255)}, blackPen{PS_SOLID, 1, RGB(0, 0, 0)}, nullPen{PS_NULL, 1, 0};
    CFont systemFont;
    Stock() {
        hollow.hollow = true;
        systemFont.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    }
};

Stock& Stocks() {
    static Stock* s = new Stock;
    return *s;
}

}  // namespace

bool CPen::CreatePen(int s, int w, COLORREF c) {
    style = s;
    width = w;
    color = c;
    return true;
}

bool CBrush::CreateSolidBrush(COLORREF c) {
    hollow = false;
    color = c;
    pattern = QImage();
    return true;
}

bool CBrush::CreatePatternBrush(const QImage& p) {
    if (p.isNull()) return false;
    hollow = false;
    pattern = p;
    return true;
}

QString FontFamilyFor(const std::string& faceName) {
    std::string f;
    for (char c : faceName) f += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (f == "arial" || f == "helvetica" || f == "ms sans serif" || f == "ms shell dlg" || f == "tahoma" ||
        f == "verdana" || f == "microsoft sans serif" || f == "segoe ui")
        return QStringLiteral("Liberation Sans");
    if (f == "times new roman" || f == "times") return QStringLiteral("Liberation Serif");
    if (f == "courier new" || f == "courier" || f == "lucida console") return QStringLiteral("Liberation Mono");
    return QStringLiteral("DejaVu Sans");
}

bool CFont::CreateFont(int height, int, int, int, int weight, BYTE italic, BYTE underline, BYTE strikeOut, BYTE,
                       BYTE, BYTE, BYTE, BYTE, const char* faceName) {
    QFont f;
    f.setFamilies({FontFamilyFor(faceName ? faceName : ""), QStringLiteral("DejaVu Sans")});
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    if (weight > 0) f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    f.setItalic(italic != 0);
    f.setUnderline(underline != 0);
    f.setStrikeOut(strikeOut != 0);
    if (height < 0) {
        f.setPixelSize(-height);
    } else if (height > 0) {
        // A cell height: the largest character size whose line fits it.
        int px = height;
        f.setPixelSize(px);
        while (px > 1 && QFontMetrics(f).height() > height) f.setPixelSize(--px);
    } else {
        f.setPixelSize(13);
    }
    font = f;
    return true;
}

bool CFont::CreatePointFont(int pointSizeTenths, const char* faceName) {
    const int px = std::max(1, (pointSizeTenths * 96 + 360) / 720);
    return CreateFont(-px, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, faceName);
}

CGdiObject* GetStockObject(int index) {
    Stock& s = Stocks();
    switch (index) {
        case WHITE_BRUSH: return &s.white;
        case LTGRAY_BRUSH: return &s.ltgray;
        case GRAY_BRUSH: return &s.gray;
        case DKGRAY_BRUSH: return &s.dkgray;
        case BLACK_BRUSH: return &s.black;
        case NULL_BRUSH: return &s.hollow;
        case WHITE_PEN: return &s.whitePen;
        case BLACK_PEN: return &s.blackPen;
        case NULL_PEN: return &s.nullPen;
        default: return nullptr;
    }
}

// ---- CDC ----

CDC::CDC() : pen_(&Stocks().blackPen), brush_(&Stocks().white), font_(&Stocks().systemFont) {}

CDC::CDC(QImage* image, QWidget* repaintWidget, const QRegion& clip) : CDC() {
    image_ = image;
    repaintWidget_ = repaintWidget;
    clip_ = clip;
}

CDC::CDC(QWidget* paintWidget) : CDC() { widget_ = paintWidget; }

CDC::~CDC() {
    if (painter_) painter_->end();
}

QPainter* CDC::Painter() {
    if (painter_) return painter_.get();
    QPaintDevice* device = image_ ? static_cast<QPaintDevice*>(image_) : widget_;
    if (!device) return nullptr;
    painter_ = std::make_unique<QPainter>(device);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, false);
    if (!clip_.isEmpty()) painter_->setClipRegion(clip_);
    return painter_.get();
}

QPainter* CDC::GetPainter() { return Painter(); }

void CDC::Apply(bool forText) {
    QPainter* p = Painter();
    if (!p) return;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    QColor penColor = ToColor(pen_->color);
    if (!forText) {
        switch (rop2_) {
            case R2_XORPEN: mode = QPainter::RasterOp_SourceXorDestination; break;
            case R2_NOTXORPEN: mode = QPainter::RasterOp_NotSourceXorDestination; break;
            case R2_NOT: mode = QPainter::RasterOp_NotDestination; break;
            case R2_MASKPEN: mode = QPainter::RasterOp_SourceAndDestination; break;
            case R2_MERGEPEN: mode = QPainter::RasterOp_SourceOrDestination; break;
            case R2_NOTCOPYPEN: mode = QPainter::RasterOp_NotSource; break;
            case R2_BLACK: penColor = Qt::black; break;
            case R2_WHITE: penColor = Qt::white; break;
            default: break;
        }
    }
    p->setCompositionMode(mode);
    if (pen_->style == PS_NULL) {
        p->setPen(Qt::NoPen);
    } else {
        QPen pen(penColor);
        pen.setWidth(pen_->width <= 1 ? 0 : pen_->width);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        switch (pen_->style) {
            case PS_DASH: pen.setStyle(Qt::DashLine); break;
            case PS_DOT: pen.setStyle(Qt::DotLine); break;
            case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
            case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
            default: break;
        }
        p->setPen(pen);
    }
    if (brush_->hollow) p->setBrush(Qt::NoBrush);
    else if (!brush_->pattern.isNull()) p->setBrush(QBrush(brush_->pattern));
    else p->setBrush(ToColor(rop2_ == R2_BLACK ? 0 : rop2_ == R2_WHITE ? 0xFFFFFF : brush_->color));
    p->setFont(font_->font);
}

void CDC::Touched(const QRect& r) {
    if (!repaintWidget_ || r.isEmpty()) return;
    const int margin = std::max(1, pen_->width);
    repaintWidget_->repaint(r.adjusted(-margin, -margin, margin, margin));
}

CPen* CDC::SelectObject(CPen* pen) {
    CPen* old = pen_;
    if (pen) pen_ = pen;
    return old;
}

CBrush* CDC::SelectObject(CBrush* brush) {
    CBrush* old = brush_;
    if (brush) brush_ = brush;
    return old;
}

CFont* CDC::SelectObject(CFont* font) {
    CFont* old = font_;
    if (font) font_ = font;
    return old;
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
    if (auto* p = dynamic_cast<CPen*>(object)) return SelectObject(p);
    if (auto* b = dynamic_cast<CBrush*>(object)) return SelectObject(b);
    if (auto* f = dynamic_cast<CFont*>(object)) return SelectObject(f);
    return nullptr;
}

CGdiObject* CDC::SelectStockObject(int index) { return SelectObject(GetStockObject(index)); }

int CDC::SetROP2(int mode) {
    const int old = rop2_;
    rop2_ = mode;
    return old;
}

COLORREF CDC::SetTextColor(COLORREF color) {
    const COLORREF old = textColor_;
    textColor_ = color;
    return old;
}

COLORREF CDC::SetBkColor(COLORREF color) {
    const COLORREF old = bkColor_;
    bkColor_ = color;
    return old;
}

int CDC::SetBkMode(int mode) {
    const int old = bkMode_;
    bkMode_ = mode;
    return old;
}

CPoint CDC::MoveTo(int x, int y) {
    const CPoint old = pos_;
    pos_ = {x, y};
    return old;
}

bool CDC::LineTo(int x, int y) {
    const CPoint from = pos_;
    pos_ = {x, y};
    if (rop2_ == R2_NOP || pen_->style == PS_NULL || (from.x == x && from.y == y)) return true;
    Apply(false);
    QPainter* p = Painter();
    if (!p) return false;
    p->drawLine(from.x, from.y, x, y);
    Touched(QRect(QPoint(std::min(from.x, x), std::min(from.y, y)), QPoint(std::max(from.x, x), std::max(from.y, y))));
    return true;
}

bool CDC::Polyline(const CPoint* points, int count) {
    if (count < 2) return false;
    const CPoint saved = pos_;
    MoveTo(points[0]);
    for (int i = 1; i < count; ++i) LineTo(points[i]);
    pos_ = saved;
    return true;
}

bool CDC::Rectangle(int l, int t, int r, int b) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    if (rop2_ == R2_NOP || r - l < 1 || b - t < 1) return true;
    Apply(false);
    QPainter* p = Painter();
    if (!p) return false;
    const bool outline = pen_->style != PS_NULL;
    if (!brush_->hollow) {
        const QRect inner = outline ? QRect(l + 1, t + 1, r - l - 2, b - t - 2) : QRect(l, t, r - l, b - t);
        if (inner.width() > 0 && inner.height() > 0) p->fillRect(inner, p->brush());
    }
    if (outline) {
        const QBrush keep = p->brush();
        p->setBrush(Qt::NoBrush);
        if (r - l == 1 || b - t == 1) p->fillRect(QRect(l, t, r - l, b - t), p->pen().color());
        else p->drawRect(l, t, r - l - 1, b - t - 1);
        p->setBrush(keep);
    }
    Touched(QRect(l, t, r - l, b - t));
    return true;
}

bool CDC::Ellipse(int l, int t, int r, int b) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    if (rop2_ == R2_NOP || r - l < 2 || b - t < 2) return true;
    Apply(false);
    QPainter* p = Painter();
    if (!p) return false;
    p->drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
    Touched(QRect(l, t, r - l, b - t));
    return true;
}

void CDC::FillSolidRect(const CRect& rect, COLORREF color) {
    QPainter* p = Painter();
    if (!p || rect.IsRectEmpty()) return;
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), ToColor(color));
    bkColor_ = color;
    Touched(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
}

int CDC::FillRect(const CRect& rect, CBrush* brush) {
    QPainter* p = Painter();
    if (!p || !brush || brush->hollow || rect.IsRectEmpty()) return 0;
    p->setCompositionMode(QPainter::CompositionMode_Source);
    const QRect r(rect.left, rect.top, rect.Width(), rect.Height());
    if (!brush->pattern.isNull()) p->fillRect(r, QBrush(brush->pattern));
    else p->fillRect(r, ToColor(brush->color));
    Touched(r);
    return 1;
}

COLORREF CDC::SetPixel(int x, int y, COLORREF color) {
    if (image_ && !painter_) {
        if (!image_->rect().contains(x, y) || (!clip_.isEmpty() && !clip_.contains(QPoint(x, y)))) return CLR_INVALID;
        image_->setPixel(x, y, qRgb(GetRValue(color), GetGValue(color), GetBValue(color)));
    } else {
        QPainter* p = Painter();
        if (!p) return CLR_INVALID;
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->setPen(QPen(ToColor(color), 0));
        p->drawPoint(x, y);
    }
    Touched(QRect(x, y, 1, 1));
    return color;
}

COLORREF CDC::GetPixel(int x, int y) const {
    if (!image_ || !image_->rect().contains(x, y)) return CLR_INVALID;
    const QRgb c = image_->pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

bool CDC::TextOut(int x, int y, const std::string& text) {
    Apply(true);
    QPainter* p = Painter();
    if (!p) return false;
    const QString s = FromCp1252(text);
    const QFontMetrics fm(font_->font);
    const QRect box(x, y, fm.horizontalAdvance(s), fm.height());
    if (bkMode_ == OPAQUE) p->fillRect(box, ToColor(bkColor_));
    p->setPen(ToColor(textColor_));
    p->drawText(x, y + fm.ascent(), s);
    Touched(box);
    return true;
}

CSize CDC::GetTextExtent(const std::string& text) {
    const QFontMetrics fm(font_->font);
    return {fm.horizontalAdvance(FromCp1252(text)), fm.height()};
}

int CDC::DrawText(const std::string& text, CRect* rect, UINT format) {
    if (!rect) return 0;
    const QString s = FromCp1252(text);
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (format & DT_SINGLELINE) flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    else flags |= Qt::AlignTop;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    const QRect r(rect->left, rect->top, rect->Width(), rect->Height());
    const QFontMetrics fm(font_->font);
    const QRect needed = fm.boundingRect(r, flags, s);
    if (format & DT_CALCRECT) {
        rect->right = rect->left + needed.width();
        rect->bottom = rect->top + needed.height();
        return needed.height();
    }
    Apply(true);
    QPainter* p = Painter();
    if (!p) return 0;
    if (bkMode_ == OPAQUE) p->fillRect(needed.intersected(r), ToColor(bkColor_));
    p->setPen(ToColor(textColor_));
    if (!(format & DT_NOCLIP)) p->setClipRect(r, Qt::IntersectClip);
    p->drawText(r, flags, s);
    if (!(format & DT_NOCLIP)) {
        if (clip_.isEmpty()) p->setClipping(false);
        else p->setClipRegion(clip_);
    }
    Touched(r);
    return needed.height();
}

void CDC::DrawImage(int x, int y, const QImage& image) {
    QPainter* p = Painter();
    if (!p || image.isNull()) return;
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->drawImage(x, y, image);
    Touched(QRect(x, y, image.width(), image.height()));
}

void CDC::DrawImage(const CRect& target, const QImage& image, const CRect& source) {
    QPainter* p = Painter();
    if (!p || image.isNull() || target.IsRectEmpty()) return;
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRect t(target.left, target.top, target.Width(), target.Height());
    p->drawImage(t, image, QRect(source.left, source.top, source.Width(), source.Height()));
    Touched(t);
}

// ---- CClientDC ----

CClientDC::CClientDC(CWnd* window) : CDC(window ? window->BackBuffer() : nullptr, window ? window->ClientWidget() : nullptr), window_(window) {
    if (window_) window_->ClientDCOpened(true);
}

CClientDC::~CClientDC() {
    if (window_) window_->ClientDCOpened(false);
}

}  // namespace platform::ui
