#include "platform/ui/image_painting.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/image_display.h"

namespace platform::ui {
namespace {

using imaging::ImageHandle;
using imaging::kOk;

// A QImage over the rows that holds their storage until the QImage's data goes.
QImage Wrap(const imaging::ImageBits& bits, QImage::Format format) {
    auto* keep = new std::shared_ptr<std::uint8_t>(bits.keep);
    return QImage(static_cast<const uchar*>(bits.data), bits.width, bits.height,
                  static_cast<qsizetype>(bits.stride), format,
                  [](void* p) { delete static_cast<std::shared_ptr<std::uint8_t>*>(p); }, keep);
}

bool Wrappable(ImageHandle image, const imaging::ImageBits& bits) {
    if (bits.bitsPerPixel == 1 || bits.bitsPerPixel == 8) return true;
    if (bits.bitsPerPixel != 24) return false;
    imaging::DisplayParameters p;
    return imaging::GetDisplayParameters(image, &p) == kOk && p.IsNeutral();
}

QImage WrapDisplay(ImageHandle image, const imaging::ImageBits& bits) {
    if (bits.bitsPerPixel == 24) return Wrap(bits, QImage::Format_BGR888);
    QImage q = Wrap(bits, bits.bitsPerPixel == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
    std::array<std::uint32_t, 256> colours{};
    int count = 0;
    if (imaging::DisplayColourTable(image, &colours, &count) != kOk) return {};
    q.setColorTable(QList<QRgb>(colours.begin(), colours.begin() + count));
    return q;
}

QImage Render(ImageHandle image, const imaging::Rect& part) {
    QImage q(part.Width(), part.Height(), QImage::Format_RGB32);
    if (q.isNull()) return {};
    if (imaging::RenderDisplayRows(image, part, reinterpret_cast<std::uint32_t*>(q.bits()),
                                   static_cast<std::size_t>(q.bytesPerLine())) != kOk)
        return {};
    return q;
}

// The picture the painter draws into when the image's pixels can be written there directly:
// an RGB32 picture, opaque drawing, no antialiasing (which would make the raster engine go
// another way). The pictures painted are opaque, so that drawing them over the canvas and
// copying them in (the mode a device context's fill leaves behind) write the same pixels.
std::optional<DirectPixels> DirectCanvas(QPainter& painter) {
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (painter.opacity() != 1.0 ||
        (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source) ||
        painter.testRenderHint(QPainter::Antialiasing))
        return std::nullopt;
    std::optional<DirectPixels> pixels = DirectPixelsOf(painter);
    if (pixels && pixels->image->format() != QImage::Format_RGB32) return std::nullopt;
    return pixels;
}

// Which source column each visible target column and which source row each visible target row
// of a shrunk palette picture shows, as Qt's raster engine picks them: learnt from Qt itself,
// by drawing pictures whose values are their own coordinates, once per geometry. Its sampling
// of a column depends on where a span of the fill starts, so this holds for whole rows of the
// visible part only.
struct ShrinkMap {
    QSize size;
    QRect from, target, visible;
    QPoint offset;
    std::vector<int> columns, rows;
};

// target: where the painter's coordinates put the picture; visible: the part shown, and offset:
// where the painter's coordinates lie, in the canvas' pixels.
bool LearnShrinkMap(ShrinkMap* map, const QSize& size, const QRect& from, const QRect& target, const QRect& visible,
                    const QPoint& offset) {
    *map = ShrinkMap{};
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i) table[i] = qRgb(i, i, i);
    // A column is picked by the horizontal scale and offset alone and a row by the vertical
    // ones: a probe one row high, drawn across the target's width at the picture's horizontal
    // geometry and clipped as the picture is, shows the columns of every row, and one a column
    // wide the rows, without a probe of the picture's size. The value's high byte comes from a
    // second drawing.
    auto learn = [&](bool columns, int shift, std::vector<int>* out) {
        const int length = columns ? size.width() : size.height();
        QImage probe = columns ? QImage(length, 1, QImage::Format_Indexed8) : QImage(1, length, QImage::Format_Indexed8);
        if (probe.isNull()) return false;
        probe.setColorTable(table);
        for (int i = 0; i < length; ++i) (columns ? probe.scanLine(0) + i : probe.scanLine(i))[0] = static_cast<uchar>(i >> shift);
        const QRect probeFrom = columns ? QRect(from.left(), 0, from.width(), 1) : QRect(0, from.top(), 1, from.height());
        // Drawn as the painter draws: its coordinates moved by the offset.
        const QRect shown = visible.translated(-offset);
        const QRect probed = columns ? QRect(target.left(), shown.top(), target.width(), 1)
                                     : QRect(shown.left(), target.top(), 1, target.height());
        // Only the probe's row (column) of the canvas is drawn into and read.
        QImage canvas = columns ? QImage(visible.right() + 1, visible.top() + 1, QImage::Format_RGB32)
                                : QImage(visible.left() + 1, visible.bottom() + 1, QImage::Format_RGB32);
        if (canvas.isNull()) return false;
        {
            QPainter p(&canvas);
            if (!offset.isNull()) p.translate(offset);
            p.setClipRect(shown);
            p.drawImage(probed, probe, probeFrom);
        }
        const int n = columns ? visible.width() : visible.height();
        out->resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const QRgb c = columns ? canvas.pixel(visible.left() + i, visible.top()) : canvas.pixel(visible.left(), visible.top() + i);
            (*out)[static_cast<std::size_t>(i)] += qRed(c) << shift;
        }
        return true;
    };
    if (!learn(true, 0, &map->columns) || (size.width() > 256 && !learn(true, 8, &map->columns)) ||
        !learn(false, 0, &map->rows) || (size.height() > 256 && !learn(false, 8, &map->rows)))
        return false;
    for (const int x : map->columns)
        if (x < from.left() || x > from.right()) return false;
    for (const int y : map->rows)
        if (y < from.top() || y > from.bottom()) return false;
    map->size = size;
    map->from = from;
    map->target = target;
    map->visible = visible;
    map->offset = offset;
    return true;
}

// The region of the canvas the painter may paint of the target (in the canvas' pixels).
QRegion PaintedRegion(const DirectPixels& canvas, const QRect& target) {
    QRegion area(target.translated(canvas.offset).intersected(canvas.image->rect()));
    if (canvas.clipped) area &= canvas.clip;
    return area;
}

// The visible part at its size, through the formula straight into the canvas: what Qt's copy
// of the rendered part gives, without the part in between.
int PaintAtSize(const DirectPixels& canvas, ImageHandle image, const imaging::Rect& source, const QRect& target) {
    // The painter's own pixels: a detach here would leave its later drawing elsewhere.
    auto* pixels = const_cast<uchar*>(canvas.image->constBits());
    const std::size_t stride = static_cast<std::size_t>(canvas.image->bytesPerLine());
    const QRect at = target.translated(canvas.offset);
    for (const QRect& r : PaintedRegion(canvas, target)) {
        const int left = source.left + r.left() - at.left(), top = source.top + r.top() - at.top();
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(r.top()) * stride) + r.left();
        if (int rc = imaging::RenderDisplayRows(image, {left, top, left + r.width() - 1, top + r.height() - 1}, out, stride);
            rc != kOk)
            return rc;
    }
    return kOk;
}

// A shrunk palette picture through its colour table straight into the canvas, the pixels Qt
// picks for whole rows of the part of the target it shows.
bool PaintShrunk(const DirectPixels& canvas, ImageHandle image, const imaging::ImageBits& bits,
                 const imaging::Rect& source, const QRect& target) {
    // A clip of one rectangle leaves the fill's spans whole rows of the part it shows.
    QRect visible = canvas.image->rect() & target.translated(canvas.offset);
    if (canvas.clipped) {
        if (canvas.clip.rectCount() != 1) return false;
        visible &= canvas.clip.boundingRect();
    }
    if (visible.isEmpty()) return false;
    std::array<std::uint32_t, 256> colours{};
    int count = 0;
    if (imaging::DisplayColourTable(image, &colours, &count) != kOk || count != 256) return false;
    // A few geometries are kept: a view and its overview show the same picture shrunk each its
    // own way, one repaint after the other.
    thread_local std::array<ShrinkMap, 4> maps;
    thread_local std::size_t nextMap = 0;
    const QRect from(source.left, source.top, source.Width(), source.Height());
    const QSize size(bits.width, bits.height);
    auto kept = std::find_if(maps.begin(), maps.end(), [&](const ShrinkMap& m) {
        return m.size == size && m.from == from && m.target == target && m.visible == visible &&
               m.offset == canvas.offset;
    });
    if (kept == maps.end()) {
        kept = maps.begin() + static_cast<std::ptrdiff_t>(nextMap);
        nextMap = (nextMap + 1) % maps.size();
        if (!LearnShrinkMap(&*kept, size, from, target, visible, canvas.offset)) return false;
    }
    const ShrinkMap& map = *kept;
    const int* columns = map.columns.data();
    // The usual grey ramp is computed: one dependent load a pixel less.
    const bool greyRamp = imaging::IsGreyRamp(colours);
    // The rows picked lie far apart in a large picture, beyond what the processor fetches ahead
    // by itself: the next one is fetched while this one is painted.
    const int firstColumn = visible.width() > 0 ? columns[0] : 0;
    const int lastColumn = visible.width() > 0 ? columns[visible.width() - 1] : 0;
    for (int y = 0; y < visible.height(); ++y) {
        if (y + 1 < visible.height()) {
            const std::uint8_t* next = bits.Row(map.rows[static_cast<std::size_t>(y) + 1]);
            for (int x = firstColumn; x <= lastColumn; x += 64) __builtin_prefetch(next + x);
            __builtin_prefetch(next + lastColumn);
        }
        const std::uint8_t* in = bits.Row(map.rows[static_cast<std::size_t>(y)]);
        auto* out = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(canvas.image->constScanLine(visible.top() + y))) +
                    visible.left();
        if (greyRamp)
            for (int x = 0; x < visible.width(); ++x) out[x] = imaging::GreyRampColour(in[columns[x]]);
        else
            for (int x = 0; x < visible.width(); ++x) out[x] = colours[in[columns[x]]];
    }
    return true;
}

}  // namespace

QImage DisplayQImage(ImageHandle image) {
    imaging::ImageBits bits;
    if (imaging::GetImageBits(image, &bits) != kOk) return {};
    if (Wrappable(image, bits)) return WrapDisplay(image, bits);
    return Render(image, {0, 0, bits.width - 1, bits.height - 1});
}

std::optional<DirectPixels> DirectPixelsOf(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = painter.device();
    if (!engine || !device || engine->type() != QPaintEngine::Raster) return std::nullopt;
    QPaintDevice* target = engine->paintDevice();
    if (!target || target->devType() != QInternal::Image) return std::nullopt;
    // A widget's paint goes to the screen's buffer, limited to the widget's part by the
    // engine's system clip: without one it would reach over other widgets.
    const bool widget = device->devType() == QInternal::Widget;
    if (!widget && device != target) return std::nullopt;
    const QRegion system = engine->systemClip();
    if (widget && system.isEmpty()) return std::nullopt;
    auto* image = static_cast<QImage*>(target);
    const QTransform t = painter.deviceTransform();
    if (image->devicePixelRatio() != 1.0 || t.type() > QTransform::TxTranslate) return std::nullopt;
    const QPoint offset(qRound(t.dx()), qRound(t.dy()));
    if (offset.x() != t.dx() || offset.y() != t.dy()) return std::nullopt;
    DirectPixels pixels{image, offset, false, {}};
    if (painter.hasClipping()) {
        pixels.clipped = true;
        pixels.clip = painter.clipRegion().translated(offset);
    }
    if (!system.isEmpty()) {
        pixels.clip = pixels.clipped ? pixels.clip & system : system;
        pixels.clipped = true;
    }
    return pixels;
}

int PaintImage(QPainter& painter, ImageHandle image, int bandRows) {
    imaging::ImageBits bits;
    imaging::Rect source, device;
    if (int rc = imaging::GetImageBits(image, &bits); rc != kOk) return rc;
    imaging::GetImageRect(image, &source);
    imaging::GetDeviceRect(image, &device);
    source.left = std::max(source.left, 0);
    source.top = std::max(source.top, 0);
    source.right = std::min(source.right, bits.width - 1);
    source.bottom = std::min(source.bottom, bits.height - 1);
    if (source.Width() < 1 || source.Height() < 1 || device.Width() < 1 || device.Height() < 1)
        return imaging::kErrorArgument;
    const QRect target(device.left, device.top, device.Width(), device.Height());
    QImage picture;
    QRect from;
    // Qt's raster engine draws an 8-bit indexed picture at its size or enlarged several times
    // slower than an RGB32 one (it converts it span by span): such a picture is rendered. Shrunk,
    // Qt reads only the pixels it shows, cheaper than rendering them all.
    const bool shrunk = static_cast<qint64>(target.width()) * target.height() <
                        static_cast<qint64>(source.Width()) * source.Height();
    const bool wrapped = Wrappable(image, bits) && (bits.bitsPerPixel != 8 || shrunk);
    if (const std::optional<DirectPixels> canvas = DirectCanvas(painter)) {
        if (!wrapped && target.width() == source.Width() && target.height() == source.Height())
            return PaintAtSize(*canvas, image, source, target);
        if (wrapped && bits.bitsPerPixel == 8 && target.width() <= source.Width() && target.height() <= source.Height() &&
            PaintShrunk(*canvas, image, bits, source, target))
            return kOk;
    }
    if (wrapped) {
        picture = WrapDisplay(image, bits);
        from = QRect(source.left, source.top, source.Width(), source.Height());
    } else {
        // Only the visible part goes through the formula.
        picture = Render(image, source);
        from = picture.rect();
    }
    if (picture.isNull()) return imaging::kErrorNoMemory;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (bandRows <= 0 || target.height() <= bandRows) {
        painter.drawImage(target, picture, from);
    } else {
        for (int y = target.top(); y <= target.bottom(); y += bandRows) {
            painter.save();
            painter.setClipRect(QRect(target.left(), y, target.width(), std::min(bandRows, target.bottom() + 1 - y)),
                                Qt::IntersectClip);
            painter.drawImage(target, picture, from);
            painter.restore();
        }
    }
    painter.restore();
    return kOk;
}

QImage ToQImage(ImageHandle image) {
    imaging::ImageBits bits;
    if (imaging::GetImageBits(image, &bits) != kOk) return {};
    QImage q;
    switch (bits.bitsPerPixel) {
    case 24: q = Wrap(bits, QImage::Format_BGR888).copy(); break;
    case 16: q = Wrap(bits, QImage::Format_Grayscale16).copy(); break;
    case 1: q = Wrap(bits, QImage::Format_Mono).copy(); break;
    case 8: q = Wrap(bits, QImage::Format_Indexed8).copy(); break;
    case 4: {
        q = QImage(bits.width, bits.height, QImage::Format_Indexed8);
        if (q.isNull()) return {};
        for (int y = 0; y < bits.height; ++y) {
            const std::uint8_t* s = bits.Row(y);
            uchar* d = q.scanLine(y);
            for (int x = 0; x < bits.width; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        }
        break;
    }
    default: return {};
    }
    if (q.isNull()) return {};
    if (bits.bitsPerPixel <= 8) {
        QList<QRgb> table;
        for (int i = 0; i < (1 << bits.bitsPerPixel); ++i) {
            imaging::PaletteEntry e;
            imaging::GetPaletteEntry(image, i, &e);
            table.push_back(qRgb(e.red, e.green, e.blue));
        }
        q.setColorTable(table);
    }
    imaging::Resolution r;
    if (imaging::GetResolution(image, &r) == kOk) {
        const long x = imaging::PixelsPerMetre(r, true);
        const long y = imaging::PixelsPerMetre(r, false);
        if (x > 0 && y > 0) {
            q.setDotsPerMeterX(static_cast<int>(x));
            q.setDotsPerMeterY(static_cast<int>(y));
        }
    }
    return q;
}

int FromQImage(const QImage& picture, ImageHandle* out) {
    if (!out) return imaging::kErrorArgument;
    *out = 0;
    if (picture.isNull()) return imaging::kErrorArgument;
    QImage q;
    int bits;
    switch (picture.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:  // no colour table: the new image's grey ramp serves
        q = picture;
        bits = 8;
        break;
    case QImage::Format_Grayscale16: q = picture; bits = 16; break;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: q = picture.convertToFormat(QImage::Format_Mono); bits = 1; break;
    default: q = picture.convertToFormat(QImage::Format_BGR888); bits = 24; break;
    }
    if (q.isNull()) return imaging::kErrorNoMemory;
    ImageHandle image = 0;
    if (int rc = imaging::CreateImage(q.width(), q.height(), bits, &image); rc != kOk) return rc;
    imaging::ImageBits target;
    imaging::GetImageBits(image, &target);
    const std::size_t rowBytes = (static_cast<std::size_t>(q.width()) * bits + 7) / 8;
    for (int y = 0; y < q.height(); ++y) std::memcpy(target.Row(y), q.constScanLine(y), rowBytes);
    if (bits <= 8) {
        const QList<QRgb> table = q.colorTable();
        for (int i = 0; i < std::min<int>(static_cast<int>(table.size()), 1 << bits); ++i)
            imaging::SetPaletteEntry(image, i,
                                     {static_cast<std::uint8_t>(qRed(table[i])), static_cast<std::uint8_t>(qGreen(table[i])),
                                      static_cast<std::uint8_t>(qBlue(table[i]))});
    }
    if (q.dotsPerMeterX() > 0 && q.dotsPerMeterY() > 0)
        imaging::SetResolution(image, {q.dotsPerMeterX(), 1, q.dotsPerMeterY(), 1, 2});
    *out = image;
    return kOk;
}

}  // namespace platform::ui
