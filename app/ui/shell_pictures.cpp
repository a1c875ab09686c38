/*
 * Paints the shell's icons, caption buttons, caption pattern and splash with Qt, so no image files
 * are needed. A request goes through a cache by id; on the first miss a switch picks the painter
 * and its colours, and the result is kept for the rest of the run. The painters share no state,
 * and the splash reuses the icon painter for its emblem.
 */
#include "app/ui/shell_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <map>

#include "app/frame_caption.h"
#include "build_info.h"
#include "platform/ui/dc.h"

namespace app::ui {
namespace {

// The glyph coordinates in Button are fixed numbers laid out for this 18 by 14 face; a change of
// size has to move them too.
constexpr int kButtonWidth = 18;
constexpr int kButtonHeight = 14;

// Sizes are in pixels, so the lettering keeps its proportion to the fixed-size images whatever the
// screen's resolution.
QFont Face(const char* face, int pixelSize, int weight) {
    QFont f(platform::ui::FontFamilyFor(face));
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// A program icon: a rounded tile in the product line's colours with its initial.
QImage Icon(QColor top, QColor bottom, QChar letter) {
    // The alpha channel keeps the corners outside the rounded tile transparent.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 32);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(140), 1));
    p.setBrush(g);
    // The half-pixel inset puts the one-pixel outline onto whole pixels, which keeps its straight
    // edges sharp under antialiasing.
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    p.setPen(Qt::white);
    p.setFont(Face("Arial", 22, QFont::Bold));
    p.drawText(QRect(0, 0, 32, 31), Qt::AlignCenter, QString(letter));
    return image;
}

// A caption button: a rounded face with its glyph (a cross for close, a bar for minimize).
QImage Button(bool close, QColor face, QColor glyph) {
    QImage image(kButtonWidth, kButtonHeight, QImage::Format_RGB32);
    QPainter p(&image);
    // The button sits on the caption pattern: its corners take the pattern's colour.
    p.fillRect(image.rect(), QColor(214, 220, 232));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(face.darker(125), 1));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(0.5, 0.5, kButtonWidth - 1, kButtonHeight - 1), 3, 3);
    p.setPen(QPen(glyph, 1.8, Qt::SolidLine, Qt::RoundCap));
    if (close) {
        // Both strokes cross at (9, 7), the middle of the 18 by 14 face.
        p.drawLine(QPointF(6, 4), QPointF(12, 10));
        p.drawLine(QPointF(12, 4), QPointF(6, 10));
    } else {
        p.drawLine(QPointF(5.5, 9.5), QPointF(12.5, 9.5));
    }
    return image;
}

// The caption band's pattern: a light blue-grey with fine horizontal lines.
QImage CaptionPattern() {
    QImage image(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // Odd and even rows alternate, and the height is even, so the pattern repeats without a
        // seam when tiled: row 7 is dark and row 0 of the next tile is light.
        const QColor c = y % 2 ? QColor(208, 215, 229) : QColor(218, 224, 236);
        for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, c);
    }
    return image;
}

QImage SplashPicture() {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 480);
    g.setColorAt(0, QColor(18, 42, 78));
    g.setColorAt(1, QColor(20, 96, 120));
    p.fillRect(image.rect(), g);
    // Faint rings, as of a detector's field.
    p.setPen(QPen(QColor(255, 255, 255, 22), 2));
    p.setBrush(Qt::NoBrush);
    // Seven rings with radii 60, 110 and so on up to 360, around a centre at the upper right; the
    // larger ones run past the picture and are cut off at its edges.
    for (int r = 60; r <= 360; r += 50) p.drawEllipse(QPoint(520, 120), r, r);
    // The 32-pixel icon is stretched to 64 by 64 here.
    p.drawImage(QRect(64, 150, 64, 64), Icon(QColor(64, 160, 220), QColor(20, 90, 160), QLatin1Char('K')));
    p.setPen(Qt::white);
    p.setFont(Face("Arial", 58, QFont::Bold));
    p.drawText(QRect(148, 140, 460, 84), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KOLVANTO"));
    p.fillRect(QRect(64, 236, 512, 2), QColor(120, 200, 230));
    p.setPen(QColor(215, 232, 245));
    p.setFont(Face("Arial", 22, QFont::Normal));
    p.drawText(QRect(64, 250, 512, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Medical imaging workstation"));
    p.setPen(QColor(170, 200, 220));
    p.setFont(Face("Arial", 14, QFont::Normal));
    p.drawText(QRect(64, 420, 512, 28), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Version ") + QStringLiteral(KV_VERSION_STRING));
    return image;
}

// Buttons differ only in glyph and colours: the pointer-over faces are stronger in the active
// window, and the inactive ones use a grey glyph. An id without a case gives a null image.
QImage Make(int id) {
    const QColor awayFace(198, 206, 222), inactiveFace(226, 228, 232);
    const QColor dark(40, 48, 64), grey(150, 154, 160);
    switch (id) {
        case kMainIconId: return Icon(QColor(120, 130, 145), QColor(70, 78, 92), QLatin1Char('K'));
        case kSecondLineIconId: return Icon(QColor(90, 190, 120), QColor(30, 120, 70), QLatin1Char('Q'));
        case kProductIconId: return Icon(QColor(64, 160, 220), QColor(20, 90, 160), QLatin1Char('K'));
        case kSplashBitmapId: return SplashPicture();
        case kCaptionPatternId: return CaptionPattern();
        case kCloseAwayActiveId: return Button(true, awayFace, dark);
        case kCloseOverActiveId: return Button(true, QColor(200, 48, 44), Qt::white);
        case kCloseInactiveId: return Button(true, inactiveFace, grey);
        case kMinimizeAwayActiveId: return Button(false, awayFace, dark);
        case kMinimizeOverActiveId: return Button(false, QColor(58, 110, 190), Qt::white);
        case kMinimizeAwayInactiveId: return Button(false, inactiveFace, grey);
        case kMinimizeOverInactiveId: return Button(false, QColor(206, 210, 218), grey);
        default: return {};
    }
}

}  // namespace

QImage ShellPicture(int id) {
    static std::map<int, QImage> cache;
    auto it = cache.find(id);
    // A null image for an unknown id is cached as well, so each id passes through Make once. The
    // returned QImage shares its pixels with the cached one until either is changed, so returning
    // by value is cheap.
    if (it == cache.end()) it = cache.emplace(id, Make(id)).first;
    return it->second;
}

}  // namespace app::ui
