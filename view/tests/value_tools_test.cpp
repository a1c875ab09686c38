// The view's read-only measuring values (area statistics, pixel values, proportion), their
// mouse loops on a scripted input, and the tools run from the view's commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/message_text.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "measure/measurement_tools.h"
#include "platform/message_box.h"
#include "platform/window_messages.h"
#include "shell/command_ids.h"
#include "shell/start_word.h"
#include "view/area_statistics.h"
#include "view/value_tools.h"

namespace {

// A record released at the end of the test.
struct VtRecord {
    // Released by the destructor, so a record is given back even when an ASSERT leaves the test
    // early.
    ImageRecord r;
    VtRecord() = default;
    ~VtRecord() { document::ReleaseImageRecord(&r); }
};

// 10 x 10 values 100 + x + 10 y: in the raw buffer, else in an 8-bit display image.
void VtFillPatch(ImageRecord* r, bool raw, double pixelSize) {
    // Width, height and both tile sizes agree, so the patch is one untiled image; the mosaic case
    // further down changes tileCount itself.
    r->width = r->height = r->tileWidth = r->tileHeight = 10;
    r->bitsPerPixel = 8;
    r->pixelSize = pixelSize;
    ASSERT_EQ(imaging::CreateImage(10, 10, 8, &r->displayImage), imaging::kOk);
    std::vector<std::uint8_t> pixels(100);
    // Each value names its own position: x = 5, y = 4 gives 145. The largest is 199, so everything
    // fits the 8-bit image, and the raw copy holds the same numbers.
    for (int i = 0; i < 100; ++i) pixels[i] = static_cast<std::uint8_t>(100 + i % 10 + 10 * (i / 10));
    // Rectangles here include both corners, so 0 to 9 covers all ten columns and rows.
    ASSERT_EQ(imaging::WritePixelRect(r->displayImage, {0, 0, 9, 9}, pixels.data()), imaging::kOk);
    if (!raw) return;
    // The tests never free this buffer themselves; it belongs to the record and goes to
    // ReleaseImageRecord with it.
    r->rawBuffer = static_cast<std::uint16_t*>(std::malloc(100 * sizeof(std::uint16_t)));
    for (int i = 0; i < 100; ++i) r->rawBuffer[i] = pixels[i];
}

// Mouse messages from a list (a right press once it runs out); the lines it is asked to draw
// are counted.
class VtScriptedInput : public measure::ToolView {
public:
    // Coordinates are those of the view, before a tool applies its scale and origin.
    struct Event {
        unsigned message;
        int x, y;
    };
    explicit VtScriptedInput(std::vector<Event> events) : events_(std::move(events)) {}
    unsigned NextMouse(int* x, int* y) override {
        // This ends a tool's loop once the script is used up, so a list needs no closing event of
        // its own. x and y are left untouched, so the position of this last press means nothing.
        if (next_ >= events_.size()) return platform::WM_RBUTTONDOWN;
        const Event& e = events_[next_++];
        *x = e.x;
        *y = e.y;
        return e.message;
    }
    // The next message is ready at once, so there is nothing to wait for.
    void WaitMouse() override {}
    void XorLine(int, int, int, int) override { ++xorLines; }
    void InvertLine(int, int, int, int) override { ++invertLines; }
    void BeginInput(unsigned command) override { begun = command; }
    void EndInput() override { ended = true; }
    void SetMouseToolFlag(bool on) override { flagSteps += on ? "1" : "0"; }
    void PlaceCursor(int x, int y) override { placed.emplace_back(x, y); }
    void Redraw() override {
        ++redraws;
        flagSteps += "r";
    }

    int xorLines = 0, invertLines = 0, redraws = 0;
    std::string flagSteps;  // the mouse-tool flag dropped and raised, "r" a redraw between
    std::vector<std::pair<int, int>> placed;  // where the cursor was put
    // Stays 0 when a tool returns before it begins input, which is how a refused run is
    // recognised.
    unsigned begun = 0;
    bool ended = false;

private:
    std::vector<Event> events_;
    std::size_t next_ = 0;
};

constexpr unsigned kVtMove = platform::WM_MOUSEMOVE, kVtDown = platform::WM_LBUTTONDOWN, kVtUp = platform::WM_LBUTTONUP;

// Variance is the mean absolute deviation, not the mean square. For the 3 x 3 patch the mean is
// 133 and the deviations add up to 62, so 62 / 9 = 6.889. Field is the distance between the
// corners, not the pixel count: columns 2 to 4 at 100 give 0.2 mm. A pixel size of 0 drops the
// field from the text.
TEST(AreaStatistics, TableOfAreas) {
    struct Case {
        const char* name;
        bool raw;
        double pixelSize;
        // The corners may be given in either order; the first case is drawn from bottom right to
        // top left and comes back sorted.
        int x0, y0, x1, y1;     // as drawn
        int cx0, cy0, cx1, cy1;  // clamped
        const char* text;
    } cases[] = {
        {"3 x 3 patch", true, 100.0, 4, 4, 2, 2, 2, 2, 4, 4,
         "Pixel-Average: 133  [Min: 122  Max: 144  Variance: 6.889] Field: 0.2x0.2 mm"},
        {"square clamped to the image", true, 100.0, 7, 8, 12, 13, 7, 8, 9, 9,
         "Pixel-Average: 193  [Min: 187  Max: 199  Variance: 5.000] Field: 0.2x0.1 mm"},
        {"uncalibrated", true, 0.0, 2, 2, 4, 4, 2, 2, 4, 4,
         "Pixel-Average: 133  [Min: 122  Max: 144  Variance: 6.889]"},
        {"8-bit without raw values", false, 0.0, 2, 2, 4, 4, 2, 2, 4, 4,
         "Pixel-Average: 133  [Min: 122  Max: 144  Variance: 6.889]"},
    };
    for (const Case& c : cases) {
        VtRecord o;
        VtFillPatch(&o.r, c.raw, c.pixelSize);
        int x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        view::AreaStats s;
        // The four coordinates are both input and output: they are sorted and clamped in place,
        // and the text below has to use the changed values for its field size.
        ASSERT_TRUE(view::RecordAreaStatistics(&o.r, &x0, &y0, &x1, &y1, &s)) << c.name;
        EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{c.cx0, c.cy0, c.cx1, c.cy1})) << c.name;
        EXPECT_EQ(view::AreaStatisticsText(s, x0, y0, x1, y1, o.r.pixelSize), c.text) << c.name;
    }
}

// Compares the statistics with a plain per-pixel loop over a part 49 columns wide and 6 rows high,
// so 294 values, cut out of a wider buffer. A mistake in the row stride or at the end of a row
// would change the sum.
TEST(AreaStatistics, WideRowsWithExtremeValuesAgreeWithASum) {
    constexpr int kW = 53, kH = 7;
    std::vector<std::uint16_t> values(kW * kH);
    std::uint32_t x = 12345;
    for (auto& v : values) {
        // Unsigned arithmetic wraps by definition, so this sequence is the same on every run and
        // platform.
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint16_t>(x >> 16);
    }
    // Index 17 lies in row 0, outside the measured part, and is checked by the separate one-row
    // call at the end. The 65535 is at column 40 of row 3, inside the part, and must turn up as
    // its maximum.
    values[17] = 0;
    values[kW * 3 + 40] = 65535;
    const int x0 = 2, y0 = 1, x1 = 50, y1 = 6;
    std::int64_t sum = 0, count = 0;
    for (int yy = y0; yy <= y1; ++yy)
        for (int xx = x0; xx <= x1; ++xx, ++count) sum += values[yy * kW + xx];
    // The mean is cut to a whole number before the deviations are taken from it. Using the exact
    // mean here would give a different spread.
    const auto mean = static_cast<std::uint16_t>(sum / count);
    std::int64_t deviation = 0;
    for (int yy = y0; yy <= y1; ++yy)
        for (int xx = x0; xx <= x1; ++xx) deviation += std::abs(values[yy * kW + xx] - mean);
    const view::AreaStats s = view::AreaStatistics(values.data(), kW, x0, y0, x1, y1);
    EXPECT_EQ(s.count, count);
    EXPECT_EQ(s.sum, sum);
    EXPECT_EQ(s.mean, mean);
    EXPECT_EQ(s.maximum, 65535);
    // Exact comparison of doubles works because both sides divide the same whole number by the
    // same count.
    EXPECT_EQ(s.spread, static_cast<double>(deviation) / count);
    EXPECT_EQ(view::AreaStatistics(values.data(), kW, 0, 0, 52, 0).minimum, 0);
}

TEST(AreaStatistics, PageOutsideTheRawBufferReadsNothing) {
    VtRecord o;
    VtFillPatch(&o.r, true, 0.0);
    // Pages count from 0, so page 1 would start at index 100, just past the 100 values allocated.
    o.r.currentPage = 1;  // one page only
    int x0 = 0, y0 = 0, x1 = 3, y1 = 3;
    view::AreaStats s;
    EXPECT_FALSE(view::RecordAreaStatistics(&o.r, &x0, &y0, &x1, &y1, &s));
    EXPECT_EQ(view::PixelValueText(&o.r, 1, 1), "");
}

// Signed pixels are stored with 32768 added. With slope 2 the stored 33792 becomes 1024, then 1024
// * 2 - 1024 = 1024.0 HU. Without a slope only the offset is removed: 100 - 32768 = -32668. The
// X-ray case ignores its slope and prints no unit.
TEST(PixelValue, RawSignedRescaledAndColourPixels) {
    struct Case {
        const char* name;
        int xray, signedPixels;
        double slope, intercept;
        std::uint16_t stored;
        const char* text;
    } cases[] = {
        {"CT, slope 1", 0, 1, 1.0, -1024.0, 1024 + 32768, "(2,3) = 0.0 HU"},
        {"CT, slope 2: stored value times slope plus intercept", 0, 1, 2.0, -1024.0, 1024 + 32768, "(2,3) = 1024.0 HU"},
        {"X-ray with a slope shows the stored value", 1, 0, 2.0, 0.0, 500, "(2,3) = 500"},
        {"signed without a slope", 0, 1, 0.0, 0.0, 100, "(2,3) = -32668"},
        {"unsigned without a slope", 0, 0, 0.0, 0.0, 40000, "(2,3) = 40000"},
    };
    for (const Case& c : cases) {
        VtRecord o;
        VtFillPatch(&o.r, true, 0.0);
        o.r.xray = c.xray;
        o.r.signedPixels = c.signedPixels;
        o.r.rescaleSlope = c.slope;
        o.r.rescaleIntercept = c.intercept;
        // Row 3, column 2 of the ten-wide patch, the pixel asked for below.
        o.r.rawBuffer[3 * 10 + 2] = c.stored;
        EXPECT_EQ(view::PixelValueText(&o.r, 2, 3), c.text) << c.name;
    }
    // This record has no raw buffer, so the colour has to come from the display image.
    VtRecord rgb;
    rgb.r.width = rgb.r.height = 4;
    ASSERT_EQ(imaging::CreateImage(4, 4, 24, &rgb.r.displayImage), imaging::kOk);
    const std::uint8_t pixel[3] = {30, 20, 10};  // blue, green, red as in a DIB
    ASSERT_EQ(imaging::WritePixelRect(rgb.r.displayImage, {2, 3, 2, 3}, pixel), imaging::kOk);
    EXPECT_EQ(view::PixelValueText(&rgb.r, 2, 3), "(2,3) = R10 G20 B30");
}

// The pixel size is in thousandths of a millimetre: 300 * 100 is 30 mm. Both lengths share one
// unit, as 60 mm is printed in millimetres beside 30 mm but as 6.00 cm beside 90 mm. The
// proportion is second divided by first, 900 / 600 = 1.50.
TEST(Proportion, MillimetresCentimetresAndUncalibrated) {
    struct Case {
        double first, second, pixelSize;
        const char* text;
    } cases[] = {
        {300, 600, 100.0,
         "PROPORTIONAL MEASUREMENT: measuring value1: 30.00 mm Measuringvalue2: 60.00 mm  Proportion: 1 : 2.00"},
        {600, 900, 100.0,
         "PROPORTIONAL MEASUREMENT: measuring value1: 6.00 cm Measuringvalue2: 9.00 cm  Proportion: 1 : 1.50"},
        // Without a pixel size both lengths are 0; the ratio is that of the drawn lines.
        {300, 600, 0.0,
         "PROPORTIONAL MEASUREMENT: measuring value1: 0.00 mm Measuringvalue2: 0.00 mm  Proportion: 1 : 2.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(view::ProportionText(c.first, c.second, c.pixelSize), c.text);
}

class ValueToolLoops : public ::testing::Test {
protected:
    // The viewer mode is a global, so it is set before each test rather than inherited from an
    // earlier one.
    void SetUp() override { shell::ViewerMode = 0; }
    platform::MessageBoxRecorder boxes_;
};

TEST_F(ValueToolLoops, DensitometerMeasuresTheSquareLeftAboveTheMouse) {
    VtRecord o;
    VtFillPatch(&o.r, true, 1000.0);  // 5 mm: a square of 5 pixels at scale 1
    measure::ToolGeometry g;
    // The square of the first move starts at 3 - 5 = -2, outside the image, yet its four sides are
    // drawn and count in the total below.
    VtScriptedInput input({{kVtMove, 3, 3}, {kVtMove, 6, 6}, {kVtDown, 6, 6}});
    std::string text;
    view::RunDensitometer(&o.r, g, &input, &text);
    int x0 = 1, y0 = 1, x1 = 6, y1 = 6;
    view::AreaStats s;
    // The expected text is computed straight from the corners 1,1 to 6,6, so this checks which
    // square the tool picked, not the statistics themselves.
    ASSERT_TRUE(view::RecordAreaStatistics(&o.r, &x0, &y0, &x1, &y1, &s));
    EXPECT_EQ(text, view::AreaStatisticsText(s, 1, 1, 6, 6, 1000.0));
    EXPECT_EQ(input.xorLines, 2 * 4 * 2);  // each move: the square drawn and erased
    EXPECT_EQ(input.begun, shell::kDensitometerCommand);
    EXPECT_TRUE(input.ended);
    EXPECT_TRUE(boxes_.Boxes().empty());
    // The flag is down while the click's values are computed, up again for the next input.
    EXPECT_EQ(input.flagSteps, "0r1r");

    // Fitted: the warning first, then the tool goes on.
    o.r.fitFlag = 1;
    // A new input starts with its counters at zero, while the recorded boxes carry on; the first
    // run left none, so exactly one is expected.
    VtScriptedInput again({{kVtDown, 6, 6}});
    view::RunDensitometer(&o.r, g, &again, &text);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "ATTENTION!");
    EXPECT_EQ(boxes_.Boxes()[0].text, "The image should be maximized to 100% for detailed measurements!");
    EXPECT_NE(text.find("Pixel-Average"), std::string::npos);

    // A mosaic is no single image to measure.
    o.r.tileCount = 2;
    VtScriptedInput none({{kVtDown, 6, 6}});
    text.clear();
    view::RunDensitometer(&o.r, g, &none, &text);
    // The run stops before input begins, so the scripted click is never used.
    EXPECT_EQ(none.begun, 0u);
}

// No click is needed: each move replaces the text. The first move would give (3,3) = 133, and what
// remains is the last one, 100 + 5 + 40 = 145.
TEST_F(ValueToolLoops, PixelValueFollowsTheMouseAtTheScale) {
    VtRecord o;
    VtFillPatch(&o.r, true, 0.0);
    measure::ToolGeometry g;
    g.scale = 2.0;
    g.originX = 1;
    VtScriptedInput input({{kVtMove, 4, 6}, {kVtMove, 9, 9}});
    std::string text;
    view::RunPixelValueTool(&o.r, g, &input, &text);
    EXPECT_EQ(text, "(5,4) = 145");  // 9 / 2 + 1, 9 / 2
}

TEST_F(ValueToolLoops, ProportionOfTwoDrawnLinesAfterAZeroLengthRestart) {
    VtRecord o;
    VtFillPatch(&o.r, true, 1000.0);
    measure::ToolGeometry g;
    // The first drag moves away but is released where it began, so it has no length and the first
    // line is asked for again. The second ends at its release, x = 40, not at its last move, x =
    // 30.
    VtScriptedInput input({{kVtDown, 10, 10}, {kVtMove, 20, 10}, {kVtUp, 10, 10},  // no line: again
                         {kVtDown, 10, 10}, {kVtMove, 30, 10}, {kVtUp, 40, 10},  // 30 pixels
                         {kVtDown, 10, 20}, {kVtUp, 10, 80}});                 // 60 pixels
    std::string text;
    view::RunProportionTool(&o.r, g, &input, &text);
    EXPECT_EQ(text,
              "PROPORTIONAL MEASUREMENT: measuring value1: 30.00 mm Measuringvalue2: 60.00 mm  Proportion: 1 : 2.00");
    // One per accepted line; the zero-length drag adds none.
    EXPECT_EQ(input.invertLines, 2);
    // The bands come from the two moves, one of them in the discarded drag. The last line has no
    // move and so no band.
    EXPECT_EQ(input.xorLines, 4);  // two rubber bands, each drawn and taken away
}

// After each grey-value result the cursor goes back to where the button was released.
TEST_F(ValueToolLoops, GreyDistributionPutsTheCursorBackAtTheRelease) {
    VtRecord o;
    VtFillPatch(&o.r, true, 0.0);
    measure::ToolGeometry g;
    VtScriptedInput input({{kVtDown, 1, 1}, {kVtMove, 4, 5}, {kVtUp, 6, 7}});
    std::string text;
    view::RunGreyDistribution(&o.r, g, &input, &text);
    EXPECT_NE(text.find("Pixel-Average"), std::string::npos);
    // The release point 6,7 differs from the last move 4,5, so a cursor put back at the move would
    // be noticed.
    EXPECT_EQ(input.placed, (std::vector<std::pair<int, int>>{{6, 7}}));
}

}  // namespace
