/*
 * Finds the bright field of an X-ray image by walking from a margin on each side towards the
 * centre until the mean brightness of the lines steps up. DetectCollimationField is the entry for
 * a record: it checks the record, derives margins from the pixel size and a threshold from the
 * value range, and runs the search. It must reject images too small for the margins beforehand,
 * because the means are divided by the number of lines between them. On request the field goes
 * into the record and its suffix list.
 */
#include "processing/collimation_detection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/protocol_log.h"
#include "base/suffix_block.h"

namespace processing {
namespace {

// Column means over rows d … height - e - 2 and row means over columns d … width - d - 1.
struct LineMeans {
    std::vector<long long> columns, rows;
};

LineMeans MeansOf(const std::uint16_t* page, int width, int height, const CollimationMargins& m) {
    LineMeans means;
    // Both counts must be above 0, as they are divisors below. With width 2000 and d = 50, columns
    // 50 to 1949 count, which is 1900.
    const int rowCount = height - m.e - 1 - m.d, columnCount = width - 2 * m.d;
    // 64-bit sums, because 40000 pixels of 65535 already exceed a 32-bit int.
    std::vector<long long> columnSums(static_cast<std::size_t>(width), 0), rowSums(static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* row = page + static_cast<std::size_t>(y) * width;
        const bool inRows = y >= m.d && y <= height - m.e - 2;
        for (int x = 0; x < width; ++x) {
            if (inRows) columnSums[static_cast<std::size_t>(x)] += row[x];
            if (x >= m.d && x <= width - m.d - 1) rowSums[static_cast<std::size_t>(y)] += row[x];
        }
    }
    means.columns.resize(columnSums.size());
    means.rows.resize(rowSums.size());
    // Every line gets a mean, those in the margins too, so the indices stay image coordinates.
    for (std::size_t i = 0; i < columnSums.size(); ++i) means.columns[i] = columnSums[i] / rowCount;
    for (std::size_t i = 0; i < rowSums.size(); ++i) means.rows[i] = rowSums[i] / columnCount;
    return means;
}

// The first position from start, stepping by step while inside (p < limit upwards, p > limit
// downwards), where the line one step inwards rises over it; -1 without one.
int FirstRise(const std::vector<long long>& means, int start, int limit, int step, int threshold) {
    const int last = static_cast<int>(means.size()) - 1;
    for (int p = std::clamp(start, 0, last); step > 0 ? p < limit : p > limit; p += step) {
        const int inner = p + step;
        if (inner < 0 || inner > last) break;
        // Returns the darker line before the step, not the first bright one: means 100, 100, 130
        // with threshold 20, from 0 upwards, give 1. A rise of exactly the threshold does not
        // count.
        if (means[static_cast<std::size_t>(inner)] > means[static_cast<std::size_t>(p)] + threshold) return p;
    }
    return -1;
}

}  // namespace

// A pixel size of 140 gives margins of 50 and 66. Zero or a negative size gives default margins
// instead of a division by zero.
CollimationMargins CollimationMarginsFor(double p) {
    if (p <= 0) return {};
    return {static_cast<int>(7000.0 / p), static_cast<int>(7000.0 / p + 16)};
}

// A range of 0 to 4095 gives 8. A range of 400 gives 0, and then any rise counts as an edge.
int CollimationThreshold(int minimum, int maximum) { return static_cast<int>((maximum - minimum) * 0.002); }

// All four sides are searched even if one fails; a side without a rise is left at -1 and makes the
// result false.
bool SearchCollimationField(const std::uint16_t* page, int width, int height, const CollimationMargins& m,
                            int t, CollimationField* field) {
    const LineMeans means = MeansOf(page, width, height, m);
    field->left = FirstRise(means.columns, m.d, width / 2, 1, t);
    // With a margin of 0 (pixels above 7 mm) the first column from the right is the last one.
    field->right = FirstRise(means.columns, width - m.d, width / 2, -1, t);
    field->top = FirstRise(means.rows, m.d, height / 2, 1, t);
    field->bottom = FirstRise(means.rows, height - m.e, height / 2, -1, t);
    return field->left >= 0 && field->right >= 0 && field->top >= 0 && field->bottom >= 0;
}

// A record whose field is already valid is not searched again, so stored values are not
// overwritten.
CollimationResult DetectCollimationField(ImageRecord* r, bool store) {
    if (!r || !imaging::IsValidImage(r->displayImage) || !r->rawBuffer || r->pageCount > 1 || r->collimationValid ||
        !r->suffixList || r->width < 1 || r->height < 1)
        return CollimationResult::NotApplicable;
    const int width = r->width, height = r->height;
    const CollimationMargins m = CollimationMarginsFor(r->pixelSize);
    if (height - m.e - 1 - m.d <= 0 || width - 2 * m.d <= 0) {
        kv::WriteProtocol("Collimation field: the image is too small for the margins, nothing searched");
        return CollimationResult::TooSmall;
    }
    const std::uint16_t* source = r->processedBuffer ? r->processedBuffer : r->rawBuffer;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    // The working buffer is renewed before the search and so holds a fresh copy of the source even
    // if no field is found or stored. It is released with free, so it has to come from malloc.
    std::free(r->workingBuffer);
    r->workingBuffer = static_cast<std::uint16_t*>(std::malloc(n * sizeof(std::uint16_t)));
    if (!r->workingBuffer) return CollimationResult::NotApplicable;
    std::memcpy(r->workingBuffer, source, n * sizeof(std::uint16_t));
    // The extremes are taken over the whole image, margins included.
    const auto [lo, hi] = std::minmax_element(source, source + n);
    CollimationField f;
    if (!SearchCollimationField(source, width, height, m, CollimationThreshold(*lo, *hi), &f)) {
        kv::WriteProtocol("Collimation field: an edge shows no rise before the image centre, the field stays unset");
        return CollimationResult::NoRise;
    }
    if (!store) return CollimationResult::Searched;
    // Three corners as x, y pairs: top left, top right, bottom left. The fourth follows from them
    // as (right, bottom).
    const int values[kCollimationValues] = {f.left, f.top, f.right, f.top, f.left, f.bottom};
    static const char* const kKeys[kCollimationValues] = {"ZEVO_X0", "ZEVO_Y0", "ZEVO_X1",
                                                          "ZEVO_Y1", "ZEVO_X2", "ZEVO_Y2"};
    for (int i = 0; i < kCollimationValues; ++i) r->collimation[i] = values[i];
    r->collimationValid = 1;
    for (int i = 0; i < kCollimationValues; ++i) {
        char text[16];
        // The search succeeded, so no value is -1 and the unsigned cast keeps each as it is.
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(values[i]));
        kv::SuffixSet(r->suffixList, kKeys[i], text);
    }
    return CollimationResult::Stored;
}

}  // namespace processing
