/*
 * Packs and unpacks 16-bit halves and colour bytes with masks and shifts, and gives plain value
 * types for geometry. The packing functions cut each argument to its field, so an oversized value
 * loses its high bits and does not spill into its neighbour. A rectangle holds its four edges and
 * derives its size from them. Nothing keeps the edges in order: with swapped edges the width or
 * height is negative and PtInRect fails for every point until NormalizeRect is called.
 */
#pragma once
// The scalar and geometry types the program's window code is written in: message
// parameters, colours, points, sizes and rectangles (right and bottom exclusive).
#include <algorithm>
#include <cstdint>

namespace platform {

using UINT = unsigned int;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using UINT_PTR = std::uint64_t;
using INT_PTR = std::int64_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using COLORREF = std::uint32_t;  // 0x00bbggrr

constexpr WORD LOWORD(std::uint64_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31, not the top of the 64-bit value: HIWORD(0x100020003) is 2.
constexpr WORD HIWORD(std::uint64_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) {
    return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
// Goes through a signed 32-bit value, so bit 31 fills the upper half: MAKELPARAM(0, 0xFFFF) is
// -65536, where MAKEWPARAM gives 4294901760.
constexpr LPARAM MAKELPARAM(unsigned low, unsigned high) {
    return static_cast<LPARAM>(static_cast<std::int32_t>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
// Signed coordinates packed into an lParam (GET_X_LPARAM / GET_Y_LPARAM).
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
// The 16-bit signed cast brings negative coordinates back: a high half of 0xFFFB gives -5, where
// HIWORD would give 65531.
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

// Red is the lowest byte: RGB(255, 128, 0) is 0x0080FF.
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

struct CSize {
    int cx = 0, cy = 0;
    constexpr CSize() = default;
    constexpr CSize(int x, int y) : cx(x), cy(y) {}
    friend constexpr bool operator==(const CSize&, const CSize&) = default;
};

struct CPoint {
    int x = 0, y = 0;
    constexpr CPoint() = default;
    constexpr CPoint(int px, int py) : x(px), y(py) {}
    constexpr void Offset(int dx, int dy) { x += dx; y += dy; }
    friend constexpr bool operator==(const CPoint&, const CPoint&) = default;
};

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    constexpr CRect(CPoint topLeft, CSize size)
        : left(topLeft.x), top(topLeft.y), right(topLeft.x + size.cx), bottom(topLeft.y + size.cy) {}

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr CSize Size() const { return {Width(), Height()}; }
    constexpr CPoint TopLeft() const { return {left, top}; }
    constexpr CPoint BottomRight() const { return {right, bottom}; }
    // Integer division rounds toward zero: edges 0 and 3 give 1, edges -3 and 0 give -1.
    constexpr CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    constexpr bool PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    constexpr void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    constexpr void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    // Moves both sides, so the width changes by twice dx. Negative amounts shrink and can cross
    // the edges: width 4 with dx -3 becomes -2.
    constexpr void InflateRect(int dx, int dy) { left -= dx; right += dx; top -= dy; bottom += dy; }
    constexpr void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    friend constexpr bool operator==(const CRect&, const CRect&) = default;
};

}  // namespace platform
