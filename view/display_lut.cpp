#include "view/display_lut.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "view/curve.h"

namespace view {
namespace {

constexpr int kEntries = kDisplayTableEntries;

// The arithmetic below is the one stored files and other workstations were made with: the
// order of the operations and the truncations are kept as they are, so that the tables agree
// bit for bit.

// Value in 0..65535 (the callers' values never leave it) truncated toward zero.
inline std::uint16_t Truncate16(double v) {
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(std::clamp(v, 0.0, 65535.0)));
}

// VOI[1..xn] follow the curve through the first four pairs and the next ones while their pixel
// values rise (up to six, the points the VOI curve window draws), VOI[xn..] hold yn; VOI[0]
// keeps its content unless xn is 0. Records with four pairs end where the fifth pixel value
// does not rise. Returns the curve's value at raw value 0.
std::uint16_t BuildVoiTable(ImageRecord* record) {
    constexpr int kMostPoints = 6;
    double xs[kMostPoints];
    double ys[kMostPoints];
    int count = 0;
    while (count < kMostPoints && count < kVoiPointCount &&
           (count < 4 || record->voiPixelValues[count] > record->voiPixelValues[count - 1])) {
        xs[count] = record->voiPixelValues[count];
        ys[count] = record->voiBrightnessValues[count];
        ++count;
    }
    view::SetCurvePoints(xs, ys, count);
    std::uint16_t* voi = record->voiTable;
    const int xn = record->voiPixelValues[count - 1];
    for (int i = 1; i <= xn; ++i) voi[i] = Truncate16(view::CurveValueAt(i));
    std::fill(voi + xn, voi + kEntries, record->voiBrightnessValues[count - 1]);
    return Truncate16(view::CurveValueAt(0));
}

struct SCurve {
    double t, c, f0, span;
    double F(double u) const {
        return (std::atan((u - c) / t) + std::numbers::pi / 2) * 65536 / std::numbers::pi;
    }
};

}  // namespace

int DisplayValueRange(const ImageRecord* record) {
    std::int64_t range;
    if (record->bitsStored != 0) {
        range = std::int64_t{1} << std::min<int>(record->bitsStored, 16);
    } else if (record->largestPixelValue <= 0) {
        range = 65536;
    } else {
        range = 2;
        while (range < record->largestPixelValue) range <<= 1;
    }
    // A larger range would make the slope's divisor 65536 / R zero.
    return static_cast<int>(std::min<std::int64_t>(range, 65536));
}

int AllocateDisplayTables(ImageRecord* record) {
    if (!record) return 0;
    if (!record->displayTable) {
        record->displayTable = static_cast<std::uint16_t*>(std::calloc(kEntries, sizeof(std::uint16_t)));
        if (!record->displayTable) return 0;
    }
    if (record->voiTableFlag && !record->voiTable) {
        record->voiTable = static_cast<std::uint16_t*>(std::calloc(kEntries, sizeof(std::uint16_t)));
        if (!record->voiTable) return 0;
    }
    return 1;
}

int BuildDisplayLut(ImageRecord* record) {
    if (!record) return 0;
    const bool hadTable = record->displayTable != nullptr;
    if (!AllocateDisplayTables(record)) return 0;
    std::uint16_t curveAtZero = 0;
    if (record->voiTableFlag && record->useVoiPoints) curveAtZero = BuildVoiTable(record);

    std::uint16_t* const table = record->displayTable;
    const std::int64_t minimum = record->windowMinimum;
    const std::int64_t maximum = record->windowMaximum;
    // Every way below writes each entry; an empty window leaves zeros.
    if (maximum <= minimum) {
        if (hadTable) std::memset(table, 0, kEntries * sizeof(std::uint16_t));
        return 1;
    }

    const int range = DisplayValueRange(record);
    const std::int64_t width = maximum - minimum;
    record->windowWidth = static_cast<std::int32_t>(width);
    const std::int64_t lo = std::max<std::int64_t>(minimum, 0);
    const std::int64_t hi = std::min<std::int64_t>(maximum, kEntries - 1);
    const double w = static_cast<double>(width);
    const std::uint16_t inversion = record->inversionWord;

    SCurve s{};
    s.t = record->slope == 0 ? 1.0 : static_cast<double>(record->slope) / static_cast<double>(65536 / range);
    s.c = static_cast<double>(record->shift) * w / 1000;
    s.f0 = s.F(0);
    s.span = s.F(w) - s.f0;
    if (s.span == 0) s.span = 1.0;

    if (record->curveType == 2 && record->voiTableFlag) {
        const std::uint16_t* voi = record->voiTable;
        if (record->useVoiPoints) {
            // The points' outputs are display values (0 black, 65535 white), as the VOI curve
            // window draws them and shows their brightness: the image shows the curve itself,
            // whatever the image's range and inversion word.
            std::copy(voi, voi + kEntries, table);
            table[0] = curveAtZero;
            return 1;
        }
        const std::int64_t g = inversion != 0 ? minimum : range - 1 - maximum;
        for (int x = 0; x < kEntries; ++x) {
            const std::int64_t e = voi[x] - g;
            const double v = static_cast<double>(e > 0 ? e : 0) * 65535 / w;
            const std::uint16_t entry = v >= 65535 ? 65535 : Truncate16(v);
            table[x] = static_cast<std::uint16_t>(entry ^ inversion);
        }
        return 1;
    }

    if (record->curveType == 0) {
        const double step = w / 65535;
        for (std::int64_t x = lo; x <= hi; ++x) {
            const std::int64_t d = std::clamp<std::int64_t>(maximum - x, 0, width);
            table[x] = static_cast<std::uint16_t>(Truncate16(static_cast<double>(d) / step) ^ inversion);
        }
    } else {
        for (std::int64_t x = lo; x <= hi; ++x) {
            const std::int64_t d = std::clamp<std::int64_t>(maximum - x, 0, width);
            const double v = (s.F(static_cast<double>(d)) - s.f0) * 65535.999 / s.span;
            table[x] = static_cast<std::uint16_t>(Truncate16(v) ^ inversion);
        }
    }

    const std::uint16_t below = static_cast<std::uint16_t>(~inversion);
    if (lo > 0) std::fill(table, table + std::min<std::int64_t>(lo, kEntries), below);
    if (hi < kEntries - 1) std::fill(table + std::max<std::int64_t>(hi + 1, 0), table + kEntries, inversion);
    return 1;
}

}  // namespace view
