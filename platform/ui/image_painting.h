#pragma once
// Painting images of the imaging layer with Qt, their display state applied (the formula of
// imaging/image_display.h), and plain conversions between images and QImage.
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <optional>

#include "imaging/image.h"

class QPainter;

namespace platform::ui {

// The whole image as it is shown. 1- and 8-bit images, and 24-bit images shown as stored,
// wrap the image's own rows without copying (the formula goes into the colour table of palette
// images); 4- and 16-bit images and adjusted 24-bit images are rendered into Format_RGB32. The
// QImage keeps the rows alive and never writes into them. Null for an invalid handle.
QImage DisplayQImage(imaging::ImageHandle image);

// Paints the image rectangle (clipped to the image) into the device rectangle, scaled without
// smoothing. 0, or a negative code (invalid handle; an empty rectangle). With bandRows, the
// device rectangle is drawn in bands of that many rows, each under a clip: Qt's raster engine
// hands a fill of more than about 96 rows to its thread pool, which for a picture of a view's
// size costs more processor time than the fill. The clip decides which rows a band paints,
// never which source pixel a row shows.
int PaintImage(QPainter& painter, imaging::ImageHandle image, int bandRows = 0);

// The pixels a painter's drawing lands in, for writing them directly: the picture it paints (a
// window's buffer; for a widget painted in its paint event, the screen's buffer Qt redirects
// it to), where the painter's coordinates lie in it, and what it may paint there (its clip
// and, for a widget, the part of the screen that is the widget's), in the picture's pixels.
struct DirectPixels {
    QImage* image = nullptr;
    QPoint offset;
    bool clipped = false;
    QRegion clip;
};
// Empty where the painter draws elsewhere or moves its drawing by more than whole pixels.
std::optional<DirectPixels> DirectPixelsOf(QPainter& painter);

// The pixels, palette and resolution without the display state, as a copy; null on failure.
QImage ToQImage(imaging::ImageHandle image);
// A new image from a QImage: 8-bit palette or grey, 16-bit grey and 1-bit stay what they are,
// everything else becomes 24 bits (alpha dropped).
int FromQImage(const QImage& picture, imaging::ImageHandle* out);

}  // namespace platform::ui
