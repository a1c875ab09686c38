#pragma once
// Row kernels shared by the spatial filters and their benchmark: plain loops over a 16-bit
// plane of the given width, for the rows [yFirst, yLast) of an inclusive rectangle.
#include <cstdint>

namespace processing::detail {

struct FilterRect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool Empty() const { return x1 < x0 || y1 < y0; }
};

// Median of the k × k window (k odd, 3 … 255) under the border rule, written into dst at the
// same positions. Small windows use a selection network, larger ones a sliding histogram.
void MedianRows(const std::uint16_t* src, std::uint16_t* dst, int width, const FilterRect& rect, int k, int yFirst,
                int yLast);
// The same by gathering and sorting every window (the reference the fast paths must match).
void MedianRowsBySorting(const std::uint16_t* src, std::uint16_t* dst, int width, const FilterRect& rect, int k,
                         int yFirst, int yLast);

}  // namespace processing::detail
