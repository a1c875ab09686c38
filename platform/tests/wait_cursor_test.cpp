// The wait cursor: nesting in the core, Qt's override cursor through the GUI binding.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <string>

#include "platform/ui/gui_bindings.h"
#include "platform/wait_cursor.h"

namespace {

// Checks that nested wait cursors show once and hide once, first with recording callbacks and then
// with Qt's override cursor. The depth goes 1 for the scope, 2 for the begin, back to 1 and, as
// the scope ends, to 0, which gives "show hide ". The callbacks refer to a local string, so they
// are unbound before it goes.
TEST(WaitCursorTest, ShowsAtTheFirstBeginAndGoesAtTheLastEnd) {
    std::string calls;
    platform::BindWaitCursor({[&] { calls += "show "; }, [&] { calls += "hide "; }});
    platform::EndWaitCursor();  // without a begin: nothing
    {
        platform::WaitCursorScope outer;
        platform::BeginWaitCursor();
        EXPECT_EQ(platform::WaitCursorDepth(), 2);
        platform::EndWaitCursor();
        EXPECT_EQ(calls, "show ");
    }
    EXPECT_EQ(platform::WaitCursorDepth(), 0);
    EXPECT_EQ(calls, "show hide ");
    platform::UnbindWaitCursor();
}

TEST(WaitCursorTest, GuiBindingSetsTheOverrideCursor) {
    platform::ui::BindWaitCursorToOverrideCursor();
    // An override left from earlier would make the check inside the scope pass without the
    // binding.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        platform::WaitCursorScope wait;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    platform::UnbindWaitCursor();
}

}  // namespace
