// The text remark tool driven by scripted mouse messages and dialog answers: what each ending
// stores, the remark rectangle and flag, the stored text's form and the placement font.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <tuple>

#include "base/suffix_block.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "measure/documented_measurement.h"
#include "measure/tests/scripted_tool_view.h"
#include "measure/text_remark.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace {

using measuretest::Msg;
using RemarkScriptView = measuretest::ScriptedToolView;

// Adds the dialog's answer to the scripted view and the prepared record, so one call to Run covers
// the text entry, the placement and the storing.
class TextRemarkTest : public measuretest::ToolRecordTest {
protected:
    void SetUp() override {
        ToolRecordTest::SetUp();
        // Set after the base class has saved the old value, so TearDown restores that one and not
        // this 1. The overlay must be on for the tests to see the tool hide it and switch it back
        // on.
        shell::MeasurementOverlayActive = 1;
    }
    // Runs the tool; answer: the dialog's text, or none for Cancel.
    int Run(std::deque<Msg> script, const char* answer, RemarkScriptView** seen = nullptr) {
        view = std::make_unique<RemarkScriptView>(std::move(script));
        record.measurementState = 7;  // the tool clears it first
        // The callback stands in for the dialog: false means Cancel, and true means the text was
        // filled in. The result is 1 when a remark was stored and 0 otherwise.
        const int stored = measure::RunTextRemarkTool(&record, geometry, view.get(), [answer](std::string* text) {
            if (!answer) return false;
            *text = answer;
            return true;
        });
        if (seen) *seen = view.get();
        return stored;
    }
    // Slot 0 is the one kept under the key BM000, which is where the tool writes its remark.
    std::string Stored() const { return measure::ReadDocumentedMeasurement(&record, 0); }

    std::unique_ptr<RemarkScriptView> view;
};

constexpr unsigned kLeft = measuretest::kL, kRight = measuretest::kR, kMove = measuretest::kM;

// The text is asked for before the placement starts, so after Cancel the left press stays unused
// and input is never begun. The overlay flag is back at 1 even on this early way out.
TEST_F(TextRemarkTest, CancelInTheDialogStoresNothingAndDoesNotRedraw) {
    EXPECT_EQ(Run({{kLeft, 10, 10}}, nullptr), 0);
    EXPECT_EQ(Stored(), "");
    EXPECT_EQ(record.measurementState, 0);
    EXPECT_EQ(view->redraws, 1);  // only the one that hid the measurement
    EXPECT_EQ(view->begins, 0);
    EXPECT_EQ(shell::MeasurementOverlayActive, 1);
}

TEST_F(TextRemarkTest, PlacedRemarkIsStoredWithItsRectangleAndFlag) {
    EXPECT_EQ(Run({{kMove, 50, 60}, {kMove, 70, 80}, {kLeft, 200, 300}}, "Knee left"), 1);
    // The value is the marker &#m04, then x and y with five digits each, then the text: 00200,
    // 00300, Knee left. The literal is split only in the source.
    EXPECT_EQ(Stored(), "&#m0400200" "00300Knee left");
    EXPECT_EQ(record.measurementTextLeft, 200);
    EXPECT_EQ(record.measurementTextTop, 300);
    // The scripted view measures every text as 100 by 20, so the rectangle runs from 200 to 300
    // and from 300 to 320.
    EXPECT_EQ(record.measurementTextRight, 300);
    EXPECT_EQ(record.measurementTextBottom, 320);
    EXPECT_EQ(record.measurementState, 1);
    // Four edges, drawn and removed, for two moves: 4 * 2 * 2 = 16.
    EXPECT_EQ(view->xorLines, 16);  // each of two moves: the outline drawn and taken away
    EXPECT_EQ(view->begun, static_cast<unsigned>(shell::kRemarkToolCommand));
    EXPECT_EQ(view->ends, 1);
    EXPECT_TRUE(view->dotted);
    EXPECT_EQ(view->colour, 0xFFFFFFu);
    EXPECT_EQ(view->fontHeight, 30);
}

// Giving up during the placement leaves the earlier entry untouched, and input that was begun is
// still ended.
TEST_F(TextRemarkTest, RightButtonStoresNothing) {
    kv::SuffixSet(record.suffixList, "BM000", "Before");
    EXPECT_EQ(Run({{kMove, 50, 60}, {kRight, 50, 60}}, "Knee left"), 0);
    EXPECT_EQ(Stored(), "Before");
    EXPECT_EQ(record.measurementState, 0);
    EXPECT_EQ(view->ends, 1);
}

TEST_F(TextRemarkTest, RemarkOf239CharactersIsStoredWhole) {
    const std::string text(239, 'x');
    // Of the 241 characters entered the last two are cut off. The 15 characters in front of the
    // text and the 239 kept make up the 254 checked below.
    EXPECT_EQ(Run({{kLeft, 5, 5}}, (text + "yz").c_str()), 1);
    const std::string value = Stored();
    EXPECT_EQ(value.size(), 254u);
    EXPECT_EQ(value.substr(15), text);
}

// Both kinds of measurement share slot 0, so the new remark must displace the old entry
// completely. Parsing the stored value also proves that the written form can be read back.
TEST_F(TextRemarkTest, RemarkReplacesASpaceMeasurement) {
    int fields[measure::kMeasurementGroups][measure::kMeasurementFields] = {{100, 100, 100, 300, 130, 300}};
    const std::string space = measure::FormatDocumentedMeasurement(measure::kSpaceMeasurement, fields);
    ASSERT_EQ(measure::StoreDocumentedMeasurement(&record, 0, space.c_str()), 1);
    EXPECT_EQ(Run({{kLeft, 5, 5}}, "Note"), 1);
    const measure::DocumentedMeasurement m = measure::ParseDocumentedMeasurement(Stored().c_str());
    ASSERT_TRUE(m.valid);
    EXPECT_EQ(m.type, measure::kTextRemark);
    EXPECT_EQ(m.remark, "Note");
}

// The position is divided by the scale, so a press at (100,50) becomes (200,100) in the image. The
// width is left at the 100 output pixels measured and is not doubled.
TEST_F(TextRemarkTest, AtZoomHalfTheRectangleKeepsTheOutputWidth) {
    geometry.scale = 0.5;
    EXPECT_EQ(Run({{kLeft, 100, 50}}, "Hip"), 1);
    EXPECT_EQ(record.measurementTextLeft, 200);
    EXPECT_EQ(record.measurementTextRight - record.measurementTextLeft, 100);
    EXPECT_EQ(record.measurementTextTop, 100);
    EXPECT_EQ(view->fontHeight, 15);
}

// Each character is replaced singly, so a carriage return with its line feed gives two blanks. The
// cleaned text is also the one measured, which keeps the rectangle in step with what is stored.
TEST_F(TextRemarkTest, LineBreaksAndControlCharactersBecomeBlanks) {
    EXPECT_EQ(Run({{kLeft, 5, 5}}, "left\r\nhip\tside\x7Fx"), 1);
    EXPECT_EQ(Stored(), "&#m040000500005left  hip side x");
    EXPECT_EQ(view->measured, "left  hip side x");
    // The byte E4 must survive. It is negative where char is signed, so a plain comparison with
    // the blank would wrongly replace it.
    EXPECT_EQ(measure::RemarkStoredText("\xE4rztlich \x01"), "\xE4rztlich  ");
}

TEST_F(TextRemarkTest, PositionIsKeptInsideAndTakesNoCollimationOffset) {
    shell::SmartShutterActive = 1;
    // A margin of 40 on every side would shift the origin if the collimation were applied; the
    // origin must stay at the corner of the visible image.
    for (int& c : record.collimation) c = 40;
    imaging::Rect visible;
    ASSERT_EQ(imaging::GetImageRect(record.displayImage, &visible), 0);
    record.zoom = 1.0;
    geometry = measure::MeasurementToolGeometry(&record, 1599, 1600, 1200, false);
    EXPECT_EQ(geometry.originX, visible.left);
    EXPECT_EQ(geometry.originY, visible.top);
    EXPECT_EQ(Run({{kLeft, -20, 5000}}, "Edge"), 1);
    // The press lies outside on both axes and is pulled to one pixel inside the border: x -20
    // becomes 1, and y 5000 becomes 1198 in an image of 1200 rows.
    EXPECT_EQ(Stored(), "&#m040000101198Edge");
}

// The height is a fortieth of the display height times the scale, rounded down and at least 8:
// 1079 / 40 gives 26, while 200 / 40 = 5 is raised to 8.
TEST(RemarkFontHeight, FollowsDisplayHeightAndScale) {
    const struct {
        int height;
        double scale;
        int expected;
    } cases[] = {{1200, 1.0, 30}, {1200, 0.5, 15}, {1200, 2.0, 60}, {200, 1.0, 8}, {1000, 0.3, 8}, {1079, 1.0, 26}};
    for (const auto& c : cases) EXPECT_EQ(measure::RemarkFontHeight(c.height, c.scale), c.expected) << c.height << " " << c.scale;
}

}  // namespace
