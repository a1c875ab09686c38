// Option 41: plain text files read as images.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_file.h"
#include "imaging/image_options.h"
#include "imaging/tests/image_test_support.h"
#include "platform/testsupport/test_support.h"

namespace imaging {
namespace {

// Holds option 41 on for one scope. The destructor writes 0 instead of an earlier value, and runs
// too when an ASSERT leaves the test early.
struct TextOptionOn {
    TextOptionOn() { SetIntegerOption(kOptionTextAsImage, 1); }
    ~TextOptionOn() { SetIntegerOption(kOptionTextAsImage, 0); }
};

// Fits depths where ReadPixelRect yields one byte a pixel. The rectangle's corners are inclusive,
// hence w - 1 and h - 1.
std::vector<std::uint8_t> Pixels(ImageHandle image, int w, int h) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h);
    EXPECT_EQ(ReadPixelRect(image, {0, 0, w - 1, h - 1}, p.data()), kOk);
    return p;
}

TEST(TextAsImage, LinesBlackOnWhiteInAnEightBitGreyImage) {
    kvtest::TempFolder tmp;
    const std::string one = tmp / "one.txt", three = tmp / "three.txt";
    kvtest::WriteFileBytes(one, "Befund: unauffaellig\n");
    // One sample of CR LF, lone CR and LF, plus a tab inside a line. The last LF must not add a
    // fourth line.
    kvtest::WriteFileBytes(three, "Befund: unauffaellig\r\nZweite Zeile\tmit Tab\rDritte\n");

    test::Owned off;
    EXPECT_EQ(LoadImageFile(one, &off), kErrorUnknownFormat);  // option 41 off: no image

    // Built after the failed load above, which needs the option off.
    TextOptionOn on;
    test::Owned first, second;
    ASSERT_EQ(LoadImageFile(one, &first), kOk);
    ASSERT_EQ(LoadImageFile(three, &second), kOk);
    int w1 = 0, h1 = 0, b1 = 0, w3 = 0, h3 = 0, b3 = 0;
    GetImageSize(first, &w1, &h1, &b1);
    GetImageSize(second, &w3, &h3, &b3);
    EXPECT_EQ(b1, 8);
    EXPECT_TRUE(IsGreyImage(first));
    EXPECT_GT(w1, 50);
    // With a line height L and a margin of 4 above and below, this compares 3L + 8 with 2L + 16,
    // so it holds once L exceeds 8.
    EXPECT_GT(h3, 2 * h1);  // three lines against one
    const auto pixels = Pixels(first, w1, h1);
    EXPECT_EQ(pixels.front(), 255);  // the margin is white
    EXPECT_EQ(pixels.back(), 255);
    const auto black = std::count(pixels.begin(), pixels.end(), std::uint8_t{0});
    EXPECT_GT(black, 20);
    EXPECT_EQ(black + std::count(pixels.begin(), pixels.end(), std::uint8_t{255}),
              static_cast<long>(pixels.size()));  // only black and white
    PaletteEntry e{};
    GetPaletteEntry(first, 0, &e);
    EXPECT_EQ(e.red + e.green + e.blue, 0);
    GetPaletteEntry(first, 255, &e);
    EXPECT_EQ(e.red + e.green + e.blue, 3 * 255);
}

TEST(TextAsImage, SizeIsBoundedAndABlankTextIsNoImage) {
    kvtest::TempFolder tmp;
    TextOptionOn on;
    std::string huge;
    // 6000 lines of 1000 wide letters go far past the bounds; the load must cut the picture, not
    // fail.
    for (int i = 0; i < 6000; ++i) huge += std::string(1000, 'W') + "\n";
    struct Case {
        const char* name;
        std::string text;
        int rc;
    } cases[] = {{"huge", huge, kOk}, {"blanks only", " \t \r\n\n  \n", kErrorCorruptData}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp / "t.txt";
        kvtest::WriteFileBytes(path, c.text);
        test::Owned image;
        ASSERT_EQ(LoadImageFile(path, &image), c.rc);
        // A refused text leaves no image whose size could be asked.
        if (c.rc != kOk) continue;
        int w = 0, h = 0, bits = 0;
        GetImageSize(image, &w, &h, &bits);
        EXPECT_LE(w, kMaxTextImageWidth);
        EXPECT_LE(h, kMaxTextImageHeight);
        EXPECT_GT(w, 1000);
    }
    // A known image format is still read as that format.
    test::Owned png;
    // Option 41 is still on here, so this shows that the text reading does not take over a PNG
    // file.
    const std::string pngPath = tmp / "a.png";
    test::Owned made(test::MakePatterned(4, 3, 8));
    ASSERT_EQ(SaveImage(made, pngPath, kSaveByExtension), kOk);
    ASSERT_EQ(LoadImageFile(pngPath, &png), kOk);
    int w = 0, h = 0, bits = 0;
    GetImageSize(png, &w, &h, &bits);
    EXPECT_EQ(w, 4);
}

}  // namespace
}  // namespace imaging
