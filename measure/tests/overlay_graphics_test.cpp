// The graphic parts of the data overlay: orientation letters, ruler, cut lines, the line rules
// of the columns, and the burn-in of lines.
#include "measure/overlay_graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "imaging/image.h"
#include "measure/cairo_canvas.h"
#include "shell/settings_startup.h"

namespace {

// Records lines with their pen and texts with their colours; every character 8 pixels wide.
class GraphicsRecordingCanvas : public measure::OverlayCanvas {
public:
    // One line together with the pen that was in force when it was drawn. The pen is copied
    // because later SetPen calls change the canvas state.
    struct Stroke {
        int x0, y0, x1, y1;
        PenStyle style;
        int width;
        std::uint32_t colour;
    };
    // One text with its position, colours and background mode at the time of the call.
    struct Label {
        int x, y;
        std::string text;
        std::uint32_t colour, background;
        bool opaque;
    };
    // Only sets the state; Line() copies it into each stroke.
    void SetPen(PenStyle s, int w, std::uint32_t c) override { style = s, width = w, pen = c; }
    void Line(int x0, int y0, int x1, int y1) override { strokes.push_back({x0, y0, x1, y1, style, width, pen}); }
    void SetFont(const char*, int) override {}
    int FontHeight() override { return 12; }
    // Fixed sizes make the expected positions computable by hand: "HFS" is 3 * 8 = 24 wide and 12
    // high, whatever font was asked for.
    void TextExtent(const std::string& text, int* w, int* h) override {
        *w = 8 * static_cast<int>(text.size());
        *h = 12;
    }
    void SetTextColours(std::uint32_t t, std::uint32_t b, bool o) override { text = t, back = b, opaque = o; }
    void Text(int x, int y, const std::string& s) override { labels.push_back({x, y, s, text, back, opaque}); }
    // Texts are drawn in several copies of different colours, so picking the white ones gives each
    // text once, in drawing order.
    std::vector<std::string> WhiteTexts() const {
        std::vector<std::string> out;
        for (const Label& l : labels)
            if (l.colour == 0xFFFFFF) out.push_back(l.text);
        return out;
    }

    // Kept in call order; the tests address single strokes by index.
    std::vector<Stroke> strokes;
    std::vector<Label> labels;
    PenStyle style = kSolidPen;
    int width = 0;
    std::uint32_t pen = 0, text = 0, back = 0;
    bool opaque = false;
};

// A frame whose right edge keeps 4 pixels free and whose bottom also leaves one text row of 12:
// Frame(400, 300) has right 396 and bottom 284.
measure::DataOverlayFrame Frame(int w, int h) {
    measure::DataOverlayFrame f;
    f.width = w;
    f.height = h;
    f.linePitch = 12;
    f.left = 0;
    f.top = 0;
    f.right = w - 4;
    f.bottom = h - 12 - 4;
    return f;
}

class OverlayGraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The overlay and screen settings are globals. They are saved here and restored in
        // TearDown(), so that switches set by one test do not reach the next.
        saved = shell::Overlay;
        savedScreen = shell::Screen;
        // Starts from default settings, so each test turns on just the parts it is about.
        shell::Overlay = shell::OverlaySettings{};
        document::InitImageRecord(&record);
    }
    void TearDown() override {
        document::ReleaseImageRecord(&record);
        shell::Overlay = saved;
        shell::Screen = savedScreen;
    }
    ImageRecord record;
    shell::OverlaySettings saved;
    shell::ScreenSettings savedScreen;
};

TEST(OverlayGraphicsMath, TransformAndLetters) {
    double x = 0, y = 0, z = 0;
    // The nine numbers are a matrix given row by row, followed by the point (1, 0, -1): 1 - 3, 4 -
    // 6 and 7 - 9 all give -2. Read by columns, the first result would be 1 - 7 = -6.
    measure::TransformPoint3x3(1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 0, -1, &x, &y, &z);
    EXPECT_DOUBLE_EQ(x, -2);
    EXPECT_DOUBLE_EQ(y, -2);
    EXPECT_DOUBLE_EQ(z, -2);
    // Letters come in order of falling magnitude, the sign choosing L or R for x, P or A for y and
    // H or F for z; (-0.8, 0.5, 0.3) gives RPH. A tie ends the text at that point: (0.2, -0.9,
    // 0.2) keeps its A, while (0.6, -0.6, 0.5) ties at the largest and gives nothing. Components
    // close to zero give no letter.
    const struct {
        double x, y, z;
        const char* letters;
    } cases[] = {{0, 1, 0, "P"},        {0, 0, -1, "F"},          {0.7071, 0.7071, 0, ""}, {-0.8, 0.5, 0.3, "RPH"},
                 {1, 0, 0, "L"},        {0, -1, 0, "A"},          {0.00005, 0, 0, ""},     {0.6, -0.6, 0.5, ""},
                 {0.2, -0.9, 0.2, "A"}, {-0.5, 0.3, -0.2, "RPF"}};
    for (const auto& c : cases) EXPECT_EQ(measure::OrientationLetters(c.x, c.y, c.z), c.letters) << c.x << c.y << c.z;
}

TEST_F(OverlayGraphicsTest, OrientationLettersAtRightMiddleAndBottomCentre) {
    const auto f = Frame(400, 300);  // right 396, bottom 284: middle 284 - 142 = 142, centre 198
    // The first part goes to the right edge, right-aligned, so its x depends on its width: 396 -
    // 24 - 1 = 371 for "HFS". The second part is centred at the bottom, 198 - 4 = 194 for one
    // letter. A text without a backslash counts as first part only.
    const struct {
        const char* name;
        const char* orientation;
        std::vector<double> cosines;
        std::vector<std::string> texts;
        std::vector<std::pair<int, int>> places;  // white copies
    } cases[] = {
        {"L\\P", "L\\P", {}, {"L", "P"}, {{396 - 8 - 1, 143}, {198 - 4, 285}}},
        {"no backslash", "HFS", {}, {"HFS"}, {{396 - 24 - 1, 143}}},
        {"empty first part", "\\P", {}, {"P"}, {{198 - 4, 285}}},
        {"cosines", "", {0, 1, 0, 0, 0, -1}, {"P", "F"}, {{396 - 8 - 1, 143}, {198 - 4, 285}}},
        {"equal components", "", {0.7071, 0.7071, 0, 0, 0, -1}, {"F"}, {{198 - 4, 285}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        measure::OverlayGeometry g;
        g.patientOrientation = c.orientation;
        // The cosines are used where the orientation text is empty: the first three values give
        // the right-hand letters and the last three those at the bottom. In the tie case the first
        // triple yields no letter, so only the bottom F is drawn.
        if (!c.cosines.empty()) {
            g.hasOrientation = true;
            std::copy(c.cosines.begin(), c.cosines.end(), g.orientation);
        }
        GraphicsRecordingCanvas canvas;
        measure::DrawOverlayOrientation(&canvas, f, g);
        std::vector<std::pair<int, int>> places;
        for (const auto& l : canvas.labels)
            if (l.colour == 0xFFFFFF) places.push_back({l.x, l.y});
        EXPECT_EQ(canvas.WhiteTexts(), c.texts);
        EXPECT_EQ(places, c.places);
    }
}

TEST_F(OverlayGraphicsTest, OrientationOnlyForCtMrAndMammography) {
    shell::Overlay.orient = 1;
    measure::OverlayGeometry g;
    g.patientOrientation = "L\\P";
    // The modality is compared without regard to case, as "mr" shows. The CR case also shows that
    // no other part of the graphics adds labels under these settings.
    for (const auto& [modality, drawn] : {std::pair{"CT", true}, {"mr", true}, {"MG", true}, {"CR", false}}) {
        g.modality = modality;
        GraphicsRecordingCanvas canvas;
        measure::DrawOverlayGraphics(&record, &canvas, Frame(400, 300), g, {});
        EXPECT_EQ(!canvas.labels.empty(), drawn) << modality;
    }
}

TEST_F(OverlayGraphicsTest, RulerOfFiveCentimetres) {
    GraphicsRecordingCanvas canvas;
    // The ruler is 500 pixels long for 50 mm, so a pixel size of 100 stands for 0.1 mm per pixel.
    measure::DrawOverlayRuler(&canvas, Frame(1000, 1000), 100.0, {});
    // 4 passes of spine, two end ticks and nine ticks.
    ASSERT_EQ(canvas.strokes.size(), 48u);
    // The spine stands three character widths left of the image edge, at 976, and is centred in
    // height: half of 1000 less half of the 500 pixel length, 250.
    const int X = 1000 - 3 * 8, T = 500 - 250;
    const auto& spine = canvas.strokes[0];
    EXPECT_EQ((std::vector<int>{spine.x0, spine.y0, spine.x1, spine.y1}), (std::vector<int>{X, T, X, T + 500}));
    EXPECT_EQ(spine.width, 2);
    EXPECT_EQ(spine.colour, 0u);
    EXPECT_EQ(canvas.strokes[1].x1, X - 40);  // long end tick of 4 mm
    // Within a pass the order is spine, two end ticks, then the inner ticks, so the inner ones
    // start at index 3. They lie 5 mm or 50 pixels apart; odd ones are 2 mm long and even ones, at
    // full centimetres, 4 mm.
    for (int k = 1; k <= 9; ++k) {
        const auto& tick = canvas.strokes[2 + k];
        EXPECT_EQ(tick.y0, T + 50 * k);
        EXPECT_EQ(tick.x1, X - (k % 2 ? 20 : 40));
    }
    // The passes: (X, T), (X - 2, T), (X, T + 2) black, (X - 1, T + 1) white.
    const std::vector<std::pair<int, int>> starts = {{X, T}, {X - 2, T}, {X, T + 2}, {X - 1, T + 1}};
    // Each pass has 12 strokes, so 12 * p is the spine of pass p. The white pass must come last,
    // or the black ones would cover it.
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(canvas.strokes[12 * p].x0, starts[p].first);
        EXPECT_EQ(canvas.strokes[12 * p].y0, starts[p].second);
        EXPECT_EQ(canvas.strokes[12 * p].colour, p == 3 ? 0xFFFFFFu : 0u);
    }

    // Zoomed and moved: every point maps through the zoom and origin.
    GraphicsRecordingCanvas zoomed;
    measure::OverlayView view;
    view.zoom = 0.5;
    view.originX = 100;
    view.originY = 200;
    measure::DrawOverlayRuler(&zoomed, Frame(1000, 1000), 100.0, view);
    // The origin is subtracted before the zoom is applied: 0.5 * (976 - 100) = 438, and below 0.5
    // * (750 - 200) = 275.
    EXPECT_EQ(zoomed.strokes[0].x0, static_cast<int>(0.5 * (X - 100)));
    EXPECT_EQ(zoomed.strokes[0].y1, static_cast<int>(0.5 * (T + 500 - 200)));
}

TEST_F(OverlayGraphicsTest, NoRulerWhenItDoesNotFitOrTheSizeIsUnknown) {
    // The ruler is left out whole instead of being shortened. A tiny pixel size would ask for an
    // enormous pixel length, and zero or a negative one gives no usable length at all.
    const struct {
        const char* name;
        int w, h;
        double pixelSize;
    } cases[] = {{"480 rows", 1000, 480, 100.0},     {"510 rows", 1000, 510, 100.0}, {"500 columns", 500, 1000, 100.0},
                 {"no pixel size", 1000, 1000, 0.0}, {"tiny pixel size", 1000, 1000, 1e-12},
                 {"negative", 1000, 1000, -5.0}};
    for (const auto& c : cases) {
        GraphicsRecordingCanvas canvas;
        measure::DrawOverlayRuler(&canvas, Frame(c.w, c.h), c.pixelSize, {});
        EXPECT_TRUE(canvas.strokes.empty()) << c.name;
    }
    GraphicsRecordingCanvas fits;
    // The smallest frame that still takes the ruler: one column more than the refused 500 and one
    // row more than the refused 510.
    measure::DrawOverlayRuler(&fits, Frame(501, 511), 100.0, {});
    EXPECT_FALSE(fits.strokes.empty());
}

// An axial localiser: rows along x, columns along y, 1 mm pixels, 100 x 200 pixels.
measure::OverlayGeometry Localiser() {
    measure::OverlayGeometry g;
    g.hasOrientation = true;
    const double o[6] = {1, 0, 0, 0, 1, 0};
    std::copy(o, o + 6, g.orientation);
    // Rows and columns differ, so mixing them up in a rotated or mirrored projection changes the
    // expected corners.
    g.rows = 200;
    g.columns = 100;
    g.spacing = 1.0;
    return g;
}

TEST_F(OverlayGraphicsTest, ProjectionPerRotationAndMirror) {
    // A slice from (10, 20) along x for 30 mm and along y for 40 mm.
    const double slice[kSliceGeometryValues] = {10, 20, 0, 1, 0, 0, 0, 1, 0, 30, 40};
    // A slice is its origin, the row direction, the column direction and the two lengths. The
    // corners run round the rectangle: origin, end of the row, opposite corner, end of the column.
    // With a rotation of 90 the origin (10, 20) becomes (200 - 20, 10) = (180, 10).
    const struct {
        int rotation;
        bool vertical, horizontal;
        int corners[4][2];
    } cases[] = {
        {0, false, false, {{10, 20}, {40, 20}, {40, 60}, {10, 60}}},
        {90, false, false, {{180, 10}, {180, 40}, {140, 40}, {140, 10}}},     // (Rows - y, x)
        {180, false, false, {{89, 179}, {59, 179}, {59, 139}, {89, 139}}},    // (Columns - x - 1, Rows - y - 1)
        {270, false, false, {{20, 90}, {20, 60}, {60, 60}, {60, 90}}},        // (y, Columns - x)
        {0, true, false, {{10, 179}, {40, 179}, {40, 139}, {10, 139}}},       // y -> Rows - y - 1
        {0, false, true, {{89, 20}, {59, 20}, {59, 60}, {89, 60}}},           // x -> Columns - x - 1
    };
    for (const auto& c : cases) {
        int corners[4][2];
        measure::ProjectSliceCorners(slice, Localiser(), c.rotation, c.vertical, c.horizontal, corners);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(corners[k][0], c.corners[k][0]) << c.rotation << c.vertical << c.horizontal << " corner " << k;
            EXPECT_EQ(corners[k][1], c.corners[k][1]) << c.rotation << c.vertical << c.horizontal << " corner " << k;
        }
    }
    // Spacing and position: 0.5 mm pixels from an image at (5, 10, 0); far points are clamped.
    auto g = Localiser();
    // The image position is subtracted first and the rest divided by the spacing: (10 - 5) / 0.5 =
    // 10 and (20 - 10) / 0.5 = 20.
    g.spacing = 0.5;
    g.position[0] = 5;
    g.position[1] = 10;
    int corners[4][2];
    measure::ProjectSliceCorners(slice, g, 0, false, false, corners);
    EXPECT_EQ(corners[0][0], 10);
    EXPECT_EQ(corners[0][1], 20);
    // NaN needs its own case because comparisons such as spacing <= 0 are false for it. With 1.0
    // in its place the opposite corner is (10 + 30, 20 + 40).
    for (double bad : {0.0, -2.0, std::nan("")}) {  // an unusable spacing counts as 1.0
        g.spacing = bad;
        g.position[0] = g.position[1] = 0;
        measure::ProjectSliceCorners(slice, g, 0, false, false, corners);
        EXPECT_EQ(corners[2][0], 40) << bad;
        EXPECT_EQ(corners[2][1], 60) << bad;
    }
    // Converting a double beyond the range of int is undefined in C++, so the limit of 1000000 has
    // to be applied before the conversion.
    const double far[kSliceGeometryValues] = {1e300, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1};
    measure::ProjectSliceCorners(far, Localiser(), 0, false, false, corners);
    EXPECT_EQ(corners[0][0], 1000000);
}

// Fixture with a series of four parallel slices cut across the localiser. Tests choose the current
// slice by linking a second document whose current page is its index, and Draw() records what the
// cut line drawing puts on a fresh canvas.
class CutLinesTest : public OverlayGraphicsTest {
protected:
    void SetUp() override {
        // Must come first: it initialises the record and resets the overlay settings, which would
        // wipe out the values set below.
        OverlayGraphicsTest::SetUp();
        record.dicomSeries = 1;
        record.seriesSliceCount = 4;
        for (int k = 0; k < 4; ++k) {
            // Coronal slices seen from above: flat lines across the localiser at y = 40 + 30 k.
            const double s[kSliceGeometryValues] = {10, 40.0 + 30 * k, 0, 1, 0, 0, 0, 0, 1, 60, 100};
            std::copy(s, s + kSliceGeometryValues, record.sliceGeometry[k]);
            // The numbers start at 1 and supply the label texts, so the slice at index 1 is
            // labelled "2".
            record.secondOrderingNumbers[k] = static_cast<std::int16_t>(k + 1);
        }
        shell::Screen.aktslice = 0;
        shell::Overlay.cut = 1;
    }
    void TearDown() override {
        // The linked series is a local of the test and already destroyed here, so the pointer is
        // dropped before the base class releases the record.
        record.firstLinkedDocument = nullptr;
        OverlayGraphicsTest::TearDown();
    }
    GraphicsRecordingCanvas Draw() {
        GraphicsRecordingCanvas canvas;
        measure::DrawOverlayCutLines(&record, &canvas, Frame(100, 200), Localiser(), {});
        return canvas;
    }
};

TEST_F(CutLinesTest, OtherSlicesDottedCurrentSolid) {
    CKolvan32Doc series;
    // The page is an index from 0: page 1 is the slice at y = 40 + 30 = 70.
    series.record.currentPage = 1;
    record.firstLinkedDocument = &series;
    auto canvas = Draw();
    // Four slices with four strokes each, as every side of the rectangle is drawn even when it is
    // flat.
    ASSERT_EQ(canvas.strokes.size(), 16u);
    // Others from the last down, dotted white 1; then the current one solid white 2.
    EXPECT_EQ(canvas.strokes[0].y0, 40 + 90);
    EXPECT_EQ(canvas.strokes[0].style, measure::OverlayCanvas::kDottedPen);
    EXPECT_EQ(canvas.strokes[0].width, 1);
    // The current slice comes after the three others, 3 * 4 = 12 strokes in, so that its thicker
    // line lies on top of them.
    EXPECT_EQ(canvas.strokes[12].style, measure::OverlayCanvas::kSolidPen);
    EXPECT_EQ(canvas.strokes[12].width, 2);
    EXPECT_EQ(canvas.strokes[12].y0, 70);
    // Labels: even indices (slices 3 and 1) white on black, then the current one black on white.
    ASSERT_EQ(canvas.labels.size(), 3u);
    EXPECT_EQ(canvas.labels[0].text, "3");
    EXPECT_EQ(canvas.labels[1].text, "1");
    EXPECT_EQ(canvas.labels[0].colour, 0xFFFFFFu);
    EXPECT_TRUE(canvas.labels[0].opaque);
    EXPECT_EQ(canvas.labels[2].text, "2");
    EXPECT_EQ(canvas.labels[2].colour, 0u);
    EXPECT_EQ(canvas.labels[2].background, 0xFFFFFFu);

    // With this setting only the current slice remains: four strokes and its own label.
    shell::Screen.aktslice = 1;
    canvas = Draw();
    EXPECT_EQ(canvas.strokes.size(), 4u);
    ASSERT_EQ(canvas.labels.size(), 1u);
    EXPECT_EQ(canvas.labels[0].text, "2");
}

TEST_F(CutLinesTest, CurrentSliceOutsideTheTableCountsAsNone) {
    // One below the table, the first index past the four slices, and far outside. In each case all
    // slices are drawn as others, and none is skipped or drawn solid.
    for (int page : {-1, 4, 5000}) {
        CKolvan32Doc series;
        series.record.currentPage = page;
        record.firstLinkedDocument = &series;
        auto canvas = Draw();
        EXPECT_EQ(canvas.strokes.size(), 16u) << page;
        for (const auto& s : canvas.strokes) EXPECT_EQ(s.style, measure::OverlayCanvas::kDottedPen);
    }
    record.firstLinkedDocument = nullptr;
    record.seriesSliceCount = 100000;  // more than the table holds: at most 1024 slices
    auto canvas = Draw();
    // The count is limited to the table size, so the loop does not read past sliceGeometry.
    // Without a linked document no slice is current, and each one in range gives its four strokes.
    EXPECT_EQ(canvas.strokes.size(), 4u * kSliceCount);
    record.seriesSliceCount = 0;
    EXPECT_TRUE(Draw().strokes.empty());
    record.seriesSliceCount = 4;
    // The slice count is valid again here, so the missing lines come from the series flag alone.
    record.dicomSeries = 0;
    EXPECT_TRUE(Draw().strokes.empty());
}

TEST_F(CutLinesTest, FlatAndSteepLabels) {
    // Flat line from x 10 to 70 at y 40: more room on the right (100 - 70 >= 10): left-aligned
    // just right of x 70, centred on y.
    record.seriesSliceCount = 1;
    auto canvas = Draw();
    ASSERT_EQ(canvas.labels.size(), 1u);
    // The gap to the line's end is 2 pixels: 70 + 2. The 12 high text is moved up by half its
    // height.
    EXPECT_EQ(canvas.labels[0].x, 72);
    EXPECT_EQ(canvas.labels[0].y, 40 - 6);
    // Flat from x 30 to 90: room on the left is larger: right-aligned before x 30.
    record.sliceGeometry[0][0] = 30;
    canvas = Draw();
    EXPECT_EQ(canvas.labels[0].x, 30 - 2 - 8);
    // A steep line (sagittal slice, from y 20 down to y 120 at x 50): below has more room.
    const double steep[kSliceGeometryValues] = {50, 20, 0, 0, 1, 0, 0, 0, 1, 100, 50};
    std::copy(steep, steep + kSliceGeometryValues, record.sliceGeometry[0]);
    canvas = Draw();
    // On a steep line the label is centred across it and placed 2 pixels past the end with more
    // room: 80 rows are left below y = 120, but only 20 above y = 20.
    EXPECT_EQ(canvas.labels[0].x, 50 - 4);
    EXPECT_EQ(canvas.labels[0].y, 122);
    // Near the bottom: above the upper end, kept inside the width.
    record.sliceGeometry[0][1] = 150;
    record.sliceGeometry[0][9] = 45;
    record.sliceGeometry[0][0] = 1;
    canvas = Draw();
    EXPECT_EQ(canvas.labels[0].y, 150 - 2 - 12);
    EXPECT_EQ(canvas.labels[0].x, 4);
}

TEST_F(OverlayGraphicsTest, LinesBurntIntoEightAndTwentyFourBits) {
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        imaging::ImageHandle image = 0;
        imaging::CreateImage(1000, 1000, bits, &image);
        // With a grey palette the byte values of the 8 bit image are grey levels, so both depths
        // can be counted in the same way.
        if (bits == 8) imaging::SetGreyPalette(image);
        imaging::ImageBits b;
        imaging::GetImageBits(image, &b);
        // Fills every pixel with a middle grey, which neither ruler colour uses, so any changed
        // byte can be told from the background.
        for (int y = 0; y < b.height; ++y) std::memset(b.Row(y), 128, static_cast<std::size_t>(b.width) * (bits / 8));
        {
            measure::CairoImageCanvas canvas(image);
            // The ruler's distance from the right edge depends on the character width, so a font
            // is chosen before drawing.
            canvas.SetFont("Arial", 12);
            measure::DrawOverlayRuler(&canvas, Frame(1000, 1000), 100.0, {});
            // Finish() and the end of the block complete the drawing before the bits are read
            // again for counting.
            canvas.Finish();
        }
        int black = 0, white = 0, other = 0;
        imaging::GetImageBits(image, &b);
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width * (bits / 8); ++x) {
                // Counts bytes, not pixels: in 24 bits each pixel adds three, one for each colour
                // channel.
                const int p = b.Row(y)[x];
                if (p == 0) ++black;
                else if (p == 255) ++white;
                else if (p != 128) ++other;
            }
        EXPECT_GT(black, 500);
        EXPECT_GT(white, 500);
        // No blended values are allowed; smoothed line edges would leave greys between 0, 128 and
        // 255.
        EXPECT_EQ(other, 0);
        imaging::DeleteImage(image);
    }
}


TEST_F(OverlayGraphicsTest, ColumnLineRules) {
    // The name is switched on but has no entry in the texts below, which is the case that must
    // still take up its row.
    shell::Overlay.name = shell::Overlay.patid = shell::Overlay.slice = shell::Overlay.noTilt = 1;
    shell::Overlay.contrast = shell::Overlay.mas = shell::Overlay.wincw = shell::Overlay.lgm = 1;
    measure::OverlayTexts texts = {{"patid", {"4711"}},          {"slice", {"Image from x"}},
                                   {"no_tilt", {"S#1I#2"}},      {"mas", {"5mAs"}},
                                   {"contrast", {"50ml", "+C"}}, {"wincw", {"L: 40", "W: 400"}},
                                   {"lgm", {"S200"}}};
    auto f = Frame(400, 300);
    // The columns start at x = 50, while the flag sends the slice line to the target's own left
    // edge; without it that line would be at 51 like its neighbours.
    f.left = 50;
    f.sliceAtTargetLeft = true;
    GraphicsRecordingCanvas canvas;
    measure::DrawDataOverlayColumns(&canvas, f, texts);
    std::vector<std::tuple<std::string, int, int>> white;
    for (const auto& l : canvas.labels)
        if (l.colour == 0xFFFFFF && !l.text.empty()) white.emplace_back(l.text, l.x, l.y);
    // The left column runs down from the top in steps of 12, and so does the upper right one. The
    // lower right column grows upwards from 284, so "W: 400" stands above "L: 40" at 272 and
    // "S200" above both at 260. The order of the entries is the drawing order.
    const std::vector<std::tuple<std::string, int, int>> expected = {
        {"4711", 51, 12 + 1},                // the empty name kept the first row
        {"Image from x", 1, 24 + 1},         // the video line at x = 0 of the target
        {"S#1I#2", 51, 36 + 1},
        {"5mAs", 396 - 32 - 1, 1},
        {"50ml", 396 - 32 - 1, 12 + 1},
        {"+C", 396 - 16 - 8, 12 + 24 + 1},  // centred under the volume, two rows lower
        {"L: 40", 396 - 40 - 1, 284 + 1},
        {"W: 400", 396 - 48 - 1, 284 - 12 + 1},
        {"S200", 396 - 32 - 1, 284 - 24 + 1},
    };
    EXPECT_EQ(white, expected);
    // The empty name is still drawn (as nothing) in its place.
    EXPECT_TRUE(std::any_of(canvas.labels.begin(), canvas.labels.end(),
                            [](const auto& l) { return l.text.empty() && l.y == 1; }));
}

}  // namespace
