// The four documented measurement tools on a real image view, driven by mouse events as the
// window system delivers them: what each stores, the measuring flags and cursor while the tool
// runs, and the check mark of 32905.
#include "measure/documented_measurement.h"
#include "measure/measurement_tools.h"
#include "measure/tests/view_tool_test.h"
#include "measure/ui/measurement_tools_view.h"
#include "platform/testsupport/gui_test_helpers.h"
#include "platform/ui/cursors.h"
#include "shell/command_ids.h"

namespace {

using measuretest::Left;
using measuretest::Over;
using measuretest::Right;
using measuretest::ToolFeeder;
using measuretest::ToolStep;

// Fixture that runs a tool on a real view. RunTool() queues a Yes for the confirmation, sets up
// the feeder and starts the tool; before each fed step the callback samples the view's measuring
// flags and the current cursor. Afterwards the page is read back from the document's record, so
// the tests compare stored values with the state seen while the tool was active.
class MeasurementToolsViewTest : public measuretest::ToolOnViewTest {
protected:
    // Runs the tool on the view with the steps; the box answers Yes; the page's value parsed.
    measure::DocumentedMeasurement RunTool(unsigned command, std::vector<ToolStep> steps) {
        boxes_.Answer({platform::IDYES});
        flagsSeen_ = cursorSeen_ = 0;
        // The feeder has to exist before the tool starts, since the tool gets its mouse input from
        // it. flagsSeen_ grows by one only when both flags are set, while cursorSeen_ keeps just
        // the last sample.
        ToolFeeder feeder(view_, std::move(steps), [this] {
            flagsSeen_ += view_->measuringFlag && view_->measuringFlag2;
            cursorSeen_ = platform::ui::ToolCursorId();
        });
        measure::ui::RunViewMeasurementTool(view_, command);
        // Lets events still pending after the tool's end be handled before the page is read.
        kvtest::RunEventsFor(10);
        return measure::ParseDocumentedMeasurement(measure::ReadDocumentedMeasurement(&doc_->record, 0).c_str());
    }
    int flagsSeen_ = 0, cursorSeen_ = 0;
};

TEST_F(MeasurementToolsViewTest, HipEndedAfterTheBaseLineStoresOneGroup) {
    const auto hip = RunTool(shell::kHipToolCommand, {Left(100, 200), Over(150, 200), Left(300, 200), Right()});
    ASSERT_TRUE(hip.valid);
    EXPECT_EQ(hip.type, 1);
    EXPECT_EQ(hip.presentGroups, 1);
    const int expected[4] = {100, 200, 300, 200};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(hip.fields[0][k], expected[k]) << k;
    // One sample for each of the four steps, so both flags were set from the first click up to the
    // right click.
    EXPECT_EQ(flagsSeen_, 4);
    EXPECT_EQ(cursorSeen_, 258);
    // After the run both flags must be down again and the cursor given back, or the view would go
    // on behaving as if it were measuring.
    EXPECT_EQ(view_->measuringFlag, 0);
    EXPECT_EQ(view_->measuringFlag2, 0);
    EXPECT_FALSE(platform::ui::CursorChanged());
    ASSERT_FALSE(boxes_.Boxes().empty());
    EXPECT_EQ(boxes_.Boxes().back().caption, "Selection confirmation");
}

TEST_F(MeasurementToolsViewTest, CobbStoresBothLines) {
    // Four clicks without a right click: the second line completes the measurement.
    const auto cobb =
        RunTool(shell::kCobbToolCommand, {Left(100, 300), Left(514, 227), Left(100, 400), Left(514, 473)});
    ASSERT_TRUE(cobb.valid);
    EXPECT_EQ(cobb.type, 3);
    EXPECT_EQ(cobb.presentGroups, 2);
    const int first[4] = {100, 300, 514, 227}, second[4] = {100, 400, 514, 473};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(cobb.fields[0][k], first[k]) << k;
        EXPECT_EQ(cobb.fields[1][k], second[k]) << k;
    }
}

TEST_F(MeasurementToolsViewTest, InfantHipWithTheBaseLineOnlyStoresNothing) {
    // The box is answered Yes here too; the value stays invalid because this tool needs more than
    // the base line.
    const auto infant = RunTool(shell::kInfantHipToolCommand, {Left(100, 200), Left(300, 200), Right()});
    EXPECT_FALSE(infant.valid);
}

TEST_F(MeasurementToolsViewTest, SpaceLineWithItsParallel) {
    const auto space = RunTool(shell::kSpaceToolCommand,
                               {Left(100, 100), Left(100, 300), Over(130, 300), Left(130, 300), Right()});
    ASSERT_TRUE(space.valid);
    EXPECT_EQ(space.type, 0);
    // The line is vertical at x = 100 and the pointer 30 to its right, so its end (100, 300) gives
    // the parallel's point (130, 300).
    const int expected[6] = {100, 100, 100, 300, 130, 300};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(space.fields[0][k], expected[k]) << k;
    EXPECT_EQ(cursorSeen_, 261);
}

TEST_F(MeasurementToolsViewTest, ShutterLayerCheckMark) {
    platform::CCmdUI ui(shell::kShutterLayerCommand);
    view_->OnUpdateShutterLayer(&ui);
    EXPECT_TRUE(ui.IsEnabled());
    EXPECT_EQ(ui.Checked(), 0);
    // The mark follows this setting at each update call, and the same command object is used again
    // to show it changing from 0 to 1.
    shell::ToolWindows.rectangleShutter = 1;
    view_->OnUpdateShutterLayer(&ui);
    EXPECT_EQ(ui.Checked(), 1);
}

}  // namespace
