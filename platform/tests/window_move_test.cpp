// WM_MOVE comes only when a window's place changes, as on Windows: a window that answers a
// move by putting itself back would otherwise undo every resize in place.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/wnd.h"

namespace {

using platform::CPoint;
using platform::CRect;

class MoveRecorder : public platform::ui::CWnd {
public:
    // One entry for each WM_MOVE, in order of arrival, so a repeated report shows up as well as a
    // wrong one.
    std::vector<CPoint> moves;

protected:
    void OnMove(int x, int y) override { moves.push_back(CPoint(x, y)); }
};

TEST(WindowMove, OnlyAChangedPlaceIsReported) {
    MoveRecorder w;
    ASSERT_TRUE(w.Create("MoveTest", "w", platform::WS_POPUP, CRect(10, 20, 110, 120), nullptr));
    w.ShowWindow(platform::SW_SHOW);
    kvtest::RunEventsFor(20);
    // Creating and showing the window may report moves of their own, which are not part of the
    // steps.
    w.moves.clear();

    // The steps build on each other: each starts from the rectangle the one before left. The third
    // goes from (10, 20) to (30, 40) and must report one move; the fourth stays at (30, 40),
    // shrinks to 70 by 60 and must report none.
    struct Step {
        const char* name;
        CRect to;
        bool setPos;  // SetWindowPos instead of MoveWindow
        bool moved;
    } steps[] = {
        {"resize in place", CRect(10, 20, 150, 180), false, false},
        {"same rectangle again", CRect(10, 20, 150, 180), false, false},
        {"new place", CRect(30, 40, 170, 200), false, true},
        {"resize in place by SetWindowPos", CRect(30, 40, 100, 100), true, false},
        {"new place by SetWindowPos", CRect(0, 0, 70, 60), true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        w.moves.clear();
        if (s.setPos)
            w.SetWindowPos(nullptr, s.to.left, s.to.top, s.to.Width(), s.to.Height(), platform::SWP_NOZORDER);
        else
            w.MoveWindow(s.to);
        // Lets late events arrive before the count is checked, otherwise an unwanted move could be
        // missed.
        kvtest::RunEventsFor(20);
        CRect now;
        w.GetWindowRect(&now);
        EXPECT_EQ(now, s.to);
        if (s.moved) {
            ASSERT_EQ(w.moves.size(), 1u);
            EXPECT_EQ(w.moves[0].x, s.to.left);
            EXPECT_EQ(w.moves[0].y, s.to.top);
        } else {
            EXPECT_TRUE(w.moves.empty());
        }
    }
    w.DestroyWindow();
    kvtest::FlushDeletes();
}

}  // namespace
