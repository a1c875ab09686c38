/*
 * Turns an image's pixel range and a value window into the numbers a gradation graph needs, and
 * back from mouse and typed input. GradationRangeOf sets the levels and bin size that the hit
 * test, the drag and the graph positions share. In GradationWindow the curve reads the bounds a
 * and b, while c and width restate the same window, so whoever changes one pair must run the
 * matching conversion. Nothing is kept between calls: the caller owns the window and passes it in.
 * The last functions decide whether and where the curve settings are stored, and write them.
 */
#include "processing/gradation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "base/settings_file.h"
#include "platform/paths.h"
#include "shell/start_word.h"
#include "view/display_lut.h"

namespace processing {
namespace {

// Starts at 2 and stops at 65536, so a zero or negative distance gives 2 and 3000 gives 4096.
int PowerOfTwoNotBelow(std::int64_t v) {
    int p = 2;
    while (p < v && p < 65536) p <<= 1;
    return p;
}

// The leading decimal integer of a field; fallback when it holds none.
long long FieldNumber(const std::string& text, long long fallback) {
    const char* start = text.c_str();
    char* end = nullptr;
    const long long v = std::strtoll(start, &end, 10);
    // strtoll leaves end at start when it finds no digits, so an empty field gives the fallback
    // while "12.7" gives 12.
    return end == start ? fallback : v;
}

}  // namespace

GradationRange GradationRangeOf(const ImageRecord* record, int z) {
    GradationRange r;
    // The larger half range is used on both sides of z. With z 32768 and pixels from 32268 to
    // 33768, h1 is 1024 and h2 is 512, so l is 31744, m is 2048 and o is 16.
    if (record->signedPixels) {
        r.h1 = PowerOfTwoNotBelow(std::int64_t{record->largestPixelValue} - z);
        r.h2 = PowerOfTwoNotBelow(std::int64_t{z} - record->smallestPixelValue);
        const int h = std::max(r.h1, r.h2);
        r.l = std::max(z - h, 0);
        r.m = std::min(2 * h, 65536 - r.l);
    } else {
        r.m = view::DisplayValueRange(record);
        r.l = 0;
    }
    // At least 1, because the graph functions divide by o.
    r.o = std::max(r.m / 128, 1);
    return r;
}

int GradationIntercept(const ImageRecord* record) {
    return record->xray ? 0 : static_cast<int>(record->rescaleIntercept);
}

// The halves are cut to whole numbers, so an odd width loses one: width 5 puts the bounds 4 apart.
void GradationBoundsFromCentre(GradationWindow* w, int z, int i) {
    w->a = z + w->c - w->width / 2 - i;
    w->b = z + w->c + w->width / 2 - i;
}

void GradationCentreFromBounds(GradationWindow* w, int z, int i) {
    w->c = w->a - z + (w->b - w->a) / 2 + i;
    w->width = w->b - w->a;
}

std::uint16_t GradationCurveValue(const GradationWindow& w, int curveType, int m, std::uint16_t inversion, int x) {
    const std::int64_t b = w.b > w.a ? w.b : std::int64_t{w.a} + 1;
    const std::int64_t delta = b - w.a;
    // u is the distance below the upper bound, held to 0 … delta, so the curve falls: x at or
    // below a gives 65535, x at or above b gives 0. Linear with a 1000 and b 3000, x 1500 has u
    // 1500 and gives 49151.
    std::int64_t u = x < b ? b - x : 0;
    u = std::min(u, delta);
    std::int64_t out;
    if (curveType == 0) {
        out = u * 65535 / delta;
    } else {
        constexpr double kHalfPi = std::numbers::pi / 2;
        // The steepness is scaled down for images with fewer levels: with m 4096 the divisor is
        // 16, so k 10000 becomes 625. A larger r flattens the arctangent.
        const double r = w.k == 0 ? 1.0 : static_cast<double>(w.k) / static_cast<double>(65536 / std::max(m, 1));
        // The shift is in thousandths of the window's width; 500 puts the steepest point in the
        // middle.
        const double v = static_cast<double>(delta) * w.s / 1000;
        const double W = 65536 / std::numbers::pi;
        const double E = (std::atan(-v / r) + kHalfPi) * W;
        double D = (std::atan((static_cast<double>(delta) - v) / r) + kHalfPi) * W - E;
        if (D == 0) D = 1;
        // Subtracting E and dividing by D stretches the arctangent piece so that it still runs
        // from 0 at u = 0 to 65535 at u = delta, whatever k and s are.
        out = static_cast<std::int64_t>(((std::atan((static_cast<double>(u) - v) / r) + kHalfPi) * W - E) * 65535.999 / D);
    }
    // An inversion of 0xFFFF gives 65535 minus the value; 0 leaves it alone.
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(out) ^ inversion);
}

GradationWindow GradationFromFields(const GradationFields& f, int z, int i, int m) {
    // Typed numbers can lie anywhere: the bounds are worked out in 64 bits and end where the
    // window fields, and the centre and width computed from them, still hold them.
    constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min() + std::int64_t{65536};
    constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max() - std::int64_t{65536};
    auto typed = [](const std::string& text, long long fallback) {
        return std::clamp<std::int64_t>(FieldNumber(text, fallback), std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
    };
    std::int64_t a, b;
    if (f.centreWidth) {
        const std::int64_t c = typed(f.centre, 0), width = typed(f.width, 0);
        a = z + c - width / 2 - i;
        b = z + c + width / 2 - i;
    } else {
        a = z + typed(f.minimum, 0);
        b = z + typed(f.maximum, 65535);
    }
    a = std::clamp(a, kLowest, kHighest);
    b = std::clamp(b, kLowest, kHighest);
    // A window wider than the range keeps its lower bound: with m 4096, a 100 and b 9000, b
    // becomes 4195.
    if (b - a > m - 1) b = a + m - 1;
    // An empty or reversed window would divide by its width.
    if (b <= a) b = a + 1;
    GradationWindow w;
    w.a = static_cast<std::int32_t>(a);
    w.b = static_cast<std::int32_t>(b);
    GradationCentreFromBounds(&w, z, i);
    w.k = static_cast<std::uint16_t>(std::clamp<long long>(FieldNumber(f.steepness, 10000), 1, 65535));
    w.s = static_cast<std::uint16_t>(std::clamp<long long>(FieldNumber(f.shift, 500), 0, 1000));
    return w;
}

int GradationLineAt(const GradationWindow& w, const GradationRange& r, int left, int mouseX) {
    const int places[] = {(w.width / 2 - r.l + w.a) / r.o + left, (w.a - r.l) / r.o + left, (w.b - r.l) / r.o + left};
    for (int line = 1; line <= 3; ++line) {
        // GradationValueX places a value one pixel further right, so this catches three pixels
        // either side of it. The centre is tested first and wins where lines overlap.
        const int x = places[line - 1];
        if (mouseX >= x - 2 && mouseX <= x + 4) return line;
    }
    return -1;
}

void GradationDragLine(GradationWindow* w, int line, const GradationRange& r, int left, int mouseX, bool signedImage) {
    std::int64_t v = std::int64_t{mouseX - left - 1} * r.o + r.l;
    // Signed images keep their lines inside the graph's span from l, as the centre does.
    const std::int64_t top = signedImage ? std::int64_t{r.l} + r.m : r.m;
    const std::int64_t bottom = signedImage ? r.l : 0;
    if (line == 1) {
        v = std::clamp<std::int64_t>(v, bottom, top - 1);
        const std::int32_t a = static_cast<std::uint16_t>(v) - w->width / 2;
        w->a = a;
        w->b = a + w->width;
    } else if (line == 2) {
        v = std::min<std::int64_t>(v, top - 4);
        v = std::max<std::int64_t>(v, signedImage ? std::int64_t{w->b} - r.m : 0);
        // Comes last so that it overrides the limits above: the minimum stops 3 below the maximum
        // instead of crossing it.
        v = std::min<std::int64_t>(v, std::int64_t{w->b} - 3);
        w->a = static_cast<std::uint16_t>(v);
    } else if (line == 3) {
        v = std::min<std::int64_t>(v, top - 1);
        if (signedImage) v = std::min<std::int64_t>(v, std::int64_t{r.m} + w->a);
        else v = std::max<std::int64_t>(v, 0);
        v = std::max<std::int64_t>(v, std::int64_t{w->a} + 3);
        w->b = static_cast<std::uint16_t>(v);
    }
}

int GradationValueX(const GradationRange& r, int left, int value) { return (value - r.l) / r.o + left + 1; }

// The y axis points down: 0 lands on 130 and 65535 on 3.
int GradationDisplayY(int displayValue) { return 2 + 128 - displayValue / 512; }

GradationAcceptTarget GradationAcceptTargetOf(bool controlled, const std::string& organCode,
                                              const std::string& procIni, const std::string& programFolder,
                                              int group, int organ) {
    GradationAcceptTarget t;
    // Every early return here leaves ok false, which tells the caller that there is no place to
    // write.
    if (controlled) {
        // The file name comes from the image: it must stay inside "ini".
        if (organCode.empty() || procIni.empty() || !platform::IsPlainName(procIni)) return t;
        t.file = platform::JoinPath(platform::JoinPath(programFolder, "ini"), procIni);
        t.section = organCode.substr(0, 8);
    } else {
        t.file = "rntorgan.ini";
        char section[48];
        std::snprintf(section, sizeof section, "ORGAN%d-%d", group, organ);
        t.section = section;
    }
    t.ok = true;
    return t;
}

bool WriteGradationAccept(const GradationAcceptTarget& target, unsigned shift, unsigned steepness, unsigned curve) {
    const std::pair<const char*, unsigned> values[] = {{"SHIFT", shift}, {"STEIL", steepness}, {"KURVE", curve}};
    bool ok = true;
    for (const auto& [key, value] : values) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", value);
        // The write stands before "&& ok" so that the remaining keys are still written after one
        // has failed.
        ok = kv::IniWriteString(target.section.c_str(), key, text, target.file.c_str()) == 1 && ok;
    }
    return ok;
}

bool GradationAcceptOffered(bool controlled, const std::string& aqsDefault, int operatingMode, int befund) {
    if (controlled) {
        std::string lower = aqsDefault;
        // The unsigned char parameter matters: tolower is undefined for negative values, which
        // plain char can hold for non-ASCII letters.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return !lower.empty() && lower != "dummy";
    }
    return operatingMode == shell::kModeXray || operatingMode == shell::kModeManualXray || befund == 1;
}

bool GradationMirroredToAcquisition(int operatingMode, int operatingSubMode) {
    return operatingMode == shell::kModeTomography ||
           (shell::ModeIn(operatingMode, {shell::kModeXray, shell::kModeManualXray}) &&
            operatingSubMode >= shell::kSubModeRegistrationTool);
}

}  // namespace processing
