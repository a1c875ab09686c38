#pragma once
// Pictures and colours of the controls: the bitmap resources by id (the controls' own skin
// pictures, and those of the program's other parts through providers they add), the icons kept
// as SVG text under resources/icons/, and the system colours of the current look.
#include <QColor>
#include <QImage>
#include <string_view>

#include "platform/win_types.h"

namespace controls::ui {

// System colours, as the look of the desktop gives them.
enum : int {
    COLOR_MENU = 4, COLOR_MENUTEXT = 7, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
};
QColor SysColor(int index);
platform::COLORREF GetSysColor(int index);

QColor ToQColor(platform::COLORREF c);
platform::COLORREF ToColorRef(const QColor& c);

// The skin pictures: 376 (24-bit tool bar) and 377 (dialog, status and plain tool bars), and
// 319, each 100 x 100 in the one colour RGB(211, 214, 223).
enum : int { kToolBarSkinId = 376, kBarSkinId = 377, kPlainSkinId = 319 };
inline constexpr platform::COLORREF kSkinColour = platform::RGB(211, 214, 223);

// A source of bitmap resources of another part of the program: the picture of an id, or a null
// image for an id it does not have.
using BitmapProvider = QImage (*)(int id);
// Adds a provider (once; adding it again does nothing).
void AddBitmapProvider(BitmapProvider provider);
// The bitmap of a resource id (Format_RGB32), from the controls' own pictures or a provider;
// a null image when no one has it. GUI thread only.
QImage LoadBitmapResource(int id);

// The same bitmap as a dialog template's picture shows it: as its source drew it, transparency
// kept; a null image when no one has it. GUI thread only.
QImage DialogPicture(int id);

// The SVG resource at the path below resources/ drawn width x height on a transparent
// background (Format_ARGB32_Premultiplied); a null image when there is no such resource.
QImage SvgPicture(std::string_view resourcePath, int width, int height);
// The icon resources/icons/<name>.svg drawn size x size on a transparent background
// (Format_ARGB32_Premultiplied); a null image when there is no such icon.
QImage IconPicture(std::string_view name, int size);

}  // namespace controls::ui
