/*
 * Checks how a record's pixels become its display image, from raw pages, processed buffers,
 * mosaics and 8- or 24-bit planes, with or without a shutter mask. MakeRawImage fills a record and
 * builds its table, a test changes fields and rebuilds the table where needed, the render
 * functions run, and Shown reads the bytes back. Expected pictures are written out by hand or come
 * from PixelByPixel, a plain version of the rule. Shell globals steer shutters, operating modes
 * and linking, so the fixture puts them back around each test and its sinks record status texts
 * and repaints.
 */
#include "view/display_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/suffix_block.h"
#include "document/display_services.h"
#include "document/document_access.h"
#include "document/image_record.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "imaging/parallel.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "shell/view_flags.h"
#include "shell/window_arrangement.h"
#include "view/display_lut.h"
#include "view/shutter_mask.h"

namespace {

using kvtest::Record;

// What the display services were asked to do.
struct Recorder {
    std::vector<std::string> statusTexts;  // also the progress: "Ready..." at 100
    std::vector<CKolvan32Doc*> repainted;
};
// The sink lambdas capture nothing and reach the running test's records through this pointer,
// which Reset sets to the fixture's own events.
Recorder* recorder = nullptr;

// Every global the display pipeline reads, back to its start value around each test.
class DisplayRenderTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    // Reset binds the recording sinks again, so the empty sinks have to be bound after it.
    // Otherwise a later call would write through a pointer to a fixture that is gone.
    void TearDown() override {
        Reset();
        document::BindDisplaySink({});  // the recorder goes with the fixture
        shell::BindProgressStatusSink({});
    }

    // Also called between the cases of a table-driven test. It has to run before a case sets its
    // switches, since it clears shutters, modes and open documents along with the events recorded
    // so far.
    void Reset() {
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        shell::ControlledOperation = 0;
        shell::ToolWindows = {};
        shell::MammographyMode = 0;
        shell::SuspendArrangement = 0;
        shell::OpenDocumentTable.Clear();
        shell::pVData = nullptr;
        shell::SynchronisedBrowsing = 0;
        shell::AllMammography = 0;
        events = {};
        recorder = &events;
        document::DisplaySink sink;
        sink.repaintFirstView = [](CKolvan32Doc* d) { recorder->repainted.push_back(d); };
        document::BindDisplaySink(sink);
        shell::ProgressStatusSink status;
        // With a status bar reported as present, the progress texts reach setStatusText and can be
        // checked without a window.
        status.statusBarExists = [] { return true; };
        status.setStatusText = [](const char* t) {
            recorder->statusTexts.emplace_back(t);
            return 1;
        };
        shell::BindProgressStatusSink(status);
    }

    Recorder events;
};

// A raw image of the given size and pages with an 8-bit display image; the display window
// is the default one with the inversion word set, so that the display shows the high byte
// of every raw value.
void MakeRawImage(ImageRecord* r, int width, int height, const std::vector<std::uint16_t>& pixels, int pages = 1) {
    // The record must not own a raw buffer or display image yet, as both fields are overwritten.
    // The table is built from the window the record has now, so a test that changes window, curve
    // or inversion word afterwards has to build it again before rendering.
    r->width = width;
    r->height = height;
    r->pageCount = pages;
    // The start window gives 65535 - x. The set word flips that back to x, so raw value 0xF000
    // shows as 0xF0.
    r->inversionWord = 65535;
    // A mosaic's tiles may hold more values than its width x height.
    const std::size_t count = std::max(static_cast<std::size_t>(width) * height * pages, pixels.size());
    // Zeroed memory, because the pixels given may be fewer than the image holds: three tiles of 2
    // x 2 fill only 12 of the 16 values of a 4 x 4 mosaic.
    r->rawBuffer = static_cast<std::uint16_t*>(std::calloc(count, sizeof(std::uint16_t)));
    std::memcpy(r->rawBuffer, pixels.data(), pixels.size() * sizeof(std::uint16_t));
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // with an unfinished record.
    ASSERT_EQ(imaging::CreateImage(width, height, 8, &r->displayImage), imaging::kOk);
    ASSERT_EQ(view::BuildDisplayLut(r), 1);
}

std::vector<std::uint16_t> Filled(int count, std::uint16_t value) { return std::vector<std::uint16_t>(count, value); }

// The size comes from the display image, not from the record, so it also holds where the record's
// size is not set. bytesPerPixel must fit the image's depth, 1 for 8 bits and 3 for 24, because it
// sizes the buffer the pixels are read into.
std::vector<std::uint8_t> Shown(const ImageRecord* r, int bytesPerPixel = 1) {
    int w = 0, h = 0, bpp = 0;
    imaging::GetImageSize(r->displayImage, &w, &h, &bpp);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * bytesPerPixel);
    // The rectangle names its last column and row, hence the - 1. EXPECT is used because ASSERT
    // cannot return from a function that has a result.
    EXPECT_EQ(imaging::ReadPixelRect(r->displayImage, imaging::Rect{0, 0, w - 1, h - 1}, out.data()), imaging::kOk);
    return out;
}

// One character per pixel, '#' for 255 and '.' for 0, rows joined by '|'.
std::string Picture(const std::vector<std::uint8_t>& pixels, int width) {
    std::string s;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i && i % width == 0) s += '|';
        // Any grey value becomes '?', so a pixel that is neither fully shown nor blacked out fails
        // the comparison and stands out in the output.
        s += pixels[i] == 255 ? '#' : pixels[i] == 0 ? '.' : '?';
    }
    return s;
}

std::string Key(ImageRecord* r, const char* key) {
    char value[64];
    kv::SuffixGet(r->suffixList, key, value, sizeof value);
    return value;
}

// The display takes the high byte of the table entry and cuts the low one off without rounding:
// 0x01FF shows as 1. Raw value 1500 in the window 1000..2000 has the entry 32768 and shows 128; in
// the darker case the entry is 32767 and shows 127.
TEST_F(DisplayRenderTest, RawValuesThroughTheTable) {
    struct Case {
        const char* name;
        int minimum, maximum, inversion;
        std::vector<std::uint16_t> raw;
        std::vector<std::uint8_t> shown;
    };
    std::vector<Case> cases = {
        {"whole range, brighter", 0, 65535, 65535, {0x0000, 0x01FF, 0x8000, 0xFFFF, 0x7F00}, {0, 1, 128, 255, 127}},
        {"whole range, darker", 0, 65535, 0, {0x0000, 0x01FF, 0x8000, 0xFFFF, 0x7F00}, {255, 254, 127, 0, 128}},
        {"window 1000..2000", 1000, 2000, 65535, {999, 1000, 1500, 2000, 2001}, {0, 0, 128, 255, 255}},
        {"window 1000..2000, darker", 1000, 2000, 0, {999, 1000, 1500, 2000, 2001}, {255, 255, 127, 0, 0}},
    };
    // Rows are mapped eight pixels at a time: a longer row, with its rest.
    Case longRow{"row of 19 pixels", 0, 65535, 65535, {}, {}};
    // 19 pixels make two rounds of eight and a rest of three. The high bytes are multiples of 13
    // up to 234, so neighbours differ and a shifted pixel is noticed; the low byte 0x80 must not
    // reach the display.
    for (int i = 0; i < 19; ++i) {
        longRow.raw.push_back(static_cast<std::uint16_t>((i * 13) << 8 | 0x80));
        longRow.shown.push_back(static_cast<std::uint8_t>(i * 13));
    }
    cases.push_back(longRow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record rec;
        MakeRawImage(rec.get(), static_cast<int>(c.raw.size()), 1, c.raw);
        rec->windowMinimum = c.minimum;
        rec->windowMaximum = c.maximum;
        rec->inversionWord = static_cast<std::uint16_t>(c.inversion);
        // The second build is needed because MakeRawImage built the table for the start window and
        // its own inversion word.
        ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
        ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
        EXPECT_EQ(Shown(rec.get()), c.shown);
        EXPECT_EQ(rec->maskApplied, 0);
    }
}

TEST_F(DisplayRenderTest, RenderStoresTheWindowAndReports) {
    Record rec;
    MakeRawImage(rec.get(), 3, 2, Filled(6, 100));
    rec->windowMinimum = -20;
    rec->windowMaximum = 4095;
    rec->shift = 500;
    rec->slope = 3;
    rec->curveType = 1;
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    // A render also writes the window into the record's suffix list as text, the negative minimum
    // with its sign. The number at the end of the key names R-Min0 and R-Max0 is part of the key.
    EXPECT_EQ(Key(rec.get(), "R-Min0"), "-20");
    EXPECT_EQ(Key(rec.get(), "R-Max0"), "4095");
    EXPECT_EQ(Key(rec.get(), "R-Shift"), "500");
    EXPECT_EQ(Key(rec.get(), "R-Steil"), "3");
    EXPECT_EQ(Key(rec.get(), "R-Kurv"), "1");
    EXPECT_EQ(events.statusTexts, (std::vector<std::string>{"Process image...", "Ready..."}));

    // No status text and no progress in operating mode 10.
    events = {};
    shell::OperatingMode = shell::kModeTomography;
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    EXPECT_TRUE(events.statusTexts.empty());
}

TEST_F(DisplayRenderTest, AcquisitionRecordFollowsInMode3Sub2) {
    Record acquisition, rec;
    shell::pVData = acquisition.get();
    MakeRawImage(rec.get(), 2, 1, {1, 2});
    rec->windowMinimum = 10;
    rec->windowMaximum = 900;
    rec->curveType = 1;
    rec->slope = 7;
    rec->shift = 250;
    // Sub-mode 1 has to come first: it must leave the acquisition record at its start maximum
    // 65535. After sub-mode 2 has copied the 900, an untouched record could no longer be told from
    // a changed one.
    for (int sub : {1, 2}) {
        shell::OperatingMode = shell::kModeXray;
        shell::OperatingSubMode = sub;
        ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
        EXPECT_EQ(acquisition->windowMaximum, sub == 2 ? 900 : 65535);
    }
    EXPECT_EQ(acquisition->windowMinimum, 10);
    EXPECT_EQ(acquisition->curveType, 1);
    EXPECT_EQ(acquisition->slope, 7);
    EXPECT_EQ(acquisition->shift, 250);
    // The copy reaches the suffix list of the acquisition record too, not only its fields.
    EXPECT_EQ(Key(acquisition.get(), "R-Max0"), "900");
    EXPECT_EQ(Key(acquisition.get(), "R-Steil"), "7");
}

TEST_F(DisplayRenderTest, SourcePageAndProcessedBuffer) {
    Record rec;
    // Page 0 dark, page 1 bright.
    std::vector<std::uint16_t> pixels = Filled(4, 0x1000);
    // resize keeps the first four values and fills only the new ones, so page 1 starts at index 4
    // with 0xF000.
    pixels.resize(8, 0xF000);
    MakeRawImage(rec.get(), 2, 2, pixels, 2);
    rec->currentPage = 1;
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    EXPECT_EQ(Shown(rec.get()), std::vector<std::uint8_t>(4, 0xF0));

    // A processed buffer replaces the page, whatever the page number.
    rec->processedBuffer = static_cast<std::uint16_t*>(std::malloc(4 * sizeof(std::uint16_t)));
    const std::uint16_t processed[] = {0x0100, 0x0200, 0x0300, 0x0400};
    std::memcpy(rec->processedBuffer, processed, sizeof processed);
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    EXPECT_EQ(Shown(rec.get()), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(DisplayRenderTest, MosaicLaysTilesOutRowByRow) {
    struct Case {
        const char* name;
        int width, height, tileCount;
        std::vector<std::uint8_t> shown;
    };
    // Tiles of 2 x 2; tile k holds the values k+1 (high byte) in its four pixels, the pixel
    // (1, 1) of each tile 0x10 more.
    const Case cases[] = {
        {"two by two, all tiles", 4, 4, 4, {1, 1, 2, 2, 1, 17, 2, 18, 3, 3, 4, 4, 3, 19, 4, 20}},
        {"fewer tiles than cells: black cells", 4, 4, 3, {1, 1, 2, 2, 1, 17, 2, 18, 3, 3, 0, 0, 3, 19, 0, 0}},
        {"width not a multiple of the tile width", 3, 4, 4, {1, 1, 2, 1, 17, 2, 3, 3, 4, 3, 19, 4}},
        {"more tiles than rows", 4, 2, 4, {1, 1, 2, 2, 1, 17, 2, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record rec;
        std::vector<std::uint16_t> raw;
        for (int k = 0; k < c.tileCount; ++k) {
            const std::uint16_t v = static_cast<std::uint16_t>((k + 1) << 8);
            // The values follow row by row within a tile, so the last of the four is pixel (1, 1).
            // Marking it makes a swapped row or column visible.
            raw.insert(raw.end(), {v, v, v, static_cast<std::uint16_t>(v + 0x1000)});
        }
        MakeRawImage(rec.get(), c.width, c.height, raw);
        rec->tileCount = c.tileCount;
        rec->tileWidth = rec->tileHeight = 2;
        // A marker value: it must still be there afterwards, which shows that a mosaic render
        // neither applies a shutter nor resets this field.
        rec->maskApplied = 7;
        rec->processedBuffer = static_cast<std::uint16_t*>(std::calloc(4, sizeof(std::uint16_t)));
        ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
        EXPECT_EQ(Shown(rec.get()), c.shown);
        EXPECT_EQ(rec->processedBuffer, nullptr);  // a mosaic drops the processed buffer
        EXPECT_EQ(rec->maskApplied, 7);
    }
}

// set runs after the switches have been put back and the record is filled, so it may change both
// the record and the shell's globals.
struct MaskCase {
    const char* name;
    std::function<void(ImageRecord*)> set;
    std::string picture;  // 10 x 10, '#' shown, '.' blacked out
    int applied;
};

// Three corners in order describe the shape; the fourth is first + third - second. (2, 2), (6, 2),
// (6, 6) thus has (2, 6) as its last corner. The count only grows, so writing slot 0 again
// replaces that shape and keeps the others. Corners are stored as unsigned 16-bit values and must
// not be negative.
void SetParallelogram(ImageRecord* r, int i, int x0, int y0, int x1, int y1, int x2, int y2) {
    ShutterParallelogram& p = r->parallelograms[i];
    p.p[0] = {static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0)};
    p.p[1] = {static_cast<std::uint16_t>(x1), static_cast<std::uint16_t>(y1)};
    p.p[2] = {static_cast<std::uint16_t>(x2), static_cast<std::uint16_t>(y2)};
    r->parallelogramCount = std::max(r->parallelogramCount, i + 1);
}

// Copies without a length check, so the text and its final null have to fit the record's field.
void SetPolygon(ImageRecord* r, const char* text) { std::strcpy(r->shutterPolygon, text); }

// Edges belong to the shown area: corners at 2 and 6 give the five columns 2 to 6, and as many
// rows.
const std::string kSquare =
    "..........|..........|..#####...|..#####...|..#####...|..#####...|..#####...|..........|..........|..........";
const std::string kCornerSquare =
    "#####.....|#####.....|#####.....|#####.....|#####.....|..........|..........|..........|..........|..........";
const std::string kFrame =
    "..........|.########.|.########.|.########.|.########.|.########.|.########.|.########.|.########.|..........";
// The long edge belongs to the shown area too: the row at y = 2 runs from column 2 to 7, each row
// below is one pixel shorter, and y = 7 keeps only the corner (2, 7).
const std::string kTriangle =
    "..........|..........|..######..|..#####...|..####....|..###.....|..##......|..#.......|..........|..........";
// A 10 x 10 picture of one character.
std::string Uniform(char c) {
    std::string s;
    // Appended: GCC 12 at -O3 warns of a copy beyond any object's size, where there is none, when
    // a text is put in front of a temporary.
    for (int y = 0; y < 10; ++y) s.append(y ? "|" : "").append(10, c);
    return s;
}
const std::string kAll = Uniform('#');

TEST_F(DisplayRenderTest, ShutterMasks) {
    auto rectangles = [](ImageRecord*) { shell::ToolWindows.rectangleShutter = 1; };
    // The polygon needs both the option in the shell and a valid collimation in the record; cases
    // further down leave out one of them to show that either alone gives no shutter.
    auto polygonOption = [](ImageRecord* r) {
        shell::ToolWindows.polygonShutter = 1;
        r->collimationValid = 1;
    };
    // Parallelograms apply only with their option on, without a partner program and on a
    // single-page image. The polygon applies outside the x-ray mode, or without its option in the
    // calibration sub-mode, and comes before the parallelograms when both are given. A shutter
    // that is not allowed leaves the whole picture and maskApplied 0; a polygon text without a
    // pair still counts as a shutter, hides everything and sets maskApplied to 1.
    const MaskCase cases[] = {
        {"single parallelogram", [&](ImageRecord* r) { rectangles(r); SetParallelogram(r, 0, 2, 2, 6, 2, 6, 6); },
         kSquare, 1},
        {"parallelogram given in the other turn", [&](ImageRecord* r) { rectangles(r); SetParallelogram(r, 0, 6, 6, 6, 2, 2, 2); },
         kSquare, 1},
        {"parallelogram at pixel (0, 0)", [&](ImageRecord* r) { rectangles(r); SetParallelogram(r, 0, 0, 0, 4, 0, 4, 4); },
         kCornerSquare, 1},
        {"ring of four bars shows what it encloses",
         [&](ImageRecord* r) {
             // The bars cover only the border, two pixels thick, from 1 to 8. Pixels 3 to 6 inside
             // lie in none of them and must be shown all the same, which gives the filled 8 x 8
             // area of kFrame.
             rectangles(r);
             SetParallelogram(r, 0, 1, 1, 8, 1, 8, 2);
             SetParallelogram(r, 1, 1, 7, 8, 7, 8, 8);
             SetParallelogram(r, 2, 1, 1, 2, 1, 2, 8);
             SetParallelogram(r, 3, 7, 1, 8, 1, 8, 8);
         },
         kFrame, 1},
        {"parallelogram beyond the image covers it", [&](ImageRecord* r) { rectangles(r); SetParallelogram(r, 0, 0, 0, 300, 0, 300, 300); },
         kAll, 1},
        {"parallelograms switched off", [&](ImageRecord* r) { SetParallelogram(r, 0, 2, 2, 6, 2, 6, 6); }, kAll, 0},
        {"parallelograms under a partner program",
         [&](ImageRecord* r) { rectangles(r); shell::ControlledOperation = 1; SetParallelogram(r, 0, 2, 2, 6, 2, 6, 6); },
         kAll, 0},
        {"parallelograms of a multi-page image",
         [&](ImageRecord* r) { rectangles(r); r->pageCount = 2; SetParallelogram(r, 0, 2, 2, 6, 2, 6, 6); }, kAll, 0},
        {"polygon", [&](ImageRecord* r) { polygonOption(r); SetPolygon(r, "2;2;7;2;2;7"); }, kTriangle, 1},
        {"polygon on the uncropped image",
         [&](ImageRecord* r) {
             // The polygon's numbers refer to the image before cropping, and the first collimation
             // corner (100, 50) is taken off them: (107, 52) becomes (7, 2) and (102, 57) becomes
             // (2, 7), the same triangle as in the case before.
             polygonOption(r);
             const std::int32_t corners[] = {100, 50, 110, 60, 105, 55};
             std::copy(std::begin(corners), std::end(corners), r->collimation);
             SetPolygon(r, "102;52;107;52;102;57");
         },
         kTriangle, 1},
        {"polygon without valid collimation", [&](ImageRecord* r) { shell::ToolWindows.polygonShutter = 1; SetPolygon(r, "2;2;7;2;2;7"); },
         kAll, 0},
        {"polygon option off", [&](ImageRecord* r) { r->collimationValid = 1; SetPolygon(r, "2;2;7;2;2;7"); }, kAll, 0},
        {"polygon in an x-ray mode", [&](ImageRecord* r) { polygonOption(r); shell::OperatingMode = shell::kModeXray; SetPolygon(r, "2;2;7;2;2;7"); },
         kAll, 0},
        {"polygon in mode 9", [&](ImageRecord* r) { polygonOption(r); shell::OperatingMode = shell::kModeViewer; SetPolygon(r, "2;2;7;2;2;7"); },
         kTriangle, 1},
        {"polygon of the calibration variant without option",
         [&](ImageRecord* r) { shell::OperatingMode = shell::kModeXray; shell::OperatingSubMode = shell::kSubModeHandedOverRaw; SetPolygon(r, "2;2;7;2;2;7"); },
         kTriangle, 1},
        {"polygon before parallelograms",
         [&](ImageRecord* r) { polygonOption(r); rectangles(r); SetPolygon(r, "2;2;7;2;2;7"); SetParallelogram(r, 0, 0, 0, 4, 0, 4, 4); },
         kTriangle, 1},
        {"polygon text without a pair hides everything",
         [&](ImageRecord* r) { polygonOption(r); SetPolygon(r, "5"); },
         Uniform('.'), 1},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The switches of the previous case are global and would otherwise stay on.
        Reset();
        Record rec;
        // Two pages of values, so that the multi-page case has its second page in memory. With
        // every raw value at 0xFFFF, a black pixel can come only from the mask.
        MakeRawImage(rec.get(), 10, 10, Filled(100 * 2, 0xFFFF));
        c.set(rec.get());
        ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
        EXPECT_EQ(Picture(Shown(rec.get()), 10), c.picture);
        EXPECT_EQ(rec->maskApplied, c.applied);
    }
}

TEST_F(DisplayRenderTest, MaskIsCachedUntilTheGeometryChanges) {
    shell::ToolWindows.rectangleShutter = 1;
    Record rec;
    MakeRawImage(rec.get(), 10, 10, Filled(100, 0xFFFF));
    SetParallelogram(rec.get(), 0, 2, 2, 6, 2, 6, 6);
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    // Taken only to prove that a mask was made; the checks below tell from the picture whether it
    // was used or rebuilt.
    const std::uint8_t* built = rec->shutterMask;
    ASSERT_NE(built, nullptr);

    // Changed parallelograms alone do not rebuild it: the shutter editor does that.
    SetParallelogram(rec.get(), 0, 0, 0, 4, 0, 4, 4);
    // Still the old square: a render compares the mask's size with the image, not the
    // parallelograms the mask was made from. Code that edits them has to build the mask itself.
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    EXPECT_EQ(Picture(Shown(rec.get()), 10), kSquare);

    // A switched-off shutter leaves the mask cached but unused.
    shell::ToolWindows.rectangleShutter = 0;
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    EXPECT_EQ(rec->maskApplied, 0);
    EXPECT_NE(rec->shutterMask, nullptr);
    shell::ToolWindows.rectangleShutter = 1;

    // The image takes another size: the mask is made afresh for it.
    std::free(rec->rawBuffer);
    // Buffer and image are released here because MakeRawImage overwrites both fields without
    // looking at them.
    imaging::DeleteImage(rec->displayImage);
    rec->displayImage = 0;
    MakeRawImage(rec.get(), 5, 5, Filled(25, 0xFFFF));
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    EXPECT_EQ(rec->shutterMaskWidth, 5);
    EXPECT_EQ(rec->shutterMaskHeight, 5);
    // The square (0, 0) to (4, 4), set earlier but not shown until now, covers the whole 5 x 5
    // image. The old mask would have blacked out the first two rows and columns.
    EXPECT_EQ(Picture(Shown(rec.get()), 5), "#####|#####|#####|#####|#####");
}

// The display of a raw image pixel by pixel, as the render has always made it: the high byte
// of the table entry of each source value, ANDed with the mask byte where the mask applies.
std::vector<std::uint8_t> PixelByPixel(const ImageRecord* r) {
    // Has to be called after the render, since maskApplied and shutterMask are results of it. It
    // checks the pixels under the mask the render chose, not whether choosing it was right.
    // Mosaics are not covered, because the source is read as one plain page.
    const std::size_t n = static_cast<std::size_t>(r->width) * r->height;
    const std::uint16_t* source = r->processedBuffer ? r->processedBuffer : r->rawBuffer + r->currentPage * n;
    const std::uint8_t* mask = r->maskApplied ? r->shutterMask : nullptr;
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((r->displayTable[source[i]] >> 8) & (mask ? mask[i] : 255));
    return out;
}

// Raw values of the given stored bits from a fixed sequence; every 97th value lies above
// them, as values of badly labelled files do.
std::vector<std::uint16_t> NoisePixels(std::size_t count, int bitsStored) {
    // An xorshift generator with a fixed start value, so a failing case repeats exactly. For 12
    // bits the values stay within 0..4095, except that every 97th, the first included, is drawn
    // from the whole range 0..65535. That makes the render look up entries beyond the stored bits
    // as well.
    std::vector<std::uint16_t> p(count);
    std::uint32_t s = 2463534242u;
    for (std::size_t i = 0; i < count; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const std::uint32_t top = i % 97 == 0 ? 0xFFFFu : (1u << bitsStored) - 1;
        p[i] = static_cast<std::uint16_t>(s % (top + 1));
    }
    return p;
}

// An image to render; the defaults stand for one page without a processed buffer. page must lie
// below pages, since it picks the part of the raw buffer to show.
struct RenderImageKind {
    const char* name;
    int width, height, bitsStored;
    std::uint16_t inversion;
    int curveType, minimum, maximum;
    int pages = 1, page = 0;
    bool processed = false;
};

// set switches on the shell's shutter options besides changing the record, so the fixture has to
// be reset before the next kind.
struct RenderShutterKind {
    const char* name;
    std::function<void(ImageRecord*)> set;
};

// Each group of six numbers holds the three corners x0, y0, x1, y1, x2, y2 and goes to the next
// slot. The corners may lie beyond the image but must fit 16 bits without sign.
void RectangleShutter(ImageRecord* r, std::initializer_list<std::array<int, 6>> parallelograms) {
    shell::ToolWindows.rectangleShutter = 1;
    int i = 0;
    for (const auto& p : parallelograms) SetParallelogram(r, i++, p[0], p[1], p[2], p[3], p[4], p[5]);
}

// Sets both conditions the polygon depends on. The text may hold negative numbers, which the
// parallelogram fields cannot.
void PolygonShutter(ImageRecord* r, const char* text) {
    shell::ToolWindows.polygonShutter = 1;
    r->collimationValid = 1;
    SetPolygon(r, text);
}

// Threads and row bands change nothing: every image kind under every shutter kind shows what
// the pixel-by-pixel rule gives, whatever the thread count.
TEST_F(DisplayRenderTest, RenderAgreesWithThePixelRuleOnEveryKind) {
    // The sizes aim at the edges of the work sharing: a single pixel, one row, one column, odd
    // widths that leave a rest, and 1001 x 600 = 600600 pixels for the threads. The second page
    // and the processed buffer test the choice of the source.
    const RenderImageKind images[] = {
        {"one pixel", 1, 1, 12, 65535, 0, 100, 3000},
        {"one row of odd width", 1001, 1, 12, 65535, 0, 0, 4095},
        {"one column", 1, 301, 16, 0, 0, 9000, 56000},
        {"8-bit values", 13, 7, 8, 65535, 0, 10, 240},
        {"12-bit, darker", 257, 131, 12, 0, 0, 600, 3500},
        {"12-bit S-curve", 259, 67, 12, 65535, 1, 200, 3900},
        {"16-bit odd width", 1001, 67, 16, 65535, 0, 9000, 56000},
        {"large enough for the worker threads' bands", 1001, 600, 12, 65535, 0, 600, 3500},
        {"16-bit square, darker", 128, 128, 16, 0, 1, 1000, 60000},
        {"second page", 37, 53, 12, 65535, 0, 0, 4095, 2, 1},
        {"processed buffer", 61, 40, 14, 65535, 0, 500, 15000, 1, 0, true},
    };
    // The shapes give different runs per row: none, one, many narrow ones as in the comb, or the
    // full width. Some cross or leave the image, so clipping at each edge is covered as well.
    const RenderShutterKind shutters[] = {
        {"none", [](ImageRecord*) {}},
        {"parallelogram inside", [](ImageRecord* r) { RectangleShutter(r, {{2, 2, 9, 1, 11, 5}}); }},
        {"slanted parallelogram over the right and bottom edges",
         [](ImageRecord* r) { RectangleShutter(r, {{5, 3, 900, 40, 1200, 400}}); }},
        {"parallelogram at pixel (0, 0) hides all around it", [](ImageRecord* r) { RectangleShutter(r, {{0, 0, 6, 0, 6, 5}}); }},
        {"parallelogram covering the image", [](ImageRecord* r) { RectangleShutter(r, {{0, 0, 5000, 0, 5000, 5000}}); }},
        {"ring of parallelograms",
         [](ImageRecord* r) { RectangleShutter(r, {{1, 1, 60, 1, 60, 3}, {1, 30, 60, 30, 60, 33}, {1, 1, 3, 1, 3, 33}, {57, 1, 60, 1, 60, 33}}); }},
        {"triangle", [](ImageRecord*r) { PolygonShutter(r, "2;1;200;9;7;100"); }},
        {"polygon crossing every edge", [](ImageRecord* r) { PolygonShutter(r, "-20;30;40;-25;2000;60;30;900"); }},
        {"comb of many spans per row", [](ImageRecord* r) { PolygonShutter(r, "0;0;3;60;6;0;9;60;12;0;15;60;300;0;300;70;0;70"); }},
        {"polygon outside the image", [](ImageRecord* r) { PolygonShutter(r, "5000;5000;5100;5000;5000;5100"); }},
        {"polygon text without a pair", [](ImageRecord* r) { PolygonShutter(r, "5"); }},
        {"shutter switched off", [](ImageRecord* r) { SetParallelogram(r, 0, 2, 2, 6, 2, 6, 6); }},
    };
    for (const int threads : {1, 3, 8}) {
        // The count stays in force until it is set again, for every image and shutter combination
        // of this round.
        imaging::SetProcessingThreadCount(threads);
        for (const RenderImageKind& k : images) {
            for (const RenderShutterKind& s : shutters) {
                SCOPED_TRACE(std::string(k.name) + " / " + s.name + " / threads " + std::to_string(threads));
                // The options set by the previous shutter kind must be gone before this record is
                // filled; the "none" and "switched off" kinds depend on it.
                Reset();
                Record rec;
                const std::size_t page = static_cast<std::size_t>(k.width) * k.height;
                MakeRawImage(rec.get(), k.width, k.height, NoisePixels(page * k.pages, k.bitsStored), k.pages);
                rec->bitsStored = static_cast<std::uint16_t>(k.bitsStored);
                rec->inversionWord = k.inversion;
                rec->curveType = static_cast<std::uint8_t>(k.curveType);
                rec->shift = 300;
                rec->slope = 900;
                rec->windowMinimum = k.minimum;
                rec->windowMaximum = k.maximum;
                rec->currentPage = k.page;
                if (k.processed) {
                    // The first seven values are skipped because the raw page comes from the same
                    // sequence. Equal contents would hide a render that reads the raw buffer
                    // instead of the processed one.
                    const std::vector<std::uint16_t> values = NoisePixels(page + 7, k.bitsStored);
                    rec->processedBuffer = static_cast<std::uint16_t*>(std::malloc(page * sizeof(std::uint16_t)));
                    std::memcpy(rec->processedBuffer, values.data() + 7, page * sizeof(std::uint16_t));
                }
                // Built only now, after bits, curve, shift, slope and window are set, as these
                // decide the entries.
                ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
                s.set(rec.get());
                ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
                EXPECT_EQ(Shown(rec.get()), PixelByPixel(rec.get()));
                // A window change renders again under the same shutter.
                rec->windowMaximum -= 7;
                ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
                ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
                EXPECT_EQ(Shown(rec.get()), PixelByPixel(rec.get()));
            }
        }
    }
    // Reset does not touch the thread count, so without this line the 8 of the last round would
    // stay for the tests that follow.
    imaging::SetProcessingThreadCount(0);
}

// A large image's linear window may be worked out instead of looked up: every value through
// every kind of window still shows the table's byte, also where the window reaches past the
// values, is one value wide, or its inversion word is neither 0 nor 65535; curves keep the table.
TEST_F(DisplayRenderTest, LargeImagesShowTheTablesByteThroughEveryWindow) {
    struct Window {
        int minimum, maximum;
    };
    // Besides ordinary windows there are widths of 1 and 2, widths of 256, widths that are no
    // power of two, and windows that begin below 0 or end above 65535. Narrow windows have steep
    // steps, where a worked-out value would differ from the table most easily.
    const Window windows[] = {{0, 65535}, {600, 3500},    {0, 4095},       {9000, 56000}, {-5000, 3000},
                              {60000, 70000}, {1000, 1001}, {1000, 1002},   {1000, 1256},  {2, 258},
                              {-70000, 70000}, {12345, 12345 + 2900}, {333, 333 + 4097}, {40000, 40000 + 1357}};
    // Over 2^18 pixels; rows that leave a rest after the 64-pixel rounds, which the 32-pixel ones
    // take, and a rest after those.
    constexpr int kWidth = 1071, kHeight = 255;
    // 1071 x 255 = 273105 pixels, above 2^18 = 262144. A row of 1071 is sixteen rounds of 64, one
    // of 32 and a rest of 15, so each way of handling a row's pixels is used.
    std::vector<std::uint16_t> values(static_cast<std::size_t>(kWidth) * kHeight);
    // The multiplier is odd, so 65536 steps in a row give each 16-bit value exactly once, and the
    // image holds more pixels than that. Neighbouring pixels get values far apart, unlike a plain
    // count.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(i * 40503u);  // every value
    for (const int curve : {0, 1})
        for (const std::uint16_t inversion : {std::uint16_t{0}, std::uint16_t{65535}, std::uint16_t{0x12F0}})
            for (const Window& window : windows) {
                SCOPED_TRACE("window " + std::to_string(window.minimum) + ".." + std::to_string(window.maximum) +
                             ", inversion " + std::to_string(inversion) + ", curve " + std::to_string(curve));
                Record rec;
                MakeRawImage(rec.get(), kWidth, kHeight, values);
                // Set after MakeRawImage, which writes 65535 into the field. The word 0x12F0 flips
                // only some of the bits, so the result is neither the plain nor the mirrored
                // curve.
                rec->inversionWord = inversion;
                rec->curveType = static_cast<std::uint8_t>(curve);
                rec->windowMinimum = window.minimum;
                rec->windowMaximum = window.maximum;
                ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
                ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
                EXPECT_EQ(Shown(rec.get()), PixelByPixel(rec.get()));
            }
}

// A shutter made afresh at the same size, as the shutter editor does, is what the next render
// shows.
TEST_F(DisplayRenderTest, RenderFollowsAShutterMadeAfresh) {
    Record rec;
    MakeRawImage(rec.get(), 40, 30, NoisePixels(1200, 16));
    RectangleShutter(rec.get(), {{2, 2, 20, 2, 20, 20}});
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    EXPECT_EQ(Shown(rec.get()), PixelByPixel(rec.get()));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The corners move with each round while the image keeps its size, so the size alone
        // cannot tell the render that the mask is another one.
        SetParallelogram(rec.get(), 0, 5 + round, 4, 30, 4 + round, 33, 25);
        // This call is what makes the new corners count; a render alone would go on with the mask
        // it has.
        ASSERT_EQ(view::BuildParallelogramShutterMask(rec.get()), 1);
        ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
        EXPECT_EQ(Shown(rec.get()), PixelByPixel(rec.get()));
    }
}

// A mask whose bytes were changed in place, also to values other than 0 and 255, is what the
// next render applies once the change is told.
TEST_F(DisplayRenderTest, RenderFollowsMaskBytesChangedInPlace) {
    Record rec;
    MakeRawImage(rec.get(), 43, 21, NoisePixels(43 * 21, 16));
    RectangleShutter(rec.get(), {{3, 2, 30, 4, 35, 18}});
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    // Makes sure the mask exists before its bytes are written directly below.
    ASSERT_EQ(rec->maskApplied, 1);
    for (int x = 0; x < 43; ++x) {
        // Cut to a byte, x = 7 gives 259 - 256 = 3. Such values show that the mask is ANDed bit by
        // bit and not just taken as shown or hidden.
        rec->shutterMask[5 * 43 + x] = static_cast<std::uint8_t>(x * 37);  // grey bytes
        rec->shutterMask[9 * 43 + x] = x % 5 == 0 ? 0 : 255;              // many runs
        rec->shutterMask[20 * 43 + x] = 255;                               // a whole row
    }
    // Has to come between the change and the render. The mask's address and size are the same as
    // before, so nothing else points to the new bytes.
    view::ShutterMaskChanged(rec.get());
    ASSERT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderOk);
    EXPECT_EQ(Shown(rec.get()), PixelByPixel(rec.get()));
}

TEST(ShutterPolygonText, ParsedInPairs) {
    struct Case {
        const char* text;
        std::vector<std::pair<long, long>> vertices;
    };
    // Numbers are taken two at a time: a last one without a partner is dropped, empty fields
    // between semicolons are skipped, a blank before a number is allowed and text that is no
    // number counts as 0. A number too large for 32 bits becomes 2147483647.
    const Case cases[] = {
        {"1;2;3;4", {{1, 2}, {3, 4}}},
        {"1;2;3", {{1, 2}}},
        {";;10;;20;", {{10, 20}}},
        {"-5;7; 8;x", {{-5, 7}, {8, 0}}},
        {"99999999999;1", {{2147483647, 1}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const auto parsed = view::ParseShutterPolygon(c.text, kShutterPolygonSize);
        std::vector<std::pair<long, long>> got;
        for (const view::MaskPoint& p : parsed) got.emplace_back(static_cast<long>(p.x), static_cast<long>(p.y));
        EXPECT_EQ(got, c.vertices) << c.text;
    }
    // The text is read only up to its buffer's end.
    const char unterminated[4] = {'1', ';', '2', ';'};
    EXPECT_EQ(view::ParseShutterPolygon(unterminated, sizeof unterminated).size(), 1u);
}

TEST(ShutterRasteriser, FarAwayVerticesAndSlantedParallelograms) {
    std::vector<std::uint8_t> mask(20 * 20);
    // A huge triangle whose inside covers the image.
    ASSERT_TRUE(view::RasterisePolygonMask({{-2000000000, -5}, {2000000000, -5}, {0, 2000000000}}, 20, 20, mask.data()));
    EXPECT_EQ(mask, std::vector<std::uint8_t>(400, 255));

    // A slanted parallelogram: its corners and centre shown, points beside it hidden.
    ShutterParallelogram p;
    p.p[0] = {2, 2};
    p.p[1] = {10, 2};
    p.p[2] = {16, 14};  // fourth corner (8, 14)
    // The buffer still holds 255 everywhere from the triangle. The zeros expected below prove that
    // the rasteriser writes the hidden pixels too and needs no cleared buffer.
    ASSERT_TRUE(view::RasteriseParallelogramMask(&p, 1, 20, 20, mask.data()));
    auto at = [&](int x, int y) { return mask[y * 20 + x]; };
    // The centre (9, 8) is the midpoint of the corners (2, 2) and (16, 14). The left edge moves 6
    // columns over 12 rows, so at y = 10 it stands at x = 6, and (3, 10) in the next list lies
    // outside although it is inside the bounding box.
    for (auto [x, y] : {std::pair{2, 2}, {10, 2}, {16, 14}, {8, 14}, {9, 8}}) EXPECT_EQ(at(x, y), 255) << x << "," << y;
    for (auto [x, y] : {std::pair{0, 0}, {2, 13}, {17, 3}, {19, 19}, {3, 10}}) EXPECT_EQ(at(x, y), 0) << x << "," << y;
}

TEST_F(DisplayRenderTest, PlanesAreCopiedIntoTheDisplayImage) {
    struct Case {
        const char* name;
        int bits, tileCount, inversion;
        std::vector<std::uint8_t> plane;
        std::vector<std::uint8_t> shown;
    };
    // For 8 bits an inversion word of 0 flips the bytes, 1 becoming 254, and a set word leaves
    // them. The 24-bit case also has the word 0, but its colours are only put in another order and
    // not flipped. In the mosaic the bytes 5 to 8 of the second tile stand to the right of the
    // first, and the cell without a tile is black.
    const Case cases[] = {
        {"8 bits, inversion word 0 flips every byte", 8, 1, 0, {0, 1, 254, 255}, {255, 254, 1, 0}},
        {"8 bits, inversion word set", 8, 1, 65535, {0, 1, 254, 255}, {0, 1, 254, 255}},
        {"8-bit mosaic with an empty cell", 8, 3, 65535,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {1, 2, 5, 6, 3, 4, 7, 8, 9, 10, 0, 0, 11, 12, 0, 0}},
        {"24 bits: red first in the plane, blue first in the image", 24, 1, 0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record rec;
        const bool mosaic = c.tileCount > 1;
        // Three tiles of 2 x 2 need a 4 x 4 image, in which the fourth cell stays free; the other
        // cases are plain 2 x 2 images.
        rec->width = mosaic ? 4 : 2;
        rec->height = mosaic ? 4 : 2;
        rec->tileCount = c.tileCount;
        rec->tileWidth = rec->tileHeight = 2;
        rec->inversionWord = static_cast<std::uint16_t>(c.inversion);
        (c.bits == 8 ? rec->has8BitPlane : rec->has24BitPlane) = 1;
        rec->pixelPlane = static_cast<std::uint8_t*>(std::malloc(c.plane.size()));
        std::memcpy(rec->pixelPlane, c.plane.data(), c.plane.size());
        ASSERT_EQ(imaging::CreateImage(rec->width, rec->height, c.bits, &rec->displayImage), imaging::kOk);
        // Cleared first, so that the 1 checked at the end must come from this update.
        rec->displayChanged = 0;
        ASSERT_EQ(view::UpdateDisplayImage(rec.get()), view::kRenderOk);
        EXPECT_EQ(Shown(rec.get(), c.bits / 8), c.shown);
        EXPECT_EQ(rec->displayChanged, 1);
    }
}

TEST_F(DisplayRenderTest, UpdateResults) {
    {
        SCOPED_TRACE("no display image");
        Record rec;
        rec->displayChanged = 0;
        // Without a display image nothing is started: the result says so and the record is not
        // marked as changed.
        EXPECT_EQ(view::UpdateDisplayImage(rec.get()), view::kRenderNotValid);
        EXPECT_EQ(view::RefreshDisplayImage(rec.get()), view::kRenderNotValid);
        EXPECT_EQ(rec->displayChanged, 0);
    }
    {
        SCOPED_TRACE("raw buffer without a display table");
        Record rec;
        MakeRawImage(rec.get(), 2, 2, Filled(4, 1));
        std::free(rec->displayTable);
        // Set to null after the free, so that neither the update nor the record's own release uses
        // the old memory.
        rec->displayTable = nullptr;
        rec->displayChanged = 0;
        EXPECT_EQ(view::UpdateDisplayImage(rec.get()), view::kRenderNotValid);
        // The change is marked although the render failed, unlike in the case without a display
        // image: the mark is set before the missing table is noticed.
        EXPECT_EQ(rec->displayChanged, 1);
        EXPECT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderNotValid);
    }
    {
        SCOPED_TRACE("size taken from the display image");
        Record rec;
        MakeRawImage(rec.get(), 3, 2, Filled(6, 0x4000));
        // With no size in the record the update takes it from the display image, 3 x 2 at 8 bits.
        // The raw buffer has to fit that size, and its six values do.
        rec->width = rec->height = 0;
        EXPECT_EQ(view::UpdateDisplayImage(rec.get()), view::kRenderOk);
        EXPECT_EQ(rec->width, 3);
        EXPECT_EQ(rec->height, 2);
        EXPECT_EQ(rec->bitsPerPixel, 8);
        EXPECT_EQ(Shown(rec.get()), std::vector<std::uint8_t>(6, 0x40));
    }
    {
        SCOPED_TRACE("8-bit plane but a 24-bit display image");
        Record rec;
        rec->width = rec->height = 2;
        rec->has8BitPlane = 1;
        rec->pixelPlane = static_cast<std::uint8_t*>(std::calloc(4, 1));
        ASSERT_EQ(imaging::CreateImage(2, 2, 24, &rec->displayImage), imaging::kOk);
        rec->displayChanged = 0;
        EXPECT_EQ(view::UpdateDisplayImage(rec.get()), view::kRenderNotValid);
        // A plane whose depth does not fit the image is refused before the change is marked.
        EXPECT_EQ(rec->displayChanged, 0);
    }
    {
        SCOPED_TRACE("display image of another depth or smaller size");
        // One image has the wrong depth, the other is one column too narrow for the record's 2 x 2
        // pixels. Both have to be refused, since the render writes whole rows of the record's
        // width.
        for (auto [w, h, bits] : {std::tuple{2, 2, 24}, std::tuple{1, 2, 8}}) {
            Record rec;
            MakeRawImage(rec.get(), 2, 2, Filled(4, 1));
            // The image made by MakeRawImage goes first, because creating the new one overwrites
            // its handle.
            imaging::DeleteImage(rec->displayImage);
            ASSERT_EQ(imaging::CreateImage(w, h, bits, &rec->displayImage), imaging::kOk);
            EXPECT_EQ(view::RenderDisplayImage(rec.get()), view::kRenderNotValid);
        }
    }
}

// A command without a failure path of its own keeps the picture when its render fails, and the
// protocol names the image; a record without a shown image has nothing to keep or name.
TEST_F(DisplayRenderTest, ACommandsFailedRenderKeepsThePictureAndIsNamedInTheProtocol) {
    kvtest::TempFolder folder;
    ASSERT_TRUE(platform::CreateFolder(folder / "proto"));
    const std::string savedFolder = platform::CurrentFolder();
    // The protocol is looked for in "proto" below the current folder, so that folder has to be
    // made and the current folder changed before the first command runs.
    platform::SetCurrentFolder(folder.Path());
    const std::string protocol = folder / "proto/kolvanto.pro";
    {
        SCOPED_TRACE("no display table");
        Record rec;
        MakeRawImage(rec.get(), 2, 1, {0xFFFF, 0xFFFF});
        std::snprintf(rec->fileName, sizeof rec->fileName, "%s", "plate.rraw");
        std::free(rec->displayTable);
        rec->displayTable = nullptr;
        view::ShowChangedPixels(rec.get());
        // The raw values would show as 255, so the two zeros are the untouched content of the new
        // display image.
        EXPECT_EQ(Shown(rec.get()), (std::vector<std::uint8_t>{0, 0}));
        EXPECT_NE(kvtest::ReadFileBytes(protocol).find("plate.rraw: shown image (-1) not made"), std::string::npos);
        // With the table made again the same command shows the page.
        std::filesystem::remove(protocol);
        // The table is still null here: unlike ShowChangedPixels, this command builds it itself
        // before it renders.
        view::ShowChangedWindow(rec.get());
        EXPECT_EQ(Shown(rec.get()), (std::vector<std::uint8_t>{255, 255}));
        EXPECT_FALSE(std::filesystem::exists(protocol));
    }
    {
        SCOPED_TRACE("no display image");
        Record rec;
        view::ShowChangedPixels(rec.get());
        EXPECT_FALSE(std::filesystem::exists(protocol));
    }
    // Reached also after a failed check, as this body uses only EXPECT once the folder has
    // changed. Later tests would otherwise run inside a temporary folder.
    platform::SetCurrentFolder(savedFolder);
}

TEST_F(DisplayRenderTest, RefreshWhileArrangementIsSuspendedDoesNothing) {
    Record rec;
    MakeRawImage(rec.get(), 2, 1, {0xFFFF, 0xFFFF});
    rec->displayChanged = 0;
    shell::SuspendArrangement = 1;
    // Suspension is no error: the result is kRenderOk although nothing is drawn, marked or
    // reported. A caller cannot tell from the result whether the picture is up to date.
    EXPECT_EQ(view::RefreshDisplayImage(rec.get()), view::kRenderOk);
    EXPECT_EQ(Shown(rec.get()), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(rec->displayChanged, 0);
    EXPECT_TRUE(events.statusTexts.empty());
    shell::SuspendArrangement = 0;
    EXPECT_EQ(view::RefreshDisplayImage(rec.get()), view::kRenderOk);
    EXPECT_EQ(Shown(rec.get()), (std::vector<std::uint8_t>{255, 255}));
}

// Open documents for the linking.
struct FakeDocument {
    // Offers the same get() and -> as Record, so the test code reads alike for a document's record
    // and a free-standing one.
    struct RecordRef {
        ImageRecord* record;
        ImageRecord* get() const { return record; }
        ImageRecord* operator->() const { return record; }
    };
    CKolvan32Doc document;
    // Points into this very object, and document is declared first so that it exists by then. A
    // copied FakeDocument would still point to the record of the original.
    RecordRef rec{&document.record};
    CKolvan32Doc* doc() { return &document; }
};

TEST_F(DisplayRenderTest, LinkedWindowingUnderItsConditions) {
    struct Case {
        const char* name;
        int synchronised, mammography, allMammography, documents, suspended;
        bool linked;
    };
    // The numbers stand in the order synchronised, mammography, allMammography, documents,
    // suspended. Each case after the first changes one of them, so each condition is shown to be
    // needed on its own.
    const Case cases[] = {
        {"all three switches on", 1, 1, 1, 3, 0, true},
        {"synchronised browsing off", 0, 1, 1, 3, 0, false},
        {"mammography mode off", 1, 0, 1, 3, 0, false},
        {"not all images are mammograms", 1, 1, 0, 3, 0, false},
        {"a single image", 1, 1, 1, 1, 0, false},
        {"arrangement suspended", 1, 1, 1, 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Made after Reset, so the table of open documents is already empty when these new ones
        // are appended.
        FakeDocument docs[3];
        for (FakeDocument& d : docs) {
            MakeRawImage(d.rec.get(), 2, 1, {1000, 3000});
            // Set on each record, so that the linked update can be seen clearing it.
            d.rec->resetFlag = 1;
        }
        for (int i = 0; i < c.documents; ++i) shell::OpenDocumentTable.Append(docs[i].doc(), 0);
        shell::OpenDocumentTable.current = 1;
        shell::SynchronisedBrowsing = c.synchronised;
        shell::MammographyMode = c.mammography;
        shell::AllMammography = c.allMammography;

        ImageRecord* current = c.documents > 1 ? docs[1].rec.get() : docs[0].rec.get();
        current->windowMinimum = 1000;
        current->windowMaximum = 3000;
        current->windowCentre = 2000;
        current->curveType = 1;
        current->shift = 500;
        current->slope = 9;
        // Only the current record gets a new table. The others still have the one for the start
        // window, so a correct picture there proves that the linking rebuilt theirs.
        ASSERT_EQ(view::BuildDisplayLut(current), 1);
        // Switched on only for the one call, after the preparations, and off again before the
        // results are checked.
        shell::SuspendArrangement = c.suspended;
        ASSERT_EQ(view::UpdateDisplayImage(current), view::kRenderOk);
        shell::SuspendArrangement = 0;

        ImageRecord* other = docs[2].rec.get();  // never the current one
        if (c.linked) {
            for (int i : {0, 2}) {
                // The others take over the whole setting: window, width, centre, curve, shift and
                // slope. Raw value 1000 is the window's minimum and shows 0, 3000 its maximum and
                // shows 255.
                ImageRecord* r = docs[i].rec.get();
                EXPECT_EQ(r->windowMinimum, 1000);
                EXPECT_EQ(r->windowMaximum, 3000);
                EXPECT_EQ(r->windowWidth, 2000);
                EXPECT_EQ(r->windowCentre, 2000);
                EXPECT_EQ(r->curveType, 1);
                EXPECT_EQ(r->shift, 500);
                EXPECT_EQ(r->slope, 9);
                EXPECT_EQ(r->resetFlag, 0);
                EXPECT_EQ(Shown(r), (std::vector<std::uint8_t>{0, 255}));  // rendered with the new table
            }
            EXPECT_EQ(current->resetFlag, 0);
            // The linked documents are repainted in table order and the current one comes last.
            EXPECT_EQ(events.repainted, (std::vector<CKolvan32Doc*>{docs[0].doc(), docs[2].doc(), docs[1].doc()}));
        } else {
            EXPECT_EQ(other->windowMaximum, 65535);
            EXPECT_EQ(other->resetFlag, 1);
            EXPECT_TRUE(events.repainted.empty());
        }
    }
}

}  // namespace

namespace {

// The mark of a shown image holds only while nothing it was rendered from has changed, and
// answers once.
TEST_F(DisplayRenderTest, ShownImageMarkHoldsUntilItsSourcesChange) {
    // The table change flips only the lowest bit of an entry that no pixel uses, as the pixels all
    // hold 100. It still ends the mark, so the table itself is compared and not the visible
    // result. Window and curve are changed without a new table, so those fields count by
    // themselves.
    const std::vector<std::pair<const char*, std::function<void(ImageRecord*)>>> changes = {
        {"table entry", [](ImageRecord* r) { r->displayTable[1234] ^= 1; }},
        {"window", [](ImageRecord* r) { r->windowMaximum -= 1; }},
        {"curve", [](ImageRecord* r) { r->curveType = 1; }},
        {"page", [](ImageRecord* r) { r->currentPage = 1; }},
        {"shutter", [](ImageRecord* r) { r->collimation[0] = 2; }},
        {"processed buffer", [](ImageRecord* r) { r->processedBuffer = r->rawBuffer; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        Record rec;
        MakeRawImage(rec.get(), 4, 2, Filled(8, 100));
        view::MarkShownImageCurrent(rec.get());
        change(rec.get());
        EXPECT_FALSE(view::TakeShownImageCurrent(rec.get()));
        // One change points processedBuffer at the raw buffer. It is taken back before the record
        // goes, so that the same memory is not held under two names.
        rec->processedBuffer = nullptr;
    }
    Record rec, other;
    MakeRawImage(rec.get(), 4, 2, Filled(8, 100));
    MakeRawImage(other.get(), 4, 2, Filled(8, 100));
    view::MarkShownImageCurrent(rec.get());
    EXPECT_FALSE(view::TakeShownImageCurrent(other.get()));
    // Marked again, because asking for the other record may have used the mark up. The two answers
    // that follow then show that the first question gets true and the second false.
    view::MarkShownImageCurrent(rec.get());
    EXPECT_TRUE(view::TakeShownImageCurrent(rec.get()));
    EXPECT_FALSE(view::TakeShownImageCurrent(rec.get()));
}

}  // namespace
