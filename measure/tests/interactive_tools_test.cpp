// The interactive measuring tools driven by scripted mouse messages: the readouts they end
// with, how lines are fixed, measuring again, and the enabling of their commands.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <tuple>

#include "document/kolvan32_doc.h"
#include "measure/interactive_tools.h"
#include "measure/tests/scripted_tool_view.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/start_word.h"

namespace {

using IxMsg = measuretest::Msg;
using IxScriptView = measuretest::ScriptedToolView;
constexpr unsigned kDown = measuretest::kL, kUp = measuretest::kUp, kRight = measuretest::kR, kMove = measuretest::kM;

// One run of a tool: the messages it receives, the scale of the view and the last readout it must
// leave.
struct IxCase {
    const char* name;
    unsigned command;
    double scale;
    std::deque<IxMsg> script;
    const char* readout;
};

// A press, a move and the release that fixes a line.
std::deque<IxMsg> Drag(int x0, int y0, int x1, int y1) {
    // The move goes to the midpoint, so there is one rubber band before the release fixes the line
    // at its end point.
    return {{kDown, x0, y0}, {kMove, (x0 + x1) / 2, (y0 + y1) / 2}, {kUp, x1, y1}};
}
// Takes the first script by value, so the caller's copy stays as it was.
std::deque<IxMsg> Then(std::deque<IxMsg> a, const std::deque<IxMsg>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// At 100 um an image pixel is 0.1 mm. 600 view pixels give 60 mm at scale 1, shown as 6.00 cm, and
// 30 mm at scale 2. The line of 300 by 400 pixels is 500 long, and exactly 50 mm still reads in
// millimetres.
TEST(InteractiveTools, Readouts) {
    const int saved = shell::ViewerMode;
    // The tools do nothing in viewer operation, so it is switched off for the runs and put back at
    // the end.
    shell::ViewerMode = 0;
    const IxCase cases[] = {
        {"section 600 px at scale 1", shell::kSectionToolCommand, 1.0, Drag(100, 100, 700, 100),
         "SECTION MEASUREMENT: Measuring value: 6.00 cm"},
        {"section 600 px at scale 2", shell::kSectionToolCommand, 2.0, Drag(100, 100, 700, 100),
         "SECTION MEASUREMENT: Measuring value: 30.00 mm"},
        {"section of exactly 50 mm", shell::kSectionToolCommand, 1.0, Drag(100, 100, 400, 500),
         "SECTION MEASUREMENT: Measuring value: 50.00 mm"},
        {"release on the start point keeps following", shell::kSectionToolCommand, 1.0,
         {{kDown, 100, 100}, {kUp, 100, 100}, {kMove, 200, 100}, {kUp, 250, 100}},
         "SECTION MEASUREMENT: Measuring value: 15.00 mm"},
        {"circumference closed after one side", shell::kCircumferenceToolCommand, 1.0,
         Then(Drag(100, 100, 400, 100), {{kMove, 300, 300}, {kRight, 300, 300}}),
         "CIRCUMFERENCE MEASUREMENT: Measuring value 6.00 cm"},
        {"circumference of a right triangle", shell::kCircumferenceToolCommand, 1.0,
         Then(Drag(100, 100, 400, 100), {{kMove, 400, 300}, {kDown, 400, 500}, {kRight, 0, 0}}),
         "CIRCUMFERENCE MEASUREMENT: Measuring value 12.00 cm"},
        {"angle 1 up from a base line to the right", shell::kAngleToolCommand, 1.0,
         Then(Drag(100, 300, 400, 300), {{kMove, 100, 100}, {kRight, 100, 100}}),
         "ANGLE MEASUREMENT1: Measuring value 90.00\xB0 / 270.00\xB0"},
        {"angle 1 down reads the larger angle first", shell::kAngleToolCommand, 1.0,
         Then(Drag(100, 300, 400, 300), {{kMove, 200, 400}, {kMove, 100, 300}, {kRight, 0, 0}}),
         "ANGLE MEASUREMENT1: Measuring value 315.00\xB0 / 45.00\xB0"},
        {"angle 2 between two lines apart", shell::kTwoLineAngleToolCommand, 1.0,
         Then(Drag(100, 100, 300, 100), Drag(500, 500, 600, 400)),
         "ANGLE MEASUREMENT2: Measuring value 45.00\xB0 / 315.00\xB0"},
        {"angle 2 against a line to the left", shell::kTwoLineAngleToolCommand, 1.0,
         Then(Drag(300, 100, 100, 100), Drag(500, 500, 500, 600)),
         "ANGLE MEASUREMENT2: Measuring value 90.00\xB0 / 270.00\xB0"},
    };
    // The one-sided figure counts its side out and back, 2 * 300 pixels or 6 cm; the triangle has
    // 300 + 400 + 500 = 1200 pixels or 12 cm. In the downward angle the move to (100, 300) lands
    // on the line's own start and has no direction, so the 45 degrees from the move before it
    // stand.
    for (const IxCase& c : cases) {
        SCOPED_TRACE(c.name);
        IxScriptView view(c.script);
        measure::ToolGeometry g;
        g.scale = c.scale;
        std::string last;
        measure::RunInteractiveTool(c.command, g, 100.0, &view, &last);
        EXPECT_EQ(last, c.readout);
        EXPECT_EQ(view.begun, c.command);
        EXPECT_EQ(view.ends, 1);
        EXPECT_EQ(view.colour, measure::InteractiveToolColour(c.command));
    }
    shell::ViewerMode = saved;
}

TEST(InteractiveTools, SectionKeepsItsLineInXorAndTheOthersInvert) {
    // The script holds a single move, so the only rubber band is drawn and then taken away by
    // drawing it a second time in XOR.
    IxScriptView section(Drag(10, 10, 50, 10));
    measure::RunInteractiveTool(shell::kSectionToolCommand, {}, 100.0, &section);
    EXPECT_EQ(section.invertLines, 0);
    EXPECT_EQ(section.xorLines, 2 + 1);  // one rubber band and the fixed line
    IxScriptView circumference(Then(Drag(10, 10, 50, 10), {{kDown, 50, 50}, {kRight, 0, 0}}));
    measure::RunInteractiveTool(shell::kCircumferenceToolCommand, {}, 100.0, &circumference);
    // The three are the first side, the side to (50, 50) and the closing side back to the start.
    EXPECT_EQ(circumference.invertLines, 3);
}

// The second line runs from (10, 10) to (210, 10), 200 pixels or 20 mm; starting from the old end
// point would give another length. The right press after the second result is the other one that
// clears the lines.
TEST(InteractiveTools, PressAfterTheResultMeasuresAgainFromThatPress) {
    // The second line starts at the press that asked for it and ends at its release.
    IxScriptView view(Then(Drag(0, 0, 100, 0), {{kDown, 10, 10}, {kMove, 50, 10}, {kUp, 210, 10}, {kRight, 0, 0}}));
    std::string last;
    measure::RunInteractiveTool(shell::kSectionToolCommand, {}, 100.0, &view, &last);
    EXPECT_EQ(last, "SECTION MEASUREMENT: Measuring value: 20.00 mm");
    EXPECT_EQ(view.redraws, 2);  // each press after a result first takes the lines away
}

TEST(InteractiveTools, NothingInViewerOperation) {
    const int saved = shell::ViewerMode;
    shell::ViewerMode = 1;
    IxScriptView view(Drag(0, 0, 100, 0));
    measure::RunInteractiveTool(shell::kSectionToolCommand, {}, 100.0, &view);
    // No tool was even begun, though the script held a full line.
    EXPECT_EQ(view.begun, 0u);
    shell::ViewerMode = saved;
}

// Lengths need a pixel size and angles do not. The section tool is also off for a record of two
// tiles, while the angle tool stays on.
TEST(InteractiveTools, Enabling) {
    CKolvan32Doc doc;
    doc.record.pixelSize = 100.0;
    using measure::InteractiveCommandEnabled;
    for (unsigned c : {shell::kSectionToolCommand, shell::kCircumferenceToolCommand, shell::kAngleToolCommand,
                       shell::kTwoLineAngleToolCommand}) {
        EXPECT_TRUE(InteractiveCommandEnabled(c, &doc)) << c;
        EXPECT_FALSE(InteractiveCommandEnabled(c, nullptr)) << c;
    }
    doc.record.tileCount = 2;
    EXPECT_FALSE(InteractiveCommandEnabled(shell::kSectionToolCommand, &doc));
    EXPECT_TRUE(InteractiveCommandEnabled(shell::kAngleToolCommand, &doc));
    // Back to one tile, so that the missing pixel size is the only reason left for the refusal
    // below.
    doc.record.tileCount = 1;
    doc.record.pixelSize = 0.0;
    EXPECT_FALSE(InteractiveCommandEnabled(shell::kCircumferenceToolCommand, &doc));
    EXPECT_TRUE(InteractiveCommandEnabled(shell::kTwoLineAngleToolCommand, &doc));
}

}  // namespace
