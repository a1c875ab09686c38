#include "platform/ui/dc.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/codepage.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/wnd.h"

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

struct CDC::TextEntry {
    QString text;
    int width = 0;
    // The glyphs with their places relative to the left end of the baseline; without them the
    // text is drawn by QPainter::drawText.
    std::optional<QGlyphRun> glyphs;
};

// The shaped texts of one font on devices of one resolution.
struct DcFontTexts {
    QFont font;
    int dpiX = 0, dpiY = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    std::optional<QFontMetrics> metrics;
    std::unordered_map<std::string, CDC::TextEntry> entries;
};

struct CDC::TextCache {
    std::shared_ptr<DcFontTexts> texts;  // the selected font's, shared with the thread's store
    // The font last set on the painter; unknown once the painter was handed out.
    std::optional<QFont> painterFont;
    QPen textPen;  // kept: building a pen per text costs more than comparing one
};

namespace {

// The overlays measure and draw a few dozen distinct texts per repaint, mostly the same ones
// from one repaint to the next (a page step changes a line or two), so the shaped texts are kept
// per thread across device contexts. Bounded: a font's texts, and the fonts, start afresh when full.
constexpr std::size_t kDcTextCacheEntries = 256;
constexpr std::size_t kDcTextCacheFonts = 32;

std::shared_ptr<DcFontTexts> DcTextsFor(const QFont& font, const QPaintDevice* device, Qt::LayoutDirection direction) {
    thread_local std::vector<std::shared_ptr<DcFontTexts>> store;
    const int dpiX = device ? device->logicalDpiX() : 0, dpiY = device ? device->logicalDpiY() : 0;
    for (const auto& t : store)
        if (t->dpiX == dpiX && t->dpiY == dpiY && t->direction == direction && t->font == font) return t;
    if (store.size() >= kDcTextCacheFonts) store.clear();
    auto t = std::make_shared<DcFontTexts>();
    t->font = font;
    t->dpiX = dpiX;
    t->dpiY = dpiY;
    t->direction = direction;
    t->metrics.emplace(font);
    store.push_back(t);
    return t;
}

// Shapes a text as QPainter::drawText does, keeping its glyphs and its advance; false when the
// text needs more than a plain single run (control characters, font fallback, decorations).
bool DcShapeText(const QString& s, const QFont& font, const QPaintDevice* device, Qt::LayoutDirection direction,
                 QGlyphRun* glyphs, int* width) {
    if (s.isEmpty() || font.underline() || font.strikeOut() || font.overline()) return false;
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isHighSurrogate() || c.isLowSurrogate()) return false;
    QTextLayout layout(s, font, const_cast<QPaintDevice*>(device));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(direction);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);  // else endLayout drops the shaped glyphs and glyphRuns shapes again
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return false;
    line.setLineWidth(1.0e6);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) return false;
    QGlyphRun run = runs[0];
    QList<QPointF> positions = run.positions();
    const qreal baseline = positions.isEmpty() ? 0.0 : positions[0].y();
    for (QPointF& p : positions) {
        if (p.y() != baseline) return false;
        p.setY(0.0);
    }
    run.setPositions(positions);
    *glyphs = run;
    *width = qRound(line.horizontalAdvance());
    return true;
}

// The glyphs of a run drawn at x that can reach the columns a painter may paint, where its clip
// leaves out some of the others; false when none is left out. A text repainted in a small part of
// its line (a caption whose page number changed) is otherwise looked up and clipped glyph by glyph.
// A glyph's ink keeps within two line heights and two widest advances of its origin; each glyph
// is drawn on its own, so the kept ones put the same pixels where the clip lets them.
bool GlyphsInClip(QPainter& painter, qreal x, const QFontMetrics& metrics, const QGlyphRun& run, QGlyphRun* part) {
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate) return false;
    QRectF clip;
    bool clipped = false;
    if (const QPaintEngine* engine = painter.paintEngine(); engine && !engine->systemClip().isEmpty()) {
        clip = QRectF(engine->systemClip().boundingRect()).translated(-t.dx(), -t.dy());
        clipped = true;
    }
    if (painter.hasClipping()) {
        const QRectF own = painter.clipBoundingRect();
        clip = clipped ? clip & own : own;
        clipped = true;
    }
    if (!clipped) return false;
    const qreal reach = 2.0 * (metrics.height() + metrics.maxWidth());
    const QList<QPointF> positions = run.positions();
    const QList<quint32> glyphs = run.glyphIndexes();
    auto reaches = [&](qsizetype i) {
        const qreal origin = x + positions[i].x();
        return origin + reach >= clip.left() && origin - reach <= clip.right();
    };
    qsizetype kept = 0;
    for (qsizetype i = 0; i < positions.size(); ++i) kept += reaches(i);
    if (kept == positions.size() || positions.size() != glyphs.size()) return false;
    QList<QPointF> keptPositions;
    QList<quint32> keptGlyphs;
    keptPositions.reserve(kept);
    keptGlyphs.reserve(kept);
    for (qsizetype i = 0; i < positions.size(); ++i)
        if (reaches(i)) {
            keptPositions.append(positions[i]);
            keptGlyphs.append(glyphs[i]);
        }
    *part = run;
    part->setGlyphIndexes(keptGlyphs);
    part->setPositions(keptPositions);
    return true;
}

// QPainter's aliased one-pixel dotted line along an axis, written straight into the pixels: the
// raster engine plots such a line pixel by pixel through its dasher, which makes the dotted cut
// lines of a series the dearest part of an overlay. Same pixels: the line is first clipped to
// one pixel around the image, the pattern (one on, two off) starts at its first point, and the
// pixel at the far end of a line drawn towards larger coordinates is left out, the one at the
// start of a line drawn towards smaller ones.
void DcDottedAxisLine(QImage* image, int x0, int y0, int x1, int y1, QRgb colour) {
    const bool horizontal = y0 == y1;
    const int length = horizontal ? image->width() : image->height();
    const int across = horizontal ? y0 : x0;
    if (across < 0 || across >= (horizontal ? image->height() : image->width())) return;
    const int a = std::clamp(horizontal ? x0 : y0, -1, length + 1);
    const int b = std::clamp(horizontal ? x1 : y1, -1, length + 1);
    if (a == b) return;
    auto* pixels = reinterpret_cast<QRgb*>(const_cast<uchar*>(image->constBits()));
    const qsizetype stride = image->bytesPerLine() / 4;
    const qsizetype step = horizontal ? 1 : stride;
    QRgb* line = horizontal ? pixels + across * stride : pixels + across;
    // The first lit pixel and the range [from, to) the line covers.
    const int from = std::min(a, b), to = std::max(a, b);
    int first = a < b ? a : a - 1 - ((a - 1 - from) / 3) * 3;
    while (first < 0) first += 3;
    for (int p = first; p < to && p < length; p += 3) line[p * step] = colour;
}

// QPainter's aliased one-pixel solid line along an axis in XOR, written straight into the
// pixels: the raster engine hands a line of more than a few dozen pixels across to its thread
// pool, which costs a small line (the overview's frame) more than it draws. Same pixels: the
// range [min, max) of the line's ends inside the image, its colour's RGB XORed in.
void DcXorAxisLine(QImage* image, int x0, int y0, int x1, int y1, QRgb colour) {
    const bool horizontal = y0 == y1;
    const int length = horizontal ? image->width() : image->height();
    const int across = horizontal ? y0 : x0;
    if (across < 0 || across >= (horizontal ? image->height() : image->width())) return;
    const int from = std::max(0, std::min(horizontal ? x0 : y0, horizontal ? x1 : y1));
    const int to = std::min(length, std::max(horizontal ? x0 : y0, horizontal ? x1 : y1));
    auto* pixels = reinterpret_cast<QRgb*>(const_cast<uchar*>(image->constBits()));
    const qsizetype stride = image->bytesPerLine() / 4;
    const qsizetype step = horizontal ? 1 : stride;
    QRgb* line = horizontal ? pixels + across * stride : pixels + across;
    const QRgb bits = colour & 0x00FFFFFFu;
    for (int p = from; p < to; ++p) line[p * step] ^= bits;
}

}  // namespace

void CDC::TextCacheDelete::operator()(TextCache* cache) const { delete cache; }

CDC::CDC() : pen_(&Stocks().blackPen), brush_(&Stocks().white), font_(&Stocks().systemFont), text_(new TextCache) {}

CDC::CDC(QImage* image, QWidget* repaintWidget, const QRegion& clip) : CDC() {
    image_ = image;
    repaintWidget_ = repaintWidget;
    clip_ = clip;
}

CDC::CDC(QWidget* paintWidget, const QRegion& clip) : CDC() {
    widget_ = paintWidget;
    clip_ = clip;
}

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

QPainter* CDC::GetPainter() {
    // The caller may change the painter's state.
    text_->painterFont.reset();
    return Painter();
}

void CDC::Painted(const CRect& area) { Touched(QRect(area.left, area.top, area.Width(), area.Height())); }

void CDC::ApplyFont(QPainter* p) {
    if (text_->painterFont && *text_->painterFont == font_->font) return;
    p->setFont(font_->font);
    text_->painterFont = font_->font;
}

const CDC::TextEntry& CDC::Measured(const std::string& text, bool utf8) {
    const QPaintDevice* device = image_ ? static_cast<const QPaintDevice*>(image_) : widget_;
    const Qt::LayoutDirection direction = painter_ ? painter_->layoutDirection() : QGuiApplication::layoutDirection();
    std::shared_ptr<DcFontTexts>& texts = text_->texts;
    if (!texts || texts->direction != direction || !(texts->font == font_->font) ||
        (device && (texts->dpiX != device->logicalDpiX() || texts->dpiY != device->logicalDpiY())))
        texts = DcTextsFor(font_->font, device, direction);
    DcFontTexts& c = *texts;
    // A UTF-8 text is kept under its bytes after a zero byte, which no 1252 text begins with.
    const std::string key = utf8 ? std::string(1, '\0') + text : text;
    if (auto it = c.entries.find(key); it != c.entries.end()) return it->second;
    if (c.entries.size() >= kDcTextCacheEntries) c.entries.clear();
    TextEntry& e = c.entries[key];
    e.text = utf8 ? QString::fromStdString(text) : FromCp1252(text);
    QGlyphRun glyphs;
    int width = 0;
    if (DcShapeText(e.text, c.font, device, direction, &glyphs, &width)) {
        e.glyphs = std::move(glyphs);
        e.width = width;
    } else {
        e.width = c.metrics->horizontalAdvance(e.text);
    }
    return e;
}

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
    text_->painterFont = font_->font;
}

void CDC::Touched(const QRect& r) {
    if (!repaintWidget_ || r.isEmpty()) return;
    const int margin = std::max(1, pen_->width);
    if (collectTouched_) touched_ += r.adjusted(-margin, -margin, margin, margin);
    else repaintWidget_->repaint(r.adjusted(-margin, -margin, margin, margin));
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
    QPainter* p = Painter();
    if (!p) return false;
    const bool plainAxisLine =
        pen_->width <= 1 && (from.x == x || from.y == y) && image_ && p->device() == image_ && !p->hasClipping() &&
        p->worldTransform().type() == QTransform::TxNone && p->opacity() == 1.0 &&
        !p->testRenderHint(QPainter::Antialiasing);
    const QRgb colour = qRgb(GetRValue(pen_->color), GetGValue(pen_->color), GetBValue(pen_->color));
    if (plainAxisLine && pen_->style == PS_DOT && rop2_ == R2_COPYPEN &&
        (image_->format() == QImage::Format_RGB32 || image_->format() == QImage::Format_ARGB32_Premultiplied)) {
        DcDottedAxisLine(image_, from.x, from.y, x, y, colour);
    } else if (plainAxisLine && pen_->style == PS_SOLID && rop2_ == R2_XORPEN &&
               image_->format() == QImage::Format_RGB32) {
        DcXorAxisLine(image_, from.x, from.y, x, y, colour);
    } else {
        Apply(false);
        p->drawLine(from.x, from.y, x, y);
    }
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
        if (r - l == 1 || b - t == 1) {
            p->fillRect(QRect(l, t, r - l, b - t), p->pen().color());
        } else if (pen_->width > 1 && pen_->style == PS_SOLID && rop2_ == R2_COPYPEN &&
                   p->worldTransform().type() == QTransform::TxNone && !p->testRenderHint(QPainter::Antialiasing)) {
            // The painter's stroke, mitred, is a band of the pen's width on each edge, starting
            // half the width before it: four fills, which cost far less than the stroker.
            const int w = pen_->width, half = w / 2;
            const int left = l - half, top = t - half, right = r - 1 - half + w, bottom = b - 1 - half + w;
            const int innerLeft = left + w, innerTop = top + w, innerRight = r - 1 - half, innerBottom = b - 1 - half;
            const QColor colour = p->pen().color();
            if (innerLeft >= innerRight || innerTop >= innerBottom) {
                p->fillRect(QRect(left, top, right - left, bottom - top), colour);
            } else {
                p->fillRect(QRect(left, top, right - left, innerTop - top), colour);
                p->fillRect(QRect(left, innerBottom, right - left, bottom - innerBottom), colour);
                p->fillRect(QRect(left, innerTop, innerLeft - left, innerBottom - innerTop), colour);
                p->fillRect(QRect(innerRight, innerTop, right - innerRight, innerBottom - innerTop), colour);
            }
        } else {
            p->drawRect(l, t, r - l - 1, b - t - 1);
        }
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

namespace {

// The classic desktop style draws the focus frame as a dotted line; drawn inverting what lies
// under it, as the window system draws it, it shows on every picture of a control. The style
// in use stands in when that one is missing (its own frame may be faint on a picture).
QStyle* FocusFrameStyle(QWidget* w) {
    static QPointer<QStyle> classic;
    static bool tried = false;
    if (!tried) {
        tried = true;
        classic = QStyleFactory::create(QStringLiteral("Windows"));
        if (classic) classic->setParent(qApp);
    }
    if (classic) return classic;
    return w ? w->style() : QApplication::style();
}

}  // namespace

void CDC::DrawFocusRect(const CRect& rect) {
    QPainter* p = Painter();
    if (!p || rect.IsRectEmpty()) return;
    QWidget* w = widget_ ? widget_ : repaintWidget_;
    QStyle* style = FocusFrameStyle(w);
    if (!style) return;
    QStyleOptionFocusRect option;
    if (w) option.initFrom(w);
    option.rect = QRect(rect.left, rect.top, rect.Width(), rect.Height());
    // Only the keyboard gives these controls the focus, so the frame always shows with it.
    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    // Black under the dots makes them white; XOR with white inverts the picture there.
    option.backgroundColor = Qt::black;
    p->save();
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &option, p, w);
    p->restore();
    Touched(option.rect);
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

// The painter first: it gives the text's layout direction.
bool CDC::TextOut(int x, int y, const std::string& text) { return Painter() && DrawEntry(x, Measured(text), y); }

bool CDC::TextOutUtf8(int x, int y, const std::string& utf8) { return Painter() && DrawEntry(x, Measured(utf8, true), y); }

CSize CDC::GetTextExtentUtf8(const std::string& utf8) {
    const TextEntry& e = Measured(utf8, true);
    return {e.width, text_->texts->metrics->height()};
}

bool CDC::DrawEntry(int x, const TextEntry& e, int y) {
    QPainter* p = Painter();
    if (!p) return false;
    const QFontMetrics& fm = *text_->texts->metrics;
    // Text needs only the composition, the font and the pen colour; it never uses the raster operation.
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    ApplyFont(p);
    const QRect box(x, y, e.width, fm.height());
    if (bkMode_ == OPAQUE) p->fillRect(box, ToColor(bkColor_));
    const QColor colour = ToColor(textColor_);
    if (text_->textPen.color() != colour) text_->textPen = QPen(colour);
    p->setPen(text_->textPen);
    if (e.glyphs) {
        QGlyphRun part;
        p->drawGlyphRun(QPointF(x, y + fm.ascent()), GlyphsInClip(*p, x, fm, *e.glyphs, &part) ? part : *e.glyphs);
    } else {
        p->setFont(font_->font);  // drawText takes the painter's font, whoever set it last
        p->drawText(x, y + fm.ascent(), e.text);
    }
    Touched(box);
    return true;
}

CSize CDC::GetTextExtent(const std::string& text) {
    const TextEntry& e = Measured(text);
    return {e.width, text_->texts->metrics->height()};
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

CClientDC::CClientDC(CWnd* window, Repaint repaint)
    : CDC(window ? window->BackBuffer() : nullptr, window ? window->ClientWidget() : nullptr), window_(window) {
    collectTouched_ = repaint == Repaint::AtEnd;
    if (window_) window_->ClientDCOpened(true);
}

CClientDC::~CClientDC() {
    if (repaintWidget_ && !touched_.isEmpty()) repaintWidget_->repaint(touched_);
    if (window_) window_->ClientDCOpened(false);
}

}  // namespace platform::ui
