// The documented measurement tools driven by scripted mouse messages: what each ending stores,
// the point rules and the screen-to-image conversion.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <tuple>

#include "document/image_record.h"
#include "imaging/image.h"
#include "measure/documented_measurement.h"
#include "measure/measurement_tools.h"
#include "measure/tests/scripted_tool_view.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace {

using measuretest::kL;
using measuretest::kM;
using measuretest::kR;
using measuretest::Msg;
using ScriptedView = measuretest::ScriptedToolView;

// Fixture for the scripted runs. Run() queues the box answers and the mouse messages, lets the
// tool work on the fixture's record and geometry, and hands back the parsed value of page 0. The
// result therefore shows what was stored, not what the tool returned, and a value left by an
// earlier run in the same test would show up as well.
class MeasurementToolTest : public measuretest::ToolRecordTest {
protected:
    // Runs the tool with the script and the box answers; the parse of what the page holds.
    measure::DocumentedMeasurement Run(unsigned command, std::deque<Msg> script, std::vector<int> answers,
                                       int* begins = nullptr) {
        // A recorder per run, so answers left unused by one run cannot reach the next.
        platform::MessageBoxRecorder boxes;
        boxes.Answer(std::move(answers));
        ScriptedView view(std::move(script));
        measure::RunDocumentedMeasurementTool(command, &record, geometry, &view);
        EXPECT_EQ(view.redrawsWhileActive, 0);
        if (begins) *begins = view.begins;
        EXPECT_FALSE(boxes.Boxes().empty());
        // back() on an empty list is undefined and the EXPECT above does not stop the run, hence
        // the guard.
        if (!boxes.Boxes().empty()) { EXPECT_EQ(boxes.Boxes().back().caption, "Selection confirmation"); }
        return measure::ParseDocumentedMeasurement(measure::ReadDocumentedMeasurement(&record, 0).c_str());
    }
};

// Even with nothing drawn the run ends at the confirmation, and its Yes must not create a value.
// No clearing is needed between the commands, because each of them has to leave the page empty.
TEST_F(MeasurementToolTest, RightClickAtTheFirstPromptStoresNothing) {
    for (unsigned command : {shell::kSpaceToolCommand, shell::kHipToolCommand, shell::kInfantHipToolCommand,
                             shell::kCobbToolCommand}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(Run(command, {{kR, 5, 5}}, {platform::IDYES}).valid);
    }
}

// One finished line is enough for the hip tool but not for the infant hip and Cobb tools, although
// the box is answered Yes in all three cases.
TEST_F(MeasurementToolTest, EndedAfterTheFirstLine) {
    const std::deque<Msg> oneLine{{kL, 100, 200}, {kM, 150, 200}, {kL, 300, 200}, {kR, 0, 0}};
    const auto hip = Run(shell::kHipToolCommand, oneLine, {platform::IDYES});
    ASSERT_TRUE(hip.valid);
    EXPECT_EQ(hip.type, 1);
    EXPECT_EQ(hip.presentGroups, 1);
    // A group holds x0, y0, x1, y1 in this order, so index 0 is the x of the first click and index
    // 3 the y of the second.
    EXPECT_EQ(hip.fields[0][0], 100);
    EXPECT_EQ(hip.fields[0][3], 200);
    EXPECT_EQ(measure::ReadDocumentedMeasurement(&record, 0).size(), 95u);
    for (unsigned command : {shell::kInfantHipToolCommand, shell::kCobbToolCommand}) {
        SCOPED_TRACE(command);
        // The hip value stored above would still parse as valid, so the page is emptied before
        // each tool that must store nothing.
        measure::ClearDocumentedMeasurement(&record, 0);
        EXPECT_FALSE(Run(command, oneLine, {platform::IDYES}).valid);
    }
}

TEST_F(MeasurementToolTest, CancelStoresNothingAndTheViewerRefusesTheAngleTools) {
    const std::deque<Msg> oneLine{{kL, 100, 200}, {kL, 300, 200}, {kR, 0, 0}};
    EXPECT_FALSE(Run(shell::kHipToolCommand, oneLine, {platform::IDCANCEL}).valid);
    shell::ViewerMode = 1;
    // The tool is called directly because Run() expects a confirmation box, and a refused tool
    // never gets that far: it returns 0 without beginning on the view.
    ScriptedView view(oneLine);
    EXPECT_EQ(measure::RunDocumentedMeasurementTool(shell::kCobbToolCommand, &record, geometry, &view), 0);
    EXPECT_EQ(view.begins, 0);
}

TEST_F(MeasurementToolTest, SecondPointOnTheFirstIsAskedForAgain) {
    // Five clicks give four points. The second click repeats (100, 300) and is dropped, so (514,
    // 227) becomes the end of the first line and the last two clicks form the second.
    const auto cobb = Run(shell::kCobbToolCommand,
                          {{kL, 100, 300}, {kL, 100, 300}, {kL, 514, 227}, {kL, 100, 400}, {kL, 514, 473}},
                          {platform::IDYES});
    ASSERT_TRUE(cobb.valid);
    EXPECT_EQ(cobb.type, 3);
    EXPECT_EQ(cobb.presentGroups, 2);
    EXPECT_EQ(cobb.fields[0][2], 514);
    EXPECT_EQ(cobb.fields[1][0], 100);
    EXPECT_EQ(cobb.fields[1][3], 473);
}

TEST_F(MeasurementToolTest, SpaceDistanceOfZeroIsRepeated) {
    record.pixelSize = 100.0;
    const auto space = Run(shell::kSpaceToolCommand,
                           {{kL, 100, 100}, {kL, 100, 300},       // the line
                            {kM, 100, 200}, {kL, 100, 200},       // distance 0: again
                            {kM, 130, 200}, {kL, 130, 200},       // distance 30
                            {kR, 0, 0}},                          // no next line
                           {platform::IDYES});
    ASSERT_TRUE(space.valid);
    EXPECT_EQ(space.type, 0);
    EXPECT_EQ(space.presentGroups, 1);
    // The last pair is the line's second end moved by the distance, (100 + 30, 300), and not the
    // clicked point (130, 200).
    const int expected[6] = {100, 100, 100, 300, 130, 300};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(space.fields[0][k], expected[k]) << k;
    EXPECT_EQ(measure::ReadDocumentedMeasurement(&record, 0).size(), 185u);
}

TEST_F(MeasurementToolTest, SpaceSlantedLineAndSecondLine) {
    // p0 (100, 100), p1 (200, 200): t = 1, the parallel is offset perpendicular to the line.
    const auto space = Run(shell::kSpaceToolCommand,
                           {{kL, 100, 100}, {kL, 200, 200}, {kM, 140, 200}, {kL, 140, 200},
                            {kL, 300, 300}, {kL, 400, 300}, {kM, 400, 350}, {kL, 400, 350}},
                           {platform::IDYES});
    // No right click is scripted: two complete groups lead to the confirmation by themselves.
    ASSERT_EQ(space.presentGroups, 2);
    // d = trunc((trunc(200 - 140) - trunc(100 - 100)) * sin 45) = 42; offset (-29, 29).
    EXPECT_EQ(space.fields[0][4], 200 - 29);
    // 42 * sin 45 is 29.7 and is cut to 29, so the end (200, 200) moves to (171, 229), towards the
    // side where the mouse was.
    EXPECT_EQ(space.fields[0][5], 200 + 29);
    // A horizontal line: d = my - y0, offset (0, d).
    EXPECT_EQ(space.fields[1][4], 400);
    // The line lies at y = 300 and the mouse at 350, so d = 50 and the end (400, 300) moves to
    // (400, 350).
    EXPECT_EQ(space.fields[1][5], 350);
}

TEST_F(MeasurementToolTest, PointsAreKeptInsideTheImage) {
    // Each coordinate is limited on its own, to 1..1598 across and 1..1198 down: (-20, 5000)
    // becomes (1, 1198) and (1700, -3) becomes (1598, 1).
    const auto hip = Run(shell::kHipToolCommand, {{kL, -20, 5000}, {kL, 1700, -3}, {kR, 0, 0}}, {platform::IDYES});
    ASSERT_TRUE(hip.valid);
    EXPECT_EQ(hip.fields[0][0], 1);
    EXPECT_EQ(hip.fields[0][1], 1198);
    EXPECT_EQ(hip.fields[0][2], 1598);
    EXPECT_EQ(hip.fields[0][3], 1);
}

TEST_F(MeasurementToolTest, FittedScaleFromTheChildFrameWidth) {
    record.fitFlag = 1;
    geometry = measure::MeasurementToolGeometry(&record, 799, 799, 600);
    EXPECT_DOUBLE_EQ(geometry.scale, 0.5);
    int x = 0, y = 0;
    // Screen to image divides by the scale: 100 / 0.5 = 200 and 50 / 0.5 = 100.
    measure::ToolImagePoint(geometry, 100, 50, &x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
}

TEST_F(MeasurementToolTest, NoRestartsWithEmptySlots) {
    int begins = 0;
    const auto hip = Run(shell::kHipToolCommand,
                         {{kL, 10, 10}, {kL, 50, 10}, {kL, 20, 20}, {kL, 60, 60}, {kL, 30, 30}, {kL, 70, 90},  // rejected
                          {kL, 100, 100}, {kL, 200, 100}, {kR, 0, 0}},                                        // base only
                         {platform::IDNO, platform::IDYES}, &begins);
    // The No answer starts a second pass, which counts as another begin on the view. The first
    // pass had filled every group; a single present group afterwards shows that none of its points
    // survive into the second.
    EXPECT_EQ(begins, 2);
    ASSERT_TRUE(hip.valid);
    EXPECT_EQ(hip.presentGroups, 1);
    EXPECT_EQ(hip.fields[0][0], 100);
}

TEST_F(MeasurementToolTest, CommandEnabling) {
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeStoeFiles;
    bool check = false;
    EXPECT_FALSE(measure::MeasurementCommandEnabled(shell::kSpaceToolCommand, nullptr, &check));
    EXPECT_TRUE(measure::MeasurementCommandEnabled(shell::kHipToolCommand, nullptr, &check));
    EXPECT_FALSE(measure::MeasurementCommandEnabled(shell::kDeleteMeasurementCommand, nullptr, &check));
    // The overlay flag is global to the process, so its value is put back at the end for the tests
    // that follow.
    const int saved = shell::MeasurementOverlayActive;
    shell::MeasurementOverlayActive = 1;
    EXPECT_TRUE(measure::MeasurementCommandEnabled(shell::kMeasurementOverlayCommand, nullptr, &check));
    EXPECT_TRUE(check);
    shell::MeasurementOverlayActive = saved;
}

}  // namespace
