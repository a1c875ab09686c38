// The page annotation renderer: the field loop and item table, colours and widths, texts,
// circles, polygons, marker pictures turned and mirrored, and the burn-in into 8- and 24-bit
// images. Paths are drawn on small RGB32 buffers and checked on whole-pixel edges.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text_utils.h"
#include "document/image_record.h"
#include "imaging/image.h"
#include "measure/overlays.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace {

// Paths go to an RGB32 buffer (black); texts and font changes are recorded.
class AnnotationCanvas : public measure::OverlayCanvas {
public:
    struct TextCall {
        int x, y;
        std::string text;
        std::uint32_t colour, background;
        bool opaque;
        int font;
    };
    // The buffer starts as opaque black. Pixel and Count mask off the top byte, so the tests
    // compare plain 0x00RRGGBB values whatever cairo leaves in the unused byte.
    AnnotationCanvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0xFF000000u) {}
    std::uint32_t Pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
    int Count(std::uint32_t rgb) const {
        int n = 0;
        for (std::uint32_t p : pixels) n += (p & 0xFFFFFF) == rgb;
        return n;
    }

    void SetPen(PenStyle, int, std::uint32_t) override {}
    void Line(int, int, int, int) override {}
    void SetFont(const char* face, int h) override {
        EXPECT_STREQ(face, "Arial");
        font = h;
        fonts.push_back(h);
    }
    // Made-up metrics keep the expected positions independent of installed fonts: a 72-pixel font
    // gives a line height of 76.
    int FontHeight() override { return font + 4; }
    void TextExtent(const std::string& t, int* w, int* h) override {
        *w = 6 * static_cast<int>(t.size());
        *h = font + 4;
    }
    void SetTextColours(std::uint32_t t, std::uint32_t b, bool o) override {
        colour = t;
        background = b;
        opaque = o;
    }
    // Each call is stored with the colours and font in force at that moment, so a later change of
    // either does not alter what was recorded.
    void Text(int x, int y, const std::string& t) override { texts.push_back({x, y, t, colour, background, opaque, font}); }
    // The surface works directly on the vector's memory, four bytes per pixel without row padding.
    // The vector must therefore keep its size and place until EndCairo.
    cairo_t* BeginCairo() override {
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24,
                                                      width, height, width * 4);
        cr = cairo_create(surface);
        return cr;
    }
    // The context goes before the surface it draws on. After this the pixels can be read from the
    // vector.
    void EndCairo() override {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        cr = nullptr;
    }
    // Saves and restores are counted, so a test can tell one pair round the whole drawing from one
    // pair per text item.
    void SaveFont() override {
        saved = font;
        ++saves;
    }
    void RestoreFont() override {
        font = saved;
        ++restores;
    }

    int width, height;
    std::vector<std::uint32_t> pixels;
    std::vector<TextCall> texts;
    std::vector<int> fonts;
    int font = 13, saved = 0, saves = 0, restores = 0;
    std::uint32_t colour = 0, background = 0;
    bool opaque = false;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
};

// Gives each test a fresh record and known global settings. The overlay switch, operating mode,
// style, language code and program folder are process-wide, so TearDown puts them back for the
// tests that follow.
class AnnotationOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        document::InitImageRecord(&record);
        savedActive = shell::MeasurementOverlayActive;
        savedMode = shell::OperatingMode;
        savedStyle = shell::AnnotationStyle;
        savedProgram = platform::ProgramFolder();
        // The code is a character buffer that is overwritten in place below, so its text has to be
        // copied; a saved pointer would show the new text.
        std::snprintf(savedLanguage, sizeof savedLanguage, "%s", shell::LanguageCode);
        shell::MeasurementOverlayActive = 1;
        shell::OperatingMode = shell::kModeXray;
        shell::AnnotationStyle = {};
        shell::AnnotationStyle.fillR = -1;  // the items' own colours
        std::snprintf(shell::LanguageCode, sizeof shell::LanguageCode, "%s", "_en");
        platform::SetProgramFolder(root.Path());
        // Marks the image as loaded; in the mode set above, a 0 here makes the renderer return -1,
        // as Gates shows.
        record.keysRead = 1;
    }
    void TearDown() override {
        shell::MeasurementOverlayActive = savedActive;
        shell::OperatingMode = savedMode;
        shell::AnnotationStyle = savedStyle;
        platform::SetProgramFolder(savedProgram);
        std::snprintf(shell::LanguageCode, sizeof shell::LanguageCode, "%s", savedLanguage);
        document::ReleaseImageRecord(&record);
    }
    void Set(const std::string& text) { std::snprintf(record.pageAnnotation, sizeof record.pageAnnotation, "%s", text.c_str()); }
    // Image handle 0 together with a canvas draws on the canvas. The burn-in tests do the reverse
    // and pass an image with a null canvas.
    int Draw(AnnotationCanvas* canvas, double zoom = 1.0, int ox = 0, int oy = 0) {
        return measure::DrawAnnotationOverlay(&record, 0, ox, oy, zoom, canvas);
    }
    // A picture of w × h whose pixel k (row-major) has the colour Colour(k).
    void WritePicture(const std::string& name, int w, int h) {
        // The file name ends in the language code that SetUp sets, "-_en", and the folder lies
        // below the temporary program folder. The renderer finds the picture only while both
        // agree.
        std::filesystem::create_directories(root.Path() + "/res/img");
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
        // Cairo gives the stride in bytes and may pad rows, so the row step in 32-bit pixels is
        // taken from it and not from w.
        const int stride = cairo_image_surface_get_stride(s) / 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) data[y * stride + x] = 0xFF000000u | Colour(y * w + x);
        // The pixels were written behind cairo's back; it has to be told before it reads the
        // surface for the PNG.
        cairo_surface_mark_dirty(s);
        ASSERT_EQ(cairo_surface_write_to_png(s, (root.Path() + "/res/img/" + name + "-_en.png").c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }
    // The picture's filtering may round a component by one.
    static bool Near(std::uint32_t a, std::uint32_t b) {
        // Compares red, green and blue separately and ignores the top byte. The tolerance of 2
        // stays far below the step between neighbouring picture pixels, which is 25 in red and 20
        // in blue.
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
        return true;
    }
    // Gives each pixel number its own colour: k = 0 has red 40 and blue 200, k = 7 has red 215 and
    // blue 60. With the pictures used here, of at most 8 pixels, both components stay within a
    // byte.
    static std::uint32_t Colour(int k) { return (static_cast<std::uint32_t>(40 + 25 * k) << 16) | 0x00A000u | static_cast<std::uint32_t>(200 - 20 * k); }

    kvtest::TempFolder root;
    ImageRecord record;
    int savedActive = 0, savedMode = 0;
    shell::AnnotationStyleSettings savedStyle;
    std::string savedProgram;
    char savedLanguage[shell::kLanguageCodeSize] = {};
};

TEST_F(AnnotationOverlay, Gates) {
    // Each case changes the drawable state in one respect, or clears keysRead and picks a mode.
    // The last two show that the scanner mode and the registration sub-mode draw even when the
    // image is not loaded.
    const struct {
        const char* name;
        std::function<void(ImageRecord*)> change;
        int result;
    } cases[] = {
        {"drawn", [](ImageRecord*) {}, 0},
        {"empty text", [](ImageRecord* r) { r->pageAnnotation[0] = '\0'; }, -1},
        {"overlay off", [](ImageRecord*) { shell::MeasurementOverlayActive = 0; }, -1},
        {"overlay-off flag", [](ImageRecord* r) { r->companionImage = 1; }, -1},
        {"image not loaded", [](ImageRecord* r) { r->keysRead = 0; }, -1},
        {"image not loaded, series mode 8", [](ImageRecord* r) { r->keysRead = 0; shell::OperatingMode = shell::kModeScanner; }, 0},
        {"image not loaded, mode 3/2", [](ImageRecord* r) { r->keysRead = 0; shell::OperatingSubMode = shell::kSubModeRegistrationTool; }, 0},
    };
    // The fixture does not save the sub-mode, so this test does. The loop uses EXPECT and not
    // ASSERT, so a failed case still reaches the line that restores it.
    const int savedSub = shell::OperatingSubMode;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The changes act on globals and on the shared record, so every field a case may touch is
        // set again before the next one.
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = shell::kSubModeStoeFiles;
        shell::MeasurementOverlayActive = 1;
        record.keysRead = 1;
        record.companionImage = 0;
        Set("&line;~10;~50;~90;~50;x;255;0;0");
        c.change(&record);
        AnnotationCanvas canvas(100, 100);
        EXPECT_EQ(Draw(&canvas), c.result);
        // The return value and the pixels must agree: red appears exactly when the result is 0.
        EXPECT_EQ(canvas.Count(0xFF0000) > 0, c.result == 0);
    }
    shell::OperatingSubMode = savedSub;
}

TEST_F(AnnotationOverlay, LineOnWholePixelEdges) {
    // Width 3 × contour width 2.0 = 6 about y 50, butt caps: rows 47-52, columns 10-89.
    shell::AnnotationStyle.contourWidth = 2.0;
    Set("&line;~10;~50;~90;~50;x;255;0;0");
    AnnotationCanvas canvas(100, 100);
    ASSERT_EQ(Draw(&canvas), 0);
    // Checks the whole buffer, so paint outside the line fails as well. ASSERT stops at the first
    // wrong pixel instead of reporting thousands.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(canvas.Pixel(x, y), (y >= 47 && y <= 52 && x >= 10 && x <= 89) ? 0xFF0000u : 0u) << x << "," << y;
    // Contour width 0: 6.0 as well; 1.0 gives 3 pixels; zoom and origin move it.
    shell::AnnotationStyle.contourWidth = 1.0;
    AnnotationCanvas thin(100, 100);
    ASSERT_EQ(Draw(&thin, 2.0, 5, 30), 0);  // y (50-30)*2 = 40, width 6 device pixels
    EXPECT_EQ(thin.Pixel(20, 37), 0xFF0000u);
    EXPECT_EQ(thin.Pixel(20, 42), 0xFF0000u);
    EXPECT_EQ(thin.Pixel(20, 36), 0u);
    EXPECT_EQ(thin.Pixel(20, 43), 0u);
    // The left end moves with the origin and the zoom: (10 - 5) * 2 = 10, so column 9 is still
    // black. The right end, (90 - 5) * 2 = 170, lies beyond the canvas.
    EXPECT_EQ(thin.Pixel(9, 40), 0u);
    EXPECT_EQ(thin.Pixel(10, 40), 0xFF0000u);
}

TEST_F(AnnotationOverlay, FieldLoopTable) {
    const std::uint32_t red = 0xFF0000;
    // The cases cover upper and lower case, several names that draw the same line, text before the
    // first item, and unknown items whose fields are skipped until the next known name. A known
    // name without its fields draws no line but is no error.
    const struct {
        const char* text;
        bool drawn;
    } cases[] = {
        {"&LINE;~10;~50;~90;~50;x;255;0;0", true},
        {"&Strecke;~10;~50;~90;~50;x;255;0;0", true},
        {"&winkel2;~10;~50;~90;~50;x;255;0;0", true},
        {"&sl_fk1_fk2;~10;~50;~90;~50;x;255;0;0", true},
        {"&line1;~10;~50;~90;~50;x;255;0;0", false},  // no item: its fields are passed over
        {"junk;other;&line;~10;~50;~90;~50;x;255;0;0", true},
        {"&line", false},
        {"&line;", false},
        {"&foo;~1;&line;~10;~50;~90;~50;x;255;0;0;", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Set(c.text);
        AnnotationCanvas canvas(100, 100);
        ASSERT_EQ(Draw(&canvas), 0);
        // The point (50, 50) is the middle of the line in each drawn case, so one pixel tells
        // whether the item was recognised.
        EXPECT_EQ(canvas.Pixel(50, 50) == red, c.drawn);
    }
    // Parameters missing at the end read as empty fields: colour 0 draws black on black.
    Set("&line;~10;~50;~90;~50");
    AnnotationCanvas canvas(100, 100);
    EXPECT_EQ(Draw(&canvas), 0);
}

TEST_F(AnnotationOverlay, FillColourWinsUnlessNegative) {
    shell::AnnotationStyle = {};  // fill 255, 255, 255: set
    Set("&line;~10;~50;~90;~50;x;255;0;0");
    AnnotationCanvas white(100, 100);
    ASSERT_EQ(Draw(&white), 0);
    EXPECT_EQ(white.Pixel(50, 50), 0xFFFFFFu);
    // One negative component is enough to drop the whole fill colour: red and blue are still 255
    // here, yet the item's own red comes back.
    shell::AnnotationStyle.fillG = -1;
    AnnotationCanvas red(100, 100);
    ASSERT_EQ(Draw(&red), 0);
    EXPECT_EQ(red.Pixel(50, 50), 0xFF0000u);
}

TEST_F(AnnotationOverlay, TextFontsColoursAndLines) {
    // The literal is split after \xFE because a hex escape takes in every hex digit that follows;
    // "\xFEb" would be read as one escape. The same holds for the "c" and for the digits after
    // \xB0 in the marker tests.
    Set("&textfeld;~20;~30;1;one;x;0;0;255;&TEXT;~5;~6;10;a\xFE" "b\xFF\xFE" "c;x;1;2;3");
    shell::AnnotationStyle.strokeR = 0;  // stroke 0, 0, 0: set, so the background is opaque black
    AnnotationCanvas canvas(100, 100);
    canvas.font = 13;
    ASSERT_EQ(Draw(&canvas, 2.0, 0, 10), 0);
    // Size 1 at zoom 2: trunc(7.2) = 7, raised to 10; size 10 at zoom 2: 72.
    EXPECT_EQ(canvas.fonts, (std::vector<int>{10, 72}));
    ASSERT_EQ(canvas.texts.size(), 4u);
    EXPECT_EQ(canvas.texts[0].text, "one");
    // The origin (0, 10) is subtracted before the zoom: x = 20 * 2 = 40 and y = (30 - 10) * 2 =
    // 40.
    EXPECT_EQ(canvas.texts[0].x, 40);
    EXPECT_EQ(canvas.texts[0].y, 40);
    // Text colours hold red in the lowest byte, so the item's 0;0;255, a blue, becomes 0xFF0000.
    // The pixel values read from the canvas have the opposite order.
    EXPECT_EQ(canvas.texts[0].colour, 0xFF0000u);  // 0x00BBGGRR
    EXPECT_TRUE(canvas.texts[0].opaque);
    EXPECT_EQ(canvas.texts[0].background, 0u);
    // 0xFE a line feed, 0xFF 0xFE (CR LF) one break.
    EXPECT_EQ(canvas.texts[1].text, "a");
    EXPECT_EQ(canvas.texts[2].text, "b");
    EXPECT_EQ(canvas.texts[3].text, "c");
    // The second item starts above the canvas, at (6 - 10) * 2 = -8. Each further line lies 76
    // lower, the 72-pixel font plus the canvas's 4.
    EXPECT_EQ(canvas.texts[1].y, -8);
    EXPECT_EQ(canvas.texts[2].y, -8 + 76);
    EXPECT_EQ(canvas.texts[3].y, -8 + 2 * 76);
    EXPECT_EQ(canvas.texts[3].colour, 0x030201u);
    // The caller's font comes back once.
    EXPECT_EQ(canvas.saves, 1);
    // Two text items set two different fonts, yet there is a single save and restore round them.
    EXPECT_EQ(canvas.restores, 1);
    EXPECT_EQ(canvas.font, 13);
    // A stroke colour with a negative component: transparent, background 0.
    shell::AnnotationStyle.strokeB = -1;
    AnnotationCanvas clear(100, 100);
    ASSERT_EQ(Draw(&clear), 0);
    EXPECT_FALSE(clear.texts[0].opaque);
    EXPECT_EQ(clear.texts[0].background, 0u);
}

TEST_F(AnnotationOverlay, CirclesAndPolygons) {
    const struct {
        const char* text;
        std::vector<int> lit, dark;  // x offsets from the centre (50, 50) on its row
    } cases[] = {
        // Seven circles of 25, 23, ... 13 (d = 2), width 3: one ring from 11.5 to 26.5.
        {"&fermurk1;~50;~50;25;x;255;0;0", {12, 14, 19, 25, -26}, {10, 27, 0, 5}},
        // Radius 9: d = 0, all seven on 9.
        {"&FERMURK2;~50;~50;9;x;255;0;0", {8, 9, -9}, {6, 11, 12}},
        // Circle of 20 with a cross of ±4.
        {"&azetab1;~50;~50;20;x;255;0;0", {19, 20, 0, 3, -4}, {5, 10, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Set(c.text);
        AnnotationCanvas canvas(100, 100);
        ASSERT_EQ(Draw(&canvas), 0);
        // The pixel at offset dx covers dx to dx + 1. For the ring from 11.5 to 26.5 the offsets
        // 11 and 26 are half covered and so blended; the lists leave them out and name only pixels
        // that are fully lit or fully dark.
        for (int dx : c.lit) EXPECT_EQ(canvas.Pixel(50 + dx, 50), 0xFF0000u) << dx;
        for (int dx : c.dark) EXPECT_EQ(canvas.Pixel(50 + dx, 50), 0u) << dx;
    }
    // A closed square; a count of 1 strokes nothing; a count far beyond the text ends.
    Set("&umfangpg;4;~20;~20;~80;~20;~80;~80;~20;~80;x;0;255;0");
    AnnotationCanvas square(100, 100);
    ASSERT_EQ(Draw(&square), 0);
    EXPECT_EQ(square.Pixel(50, 20), 0x00FF00u);
    // Four points give three sides; the fourth, from (20, 80) back to (20, 20), exists only if the
    // renderer closes the path.
    EXPECT_EQ(square.Pixel(20, 50), 0x00FF00u);  // the closing side
    EXPECT_EQ(square.Pixel(50, 50), 0u);
    Set("&umfangpg;1;~20;~20;~80;~20;x;0;255;0");
    AnnotationCanvas one(100, 100);
    ASSERT_EQ(Draw(&one), 0);
    EXPECT_EQ(one.Count(0x00FF00), 0);
    Set("&umfangpg;2000000000;~20;~20;~80;~20");
    AnnotationCanvas many(100, 100);
    EXPECT_EQ(Draw(&many), 0);
    // "&winkel1": p1-p2-p3.
    Set("&winkel1;~10;~10;~50;~10;~50;~90;x;255;0;0");
    AnnotationCanvas angle(100, 100);
    ASSERT_EQ(Draw(&angle), 0);
    EXPECT_EQ(angle.Pixel(30, 10), 0xFF0000u);
    EXPECT_EQ(angle.Pixel(50, 70), 0xFF0000u);
    // This pixel lies on the straight line from the last point (50, 90) back to the first (10,
    // 10), so it stays black only while the angle is left open.
    EXPECT_EQ(angle.Pixel(30, 50), 0u);
}

TEST_F(AnnotationOverlay, CoordinateFields) {
    // The marker is passed over, the integer rule reads "12" of "12,5"; without a marker the
    // first digit is lost.
    Set("&line;~12,5;~50;X90.9;~50;x;255;0;0");
    AnnotationCanvas canvas(100, 100);
    ASSERT_EQ(Draw(&canvas), 0);
    EXPECT_EQ(canvas.Pixel(11, 50), 0u);
    // A start at 12.5 would leave this pixel half shaded; full red shows that the fraction was
    // dropped.
    EXPECT_EQ(canvas.Pixel(12, 50), 0xFF0000u);
    EXPECT_EQ(canvas.Pixel(89, 50), 0xFF0000u);
    EXPECT_EQ(canvas.Pixel(90, 50), 0u);
    // The third coordinate has no marker, so its "1" is taken for one and 90 is read. The line
    // ends at column 89 instead of running on to the canvas's edge.
    Set("&line;~10;~50;190;~50;x;255;0;0");
    AnnotationCanvas lost(100, 100);
    ASSERT_EQ(Draw(&lost), 0);
    EXPECT_EQ(lost.Pixel(89, 50), 0xFF0000u);
    EXPECT_EQ(lost.Pixel(90, 50), 0u);
}

TEST_F(AnnotationOverlay, MarkersTurnedAndMirrored) {
    WritePicture("sq", 2, 2);
    WritePicture("wide", 4, 2);
    // The turned picture by rows (pixel numbers of the 4 × 2 picture 0 1 2 3 / 4 5 6 7).
    const struct {
        // r counts clockwise quarter turns; m is 0 for no mirroring, 1 for top to bottom and 2 for
        // left to right. The mirroring comes before the turn: for r 1, m 1 the rows become 4 5 6 7
        // / 0 1 2 3, and the turn then makes 0 4 the first row.
        int r, m;
        std::vector<std::vector<int>> rows;
    } cases[] = {
        {0, 0, {{0, 1, 2, 3}, {4, 5, 6, 7}}}, {0, 1, {{4, 5, 6, 7}, {0, 1, 2, 3}}}, {0, 2, {{3, 2, 1, 0}, {7, 6, 5, 4}}},
        {1, 0, {{4, 0}, {5, 1}, {6, 2}, {7, 3}}}, {1, 1, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
        {1, 2, {{7, 3}, {6, 2}, {5, 1}, {4, 0}}}, {2, 0, {{7, 6, 5, 4}, {3, 2, 1, 0}}},
        {2, 1, {{3, 2, 1, 0}, {7, 6, 5, 4}}}, {2, 2, {{4, 5, 6, 7}, {0, 1, 2, 3}}},
        {3, 0, {{3, 7}, {2, 6}, {1, 5}, {0, 4}}}, {3, 1, {{7, 3}, {6, 2}, {5, 1}, {4, 0}}},
        {3, 2, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "R " << c.r << " M " << c.m);
        Set("&mark;~50;~40;\xB0" + std::to_string(c.r) + std::to_string(c.m) + ";wide;x;0;0;0");
        AnnotationCanvas canvas(100, 100);
        ASSERT_EQ(Draw(&canvas), 0);
        // Odd quarter turns swap width and height, so the size comes from the expected rows.
        // Unturned, the 4 × 2 picture covers 12 × 6 pixels from (44, 37), and its first block is
        // sampled at (45, 38).
        const int th = static_cast<int>(c.rows.size()), tw = static_cast<int>(c.rows[0].size());
        // Three image pixels per picture pixel, centred on the point; sampled at block centres.
        for (int row = 0; row < th; ++row)
            for (int col = 0; col < tw; ++col)
                EXPECT_TRUE(Near(canvas.Pixel(50 - 3 * tw / 2 + 3 * col + 1, 40 - 3 * th / 2 + 3 * row + 1), Colour(c.rows[row][col])))
                    << row << "," << col;
        // Nothing outside the turned picture.
        EXPECT_EQ(canvas.Pixel(50 - 3 * tw / 2 - 1, 40), 0u);
        EXPECT_EQ(canvas.Pixel(50 + 3 * tw / 2 + 1, 40), 0u);
        EXPECT_EQ(canvas.Pixel(50, 40 - 3 * th / 2 - 1), 0u);
    }
    // The square picture at R 2: turned about its centre, in place.
    Set("&mark;~20;~20;\xB0" "20;sq;x;0;0;0");
    AnnotationCanvas square(100, 100);
    ASSERT_EQ(Draw(&square), 0);
    // The half turn swaps opposite corners. The picture covers columns and rows 17 to 22, so (18,
    // 18) is the centre of its first block and (21, 21) that of its last.
    EXPECT_TRUE(Near(square.Pixel(18, 18), Colour(3)));
    EXPECT_TRUE(Near(square.Pixel(21, 21), Colour(0)));
}

TEST_F(AnnotationOverlay, MissingOrUnsafeMarkerDrawsNothingAndGoesOn) {
    std::filesystem::create_directories(root.Path() + "/res/img");
    WritePicture("sq", 2, 2);
    // Puts a real picture where "../outside" leads, so for that name an empty result means the
    // name was refused and not merely that the file was absent.
    std::filesystem::copy_file(root.Path() + "/res/img/sq-_en.png", root.Path() + "/res/outside-_en.png");
    for (const char* name : {"absent", "../outside", "..\\outside", "sub/sq", "C:sq", ""}) {
        SCOPED_TRACE(name);
        // The line after the marker shows that a marker that cannot be drawn does not end the
        // field loop.
        Set(kv::FormatText("&mark;~50;~50;\xB0" "00;%s;x;0;0;0;&line;~10;~80;~90;~80;x;255;0;0", name));
        AnnotationCanvas canvas(100, 100);
        ASSERT_EQ(Draw(&canvas), 0);
        // The line covers 80 columns and 6 rows, so 10000 - 480 = 9520 pixels must still be black.
        // A single pixel painted by the marker would lower the count.
        EXPECT_EQ(canvas.Count(0), 100 * 100 - 80 * 6);
        EXPECT_EQ(canvas.Pixel(50, 80), 0xFF0000u);
    }
}

TEST_F(AnnotationOverlay, BurnInto8And24BitImages) {
    // Green and blue keep their default of 255, so all three are set and white replaces the items'
    // own colours. In the grey image white is the value 255, which lets both depths share the
    // checks.
    shell::AnnotationStyle.fillR = 255;  // white
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        imaging::ImageHandle image = 0;
        ASSERT_EQ(imaging::CreateImage(100, 100, bits, &image), 0);
        if (bits == 8) imaging::SetGreyPalette(image);
        imaging::ImageBits b;
        imaging::GetImageBits(image, &b);
        // Every byte gets 100, so a pixel's components are equal and reading its first byte is
        // enough at either depth.
        for (int y = 0; y < 100; ++y) std::memset(b.Row(y), 100, static_cast<std::size_t>(100) * bits / 8);
        Set("&line;~10;~50;~90;~50;x;255;0;0;&azetab1;~50;~20;10;x;0;0;0");
        // Off: the pixels stay.
        shell::MeasurementOverlayActive = 0;
        ASSERT_EQ(measure::DrawAnnotationOverlay(&record, image, 0, 0, 1.0, nullptr), -1);
        EXPECT_EQ(b.Row(50)[(bits / 8) * 50], 100);
        shell::MeasurementOverlayActive = 1;
        ASSERT_EQ(measure::DrawAnnotationOverlay(&record, image, 0, 0, 1.0, nullptr), 0);
        // The bits are fetched again after the drawing, so the checks do not rely on the pixel
        // memory having stayed where it was.
        imaging::GetImageBits(image, &b);
        const int bpp = bits / 8;
        for (int y : {47, 52}) EXPECT_EQ(b.Row(y)[bpp * 50], 255) << y;
        EXPECT_EQ(b.Row(46)[bpp * 50], 100);
        EXPECT_EQ(b.Row(53)[bpp * 50], 100);
        EXPECT_EQ(b.Row(50)[bpp * 9], 100);
        // The antialiased circle's edge pixels lie between the two grey values.
        int between = 0;
        // The window reaches 15 pixels round the circle's centre (50, 20), enough for the radius
        // of 10 and its pen. It ends at row 35, clear of the line that starts at row 47.
        for (int y = 5; y < 36; ++y)
            for (int x = 35; x < 66; ++x) between += b.Row(y)[bpp * x] > 100 && b.Row(y)[bpp * x] < 255;
        EXPECT_GT(between, 0);
        imaging::DeleteImage(image);
    }
}

TEST_F(AnnotationOverlay, BurntTextIsPlacedOnceByTheZoom) {
    // Size 2 at zoom 2: a 14-pixel font, the box's corner at (2 × 10, 2 × 10), not (40, 40).
    imaging::ImageHandle image = 0;
    ASSERT_EQ(imaging::CreateImage(100, 100, 24, &image), 0);
    imaging::ImageBits b;
    imaging::GetImageBits(image, &b);
    for (int y = 0; y < 100; ++y) std::memset(b.Row(y), 100, 300);
    Set("&text;~10;~10;2;MM;x;255;255;255");
    ASSERT_EQ(measure::DrawAnnotationOverlay(&record, image, 0, 0, 2.0, nullptr), 0);
    imaging::GetImageBits(image, &b);
    // The text box begins at (20, 20), so (21, 21) is changed while the pixels just above and to
    // the left keep their 100. The pixel (45, 45) would lie inside the box if the zoom were
    // applied twice.
    EXPECT_NE(b.Row(21)[3 * 21], 100);
    EXPECT_EQ(b.Row(19)[3 * 21], 100);
    EXPECT_EQ(b.Row(21)[3 * 19], 100);
    EXPECT_EQ(b.Row(45)[3 * 45], 100);
    imaging::DeleteImage(image);
}

}  // namespace
