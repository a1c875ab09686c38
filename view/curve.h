#pragma once
// One program-wide piecewise-linear curve: set by its points, read at any x. The display
// table builder uses it for the four VOI points, the VOI curve dialog for its six points.
// User-interface thread only.

namespace view {

inline constexpr int kCurveMaxPoints = 1024;

// Replaces the curve by the first count points (x ascending); at most kCurveMaxPoints are
// kept. The number of points kept minus one.
int SetCurvePoints(const double* x, const double* y, int count);

// The curve's value at x: y of a point that x hits exactly, the straight line between the
// two points around x otherwise. Below the first point the first y, at or beyond the last
// point the last y; 0 while the curve has no points.
double CurveValueAt(double x);

}  // namespace view
