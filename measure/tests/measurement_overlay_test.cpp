// The measurement overlay: label texts and places, angles, the gates, the canvas size and the
// burn-in into an image.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "measure/cairo_canvas.h"
#include "measure/documented_measurement.h"
#include "measure/line_pixels.h"
#include "measure/measurement_overlay.h"
#include "measure/overlays.h"
#include "processing/geometry.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

// Every character 8 pixels wide, 16 high.
void FixedMeasure(const std::string& text, int* w, int* h) {
    *w = 8 * static_cast<int>(text.size());
    *h = 16;
}

// A pixel size of 100 makes one pixel 0.1 mm: 50 pixels read 5.00 mm. The font height equals the
// height FixedMeasure reports, and the origin keeps its default unless a test sets it.
measure::OverlayFrame Frame(double pixelSize = 100.0, double zoom = 1.0) {
    measure::OverlayFrame f;
    f.zoom = zoom;
    f.width = 1000;
    f.height = 1000;
    f.fontHeight = 16;
    f.pixelSize = pixelSize;
    return f;
}

// Goes through the stored text form and back, so the layout gets what a record would give it.
// Takes at most six groups of six numbers. Numbers not given stay 0, and a group of zeros counts
// as not present.
measure::DocumentedMeasurement Lines(int type, std::vector<std::vector<int>> groups) {
    int fields[6][6] = {};
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::size_t k = 0; k < groups[g].size(); ++k) fields[g][k] = groups[g][k];
    return measure::ParseDocumentedMeasurement(measure::FormatDocumentedMeasurement(type, fields).c_str());
}

std::vector<std::string> Texts(const measure::MeasurementLayout& l) {
    std::vector<std::string> out;
    for (const auto& label : l.labels) out.push_back(label.text);
    return out;
}

TEST(MeasurementLabels, SpaceDistanceTable) {
    const struct {
        // (dx, dy) is the step from the second point to the third, and its length is the distance:
        // 30 and 40 give 50 pixels, 5.00 mm. At 1000 pixels, 100 mm, the text changes to
        // centimetres, while 50 mm still reads in millimetres.
        int dx, dy;
        const char* text;
    } cases[] = {{30, 40, "A=5.00 mm"}, {300, 400, "A=50.00 mm"}, {600, 800, "A=10.00 cm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = Lines(0, {{10, 10, 10, 100, 10 + c.dx, 100 + c.dy}});
        const auto layout = measure::LayOutMeasurement(m, Frame(), FixedMeasure);
        ASSERT_EQ(Texts(layout), std::vector<std::string>{c.text});
        EXPECT_EQ(layout.lines.size(), 2u);
    }
}

TEST(MeasurementLabels, SpaceLabelPlaces) {
    // dy > dx: left-aligned at x0, halfway down.
    auto layout = measure::LayOutMeasurement(Lines(0, {{100, 100, 100, 300, 130, 340}}), Frame(), FixedMeasure);
    ASSERT_EQ(layout.labels.size(), 1u);
    // Here dx = 130 - 100 = 30 and dy = 340 - 300 = 40. The label starts at the first point's x,
    // 100, and its top lies at 100 + 40 / 2 = 120.
    EXPECT_EQ(layout.labels[0].left, 100);
    EXPECT_EQ(layout.labels[0].top, 120);
    // Otherwise centred on x0 + dx / 2 with its top at y0.
    layout = measure::LayOutMeasurement(Lines(0, {{100, 100, 300, 100, 340, 130}}), Frame(), FixedMeasure);
    // dx = 40 puts the centre at 100 + 20 = 120. "A=5.00 mm" has 9 characters, 72 pixels, so the
    // left edge is 36 before the centre.
    EXPECT_EQ(layout.labels[0].left, 120 - 36);
    EXPECT_EQ(layout.labels[0].top, 100);
    // Negative offsets: the signed comparison decides (dy = -40 > dx = -300).
    layout = measure::LayOutMeasurement(Lines(0, {{400, 400, 400, 600, 100, 560}}), Frame(), FixedMeasure);
    // By absolute size 300 would beat 40 and the label would be centred. The signed comparison
    // keeps it left-aligned, with its top at 400 - 40 / 2 = 380.
    EXPECT_EQ(layout.labels[0].left, 400);
    EXPECT_EQ(layout.labels[0].top, 380);
}

TEST(MeasurementLabels, ClampedAtWidthAndHeight) {
    // Centred label near the right and bottom edges is kept inside (upper limits, then lower).
    auto f = Frame();
    f.width = 500;
    f.height = 400;
    auto layout = measure::LayOutMeasurement(Lines(0, {{490, 395, 498, 395, 500, 395}}), f, FixedMeasure);
    ASSERT_EQ(layout.labels.size(), 1u);
    int w = 8 * 9;  // "A=0.20 mm"
    // The centre would be 490 + 1 = 491, and the right half of the text would reach 527. The
    // centre is therefore held at 500 - 36 = 464, which puts the left edge at 428.
    EXPECT_EQ(layout.labels[0].left, 500 - w / 2 - w / 2);
    // A centred label's top is limited to the height less half the text height, 392, so 395 moves
    // up by 3. The left-aligned label below is limited by its full height.
    EXPECT_EQ(layout.labels[0].top, 400 - 8);
    // Left-aligned label: its right edge ends at W, its bottom at H.
    layout = measure::LayOutMeasurement(Lines(0, {{495, 300, 495, 350, 496, 600}}), f, FixedMeasure);
    ASSERT_EQ(layout.labels.size(), 1u);
    w = 8 * static_cast<int>(layout.labels[0].text.size());
    // The text is 10 characters wide, so the left edge moves from 495 to 420. The top would be 300
    // + 250 / 2 = 425 and moves up to 384.
    EXPECT_EQ(layout.labels[0].left + w, 500);
    EXPECT_EQ(layout.labels[0].top + 16, 400);
}

TEST(MeasurementLabels, UncalibratedSpaceDrawsNothing) {
    // With a pixel size of 0 there is no distance to state, and the lines are left out along with
    // the label.
    const auto layout = measure::LayOutMeasurement(Lines(0, {{10, 10, 10, 100, 40, 140}}), Frame(0.0), FixedMeasure);
    EXPECT_TRUE(layout.lines.empty());
    EXPECT_TRUE(layout.labels.empty());
}

TEST(MeasurementLabels, HipLuxationByPresentGroups) {
    // The base line is level, so each angle follows from its own line: atan(100 / 180) = 29.05 and
    // atan(150 / 180) = 39.81 degrees. The base line alone is drawn but has no angle to label.
    const std::vector<int> base{100, 300, 500, 300}, l1{120, 300, 300, 200}, l2{480, 300, 300, 150};
    const struct {
        std::vector<std::vector<int>> groups;
        std::size_t lines;
        std::vector<std::string> texts;
    } cases[] = {
        {{base}, 1, {}},
        {{base, l1}, 2, {"a = 29.05\xB0"}},
        {{base, l1, l2}, 3, {"a = 29.05\xB0", "b = 39.81\xB0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groups.size());
        const auto layout = measure::LayOutMeasurement(Lines(1, c.groups), Frame(), FixedMeasure);
        EXPECT_EQ(layout.lines.size(), c.lines);
        EXPECT_EQ(Texts(layout), c.texts);
    }
}

TEST(MeasurementLabels, HipLabelAtTheNearerEndOfTheBaseLine) {
    const auto layout = measure::LayOutMeasurement(Lines(1, {{100, 300, 500, 300}, {120, 300, 300, 200}}), Frame(), FixedMeasure);
    ASSERT_EQ(layout.labels.size(), 1u);
    // line 1's x1 = 300 is nearer to p0 (x 100)? |300-500| = 200 > |300-100| = 200 is false: p1.
    // p1 chosen and x0 < x1: aligned right, ending at x 500, below the base line.
    const int w = 8 * static_cast<int>(layout.labels[0].text.size());
    // The degree sign is the single byte B0, so the text counts 10 characters and 80 pixels, and
    // the label starts at 420.
    EXPECT_EQ(layout.labels[0].left, 500 - w);
    EXPECT_EQ(layout.labels[0].top, 308);
}

TEST(MeasurementLabels, InfantHipAndCobbAngles) {
    auto layout = measure::LayOutMeasurement(Lines(2, {{100, 200, 300, 200}, {100, 200, 200, 100}, {300, 200, 250, 150}}),
                                             Frame(), FixedMeasure);
    ASSERT_EQ(layout.labels.size(), 2u);
    // Both lines rise at 45 degrees from the ends of the base line, one to the right and one to
    // the left. Each label gives the angle on its own side, not the full direction, which would be
    // 135 for the second.
    EXPECT_EQ(layout.labels[0].text, "a = 45.00\xB0");
    EXPECT_EQ(layout.labels[1].text, "b = 45.00\xB0");
    // At the lower end of line 1 (p0 (100, 200)), aligned right: kept at x >= width.
    EXPECT_EQ(layout.labels[0].left, 100 - 8 * 10);
    EXPECT_EQ(layout.labels[0].top, 208);

    // Each line falls or rises 73 over 414 pixels, 10 degrees, so together they enclose 20. The
    // reversed line has its ends swapped: the angle must not depend on the order in which the ends
    // were set.
    const std::vector<int> first{100, 300, 514, 227}, second{100, 400, 514, 473}, reversed{514, 473, 100, 400};
    for (const auto& pair : {std::vector<std::vector<int>>{first, second}, {first, reversed}}) {
        layout = measure::LayOutMeasurement(Lines(3, pair), Frame(), FixedMeasure);
        ASSERT_EQ(layout.labels.size(), 1u);
        EXPECT_EQ(layout.labels[0].text, "sw = 20.00\xB0");
        // The label is centred on the box around both lines: (100 + 514) / 2 = 307, less half of
        // its 88 pixels. The top is the box's middle, (227 + 473) / 2 = 350.
        EXPECT_EQ(layout.labels[0].left, 307 - 44);  // box 100..514 x 227..473
        EXPECT_EQ(layout.labels[0].top, 350);
    }
}

TEST(MeasurementLabels, DirectionsAndDegenerateLines) {
    // Directions count anticlockwise as seen on screen. Since y grows downwards, the line from
    // (10, 10) up to (10, 0) is at 90 degrees, and the one down to (10, 20) at 270.
    const struct {
        int xa, ya, xb, yb;
        double degrees;
    } cases[] = {{10, 10, 20, 10, 0.0}, {10, 10, 10, 0, 90.0}, {10, 10, 0, 10, 180.0}, {10, 10, 10, 20, 270.0},
                 {0, 10, 10, 0, 45.0}};  // xa = 0 divided by zero before
    for (const auto& c : cases) {
        // Starts outside the range of directions, so a call that returned true without setting the
        // value would fail.
        double d = -1.0;
        ASSERT_TRUE(measure::LineDirection(c.xa, c.ya, c.xb, c.yb, &d));
        EXPECT_NEAR(d, c.degrees, 1e-9);
    }
    double d = 0.0;
    // Equal ends have no direction, and the caller learns it from the result.
    EXPECT_FALSE(measure::LineDirection(5, 5, 5, 5, &d));
    // A zero-length measuring line (from a file) draws its lines but no label.
    const auto layout = measure::LayOutMeasurement(Lines(1, {{100, 300, 500, 300}, {200, 200, 200, 200}}), Frame(), FixedMeasure);
    EXPECT_EQ(layout.lines.size(), 2u);
    EXPECT_TRUE(layout.labels.empty());
}

TEST(MeasurementLabels, RemarkRectangleAtZoomTwo) {
    // The pixel size is 0 on purpose: a remark needs no scale and is laid out all the same.
    auto f = Frame(0.0, 2.0);
    f.originX = 10;
    f.originY = 20;
    const auto m = measure::ParseDocumentedMeasurement("&#m040010000050Hello");
    const auto layout = measure::LayOutMeasurement(m, f, FixedMeasure);
    ASSERT_TRUE(layout.remarkRect);
    // The rectangle starts at the stored image position, with neither origin nor zoom applied.
    // "Hello" adds 5 * 8 = 40 to the left edge.
    EXPECT_EQ(layout.rect[0], 100);
    EXPECT_EQ(layout.rect[1], 50);
    EXPECT_EQ(layout.rect[2], 100 + 40);  // the width in output pixels
    EXPECT_EQ(layout.rect[3], 50 + 16);
    ASSERT_EQ(layout.labels.size(), 1u);
    // The label's place is in output pixels: the origin is taken off first and the rest is zoomed,
    // (100 - 10) * 2 = 180 and (50 - 20) * 2 = 60.
    EXPECT_EQ(layout.labels[0].left, 200 - 20);
    EXPECT_EQ(layout.labels[0].top, 100 - 40);
}

TEST(MeasurementLabels, FontHeight) {
    // The height is a fortieth of the size, and the flag decides whether the zoom counts: 1000 * 2
    // / 40 = 50. At zoom 0.1 the result would be 2 and is raised to the minimum of 9.
    EXPECT_EQ(measure::MeasurementFontHeight(1000, true, 2.0), 50);
    EXPECT_EQ(measure::MeasurementFontHeight(1000, true, 0.1), 9);
    EXPECT_EQ(measure::MeasurementFontHeight(400, false, 4.0), 10);  // not multiplied again
}

// Records what is drawn.
class RecordingCanvas : public measure::OverlayCanvas {
public:
    void SetPen(PenStyle, int, std::uint32_t) override {}
    void Line(int x0, int y0, int x1, int y1) override { lines.push_back({x0, y0, x1, y1}); }
    void SetFont(const char*, int h) override { fontHeight = h; }
    // Stays at 16 whatever SetFont asked for, so the layout does not depend on the image size. The
    // height asked for is kept in fontHeight for the tests to check.
    int FontHeight() override { return 16; }
    void TextExtent(const std::string& t, int* w, int* h) override { FixedMeasure(t, w, h); }
    void SetTextColours(std::uint32_t, std::uint32_t, bool) override {}
    // Texts add up over several drawings on the same canvas, so tests comparing single drawings
    // use a new canvas.
    void Text(int, int, const std::string& t) override { texts.push_back(t); }
    std::vector<measure::OverlayLine> lines;
    std::vector<std::string> texts;
    int fontHeight = 0;
};

// Gives each test a grey image with one space measurement and with all the gates open. The shell's
// globals are saved and put back, since the gates read them and other tests share them.
class MeasurementOverlayDraw : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before MakeImage, which deletes any display image the record already names.
        document::InitImageRecord(&record);
        savedActive = shell::MeasurementOverlayActive;
        savedMode = shell::OperatingMode;
        savedSubMode = shell::OperatingSubMode;
        shell::MeasurementOverlayActive = 1;
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = shell::kSubModeStoeFiles;
        MakeImage(400, 300);
        record.keysRead = 1;
        record.pixelSize = 100.0;
        StoreSpace();
    }
    void TearDown() override {
        shell::MeasurementOverlayActive = savedActive;
        shell::OperatingMode = savedMode;
        shell::OperatingSubMode = savedSubMode;
        document::ReleaseImageRecord(&record);
    }
    void StoreSpace() {
        int fields[6][6] = {{10, 10, 10, 100, 40, 140}};
        measure::StoreDocumentedMeasurement(&record, 0, measure::FormatDocumentedMeasurement(0, fields).c_str());
    }
    void MakeImage(int w, int h) {
        // A test may call this again for another size, so the previous image is released first.
        // The measurement stored in the record stays.
        if (record.displayImage) imaging::DeleteImage(record.displayImage);
        imaging::CreateImage(w, h, 8, &record.displayImage);
        imaging::SetGreyPalette(record.displayImage);
        imaging::ImageBits bits;
        imaging::GetImageBits(record.displayImage, &bits);
        // Mid grey differs from both the white of lines and text and the black behind the text, so
        // every drawn pixel can be told apart.
        for (int y = 0; y < h; ++y) std::memset(bits.Row(y), 128, w);
        record.width = w;
        record.height = h;
    }
    // Copies row by row without the padding at the row ends, so the pixel (x, y) lies at y * width
    // + x and two copies compare exactly.
    std::vector<std::uint8_t> Pixels() {
        imaging::ImageBits bits;
        imaging::GetImageBits(record.displayImage, &bits);
        std::vector<std::uint8_t> out;
        for (int y = 0; y < bits.height; ++y) out.insert(out.end(), bits.Row(y), bits.Row(y) + bits.width);
        return out;
    }
    ImageRecord record;
    int savedActive = 0, savedMode = 0, savedSubMode = 0;
};

TEST_F(MeasurementOverlayDraw, Gates) {
    // Each row but the first changes one condition of the drawable state, and the series row adds
    // the mode to the missing suffix: in that mode the image is drawn without a suffix of its own.
    // The "no measurement" row puts plain text into the slot and sets measurementState beforehand.
    const struct {
        const char* name;
        std::function<void(ImageRecord*)> change;
        int result;
    } cases[] = {
        {"drawn", [](ImageRecord*) {}, 0},
        {"overlay off", [](ImageRecord*) { shell::MeasurementOverlayActive = 0; }, -1},
        {"companion image", [](ImageRecord* r) { r->companionImage = 1; }, -1},
        {"no suffix of its own", [](ImageRecord* r) { r->keysRead = 0; }, -1},
        {"no suffix, series mode", [](ImageRecord* r) { r->keysRead = 0; shell::OperatingMode = shell::kModeVideo; }, 0},
        {"no measurement", [](ImageRecord* r) { kv::SuffixSet(r->suffixList, "BM000", "Knee left"); r->measurementState = 1; }, -1},
        {"invalid image", [](ImageRecord* r) { imaging::DeleteImage(r->displayImage); r->displayImage = 0; }, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Run by hand for each row, so that a changed global, a deleted image or an overwritten
        // slot does not reach the next one. TearDown comes first because the test starts with the
        // fixture already set up.
        TearDown();
        SetUp();
        c.change(&record);
        RecordingCanvas canvas;
        EXPECT_EQ(measure::DrawMeasurementOverlay(&record, record.displayImage, 0, 0, 1.0, &canvas), c.result);
        EXPECT_EQ(canvas.texts.empty(), c.result != 0);
        // The "no measurement" row starts with the state at 1, so drawing has to clear it even
        // when it draws nothing.
        EXPECT_EQ(record.measurementState, 0);
    }
}

// The angle between two lines does not change when the image turns or is mirrored.
TEST_F(MeasurementOverlayDraw, CobbAngleKeepsItsValueThroughTurnsAndMirrors) {
    // Each line climbs or falls 50 over 280 pixels, 10.125 degrees, which makes 20.25 between
    // them.
    int fields[6][6] = {{60, 100, 340, 50}, {60, 200, 340, 250}};
    measure::StoreDocumentedMeasurement(&record, 0, measure::FormatDocumentedMeasurement(3, fields).c_str());
    // Uses a new canvas for each call, so front() is the label of this drawing. An empty string
    // means that nothing was drawn.
    auto label = [this] {
        RecordingCanvas canvas;
        measure::DrawMeasurementOverlay(&record, record.displayImage, 0, 0, 1.0, &canvas);
        return canvas.texts.empty() ? std::string() : canvas.texts.front();
    };
    const std::string measured = label();
    ASSERT_EQ(measured, "sw = 20.25\xB0");
    // The steps build on one another: each one turns or mirrors what the previous one left. This
    // tests stored coordinates that have been moved several times, also while width and height are
    // swapped.
    const struct {
        const char* step;
        std::function<void(ImageRecord*)> apply;
    } steps[] = {
        {"right", [](ImageRecord* r) { processing::RotateImageRight(r, 1); }},
        {"mirror x", [](ImageRecord* r) { processing::FlipImageVertical(r, 1); }},
        {"right again", [](ImageRecord* r) { processing::RotateImageRight(r, 1); }},
        {"left", [](ImageRecord* r) { processing::RotateImageLeft(r, 1); }},
        {"mirror y", [](ImageRecord* r) { processing::FlipImageHorizontal(r, 1); }},
        {"back to 0", [](ImageRecord* r) { processing::RotateImageTo0(r, 1); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.apply(&record);
        EXPECT_EQ(label(), measured);
    }
}

TEST_F(MeasurementOverlayDraw, BurnInOnlyWhenOn) {
    const std::vector<std::uint8_t> before = Pixels();
    shell::MeasurementOverlayActive = 0;
    // Without a canvas the drawing goes into the image itself. With the overlay off it must leave
    // every pixel as it was.
    EXPECT_EQ(measure::DrawMeasurementOverlay(&record, record.displayImage, 0, 0, 1.0, nullptr), -1);
    EXPECT_EQ(Pixels(), before);
    shell::MeasurementOverlayActive = 1;
    EXPECT_EQ(measure::DrawMeasurementOverlay(&record, record.displayImage, 0, 0, 1.0, nullptr), 0);
    const std::vector<std::uint8_t> after = Pixels();
    int white = 0, black = 0, other = 0;
    for (std::uint8_t p : after) (p == 255 ? white : p == 0 ? black : p == 128 ? other : other) += 1;
    // How many pixels the text covers depends on the font, so the limits only show that both
    // colours were really burned in.
    EXPECT_GT(white, 50);  // the dotted lines and the text
    EXPECT_GT(black, 50);  // the text's background
}

TEST_F(MeasurementOverlayDraw, SmallImagesTakeTheirHeightTimesZoom) {
    MakeImage(100, 80);
    RecordingCanvas canvas;
    ASSERT_EQ(measure::DrawMeasurementOverlay(&record, record.displayImage, 0, 0, 5.0, &canvas), 0);
    EXPECT_EQ(canvas.fontHeight, 10);  // trunc(80 * 5 / 40), not times 5 again
    RecordingCanvas large;
    MakeImage(400, 400);
    ASSERT_EQ(measure::DrawMeasurementOverlay(&record, record.displayImage, 0, 0, 2.0, &large), 0);
    // 400 * 2 / 40 = 20, again with the zoom counted once.
    EXPECT_EQ(large.fontHeight, 20);
}

TEST_F(MeasurementOverlayDraw, RemarkSetsTheFlag) {
    // After 04 come x and y, both 00010, and the rest is the text.
    measure::StoreDocumentedMeasurement(&record, 0, "&#m040001000010Note");
    RecordingCanvas canvas;
    ASSERT_EQ(measure::DrawMeasurementOverlay(&record, record.displayImage, 0, 0, 1.0, &canvas), 0);
    EXPECT_EQ(record.measurementState, 1);
    EXPECT_EQ(canvas.texts, std::vector<std::string>{"Note"});
    // Replaces the remark in the same slot. The next drawing must take the flag back, so the flag
    // follows what was drawn last.
    StoreSpace();
    ASSERT_EQ(measure::DrawMeasurementOverlay(&record, record.displayImage, 0, 0, 1.0, &canvas), 0);
    EXPECT_EQ(record.measurementState, 0);
}

}  // namespace

namespace {

// The clipped walk visits exactly the full walk's pixels inside the area, with their steps.
TEST(LinePixelsWithin, SameAsTheFullWalkInsideTheArea) {
    struct Line {
        int x0, y0, x1, y1;
    };
    // Covers both directions, flat and steep lines, single points, lines along or across a border,
    // and lines that miss the area. (19, 9) to (20, 9) has just its first pixel inside.
    const Line lines[] = {
        {0, 0, 9, 3},       {9, 3, 0, 0},       {2, -7, 5, 30},     {30, 5, -7, 2},    {-20, -20, 40, 40}, {40, -20, -20, 40},
        {-5, 4, 25, 4},     {4, 25, 4, -5},     {3, 3, 3, 3},       {-50, 1, 50, 2},   {1, -50, 2, 50},    {12, 0, 12, 1},
        {-100, -37, 77, 9}, {-3, 100, 19, -60}, {19, 9, 19 + 1, 9}, {-9, -9, -1, -1},  {30, 30, 60, 61},   {0, 9, 19, 0},
    };
    // Both limits belong to the area, which makes it 20 by 10 pixels.
    const int left = 0, top = 0, right = 19, bottom = 9;
    for (const Line& l : lines) {
        SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << " -> " << l.x1 << "," << l.y1);
        std::vector<std::array<int, 3>> full, within;
        // The full walk, filtered to the area, is the reference. The step is recorded too, because
        // dotted lines choose their pixels by it.
        measure::ForEachLinePixel(l.x0, l.y0, l.x1, l.y1, [&](int x, int y, int step) {
            if (x >= left && x <= right && y >= top && y <= bottom) full.push_back({x, y, step});
        });
        measure::ForEachLinePixelWithin(l.x0, l.y0, l.x1, l.y1, left, top, right, bottom,
                                        [&](int x, int y, int step) { within.push_back({x, y, step}); });
        // Compares the order as well as the pixels, so the clipped walk must also run from the
        // first end to the second.
        EXPECT_EQ(within, full);
    }
}

// A line from far outside (the ends of a record's hip or space lines, zoomed) is not walked
// outside the area: the walk visits at most the area's pixels, whatever the ends; int ends at
// their extremes neither overflow nor lose the dots' phase.
TEST(LinePixelsWithin, FarEndsAreNotWalked) {
    // The first four lines are four thousand million steps or more in the full walk. The last one
    // is short enough, about 400,000 steps, to be compared with it below.
    const struct {
        int x0, y0, x1, y1;
    } lines[] = {{-2000000000, 3, 2000000000, 7},
                 {5, INT_MIN, 6, INT_MAX},
                 {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                 {INT_MAX, 0, INT_MIN, 9},
                 {-199998, -99999, 199998, 99999}};
    for (const auto& l : lines) {
        long visits = 0, outside = 0;
        measure::ForEachLinePixelWithin(l.x0, l.y0, l.x1, l.y1, 0, 0, 19, 9, [&](int x, int y, int) {
            ++visits;
            if (x < 0 || x > 19 || y < 0 || y > 9) ++outside;
        });
        // The area has 200 pixels. Counting the visits shows that the walk enters directly at the
        // area and does not pass over the outside.
        EXPECT_LE(visits, 20 * 10);
        EXPECT_EQ(outside, 0);
    }
    // The near part of the last line against the full walk.
    std::vector<std::array<int, 3>> full, within;
    measure::ForEachLinePixel(-199998, -99999, 199998, 99999, [&](int x, int y, int step) {
        if (x >= 0 && x <= 19 && y >= 0 && y <= 9) full.push_back({x, y, step});
    });
    measure::ForEachLinePixelWithin(-199998, -99999, 199998, 99999, 0, 0, 19, 9,
                                    [&](int x, int y, int step) { within.push_back({x, y, step}); });
    // Two empty lists would be equal too, so the line must be seen to cross the area.
    EXPECT_FALSE(full.empty());
    EXPECT_EQ(within, full);
}

}  // namespace

// A dotted line reaching far beyond the image burns the same dots into it as the full walk of
// the line does.
TEST_F(MeasurementOverlayDraw, FarOffDottedLinesBurnTheirDotsInsideTheImage) {
    // The far ends decide which pixels get a dot. The level line starts at x = 199998, so x = 398
    // is step 199600 and gets one, while x = 399 is step 199599 and does not. The other two run
    // diagonally and steeply upwards.
    const struct {
        int x0, y0, x1, y1;
    } lines[] = {{199998, 150, -99999, 150}, {-99999, -99999, 99999, 99999}, {37, 199998, 300, -199998}};
    for (const auto& l : lines) {
        // A new grey image for each line, so that the dots of the previous one do not count.
        MakeImage(400, 300);
        {
            // The block ends the canvas after Finish and before Pixels reads the image.
            measure::CairoImageCanvas canvas(record.displayImage);
            ASSERT_TRUE(canvas.Ready());
            canvas.SetPen(measure::OverlayCanvas::kDottedPen, 1, 0xFFFFFF);
            canvas.Line(l.x0, l.y0, l.x1, l.y1);
            canvas.Finish();
        }
        std::vector<std::uint8_t> expected(400 * 300, 128);
        // Builds the expected image from the full walk: even steps are white, odd steps and
        // everything off the line keep the 128 of the new image.
        measure::ForEachLinePixel(l.x0, l.y0, l.x1, l.y1, [&](int x, int y, int step) {
            if (x >= 0 && x < 400 && y >= 0 && y < 300 && step % 2 == 0) expected[static_cast<std::size_t>(y) * 400 + x] = 255;
        });
        EXPECT_EQ(Pixels(), expected) << l.x0 << "," << l.y0;
    }
}
