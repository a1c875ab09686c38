/*
 * Checks a piecewise linear curve that is held in one shared table. SetCurvePoints() fills the
 * table and returns the index of the last point kept, and CurveValueAt() then interpolates in
 * whichever curve was set last. A position outside the points takes the y of the nearer end.
 * Because of the shared table, a test has to set its points before it reads values.
 */
#include "view/curve.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using view::CurveValueAt;
using view::SetCurvePoints;

struct CurveCase {
    const char* name;
    std::vector<double> x, y;
    double at;
    double expected;
};

TEST(Curve, ValuesAlongThePoints) {
    const std::vector<double> hillX = {0, 100, 200, 300};
    const std::vector<double> hillY = {0, 1000, 1000, 0};
    // On the falling segment from (200, 1000) to (300, 0), position 250 is half way and gives 500.
    const CurveCase cases[] = {
        {"inside the first segment", hillX, hillY, 50, 500},
        {"on a point", hillX, hillY, 100, 1000},
        {"on the flat segment", hillX, hillY, 150, 1000},
        {"falling segment", hillX, hillY, 250, 500},
        {"first point", hillX, hillY, 0, 0},
        {"below the first point takes its y", {10, 20}, {7, 9}, 5, 7},
        {"the last point takes its y", {10, 20}, {7, 9}, 20, 9},
        {"beyond the last point takes its y", {10, 20}, {7, 9}, 99, 9},
        {"fractional position", {0, 3}, {0, 1}, 1, 1.0 / 3},
        {"single point", {5}, {42}, 5, 42},
        {"descending values", {0, 10}, {65535, 0}, 5, 32767.5},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetCurvePoints(c.x.data(), c.y.data(), static_cast<int>(c.x.size())),
                  static_cast<int>(c.x.size()) - 1);
        EXPECT_DOUBLE_EQ(CurveValueAt(c.at), c.expected);
    }
}

TEST(Curve, EachSetReplacesTheCurve) {
    const double x1[] = {0, 10}, y1[] = {0, 10};
    const double x2[] = {0, 10}, y2[] = {0, 20};
    SetCurvePoints(x1, y1, 2);
    EXPECT_DOUBLE_EQ(CurveValueAt(5), 5);
    SetCurvePoints(x2, y2, 2);
    EXPECT_DOUBLE_EQ(CurveValueAt(5), 10);
}

TEST(Curve, EmptyAndOversizedCurves) {
    EXPECT_EQ(SetCurvePoints(nullptr, nullptr, 3), -1);
    // A refused call leaves no curve behind: after the previous test the old curve would give 2
    // here.
    EXPECT_EQ(CurveValueAt(1), 0.0);
    const double x[] = {1};
    EXPECT_EQ(SetCurvePoints(x, x, 0), -1);
    EXPECT_EQ(CurveValueAt(1), 0.0);

    // More points than the table holds: the first 1024 are kept.
    std::vector<double> xs(2000), ys(2000);
    for (int i = 0; i < 2000; ++i) xs[i] = ys[i] = i;
    EXPECT_EQ(SetCurvePoints(xs.data(), ys.data(), 2000), view::kCurveMaxPoints - 1);
    EXPECT_DOUBLE_EQ(CurveValueAt(500.5), 500.5);
    // Position 1500 lies past the last kept point, so it takes that point's y, 1023.
    EXPECT_DOUBLE_EQ(CurveValueAt(1500), view::kCurveMaxPoints - 1);
}

}  // namespace
