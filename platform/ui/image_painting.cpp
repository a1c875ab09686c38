#include "platform/ui/image_painting.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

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

}  // namespace

QImage DisplayQImage(ImageHandle image) {
    imaging::ImageBits bits;
    if (imaging::GetImageBits(image, &bits) != kOk) return {};
    if (Wrappable(image, bits)) return WrapDisplay(image, bits);
    return Render(image, {0, 0, bits.width - 1, bits.height - 1});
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
    if (Wrappable(image, bits) && (bits.bitsPerPixel != 8 || shrunk)) {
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
