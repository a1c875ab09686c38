#pragma once
// The three overlays of an image: the data text overlay, the documented measurement and the
// page annotation. Each draws onto a canvas (the view's device context on screen) or, without
// one, burns into the given image.
#include <cstdint>
#include <string>

#include "document/image_record.h"
#include "imaging/image.h"

typedef struct _cairo cairo_t;

namespace measure {

// The surface an overlay draws on: the view's device context on screen, a cairo surface over
// the image for burning in. Colours are 0x00BBGGRR; coordinates are output pixels; text is 1252 unless
// the call says UTF-8.
class OverlayCanvas {
public:
    enum PenStyle { kSolidPen, kDottedPen };
    virtual ~OverlayCanvas() = default;
    virtual void SetPen(PenStyle style, int width, std::uint32_t colour) = 0;
    virtual void Line(int x0, int y0, int x1, int y1) = 0;
    // A font by face name; characterHeight as a negative font height gives it.
    virtual void SetFont(const char* face, int characterHeight) = 0;
    // The font's cell height (ascent plus descent).
    virtual int FontHeight() = 0;
    virtual void TextExtent(const std::string& text, int* width, int* height) = 0;
    virtual void SetTextColours(std::uint32_t text, std::uint32_t background, bool opaque) = 0;
    // One line of text with its top-left corner at (x, y).
    virtual void Text(int x, int y, const std::string& text) = 0;
    // The same for a UTF-8 text (the data overlay's lines: a patient's name as sent or typed). A
    // canvas that draws only 1252 gets the text in 1252.
    virtual void TextExtentUtf8(const std::string& utf8, int* width, int* height);
    virtual void TextUtf8(int x, int y, const std::string& utf8);

    // ---- for the page annotation ----
    // A cairo context over the canvas's pixels, one user unit per output pixel, or null when the
    // canvas has none; EndCairo hands the pixels back. Calls come in pairs.
    virtual cairo_t* BeginCairo() { return nullptr; }
    virtual void EndCairo() {}
    // SaveFont marks the font in use; RestoreFont selects it again and drops fonts set since.
    virtual void SaveFont() {}
    virtual void RestoreFont() {}
};

// left/top: the image coordinate shown at the canvas origin; textScale and the offsets are set
// by printing only. 0 drawn or nothing to draw; -2030 when the record is of a DICOM kind and its
// file cannot be opened or loaded (measure/data_overlay.h).
int DrawDataOverlay(ImageRecord* record, imaging::ImageHandle image, int left, int top, double zoom,
                    OverlayCanvas* canvas, double textScale, int offsetX, int offsetY);
// 0 drawn; -1 when the overlay is off or the page holds no documented measurement.
int DrawMeasurementOverlay(ImageRecord* record, imaging::ImageHandle image, int originX, int originY, double zoom,
                           OverlayCanvas* canvas);
// The same burnt into a print page that shows the record's image at zoom: the labels are kept
// inside the page, and letters and lines keep the size they have on the screen relative to the
// image (the font H / 40 x zoom of the record's height, lines one image pixel wide).
int DrawMeasurementOverlayOnPage(ImageRecord* record, imaging::ImageHandle page, int originX, int originY,
                                 double zoom);
// 0 drawn, -1 not drawn.
int DrawAnnotationOverlay(ImageRecord* record, imaging::ImageHandle image, int originX, int originY, double zoom,
                          OverlayCanvas* canvas);

}  // namespace measure
