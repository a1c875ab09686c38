// The reference route and the pixel size it sets: the route from scripted mouse messages, the
// overwrite question, the dialog's preset and the refused entries, and which records change.
#include <gtest/gtest.h>

#include <clocale>
#include <deque>
#include <string>
#include <tuple>

#include "base/suffix_block.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "measure/reference_route.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace reference_route_test {

using Msg = std::tuple<unsigned, int, int>;
constexpr unsigned kL = platform::WM_LBUTTONDOWN, kR = platform::WM_RBUTTONDOWN, kM = platform::WM_MOUSEMOVE;

// Hands out the script; a script that runs out is a failure and ends the route far away.
class RouteScript : public measure::ToolView {
public:
    explicit RouteScript(std::deque<Msg> script) : script_(std::move(script)) {}
    unsigned NextMouse(int* x, int* y) override {
        // The first overrun press is at x 5000 and the next at x 10000, so two of them make a
        // valid route. Repeating one point would be refused as an empty route and asked for again,
        // and the test would hang instead of failing.
        if (script_.empty()) {
            ADD_FAILURE() << "the route asked for more input";
            *x = 5000 * ++overrun_;
            *y = 0;
            return kL;
        }
        auto [m, mx, my] = script_.front();
        script_.pop_front();
        *x = mx;
        *y = my;
        return m;
    }
    void WaitMouse() override {}
    // XOR drawing removes a line when the same line is drawn again, so a route that clears its
    // line leaves an even count here.
    void XorLine(int, int, int, int) override { ++xorLines; }
    void BeginInput(unsigned) override { ++begins; }
    void EndInput() override { ++ends; }
    void Redraw() override {}
    int xorLines = 0, begins = 0, ends = 0;

private:
    std::deque<Msg> script_;
    int overrun_ = 0;
};

// Gives an empty string for a record without a suffix list, for a key that is not there and for a
// key with an empty value, so a test cannot tell these three apart.
std::string Key(const ImageRecord& r, const char* key) {
    char value[64] = {};
    if (!r.suffixList || kv::SuffixGet(r.suffixList, key, value, sizeof value) <= 0) return {};
    return value;
}

// Holds the measured record and a second one in the role of the open series. The shell's modes are
// globals, so they are saved and put back around each test; message boxes are recorded and
// answered from a script.
class ReferenceRouteTest : public ::testing::Test {
protected:
    void SetUp() override {
        document::InitImageRecord(&record);
        document::InitImageRecord(&series);
        record.width = 2000;
        record.height = 1500;
        saved = {shell::ViewerMode, shell::OperatingMode, shell::OperatingSubMode};
        savedSeries = shell::pVData;
        // With viewer mode set the route returns 0 at once, so the tests start from 0 and switch
        // it on only where that refusal is checked.
        shell::ViewerMode = 0;
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = shell::kSubModeStoeFiles;
        shell::pVData = &series;
    }
    void TearDown() override {
        std::tie(shell::ViewerMode, shell::OperatingMode, shell::OperatingSubMode) = saved;
        // The global pointer is turned away from the series record before that record is released,
        // so it is not left pointing at freed contents.
        shell::pVData = savedSeries;
        document::ReleaseImageRecord(&record);
        document::ReleaseImageRecord(&series);
    }
    // Returns the route's length in image pixels, or 0 when no route was taken. The pointer handed
    // out through seen belongs to the fixture and is valid only until the next call, which
    // replaces the view.
    int Enter(std::deque<Msg> script, double scale, RouteScript** seen = nullptr) {
        view = std::make_unique<RouteScript>(std::move(script));
        if (seen) *seen = view.get();
        return measure::EnterReferenceRoute(&record, scale, view.get());
    }
    ImageRecord record, series;
    std::tuple<int, int, int> saved;
    ImageRecord* savedSeries = nullptr;
    std::unique_ptr<RouteScript> view;
    platform::MessageBoxRecorder boxes;
};

TEST_F(ReferenceRouteTest, RouteFromTwoLeftPressesRightButtonIgnored) {
    RouteScript* v = nullptr;
    // The right press and the move before the first left press draw nothing. From (100,100) the
    // move and the second right press are both followed as mouse positions, and the left press at
    // (400,500) ends the route: 300 across and 400 down give 500.
    EXPECT_EQ(Enter({{kR, 1, 1}, {kM, 9, 9}, {kL, 100, 100}, {kM, 200, 100}, {kR, 300, 100}, {kL, 400, 500}}, 1.0, &v), 500);
    EXPECT_EQ(v->begins, 1);
    EXPECT_EQ(v->ends, 1);
    EXPECT_EQ(v->xorLines, 4);  // two messages followed, each drawn and removed
    EXPECT_TRUE(boxes.Boxes().empty());  // no calibration yet: no question
    // Scale 2 halves the route; a fitted view's scale below 1 lengthens it.
    EXPECT_EQ(Enter({{kL, 0, 0}, {kL, 300, 400}}, 2.0), 250);
    EXPECT_EQ(Enter({{kL, 0, 0}, {kL, 300, 400}}, 0.5), 1000);
}

// A refused end drops its start as well, so the presses count in pairs. (10,10) twice has length
// 0, (10,10) to (13,10) is 3 / 4 and becomes 0, and only (20,20) to (20,60) is accepted: 40 / 4 =
// 10.
TEST_F(ReferenceRouteTest, EndOnTheStartOrShorterThanOnePixelIsAskedForAgain) {
    // At scale 4 a route of 3 screen pixels is 0 image pixels: no pixel size could follow.
    EXPECT_EQ(Enter({{kL, 10, 10}, {kL, 10, 10}, {kL, 10, 10}, {kL, 13, 10}, {kL, 20, 20}, {kL, 20, 60}}, 4.0), 10);
}

TEST_F(ReferenceRouteTest, CalibratedImageAsksBeforeItIsOverwritten) {
    record.pixelSize = 143.0;
    boxes.Answer({platform::IDNO});
    RouteScript* v = nullptr;
    // The script is empty on purpose: after No the route must return 0 before it asks for input,
    // otherwise the view reports a failure.
    EXPECT_EQ(Enter({}, 1.0, &v), 0);
    EXPECT_EQ(v->begins, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "ATTENTION POTENTIAL ERROR WARNING");
    EXPECT_EQ(boxes.Boxes()[0].text, "11203\nThe image comprises a long-term reference!\nDo you really want to overwrite it?");
    EXPECT_EQ(boxes.Boxes()[0].type, platform::MB_YESNO | platform::MB_ICONEXCLAMATION);
    boxes.Answer({platform::IDYES});
    EXPECT_EQ(Enter({{kL, 0, 0}, {kL, 700, 0}}, 1.0), 700);
    // In viewer mode the refusal comes before the question. The two boxes counted below are those
    // answered No and Yes; this call adds none.
    shell::ViewerMode = 1;
    EXPECT_EQ(Enter({}, 1.0), 0);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

// The preset is pixel size times route divided by 10000, the number of micrometres in a
// centimetre, with four decimals: 143 * 700 / 10000 = 10.0100. Without a calibration the field
// starts empty rather than at zero.
TEST_F(ReferenceRouteTest, PresetIsTheRoutesPresentLength) {
    EXPECT_EQ(measure::ReferencePresetText(143.0, 700), "10.0100");
    EXPECT_EQ(measure::ReferencePresetText(50.0, 1000), "5.0000");
    EXPECT_EQ(measure::ReferencePresetText(0.0, 700), "");
}

// This is the preset's calculation reversed: entry * 10000 / route, so 5 over 1000 pixels gives 50
// and 10.0100 over 700 gives 143 again. Zero is the answer for every refused entry, and 65535 is
// the largest size accepted.
TEST_F(ReferenceRouteTest, PixelSizeFromTheEntryAndRefusedEntries) {
    const struct {
        const char* text;
        int route;
        int pixelSize;
    } cases[] = {
        {"5", 1000, 50},        {"1.5", 1000, 15},     {"10.0100", 700, 143},  {"6.5535", 1, 65535},
        {"0", 1000, 0},         {"", 1000, 0},         {"abc", 1000, 0},       {"-5", 1000, 0},
        {"5", 0, 0},            // no route: no division
        {"6.5536", 1, 0},       // 65536 does not fit the 16-bit key
        {"700", 1, 0},          // 7000000 would have wrapped to a small size
        {"0.0001", 1000, 0},    // below one micrometre
    };
    // The text is copied because a later setlocale call may overwrite the storage the returned
    // pointer refers to.
    const std::string savedLocale = std::setlocale(LC_NUMERIC, nullptr);
    // German uses a decimal comma. A parser that follows the locale would stop at the point in 1.5
    // and return 10 instead of 15, so both locales must give the same results.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // A locale that is not installed is skipped, since setlocale then returns null and leaves
        // the current one in force.
        if (!std::setlocale(LC_NUMERIC, locale)) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << locale << " '" << c.text << "' / " << c.route);
            EXPECT_EQ(measure::ReferencePixelSize(c.text, c.route), c.pixelSize);
        }
    }
    std::setlocale(LC_NUMERIC, savedLocale.c_str());
}

// The measured record takes the size in every listed mode; the series record takes it too in modes
// 7, 8 and 10, but not in 3 or 0.
TEST_F(ReferenceRouteTest, SeriesRecordTakesTheSizeInSeriesModesOnly) {
    const struct {
        int mode, subMode;
        bool series;
    } cases[] = {{7, 0, true}, {8, 0, true}, {10, 0, true}, {3, 2, false}, {3, 0, false}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.subMode);
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        // The series record is cleared for each case, because the 50 left by an earlier series
        // mode would otherwise show up in the modes that must not touch it.
        series.pixelSize = 0.0;
        kv::SuffixSet(series.suffixList, "T-Abs", "");
        measure::ApplyReferencePixelSize(&record, 50);
        EXPECT_EQ(record.pixelSize, 50.0);
        EXPECT_EQ(Key(record, "T-Abs"), "50");
        EXPECT_EQ(series.pixelSize, c.series ? 50.0 : 0.0);
        EXPECT_EQ(Key(series, "T-Abs"), c.series ? "50" : "");
    }
}

// Only the combination of X-ray and existing calibration blocks the command, so each is tried
// without the other. A missing document blocks it as well.
TEST_F(ReferenceRouteTest, Enabling) {
    CKolvan32Doc doc;
    EXPECT_FALSE(measure::ReferenceRouteEnabled(nullptr));
    EXPECT_TRUE(measure::ReferenceRouteEnabled(&doc));
    doc.record.pixelSize = 100.0;
    EXPECT_TRUE(measure::ReferenceRouteEnabled(&doc));  // a calibrated image that is no X-ray
    doc.record.xray = 1;
    EXPECT_FALSE(measure::ReferenceRouteEnabled(&doc));
    doc.record.pixelSize = 0.0;
    EXPECT_TRUE(measure::ReferenceRouteEnabled(&doc));
    // The pixel size is 0 again at this point, so the tile count alone is what disables the
    // command.
    doc.record.tileCount = 4;
    EXPECT_FALSE(measure::ReferenceRouteEnabled(&doc));
}

}  // namespace reference_route_test
