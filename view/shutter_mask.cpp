/*
 * Turns a record's shutter data into a byte mask and condenses that mask into runs per row.
 * SelectShutterBranch names the source; the matching Build function allocates the mask with
 * NewMask, rasterises into it and drops it again on failure. BuildShutterRuns then caches the runs
 * in the record, and ShutterRunsOfRow reads them, so it needs a successful build first. Mask and
 * runs belong to the record and come from the C allocator, and since the runs are derived from the
 * mask, replacing or dropping the mask discards them too.
 */
#include "view/shutter_mask.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace view {
namespace {

// All bits are set, which lets AppendRowRuns compare eight visible pixels at once with an all-ones
// word.
constexpr std::uint8_t kVisible = 255;

// Pixel bitmap with clipped plotting; a pixel is addressed by its integer coordinates.
struct Canvas {
    // Borrowed, not owned; it must hold width * height bytes without padding between rows.
    std::uint8_t* bits;
    int width;
    int height;

    void Plot(std::int64_t x, std::int64_t y, std::uint8_t value) const {
        // Comparing in 64 bits before any narrowing keeps far-off coordinates from wrapping into
        // the image.
        if (x >= 0 && y >= 0 && x < width && y < height)
            bits[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = value;
    }
    void Span(std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint8_t value) const {
        if (y < 0 || y >= height) return;
        x0 = std::max<std::int64_t>(x0, 0);
        x1 = std::min<std::int64_t>(x1, width - 1);
        // Both ends are inclusive. A span wholly outside ends up reversed after clipping, and its
        // length would be wrong for memset.
        if (x0 > x1) return;
        std::memset(bits + static_cast<std::size_t>(y) * width + x0, value, static_cast<std::size_t>(x1 - x0 + 1));
    }
};

// Halves go up for both signs: 2.5 becomes 3 and -2.5 becomes -2, so lines round the same way on
// either side of zero.
std::int64_t RoundHalfUp(double v) { return static_cast<std::int64_t>(std::floor(v + 0.5)); }

// An 8-connected line with both end points, stepping only over the part inside the canvas,
// so that far-away vertices cost nothing.
void DrawLine(const Canvas& c, MaskPoint a, MaskPoint b, std::uint8_t value) {
    const std::int64_t dx = b.x - a.x;
    const std::int64_t dy = b.y - a.y;
    // A single point is plotted directly, since the slope below would divide by zero.
    if (dx == 0 && dy == 0) {
        c.Plot(a.x, a.y, value);
        return;
    }
    // Stepping along the longer axis moves the other by at most one pixel, so the line has no
    // gaps. From (0,0) to (4,2) the slope is 0.5 and y runs 0, 1, 1, 2, 2.
    if (std::llabs(dx) >= std::llabs(dy)) {
        // Only the range of x is cut. Each y is still computed from the original point a, so
        // clipping does not bend the line, and Plot drops any y outside.
        const std::int64_t from = std::max<std::int64_t>(std::min(a.x, b.x), 0);
        const std::int64_t to = std::min<std::int64_t>(std::max(a.x, b.x), c.width - 1);
        const double slope = static_cast<double>(dy) / static_cast<double>(dx);
        for (std::int64_t x = from; x <= to; ++x)
            c.Plot(x, a.y + RoundHalfUp(static_cast<double>(x - a.x) * slope), value);
    } else {
        const std::int64_t from = std::max<std::int64_t>(std::min(a.y, b.y), 0);
        const std::int64_t to = std::min<std::int64_t>(std::max(a.y, b.y), c.height - 1);
        const double slope = static_cast<double>(dx) / static_cast<double>(dy);
        for (std::int64_t y = from; y <= to; ++y)
            c.Plot(a.x + RoundHalfUp(static_cast<double>(y - a.y) * slope), y, value);
    }
}

// Outline and inside of a closed polygon (alternate rule, sampled at the pixel coordinates).
void FillPolygon(const Canvas& c, const std::vector<MaskPoint>& v, std::uint8_t value) {
    const std::size_t n = v.size();
    // Needed before v[0] is read; an empty polygon draws nothing.
    if (n == 0) return;
    std::int64_t top = v[0].y, bottom = v[0].y;
    for (const MaskPoint& p : v) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    top = std::max<std::int64_t>(top, 0);
    bottom = std::min<std::int64_t>(bottom, c.height - 1);
    std::vector<double> crossings;
    // Each edge crosses a row at most once, so n entries are enough.
    crossings.reserve(n);
    for (std::int64_t y = top; y <= bottom; ++y) {
        crossings.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const MaskPoint& a = v[i];
            const MaskPoint& b = v[(i + 1) % n];
            // Half-open in y, so that a vertex between two edges counts once.
            if ((a.y <= y && y < b.y) || (b.y <= y && y < a.y)) {
                // The half-open test rules out horizontal edges, so the divisor is never zero. The
                // edge (0,0) to (10,5) meets row 2 at x = 4.
                crossings.push_back(static_cast<double>(a.x) + static_cast<double>(y - a.y) *
                                                                   static_cast<double>(b.x - a.x) /
                                                                   static_cast<double>(b.y - a.y));
            }
        }
        // Sorted crossings pair up as entry and exit, which is the alternate rule; overlapping
        // parts of one polygon can therefore leave a hole.
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Only whole coordinates between the crossings count: 2.3 and 5.7 fill pixels 3 to 5.
            // A pair with no whole number between them fills nothing.
            const double left = std::ceil(crossings[i]);
            const double right = std::floor(crossings[i + 1]);
            if (left > right) continue;
            // Left is held from below and right from above before the cast; Span trims the extra
            // column on each side.
            c.Span(y, static_cast<std::int64_t>(std::max(left, -1.0)),
                   static_cast<std::int64_t>(std::min(right, static_cast<double>(c.width))), value);
        }
    }
    // The half-open rows leave out the polygon's lowest row, and a flat polygon has no inside at
    // all. Drawing the edges adds both.
    for (std::size_t i = 0; i < n; ++i) DrawLine(c, v[i], v[(i + 1) % n], value);
}

// Marks with `mark` every pixel of value 0 that is 4-connected to a border pixel of value 0.
void FillFromBorder(const Canvas& c, std::uint8_t mark) {
    const int w = c.width;
    const int h = c.height;
    std::uint8_t* bits = c.bits;
    // Value 0 means not yet visited, so the mark must differ from 0; otherwise the fill would
    // never end.
    auto open = [&](int x, int y) { return bits[static_cast<std::size_t>(y) * w + x] == 0; };
    struct Seed {
        int x, y;
    };
    std::vector<Seed> stack;
    auto push = [&](int x, int y) {
        if (open(x, y)) stack.push_back({x, y});
    };
    // Every border pixel is a possible start, because drawn shapes can cut the outside into
    // separate areas.
    for (int x = 0; x < w; ++x) {
        push(x, 0);
        push(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        push(0, y);
        push(w - 1, y);
    }
    while (!stack.empty()) {
        const Seed s = stack.back();
        stack.pop_back();
        // The pixel may have been filled from another seed since it was pushed.
        if (!open(s.x, s.y)) continue;
        int left = s.x, right = s.x;
        while (left > 0 && open(left - 1, s.y)) --left;
        while (right < w - 1 && open(right + 1, s.y)) ++right;
        std::memset(bits + static_cast<std::size_t>(s.y) * w + left, mark, static_cast<std::size_t>(right - left + 1));
        for (const int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= h) continue;
            // One seed per open stretch is enough, as the fill widens it later. Under a run from 2
            // to 8 with a drawn pixel at 5, seeds go in at 2 and 6. Testing x == left first also
            // keeps x - 1 from leaving the row.
            for (int x = left; x <= right; ++x)
                if (open(x, ny) && (x == left || !open(x - 1, ny))) stack.push_back({x, ny});
        }
    }
}

// Replaces the record's mask by a new block of its current size; false when out of memory
// (the mask is then absent).
bool NewMask(ImageRecord* record) {
    // The runs describe the old bytes and must go with them.
    ShutterMaskChanged(record);
    std::free(record->shutterMask);
    record->shutterMask = nullptr;
    // The fields are reset before anything can fail, so an early return leaves a consistent record
    // without a mask.
    record->shutterMaskWidth = record->shutterMaskHeight = 0;
    if (record->width <= 0 || record->height <= 0) return false;
    const std::size_t bytes = static_cast<std::size_t>(record->width) * static_cast<std::size_t>(record->height);
    // The C allocator is required here because the mask is released with std::free.
    record->shutterMask = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (!record->shutterMask) return false;
    record->shutterMaskWidth = record->width;
    record->shutterMaskHeight = record->height;
    return true;
}

void DropMask(ImageRecord* record) {
    // Used when rasterising fails, so that a partly drawn mask is never taken for a fitting one.
    std::free(record->shutterMask);
    record->shutterMask = nullptr;
    record->shutterMaskWidth = record->shutterMaskHeight = 0;
    ShutterMaskChanged(record);
}

// The layout of the runs block: width, height, then height + 1 offsets of each row's first
// run in the run pairs that follow (in int32 units from the pairs' start).
constexpr std::size_t kRunsHeader = 2;

std::uint64_t MaskWord(const std::uint8_t* at) {
    std::uint64_t v;
    // Copying avoids a misaligned read, as a mask row may start at any address.
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Appends the runs of one mask row; false when the row holds a byte other than 0 and 255.
bool AppendRowRuns(const std::uint8_t* m, int w, std::vector<std::int32_t>* runs) {
    // Skips eight equal bytes at a time, then finishes byte by byte. The row 0 0 255 255 255 0
    // yields the pair 2, 5, with the end exclusive.
    int x = 0;
    while (x < w) {
        while (x + 8 <= w && MaskWord(m + x) == 0) x += 8;
        while (x < w && m[x] == 0) ++x;
        if (x == w) break;
        // Pairs already appended for this row stay in the vector; the caller removes them.
        if (m[x] != kVisible) return false;
        const int begin = x;
        while (x + 8 <= w && MaskWord(m + x) == ~std::uint64_t{0}) x += 8;
        while (x < w && m[x] == kVisible) ++x;
        runs->push_back(begin);
        runs->push_back(x);
    }
    return true;
}

bool AllCollimationCornersSet(const ImageRecord* record) {
    // Stricter than a test for -1: any negative corner value makes the field unusable as an
    // origin.
    return std::all_of(std::begin(record->collimation), std::end(record->collimation), [](std::int32_t v) { return v >= 0; });
}

std::int64_t ParseInteger(const std::string& token) {
    const long long v = std::strtoll(token.c_str(), nullptr, 10);
    // Limiting to the int range leaves ample room in 64 bits for the later differences between
    // coordinates.
    return std::clamp<long long>(v, INT_MIN, INT_MAX);
}

}  // namespace

std::vector<MaskPoint> ParseShutterPolygon(const char* text, std::size_t maxLength) {
    std::vector<MaskPoint> vertices;
    if (!text) return vertices;
    // The length is bounded, so a text filling its whole buffer without a terminator is not read
    // past its end.
    const std::size_t length = strnlen(text, maxLength);
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= length) {
        std::size_t end = start;
        while (end < length && text[end] != ';') ++end;
        // Consecutive separators give empty pieces, which are skipped: "10;20;;30;" yields 10, 20,
        // 30 and thus the single vertex (10,20).
        if (end > start) numbers.push_back(ParseInteger(std::string(text + start, end - start)));
        start = end + 1;
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) vertices.push_back({numbers[i], numbers[i + 1]});
    return vertices;
}

bool RasterisePolygonMask(const std::vector<MaskPoint>& vertices, int width, int height, std::uint8_t* mask) {
    // Nothing to draw is no failure, as false is reserved for running out of memory.
    if (!mask || width <= 0 || height <= 0) return true;
    std::memset(mask, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    try {
        FillPolygon(Canvas{mask, width, height}, vertices, kVisible);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool RasteriseParallelogramMask(const ShutterParallelogram* parallelograms, int count, int width, int height,
                                std::uint8_t* mask) {
    if (!mask || width <= 0 || height <= 0) return true;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::memset(mask, 0, bytes);
    const Canvas canvas{mask, width, height};
    // Three values are in play while drawing: 0 untouched, 1 drawn, 2 reached from the border.
    // Visited and enclosed pixels could not be told apart with two.
    constexpr std::uint8_t kInside = 1;
    constexpr std::uint8_t kHidden = 2;
    try {
        for (int i = 0; i < count && parallelograms; ++i) {
            const ShutterPoint* p = parallelograms[i].p;
            // The fourth corner is p2 - p1 + p0: (10,10), (50,10), (50,40) give (10,40). It may
            // fall outside the image or below zero, hence the signed 64-bit points.
            std::vector<MaskPoint> corners = {
                {p[0].x, p[0].y},
                {p[1].x, p[1].y},
                {p[2].x, p[2].y},
                {std::int64_t{p[2].x} - p[1].x + p[0].x, std::int64_t{p[2].y} - p[1].y + p[0].y},
            };
            FillPolygon(canvas, corners, kInside);
        }
        // Runs after all shapes are drawn, because several parallelograms together can enclose an
        // area that none encloses alone.
        FillFromBorder(canvas, kHidden);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Areas still 0 were not reached from the border, so they are enclosed and become visible.
    // With no parallelograms the fill reaches everything and the whole mask is hidden.
    for (std::size_t i = 0; i < bytes; ++i) mask[i] = mask[i] == kHidden ? 0 : kVisible;
    return true;
}

ShutterBranch SelectShutterBranch(const ImageRecord* record) {
    const bool polygonOption = shell::ToolWindows.polygonShutter != 0;
    const bool calibrationVariant = shell::OperatingMode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeHandedOverRaw;
    // The polygon comes first. Its calibration variant needs neither the display option nor a
    // valid collimation field, only a text that is not empty.
    if (record->shutterPolygon && record->shutterPolygon[0] != '\0' &&
        ((polygonOption && record->collimationValid && (shell::OperatingMode < shell::kModeXray || shell::OperatingMode == shell::kModeViewer)) ||
         calibrationVariant))
        return ShutterBranch::kPolygon;
    // Drawn parallelograms apply only to a record with one page and one tile, and not during
    // controlled operation.
    if (record->pageCount == 1 && record->tileCount == 1 && record->parallelogramCount > 0 &&
        shell::ToolWindows.rectangleShutter != 0 && !shell::ControlledOperation)
        return ShutterBranch::kParallelograms;
    return ShutterBranch::kNone;
}

bool ShutterMaskFits(const ImageRecord* record) {
    return record->shutterMask && record->shutterMaskWidth == record->width &&
           record->shutterMaskHeight == record->height;
}

int BuildPolygonShutterMask(ImageRecord* record) {
    if (!record || !NewMask(record)) return 0;
    std::int64_t originX = 0, originY = 0;
    const bool calibrationVariant = shell::OperatingMode == shell::kModeXray && shell::OperatingSubMode == shell::kSubModeHandedOverRaw;
    // Without a complete field the origin stays 0, since a missing corner of -1 would otherwise
    // win the minimum and shift the polygon.
    if (shell::ToolWindows.polygonShutter && !calibrationVariant && AllCollimationCornersSet(record)) {
        // The polygon is given on the scanner's uncropped image; the image starts at the
        // collimation field's top left corner.
        const std::int32_t* z = record->collimation;
        originX = std::min({z[kZevoX0], z[kZevoX1], z[kZevoX2]});
        originY = std::min({z[kZevoY0], z[kZevoY1], z[kZevoY2]});
    }
    std::vector<MaskPoint> vertices;
    try {
        vertices = ParseShutterPolygon(record->shutterPolygon, kShutterPolygonSize);
    } catch (const std::bad_alloc&) {
        DropMask(record);
        return 0;
    }
    // Moves the vertices into image coordinates: x = 300 with a field starting at 120 becomes 180.
    // Negative results are fine, as drawing clips them.
    for (MaskPoint& v : vertices) {
        v.x -= originX;
        v.y -= originY;
    }
    if (!RasterisePolygonMask(vertices, record->width, record->height, record->shutterMask)) {
        DropMask(record);
        return 0;
    }
    return 1;
}

int BuildParallelogramShutterMask(ImageRecord* record) {
    if (!record || !NewMask(record)) return 0;
    // The stored count is not relied on: it is limited to the number of slots the array has.
    const int count = std::clamp(record->parallelogramCount, 0, kShutterParallelogramCount);
    if (!RasteriseParallelogramMask(record->parallelograms, count, record->width, record->height,
                                    record->shutterMask)) {
        DropMask(record);
        return 0;
    }
    return 1;
}

void ShutterMaskChanged(ImageRecord* record) {
    if (!record) return;
    std::free(record->shutterRuns);
    // The null pointer makes the next BuildShutterRuns start afresh and keeps the block from being
    // freed twice.
    record->shutterRuns = nullptr;
}

bool BuildShutterRuns(ImageRecord* record) {
    if (!record || !ShutterMaskFits(record)) return false;
    const std::int32_t* held = record->shutterRuns;
    // Held runs are reused on matching size alone; changed bytes of the same size go unnoticed
    // unless ShutterMaskChanged was called.
    if (held && held[0] == record->width && held[1] == record->height) return true;
    ShutterMaskChanged(record);
    const int w = record->width;
    const int h = record->height;
    try {
        std::vector<std::int32_t> offsets(static_cast<std::size_t>(h) + 1);
        std::vector<std::int32_t> runs;
        for (int y = 0; y < h; ++y) {
            const std::size_t start = runs.size();
            offsets[y] = static_cast<std::int32_t>(start);
            if (!AppendRowRuns(record->shutterMask + static_cast<std::size_t>(y) * w, w, &runs)) {
                // Removes the row's partial runs and leaves one pair of -1. Real runs start at 0
                // or above, so ShutterRunsOfRow can tell the marker apart.
                runs.resize(start);
                runs.push_back(-1);
                runs.push_back(-1);
            }
        }
        // The extra offset closes the last row, so each row's length is the difference between two
        // neighbouring offsets.
        offsets[h] = static_cast<std::int32_t>(runs.size());
        const std::size_t entries = kRunsHeader + offsets.size() + runs.size();
        auto* block = static_cast<std::int32_t*>(std::malloc(entries * sizeof(std::int32_t)));
        if (!block) return false;
        block[0] = w;
        block[1] = h;
        std::copy(offsets.begin(), offsets.end(), block + kRunsHeader);
        std::copy(runs.begin(), runs.end(), block + kRunsHeader + offsets.size());
        // Stored only once completely filled; on any failure before this the record simply has no
        // runs.
        record->shutterRuns = block;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

ShutterRowRuns ShutterRunsOfRow(const ImageRecord* record, int y) {
    // Needs built runs and y from 0 to height - 1, neither of which is checked. The result points
    // into the record's block and is invalid once ShutterMaskChanged frees it.
    const std::int32_t* offsets = record->shutterRuns + kRunsHeader;
    const std::int32_t* pairs = offsets + record->shutterRuns[1] + 1;
    ShutterRowRuns row;
    row.runs = pairs + offsets[y];
    // Offsets count single integers, two per run: offsets 4 and 10 mean three runs.
    row.count = (offsets[y + 1] - offsets[y]) / 2;
    if (row.count == 1 && row.runs[0] < 0) row.count = -1;
    return row;
}

}  // namespace view
