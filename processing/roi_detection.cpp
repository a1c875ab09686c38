/*
 * Finds the exposed fields of a raw page from edge counts and stretches the chosen regions one by
 * one into the processed buffer. FindAutomaticRois scans rows and columns with CountEdges, crosses
 * the resulting bands into candidates, trims them and writes the accepted ones to the record's ROI
 * table. ApplyRois later takes its regions from that table, whoever filled it, and reads entries
 * from the front up to the first x0 of -1. A RoiSettings value carries the parameters from the
 * settings file into both steps.
 */
#include "processing/roi_detection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings_file.h"
#include "processing/filter_settings.h"
#include "processing/spatial_filters.h"

namespace processing {
namespace {

// At most 30 scanned entries pass, the first state included; the closing entry then brings the
// list to 31.
constexpr std::size_t kStateListLimit = 31;
// Reaching 15 kept candidates ends the search, so no more than 14 go on to the final size test.
constexpr std::size_t kCandidateLimit = 15;

struct LineState {
    int position = 0;
    bool structured = false;
};

// The row (or column) scan: a state change list, closed by (end, flat). False when the list
// reached its limit.
bool ScanLines(const std::uint16_t* page, int width, int height, bool rows, const RoiGeometry& g, int threshold,
               int needed, std::vector<LineState>* states) {
    const int lines = rows ? height : width, across = rows ? width : height;
    // Lines within 16 of the page edge and positions within 32 of it stay out of the scan. The 2 *
    // g.b taken off the end makes room for the two windows read from the last position. A page
    // with fewer than 33 lines gets just the closing entry and therefore no band.
    for (int line = 16; line <= lines - 17; ++line) {
        const int count = CountEdges(page, width, rows, line, 32, across - 2 * g.b - 32, g.b, threshold);
        const bool structured = count >= needed;
        // An entry marks the start of a run: flat up to 99, structured from 100 and flat again
        // from 300 gives (16, flat), (100, structured), (300, flat).
        if (states->empty() || states->back().structured != structured) {
            states->push_back({line, structured});
            if (states->size() >= kStateListLimit) return false;
        }
    }
    // Closes a band that is still structured at the last scanned line; without this entry Bands
    // would find no flat position to end it and would drop it.
    states->push_back({lines - 16, false});
    return true;
}

// [structured position, next flat position) of every band.
std::vector<std::pair<int, int>> Bands(const std::vector<LineState>& states) {
    std::vector<std::pair<int, int>> bands;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (!states[i].structured) continue;
        std::size_t j = i + 1;
        while (j < states.size() && states[j].structured) ++j;
        if (j < states.size()) bands.emplace_back(states[i].position, states[j].position);
        i = j - 1;
    }
    return bands;
}

// Trims the candidate over its columns (columns: true) or rows by the fine edge counts.
void TrimCandidate(const std::uint16_t* page, int width, const RoiGeometry& g, int threshold, int needed,
                   int X0, int X1, int Y0, int Y1, bool columns, RoiRect* R) {
    const int E = g.E;
    // The short side of a small candidate cannot move, because both edge rules need more than E
    // between lo and hi. The edge counts are skipped and the size test in FindAutomaticRois drops
    // the candidate.
    const bool small = X1 - X0 < E || Y1 - Y0 < E;
    const int first = columns ? X0 : Y0, end = columns ? X1 : Y1;
    const int acrossStart = columns ? Y0 : X0, acrossEnd = (columns ? Y1 : X1) - 2 * g.b;
    // References into R, so that the column pass and the row pass narrow the same rectangle, while
    // the scanned range stays that of the untrimmed candidate.
    int& lo = columns ? R->x0 : R->y0;
    int& hi = columns ? R->x1 : R->y1;
    // Starting lastStruct at end keeps leading flat lines from moving hi before any structure has
    // been seen.
    int lastStruct = end, prevFlat = first;
    for (int p = first; p < end; ++p) {
        const int count = small ? 0 : CountEdges(page, width, !columns, p, acrossStart, acrossEnd, g.b, threshold);
        if (count >= needed) {
            lastStruct = p;
            continue;
        }
        if (p - lo < E && p < hi - E)
            lo = p;
        else if (p > lastStruct && hi > p && p > lo + E)
            hi = lastStruct;
        // Pairs of flat lines less than E apart get a second test. Columns end at p when the last
        // structure lies before the previous flat line, rows end at the last structured line when
        // it lies between the two.
        if (p - prevFlat < E) {
            if (lo == prevFlat && p < hi - E)
                lo = p;
            else if (columns ? (lastStruct < prevFlat && hi > p && p > lo + E)
                             : (lastStruct > prevFlat && hi > p && p > lo + E))
                hi = columns ? p : lastStruct;
        }
        prevFlat = p;
    }
}

// -1 in x0 is the end mark ApplyRois looks for when it counts the regions.
void ClearRoiTable(ImageRecord* r) {
    for (RoiRecord& roi : r->roi) roi.x0 = roi.y0 = roi.x1 = roi.y1 = -1;
}

}  // namespace

// The values are returned as read; the clamps below are applied when writing.
RoiSettings ReadRoiSettings(const char* medfilterFile) {
    RoiSettings s;
    const int h = kv::IniOpen(medfilterFile);
    s.trshg = ReadFilterInt(h, "autoroi", "trshg", 900);
    s.trshf = ReadFilterInt(h, "autoroi", "trshf", 1200);
    s.rptg = ReadFilterInt(h, "autoroi", "rptg", 2);
    s.rptf = ReadFilterInt(h, "autoroi", "rptf", 1);
    // The border switch shares the key name "rptf" with the edge count above and is told apart by
    // its section alone.
    s.roiblack = ReadFilterInt(h, "roiblack", "rptf", 1);
    s.kernel = ReadFilterDecimal(h, "enhance", "kern_m", "5.0");
    s.factor = ReadFilterDecimal(h, "enhance", "faktor", "2.0");
    s.toleranz = ReadFilterInt(h, "enhance", "toleranz", 64);
    if (h >= 0) kv::IniClose(h);
    return s;
}

double ClampRoiKernel(double v) { return std::clamp(v, 0.3, 25.0); }
double ClampRoiFactor(double v) { return std::clamp(v, 1.0, 5.0); }
// Clamped while still 64 bits wide, so that a value beyond int is limited before the cast narrows
// it.
int ClampRoiTolerance(long long v) { return static_cast<int>(std::clamp(v, 10LL, 32768LL)); }

void WriteRoiSettings(const char* file, const RoiSettings& s) {
    char text[64];
    // Captures text by reference: a value has to be formatted into it before the put that stores
    // it.
    const auto put = [&](const char* section, const char* key) { kv::IniWriteString(section, key, text, file); };
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(s.trshg));
    put("autoroi", "trshg");
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(s.trshf));
    put("autoroi", "trshf");
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(s.rptg));
    put("autoroi", "rptg");
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(s.rptf));
    put("autoroi", "rptf");
    // A value other than 1 is stored as 0.
    std::snprintf(text, sizeof text, "%s", s.roiblack == 1 ? "1" : "0");
    put("roiblack", "rptf");
    std::snprintf(text, sizeof text, "%0.2f", ClampRoiKernel(s.kernel));
    put("enhance", "kern_m");
    std::snprintf(text, sizeof text, "%0.2f", ClampRoiFactor(s.factor));
    put("enhance", "faktor");
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(ClampRoiTolerance(s.toleranz)));
    put("enhance", "toleranz");
}

RoiGeometry RoiGeometryFor(double p) {
    RoiGeometry g;
    if (p <= 0) return g;
    // c is the pixel size in centimetres. 200 µm gives c = 0.02 and so b = 25, E = 50 and S = 125
    // pixels; coarse pixels cannot push b below 4.
    const double c = p / 10000.0;
    g.b = std::max(static_cast<int>(0.5 / c), 4);
    g.E = static_cast<int>(1.0 / c);
    g.S = static_cast<int>(2.5 / c);
    return g;
}

RoiThresholds RoiThresholdsFor(int minimum, int maximum, int trshg, int trshf) {
    // The floors keep noise in a low-contrast image from counting as edges: values 0 … 16383 with
    // 900 and 1200 give 224 and 299, which are raised to 256 and 512.
    const double range = static_cast<double>(maximum - minimum) / 65535.0;
    return {std::max(static_cast<int>(range * trshg), 256), std::max(static_cast<int>(range * trshf), 512)};
}

int CountEdges(const std::uint16_t* page, int width, bool horizontal, int line, int start, int end, int b,
               int threshold) {
    // A width of 0 would neither advance the loop nor allow the division below.
    if (b < 1) return 0;
    int count = 0;
    // The last position can read up to index end + 2 * b - 2, so callers have to take 2 * b off
    // the real end.
    for (int p = start; p < end; p += b) {
        long long a = 0, c = 0;
        for (int k = 0; k < b; ++k) {
            const int i = p + k, j = p + b + k;
            a += horizontal ? page[static_cast<std::size_t>(line) * width + i] : page[static_cast<std::size_t>(i) * width + line];
            c += horizontal ? page[static_cast<std::size_t>(line) * width + j] : page[static_cast<std::size_t>(j) * width + line];
        }
        // Integer division truncates before the strict comparison: with b = 4, sums of 4000 and
        // 8003 differ by 1000 per pixel, which is no edge at a threshold of 1000.
        if (std::llabs((a - c) / b) > threshold) ++count;
    }
    return count;
}

AutoRoiResult FindAutomaticRois(ImageRecord* r, const RoiSettings& s, std::vector<RoiRect>* kept,
                                std::vector<RoiRect>* accepted) {
    ClearRoiTable(r);
    kept->clear();
    accepted->clear();
    if (!r->rawBuffer || r->width < 1 || r->height < 1) return AutoRoiResult::NoRawBuffer;
    const RoiGeometry g = RoiGeometryFor(r->pixelSize);
    const RoiThresholds t = RoiThresholdsFor(r->smallestPixelValue, r->largestPixelValue, s.trshg, s.trshf);
    const std::uint16_t* page = r->rawBuffer;
    std::vector<LineState> rowStates, columnStates;
    if (!ScanLines(page, r->width, r->height, true, g, t.rough, s.rptg, &rowStates) ||
        !ScanLines(page, r->width, r->height, false, g, t.rough, s.rptg, &columnStates))
        return AutoRoiResult::TooManyStateChanges;
    // Candidates are the crossings of row bands and column bands, so two fields placed diagonally
    // also yield the two empty corners, which trimming and size tests have to sort out. The order
    // is top to bottom, then left to right, and the ROI table inherits it.
    for (const auto& [Y0, Y1] : Bands(rowStates)) {
        for (const auto& [X0, X1] : Bands(columnStates)) {
            RoiRect R{X0, Y0, X1, Y1};
            TrimCandidate(page, r->width, g, t.fine, s.rptf, X0, X1, Y0, Y1, true, &R);
            TrimCandidate(page, r->width, g, t.fine, s.rptf, X0, X1, Y0, Y1, false, &R);
            if (std::abs(R.x1 - R.x0) <= g.E || std::abs(R.y1 - R.y0) <= g.E) continue;
            kept->push_back(R);
            if (kept->size() >= kCandidateLimit) return AutoRoiResult::TooManyCandidates;
        }
    }
    // Runs only after the complete search; with too many candidates the accepted list stays empty
    // and the table stays cleared.
    for (const RoiRect& R : *kept)
        if (R.x1 - R.x0 > g.S && R.y1 - R.y0 > g.S) accepted->push_back(R);
    // Accepted regions beyond kRoiCount remain in the list but get no table entry.
    for (std::size_t i = 0; i < accepted->size() && i < static_cast<std::size_t>(kRoiCount); ++i) {
        const RoiRect& R = (*accepted)[i];
        r->roi[i].x0 = R.x0;
        r->roi[i].y0 = R.y0;
        r->roi[i].x1 = R.x1;
        r->roi[i].y1 = R.y1;
    }
    return AutoRoiResult::Found;
}

bool ClipRoiToImage(int x0, int y0, int x1, int y1, int width, int height, RoiRect* roi) {
    // Ordering comes first because the outside test relies on it: corners (120, -10) and (-5, 40)
    // on a 100 × 100 image become (0, 0) … (99, 40).
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (x1 < 0 || y1 < 0 || x0 >= width || y0 >= height) return false;
    *roi = {std::max(x0, 0), std::max(y0, 0), std::min(x1, width - 1), std::min(y1, height - 1)};
    return true;
}

RoiApplyResult ApplyRois(ImageRecord* r, const RoiSettings& s, int border) {
    const int w = r->width, h = r->height;
    if (!r->rawBuffer || w < 1 || h < 1) return RoiApplyResult::Stopped;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    if (!r->processedBuffer) {
        r->processedBuffer = static_cast<std::uint16_t*>(std::malloc(n * sizeof(std::uint16_t)));
        if (!r->processedBuffer) return RoiApplyResult::AllocationFailed;
    }
    std::uint16_t* out = r->processedBuffer;
    const std::uint16_t* raw = r->rawBuffer;
    // Half the maximum separates black from white outside the regions when roiblack is not 1; with
    // a maximum below 2 the border value is used throughout.
    const int maximum = r->largestPixelValue, half = maximum / 2;
    const auto borderValue = static_cast<std::uint16_t>(border);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = s.roiblack == 1 || raw[i] >= half || half < 1 ? borderValue : std::uint16_t{0};

    int count = 0;
    while (count < kRoiCount && r->roi[count].x0 != -1) ++count;
    std::vector<int> ranges(static_cast<std::size_t>(count), 0);
    // The record's window and flags are written at the very end, so releasing the buffer is enough
    // to fall back to the raw image.
    const auto stop = [r] {
        std::free(r->processedBuffer);
        r->processedBuffer = nullptr;
        return RoiApplyResult::Stopped;
    };
    for (int k = 0; k < count; ++k) {
        const RoiRecord& roi = r->roi[k];
        // Table entries are inclusive corners and may come from elsewhere, so they are checked
        // before being used as indices.
        if (roi.x0 < 0 || roi.y0 < 0 || roi.x1 >= w || roi.y1 >= h || roi.x0 > roi.x1 || roi.y0 > roi.y1) return stop();
        int m = 0;
        for (int y = roi.y0; y <= roi.y1; ++y)
            for (int x = roi.x0; x <= roi.x1; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                // The region needs its raw pixels in the buffer before the call below, which
                // smooths the processed buffer to obtain the background.
                out[i] = raw[i];
                m = std::max<int>(m, raw[i]);
            }
        // Pixels from m - m / tolerance upwards keep their raw value: m = 6400 and 64 give 6300. A
        // tolerance of 1 gives 0 and leaves the whole region raw.
        const int tolerance = std::max(s.toleranz, 1);
        if (SubtractBackground(r, s.kernel, s.factor, roi.x0, roi.y0, roi.x1, roi.y1,
                               static_cast<std::uint16_t>(m - m / tolerance)) != 0)
            return stop();
        out = r->processedBuffer;
        int lo = 65535, hi = 0;
        for (int y = roi.y0; y <= roi.y1; ++y)
            for (int x = roi.x0; x <= roi.x1; ++x) {
                const int v = out[static_cast<std::size_t>(y) * w + x];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        // Moves the region's smallest value to 0, which the scaling below relies on.
        for (int y = roi.y0; y <= roi.y1; ++y)
            for (int x = roi.x0; x <= roi.x1; ++x) out[static_cast<std::size_t>(y) * w + x] -= static_cast<std::uint16_t>(lo);
        ranges[static_cast<std::size_t>(k)] = hi - lo;
    }
    for (int k = 0; k < count; ++k) {
        const RoiRecord& roi = r->roi[k];
        const int range = ranges[static_cast<std::size_t>(k)];
        // Stretches each region to the common maximum: values 200 … 1200 with a maximum of 4000
        // give a scale of 4, so 450 becomes 250 and then 1000. A uniform region is already 0 and
        // stays so.
        const double scale = range == 0 ? 0.0 : static_cast<double>(maximum) / range;
        for (int y = roi.y0; y <= roi.y1; ++y)
            for (int x = roi.x0; x <= roi.x1; ++x) {
                std::uint16_t& v = out[static_cast<std::size_t>(y) * w + x];
                v = static_cast<std::uint16_t>(static_cast<long long>(v * scale));
            }
    }
    r->windowMinimum = 0;
    r->windowMaximum = maximum;
    r->curveType = 0;
    r->harmonised = 1;
    return RoiApplyResult::Applied;
}

}  // namespace processing
