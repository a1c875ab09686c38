/*
 * Turns the measurement value kept for an image's current page into lines and labels in output
 * pixels and draws them, on the caller's canvas or into the image itself. DrawMeasurement reads
 * and parses the value, sizes the frame and sets the font before it calls LayOutMeasurement,
 * because label places depend on that font's extents and cell height. The layout step works from
 * its arguments alone; what outlasts a drawing, the state and a remark's bounds, is written to the
 * record by DrawMeasurement.
 */
#include "measure/measurement_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/suffix_block.h"
#include "measure/cairo_canvas.h"
#include "measure/overlays.h"
#include "shell/settings_startup.h"

namespace measure {

namespace {

constexpr std::uint32_t kMoWhite = 0xFFFFFF;
constexpr std::uint32_t kMoBlack = 0x000000;

// The cast cuts towards zero, so points on both sides of the origin can share output pixel 0: at
// zoom 0.5 with originX 10, x = 9 gives -0.5 and x = 11 gives 0.5.
int MoOutX(const OverlayFrame& f, int x) { return static_cast<int>((x - f.originX) * f.zoom); }
int MoOutY(const OverlayFrame& f, int y) { return static_cast<int>((y - f.originY) * f.zoom); }

std::string MoFormat(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A label centred on x with its top at y, kept inside the canvas (upper limits first).
OverlayLabel MoCentredLabel(const OverlayFrame& f, std::string text, int x, int top, const TextMeasure& measure) {
    int w = 0, h = 0;
    measure(text, &w, &h);
    // The lower limits run last and win: a text 140 wide on a canvas of 100 is first centred at
    // 30, then at 70, so it starts at 0 and runs out on the right.
    if (x > f.width - w / 2) x = f.width - w / 2;
    if (top > f.height - h / 2) top = f.height - h / 2;
    if (x < w / 2) x = w / 2;
    if (top < h / 2) top = h / 2;
    return {std::move(text), x - w / 2, top};
}

// A label beside the end point (ex, ey) of a line: below it, or above when it would pass the
// bottom; to its left when alignedRight.
OverlayLabel MoEndLabel(const OverlayFrame& f, std::string text, int ex, int ey, bool alignedRight,
                        const TextMeasure& measure) {
    int w = 0, h = 0;
    measure(text, &w, &h);
    const int oy = MoOutY(f, ey);
    int top = oy + 8;
    // With oy = 590, a canvas height of 600 and a font height of 15, top is 598; 613 passes the
    // bottom, so the label moves up to 567.
    if (top + f.fontHeight > f.height) top = oy - 8 - f.fontHeight;
    int x = MoOutX(f, ex);
    int left = 0;
    if (alignedRight) {
        if (x < w) x = w;
        left = x - w;
    } else {
        if (x + w > f.width) x = f.width - w;
        left = x;
    }
    if (top + h > f.height) top = f.height - h;
    return {std::move(text), left, top};
}

void MoAddLine(MeasurementLayout* out, const OverlayFrame& f, int x0, int y0, int x1, int y1) {
    out->lines.push_back({MoOutX(f, x0), MoOutY(f, y0), MoOutX(f, x1), MoOutY(f, y1)});
}

// On false the angle is not set, so the callers drop the label; the line itself has been added by
// then.
bool MoAngleBetween(const int* base, const int* line, double* angle) {
    double reference = 0.0, direction = 0.0;
    if (!LineDirection(base[0], base[1], base[2], base[3], &reference)) return false;
    if (!LineDirection(line[0], line[1], line[2], line[3], &direction)) return false;
    *angle = AcuteAngle(reference, direction);
    return true;
}

void MoLayOutSpace(const DocumentedMeasurement& m, const OverlayFrame& f, const TextMeasure& measure,
                   MeasurementLayout* out) {
    if (f.pixelSize == 0.0) return;
    for (int g = 0; g < m.presentGroups; ++g) {
        // A group holds the line p0-p1 and a point p2 on its parallel, which runs from p2 along
        // the reversed line: (10,20), (110,20), (110,60) give the parallel (110,60) to (10,60).
        // The length shown is that from p1 to p2, which is the gap between the parallels only when
        // p2 lies square to the line at p1. At 100 micrometres a pixel the example reads 4.00 mm.
        const int* v = m.fields[g];
        const int x0 = v[0], y0 = v[1], x1 = v[2], y1 = v[3], x2 = v[4], y2 = v[5];
        MoAddLine(out, f, x0, y0, x1, y1);
        MoAddLine(out, f, x2, y2, x2 + x0 - x1, y2 + y0 - y1);
        const int dx = x2 - x1, dy = y2 - y1;
        const double d = std::hypot(dx, dy) * f.pixelSize / 1000.0;
        std::string text = d > 50.0 ? MoFormat("A=%0.2f cm", d / 10.0) : MoFormat("A=%0.2f mm", d);
        if (dy > dx) {
            int w = 0, h = 0;
            measure(text, &w, &h);
            int left = MoOutX(f, x0), top = MoOutY(f, y0 + dy / 2);
            if (left + w > f.width) left = f.width - w;
            if (top + h > f.height) top = f.height - h;
            out->labels.push_back({std::move(text), left, top});
        } else {
            out->labels.push_back(MoCentredLabel(f, std::move(text), MoOutX(f, x0 + dx / 2), MoOutY(f, y0), measure));
        }
    }
}

// Label of a hip-luxation line at the base line's end nearer to the line's second x.
void MoHipLabel(const DocumentedMeasurement& m, int line, const char* format, bool tieChoosesP0,
                const OverlayFrame& f, const TextMeasure& measure, MeasurementLayout* out) {
    const int* base = m.fields[0];
    const int* l = m.fields[line];
    double angle = 0.0;
    if (!MoAngleBetween(base, l, &angle)) return;
    const int toP1 = std::abs(l[2] - base[2]), toP0 = std::abs(l[2] - base[0]);
    const bool p0 = tieChoosesP0 ? toP1 >= toP0 : toP1 > toP0;
    const int ex = p0 ? base[0] : base[2];
    int ey = p0 ? base[1] : base[3];
    if (base[0] == base[2]) ey = p0 ? base[3] : base[1];
    // True when the chosen end is the right-hand one, so that the label extends inwards along the
    // base line.
    const bool right = (p0 && base[0] > base[2]) || (!p0 && base[0] < base[2]);
    out->labels.push_back(MoEndLabel(f, MoFormat(format, angle), ex, ey, right, measure));
}

// Label of an infant-hip line at its lower end, to its left.
void MoInfantLabel(const DocumentedMeasurement& m, int line, const char* format, const OverlayFrame& f,
                   const TextMeasure& measure, MeasurementLayout* out) {
    const int* l = m.fields[line];
    double angle = 0.0;
    if (!MoAngleBetween(m.fields[0], l, &angle)) return;
    const bool p1 = l[3] > l[1];
    out->labels.push_back(MoEndLabel(f, MoFormat(format, angle), p1 ? l[2] : l[0], p1 ? l[3] : l[1], true, measure));
}

void MoLayOutCobb(const DocumentedMeasurement& m, const OverlayFrame& f, const TextMeasure& measure,
                  MeasurementLayout* out) {
    const int* a = m.fields[0];
    const int* b = m.fields[1];
    MoAddLine(out, f, a[0], a[1], a[2], a[3]);
    MoAddLine(out, f, b[0], b[1], b[2], b[3]);
    double d0 = 0.0, d1 = 0.0;
    // A line of length 0 has no direction: both lines stay in the layout, but no label is added.
    if (!LineDirection(a[0], a[1], a[2], a[3], &d0) || !LineDirection(b[0], b[1], b[2], b[3], &d1)) return;
    // Both lines point to the right of the image as loaded: a turn of the image keeps the angle the
    // user measured instead of showing its supplement.
    const double angle = f.quarterTurned ? CobbAngleBetween(d0, a[3] - a[1], d1, b[3] - b[1])
                                         : CobbAngleBetween(d0, a[2] - a[0], d1, b[2] - b[0]);
    // The box starts inside out, so that end points on the canvas replace all four sides. The
    // label goes to its middle: x from 40 to 240 gives 40 + 100 = 140.
    int left = f.width, top = f.height, right = 0, bottom = 0;
    for (const OverlayLine& l : {out->lines[out->lines.size() - 2], out->lines.back()}) {
        for (const auto& [x, y] : {std::pair{l.x0, l.y0}, std::pair{l.x1, l.y1}}) {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    out->labels.push_back(MoCentredLabel(f, MoFormat("sw = %.2f\xB0", angle), left + (right - left) / 2,
                                         top + (bottom - top) / 2, measure));
}

}  // namespace

bool LineDirection(int xa, int ya, int xb, int yb, double* degrees) {
    if (xa == xb && ya == yb) return false;
    // Rows grow downwards, so the screen's counter-clockwise runs against y.
    double d = std::atan2(static_cast<double>(ya - yb), static_cast<double>(xb - xa)) * 180.0 / M_PI;
    if (d < 0.0) d += 360.0;
    *degrees = d;
    return true;
}

// One wrap is enough because both directions come from LineDirection and lie within 0 to 360. For
// 350 and 100 the difference -250 becomes 110, then 70.
double AcuteAngle(double reference, double direction) {
    double t = direction - reference;
    if (t < 0.0) t += 360.0;
    if (t > 180.0) t = 360.0 - t;
    if (t > 90.0) t = 180.0 - t;
    return t;
}

// When the given components differ in sign, one line counts as reversed and the supplement is
// returned. Directions 10 (dx0 > 0) and 200 (dx1 < 0) differ by 190, folded to 170, and give 10. A
// component of 0 counts as negative.
double CobbAngleBetween(double direction0, int dx0, double direction1, int dx1) {
    double t = direction1 - direction0;
    if (t < 0.0) t += 360.0;
    if (t > 180.0) t = 360.0 - t;
    const int s0 = dx0 > 0 ? 1 : -1, s1 = dx1 > 0 ? 1 : -1;
    return s0 * s1 > 0 ? t : 180.0 - t;
}

// For large images DrawMeasurement passes an unzoomed height, so zoom is applied here: 1200 at
// zoom 0.5 gives 30, then 15. A small image's height comes in its final size and must not be
// scaled again.
int MeasurementFontHeight(int canvasHeight, bool largeImage, double zoom) {
    int g = static_cast<int>(canvasHeight / 40.0);
    if (largeImage) g = static_cast<int>(g * zoom);
    return std::max(g, 9);
}

MeasurementLayout LayOutMeasurement(const DocumentedMeasurement& m, const OverlayFrame& f, const TextMeasure& measure) {
    MeasurementLayout out;
    if (!m.valid) return out;
    switch (m.type) {
    case kSpaceMeasurement:
        MoLayOutSpace(m, f, measure, &out);
        break;
    case kHipLuxation: {
        const int* base = m.fields[0];
        MoAddLine(&out, f, base[0], base[1], base[2], base[3]);
        if (m.presentGroups >= 2) {
            const int* l = m.fields[1];
            MoAddLine(&out, f, l[0], l[1], l[2], l[3]);
            MoHipLabel(m, 1, "a = %.2f\xB0", false, f, measure, &out);
        }
        if (m.presentGroups == 3) {
            const int* l = m.fields[2];
            MoAddLine(&out, f, l[0], l[1], l[2], l[3]);
            MoHipLabel(m, 2, "b = %.2f\xB0", true, f, measure, &out);
        }
        break;
    }
    case kInfantHip:
        for (int g = 0; g < 3; ++g) MoAddLine(&out, f, m.fields[g][0], m.fields[g][1], m.fields[g][2], m.fields[g][3]);
        MoInfantLabel(m, 1, "a = %.2f\xB0", f, measure, &out);
        MoInfantLabel(m, 2, "b = %.2f\xB0", f, measure, &out);
        break;
    case kCobbAngle:
        MoLayOutCobb(m, f, measure, &out);
        break;
    case kTextRemark: {
        int w = 0, h = 0;
        measure(m.remark, &w, &h);
        const int X = static_cast<int>(m.remarkX * f.zoom), Y = static_cast<int>(m.remarkY * f.zoom);
        // The extent stays in output pixels: the view's hit test has always read it so.
        out.remarkRect = true;
        // The corner goes back to image pixels while w and h are added unscaled: remarkX 100 at
        // zoom 2 with w = 60 gives 100 to 160. Cutting X first can lose a pixel: 101 at zoom 0.5
        // becomes 50, then 100.
        out.rect[0] = static_cast<std::uint16_t>(static_cast<int>(X / f.zoom));
        out.rect[1] = static_cast<std::uint16_t>(static_cast<int>(Y / f.zoom));
        out.rect[2] = static_cast<std::uint16_t>(static_cast<int>(X / f.zoom + w));
        out.rect[3] = static_cast<std::uint16_t>(static_cast<int>(Y / f.zoom + h));
        out.labels.push_back({m.remark, static_cast<int>(X - f.zoom * f.originX), static_cast<int>(Y - f.zoom * f.originY)});
        break;
    }
    default:
        break;
    }
    return out;
}

namespace {

// Returns -1 when there is nothing to draw, else 0, also when the canvas for the image does not
// become ready. A null canvas means drawing into the image. The returns before the prefix check
// leave measurementState as it was.
int DrawMeasurement(ImageRecord* record, imaging::ImageHandle image, int originX, int originY, double zoom,
                    OverlayCanvas* canvas, bool page) {
    if (!record || !shell::MeasurementOverlayActive || record->companionImage) return -1;
    if (!record->keysRead && !SeriesKeepsMeasurements()) return -1;
    const std::string value = ReadDocumentedMeasurement(record, record->currentPage);
    if (!imaging::IsValidImage(record->displayImage)) return -1;

    OverlayFrame frame;
    frame.originX = originX;
    frame.originY = originY;
    frame.zoom = zoom;
    frame.pixelSize = record->pixelSize;
    frame.quarterTurned = record->rotation == 90 || record->rotation == 270;
    const bool large = record->width >= 128 && record->height >= 128;
    if (page) {
        int bits = 0;
        imaging::GetImageSize(image, &frame.width, &frame.height, &bits);
    } else if (large) {
        frame.width = record->width;
        frame.height = record->height;
    } else {
        int w = 0, h = 0, bits = 0;
        imaging::GetImageSize(image, &w, &h, &bits);
        frame.width = canvas ? static_cast<int>(w * zoom) : w;
        frame.height = canvas ? static_cast<int>(h * zoom) : h;
    }
    if (std::strncmp(value.c_str(), "&#m", 3) != 0) {
        record->measurementState = 0;
        return -1;
    }
    const DocumentedMeasurement m = ParseDocumentedMeasurement(value.c_str());
    record->measurementState = m.type == kTextRemark ? 1 : 0;

    std::unique_ptr<CairoImageCanvas> burn;
    if (!canvas) {
        burn = std::make_unique<CairoImageCanvas>(image);
        if (!burn->Ready()) return 0;
        canvas = burn.get();
    }
    const bool largeFont = record->width > 127 && record->height > 127;
    // The font must be set before FontHeight and TextExtent are called, since the layout places
    // its labels by both.
    canvas->SetFont("Arial", MeasurementFontHeight(page && largeFont ? record->height : frame.height, largeFont, zoom));
    canvas->SetTextColours(kMoWhite, kMoBlack, true);
    canvas->SetPen(OverlayCanvas::kDottedPen, page ? std::max(1, static_cast<int>(zoom)) : 1, kMoWhite);
    frame.fontHeight = canvas->FontHeight();

    const MeasurementLayout layout =
        LayOutMeasurement(m, frame, [canvas](const std::string& text, int* w, int* h) { canvas->TextExtent(text, w, h); });
    for (const OverlayLine& l : layout.lines) canvas->Line(l.x0, l.y0, l.x1, l.y1);
    for (const OverlayLabel& l : layout.labels) canvas->Text(l.left, l.top, l.text);
    // Other measurement types leave the old bounds in the record, so these belong to the current
    // value only while measurementState is 1.
    if (layout.remarkRect) {
        record->measurementTextLeft = layout.rect[0];
        record->measurementTextTop = layout.rect[1];
        record->measurementTextRight = layout.rect[2];
        record->measurementTextBottom = layout.rect[3];
    }
    // Only a canvas made here is finished, and after the last text; one passed in stays the
    // caller's.
    if (burn) burn->Finish();
    return 0;
}

}  // namespace

int DrawMeasurementOverlay(ImageRecord* record, imaging::ImageHandle image, int originX, int originY, double zoom,
                           OverlayCanvas* canvas) {
    return DrawMeasurement(record, image, originX, originY, zoom, canvas, false);
}

int DrawMeasurementOverlayOnPage(ImageRecord* record, imaging::ImageHandle page, int originX, int originY,
                                 double zoom) {
    return DrawMeasurement(record, page, originX, originY, zoom, nullptr, true);
}

}  // namespace measure
