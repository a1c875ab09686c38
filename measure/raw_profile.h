#pragma once
// The raw-data profiles along one column or one row: which values are plotted, the value scale,
// the window's place beside the picked column or row, the polyline and the readout under the
// mouse, apart from the windows that show them.
#include <cstdint>
#include <string>
#include <vector>

#include "document/image_record.h"

namespace measure {

enum class ProfileAxis { Column, Line };

// The 16-bit values of one frame: row after row of width values.
struct ProfileFrame {
    const std::uint16_t* values = nullptr;
    int width = 0, rows = 0;
};

// The current page's frame: the processed buffer when there is one (unless raw), else the raw
// buffer. False without pixel data.
bool ProfileFrameOf(const ImageRecord* record, bool raw, ProfileFrame* frame);

// Image value units per plot pixel: t / 256, t the smallest power of two from 2 up that is not
// below the largest value of the plotted frame (and of the raw frame under a processed one).
// 0 without pixel data.
double ProfileValueScale(const ImageRecord* record);

// The window sizes the placement uses: frame thickness, the vertical frame's thickness, the
// caption height and the full-screen size.
struct ProfileMetrics {
    int frame = 0, verticalFrame = 0, caption = 0;
    int fullWidth = 0, fullHeight = 0;
};
struct ProfileRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window rectangle (frame and caption included) beside the anchor.
ProfileRect ProfilePlacement(ProfileAxis axis, int anchorX, int anchorY, int plotLength, const ProfileMetrics& m);

// The profile's fixed column (row) and its first and last row (column) kept inside the frame,
// whatever part of the view they were picked from.
void ClampProfileRange(ProfileAxis axis, const ProfileFrame& frame, int* fixed, int* first, int* last);

struct ProfilePoint {
    int x = 0, y = 0;
};

// The polyline of the values from first to last; the range is clamped to the frame first.
std::vector<ProfilePoint> ProfilePolyline(ProfileAxis axis, const ProfileFrame& frame, int fixed, int first, int last,
                                          double step, double valueScale);

// The readout at a client point: the image row (column) under the position axis and the value
// that the point's place on the value axis stands for, less the offset.
struct ProfileReading {
    int position = 0;
    long value = 0;
};
ProfileReading ProfileReadingAt(ProfileAxis axis, int pointX, int pointY, int plotLength, double step, int first,
                                double valueScale, int offset);

// "[%04d:%04d] = %ld": column and row, then the value.
std::string ProfileReadoutText(int column, int row, long value);

}  // namespace measure
