// Handles, geometry, pixel access, palettes and conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "imaging/image.h"
#include "imaging/image_heap.h"
#include "imaging/image_internal.h"
#include "imaging/tests/image_test_support.h"

namespace imaging {
namespace {

using test::MakePatterned;
using test::Owned;
using test::PatternBuffer;
using test::ReadAll;

TEST(ImageHandles, CreateDuplicateDeleteAndValidity) {
    for (int bits : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(bits);
        Owned img(MakePatterned(13, 5, bits));
        ASSERT_TRUE(IsValidImage(img));
        int w = 0, h = 0, b = 0;
        ASSERT_EQ(GetImageSize(img, &w, &h, &b), kOk);
        EXPECT_EQ(w, 13);
        EXPECT_EQ(h, 5);
        EXPECT_EQ(b, bits);

        ImageHandle copy = 0;
        ASSERT_EQ(DuplicateImage(img, &copy), kOk);
        EXPECT_NE(copy, img.get());
        // The copy is compared with the pattern itself rather than with the source, so damage
        // common to both would show.
        EXPECT_EQ(ReadAll(copy), PatternBuffer(bits, 13, 5));
        EXPECT_EQ(DeleteImage(copy), kOk);
        EXPECT_FALSE(IsValidImage(copy));
        // A handle is dead once deleted; deleting it again reports an error and does nothing else.
        EXPECT_EQ(DeleteImage(copy), kErrorInvalidHandle);
    }
}

TEST(ImageHandles, RefusesBadArgumentsAndInvalidHandles) {
    // Starts nonzero to show that a failed creation resets the output to 0.
    ImageHandle img = 123;
    EXPECT_EQ(CreateImage(0, 5, 8, &img), kErrorArgument);
    EXPECT_EQ(img, 0);
    EXPECT_EQ(CreateImage(5, 5, 2, &img), kErrorArgument);
    EXPECT_EQ(CreateImage(kMaxDimension + 1, 1, 8, &img), kErrorArgument);
    // Both dimensions pass the argument check, but the pixels would need 60000 * 60000 * 3 =
    // 10,800,000,000 bytes. That is more than 32 bits can count, so the size has to be computed in
    // a wider type to be refused here.
    EXPECT_EQ(CreateImage(60000, 60000, 24, &img), kErrorNoMemory);
    for (ImageHandle bad : {0, -1, 99999999}) {
        EXPECT_FALSE(IsValidImage(bad));
        int w;
        // Outputs that are not wanted may be passed as null.
        EXPECT_EQ(GetImageSize(bad, &w, nullptr, nullptr), kErrorInvalidHandle);
        EXPECT_EQ(InvertImage(bad), kErrorInvalidHandle);
        Rect r;
        EXPECT_EQ(GetImageRect(bad, &r), kErrorInvalidHandle);
    }
}

// Four threads each create, check and delete 200 images against the one handle table. A handle has
// to stay valid until its own thread deletes it, whatever the other threads do meanwhile.
TEST(ImageHandles, TableIsSafeAcrossThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                ImageHandle h = 0;
                if (CreateImage(8, 8, 8, &h) != kOk || !IsValidImage(h) || DeleteImage(h) != kOk) ADD_FAILURE();
            }
        });
    }
    // Every thread must be joined before the vector goes, since destroying a joinable std::thread
    // ends the program.
    for (auto& t : threads) t.join();
}

// An image made to be filled leaves its pixels as they come, but the padding at the end of each
// row reads 0 even in memory that held other bytes before.
TEST(ImageHandles, ImageToFillHasClearedRowPadding) {
    for (int bits : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(bits);
        ImageHandle dirty = 0;
        ASSERT_EQ(CreateImage(13, 5, bits, &dirty), kOk);
        ImageBits b;
        ASSERT_EQ(GetImageBits(dirty, &b), kOk);
        // Fills the whole storage, padding included, with a nonzero byte, so that an allocation
        // which gets this memory back would show padding that was not cleared.
        std::memset(b.data, 0xA5, b.stride * 5);
        // The view shares ownership of the storage; unless it is dropped first, deleting the image
        // would not free the memory for reuse.
        b = ImageBits{};
        ASSERT_EQ(DeleteImage(dirty), kOk);

        ImageHandle fill = 0;
        ASSERT_EQ(CreateImageToFill(13, 5, bits, &fill), kOk);
        Owned img(fill);
        ASSERT_EQ(GetImageBits(img, &b), kOk);
        // Bytes a row really uses, rounded up: 13 pixels take 2, 7, 13, 26 and 39 bytes at the
        // five depths. Rows are padded to a multiple of 4, so each depth has at least one padding
        // byte to check.
        const std::size_t used = (13 * static_cast<std::size_t>(bits) + 7) / 8;
        ASSERT_EQ(b.stride, detail::StrideFor(13, bits));
        for (int y = 0; y < 5; ++y)
            for (std::size_t x = used; x < b.stride; ++x) EXPECT_EQ(b.data[y * b.stride + x], 0) << y << ',' << x;
        ImageHandle out = 1;
        EXPECT_EQ(CreateImageToFill(0, 5, bits, &out), kErrorArgument);
        EXPECT_EQ(out, 0);
    }
}

TEST(ImageGeometry, RectanglesStartWholeAndPersist) {
    Owned img(MakePatterned(40, 30, 8));
    Rect r;
    ASSERT_EQ(GetImageRect(img, &r), kOk);
    // Rectangles include their right and bottom edges, so 40 x 30 pixels end at 39 and 29.
    EXPECT_EQ(r, (Rect{0, 0, 39, 29}));
    ASSERT_EQ(GetDeviceRect(img, &r), kOk);
    EXPECT_EQ(r, (Rect{0, 0, 39, 29}));
    ASSERT_EQ(SetImageRect(img, {5, 6, 20, 25}), kOk);
    // The device rectangle may be larger than the image; it is stored as given and independently
    // of the image rectangle.
    ASSERT_EQ(SetDeviceRect(img, {0, 0, 399, 299}), kOk);
    ASSERT_EQ(GetImageRect(img, &r), kOk);
    EXPECT_EQ(r, (Rect{5, 6, 20, 25}));
    ASSERT_EQ(GetDeviceRect(img, &r), kOk);
    EXPECT_EQ(r, (Rect{0, 0, 399, 299}));

    ASSERT_EQ(CropImage(img, {10, 10, 19, 14}), kOk);
    ASSERT_EQ(GetImageRect(img, &r), kOk);
    // Cropping to columns 10 to 19 and rows 10 to 14 leaves 10 x 5 pixels, and the image rectangle
    // set before is replaced by the whole of the new image.
    EXPECT_EQ(r, (Rect{0, 0, 9, 4}));
}

TEST(ImagePixels, RowsAreTopFirstAndPacked) {
    // 1 bit: leftmost pixel in the high bit; 24 bits: blue, green, red.
    Owned mono(MakePatterned(10, 2, 1));
    ImageBits bits;
    ASSERT_EQ(GetImageBits(mono, &bits), kOk);
    // Ten pixels of one bit need 2 bytes, padded to 4.
    EXPECT_EQ(bits.stride, 4u);
    EXPECT_EQ(bits.Row(0)[0], 0x55);  // 0 1 0 1 ...
    EXPECT_EQ(bits.Row(1)[0], 0xAA);

    Owned colour(0);
    ASSERT_EQ(CreateImage(3, 2, 24, &colour), kOk);
    const std::uint8_t bgr[3] = {1, 2, 3};
    ASSERT_EQ(WritePixelRect(colour, {2, 1, 2, 1}, bgr), kOk);
    ASSERT_EQ(GetImageBits(colour, &bits), kOk);
    EXPECT_EQ(bits.stride, 12u);
    // The pixel at x = 2 occupies bytes 6 to 8 of its row: blue in byte 6, red in byte 8. Its 9
    // bytes of pixels are padded to the stride of 12.
    EXPECT_EQ(bits.Row(1)[6], 1);
    EXPECT_EQ(bits.Row(1)[8], 3);
    PixelValue p;
    ASSERT_EQ(ReadPixel(colour, 2, 1, &p), kOk);
    EXPECT_EQ(p.red, 3);
    EXPECT_EQ(p.green, 2);
    EXPECT_EQ(p.blue, 1);
}

TEST(ImagePixels, RectangleReadWriteAndBounds) {
    for (int bits : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(bits);
        Owned img(0);
        ASSERT_EQ(CreateImage(9, 7, bits, &img), kOk);
        const auto part = PatternBuffer(bits, 4, 3);
        // Columns 3 to 6 and rows 2 to 4, both ends included, match the 4 x 3 buffer.
        ASSERT_EQ(WritePixelRect(img, {3, 2, 6, 4}, part.data()), kOk);
        std::vector<std::uint8_t> back(part.size());
        ASSERT_EQ(ReadPixelRect(img, {3, 2, 6, 4}, back.data()), kOk);
        EXPECT_EQ(back, part);
        PixelValue p;
        // At 1 and 4 bits this pixel shares a byte with the first one written, at x = 3, so the
        // write must change only its own bits. The 0 also shows that a new image starts cleared.
        ASSERT_EQ(ReadPixel(img, 2, 2, &p), kOk);  // outside the written part
        EXPECT_EQ(p.value, 0);
        // The right edge of 9 is one past the last column; the next two calls try a negative left
        // edge and a rectangle whose right edge lies before its left.
        EXPECT_EQ(ReadPixelRect(img, {3, 2, 9, 4}, back.data()), kErrorArgument);
        EXPECT_EQ(ReadPixelRect(img, {-1, 0, 2, 2}, back.data()), kErrorArgument);
        EXPECT_EQ(WritePixelRect(img, {4, 0, 3, 0}, part.data()), kErrorArgument);
        EXPECT_EQ(ReadPixel(img, 9, 0, &p), kErrorArgument);
    }
}

TEST(ImagePixels, BitsKeepStorageAliveAfterDelete) {
    // A plain handle, since the test deletes the image itself while the view is still held.
    ImageHandle img = MakePatterned(5, 5, 8);
    ImageBits bits;
    ASSERT_EQ(GetImageBits(img, &bits), kOk);
    ASSERT_EQ(DeleteImage(img), kOk);
    EXPECT_EQ(bits.Row(4)[4], test::PatternPixel(8, 4, 4)[0]);  // still readable (ASan watches)
}

TEST(ImagePalettes, EntriesAndGreyTest) {
    Owned img(0);
    ASSERT_EQ(CreateImage(4, 4, 8, &img), kOk);
    // A new 8-bit image starts with a grey ramp, in which entry i has the value i in all three
    // colours.
    EXPECT_TRUE(IsGreyImage(img));
    PaletteEntry e;
    ASSERT_EQ(GetPaletteEntry(img, 200, &e), kOk);
    EXPECT_EQ(e, (PaletteEntry{200, 200, 200}));
    ASSERT_EQ(SetPaletteEntry(img, 7, {10, 10, 10}), kOk);
    // Grey means that red, green and blue are equal in each entry; the entries need not follow the
    // ramp.
    EXPECT_TRUE(IsGreyImage(img));  // grey, though no longer a ramp
    ASSERT_EQ(SetPaletteEntry(img, 7, {10, 20, 30}), kOk);
    EXPECT_FALSE(IsGreyImage(img));
    ASSERT_EQ(SetGreyPalette(img), kOk);
    EXPECT_TRUE(IsGreyImage(img));
    EXPECT_EQ(GetPaletteEntry(img, 256, &e), kErrorArgument);

    Owned four(0);
    ASSERT_EQ(CreateImage(4, 4, 4, &four), kOk);
    ASSERT_EQ(GetPaletteEntry(four, 15, &e), kOk);
    EXPECT_EQ(e, (PaletteEntry{255, 255, 255}));
    // The number of entries follows the depth: 0 to 15 at 4 bits, 0 to 255 at 8.
    EXPECT_EQ(GetPaletteEntry(four, 16, &e), kErrorArgument);

    Owned colour(0), wide(0);
    ASSERT_EQ(CreateImage(4, 4, 24, &colour), kOk);
    ASSERT_EQ(CreateImage(4, 4, 16, &wide), kOk);
    EXPECT_FALSE(IsGreyImage(colour));
    // Neither depth has a palette to look at: 16-bit pixels count as grey, 24-bit ones do not,
    // whatever they hold.
    EXPECT_TRUE(IsGreyImage(wide));
    EXPECT_EQ(GetPaletteEntry(colour, 0, &e), kErrorUnsupportedDepth);
}

TEST(ImageConversions, GreyPromoteExchangeInvert) {
    // A palette image with a coloured entry.
    Owned img(0);
    ASSERT_EQ(CreateImage(2, 1, 8, &img), kOk);
    const std::uint8_t px[2] = {1, 2};
    ASSERT_EQ(WritePixelRect(img, {0, 0, 1, 0}, px), kOk);
    ASSERT_EQ(SetPaletteEntry(img, 1, {255, 0, 0}), kOk);
    ASSERT_EQ(SetPaletteEntry(img, 2, {0, 0, 200}), kOk);

    Owned colour(0);
    // The colour steps work on a duplicate, so img still has its indices and coloured palette for
    // the grey conversion further down.
    ASSERT_EQ(DuplicateImage(img, &colour), kOk);
    ASSERT_EQ(PromoteTo24(colour), kOk);
    // Index 1 is pure red and index 2 is blue at 200; in the byte order blue, green, red they
    // become 0, 0, 255 and 200, 0, 0.
    std::vector<std::uint8_t> expected = {0, 0, 255, 200, 0, 0};
    EXPECT_EQ(ReadAll(colour), expected);
    ASSERT_EQ(ExchangeRedBlue(colour), kOk);
    expected = {255, 0, 0, 0, 0, 200};
    EXPECT_EQ(ReadAll(colour), expected);
    ASSERT_EQ(InvertImage(colour), kOk);
    // Each byte becomes 255 minus itself, so the 200 ends as 55.
    expected = {0, 255, 255, 255, 255, 55};
    EXPECT_EQ(ReadAll(colour), expected);

    ASSERT_EQ(ConvertToGrey(img), kOk);
    int bits = 0;
    GetImageSize(img, nullptr, nullptr, &bits);
    EXPECT_EQ(bits, 8);
    // The products are 76.245 and 22.8; the second becomes 23, so the result is rounded, not cut
    // off.
    expected = {76, 23};  // 0.299 * 255, 0.114 * 200
    EXPECT_EQ(ReadAll(img), expected);
    EXPECT_TRUE(IsGreyImage(img));

    // 8-bit inversion is on the indices; the palette stays.
    ASSERT_EQ(InvertImage(img), kOk);
    // 255 - 76 = 179 and 255 - 23 = 232.
    expected = {179, 232};
    EXPECT_EQ(ReadAll(img), expected);

    // 16-bit: complement of the value; grey conversion takes the high byte.
    Owned wide(MakePatterned(3, 1, 16));
    ASSERT_EQ(InvertImage(wide), kOk);
    PixelValue p;
    ASSERT_EQ(ReadPixel(wide, 1, 0, &p), kOk);
    // The pattern holds 1003 at this pixel, so its complement is 64532, whose high byte, 252, is
    // what the grey conversion below keeps.
    EXPECT_EQ(p.value, 65535 - 1003);
    ASSERT_EQ(ConvertToGrey(wide), kOk);
    ASSERT_EQ(ReadPixel(wide, 1, 0, &p), kOk);
    EXPECT_EQ(p.value, (65535 - 1003) >> 8);
}

TEST(ImageConversions, SubtractAtOffsetClipsToTarget) {
    Owned target(0), source(0);
    ASSERT_EQ(CreateImage(4, 3, 8, &target), kOk);
    ASSERT_EQ(CreateImage(3, 3, 8, &source), kOk);
    std::vector<std::uint8_t> t(12, 100), s = {10, 20, 30, 40, 150, 60, 70, 80, 90};
    ASSERT_EQ(WritePixelRect(target, {0, 0, 3, 2}, t.data()), kOk);
    ASSERT_EQ(WritePixelRect(source, {0, 0, 2, 2}, s.data()), kOk);
    // Source from (1, 0) to (2, 2) placed at target (2, 1): only its first two rows fit.
    ASSERT_EQ(SubtractImage(target, 2, 1, source, {1, 0, 2, 2}), kOk);
    // Source row 0 gives 100 - 20 = 80 and 100 - 30 = 70. In row 1, 100 - 150 stops at 0 instead
    // of wrapping, and 100 - 60 = 40. Source row 2 would land on target row 3, which does not
    // exist.
    const std::vector<std::uint8_t> expected = {100, 100, 100, 100,  //
                                                100, 100, 80, 70,    //
                                                100, 100, 0, 40};
    EXPECT_EQ(ReadAll(target), expected);

    Owned colour(0);
    ASSERT_EQ(CreateImage(3, 3, 24, &colour), kOk);
    EXPECT_EQ(SubtractImage(target, 0, 0, colour, {0, 0, 2, 2}), kErrorUnsupportedDepth);
    // Only overhang on the target is clipped; a rectangle that reaches past the source, here
    // column 3 of a source 3 wide, is an error.
    EXPECT_EQ(SubtractImage(target, 0, 0, source, {0, 0, 3, 2}), kErrorArgument);
}

TEST(ImageConversions, CropAndResizeKeepDepthAndPalette) {
    for (int bits : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(bits);
        Owned img(MakePatterned(12, 10, bits));
        if (bits <= 8) {
            ASSERT_EQ(SetPaletteEntry(img, 1, {1, 2, 3}), kOk);
        }
        // Keeps columns 2 to 7 and rows 3 to 8, a 6 x 6 image, so the rectangle tried after it,
        // with its right edge at 6, is one column too wide.
        ASSERT_EQ(CropImage(img, {2, 3, 7, 8}), kOk);
        std::vector<std::uint8_t> expected;
        for (int y = 3; y <= 8; ++y)
            for (int x = 2; x <= 7; ++x) {
                auto p = test::PatternPixel(bits, x, y);
                expected.insert(expected.end(), p.begin(), p.end());
            }
        EXPECT_EQ(ReadAll(img), expected);
        EXPECT_EQ(CropImage(img, {0, 0, 6, 0}), kErrorArgument);

        // Doubling repeats pixels for palette images; grey and colour images interpolate,
        // which leaves the corners as they were.
        ASSERT_EQ(ResizeImage(img, 12, 12), kOk);
        int w, h, b;
        ASSERT_EQ(GetImageSize(img, &w, &h, &b), kOk);
        EXPECT_EQ(w, 12);
        EXPECT_EQ(h, 12);
        EXPECT_EQ(b, bits);
        // Pixel buffers hold one whole byte per pixel at 1, 4 and 8 bits, then 2 bytes at 16 and 3
        // at 24.
        std::vector<std::uint8_t> corner(bits <= 8 ? 1 : bits / 8);
        ASSERT_EQ(ReadPixelRect(img, {11, 11, 11, 11}, corner.data()), kOk);
        // Pixel (7, 8) of the original was the last one kept by the crop. Interpolation gives it
        // unchanged, because the sampling position 11.5 * 6 / 12 - 0.5 = 5.25 is clamped to 5, the
        // last source pixel.
        EXPECT_EQ(corner, test::PatternPixel(bits, 7, 8));
        if (bits <= 8) {
            PaletteEntry e;
            ASSERT_EQ(GetPaletteEntry(img, 1, &e), kOk);
            EXPECT_EQ(e, (PaletteEntry{1, 2, 3}));
        }
    }
}

TEST(ImageConversions, BilinearResizeOfGrey) {
    Owned img(0);
    ASSERT_EQ(CreateImage(2, 1, 8, &img), kOk);
    const std::uint8_t px[2] = {0, 200};
    ASSERT_EQ(WritePixelRect(img, {0, 0, 1, 0}, px), kOk);
    ASSERT_EQ(ResizeImage(img, 4, 1), kOk);
    // The target centres fall at -0.25, 0.25, 0.75 and 1.25 between the source pixels. The outer
    // two are clamped to 0 and 1, the inner two mix 0 and 200 as a quarter and three quarters.
    const std::vector<std::uint8_t> expected = {0, 50, 150, 200};
    EXPECT_EQ(ReadAll(img), expected);
}

// The bilinear resize as each pixel was interpolated on its own: across in both source rows,
// then down, plus one half, cut off. The rows come back without padding.
std::vector<std::uint8_t> InterpolatedOneByOne(ImageHandle source, int width, int height) {
    ImageBits s;
    EXPECT_EQ(GetImageBits(source, &s), kOk);
    // Finds the two source pixels on either side of target pixel i and returns the weight of the
    // second. At the far edge both indices are the last pixel, so nothing is read past the end.
    auto taps = [](int from, int to, int i, int* i0, int* i1) {
        // Pixel centres are matched, not corners. Reducing 4 pixels to 2 puts target pixel 1 at
        // 1.5 * 4 / 2 - 0.5 = 2.5, halfway between source pixels 2 and 3; only two pixels count on
        // each axis, however strong the reduction.
        double p = (i + 0.5) * from / to - 0.5;
        p = std::clamp(p, 0.0, static_cast<double>(from - 1));
        *i0 = static_cast<int>(p);
        *i1 = std::min(*i0 + 1, from - 1);
        return p - *i0;
    };
    const int channels = s.bitsPerPixel == 24 ? 3 : 1, bytes = s.bitsPerPixel == 16 ? 2 : 1;
    auto sample = [&](int x, int y, int c) -> double {
        if (bytes == 2) {
            std::uint16_t v;
            // Copied out because the row is addressed in bytes; this avoids reading it through a
            // pointer of another type.
            std::memcpy(&v, s.Row(y) + 2 * x, 2);
            return v;
        }
        return s.Row(y)[x * channels + c];
    };
    std::vector<std::uint8_t> out;
    for (int y = 0; y < height; ++y) {
        int y0, y1;
        const double fy = taps(s.height, height, y, &y0, &y1);
        for (int x = 0; x < width; ++x) {
            int x0, x1;
            const double f = taps(s.width, width, x, &x0, &x1);
            for (int c = 0; c < channels; ++c) {
                // The order, across first and then down in double precision, is part of the rule:
                // the resize is compared byte for byte, and another order could round differently.
                const double top = sample(x0, y0, c) * (1 - f) + sample(x1, y0, c) * f;
                const double bottom = sample(x0, y1, c) * (1 - f) + sample(x1, y1, c) * f;
                // The added half makes the cut in the conversion round to nearest, so 22.8 becomes
                // 23.3 and then 23.
                const double v = top * (1 - fy) + bottom * fy + 0.5;
                if (bytes == 2) {
                    const auto w = static_cast<std::uint16_t>(std::min(v, 65535.0));
                    // 16-bit values go out low byte first, as ReadAll returns them.
                    out.push_back(static_cast<std::uint8_t>(w & 0xFF));
                    out.push_back(static_cast<std::uint8_t>(w >> 8));
                } else {
                    out.push_back(static_cast<std::uint8_t>(std::min(v, 255.0)));
                }
            }
        }
    }
    return out;
}

// Enlarged and reduced, narrow and wider than a strip of the resize, at each smooth depth, on
// each vector path the processor has and on the plain one: every pixel as interpolated one by
// one, padding cleared.
TEST(ImageConversions, BilinearResizeIsTheInterpolationOfEachPixel) {
    // Depth, source size and target size. 3 x 3 to 17 x 2 enlarges across while it reduces down,
    // and 1 x 1 has the same pixel for all four samples.
    struct Case {
        int bits, w, h, toW, toH;
    } cases[] = {{8, 700, 9, 1045, 14}, {8, 900, 7, 333, 5}, {8, 3, 3, 17, 2}, {24, 301, 6, 449, 11},
                 {24, 500, 4, 177, 9}, {16, 500, 5, 1101, 7}, {16, 37, 8, 12, 3}, {8, 1, 1, 5, 3}};
    for (int vectors : {512, 256, 0}) {
        // Sets the widest vectors the resize may use from here on; 0 leaves the plain path.
        detail::LimitResizeVectors(vectors);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.w << " x " << c.h << " to " << c.toW << " x "
                                            << c.toH << ", vectors of " << vectors << " bits at most");
            Owned img(0);
            ASSERT_EQ(CreateImage(c.w, c.h, c.bits, &img), kOk);
            ImageBits b;
            ASSERT_EQ(GetImageBits(img, &b), kOk);
            // Restarted for each case, so every vector width is tried on the same pixels.
            std::uint32_t noise = 7;
            for (int y = 0; y < c.h; ++y)
                for (std::size_t i = 0; i < static_cast<std::size_t>(c.w) * c.bits / 8; ++i) {
                    noise = noise * 1664525u + 1013904223u;
                    b.Row(y)[i] = static_cast<std::uint8_t>(noise >> 24);
                }
            // Must be computed before the resize, which replaces the pixels of img.
            const std::vector<std::uint8_t> expected = InterpolatedOneByOne(img, c.toW, c.toH);
            ASSERT_EQ(ResizeImage(img, c.toW, c.toH), kOk);
            EXPECT_EQ(ReadAll(img), expected);
            // The view taken before the resize describes the old storage and stride, so it is
            // fetched again.
            ASSERT_EQ(GetImageBits(img, &b), kOk);
            // A row of 1045 bytes leaves 3 bytes of padding. Twelve 16-bit pixels fill their 24
            // bytes exactly, and the check then passes on an empty range.
            const std::size_t used = static_cast<std::size_t>(c.toW) * c.bits / 8;
            for (int y = 0; y < c.toH; ++y)
                EXPECT_TRUE(std::all_of(b.Row(y) + used, b.Row(y) + b.stride, [](std::uint8_t v) { return v == 0; }))
                    << "row " << y;
        }
    }
    // The limit outlasts this test, so the widest setting is put back for those that follow.
    detail::LimitResizeVectors(512);
}

// A resized duplicate is the duplicate resized, at every depth: pixels, palette, resolution and
// rectangles; the source stays as it was.
TEST(ImageConversions, ResizedDuplicateIsTheDuplicateResized) {
    for (int bits : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(bits);
        Owned source(MakePatterned(13, 7, bits));
        if (bits <= 8) {
            ASSERT_EQ(SetPaletteEntry(source, 1, {1, 2, 3}), kOk);
        }
        ASSERT_EQ(SetResolution(source, {300, 1, 150, 1, 3}), kOk);
        // Taken before either resize, to show at the end that the source kept its pixels.
        const std::vector<std::uint8_t> before = ReadAll(source);
        Owned expected(0), made(0);
        ASSERT_EQ(DuplicateImage(source, &expected), kOk);
        // From 13 x 7 to 29 x 5, so one call both enlarges and reduces.
        ASSERT_EQ(ResizeImage(expected, 29, 5), kOk);
        ASSERT_EQ(ResizedDuplicate(source, 29, 5, &made), kOk);
        EXPECT_EQ(ReadAll(made), ReadAll(expected));
        // Only depths up to 8 bits have a palette; the test on bits comes first and ends the loop
        // at once for the others.
        for (int i = 0; bits <= 8 && i < (1 << bits); ++i) {
            PaletteEntry a, b;
            ASSERT_EQ(GetPaletteEntry(made, i, &a), kOk);
            ASSERT_EQ(GetPaletteEntry(expected, i, &b), kOk);
            EXPECT_EQ(a, b) << i;
        }
        Resolution ra, rb;
        ASSERT_EQ(GetResolution(made, &ra), kOk);
        ASSERT_EQ(GetResolution(expected, &rb), kOk);
        EXPECT_EQ(ra, rb);
        Rect a, b;
        ASSERT_EQ(GetImageRect(made, &a), kOk);
        ASSERT_EQ(GetImageRect(expected, &b), kOk);
        EXPECT_EQ(a, b);
        ASSERT_EQ(GetDeviceRect(made, &a), kOk);
        ASSERT_EQ(GetDeviceRect(expected, &b), kOk);
        EXPECT_EQ(a, b);
        EXPECT_EQ(ReadAll(source), before);
    }
    // Starts nonzero, so the 0 shows that a refused call clears its output.
    ImageHandle none = 5;
    EXPECT_EQ(ResizedDuplicate(0, 4, 4, &none), kErrorInvalidHandle);
    EXPECT_EQ(none, 0);
}

TEST(ImageResolution, StoredAsSet) {
    Owned img(MakePatterned(4, 4, 8));
    Resolution r;
    ASSERT_EQ(GetResolution(img, &r), kOk);
    EXPECT_EQ(r, Resolution{});
    const Resolution set{300, 1, 150, 1, 3};
    ASSERT_EQ(SetResolution(img, set), kOk);
    ASSERT_EQ(GetResolution(img, &r), kOk);
    EXPECT_EQ(r, set);
    // The last field accepts 3 but not 7. The duplicate made afterwards still carries the earlier
    // values, so the refused call changed nothing.
    EXPECT_EQ(SetResolution(img, {1, 1, 1, 1, 7}), kErrorArgument);
    Owned copy(0);
    ASSERT_EQ(DuplicateImage(img, &copy), kOk);
    ASSERT_EQ(GetResolution(copy, &r), kOk);
    EXPECT_EQ(r, set);
}

// Large pages asked for a buffer that is partly written already: what it held stays, inside the
// large pages and beside them, and its pages are then taken as usual.
TEST(ImageHeap, LargePagesAskedForKeepWhatTheBufferHeld) {
    const std::size_t bytes = std::size_t{6} << 20;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* b = static_cast<unsigned char*>(mapped);
    // Bytes 0 and 50 lie before the advised range and the last one after it; the other two lie
    // inside, near multiples of 2 MiB.
    const std::size_t written[] = {0, 50, (std::size_t{2} << 20) + 3, (std::size_t{4} << 20) - 1, bytes - 1};
    // The remainder plus 1 is between 1 and 251, so it fits a byte and is never the 0 of an
    // untouched page.
    for (std::size_t at : written) b[at] = static_cast<unsigned char>(at % 251 + 1);
    // The range begins and ends 100 bytes inside the mapping, so neither end is on a page
    // boundary.
    AdviseLargePages(b + 100, bytes - 200);
    AdviseLargePages(b + 100, 4096);  // no whole large page: nothing asked
    TakePagesForWriting(b + 100, bytes - 200);
    EXPECT_EQ(MissingPages(b + 100, bytes - 200), 0u);
    for (std::size_t at : written) EXPECT_EQ(b[at], at % 251 + 1) << at;
    // A byte that was never written: anonymous memory reads 0, and taking its page must not change
    // that.
    EXPECT_EQ(b[std::size_t{3} << 20], 0);
    munmap(mapped, bytes);
}

// A block in large pages starts on one and holds whole ones, its pages taken as for any buffer.
TEST(ImageHeap, BlocksInLargePagesAreAlignedAndWhole) {
    // Sizes are rounded up to whole large pages: a single byte takes one, and one byte over a page
    // takes two.
    EXPECT_EQ(WholeLargePages(1), kLargePageBytes);
    EXPECT_EQ(WholeLargePages(kLargePageBytes), kLargePageBytes);
    EXPECT_EQ(WholeLargePages(kLargePageBytes + 1), 2 * kLargePageBytes);
    const std::size_t bytes = 3 * kLargePageBytes + 12345;
    auto* block = static_cast<unsigned char*>(AllocateInLargePages(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargePageBytes, 0u);
    // The rounded size is used, not the size asked for, because the block owns its last large page
    // to the end.
    TakePagesForWriting(block, WholeLargePages(bytes));
    EXPECT_EQ(MissingPages(block, WholeLargePages(bytes)), 0u);
    block[0] = 1;
    block[WholeLargePages(bytes) - 1] = 2;
    EXPECT_EQ(block[0] + block[WholeLargePages(bytes) - 1], 3);
    // The block goes back through std::free, so AllocateInLargePages has to get it from an
    // allocator that free accepts.
    std::free(block);
}

// A buffer about to be written whole takes its pages at once: every whole page of the range is
// there afterwards (none is counted missing any more), and what the buffer held stays, also in
// the pages it shares with its neighbours.
TEST(ImageHeap, PagesTakenForWritingAreThereAndKeepWhatTheyHeld) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // The 4 extra pages keep the range longer than kTakePagesFrom even after the last page and 200
    // bytes are left out.
    const std::size_t pages = kTakePagesFrom / page + 4;
    void* mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapped);
    // The range used below runs from byte 100 to 100 bytes before the last page, so its whole
    // pages are 1 to pages - 3. That makes pages - 3 of them, and page 2 is present once written,
    // which leaves pages - 4 missing.
    bytes[0] = 7;                  // a neighbour's page, partly in the range
    bytes[2 * page + 5] = 9;       // a page of the range written already
    bytes[pages * page - 1] = 11;  // a neighbour's page after the range
    // The range's whole pages but the one written already.
    EXPECT_EQ(MissingPages(bytes + 100, (pages - 1) * page - 200), pages - 4);
    TakePagesForWriting(bytes + 100, (pages - 1) * page - 200);
    EXPECT_EQ(MissingPages(bytes + 100, (pages - 1) * page - 200), 0u);
    std::vector<unsigned char> there(pages);
    // Asks the kernel itself rather than MissingPages; mincore fills one byte per page, whose
    // lowest bit says whether the page is in memory.
    ASSERT_EQ(mincore(mapped, pages * page, there.data()), 0);
    // The range's whole pages: from the second to the third from the end.
    for (std::size_t i = 1; i + 2 < pages; ++i) EXPECT_EQ(there[i] & 1, 1) << "page " << i;
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[2 * page + 5], 9);
    EXPECT_EQ(bytes[pages * page - 1], 11);
    // Page 3 was taken but never written, so it must still read 0.
    EXPECT_EQ(bytes[3 * page], 0);
    munmap(mapped, pages * page);
}

}  // namespace
}  // namespace imaging
