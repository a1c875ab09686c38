/*
 * Draws the graphic parts of the data overlay on an OverlayCanvas: orientation letters, a ruler
 * and the outlines of a series' slices. DrawOverlayGraphics picks the parts by the switches in
 * shell::Overlay and by the modality in the OverlayGeometry, which ReadOverlayGeometry fills from
 * the header beforehand. A slice goes through ProjectSliceCorners from patient space to image
 * pixels and through OgMap to the target. The record is only read here.
 */
#include "measure/overlay_graphics.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "document/kept_dicom_headers.h"
#include "document/kolvan32_doc.h"
#include "shell/settings_startup.h"

namespace measure {

namespace {

constexpr std::uint32_t kOgWhite = 0xFFFFFF;
constexpr std::uint32_t kOgBlack = 0x000000;
// Converting a double outside the range of int is undefined, so OgToInt stops at this bound; it
// also leaves room for the sums and differences made afterwards.
constexpr double kOgCoordinateLimit = 1000000.0;
constexpr int kOgLabelInset = 4;

// Cuts toward zero and turns NaN and infinity into 0. Callers that want rounding add 0.5 first:
// 2.7 becomes 3.2 and then 3.
int OgToInt(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::clamp(value, -kOgCoordinateLimit, kOgCoordinateLimit));
}

struct OgPoint {
    int x, y;
};

// Takes origin and offset off before scaling, so both count in image pixels: x 40 with origin 10,
// offset 5, scale 1 and zoom 2 lands on 50.
OgPoint OgMap(const OverlayView& v, double x, double y) {
    return {OgToInt(v.scale * v.zoom * (x - v.originX - v.offsetX)),
            OgToInt(v.scale * v.zoom * (y - v.originY - v.offsetY))};
}

// Every attribute the geometry takes, ascending.
const DcmTagKey kOgTags[] = {{0x0008, 0x0060}, {0x0018, 0x1050}, {0x0018, 0x1164}, {0x0020, 0x0020}, {0x0020, 0x0032},
                             {0x0020, 0x0037}, {0x0028, 0x0010}, {0x0028, 0x0011}, {0x0028, 0x0030}};

// Leaves *value alone when the attribute or the value at pos cannot be read, so the caller's
// default stays.
bool OgNumber(const document::HeaderElements& h, const DcmTagKey& tag, unsigned long pos, double* value) {
    Float64 v = 0.0;
    DcmElement* e = h.At(tag);
    if (!e || e->getFloat64(v, pos).bad()) return false;
    *value = v;
    return true;
}

}  // namespace

void ReadOverlayGeometry(DcmDataset* dataset, OverlayGeometry* g) {
    *g = OverlayGeometry{};
    if (!dataset) return;
    const document::HeaderElements d(dataset, kOgTags);
    OFString text;
    if (d.FirstText(DcmTagKey(0x0008, 0x0060), &text)) g->modality = text.c_str();
    if (DcmElement* e = d.At(DcmTagKey(0x0020, 0x0020)); e && e->getOFStringArray(text, OFTrue).good())
        g->patientOrientation = text.c_str();
    for (int i = 0; i < 3; ++i) OgNumber(d, DcmTagKey(0x0020, 0x0032), static_cast<unsigned long>(i), &g->position[i]);
    // All six direction numbers are needed; one unreadable value clears the flag, and
    // DrawOverlayOrientation then does without the vectors.
    g->hasOrientation = true;
    for (int i = 0; i < 6; ++i)
        if (!OgNumber(d, DcmTagKey(0x0020, 0x0037), static_cast<unsigned long>(i), &g->orientation[i]))
            g->hasOrientation = false;
    Uint16 n = 0;
    if (DcmElement* e = d.At(DcmTagKey(0x0028, 0x0010)); e && e->getUint16(n, 0).good()) g->rows = n;
    if (DcmElement* e = d.At(DcmTagKey(0x0028, 0x0011)); e && e->getUint16(n, 0).good()) g->columns = n;
    double spacing = 0.0;
    // The next attribute is tried only when the one before cannot be read. Just the first value is
    // taken and serves both axes.
    if (!OgNumber(d, DcmTagKey(0x0028, 0x0030), 0, &spacing) && !OgNumber(d, DcmTagKey(0x0018, 0x1164), 0, &spacing))
        OgNumber(d, DcmTagKey(0x0018, 0x1050), 0, &spacing);
    // A spacing that is zero, negative or not a number would throw every line off the image.
    g->spacing = spacing > 0.0 && std::isfinite(spacing) ? spacing : 1.0;
}

void TransformPoint3x3(double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                       double m21, double m22, double x, double y, double z, double* ox, double* oy, double* oz) {
    *ox = m00 * x + m01 * y + m02 * z;
    *oy = m10 * x + m11 * y + m12 * z;
    *oz = m20 * x + m21 * y + m22 * z;
}

// Takes the strongest component, writes its letter by sign and sets it to 0 for the next round:
// (-0.8, 0, 0.6) gives "RH". A tie ends the text, so (0.5, 0.5, 0.7) gives just "H".
std::string OrientationLetters(double x, double y, double z) {
    double c[3] = {x, y, z};
    const char* negative = "RAF";
    const char* positive = "LPH";
    std::string letters;
    for (int round = 0; round < 3; ++round) {
        int strongest = -1;
        for (int i = 0; i < 3; ++i) {
            const double a = std::fabs(c[i]);
            if (a > 0.0001 && a > std::fabs(c[(i + 1) % 3]) && a > std::fabs(c[(i + 2) % 3])) strongest = i;
        }
        if (strongest < 0) break;
        letters += c[strongest] < 0 ? negative[strongest] : positive[strongest];
        c[strongest] = 0.0;
    }
    return letters;
}

// s holds a corner (0 to 2), two directions (3 to 5 and 6 to 8) and the lengths along them (9 and
// 10). The corners come out in order round the slice, which the outline in DrawOverlayCutLines
// relies on.
void ProjectSliceCorners(const double s[kSliceGeometryValues], const OverlayGeometry& g, int rotation,
                         bool verticalMirror, bool horizontalMirror, int corners[4][2]) {
    const double* row = g.orientation;
    const double* col = g.orientation + 3;
    // The cross product completes the axes of the image; w, the distance along it, is not used, so
    // a corner is projected straight onto the image plane.
    const double normal[3] = {row[1] * col[2] - row[2] * col[1], row[2] * col[0] - row[0] * col[2],
                              row[0] * col[1] - row[1] * col[0]};
    double p[4][3];
    for (int i = 0; i < 3; ++i) {
        p[0][i] = s[i];
        p[1][i] = s[i] + s[3 + i] * s[9];
        p[2][i] = p[1][i] + s[6 + i] * s[10];
        p[3][i] = s[i] + s[6 + i] * s[10];
    }
    const double spacing = g.spacing > 0.0 && std::isfinite(g.spacing) ? g.spacing : 1.0;
    for (int k = 0; k < 4; ++k) {
        double u = 0, v = 0, w = 0;
        TransformPoint3x3(row[0], row[1], row[2], col[0], col[1], col[2], normal[0], normal[1], normal[2],
                          p[k][0] - g.position[0], p[k][1] - g.position[1], p[k][2] - g.position[2], &u, &v, &w);
        int x = OgToInt(u / spacing + 0.5), y = OgToInt(v / spacing + 0.5);
        const int rows = g.rows, columns = g.columns;
        if (rotation == 90) {
            const int t = x;
            x = rows - y;
            y = t;
        } else if (rotation == 180) {
            x = columns - x - 1;
            y = rows - y - 1;
        } else if (rotation == 270) {
            const int t = x;
            x = y;
            y = columns - t;
        }
        if (verticalMirror) y = rows - y - 1;
        if (horizontalMirror) x = columns - x - 1;
        corners[k][0] = x;
        corners[k][1] = y;
    }
}

// Row letters go to the middle of the right edge, column letters to the middle of the bottom edge.
// The orientation text of the header comes before letters worked out from the vectors.
void DrawOverlayOrientation(OverlayCanvas* canvas, const DataOverlayFrame& f, const OverlayGeometry& g) {
    const int rightX = f.right, rightY = f.bottom - (f.bottom - f.top) / 2;
    const int bottomX = f.left + (f.right - f.left) / 2, bottomY = f.bottom;
    auto put = [&](const std::string& rowLetters, const std::string& columnLetters) {
        if (!rowLetters.empty())
            DrawOutlinedText(canvas, rightX, rightY, rowLetters.c_str(), static_cast<int>(rowLetters.size()), 1);
        if (!columnLetters.empty())
            DrawOutlinedText(canvas, bottomX, bottomY, columnLetters.c_str(), static_cast<int>(columnLetters.size()),
                             2);
    };
    if (!g.patientOrientation.empty()) {
        // "L\P" splits into "L" and "P". Without a backslash substr takes the whole text for the
        // row and the column gets none.
        const std::size_t cut = g.patientOrientation.find('\\');
        put(g.patientOrientation.substr(0, cut),
            cut == std::string::npos ? std::string() : g.patientOrientation.substr(cut + 1));
    } else if (g.hasOrientation) {
        const double* o = g.orientation;
        put(OrientationLetters(o[0], o[1], o[2]), OrientationLetters(o[3], o[4], o[5]));
    }
}

// The length is 50000 / p image pixels times the scale: p 100 at scale 1 gives a bar of 500, long
// ticks of 40, short ones of 20 and a tick every 50.
void DrawOverlayRuler(OverlayCanvas* canvas, const DataOverlayFrame& f, double p, const OverlayView& v) {
    if (!(p > 0.0) || !std::isfinite(p)) return;
    const double s = v.scale;
    // In double first: a tiny pixel size makes these lengths far larger than an int.
    const double length = std::floor(s * 50000.0 / p + 0.5);
    // The ruler is left out, not shortened, when it does not fit. The negated test also catches
    // NaN, and the cast below comes only after it.
    if (!(length + 10 < f.height && length < f.width) || length < 0) return;
    const int L = static_cast<int>(length);
    const int longTick = static_cast<int>(s * 4000.0 / p + 0.5), shortTick = static_cast<int>(s * 2000.0 / p + 0.5);
    int charWidth = 0, charHeight = 0;
    canvas->TextExtent("x", &charWidth, &charHeight);
    const int X = f.width - 3 * charWidth, T = f.height / 2 - L / 2;
    // Only zoom and origin are applied, as the lengths contain the scale already.
    auto line = [&](int x0, int y0, int x1, int y1) {
        const OgPoint a{OgToInt(v.zoom * (x0 - v.originX)), OgToInt(v.zoom * (y0 - v.originY))};
        const OgPoint b{OgToInt(v.zoom * (x1 - v.originX)), OgToInt(v.zoom * (y1 - v.originY))};
        canvas->Line(a.x, a.y, b.x, b.y);
    };
    auto pass = [&](int x, int t) {
        line(x, t, x, t + L);
        line(x, t + L, x - longTick, t + L);
        line(x, t, x - longTick, t);
        for (int k = 1; k <= 9; ++k) {
            // Each tick is worked out from the top, so rounding errors do not add up.
            const int y = t + static_cast<int>(s * 5000.0 * k / p + 0.5);
            line(x, y, x - (k % 2 ? shortTick : longTick), y);
        }
    };
    canvas->SetPen(OverlayCanvas::kSolidPen, 2, kOgBlack);
    pass(X, T);
    pass(X - 2, T);
    pass(X, T + 2);
    // White comes last and lies between the shifted black passes, which leaves a dark rim visible
    // on bright images.
    canvas->SetPen(OverlayCanvas::kSolidPen, 2, kOgWhite);
    pass(X - 1, T + 1);
}

void DrawOverlayCutLines(ImageRecord* r, OverlayCanvas* canvas, const DataOverlayFrame& f, const OverlayGeometry& g,
                         const OverlayView& v) {
    if (!r->dicomSeries || !r->sliceGeometry) return;
    const int count = std::clamp(r->seriesSliceCount, 0, kSliceCount);
    if (count == 0) return;
    int current = r->firstLinkedDocument ? r->firstLinkedDocument->record.currentPage : -1;
    if (current < 0 || current >= count) current = -1;  // a page outside the table shows no slice

    // Fills corners as well as drawing, so label has to be called after outline for the same
    // slice.
    auto outline = [&](int k, int corners[4][2]) {
        ProjectSliceCorners(r->sliceGeometry[k], g, r->rotation, r->verticalMirror != 0, r->horizontalMirror != 0,
                            corners);
        for (int i = 0; i < 4; ++i) {
            const OgPoint a = OgMap(v, corners[i][0], corners[i][1]);
            const OgPoint b = OgMap(v, corners[(i + 1) % 4][0], corners[(i + 1) % 4][1]);
            canvas->Line(a.x, a.y, b.x, b.y);
        }
    };
    auto label = [&](int k, const int corners[4][2], std::uint32_t text, std::uint32_t back) {
        const std::string number = std::to_string(r->secondOrderingNumbers[k]);
        int tw = 0, th = 0;
        canvas->TextExtent(number, &tw, &th);
        const int x1 = corners[0][0], y1 = corners[0][1];
        const int dx2 = std::abs(corners[1][0] - x1), dx4 = std::abs(corners[3][0] - x1);
        const int dy2 = std::abs(corners[1][1] - y1), dy4 = std::abs(corners[3][1] - y1);
        // The label follows the edge from corner 0 to 1, or to 3 if that one is longer in both x
        // and y.
        const int end = dx2 >= dx4 ? 1 : dy2 >= dy4 ? 1 : 3;
        int ax = x1, ay = y1, bx = corners[end][0], by = corners[end][1];
        const int W = f.width, H = f.height;
        int lx = 0, ly = 0;
        if (std::abs(bx - ax) >= std::abs(by - ay)) {
            // Pulls an end lying outside back to the frame, so the label stays near the visible
            // part. The max keeps the upper bound from falling below the lower, which std::clamp
            // does not allow.
            auto inside = [&](int* x, int* y) {
                *x = std::clamp(*x, kOgLabelInset, std::max(kOgLabelInset, W - kOgLabelInset));
                *y = std::clamp(*y, kOgLabelInset, std::max(kOgLabelInset, H - kOgLabelInset));
            };
            inside(&ax, &ay);
            inside(&bx, &by);
            const bool aLeft = ax <= bx;
            const int leftX = aLeft ? ax : bx, leftY = aLeft ? ay : by, rightX = aLeft ? bx : ax,
                      rightY = aLeft ? by : ay;
            // The side with more room wins: with W 500 and ends at 100 and 420 there are 80 right
            // and 100 left, so the label goes left.
            if (W - rightX >= leftX) {
                lx = std::min(rightX + 2, W - kOgLabelInset - tw);
                ly = rightY - th / 2;
            } else {
                lx = std::max(leftX - 2 - tw, kOgLabelInset);
                ly = leftY - th / 2;
            }
            ly = std::clamp(ly, 0, std::max(0, H - th));
        } else {
            const bool aLower = ay >= by;
            const int lowX = aLower ? ax : bx, lowY = aLower ? ay : by, upX = aLower ? bx : ax, upY = aLower ? by : ay;
            int cx = 0;
            if (H - lowY >= upY) {
                cx = lowX;
                ly = lowY + 2;
            } else {
                cx = upX;
                ly = upY - 2 - th;
            }
            cx = std::clamp(cx, kOgLabelInset + tw / 2, std::max(kOgLabelInset + tw / 2, W - kOgLabelInset - tw / 2));
            lx = cx - tw / 2;
        }
        const OgPoint at = OgMap(v, lx, ly);
        canvas->SetTextColours(text, back, true);
        canvas->Text(at.x, at.y, number);
    };

    int corners[4][2];
    if (!shell::Screen.aktslice) {
        canvas->SetPen(OverlayCanvas::kDottedPen, 1, kOgWhite);
        for (int k = count - 1; k >= 0; --k) {
            if (k == current) continue;
            outline(k, corners);
            // Every second slice is numbered, counted by table index and not by the number shown.
            if (k % 2 == 0) label(k, corners, kOgWhite, kOgBlack);
        }
    }
    // Drawn last to lie on top of the dotted lines, and labelled whatever its index, in swapped
    // colours.
    if (current >= 0) {
        canvas->SetPen(OverlayCanvas::kSolidPen, 2, kOgWhite);
        outline(current, corners);
        label(current, corners, kOgBlack, kOgWhite);
    }
}

void DrawOverlayGraphics(ImageRecord* r, OverlayCanvas* canvas, const DataOverlayFrame& f, const OverlayGeometry& g,
                         const OverlayView& v) {
    // Two letters are compared without regard to case. The modality limits only the orientation
    // letters, not the ruler or the cut lines.
    const bool ctmr = strncasecmp(g.modality.c_str(), "CT", 2) == 0 || strncasecmp(g.modality.c_str(), "MR", 2) == 0;
    const bool mammography = strncasecmp(g.modality.c_str(), "MG", 2) == 0;
    if (shell::Overlay.orient && (ctmr || mammography)) DrawOverlayOrientation(canvas, f, g);
    // The ruler takes the record's pixel size, not the spacing of the header.
    if (shell::Overlay.lineal) DrawOverlayRuler(canvas, f, r->pixelSize, v);
    if (shell::Overlay.cut) DrawOverlayCutLines(r, canvas, f, g, v);
}

}  // namespace measure
