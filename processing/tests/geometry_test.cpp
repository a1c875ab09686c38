/*
 * Checks turning and mirroring of image records: pixels, size, stored angle and mirror flags, the
 * keys in the suffix list, the shutter mask, annotations and progress texts. Most tests build a 3
 * x 2 image numbered 1 to 6 row by row, run one operation and compare the complete new pixel
 * order. The operations also read global shell state, namely the operating mode and the
 * acquisition record, so the fixture resets these before and after each test. Return values differ
 * by function: RotateImage gives 0 on success, whereas the mirrors and the rotations to an angle
 * give 1.
 */
#include "processing/geometry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/suffix_block.h"
#include "document/tests/record_fixture.h"
#include "imaging/image.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/testsupport/test_support.h"
#include "shell/command_ids.h"
#include "shell/progress_status.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/display_lut.h"
#include "view/display_render.h"

namespace {

using kvtest::Record;

class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // pVData is a bare pointer to a record that lives inside a test, so it must be cleared before
    // another test runs. The mode decides which records receive keys and would otherwise carry
    // over.
    void Reset() {
        shell::OperatingMode = shell::kModeNormal;
        shell::OperatingSubMode = shell::kSubModeNone;
        shell::pVData = nullptr;
    }
    // A raw image of w x h with the values 1, 2, 3 ... row by row, an 8-bit shown image and
    // the X-ray flags of a grey DICOM image.
    static void MakeRaw(Record& rec, int w, int h, const std::vector<int>& values) {
        rec->width = w;
        rec->height = h;
        // Two bytes per pixel; the buffer is handed to the record and not released here.
        rec->rawBuffer = static_cast<std::uint16_t*>(std::calloc(static_cast<std::size_t>(w) * h, 2));
        for (int i = 0; i < w * h; ++i) rec->rawBuffer[i] = static_cast<std::uint16_t>(values[i]);
        // A failing ASSERT leaves only this helper, not the calling test, and it requires the
        // function to return void.
        ASSERT_EQ(imaging::CreateImage(w, h, 8, &rec->displayImage), 0);
        // Values above 255 keep only their low byte here. The shutter test uses such values and
        // therefore has the display image rebuilt before comparing.
        std::vector<std::uint8_t> shown(values.begin(), values.end());
        // The corners of the rectangle are inclusive, hence w - 1 and h - 1.
        imaging::WritePixelRect(rec->displayImage, imaging::Rect{0, 0, w - 1, h - 1}, shown.data());
        // Both flags together let a record take its keys in normal mode; tests clear one of them
        // to switch that off.
        rec->xray = 1;
        rec->has16BitPlane = 1;
    }
    // Copies the raw pixels in memory order. The product of width and height does not change in a
    // turn, so the row length must be checked separately through the record's size.
    static std::vector<int> Raw(Record& rec) {
        return std::vector<int>(rec->rawBuffer, rec->rawBuffer + rec->width * rec->height);
    }
    // The size comes from the display image itself, not from the record, so an image left at a
    // wrong pixel count shows up in the comparison.
    static std::vector<int> ShownPixels(Record& rec) {
        int w = 0, h = 0, bpp = 0;
        imaging::GetImageSize(rec->displayImage, &w, &h, &bpp);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h);
        imaging::ReadPixelRect(rec->displayImage, imaging::Rect{0, 0, w - 1, h - 1}, bytes.data());
        return std::vector<int>(bytes.begin(), bytes.end());
    }
    // Reads a key as text. Tests for absence use SuffixFindKey and its -1 instead, which does not
    // depend on the value.
    static std::string Key(Record& rec, const char* key) {
        char v[32] = {};
        kv::SuffixGet(rec->suffixList, key, v, sizeof v);
        return v;
    }
    // Collects message boxes for the whole test, so that the refusal of a rotation can be checked
    // by its text.
    platform::MessageBoxRecorder boxes;
};

// Size and pixel order expected after turning the 3 x 2 image once by the given angle.
struct TurnCase {
    int degrees;
    int width, height;
    std::vector<int> pixels;
};

// Angles count clockwise: the rows 1 2 3 and 4 5 6 become 4 1, 5 2 and 6 3 after 90 degrees. The
// new pixel at column x, row y comes from old column y, row 1 - x; so the new top left pixel is
// the old 4.
TEST_F(GeometryTest, QuarterTurnsMoveEveryPixel) {
    const TurnCase cases[] = {
        {90, 2, 3, {4, 1, 5, 2, 6, 3}},
        {270, 2, 3, {3, 6, 2, 5, 1, 4}},
        {180, 3, 2, {6, 5, 4, 3, 2, 1}},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.degrees);
        // A fresh record for each case, so the turns do not add up.
        Record rec;
        MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
        ASSERT_EQ(processing::RotateImage(rec.get(), c.degrees, 0), 0);
        EXPECT_EQ(rec->width, c.width);
        EXPECT_EQ(rec->height, c.height);
        EXPECT_EQ(Raw(rec), c.pixels);
        // Only the number of shown pixels is checked here; their order is covered by the tests of
        // the shutter and of the display images.
        EXPECT_EQ(ShownPixels(rec).size(), 6u);
    }
}

// The target angle is absolute, so the turn applied is the difference to the stored one: from 90
// to 270 the pixels turn by 180, and from 270 to 0 by another 90, which restores the original
// order.
TEST_F(GeometryTest, AbsoluteRotationsFollowTheirTable) {
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(processing::RotateImageTo90(rec.get(), 0), 1);
    EXPECT_EQ(rec->rotation, 90);
    EXPECT_EQ(Key(rec, "DCM_GRD"), "90");
    // Already at 90, so nothing is done and the result is 0.
    EXPECT_EQ(processing::RotateImageTo90(rec.get(), 0), 0);
    EXPECT_EQ(processing::RotateImageTo270(rec.get(), 0), 1);
    EXPECT_EQ(Raw(rec), (std::vector<int>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(processing::RotateImageTo0(rec.get(), 0), 1);
    EXPECT_EQ(Raw(rec), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Key(rec, "DCM_GRD"), "0");

    // A stored angle of 45 only records the target.
    rec->rotation = 45;
    // The result is 1 although no pixel moves: it tells that the stored angle changed, not that
    // the image was turned.
    EXPECT_EQ(processing::RotateImageTo90(rec.get(), 0), 1);
    EXPECT_EQ(rec->rotation, 90);
    EXPECT_EQ(Key(rec, "DCM_GRD"), "90");
    EXPECT_EQ(Raw(rec), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// The shutter mask moves with the pixels: after every turn and mirror of a square image, whose
// mask keeps its size, the display shows the moved pixels under the moved mask.
TEST_F(GeometryTest, TheShownImageFollowsTheMovedShutter) {
    shell::ToolWindows.rectangleShutter = 1;
    Record rec;
    std::vector<int> values(64);
    // The first term spreads the values over the 16-bit range, so the shown high bytes vary, and
    // the added index keeps all 64 distinct. The largest is 36 * 1024 + 36 = 36900, which still
    // fits.
    for (int i = 0; i < 64; ++i) values[i] = 0x0400 * (i % 37) + i;
    MakeRaw(rec, 8, 8, values);
    rec->inversionWord = 65535;
    // The table has to exist before the display image is rebuilt, as the shown bytes are looked up
    // in it.
    ASSERT_EQ(view::BuildDisplayLut(rec.get()), 1);
    ShutterParallelogram& p = rec->parallelograms[0];
    // Slanted and off centre, so a mask moved the wrong way would cover other pixels.
    p.p[0] = {1, 1};
    p.p[1] = {6, 2};
    p.p[2] = {5, 5};
    rec->parallelogramCount = 1;
    ASSERT_EQ(view::UpdateDisplayImage(rec.get()), 0);
    // The moves run one after the other on the same record, so each starts from the result of the
    // one before. The mirrors report success as 1 and are mapped to 0 to match RotateImage.
    const std::function<int()> moves[] = {
        [&] { return processing::RotateImage(rec.get(), 90, 0); },
        [&] { return processing::FlipImageVertical(rec.get(), 0) == 1 ? 0 : -1; },
        [&] { return processing::FlipImageHorizontal(rec.get(), 0) == 1 ? 0 : -1; },
        [&] { return processing::RotateImage(rec.get(), 180, 0); },
        [&] { return processing::RotateImage(rec.get(), 270, 0); },
    };
    for (std::size_t m = 0; m < std::size(moves); ++m) {
        SCOPED_TRACE(m);
        ASSERT_EQ(moves[m](), 0);
        ASSERT_EQ(rec->maskApplied, 1);
        std::vector<int> expected(64);
        // The shown byte is the high byte of the table entry, ANDed with the mask. An entry of
        // 0x8040 shows as 0x80 under a mask byte of 0xFF and as 0 under 0. Raw buffer and mask are
        // both read after the move, so the check is that the display agrees with them.
        for (int i = 0; i < 64; ++i) expected[i] = (rec->displayTable[rec->rawBuffer[i]] >> 8) & rec->shutterMask[i];
        EXPECT_EQ(ShownPixels(rec), expected);
    }
    // Reset does not touch this global switch, so the test turns it off itself.
    shell::ToolWindows.rectangleShutter = 0;
}

// The vertical mirror exchanges rows and is recorded under DCM_SPX; the horizontal one exchanges
// columns and is recorded under DCM_SPY. A second mirror writes "0" instead of removing the key.
TEST_F(GeometryTest, MirroringTwiceRestoresThePixels) {
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(processing::FlipImageVertical(rec.get(), 0), 1);
    EXPECT_EQ(Raw(rec), (std::vector<int>{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(ShownPixels(rec), (std::vector<int>{4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(Key(rec, "DCM_SPX"), "1");
    ASSERT_EQ(processing::FlipImageVertical(rec.get(), 0), 1);
    EXPECT_EQ(Raw(rec), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Key(rec, "DCM_SPX"), "0");
    ASSERT_EQ(processing::FlipImageHorizontal(rec.get(), 0), 1);
    EXPECT_EQ(Raw(rec), (std::vector<int>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(Key(rec, "DCM_SPY"), "1");
}

// Each pixel must move as a unit of three bytes. Mirroring single bytes would give 6 5 4 3 2 1 and
// swap the colour channels as well.
TEST_F(GeometryTest, HorizontalFlipMovesColourTriplets) {
    Record rec;
    rec->width = 2;
    rec->height = 1;
    rec->has24BitPlane = 1;
    rec->pixelPlane = static_cast<std::uint8_t*>(std::malloc(6));
    const std::uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(rec->pixelPlane, rgb, 6);
    ASSERT_EQ(imaging::CreateImage(2, 1, 24, &rec->displayImage), 0);
    ASSERT_EQ(processing::FlipImageHorizontal(rec.get(), 0), 1);
    EXPECT_EQ(std::vector<int>(rec->pixelPlane, rec->pixelPlane + 6), (std::vector<int>{4, 5, 6, 1, 2, 3}));
}

// Mirroring and then turning by a quarter equals turning first and mirroring along the other axis,
// so a single flag has to change sides for the record to stay true to its pixels.
TEST_F(GeometryTest, QuarterTurnExchangesASingleMirrorFlag) {
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    rec->verticalMirror = 1;
    ASSERT_EQ(processing::RotateImage(rec.get(), 90, 0), 0);
    EXPECT_EQ(rec->verticalMirror, 0);
    EXPECT_EQ(rec->horizontalMirror, 1);
    EXPECT_EQ(Key(rec, "DCM_SPX"), "0");
    EXPECT_EQ(Key(rec, "DCM_SPY"), "1");
    // Now both flags are set, and exchanging them changes nothing.
    rec->verticalMirror = 1;
    ASSERT_EQ(processing::RotateImage(rec.get(), 270, 0), 0);
    EXPECT_EQ(rec->verticalMirror, 1);
    EXPECT_EQ(rec->horizontalMirror, 1);
}

TEST_F(GeometryTest, KeyRule) {
    // An image that is neither acquired nor a grey DICOM X-ray changes in memory only.
    Record plain;
    MakeRaw(plain, 3, 2, {1, 2, 3, 4, 5, 6});
    plain->xray = 0;
    ASSERT_EQ(processing::FlipImageVertical(plain.get(), 0), 1);
    EXPECT_EQ(plain->verticalMirror, 1);
    // The flag in the record has changed, yet no key was written.
    EXPECT_EQ(kv::SuffixFindKey(plain->suffixList, "DCM_SPX"), -1);

    // Acquisition modes write into the acquisition record as well.
    Record acquisition;
    shell::pVData = acquisition.get();
    shell::OperatingMode = shell::kModeXray;
    shell::OperatingSubMode = shell::kSubModeRegistrationTool;
    // The same record, still without its X-ray flag, now receives the key because of the mode
    // alone.
    ASSERT_EQ(processing::FlipImageHorizontal(plain.get(), 0), 1);
    EXPECT_EQ(Key(plain, "DCM_SPY"), "1");
    EXPECT_EQ(Key(acquisition, "DCM_SPY"), "1");
}

TEST_F(GeometryTest, CollageIsRefused) {
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    rec->tileCount = 4;
    EXPECT_EQ(processing::FlipImageVertical(rec.get(), 0), -1);
    EXPECT_EQ(processing::FlipImageHorizontal(rec.get(), 0), -1);
    EXPECT_EQ(processing::RotateImage(rec.get(), 90, 0), -1);
    // RotateImageTo90 reports the refusal as 0, the same value as for an angle already reached;
    // the stored angle stays unchanged, so record and pixels still agree.
    EXPECT_EQ(processing::RotateImageTo90(rec.get(), 0), 0);
    EXPECT_EQ(rec->rotation, 0);
    // Four refused calls leave a single box, and its text speaks of rotating.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "12157\nError when rotating the image!");
    EXPECT_EQ(Raw(rec), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Display images without raw data: the pixel buffer and the shown image move together, colour
// pixels as whole triplets.
TEST_F(GeometryTest, DisplayImagesOf8And24BitsTurn) {
    struct Case {
        int bits;
        std::vector<int> pixels;   // 3 x 2 pixels, row by row
        std::vector<int> turned;   // after 90 degrees: 2 x 3
    };
    const Case cases[] = {
        {8, {1, 2, 3, 4, 5, 6}, {4, 1, 5, 2, 6, 3}},
        {24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {10, 11, 12, 1, 2, 3, 13, 14, 15, 4, 5, 6, 16, 17, 18, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Record rec;
        rec->width = 3;
        rec->height = 2;
        rec->has24BitPlane = c.bits == 24;
        rec->pixelPlane = static_cast<std::uint8_t*>(std::malloc(c.pixels.size()));
        std::vector<std::uint8_t> bytes(c.pixels.begin(), c.pixels.end());
        std::memcpy(rec->pixelPlane, bytes.data(), bytes.size());
        ASSERT_EQ(imaging::CreateImage(3, 2, c.bits, &rec->displayImage), 0);
        imaging::WritePixelRect(rec->displayImage, imaging::Rect{0, 0, 2, 1}, bytes.data());
        std::vector<std::uint8_t> before(bytes.size());
        // Read back before the turn, so the expected order is built from what the display image
        // really held.
        imaging::ReadPixelRect(rec->displayImage, imaging::Rect{0, 0, 2, 1}, before.data());
        // The shown image as read, its pixels in the order of a quarter turn.
        const int pixelBytes = c.bits / 8;
        std::vector<int> shownTurned;
        // Zero-based source pixels in the order of the turned image. For 24 bits, source pixel 3
        // supplies bytes 9 to 11, which hold 10, 11 and 12 in the pixel buffer.
        for (int from : {3, 0, 4, 1, 5, 2})
            for (int b = 0; b < pixelBytes; ++b) shownTurned.push_back(before[static_cast<std::size_t>(from * pixelBytes + b)]);
        ASSERT_EQ(processing::RotateImageTo90(rec.get(), 1), 1);
        EXPECT_EQ(rec->width, 2);
        EXPECT_EQ(rec->height, 3);
        EXPECT_EQ(std::vector<int>(rec->pixelPlane, rec->pixelPlane + bytes.size()), c.turned);
        int w = 0, h = 0, bpp = 0;
        imaging::GetImageSize(rec->displayImage, &w, &h, &bpp);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 3);
        std::vector<std::uint8_t> shown(bytes.size());
        imaging::ReadPixelRect(rec->displayImage, imaging::Rect{0, 0, 1, 2}, shown.data());
        // A colour image is shown again from its pixel buffer; a grey one as turned.
        if (c.bits == 8) {
            EXPECT_EQ(std::vector<int>(shown.begin(), shown.end()), shownTurned);
        }

        // Mirrored twice left to right: as before.
        ASSERT_EQ(processing::FlipImageHorizontal(rec.get(), 1), 1);
        ASSERT_EQ(processing::FlipImageHorizontal(rec.get(), 1), 1);
        EXPECT_EQ(std::vector<int>(rec->pixelPlane, rec->pixelPlane + bytes.size()), c.turned);
    }
}

// Left subtracts 90, right adds 90 and half adds 180, wrapping at 360: left from 0 gives 270, and
// right from 270 gives 0.
TEST_F(GeometryTest, RelativeTurnsFollowTheCurrentAngle) {
    struct Case {
        int from;
        int (*command)(ImageRecord*, int);
        int to;
    };
    const Case cases[] = {
        {0, processing::RotateImageLeft, 270},    {90, processing::RotateImageLeft, 0},
        {270, processing::RotateImageRight, 0},   {180, processing::RotateImageRight, 270},
        {90, processing::RotateImageHalf, 270},   {270, processing::RotateImageHalf, 90},
        {0, processing::RotateImageHalf, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from * 1000 + c.to);
        Record rec;
        MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
        // Only the stored angle is preset; the pixels stay as built. The size afterwards thus
        // shows the turn itself, not the final angle.
        rec->rotation = c.from;
        ASSERT_EQ(c.command(rec.get(), 0), 1);
        EXPECT_EQ(rec->rotation, c.to);
        EXPECT_EQ(Key(rec, "DCM_GRD"), std::to_string(c.to));
        // Adding 360 keeps the remainder from going negative: from 90 to 0 it is 270, a quarter
        // turn, so the width becomes 2. From 90 to 270 it is 180 and the width stays 3.
        const int turn = (c.to - c.from + 360) % 360;
        EXPECT_EQ(rec->width, turn == 180 ? 3 : 2);
    }
    // Another angle: nothing is called.
    Record odd;
    MakeRaw(odd, 3, 2, {1, 2, 3, 4, 5, 6});
    odd->rotation = 45;
    // Unlike the rotations to a fixed angle, a relative turn from 45 has no target, so even the
    // stored angle is kept.
    EXPECT_EQ(processing::RotateImageRight(odd.get(), 0), 0);
    EXPECT_EQ(odd->rotation, 45);
}

// Commands are enabled only for an existing record that is no collage. The check marks follow the
// stored state: at 90 degrees the right turn is marked, and the horizontal mirror marks the Y
// command.
TEST_F(GeometryTest, CommandUpdateRule) {
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(processing::GeometryCommandEnabled(rec.get()));
    EXPECT_FALSE(processing::GeometryCommandEnabled(nullptr));
    rec->rotation = 90;
    rec->horizontalMirror = 1;
    const std::pair<unsigned, int> checks[] = {
        {shell::kRotation0Command, 0},   {shell::kRotateLeftCommand, 0},
        {shell::kRotateRightCommand, 1}, {shell::kRotation180Command, 0},
        {shell::kMirrorXCommand, 0},     {shell::kMirrorYCommand, 1},
    };
    for (const auto& [command, check] : checks) EXPECT_EQ(processing::GeometryCommandCheck(rec.get(), command), check) << command;
    rec->tileCount = 2;
    EXPECT_FALSE(processing::GeometryCommandEnabled(rec.get()));
}

// Two mode pairs, 3/2 and 6/5, write the key into both records even without the grey flag. In the
// other pairs the image's own record gets it only with the flag, and the acquisition record gets
// none.
TEST_F(GeometryTest, KeysByRuleInEveryMode) {
    struct Case {
        int mode, subMode;
        bool greyDicomXray;
        bool own, acquisition;
    };
    const Case cases[] = {
        {3, 2, false, true, true},  {6, 5, false, true, true},   {3, 1, true, true, false},
        {3, 1, false, false, false}, {0, 0, true, true, false},  {6, 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.subMode);
        Record acquisition;
        Record rec;
        MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
        // Clears the other half of the condition than KeyRule does: the X-ray flag stays set and
        // only the 16-bit flag varies.
        rec->has16BitPlane = c.greyDicomXray;
        shell::pVData = acquisition.get();
        shell::OperatingMode = c.mode;
        shell::OperatingSubMode = c.subMode;
        ASSERT_EQ(processing::RotateImageTo180(rec.get(), 0), 1);
        EXPECT_EQ(kv::SuffixFindKey(rec->suffixList, "DCM_GRD") != -1, c.own);
        EXPECT_EQ(kv::SuffixFindKey(acquisition->suffixList, "DCM_GRD") != -1, c.acquisition);
        // The acquisition record ends with this pass of the loop, so the global pointer must be
        // cleared here, not just in TearDown.
        Reset();
    }
}

TEST_F(GeometryTest, SmallImagesReportProgressPerRow) {
    std::vector<std::string> texts;
    shell::ProgressStatusSink sink;
    sink.statusBarExists = [] { return true; };
    sink.setStatusText = [&](const char* t) {
        texts.push_back(t);
        return 1;
    };
    // The sink is global and its function refers to the local texts, so it is unbound again before
    // they go out of scope.
    shell::BindProgressStatusSink(sink);
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(processing::FlipImageVertical(rec.get(), 0), 1);
    shell::BindProgressStatusSink({});
    // Rows 0 and 1 of the one raw pass: 0 % and 50 %, then the end.
    ASSERT_GE(texts.size(), 3u);
    // With two rows, row 0 reports 0 * 100 / 2 = 0 and row 1 reports 50. More texts may follow, so
    // only the first two are compared.
    EXPECT_EQ(texts[0], shell::ProgressBarText(0));
    EXPECT_EQ(texts[1], shell::ProgressBarText(50));
}

// The annotations are handed on with the operation, and only when the flag asks for it.
TEST_F(GeometryTest, AnnotationsGetTheOperationWhenAsked) {
    Record rec;
    MakeRaw(rec, 3, 2, {1, 2, 3, 4, 5, 6});
    std::snprintf(rec->pageAnnotation, sizeof rec->pageAnnotation, "%s", "&line;~0;~0");
    ASSERT_EQ(processing::FlipImageVertical(rec.get(), 1), 1);
    // The point 0, 0 moves with its pixel: in an image two rows high, y becomes 2 - 1 - 0 = 1 and
    // x stays. The text is written anew with six decimals.
    EXPECT_STREQ(rec->pageAnnotation, "&line;~0.000000;~1.000000;");
    ASSERT_EQ(processing::RotateImage(rec.get(), 270, 1), 0);  // now 2 x 3
    // For 270 degrees the new x is the old y, 1, and the new y is the old width less one less the
    // old x: 3 - 1 - 0 = 2.
    EXPECT_STREQ(rec->pageAnnotation, "&line;~1.000000;~2.000000;");
    // Without the flag the pixels are mirrored but the annotation text stays as it was.
    ASSERT_EQ(processing::FlipImageHorizontal(rec.get(), 0), 1);
    EXPECT_STREQ(rec->pageAnnotation, "&line;~1.000000;~2.000000;");
}

}  // namespace
