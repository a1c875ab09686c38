#pragma once
// Device contexts: drawing with pens, brushes and fonts on a window's back buffer (a QImage in
// Format_RGB32) or inside a paint handler. Raster operations follow the classic rules: R2_XORPEN
// draws source XOR destination, lines leave out their last pixel, rectangles exclude their right
// and bottom edges, antialiasing is off. A CClientDC repaints what it touched at once.
// Face names the program asks for map to the fonts that come with the system: "Arial" and the
// other sans-serif faces to Liberation Sans, "Times New Roman" to Liberation Serif, "Courier New"
// to Liberation Mono, anything else to DejaVu Sans.
#include <QFont>
#include <QImage>
#include <QRegion>
#include <memory>
#include <string>

#include "platform/win_types.h"

class QPainter;
class QWidget;

namespace platform::ui {

class CWnd;

enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };
enum : int {
    R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5, R2_NOT = 6,
    R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12,
    R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16,
};
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int {
    WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
    HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
};
enum : UINT {
    DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
};
enum : int { FW_NORMAL = 400, FW_MEDIUM = 500, FW_BOLD = 700 };
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

class CGdiObject {
public:
    virtual ~CGdiObject() = default;
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    bool CreatePen(int style, int width, COLORREF color);

    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    bool CreateSolidBrush(COLORREF color);
    // A brush that repeats the picture, aligned to the origin of the surface.
    bool CreatePatternBrush(const QImage& pattern);

    bool hollow = false;
    COLORREF color = 0xFFFFFF;
    QImage pattern;
};

class CFont : public CGdiObject {
public:
    // height < 0: character height in pixels; > 0: cell height; 0: a default size.
    bool CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                    BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                    BYTE quality, BYTE pitchAndFamily, const char* faceName);
    // Tenths of a point at 96 dpi.
    bool CreatePointFont(int pointSizeTenths, const char* faceName);

    QFont font;
};

// The installed family that stands in for a face name.
QString FontFamilyFor(const std::string& faceName);

CGdiObject* GetStockObject(int index);

struct DcFontTexts;

class CDC {
public:
    CDC();
    // Draws on an image; when repaintWidget is given, each touched rectangle of it is repainted
    // at once (the widget shows the image 1:1 at its origin). clip limits the drawing.
    CDC(QImage* image, QWidget* repaintWidget, const QRegion& clip = QRegion());
    // Draws on a widget inside its paint handling; the painter starts on first use.
    explicit CDC(QWidget* paintWidget, const QRegion& clip = QRegion());
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CGdiObject* SelectObject(CGdiObject* object);
    CGdiObject* SelectStockObject(int index);

    int SetROP2(int mode);
    int GetROP2() const { return rop2_; }
    COLORREF SetTextColor(COLORREF color);
    COLORREF SetBkColor(COLORREF color);
    int SetBkMode(int mode);

    CPoint MoveTo(int x, int y);
    CPoint MoveTo(CPoint p) { return MoveTo(p.x, p.y); }
    bool LineTo(int x, int y);
    bool LineTo(CPoint p) { return LineTo(p.x, p.y); }
    bool Polyline(const CPoint* points, int count);
    bool Rectangle(int left, int top, int right, int bottom);
    bool Rectangle(const CRect& r) { return Rectangle(r.left, r.top, r.right, r.bottom); }
    bool Ellipse(int left, int top, int right, int bottom);
    void FillSolidRect(const CRect& rect, COLORREF color);
    int FillRect(const CRect& rect, CBrush* brush);
    // The desktop style's keyboard-focus frame along the inside of the rectangle, inverting
    // what it covers (as the window system's focus frame does).
    void DrawFocusRect(const CRect& rect);
    COLORREF SetPixel(int x, int y, COLORREF color);
    COLORREF GetPixel(int x, int y) const;
    bool TextOut(int x, int y, const std::string& text);  // 1252 text, top-left at (x, y)
    CSize GetTextExtent(const std::string& text);
    // The same for a UTF-8 text (a name with letters 1252 lacks).
    bool TextOutUtf8(int x, int y, const std::string& utf8);
    CSize GetTextExtentUtf8(const std::string& utf8);
    int DrawText(const std::string& text, CRect* rect, UINT format);
    // Pictures (the GUI's own painting): at (x, y) unscaled, or scaled into a rectangle.
    void DrawImage(int x, int y, const QImage& image);
    void DrawImage(const CRect& target, const QImage& image, const CRect& source);

    QImage* GetImage() const { return image_; }
    QPainter* GetPainter();
    // What the caller painted through GetPainter shows as the DC's own drawing does.
    void Painted(const CRect& area);

private:
    friend class CClientDC;
    friend struct DcFontTexts;
    struct TextCache;
    struct TextEntry;
    struct TextCacheDelete {
        void operator()(TextCache* cache) const;
    };
    QPainter* Painter();
    void Apply(bool forText);
    void ApplyFont(QPainter* p);
    const TextEntry& Measured(const std::string& text, bool utf8 = false);
    bool DrawEntry(int x, const TextEntry& e, int y);
    void Touched(const QRect& r);

    QImage* image_ = nullptr;
    QWidget* widget_ = nullptr;         // lazy painter target
    QWidget* repaintWidget_ = nullptr;  // repainted after each drawing
    bool collectTouched_ = false;       // or once, over all it touched
    QRegion touched_;
    std::unique_ptr<QPainter> painter_;
    QRegion clip_;
    CPen* pen_;
    CBrush* brush_;
    CFont* font_;
    int rop2_ = R2_COPYPEN;
    COLORREF textColor_ = 0;
    COLORREF bkColor_ = 0xFFFFFF;
    int bkMode_ = OPAQUE;
    CPoint pos_;
    // Metrics and shaped glyphs of the texts measured or drawn with the selected font: an
    // outlined text is drawn as several copies, each shaped and measured only once.
    std::unique_ptr<TextCache, TextCacheDelete> text_;
};

// The client area of a window with a back buffer (views, the MDI client, windows that enable
// one): drawing shows at once.
class CClientDC : public CDC {
public:
    // What it touched is repainted after each drawing, or once, when the DC goes (for a picture
    // drawn in several strokes that is shown whole).
    enum class Repaint { EachDrawing, AtEnd };
    explicit CClientDC(CWnd* window, Repaint repaint = Repaint::EachDrawing);
    ~CClientDC() override;

private:
    CWnd* window_;
};

}  // namespace platform::ui
