#pragma once
// Regions of interest of a raw X-ray plate: the exposed fields found from edge statistics of the
// raw page (several exposures side by side on one plate), or drawn by the user, and their
// harmonisation into the processed buffer with everything outside them set to one border value.
// The parameters live in "medfilter.ini" (sections "autoroi", "roiblack", "enhance").
#include <vector>

#include "document/image_record.h"

namespace processing {

struct RoiSettings {
    int trshg = 900, trshf = 1200;  // thresholds per 65535 of the value range
    int rptg = 2, rptf = 1;         // edges a row or column needs
    int roiblack = 1;               // 1: border black; else black and white
    double kernel = 5.0;            // mm
    double factor = 2.0;
    int toleranz = 64;
};

// Reads the settings from the medfilter file (defaults where absent).
RoiSettings ReadRoiSettings(const char* medfilterFile);
// Writes them as the settings dialog does ("%u" and "%0.2f", clamped).
void WriteRoiSettings(const char* medfilterFile, const RoiSettings& s);
double ClampRoiKernel(double v);
double ClampRoiFactor(double v);
int ClampRoiTolerance(long long v);

// Window width b of the edge test, minimum extent E of a candidate, minimum extent S of an
// accepted ROI, all in pixels, from the pixel size in micrometres.
struct RoiGeometry {
    int b = 8, E = 50, S = 125;
};
RoiGeometry RoiGeometryFor(double pixelSizeMicrometres);

// Rough and fine thresholds from the value range.
struct RoiThresholds {
    int rough = 256, fine = 512;
};
RoiThresholds RoiThresholdsFor(int minimum, int maximum, int trshg, int trshf);

// Edges along one row (horizontal) or column at positions start, start + b, … while below end:
// a position is an edge when |(A - B) / b| > threshold, A and B the sums of b pixels each.
int CountEdges(const std::uint16_t* page, int width, bool horizontal, int line, int start, int end, int b,
               int threshold);

struct RoiRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

enum class AutoRoiResult { Found, NoRawBuffer, TooManyStateChanges, TooManyCandidates };

// The automatic search on the record's first raw page: candidates kept after trimming and the
// ROIs accepted among them. Found: the record's ROI table holds the accepted ones (the table is
// cleared first in every case).
AutoRoiResult FindAutomaticRois(ImageRecord* record, const RoiSettings& settings, std::vector<RoiRect>* kept,
                                std::vector<RoiRect>* accepted);

// The manual selection's rectangle: ordered and clipped to the image; false when nothing of it
// lies in the image.
bool ClipRoiToImage(int x0, int y0, int x1, int y1, int width, int height, RoiRect* roi);

enum class RoiApplyResult { Applied, AllocationFailed, Stopped };

// Harmonises the ROIs of the record's table into its processed buffer (created when absent)
// with everything else set to border by the "roiblack" rule; the window becomes linear over
// 0 … value-range maximum. A stop inside (SubtractBackground refusing a ROI) releases the
// processed buffer, so that the raw image shows again; a failed allocation changes nothing.
RoiApplyResult ApplyRois(ImageRecord* record, const RoiSettings& settings, int border);

// The border values of the two commands.
inline int AutomaticRoiBorder(const ImageRecord* r) { return r->largestPixelValue; }
inline int ManualRoiBorder(const ImageRecord* r) { return r->largestPixelValue - r->smallestPixelValue; }

}  // namespace processing
