// The display state and formula, the display filters and the in-process clipboard.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_clipboard.h"
#include "imaging/image_display.h"
#include "imaging/image_filters.h"
#include "imaging/tests/image_test_support.h"

namespace imaging {
namespace {

using test::MakePatterned;
using test::Owned;
using test::ReadAll;

// The expected numbers fit contrast about 127.5, then brightness, then gamma as 255 * (v / 255)^(1
// / gamma), clamped and rounded. Contrast 2 takes 128 to 127.5 + 2 * 0.5 = 128.5, so 129. The last
// row fixes the order: 0 + 100 goes through gamma 2 to 160, while gamma first would end at 100.
TEST(DisplayFormula, ValuesOfTheDocumentedFormula) {
    struct Case {
        const char* name;
        double contrast;
        int brightness;
        double gamma;
        int in;
        int out;
    } cases[] = {
        {"neutral", 1.0, 0, 1.0, 77, 77},
        {"contrast doubles the distance from mid-grey", 2.0, 0, 1.0, 128, 129},
        {"contrast clamps below", 2.0, 0, 1.0, 20, 0},
        {"contrast clamps above", 2.0, 0, 1.0, 200, 255},
        {"contrast halves", 0.5, 0, 1.0, 27, 77},
        {"no contrast is mid-grey", 0.0, 0, 1.0, 3, 128},
        {"negative contrast counts as none", -1.0, 0, 1.0, 250, 128},
        {"brightness adds", 1.0, 50, 1.0, 100, 150},
        {"brightness clamps", 1.0, -255, 1.0, 254, 0},
        {"gamma above 1 lightens", 1.0, 0, 2.0, 64, 128},
        {"gamma below 1 darkens", 1.0, 0, 0.5, 128, 64},
        {"gamma 0 counts as 1", 1.0, 0, 0.0, 64, 64},
        {"brightness before gamma", 1.0, 100, 2.0, 0, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AdjustmentTable(c.contrast, c.brightness, c.gamma)[c.in], c.out);
    }
}

// Red is inverted so that the order shows: brightness moves 100 to 110 and the table then gives
// 145. With the table first it would be 155 + 10 = 165.
TEST(DisplayFormula, DisplayTablesComeLast) {
    DisplayParameters p;
    EXPECT_TRUE(p.IsNeutral());
    for (int i = 0; i < 256; ++i) p.red[i] = static_cast<std::uint8_t>(255 - i);
    p.brightness = 10;
    EXPECT_FALSE(p.IsNeutral());
    const auto red = DisplayChannelTable(p, 0);
    const auto green = DisplayChannelTable(p, 1);
    EXPECT_EQ(red[100], 255 - 110);
    EXPECT_EQ(green[100], 110);
}

TEST(DisplayState, KeptPerImage) {
    Owned a(MakePatterned(4, 4, 8)), b(MakePatterned(4, 4, 8));
    // The window is a mere number here: the test creates none, and both this call and the later
    // refresh must still succeed.
    ASSERT_EQ(BindImageToWindow(a, 0x1234, kDisplayActiveWindow), kOk);
    ASSERT_EQ(SetDisplayAdjustments(a, 1.5, -20, 0.8), kOk);
    std::array<std::uint8_t, 256> t{};
    t.fill(7);
    ASSERT_EQ(SetDisplayTables(a, t.data(), t.data(), t.data()), kOk);

    std::uintptr_t window = 0;
    int mode = -1;
    ASSERT_EQ(GetBoundWindow(a, &window, &mode), kOk);
    EXPECT_EQ(window, 0x1234u);
    EXPECT_EQ(mode, kDisplayActiveWindow);
    DisplayParameters p;
    ASSERT_EQ(GetDisplayParameters(a, &p), kOk);
    EXPECT_EQ(p.contrast, 1.5);
    EXPECT_EQ(p.brightness, -20);
    EXPECT_EQ(p.gamma, 0.8);
    EXPECT_EQ(p.blue[99], 7);
    // p still holds the values of a, so this also needs the call to overwrite whatever made it
    // non-neutral.
    ASSERT_EQ(GetDisplayParameters(b, &p), kOk);
    EXPECT_TRUE(p.IsNeutral());
    EXPECT_EQ(BindImageToWindow(a, 1, 3), kErrorArgument);
    EXPECT_EQ(RefreshDisplay(a), kOk);
    EXPECT_EQ(RefreshDisplay(0), kErrorInvalidHandle);

    // A duplicate starts with its own, neutral state.
    Owned c(0);
    ASSERT_EQ(DuplicateImage(a, &c), kOk);
    ASSERT_EQ(GetDisplayParameters(c, &p), kOk);
    EXPECT_TRUE(p.IsNeutral());
}

TEST(DisplayRendering, EveryDepthThroughTheFormula) {
    DisplayParameters p;
    p.contrast = 1.2;
    p.brightness = 15;
    p.gamma = 1.4;
    // A green table unlike the other two makes mixed-up channels show in the packed pixels.
    for (int i = 0; i < 256; ++i) p.green[i] = static_cast<std::uint8_t>(i / 2);
    const auto r = DisplayChannelTable(p, 0), g = DisplayChannelTable(p, 1), b = DisplayChannelTable(p, 2);
    auto rgb = [&](int red, int green, int blue) {
        return 0xFF000000u | (std::uint32_t{r[red]} << 16) | (std::uint32_t{g[green]} << 8) | b[blue];
    };
    for (int bits : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(bits);
        Owned img(MakePatterned(5, 3, bits));
        // Entry 1 exists even in a 1-bit palette; the colour table is checked against it below.
        if (bits <= 8) {
            ASSERT_EQ(SetPaletteEntry(img, 1, {10, 200, 90}), kOk);
        }
        ASSERT_EQ(SetDisplayAdjustments(img, p.contrast, p.brightness, p.gamma), kOk);
        ASSERT_EQ(SetDisplayTables(img, p.red.data(), p.green.data(), p.blue.data()), kOk);
        // Rows of the rectangle (1, 1)-(4, 2), with a wider output stride.
        std::vector<std::uint32_t> out(2 * 6, 0);
        // The rectangle includes its right and bottom edges, so 4 columns by 2 rows go into rows
        // of 6 pixels. Pixel (2, 2) lands at index 1 * 6 + 1 = 7.
        ASSERT_EQ(RenderDisplayRows(img, {1, 1, 4, 2}, out.data(), 6 * sizeof(std::uint32_t)), kOk);
        for (int y = 1; y <= 2; ++y)
            for (int x = 1; x <= 4; ++x) {
                PixelValue v;
                ASSERT_EQ(ReadPixel(img, x, y, &v), kOk);
                EXPECT_EQ(out[(y - 1) * 6 + (x - 1)], rgb(v.red, v.green, v.blue)) << x << "," << y;
            }
        EXPECT_EQ(out[4], 0u);  // the stride's gap is left alone
        // Column 5 is one past the last column of a 5-pixel-wide image.
        EXPECT_EQ(RenderDisplayRows(img, {1, 1, 5, 2}, out.data(), 24), kErrorArgument);

        std::array<std::uint32_t, 256> colours{};
        int count = 0;
        if (bits <= 8) {
            ASSERT_EQ(DisplayColourTable(img, &colours, &count), kOk);
            EXPECT_EQ(count, 1 << bits);
            EXPECT_EQ(colours[1], rgb(10, 200, 90));
        } else {
            EXPECT_EQ(DisplayColourTable(img, &colours, &count), kErrorUnsupportedDepth);
        }
    }
}

TEST(DisplayAdjustments, BurntIntoPaletteOrPixels) {
    // The expected values come from the formula's own table, so the test ties the permanent change
    // to what the display shows.
    const auto t = AdjustmentTable(1.3, 20, 1.5);
    Owned pal(MakePatterned(4, 4, 8));
    const auto before = ReadAll(pal);
    ASSERT_EQ(ApplyDisplayAdjustments(pal, 1.3, 20, 1.5), kOk);
    EXPECT_EQ(ReadAll(pal), before);  // indices unchanged
    PaletteEntry e;
    ASSERT_EQ(GetPaletteEntry(pal, 90, &e), kOk);
    EXPECT_EQ(e.red, t[90]);

    Owned colour(MakePatterned(4, 4, 24));
    auto bytes = ReadAll(colour);
    ASSERT_EQ(ApplyDisplayAdjustments(colour, 1.3, 20, 1.5), kOk);
    // With no palette to change, the adjustment must go through each blue, green and red byte.
    for (auto& v : bytes) v = t[v];
    EXPECT_EQ(ReadAll(colour), bytes);

    Owned wide(MakePatterned(4, 4, 16));
    const auto values = ReadAll(wide);
    // Neutral settings must keep 16-bit samples exactly; a detour through 8-bit values would lose
    // their low bits.
    ASSERT_EQ(ApplyDisplayAdjustments(wide, 1.0, 0, 1.0), kOk);
    EXPECT_EQ(ReadAll(wide), values);
    // Full brightness adds the whole range, so the pixel ends at 65535 whatever it held before.
    ASSERT_EQ(ApplyDisplayAdjustments(wide, 1.0, 255, 1.0), kOk);
    PixelValue p;
    ASSERT_EQ(ReadPixel(wide, 0, 0, &p), kOk);
    EXPECT_EQ(p.value, 65535);
}

TEST(DisplayMagnifier, ProcessWideSettings) {
    int v = 0;
    ASSERT_EQ(GetMagnifierSetting(kMagnifierZoom, &v), kOk);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(SetMagnifierSetting(kMagnifierWidth, 320), kOk);
    ASSERT_EQ(GetMagnifierSetting(kMagnifierWidth, &v), kOk);
    EXPECT_EQ(v, 320);
    ASSERT_EQ(GetMagnifierSetting(kMagnifierHeight, &v), kOk);
    EXPECT_EQ(v, 200);
    EXPECT_EQ(SetMagnifierSetting(3, 1), kErrorArgument);
    EXPECT_EQ(GetMagnifierSetting(-1, &v), kErrorArgument);
    // The settings belong to the process, so a width left at 320 would reach tests that run later.
    SetMagnifierSetting(kMagnifierWidth, 200);
}

TEST(DisplayFilters, EqualizeSharpenMedian) {
    Owned img(0);
    ASSERT_EQ(CreateImage(2, 2, 8, &img), kOk);
    std::vector<std::uint8_t> px = {10, 10, 20, 30};
    ASSERT_EQ(WritePixelRect(img, {0, 0, 1, 1}, px.data()), kOk);
    // Counts up to 10, 20 and 30 are 2, 3 and 4 of 4 pixels. Less the first count and scaled by
    // 255 / (4 - 2), they give 0, 127.5 (rounded to 128) and 255.
    ASSERT_EQ(EqualizeHistogram(img), kOk);
    EXPECT_EQ(ReadAll(img), (std::vector<std::uint8_t>{0, 0, 128, 255}));
    px = {9, 9, 9, 9};
    ASSERT_EQ(WritePixelRect(img, {0, 0, 1, 1}, px.data()), kOk);
    // With a single value, total less first count is 4 - 4 = 0, so the scaling has nothing to
    // divide by and the pixels must stay.
    ASSERT_EQ(EqualizeHistogram(img), kOk);
    EXPECT_EQ(ReadAll(img), px);

    Owned sharp(0);
    ASSERT_EQ(CreateImage(3, 3, 8, &sharp), kOk);
    px = {100, 100, 100, 100, 120, 100, 100, 100, 100};
    ASSERT_EQ(WritePixelRect(sharp, {0, 0, 2, 2}, px.data()), kOk);
    ASSERT_EQ(SharpenImage(sharp, 4), kOk);
    const auto s = ReadAll(sharp);
    EXPECT_EQ(s[4], 140);  // 120 + 4 * 160 / 32
    // The 820 covers eight neighbours: 520 inside the image, and 300 for the three above the top
    // row, which repeat the edge pixels.
    EXPECT_EQ(s[1], 97);   // 100 + 4 * (800 - 820) / 32, rounded away from zero

    // Gradient increase: a faint step is widened on both sides; flat parts stay.
    Owned step(0);
    ASSERT_EQ(CreateImage(4, 3, 8, &step), kOk);
    px = {100, 100, 110, 110, 100, 100, 110, 110, 100, 100, 110, 110};
    ASSERT_EQ(WritePixelRect(step, {0, 0, 3, 2}, px.data()), kOk);
    // Each pixel beside the step of 10 moves 5 away from it: 100 to 95 and 110 to 115. The outer
    // columns keep their values.
    ASSERT_EQ(GradientIncrease(step, 8), kOk);
    EXPECT_EQ(ReadAll(step), (std::vector<std::uint8_t>{100, 95, 115, 110, 100, 95, 115, 110, 100, 95, 115, 110}));
    px.assign(12, 77);
    ASSERT_EQ(WritePixelRect(step, {0, 0, 3, 2}, px.data()), kOk);
    ASSERT_EQ(GradientIncrease(step, 8), kOk);
    EXPECT_EQ(ReadAll(step), px);

    Owned med(0);
    ASSERT_EQ(CreateImage(4, 3, 24, &med), kOk);
    std::vector<std::uint8_t> c(4 * 3 * 3, 50);
    c[(1 * 4 + 1) * 3 + 2] = 255;  // one bright red speck
    ASSERT_EQ(WritePixelRect(med, {0, 0, 3, 2}, c.data()), kOk);
    // The speck is at most one of the nine samples in a 3 x 3 window, so the median stays 50.
    ASSERT_EQ(MedianFilter(med, 3, 3), kOk);
    EXPECT_EQ(ReadAll(med), std::vector<std::uint8_t>(4 * 3 * 3, 50));

    Owned wide(MakePatterned(3, 3, 16));
    EXPECT_EQ(EqualizeHistogram(wide), kErrorUnsupportedDepth);
    EXPECT_EQ(SharpenImage(wide, 4), kErrorUnsupportedDepth);
    EXPECT_EQ(GradientIncrease(wide, 8), kErrorUnsupportedDepth);
    EXPECT_EQ(MedianFilter(med, 0, 3), kErrorArgument);
}

TEST(ImageClipboardLocal, PutTestPasteWithoutABinding) {
    // The binding is process-wide, so one set earlier would otherwise answer in place of the local
    // clipboard.
    UnbindImageClipboard();
    // A plain handle, since the test deletes this image itself before pasting.
    ImageHandle original = MakePatterned(6, 4, 24);
    ASSERT_EQ(PutImageOnClipboard(original), kOk);
    const auto pixels = ReadAll(original);
    DeleteImage(original);  // the clipboard keeps its own copy
    EXPECT_TRUE(ClipboardHasImage());
    Owned pasted(0);
    ASSERT_EQ(PasteClipboardImage(&pasted), kOk);
    EXPECT_EQ(ReadAll(pasted), pixels);
    // Each paste must hand out a new image; two owners of one handle would delete it twice.
    Owned again(0);
    ASSERT_EQ(PasteClipboardImage(&again), kOk);
    EXPECT_NE(again.get(), pasted.get());

    int calls = 0;
    // The local clipboard still holds the earlier image, yet the bound functions must decide: no
    // image is reported, and the two requests make two calls.
    BindImageClipboard({[&] { ++calls; return false; }, [&](ImageHandle*) { ++calls; return kErrorNoClipboardImage; },
                        [&](ImageHandle) { ++calls; return kOk; }});
    EXPECT_FALSE(ClipboardHasImage());
    Owned none(0);
    EXPECT_EQ(PasteClipboardImage(&none), kErrorNoClipboardImage);
    EXPECT_EQ(calls, 2);
    // The bound functions refer to the local variable calls, so they must be gone before the test
    // returns.
    UnbindImageClipboard();
}

}  // namespace
}  // namespace imaging
