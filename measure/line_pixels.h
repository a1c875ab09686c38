#pragma once
// The pixels of a one-pixel line by the classic rule: from the first point on, the last point
// left out, so that the lines of a polyline meet without a pixel drawn twice.
#include <cstdlib>

namespace measure {

// Calls visit(x, y, step) for each pixel, step counting from 0.
template <typename Visit>
void ForEachLinePixel(int x0, int y0, int x1, int y1, Visit visit) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy, x = x0, y = y0;
    for (int step = 0; x != x1 || y != y1; ++step) {
        visit(x, y, step);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace measure
