/*
 * Converts between the curve graph on the screen and the image's pixel and output values, moves
 * the curve's handles and writes the result into the image record. The conversions and the hit
 * test read one shared geometry, so its origin and both scales must be set before a drag is
 * evaluated. Points are taken from the record or the defaults, changed by the drag in a separate
 * copy, and reach the record only when they are applied. The histogram part picks the pixel
 * values, counts them and reduces the counts to column heights.
 */
#include "processing/voi_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "view/display_lut.h"

namespace processing {
namespace {

// The upper bound is tested last and wins if the bounds are ever crossed.
int Clamp(int v, int lo, int hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// A falling curve's outputs run downwards: the upper neighbour is the lower bound.
int ClampFalling(int v, int upperNeighbour, int lowerNeighbour) {
    if (v > upperNeighbour) v = upperNeighbour;
    if (v < lowerNeighbour) v = lowerNeighbour;
    return v;
}

}  // namespace

VoiGraphGeometry& VoiGeometry() {
    static VoiGraphGeometry geometry;
    return geometry;
}

// Leaves xScale alone: the caller must store the result of VoiXScale there itself. A client width
// of 800 gives left = 144.
void SetVoiGraphOrigin(int clientWidth) {
    VoiGraphGeometry& g = VoiGeometry();
    g.left = (clientWidth - kVoiGraphSize) / 2;
    g.top = 4;
    // 512 rows of 128 levels cover the 65,536 output values.
    g.yScale = 128.0;
}

// Range 4096 gives 4095 / 512, about 8 values per column. Range 256 would give less than 1 and is
// held at 1, so its values fill only the left 256 columns.
double VoiXScale(int range) { return std::max((range - 1) / static_cast<double>(kVoiGraphSize), 1.0); }

int VoiScreenToPixel(int x) { return static_cast<int>((x - VoiGeometry().left) * VoiGeometry().xScale); }
// Screen y grows downwards, so the bottom edge (516) gives 0. The top edge (4) gives 65536, one
// more than 16 bits hold; VoiDragPoints clamps it before storing.
int VoiScreenToLut(int y) {
    const VoiGraphGeometry& g = VoiGeometry();
    return static_cast<int>((g.top + kVoiGraphSize - y) * g.yScale);
}
int VoiPixelToScreen(int value) { return static_cast<int>(value / VoiGeometry().xScale + VoiGeometry().left); }
int VoiLutToScreen(int value) {
    const VoiGraphGeometry& g = VoiGeometry();
    return static_cast<int>(g.top + kVoiGraphSize - value / g.yScale);
}

// The limit is inclusive: a distance of 10 hits, 11 misses.
int VoiHitTest(int mouseX, int mouseY, int pointX, int pointY) {
    const int sx = VoiPixelToScreen(pointX);
    const int sy = VoiLutToScreen(pointY);
    return std::abs(mouseX - sx) <= 10 && std::abs(mouseY - sy) <= 10 ? 1 : 0;
}

int VoiRange(const ImageRecord* record) { return view::DisplayValueRange(record); }

// The default curve falls from 65535 to 0. Points 1 and 4 start on top of the fixed ends 0 and 5,
// and a range other than 4096 gets the 16-bit positions.
VoiCurvePoints VoiDefaultPoints(int range) {
    VoiCurvePoints p;
    const std::uint16_t y[] = {65535, 65535, 43692, 21846, 0, 0};
    const std::uint16_t x12[] = {0, 0, 1364, 2728, 4095, 4095};
    const std::uint16_t x16[] = {0, 0, 21846, 43692, 65535, 65535};
    std::memcpy(p.y, y, sizeof y);
    std::memcpy(p.x, range == 4096 ? x12 : x16, sizeof p.x);
    return p;
}

bool VoiImageUsable(const ImageRecord* record) {
    return record && record->pageCount == 1 && record->rawBuffer != nullptr;
}

VoiCurvePoints VoiPointsOf(const ImageRecord* record, int range) {
    if (!record || !record->useVoiPoints) return VoiDefaultPoints(range);
    VoiCurvePoints p;
    std::copy_n(record->voiPixelValues, kVoiCurvePointCount, p.x);
    std::copy_n(record->voiBrightnessValues, kVoiCurvePointCount, p.y);
    return p;
}

void VoiDragPoints(VoiCurvePoints* points, int mouseX, int mouseY) {
    // Worked on as int because the mouse can give negative values or 65536, which would wrap in
    // the 16-bit fields before the clamp.
    int x[kVoiCurvePointCount], y[kVoiCurvePointCount];
    for (int i = 0; i < kVoiCurvePointCount; ++i) {
        x[i] = points->x[i];
        y[i] = points->y[i];
    }
    // The first output decides the direction, and with it which neighbour is the upper bound for
    // points 2 and 3.
    const bool rising = y[0] == 0;
    const int vx = VoiScreenToPixel(mouseX);
    const int vy = VoiScreenToLut(mouseY);
    // Hits are tested against the positions before this move; the bounds use the neighbour
    // below as already moved.
    bool hit[kVoiCurvePointCount] = {};
    for (int i = 1; i <= 4; ++i) hit[i] = VoiHitTest(mouseX, mouseY, x[i], y[i]) != 0;
    for (int i = 1; i <= 4; ++i) {
        if (!hit[i]) continue;
        // Keeps x in order even when several handles move. With points 1 and 2 at 1000 and 1010,
        // both hit and the mouse at 1040, point 1 stops at 1010 and point 2 then goes to 1040.
        x[i] = Clamp(vx, x[i - 1], x[i + 1]);
        // Points 1 and 4 slide only sideways; their output stays that of the neighbouring end
        // point.
        if (i == 1) y[i] = y[0];
        else if (i == 4) y[i] = y[5];
        else y[i] = rising ? Clamp(vy, y[i - 1], y[i + 1]) : ClampFalling(vy, y[i - 1], y[i + 1]);
    }
    for (int i = 0; i < kVoiCurvePointCount; ++i) {
        points->x[i] = static_cast<std::uint16_t>(x[i]);
        points->y[i] = static_cast<std::uint16_t>(y[i]);
    }
}

// The record must not be null. The table is allocated before any field changes, and its entries
// are not computed here.
int VoiApplyPoints(ImageRecord* record, const VoiCurvePoints& points, int range) {
    if (!record->voiTable) {
        record->voiTable = static_cast<std::uint16_t*>(std::calloc(kDisplayTableEntries, sizeof(std::uint16_t)));
        if (!record->voiTable) return 0;
    }
    record->voiTableFlag = 1;
    record->useVoiPoints = 1;
    record->curveType = 2;
    record->windowMinimum = 0;
    record->windowMaximum = range - 1;
    record->windowWidth = range - 1;
    // Range 4096 gives centre 2048 for unsigned pixels, beside the window from 0 to 4095.
    record->windowCentre = record->signedPixels ? 0 : range / 2;
    std::copy_n(points.x, kVoiCurvePointCount, record->voiPixelValues);
    std::copy_n(points.y, kVoiCurvePointCount, record->voiBrightnessValues);
    return 1;
}

// The cleared table stays allocated for the next VoiApplyPoints. With useVoiPoints at 0,
// VoiPointsOf returns the defaults again; the window fields are not touched.
void VoiDeletePoints(ImageRecord* record) {
    if (record->voiTable) std::memset(record->voiTable, 0, kDisplayTableEntries * sizeof(std::uint16_t));
    record->voiTableFlag = 0;
    record->useVoiPoints = 0;
    record->curveType = 0;
    std::fill_n(record->voiPixelValues, kVoiCurvePointCount, 0);
    std::fill_n(record->voiBrightnessValues, kVoiCurvePointCount, 0);
}

void CountPixelValues(const std::uint16_t* values, std::size_t count, std::uint32_t* counters) {
    // Four partial tables break the store-to-load chain of runs of equal values; summed at the
    // end, the counts are the same as one table's. User-interface thread only.
    static std::uint32_t partial[3][kDisplayTableEntries];
    // The tables are static and still hold the previous call's counts.
    std::memset(partial, 0, sizeof partial);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++counters[values[i]];
        ++partial[0][values[i + 1]];
        ++partial[1][values[i + 2]];
        ++partial[2][values[i + 3]];
    }
    // Takes the up to three values left over: of 10 values, the loop above counts 8 and this one
    // 2.
    for (; i < count; ++i) ++counters[values[i]];
    for (int v = 0; v < kDisplayTableEntries; ++v) counters[v] += partial[0][v] + partial[1][v] + partial[2][v];
}

const std::uint16_t* HistogramSource(const ImageRecord* record, int tiles, std::size_t* count) {
    *count = 0;
    if (!record || record->width <= 0 || record->height <= 0) return nullptr;
    const std::size_t page = static_cast<std::size_t>(record->width) * record->height * std::max(tiles, 1);
    const std::uint16_t* source = record->processedBuffer;
    // Raw pages lie one after another: at 100 x 50 with one tile, page 2 starts at value 10000. A
    // negative page counts as 0.
    if (!source && record->rawBuffer) source = record->rawBuffer + page * std::max(record->currentPage, 0);
    if (source) *count = page;
    return source;
}

void VoiHistogramHeights(const std::uint32_t* counters, int range, double xScale, int heights[kVoiGraphSize]) {
    std::uint64_t bins[kVoiGraphSize] = {};
    range = std::min(range, kDisplayTableEntries);
    for (int i = 0; i < range; ++i) {
        const int bin = static_cast<int>(i / xScale);
        // For range 4096, value 4095 falls exactly on column 512, one past the array, and is left
        // out.
        if (bin < kVoiGraphSize) bins[bin] += counters[i];
    }
    // Starting at 1 keeps the logarithm below from being 0, so an empty histogram gives heights of
    // 0 instead of a division by zero.
    std::uint64_t largest = 1;
    for (std::uint64_t b : bins) largest = std::max(largest, b);
    const double scale = std::log(static_cast<double>(largest) + 1);
    // With a largest bin of 999, a bin of 31 reaches 256 and the largest itself 512.
    for (int c = 0; c < kVoiGraphSize; ++c)
        heights[c] = static_cast<int>(kVoiGraphSize * std::log(static_cast<double>(bins[c]) + 1) / scale);
}

}  // namespace processing
