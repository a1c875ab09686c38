#include "view/curve.h"

#include <algorithm>

namespace view {
namespace {

int lastIndex = -1;  // number of points minus one
double curveX[kCurveMaxPoints];
double curveY[kCurveMaxPoints];

}  // namespace

int SetCurvePoints(const double* x, const double* y, int count) {
    count = std::clamp(count, 0, kCurveMaxPoints);
    if (!x || !y) count = 0;
    for (int i = 0; i < count; ++i) {
        curveX[i] = x[i];
        curveY[i] = y[i];
    }
    lastIndex = count - 1;
    return lastIndex;
}

double CurveValueAt(double x) {
    if (lastIndex < 0) return 0.0;
    // Only the stored points count: a segment needs both of its ends.
    for (int i = 0; i < lastIndex; ++i) {
        if (curveX[i] <= x && x < curveX[i + 1]) {
            if (x == curveX[i]) return curveY[i];
            return curveY[i] + (curveY[i + 1] - curveY[i]) / (curveX[i + 1] - curveX[i]) * (x - curveX[i]);
        }
    }
    return x < curveX[0] ? curveY[0] : curveY[lastIndex];
}

}  // namespace view
