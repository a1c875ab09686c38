#pragma once
// The pixels of a one-pixel line by the classic rule: from the first point on, the last point
// left out, so that the lines of a polyline meet without a pixel drawn twice.
#include <algorithm>
#include <cstdint>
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

// The same pixels and steps as ForEachLinePixel, only those inside left..right, top..bottom
// (inclusive). A line from far outside is not walked outside: the walk's k-th pixel has its
// major coordinate k steps on and its minor one floor((2·minor·k + major) / (2·major)), so only
// the steps whose major coordinate lies in the area are visited. Any int coordinates.
template <typename Visit>
void ForEachLinePixelWithin(int x0, int y0, int x1, int y1, int left, int top, int right, int bottom, Visit visit) {
    if (left > right || top > bottom) return;
    const std::int64_t dx = std::abs(std::int64_t{x1} - x0), dy = std::abs(std::int64_t{y1} - y0);
    const bool xMajor = dx >= dy;
    const std::uint64_t major = static_cast<std::uint64_t>(xMajor ? dx : dy);
    const std::uint64_t minor = static_cast<std::uint64_t>(xMajor ? dy : dx);
    if (major == 0) return;
    const std::int64_t m0 = xMajor ? x0 : y0, n0 = xMajor ? y0 : x0;
    const int ms = (xMajor ? x0 < x1 : y0 < y1) ? 1 : -1, ns = (xMajor ? y0 < y1 : x0 < x1) ? 1 : -1;
    const std::int64_t lowMajor = xMajor ? left : top, highMajor = xMajor ? right : bottom;
    const std::int64_t lowMinor = xMajor ? top : left, highMinor = xMajor ? bottom : right;
    // Steps whose major coordinate m0 + ms·k lies in the area, k < major.
    std::int64_t first = ms > 0 ? lowMajor - m0 : m0 - highMajor;
    std::int64_t last = ms > 0 ? highMajor - m0 : m0 - lowMajor;
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, static_cast<std::int64_t>(major) - 1);
    for (std::int64_t k = first; k <= last; ++k) {
        // minor·k < 2^64 for int coordinates; split to keep 2·minor·k from overflowing.
        const std::uint64_t product = minor * static_cast<std::uint64_t>(k);
        const std::uint64_t q = product / major, r = product % major;
        const std::int64_t offset = static_cast<std::int64_t>(q + (2 * r + major) / (2 * major));
        const std::int64_t n = n0 + ns * offset;
        if (n < lowMinor || n > highMinor) continue;
        const std::int64_t m = m0 + ms * k;
        if (xMajor) visit(static_cast<int>(m), static_cast<int>(n), static_cast<int>(k));
        else visit(static_cast<int>(n), static_cast<int>(m), static_cast<int>(k));
    }
}

}  // namespace measure
