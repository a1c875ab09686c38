/*
 * Finds pictures and colours for the controls. A bitmap id goes first to the built-in flat skins,
 * then to the provider functions in the order they were added; the opaque form is cached by id,
 * while the dialog form is looked up afresh and keeps its alpha. Icons take another path: SVG text
 * among the embedded files is rendered at the wanted size and cached by name and size. The
 * provider list and both caches are unlocked statics, so calls have to stay on one thread.
 */
#include "controls/ui/control_pictures.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/embedded_resources.h"
#include "platform/ui/dialog.h"

namespace controls::ui {
namespace {

// Built on first use, so a provider can be added even while other source files initialise their
// globals.
std::vector<BitmapProvider>& Providers() {
    static std::vector<BitmapProvider> providers;
    return providers;
}

QImage Flat(QColor c) {
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// A null image for other ids sends the search on to the providers.
QImage OwnPicture(int id) {
    switch (id) {
        case kToolBarSkinId:
        case kBarSkinId:
        case kPlainSkinId: return Flat(ToQColor(kSkinColour));
        default: return {};
    }
}

}  // namespace

QColor SysColor(int index) {
    const QPalette p = QApplication::palette();
    switch (index) {
        case COLOR_MENU: return p.color(QPalette::Window);
        case COLOR_MENUTEXT: return p.color(QPalette::WindowText);
        case COLOR_HIGHLIGHT: return p.color(QPalette::Highlight);
        case COLOR_HIGHLIGHTTEXT: return p.color(QPalette::HighlightedText);
        case COLOR_BTNFACE: return p.color(QPalette::Button);
        case COLOR_BTNSHADOW: return p.color(QPalette::Dark);
        case COLOR_GRAYTEXT: {
            // Grey text has to stay readable on the light faces of menus and buttons.
            const QColor c = p.color(QPalette::Disabled, QPalette::WindowText);
            // Lightness runs from 0 to 255: a disabled text of 190 becomes the mid grey 128, one
            // of 120 stays as it is.
            return c.lightness() > 140 ? QColor(128, 128, 128) : c;
        }
        case COLOR_BTNTEXT: return p.color(QPalette::ButtonText);
        case COLOR_BTNHIGHLIGHT: return p.color(QPalette::Light);
        default: return p.color(QPalette::Window);
    }
}

platform::COLORREF GetSysColor(int index) { return ToColorRef(SysColor(index)); }

QColor ToQColor(platform::COLORREF c) { return QColor(platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c)); }

platform::COLORREF ToColorRef(const QColor& c) { return platform::RGB(c.red(), c.green(), c.blue()); }

void AddBitmapProvider(BitmapProvider provider) {
    // Runs before the checks below, so the dialogs get their picture source even when the provider
    // is null or already known.
    platform::ui::SetDialogPictureSource(&DialogPicture);
    auto& p = Providers();
    if (provider && std::find(p.begin(), p.end(), provider) == p.end()) p.push_back(provider);
}

// The dialog templates' pictures are the same bitmap resources, kept with their transparency
// (they sit on the dialog's own background).
QImage DialogPicture(int id) {
    QImage image = OwnPicture(id);
    // The built-in picture wins over the providers, and among those the first with a non-null
    // image ends the search.
    for (BitmapProvider p : Providers()) {
        if (!image.isNull()) break;
        image = p(id);
    }
    return image;
}

QImage LoadBitmapResource(int id) {
    static std::map<int, QImage> cache;
    if (auto it = cache.find(id); it != cache.end()) return it->second;
    QImage image = DialogPicture(id);
    if (image.isNull()) return image;  // a provider added later may still have it
    if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
    cache.emplace(id, image);
    return image;
}

QImage SvgPicture(std::string_view resourcePath, int width, int height) {
    QImage image;
    for (const platform::EmbeddedFile& f : platform::EmbeddedResourceFiles()) {
        // Entries without a path are passed over. The first match decides: if it cannot be
        // rendered, the search ends with a null image.
        if (!f.path || resourcePath != f.path) continue;
        QSvgRenderer renderer(QByteArray(reinterpret_cast<const char*>(f.data), static_cast<qsizetype>(f.size)));
        if (!renderer.isValid() || width <= 0 || height <= 0) break;
        image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it is cleared before anything is blended onto it.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, width, height));
        break;
    }
    return image;
}

QImage IconPicture(std::string_view name, int size) {
    static std::map<std::pair<std::string, int>, QImage> cache;
    const auto key = std::make_pair(std::string(name), size);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const QImage image = SvgPicture("icons/" + std::string(name) + ".svg", size, size);
    // A null image is stored too, so a missing icon is searched for once per size.
    cache.emplace(key, image);
    return image;
}

}  // namespace controls::ui
