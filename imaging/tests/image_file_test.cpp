// Image files: round trips per format, byte-exact small files, multi-page TIFF, resolution and
// damaged inputs.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_file.h"
#include "imaging/tests/image_test_support.h"
#include "platform/file_names.h"
#include "platform/testsupport/test_support.h"
#include "platform/whole_file.h"

namespace imaging {
namespace {

using test::MakePatterned;
using test::Owned;
using test::ReadAll;
using Bytes = std::vector<std::uint8_t>;

// Going through unsigned bytes lets tests compare with values such as 0xFF, which a plain char may
// hold as a negative number.
Bytes FileBytes(const std::string& path) {
    const std::string s = kvtest::ReadFileBytes(path);
    return Bytes(s.begin(), s.end());
}

// Colours of all pixels, red, green, blue each.
Bytes Colours(ImageHandle img) {
    int w = 0, h = 0;
    EXPECT_EQ(GetImageSize(img, &w, &h, nullptr), kOk);
    Bytes out;
    // Rows run from the top and pixels from the left, three bytes each. ReadPixel resolves the
    // palette, so images of different depth can be compared by what they show.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            PixelValue p;
            EXPECT_EQ(ReadPixel(img, x, y, &p), kOk);
            out.insert(out.end(), {p.red, p.green, p.blue});
        }
    return out;
}

// Black or white by luminance, as the 1-bit formats store it.
Bytes Thresholded(const Bytes& colours) {
    Bytes out;
    for (std::size_t i = 0; i < colours.size(); i += 3) {
        // The weights add up to 1000 and the 500 rounds to nearest. The two colours of a 1-bit
        // MakeColoured image fall on either side of 128: (200, 30, 30) gives 81 and turns black,
        // (40, 220, 250) gives 170 and turns white.
        const int lum = (299 * colours[i] + 587 * colours[i + 1] + 114 * colours[i + 2] + 500) / 1000;
        const std::uint8_t v = lum >= 128 ? 255 : 0;
        out.insert(out.end(), {v, v, v});
    }
    return out;
}

// A patterned image whose palette (when it has one) is coloured, not grey.
ImageHandle MakeColoured(int w, int h, int bits) {
    ImageHandle img = MakePatterned(w, h, bits);
    if (bits == 1) {
        // One dark and one light colour, so that black-and-white formats keep the pattern.
        SetPaletteEntry(img, 0, {200, 30, 30});
        SetPaletteEntry(img, 1, {40, 220, 250});
    } else if (bits <= 8) {
        // The red and blue formulas wrap at 256, but green is 255 - i, so no two entries share a
        // colour and a wrong index shows in the comparison. Deeper images skip this and keep what
        // MakePatterned made.
        for (int i = 0; i < (1 << bits); ++i)
            SetPaletteEntry(img, i, {static_cast<std::uint8_t>(i * 5 + 10), static_cast<std::uint8_t>(255 - i),
                                     static_cast<std::uint8_t>(i * 3 + 100)});
    }
    return img;
}

// A smooth picture for the lossy format.
ImageHandle MakeSmooth(int w, int h, int bits) {
    ImageHandle img = 0;
    EXPECT_EQ(CreateImage(w, h, bits, &img), kOk);
    ImageBits b;
    GetImageBits(img, &b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Only 8 and 24 bits are handled: other depths would fall into the branch that writes
            // three bytes per pixel. At the sizes used here the values stay within 0 to 255, so no
            // wrap puts a hard edge into the smooth picture.
            if (bits == 8) {
                b.Row(y)[x] = static_cast<std::uint8_t>(x * 2 + y);
            } else {
                b.Row(y)[3 * x] = static_cast<std::uint8_t>(x * 2);
                b.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(y * 2);
                b.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(100 + x - y / 2);
            }
        }
    return img;
}

// How a loaded image is held against the saved one: by the colours shown, by those colours turned
// to black or white, or by the raw samples. Raw samples are needed for 16-bit files, where the
// 8-bit colours would hide lost low bits.
enum class Compare { Colours, Threshold, Values };

// One save and load: bits is the depth of the saved image, loadedBits the depth expected back.
// They differ where a format or its reader changes the depth, as when a 1-bit PNG loads with 8
// bits or a 24-bit PBM with 1.
struct RoundTrip {
    const char* name;
    const char* file;
    int code;
    int bits;
    int loadedBits;
    Compare compare;
};

TEST(ImageFileRoundTrip, LosslessFormatsGiveThePixelsBack) {
    const RoundTrip cases[] = {
        {"bmp1", "a.bmp", kSaveBmp, 1, 1, Compare::Colours},
        {"bmp4", "a.bmp", kSaveBmp, 4, 4, Compare::Colours},
        {"bmp8", "a.bmp", kSaveBmp, 8, 8, Compare::Colours},
        {"bmp16", "a.bmp", kSaveBmp, 16, 8, Compare::Colours},
        {"bmp24", "a.bmp", kSaveBmp, 24, 24, Compare::Colours},
        {"bmp by extension", "a.BMP", kSaveByExtension, 8, 8, Compare::Colours},
        {"rle1", "a.bmp", kSaveBmpRle8, 1, 8, Compare::Colours},
        {"rle4", "a.bmp", kSaveBmpRle8, 4, 8, Compare::Colours},
        {"rle8", "a.bmp", kSaveBmpRle8, 8, 8, Compare::Colours},
        {"rle16", "a.bmp", kSaveBmpRle8, 16, 8, Compare::Colours},
        {"tif1", "a.tif", kSaveByExtension, 1, 1, Compare::Colours},
        {"tif4", "a.tiff", kSaveByExtension, 4, 4, Compare::Colours},
        {"tif8", "a.tif", kSaveByExtension, 8, 8, Compare::Colours},
        {"tif16", "a.tif", kSaveByExtension, 16, 16, Compare::Values},
        {"tif24", "a.tif", kSaveByExtension, 24, 24, Compare::Colours},
        {"tif append", "b.tif", kSaveTiffAppend, 8, 8, Compare::Colours},
        {"png1", "a.png", kSaveByExtension, 1, 8, Compare::Colours},
        {"png4", "a.png", kSaveByExtension, 4, 8, Compare::Colours},
        {"png8", "a.png", kSaveByExtension, 8, 8, Compare::Colours},
        {"png16", "a.png", kSaveByExtension, 16, 16, Compare::Values},
        {"png24", "a.png", kSaveByExtension, 24, 24, Compare::Colours},
        {"pcx1", "a.pcx", kSaveByExtension, 1, 1, Compare::Threshold},
        {"pcx4", "a.pcx", kSaveByExtension, 4, 8, Compare::Colours},
        {"pcx8", "a.pcx", kSaveByExtension, 8, 8, Compare::Colours},
        {"pcx16", "a.pcx", kSaveByExtension, 16, 8, Compare::Colours},
        {"pcx24", "a.pcx", kSaveByExtension, 24, 24, Compare::Colours},
        {"pbm8", "a.pbm", kSavePbm, 8, 1, Compare::Threshold},
        {"pbm24", "a.pbm", kSaveByExtension, 24, 1, Compare::Threshold},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case: names such as a.bmp repeat, and the append case must find no
        // file so that it starts one with a single page.
        kvtest::TempFolder tmp;
        // Odd sizes exercise row padding and partial bytes.
        Owned img(MakeColoured(37, 11, c.bits));
        const std::string path = tmp / c.file;
        ASSERT_EQ(SaveImage(img, path, c.code), kOk);
        Owned back(0);
        ASSERT_EQ(LoadImageFile(path, &back), kOk);
        int w, h, bits;
        ASSERT_EQ(GetImageSize(back, &w, &h, &bits), kOk);
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 11);
        // Depth is checked apart from the pixels because the colour comparison cannot see it: a
        // palette image loaded with 24 bits would show the same colours.
        EXPECT_EQ(bits, c.loadedBits);
        switch (c.compare) {
        case Compare::Colours: EXPECT_EQ(Colours(back), Colours(img)); break;
        // The original goes through the same black-or-white rule, so the test also pins which
        // pixels the format must turn black.
        case Compare::Threshold: EXPECT_EQ(Colours(back), Thresholded(Colours(img))); break;
        case Compare::Values: EXPECT_EQ(ReadAll(back), ReadAll(img)); break;
        }
    }
}

TEST(ImageFileRoundTrip, JpegStaysClose) {
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        kvtest::TempFolder tmp;
        Owned img(MakeSmooth(64, 48, bits));
        ASSERT_EQ(SaveImage(img, tmp / "a.jpg", kSaveJpeg), kOk);
        const Bytes bytes = FileBytes(tmp / "a.jpg");
        // Guards the index below: an empty file would otherwise be read out of bounds.
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes[0], 0xFF);
        Owned back(0);
        ASSERT_EQ(LoadImageFile(tmp / "a.jpg", &back), kOk);
        int b;
        GetImageSize(back, nullptr, nullptr, &b);
        // A grey picture must come back with 8 bits and a colour one with 24, not both in the same
        // depth.
        EXPECT_EQ(b, bits);
        const Bytes a = Colours(img), z = Colours(back);
        ASSERT_EQ(a.size(), z.size());
        double diff = 0;
        // The bytes are promoted to int before the subtraction, so differences do not wrap. The
        // limit applies to the mean over all channel values; single pixels may stray further.
        for (std::size_t i = 0; i < a.size(); ++i) diff += std::abs(a[i] - z[i]);
        EXPECT_LT(diff / a.size(), 2.0);
    }
}

TEST(ImageFileRoundTrip, CopyOfAPaletteImageIsSavedAsItLooks) {
    // Grey entries out of order (as display adjustments leave them) must not be written as
    // plain grey indices.
    for (const char* file : {"a.tif", "a.png", "a.bmp", "a.jpg"}) {
        SCOPED_TRACE(file);
        kvtest::TempFolder tmp;
        Owned img(MakeSmooth(16, 4, 8));
        for (int i = 0; i < 256; ++i) {
            // Entry i shows grey 255 - i, so index and colour disagree nearly everywhere.
            const auto g = static_cast<std::uint8_t>(255 - i);
            SetPaletteEntry(img, i, {g, g, g});
        }
        ASSERT_EQ(SaveImage(img, tmp / file, kSaveByExtension), kOk);
        Owned back(0);
        ASSERT_EQ(LoadImageFile(tmp / file, &back), kOk);
        PixelValue a, b;
        ASSERT_EQ(ReadPixel(img, 3, 2, &a), kOk);
        ASSERT_EQ(ReadPixel(back, 3, 2, &b), kOk);
        // Pixel (3, 2) holds index 2 * 3 + 2 = 8 and shows grey 247. A writer that stored the bare
        // index as grey would give 8, far outside the tolerance, which leaves room for JPEG loss.
        EXPECT_NEAR(a.red, b.red, 3);
    }
}

TEST(ImageFileExact, SmallFilesByteForByte) {
    kvtest::TempFolder tmp;
    // 8-bit BMP, 2 x 2: rows bottom first, padded to 4 bytes; grey palette.
    Owned img(0);
    ASSERT_EQ(CreateImage(2, 2, 8, &img), kOk);
    const std::uint8_t px[4] = {1, 2, 3, 4};
    ASSERT_EQ(WritePixelRect(img, {0, 0, 1, 1}, px), kOk);
    ASSERT_EQ(SaveImage(img, tmp / "a.bmp", kSaveBmp), kOk);
    // The sizes add up: 14 bytes of file header, 40 of info header and 256 * 4 of palette put the
    // pixels at 1078 (0x0436). Two padded rows of 4 bytes bring the file to 1086 (0x043E).
    Bytes expected = {'B', 'M', 0x3E, 0x04, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0,  // file header
                      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0,           // size, w, h, planes, bits
                      0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // compression, image size, ppm
                      0, 1, 0, 0, 0, 0, 0, 0};                                   // colours used, important
    for (int i = 0; i < 256; ++i) expected.insert(expected.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    expected.insert(expected.end(), {3, 4, 0, 0, 1, 2, 0, 0});
    EXPECT_EQ(FileBytes(tmp / "a.bmp"), expected);

    // RLE8, 6 x 2: a run, an absolute stretch (padded to even), ends of line and bitmap.
    Owned rle(0);
    ASSERT_EQ(CreateImage(6, 2, 8, &rle), kOk);
    const std::uint8_t rows[12] = {5, 5, 5, 1, 2, 3, 7, 7, 7, 7, 7, 7};
    ASSERT_EQ(WritePixelRect(rle, {0, 0, 5, 1}, rows), kOk);
    ASSERT_EQ(SaveImage(rle, tmp / "r.bmp", kSaveBmpRle8), kOk);
    const Bytes file = FileBytes(tmp / "r.bmp");
    ASSERT_EQ(file.size(), 1078u + 16);
    EXPECT_EQ(file[30], 1);   // compression RLE8
    EXPECT_EQ(file[34], 16);  // image size
    const Bytes data(file.begin() + 1078, file.end());
    // The bottom row comes first: 6, 7 is a run of six sevens and 0, 0 ends the line. Then 3, 5 is
    // a run of three fives, and 0, 3 announces three literal bytes with one zero to keep the count
    // even. 0, 0 and 0, 1 end the line and the bitmap.
    EXPECT_EQ(data, (Bytes{6, 7, 0, 0, 3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1}));

    // PBM, 10 x 2: black where dark, rows padded to whole bytes.
    Owned mono(MakePatterned(10, 2, 1));
    ASSERT_EQ(SaveImage(mono, tmp / "m.pbm", kSaveByExtension), kOk);
    // A set bit is black in PBM. Ten alternating pixels fill 0xAA and the top two bits of 0x80;
    // the second row starts with the other colour and gives 0x55, 0x40. The six spare bits of each
    // row are zero.
    Bytes pbm = {'P', '4', '\n', '1', '0', ' ', '2', '\n', 0xAA, 0x80, 0x55, 0x40};
    EXPECT_EQ(FileBytes(tmp / "m.pbm"), pbm);

    // EPS, 2 x 1 grey.
    Owned grey(0);
    ASSERT_EQ(CreateImage(2, 1, 8, &grey), kOk);
    const std::uint8_t g[2] = {0x10, 0xAB};
    ASSERT_EQ(WritePixelRect(grey, {0, 0, 1, 0}, g), kOk);
    ASSERT_EQ(SaveImage(grey, tmp / "e.eps", kSaveByExtension), kOk);
    // The whole text is compared, so any change to the header or drawing commands shows here. The
    // line buffer holds one row of 2 bytes, the matrix flips the image so that the top row can
    // come first, and the pixels follow as hex digits.
    EXPECT_EQ(kvtest::ReadFileBytes(tmp / "e.eps"),
              "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: KOLVANTO\n%%BoundingBox: 0 0 2 1\n%%Pages: 1\n"
              "%%EndComments\n%%Page: 1 1\ngsave\n2 1 scale\n/line 2 string def\n2 1 8 [2 0 0 -1 0 1]\n"
              "{currentfile line readhexstring pop}\nimage\n10AB\ngrestore\nshowpage\n%%EOF\n");

    // PCX, 3 x 1 of 8 bits: a run of two, and a single byte above 0xBF escaped as a run of one;
    // the line is padded to an even length.
    Owned pcx(0);
    ASSERT_EQ(CreateImage(3, 1, 8, &pcx), kOk);
    const std::uint8_t p[3] = {0xC5, 0xC5, 0x07};
    ASSERT_EQ(WritePixelRect(pcx, {0, 0, 2, 0}, p), kOk);
    ASSERT_EQ(SaveImage(pcx, tmp / "p.pcx", kSaveByExtension), kOk);
    const Bytes pf = FileBytes(tmp / "p.pcx");
    // 128 bytes of header, 4 of encoded pixels, then a marker byte and 256 * 3 bytes of palette,
    // 769 together.
    ASSERT_EQ(pf.size(), 128u + 4 + 769);
    EXPECT_EQ(Bytes(pf.begin(), pf.begin() + 4), (Bytes{0x0A, 5, 1, 8}));
    EXPECT_EQ(pf[66], 4);  // bytes per line
    // 0xC2 is 0xC0 plus the run length 2, followed by the value 0xC5. 0x07 is below 0xC0 and
    // stands for itself, and the zero is the padding that makes three pixels four bytes.
    EXPECT_EQ(Bytes(pf.begin() + 128, pf.begin() + 132), (Bytes{0xC2, 0xC5, 0x07, 0x00}));
    EXPECT_EQ(pf[132], 12);
}

TEST(ImageFileErrors, SavingRefusalsLeaveNoFile) {
    kvtest::TempFolder tmp;
    Owned colour(MakePatterned(4, 4, 24));
    // RLE8 holds at most 256 palette colours, so a 24-bit image is refused, and the check below
    // wants this to leave no file behind.
    EXPECT_EQ(SaveImage(colour, tmp / "a.bmp", kSaveBmpRle8), kErrorUnsupportedDepth);
    EXPECT_FALSE(platform::FileExists(tmp / "a.bmp"));
    EXPECT_EQ(SaveImage(colour, tmp / "a.xyz", kSaveByExtension), kErrorUnknownFormat);
    EXPECT_EQ(SaveImage(colour, tmp / "noext", kSaveByExtension), kErrorUnknownFormat);
    EXPECT_EQ(SaveImage(colour, tmp / "a.bmp", 7), kErrorArgument);
    // Saving does not create folders, so a path through one that is absent fails on opening.
    EXPECT_EQ(SaveImage(colour, tmp / "missing/a.bmp", kSaveBmp), kErrorOpenFile);
    EXPECT_EQ(SaveImage(0, tmp / "a.bmp", kSaveBmp), kErrorInvalidHandle);
    // Appending a page to something that is no TIFF.
    kvtest::WriteFileBytes(tmp / "text.tif", "not a tiff file at all");
    // Only failure is asked for, not a particular code.
    EXPECT_LT(SaveImage(colour, tmp / "text.tif", kSaveTiffAppend), 0);
}

// A save that fails part way (the disk full from the chosen write on) reports it and leaves the
// file as it was, with no temporary beside it; for a TIFF page added to a series, the old pages.
TEST(ImageFileErrors, AFailedSaveKeepsTheOldFile) {
    // failAt is the number of the first write that fails. Values above 1 let part of the new data
    // out first, which is when an old file written in place would already be damaged.
    struct Case {
        const char* file;
        int code;
        int failAt;
    } cases[] = {{"a.bmp", kSaveBmp, 1},   {"a.jpg", kSaveJpeg, 1},         {"a.png", kSaveByExtension, 1},
                 {"a.tif", kSaveByExtension, 1}, {"a.tif", kSaveByExtension, 3}, {"s.tif", kSaveTiffAppend, 1},
                 {"s.tif", kSaveTiffAppend, 2},  {"s.tif", kSaveTiffAppend, 4}};
    // The two images differ in size and depth, so even a partly replaced file cannot equal the old
    // bytes.
    Owned old(MakePatterned(6, 5, 24));
    Owned next(MakePatterned(9, 7, 8));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " from write " + std::to_string(c.failAt));
        kvtest::TempFolder tmp;
        const std::string path = tmp / c.file;
        ASSERT_EQ(SaveImage(old, path, c.code == kSaveTiffAppend ? kSaveTiffAppend : kSaveByExtension), kOk);
        const Bytes before = FileBytes(path);
        platform::SetTestWriteFailure(c.failAt, tmp.Path());
        EXPECT_EQ(SaveImage(next, path, c.code), kErrorWriteFile);
        // The failure must be switched off again before the next round, whose first save has to
        // succeed.
        platform::SetTestWriteFailure(0);
        EXPECT_EQ(FileBytes(path), before);
        // The one entry left in the folder is the file itself; a forgotten temporary would make it
        // two.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 1);
    }
}

// What the head of some data tells: a format the layer decodes, or one whose data it can never
// count or load, whatever follows the head.
TEST(ImageFileFormat, TheHeadTellsWhetherTheLayerKnowsTheFormat) {
    // Lengths are given because some heads contain a zero byte: built from the bare literal, the
    // TIFF head "II*\0" would lose its fourth byte.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\0');
    // 203 bytes in all, enough for the 128-byte PCX header. Cut to 100 below, the same head must
    // no longer count as PCX.
    const std::string pcx = std::string("\x0a\x05\x01", 3) + std::string(200, 'p');
    struct Case {
        const char* name;
        std::string data;
        bool known;
    } cases[] = {
        {"PNG", png, true},
        {"TIFF", std::string("II*\0", 4) + std::string(200, '\0'), true},
        {"BMP", "BM" + std::string(200, '\0'), true},
        {"JPEG", std::string("\xff\xd8\xff", 3) + std::string(200, '\0'), true},
        {"PGM", "P5 4 4 255\n" + std::string(16, 'a'), true},
        {"PCX", pcx, true},
        {"PCX head of a file shorter than its header", pcx.substr(0, 100), false},
        {"EPS", "%!PS-Adobe-3.0\n" + std::string(200, ' '), false},
        {"RRAW", std::string("\xf5\x05RRAW", 6) + std::string(200, '\0'), false},
        {"DICOM preamble", std::string(128, '\0') + "DICM" + std::string(100, '\0'), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KnowsImageFormat(c.data.data(), c.data.size()), c.known);
        // Nothing more is asked of the known formats, since mere filler follows their heads and a
        // load may well fail. An unknown head must give no pages, a failed load and no image
        // handle.
        if (!c.known) {
            EXPECT_EQ(CountPages(c.data.data(), c.data.size()), 0);
            ImageHandle image = 0;
            EXPECT_NE(LoadPage(c.data.data(), c.data.size(), 1, &image), kOk);
            EXPECT_EQ(image, 0);
        }
    }
}

TEST(ImageFileErrors, LoadingRefusals) {
    kvtest::TempFolder tmp;
    Owned img(0);
    EXPECT_EQ(LoadImageFile(tmp / "missing.bmp", &img), kErrorOpenFile);
    // A refused load must leave the handle at 0, or the owner would later delete an image that was
    // never made.
    EXPECT_EQ(img.get(), 0);
    kvtest::WriteFileBytes(tmp / "t.txt", "Just some text\nover two lines\n");
    EXPECT_EQ(LoadImageFile(tmp / "t.txt", &img), kErrorUnknownFormat);
    // EPS is written, not read.
    Owned grey(MakePatterned(3, 3, 8));
    ASSERT_EQ(SaveImage(grey, tmp / "e.eps", kSaveByExtension), kOk);
    EXPECT_EQ(LoadImageFile(tmp / "e.eps", &img), kErrorUnknownFormat);
    const Bytes eps = FileBytes(tmp / "e.eps");
    EXPECT_EQ(CountPages(eps.data(), eps.size()), 0);
    // Single-page formats have no page 2.
    ASSERT_EQ(SaveImage(grey, tmp / "a.png", kSaveByExtension), kOk);
    const Bytes png = FileBytes(tmp / "a.png");
    EXPECT_EQ(CountPages(png.data(), png.size()), 1);
    EXPECT_EQ(LoadPage(png.data(), png.size(), 2, &img), kErrorNoSuchPage);
    // Pages are counted from 1, so 0 is refused just like a number past the end.
    EXPECT_EQ(LoadPage(png.data(), png.size(), 0, &img), kErrorNoSuchPage);
    EXPECT_EQ(img.get(), 0);
}

TEST(ImageFilePages, MultiPageTiffWithPagesOfDifferentSizes) {
    kvtest::TempFolder tmp;
    const std::string path = tmp / "series.tif";
    struct Page {
        int w, h, bits;
    } pages[] = {{10, 8, 8}, {20, 5, 24}, {7, 9, 16}, {33, 3, 1}};
    for (const Page& p : pages) {
        Owned img(MakeColoured(p.w, p.h, p.bits));
        // The first append finds no file and starts it; each later one adds a page behind the
        // others.
        ASSERT_EQ(SaveImage(img, path, kSaveTiffAppend), kOk);
    }
    const Bytes data = FileBytes(path);
    ASSERT_EQ(CountPages(data.data(), data.size()), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Owned page(0);
        ASSERT_EQ(LoadPage(data.data(), data.size(), i + 1, &page), kOk);
        int w, h, bits;
        ASSERT_EQ(GetImageSize(page, &w, &h, &bits), kOk);
        EXPECT_EQ(w, pages[i].w);
        EXPECT_EQ(h, pages[i].h);
        EXPECT_EQ(bits, pages[i].bits);
        // Building the page again gives the same image as before, so the originals need not be
        // kept. Samples and colours are both compared, because equal indices could hide a changed
        // palette.
        Owned original(MakeColoured(pages[i].w, pages[i].h, pages[i].bits));
        EXPECT_EQ(ReadAll(page), ReadAll(original));
        EXPECT_EQ(Colours(page), Colours(original));
    }
    Owned none(0);
    EXPECT_EQ(LoadPage(data.data(), data.size(), 5, &none), kErrorNoSuchPage);

    // The same file behind a header of another program, read from an open file at its
    // current position.
    const std::string wrapped = tmp / "wrapped.dat";
    kvtest::WriteFileBytes(wrapped, "HEADER" + std::string(data.begin(), data.end()));
    std::FILE* f = platform::OpenFile(wrapped, "rb");
    ASSERT_NE(f, nullptr);
    // TIFF offsets count from the start of the TIFF data, so the reader must take position 6 as
    // its zero. Reading them from the start of the file would put every directory six bytes off.
    ASSERT_EQ(std::fseek(f, 6, SEEK_SET), 0);
    Owned second(0);
    EXPECT_EQ(LoadPageFromFile(f, 2, &second), kOk);
    std::fclose(f);
    int w = 0;
    GetImageSize(second, &w, nullptr, nullptr);
    // A width of 20 marks the second page; the first is 10 wide.
    EXPECT_EQ(w, 20);

    // Saving by extension starts the file anew.
    Owned single(MakePatterned(5, 5, 8));
    // With the append code this save would have made a fifth page; by extension it must leave just
    // one.
    ASSERT_EQ(SaveImage(single, path, kSaveByExtension), kOk);
    const Bytes now = FileBytes(path);
    EXPECT_EQ(CountPages(now.data(), now.size()), 1);
}

TEST(ImageFileResolution, KeptByEveryFormatThatStoresOne) {
    // A resolution is a horizontal fraction, a vertical fraction and a unit. The expected numbers
    // show unit 3 as per inch, 4 as per centimetre and 2 as per metre: 300 per inch is 300 /
    // 0.0254, rounded to 11811 per metre, and 100 per centimetre comes back as 10000 per metre.
    struct Case {
        const char* file;
        Resolution set;
        Resolution expected;
    } cases[] = {
        {"a.tif", {300, 1, 150, 1, 3}, {300, 1, 150, 1, 3}},
        {"b.tif", {725, 10, 725, 10, 3}, {725, 10, 725, 10, 3}},
        {"c.tif", {3937, 1, 3937, 1, 2}, {3937, 1, 3937, 1, 2}},  // stored per centimetre
        {"d.tif", {100, 1, 100, 1, 4}, {10000, 1, 10000, 1, 2}},
        {"e.tif", {0, 1, 0, 1, 1}, {0, 1, 0, 1, 1}},
        {"a.png", {5000, 1, 4000, 1, 2}, {5000, 1, 4000, 1, 2}},
        {"b.png", {300, 1, 300, 1, 3}, {11811, 1, 11811, 1, 2}},
        {"a.bmp", {300, 1, 300, 1, 3}, {11811, 1, 11811, 1, 2}},
        {"a.jpg", {300, 1, 200, 1, 3}, {300, 1, 200, 1, 3}},
        {"b.jpg", {5000, 1, 5000, 1, 2}, {5000, 1, 5000, 1, 2}},
        {"a.pcx", {96, 1, 96, 1, 3}, {96, 1, 96, 1, 3}},
    };
    kvtest::TempFolder tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Owned img(MakePatterned(8, 8, 8));
        ASSERT_EQ(SetResolution(img, c.set), kOk);
        ASSERT_EQ(SaveImage(img, tmp / c.file, kSaveByExtension), kOk);
        Owned back(0);
        ASSERT_EQ(LoadImageFile(tmp / c.file, &back), kOk);
        Resolution r;
        ASSERT_EQ(GetResolution(back, &r), kOk);
        EXPECT_EQ(r, c.expected);
    }
}

TEST(ImageFileResolution, FromATiffOfAnotherWriter) {
    kvtest::TempFolder tmp;
    const std::string path = tmp / "cm.tif";
    // Written with libtiff directly, so the file can hold tags such as white-is-zero that this
    // layer's own writer need not produce.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 100.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 50.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    std::uint8_t row[4] = {0, 10, 200, 255};
    for (std::uint32_t y = 0; y < 2; ++y) ASSERT_EQ(TIFFWriteScanline(t, row, y, 0), 1);
    // Closing writes out the directory, so it has to come before the file is loaded.
    TIFFClose(t);

    Owned img(0);
    ASSERT_EQ(LoadImageFile(path, &img), kOk);
    Resolution r;
    ASSERT_EQ(GetResolution(img, &r), kOk);
    // 100 and 50 per centimetre become 10000 and 5000 per metre.
    EXPECT_EQ(r, (Resolution{10000, 1, 5000, 1, 2}));
    // White is zero here: the palette says so, the values stay.
    PixelValue p;
    ASSERT_EQ(ReadPixel(img, 1, 1, &p), kOk);
    EXPECT_EQ(p.value, 10);
    // The inverted palette shows index 10 as 255 - 10 = 245.
    EXPECT_EQ(p.red, 245);
}

// --- TIFF read from the file and from memory ---

// A TIFF written by libtiff itself: every sample value from a running pattern (with both
// extremes of the depth), so that byte order, padding and row order show in the pixels.
struct TiffKind {
    const char* name;
    int width, height, bits, samples, photometric;
    // The defaults let most rows of the table stop after the photometric tag. Strips of two rows
    // also leave a shorter last strip whenever the height is odd.
    int compression = COMPRESSION_NONE;
    int rowsPerStrip = 2;
    bool bigEndian = false, tiled = false;
    int pages = 1;
};

// Returns nothing because the fatal gtest checks need a void function. When one fails it leaves
// only this function, and the calling test goes on.
void WriteTiffKind(const std::string& path, const TiffKind& k) {
    // In libtiff's modes the second letter sets the byte order of the new file: b for big-endian,
    // l for little-endian. It does not mean binary as it does for fopen.
    TIFF* t = TIFFOpen(path.c_str(), k.bigEndian ? "wb" : "wl");
    ASSERT_NE(t, nullptr);
    for (int page = 0; page < k.pages; ++page) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, k.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, k.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
        // Tags are set anew for each page, and the resolution grows by one with it, so loading the
        // wrong page would show in the result.
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f + page);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 150.0f);
        if (k.samples == 4) {
            // RGB explains three of the four samples; the fourth has to be declared, here as alpha
            // that is not multiplied into the colours.
            const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (k.photometric == PHOTOMETRIC_PALETTE) {
            std::vector<std::uint16_t> r(1u << k.bits), g(r.size()), b(r.size());
            for (std::size_t i = 0; i < r.size(); ++i) {
                // Colour map entries have 16 bits: i * 257 spreads 0 to 255 over 0 to 65535
                // exactly. The other two columns follow different formulas so that swapped
                // channels show.
                r[i] = static_cast<std::uint16_t>(i * 257);
                g[i] = static_cast<std::uint16_t>(65535 - i * 100);
                b[i] = static_cast<std::uint16_t>((i * 7919) & 0xFFFF);
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        const std::uint32_t top = (k.bits == 16 ? 65536u : 1u << k.bits) - 1;
        std::uint32_t counter = static_cast<std::uint32_t>(page) * 31;
        auto next = [&] {
            // A fixed recurrence instead of a random source: each run writes the same file, and
            // the page number in the starting value makes pages differ. Of the ten picks, one
            // gives zero and one the highest value, so the extremes turn up often.
            counter = counter * 1103515245u + 12345u;
            const std::uint32_t pick = (counter >> 16) % 10;
            return pick == 0 ? 0u : pick == 1 ? top : (counter >> 8) & top;
        };
        if (k.tiled) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
            std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(t)));
            // Tiles are written whole even where they reach past the image: 20 x 18 pixels take
            // four tiles of 16 x 16. The fill works by bytes, which suits the 8-bit kind that uses
            // it.
            for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(k.height); y += 16)
                for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(k.width); x += 16) {
                    for (auto& v : tile) v = static_cast<std::uint8_t>(next());
                    ASSERT_GE(TIFFWriteTile(t, tile.data(), x, y, 0, 0), 0);
                }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.rowsPerStrip);
            const std::size_t line = static_cast<std::size_t>(TIFFScanlineSize(t));
            std::vector<std::uint8_t> row(line);
            for (int y = 0; y < k.height; ++y) {
                // Samples below 8 bits are combined into the row with OR, so bits left from the
                // row before would spoil them.
                std::fill(row.begin(), row.end(), 0);
                const int values = k.width * k.samples;
                for (int i = 0; i < values; ++i) {
                    const std::uint32_t v = next();
                    if (k.bits == 16) {
                        // In the file's byte order: libtiff swaps what it is handed.
                        const auto w = static_cast<std::uint16_t>(v);
                        std::memcpy(row.data() + 2 * i, &w, 2);
                    } else if (k.bits == 8) {
                        row[i] = static_cast<std::uint8_t>(v);
                    } else {
                        const int perByte = 8 / k.bits;
                        // The first pixel takes the highest bits. With 4 bits, pixel 0 is shifted
                        // by 4 and pixel 1 by 0; with 1 bit, pixel 0 is shifted by 7.
                        row[i / perByte] |= static_cast<std::uint8_t>(v << (8 - k.bits * (i % perByte + 1)));
                    }
                }
                ASSERT_EQ(TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0), 1);
            }
        }
        // Ends the current page; the tags set after it belong to the next one.
        ASSERT_EQ(TIFFWriteDirectory(t), 1);
    }
    TIFFClose(t);
}

// What a loaded image shows: its size and depth, its pixels, palette and resolution; or the
// error code.
struct Loaded {
    int rc = 0;
    int width = 0, height = 0, bits = 0;
    Bytes pixels;
    std::vector<PaletteEntry> palette;
    Resolution resolution;
    // Compares member by member, so a single check covers size, samples, palette and resolution.
    bool operator==(const Loaded&) const = default;
};

Loaded Describe(int rc, ImageHandle img) {
    Loaded d;
    d.rc = rc;
    // After a failure the rest keeps its defaults, so two failures are equal exactly when their
    // codes are.
    if (rc != kOk) return d;
    EXPECT_EQ(GetImageSize(img, &d.width, &d.height, &d.bits), kOk);
    d.pixels = ReadAll(img);
    // The depth is part of the loop condition, so images without a palette add no entries.
    for (int i = 0; d.bits <= 8 && i < (1 << d.bits); ++i) {
        PaletteEntry e;
        EXPECT_EQ(GetPaletteEntry(img, i, &e), kOk);
        d.palette.push_back(e);
    }
    EXPECT_EQ(GetResolution(img, &d.resolution), kOk);
    return d;
}

// Loading a TIFF file gives what decoding its bytes in memory gives: for every layout the
// reader takes strip by strip (in place or through a strip buffer) or through libtiff's RGBA
// reader, and for the same files cut short.
TEST(ImageFileTiff, FileReadsAsItsBytesInMemory) {
    const TiffKind kinds[] = {
        {"grey 8 odd width", 7, 5, 8, 1, PHOTOMETRIC_MINISBLACK},
        {"grey 8 one row", 9, 1, 8, 1, PHOTOMETRIC_MINISBLACK},
        {"grey 8 one column", 1, 9, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 4},
        {"grey 8 white is zero", 12, 3, 8, 1, PHOTOMETRIC_MINISWHITE},
        {"grey 1 odd width", 13, 4, 1, 1, PHOTOMETRIC_MINISBLACK},
        {"grey 4 white is zero", 5, 3, 4, 1, PHOTOMETRIC_MINISWHITE},
        {"grey 16 even width", 6, 5, 16, 1, PHOTOMETRIC_MINISBLACK},
        {"grey 16 odd width", 5, 4, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 3},
        {"grey 16 one row", 17, 1, 16, 1, PHOTOMETRIC_MINISBLACK},
        {"grey 16 one column", 1, 7, 16, 1, PHOTOMETRIC_MINISBLACK},
        {"grey 16 one strip", 10, 9, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 9},
        {"grey 16 big-endian", 8, 6, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 4, true},
        {"grey 16 big-endian odd width", 3, 3, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 1, true},
        {"grey 16 white is zero", 8, 4, 16, 1, PHOTOMETRIC_MINISWHITE},
        {"grey 16 LZW", 11, 6, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
        {"grey 8 deflate", 11, 6, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE},
        {"palette 8", 9, 4, 8, 1, PHOTOMETRIC_PALETTE},
        {"palette 4", 7, 3, 4, 1, PHOTOMETRIC_PALETTE},
        {"rgb 8", 5, 3, 8, 3, PHOTOMETRIC_RGB},
        {"rgb 16 big-endian", 4, 3, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 2, true},
        {"rgba 8", 6, 2, 8, 4, PHOTOMETRIC_RGB},
        {"grey 8 tiled", 20, 18, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 0, false, true},
        {"grey 16 two pages", 6, 4, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 2, false, false, 2},
    };
    kvtest::TempFolder tmp;
    for (const TiffKind& k : kinds) {
        const std::string whole = tmp / "whole.tif";
        WriteTiffKind(whole, k);
        const Bytes bytes = FileBytes(whole);
        // Besides the whole file, the cuts take off the last bytes, half the file, or all but the
        // first 40 or 9 bytes. At 9 the 8-byte TIFF header is still there, but the directory it
        // points to is not.
        for (std::size_t keep : {bytes.size(), bytes.size() - 3, bytes.size() / 2, std::size_t{40}, std::size_t{9}}) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(keep) + " of " + std::to_string(bytes.size()) +
                         " bytes");
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
            const std::string path = tmp / "cut.tif";
            kvtest::WriteFileBytes(path, std::string(cut.begin(), cut.end()));
            Owned fromFile(0), fromMemory(0);
            const int fileRc = LoadImageFile(path, &fromFile);
            const int memoryRc = LoadPage(cut.data(), cut.size(), 1, &fromMemory);
            const Loaded file = Describe(fileRc, fromFile), memory = Describe(memoryRc, fromMemory);
            // A cut file may load or fail, as long as both ways agree, down to the error code.
            EXPECT_EQ(file, memory);
            if (keep == bytes.size()) {
                // Needed because two equal failures would satisfy the comparison above.
                EXPECT_EQ(file.rc, kOk);
            }
        }
    }
}

// --- Damaged files ---

// A valid file of each readable format, as bytes.
struct Sample {
    const char* name;
    Bytes bytes;
};

// The samples are made afresh on each call and returned as bytes, so the folder can go when the
// function ends. The names matter: the header test looks samples up by them.
std::vector<Sample> ValidSamples() {
    kvtest::TempFolder tmp;
    std::vector<Sample> out;
    auto add = [&](const char* name, int bits, const char* file, int code) {
        // A depth of 0 asks for the smooth 24-bit picture, which the JPEG sample uses.
        Owned img(bits == 0 ? MakeSmooth(40, 30, 24) : MakeColoured(40, 30, bits));
        EXPECT_EQ(SaveImage(img, tmp / file, code), kOk);
        out.push_back({name, FileBytes(tmp / file)});
    };
    add("bmp8", 8, "a.bmp", kSaveBmp);
    add("bmp24", 24, "b.bmp", kSaveBmp);
    add("rle8", 8, "c.bmp", kSaveBmpRle8);
    add("tif8", 8, "a.tif", kSaveByExtension);
    add("tif16", 16, "b.tif", kSaveByExtension);
    add("tif24", 24, "c.tif", kSaveByExtension);
    add("png8", 8, "a.png", kSaveByExtension);
    add("png24", 24, "b.png", kSaveByExtension);
    add("jpg", 0, "a.jpg", kSaveJpeg);
    add("pcx8", 8, "a.pcx", kSaveByExtension);
    add("pcx24", 24, "b.pcx", kSaveByExtension);
    add("pbm", 8, "a.pbm", kSavePbm);
    out.push_back({"pgm16", {}});
    // A maximum above 255 means two bytes per sample, high byte first. The six samples added below
    // are therefore 0x0F00 to 0x0F05, within the 4095 allowed.
    const std::string pgm = "P5\n# comment\n3 2\n4095\n";
    out.back().bytes.assign(pgm.begin(), pgm.end());
    for (int i = 0; i < 6; ++i) out.back().bytes.insert(out.back().bytes.end(), {0x0F, static_cast<std::uint8_t>(i)});
    out.push_back({"ppm plain", {}});
    // The plain form writes samples as decimal text: two pixels of three numbers each, with uneven
    // spacing that the reader must skip.
    const std::string ppm = "P3\n2 1\n255\n1 2 3  4 5 6";
    out.back().bytes.assign(ppm.begin(), ppm.end());
    return out;
}

// Loading must fail cleanly or succeed; either way nothing leaks or overruns (ASan).
int TryLoad(const Bytes& b) {
    ImageHandle img = 0;
    const int rc = LoadPage(b.data(), b.size(), 1, &img);
    if (rc == kOk) {
        EXPECT_TRUE(IsValidImage(img));
        DeleteImage(img);
    } else {
        // A failed load must hand out no image, as nobody would delete it, and the error code must
        // be negative.
        EXPECT_EQ(img, 0);
        EXPECT_LT(rc, 0);
    }
    // Counting and loading are separate questions: data that does not load may still have a page
    // count, but it must not be negative.
    EXPECT_GE(CountPages(b.data(), b.size()), 0);
    return rc;
}

// The baseline for the tests below: a refusal of a damaged sample says something only if the
// undamaged one loads.
TEST(ImageFileDamaged, ValidSamplesLoad) {
    for (const Sample& s : ValidSamples()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(TryLoad(s.bytes), kOk);
    }
}

TEST(ImageFileDamaged, TruncatedFilesAreRefused) {
    for (const Sample& s : ValidSamples()) {
        // Each cut must be no longer than the sample. The shortest, the plain PPM, has 23 bytes;
        // losing three of them leaves four of its six numbers.
        for (std::size_t keep : {std::size_t{0}, std::size_t{2}, std::size_t{9}, s.bytes.size() / 2, s.bytes.size() - 3}) {
            SCOPED_TRACE(std::string(s.name) + " cut to " + std::to_string(keep));
            const Bytes cut(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(keep));
            EXPECT_LT(TryLoad(cut), 0);
        }
    }
}

TEST(ImageFileDamaged, CorruptHeadersAreRefused) {
    const auto samples = ValidSamples();
    // The name must match a sample: an unknown one gives empty bytes, and the patching helpers
    // write at fixed offsets without checking the length.
    auto find = [&](const char* name) {
        for (const Sample& s : samples)
            if (std::string(s.name) == name) return s.bytes;
        return Bytes{};
    };
    // Takes and returns the bytes by value, so the sample stays intact and calls can be nested to
    // change two fields. The low byte goes first, as BMP and PCX store their numbers.
    auto put32 = [](Bytes b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    auto put16 = [](Bytes b, std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
        return b;
    };
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const Bytes bmp = find("bmp8"), rle = find("rle8"), pcx = find("pcx8"), tif = find("tif8"), png = find("png8"),
                jpg = find("jpg");
    Bytes rleLong = rle;
    rleLong[1078 + 2] = 0;    // turn the first row's opening into an absolute run ...
    rleLong[1078 + 3] = 255;  // ... of 255 bytes that are not there
    // Only 36 bytes are left behind the new length of 255, so a decoder that trusted it would read
    // past the data.
    rleLong.resize(1078 + 40);
    Bytes pngCrc = png;
    // Byte 20 is the top byte of the height: 8 bytes of signature, 4 of length, 4 of type and 4 of
    // width come before it.
    pngCrc[20] ^= 0x01;  // inside IHDR: its CRC no longer matches
    Bytes jpgHeight = jpg;
    // Starts behind the two-byte opening marker and stops at the first frame header. There the
    // marker takes 2 bytes, the length 2 and the precision 1, which puts the height at offsets 5
    // and 6.
    for (std::size_t i = 2; i + 8 < jpgHeight.size(); ++i)
        if (jpgHeight[i] == 0xFF && jpgHeight[i + 1] == 0xC0) {  // SOF0: height 0
            jpgHeight[i + 5] = 0;
            jpgHeight[i + 6] = 0;
            break;
        }
    // Each case changes as little as it can, so the refusal can be traced to that field. The large
    // BMP claims 30000 x 30000 pixels with about 1200 bytes of data, and the top-down RLE case
    // sets a negative height, which compressed bitmaps may not have.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"bmp huge width", put32(bmp, 18, 0x7FFFFFFF)},
        {"bmp zero width", put32(bmp, 18, 0)},
        {"bmp most negative height", put32(bmp, 22, 0x80000000u)},
        {"bmp 7 bits", put16(bmp, 28, 7)},
        {"bmp pixel offset past the end", put32(bmp, 10, 0xFFFFFF00u)},
        {"bmp header size 13", put32(bmp, 14, 13)},
        {"bmp large image, little data", put32(put32(bmp, 18, 30000), 22, 30000)},
        {"rle absolute run past the end", rleLong},
        {"rle top-down", put32(rle, 22, static_cast<std::uint32_t>(-30))},
        {"pcx end before start", put16(pcx, 4, 100)},
        {"pcx no bytes per line", put16(pcx, 66, 0)},
        {"pcx two planes", [&] { Bytes b = pcx; b[65] = 2; return b; }()},
        {"pcx huge", put16(put16(pcx, 8, 65535), 10, 65535)},
        {"pnm huge", text("P5\n99999 99999\n255\n\x01\x02")},
        {"pnm negative", text("P5\n-3 4\n255\n")},
        {"pnm no maximum", text("P6\n2 2\n\n")},
        {"pnm maximum 0", text("P5\n1 1\n0\n\x01")},
        {"pnm maximum too big", text("P5\n1 1\n70000\n\x01\x01")},
        {"pnm plain bad digit", text("P1\n2 1\n0 2\n")},
        {"tif directory past the end", put32(tif, 4, 0x7FFFFFF0u)},
        {"tif directory at 0", put32(tif, 4, 0)},
        {"png header CRC", pngCrc},
        {"jpeg height 0", jpgHeight},
        {"jpeg only markers", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Which code comes back is left open; the decoders may notice the same damage at different
        // points.
        EXPECT_LT(TryLoad(c.bytes), 0);
    }
}

TEST(ImageFileDamaged, ChangedBytesNeverCrash) {
    // Every 5th byte of the first 700 (headers, tables, the start of the data) set to values
    // that tend to upset decoders; some changes leave a loadable image, which is fine.
    for (const Sample& s : ValidSamples()) {
        SCOPED_TRACE(s.name);
        // The limit follows the sample's length, so the short PNM samples are not indexed past
        // their end.
        for (std::size_t at = 0; at < std::min<std::size_t>(s.bytes.size(), 700); at += 5) {
            // Adding 0x41 wraps within a byte and always differs from the original, so at least
            // one of the three values is a real change.
            for (std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(s.bytes[at] + 0x41)}) {
                // A fresh copy for each value keeps changes from adding up, and a failure can be
                // put down to one byte.
                Bytes b = s.bytes;
                b[at] = v;
                // The result is ignored on purpose, but the checks inside TryLoad still hold: a
                // valid handle on success, none on failure.
                TryLoad(b);
            }
        }
    }
}

}  // namespace
}  // namespace imaging
