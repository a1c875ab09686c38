#include "controls/menu_placement.h"

#include <algorithm>

namespace controls {
namespace {

// One try: the window's corner at (ax, ay), to the right or left, down or up.
bool TryPosition(int ax, int ay, bool toRight, bool down, int w, int h, const platform::CRect& d, MenuPlacement* out) {
    const bool fitsX = toRight ? ax + w < d.right : ax - w > d.left;
    const bool fitsY = down ? ay + h < d.bottom : ay - h > d.top;
    if (!fitsX || !fitsY) return false;
    const int x = toRight ? ax : ax - w;
    const int y = down ? ay : ay - h;
    out->moved = true;
    out->rect = platform::CRect(x, y, x + w, y + h);
    return true;
}

}  // namespace

MenuPlacement PlaceTopLevelMenu(int x, int y, int w, int h, const platform::CRect& d, int mainWindowLeft) {
    const int shift = mainWindowLeft >= d.right ? w : 0;
    MenuPlacement p;
    p.moved = true;
    auto at = [&](int left, int top) {
        p.rect = platform::CRect(left, top, left + w, top + h);
        return p;
    };
    if (x + w < d.right && y + h < d.bottom) return at(x + shift, y);
    if (x - w > d.left && y + h < d.bottom) return at(x - w + shift, y);
    if (x + w < d.right && y - h > d.top) return at(x + shift, y - h);
    if (x - w > d.left && y - h > d.top) return at(x - w + shift, y - h);
    if (shift) return at(x + shift, y);
    // A menu that fits at none of the four corners (one broken into columns is wide) is moved
    // into the desktop as far as it is not larger than the desktop.
    auto into = [](int at, int size, int low, int high) { return size <= high - low ? std::clamp(at, low, high - size) : at; };
    return at(into(x, w, d.left, d.right), into(y, h, d.top, d.bottom));
}

MenuPlacement PlaceSubmenu(const platform::CRect& item, int w, int h, const platform::CRect& d, int mainWindowLeft) {
    const int shift = mainWindowLeft >= d.right ? w : 0;
    const int s = shift ? item.Width() + shift : 0;
    MenuPlacement p;
    if (TryPosition(item.right + s, item.top, true, true, w, h, d, &p)) return p;
    if (TryPosition(item.right + s, item.bottom, true, false, w, h, d, &p)) return p;
    if (TryPosition(item.left + s, item.top, false, true, w, h, d, &p)) return p;
    if (TryPosition(item.left + s, item.bottom, false, false, w, h, d, &p)) return p;
    return p;
}

int MenuHeightLimit(int downTop, int upBottom, const platform::CRect& d) {
    // The tries fit strictly inside the desktop.
    return std::max(d.bottom - downTop, upBottom - d.top) - 1;
}

}  // namespace controls
