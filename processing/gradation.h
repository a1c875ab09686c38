#pragma once
// The X-ray gradation window's core: the window bounds and their centre and width, the graph's
// range, the curve the window previews while the user drags or scrolls, the typed input, the
// dragged window lines and the organ settings "Accept" writes.
#include <cstdint>
#include <string>

#include "document/image_record.h"

namespace processing {

// The graph's range: m input levels from l on, o values per bin (128 bins).
struct GradationRange {
    int m = 65536;
    int h1 = 0, h2 = 0;  // the half ranges of signed images
    int l = 0;
    int o = 512;
};
// z: 32768 for signed images, else 0. Never above 65,536 levels.
GradationRange GradationRangeOf(const ImageRecord* record, int z);

// The window bounds, centre and width and the S-curve's steepness and shift.
struct GradationWindow {
    std::int32_t a = 0, b = 0;
    std::int32_t c = 0, width = 0;
    std::uint16_t k = 10000, s = 500;
};
// z the offset, i the intercept (0 for X-ray images).
int GradationIntercept(const ImageRecord* record);
// a and b from c and width.
void GradationBoundsFromCentre(GradationWindow* w, int z, int i);
// c and width from a and b.
void GradationCentreFromBounds(GradationWindow* w, int z, int i);

// The display value of raw value x for curve type 0 (linear) or 1 (S-curve); b <= a counts
// as b = a + 1.
std::uint16_t GradationCurveValue(const GradationWindow& w, int curveType, int m, std::uint16_t inversion, int x);

// What Enter reads from the fields.
struct GradationFields {
    bool centreWidth = false;  // centre and width are typed, else minimum and maximum
    std::string minimum, maximum, centre, width, steepness, shift;
};
GradationWindow GradationFromFields(const GradationFields& fields, int z, int i, int m);

// Whether a committed window also goes into the acquisition record: kModeTomography, or kModeXray
// and kModeManualXray from kSubModeRegistrationTool on (the series take their next images'
// window from it).
bool GradationMirroredToAcquisition(int operatingMode, int operatingSubMode);

// The dragged lines: 1 centre, 2 minimum, 3 maximum; -1 none.
int GradationLineAt(const GradationWindow& w, const GradationRange& r, int left, int mouseX);
// The bounds after a drag of the line to mouseX (graph left edge left).
void GradationDragLine(GradationWindow* w, int line, const GradationRange& r, int left, int mouseX, bool signedImage);

// Screen places of the graph (top 2, 128 x 128).
int GradationValueX(const GradationRange& r, int left, int value);
int GradationDisplayY(int displayValue);

// Where "Accept" writes: the organ's settings file and section.
struct GradationAcceptTarget {
    bool ok = false;
    std::string file, section;
};
// Under ControlledOperation from the image's "OKENN" and "procini" (a plain file name in "ini"
// below the program folder), else "rntorgan.ini" and "ORGAN<group>-<organ>".
GradationAcceptTarget GradationAcceptTargetOf(bool controlled, const std::string& organCode,
                                              const std::string& procIni, const std::string& programFolder,
                                              int group, int organ);
// Writes "SHIFT", "STEIL" and "KURVE"; false when a write failed.
bool WriteGradationAccept(const GradationAcceptTarget& target, unsigned shift, unsigned steepness, unsigned curve);
// Whether the window offers "Accept" (aqsDefault: key "default" of [server] in "aqs.ini").
bool GradationAcceptOffered(bool controlled, const std::string& aqsDefault, int operatingMode, int befund);

}  // namespace processing
