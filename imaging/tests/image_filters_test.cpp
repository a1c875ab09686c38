// The row-wise equalisation and 3 x 3 median against plain per-pixel forms of the same rules,
// on small images whose edges make up most of the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/image_filters.h"
#include "imaging/tests/image_test_support.h"

namespace imaging {
namespace {

using test::Owned;
using test::ReadAll;

// Pixels lie row by row with the channels interleaved and no padding at the row ends, so the plane
// can be handed whole to WritePixelRect and compared whole with what ReadAll returns.
struct FilterPlane {
    int width, height, channels;
    std::vector<std::uint8_t> data;
    // Coordinates outside the plane are clamped to the nearest edge pixel, which is the edge rule
    // the filters are held to: in a plane 3 wide, At(-1, 0, c) reads x = 0 and At(3, 0, c) reads x
    // = 2. The channel is not clamped and must be below channels.
    std::uint8_t At(int x, int y, int c) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return data[(static_cast<std::size_t>(y) * width + x) * channels + c];
    }
};

// Gathers the window of each pixel from the unfiltered input and sorts it. The window begins (kw -
// 1) / 2 to the left and (kh - 1) / 2 above, so 5 x 2 covers two pixels on either side, in the
// pixel's own row and the one below.
std::vector<std::uint8_t> ReferenceMedian(const FilterPlane& in, int kw, int kh) {
    std::vector<std::uint8_t> out(in.data.size());
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            for (int c = 0; c < in.channels; ++c) {
                std::vector<std::uint8_t> w;
                for (int dy = 0; dy < kh; ++dy)
                    for (int dx = 0; dx < kw; ++dx) w.push_back(in.At(x - (kw - 1) / 2 + dx, y - (kh - 1) / 2 + dy, c));
                std::sort(w.begin(), w.end());
                // With an even count this takes the upper of the two middle values: index 5 of the
                // 10 in a 5 x 2 window, index 4 of the 9 in a 3 x 3 one.
                out[(static_cast<std::size_t>(y) * in.width + x) * in.channels + c] = w[w.size() / 2];
            }
    return out;
}

// Spreads each channel by itself over 0 to 255 through its cumulative counts. The plane must hold
// at least one pixel, or the search for the lowest value would run off the end of count.
std::vector<std::uint8_t> ReferenceEqualized(const FilterPlane& in) {
    std::vector<std::uint8_t> out = in.data;
    const std::size_t pixels = static_cast<std::size_t>(in.width) * in.height;
    for (int c = 0; c < in.channels; ++c) {
        std::size_t count[256] = {};
        for (std::size_t i = 0; i < pixels; ++i) ++count[in.data[i * in.channels + c]];
        const int lowest = static_cast<int>(std::find_if(count, count + 256, [](std::size_t n) { return n; }) - count);
        const std::size_t first = count[lowest];
        // A channel with a single value would make the divisor below 0; it keeps the values copied
        // into out at the start.
        if (first == pixels) continue;
        for (std::size_t i = 0; i < pixels; ++i) {
            std::size_t cdf = 0;
            for (int v = 0; v <= in.data[i * in.channels + c]; ++v) cdf += count[v];
            // Adding half the divisor rounds to nearest. For the values 10, 10, 20, 30, first is 2
            // and the divisor is 2, so 10 gives (0 + 1) / 2 = 0, 20 gives (255 + 1) / 2 = 128 and
            // 30 gives (510 + 1) / 2 = 255.
            out[i * in.channels + c] =
                static_cast<std::uint8_t>(((cdf - first) * 255 + (pixels - first) / 2) / (pixels - first));
        }
    }
    return out;
}

// Noise over a narrow range, with runs of equal values and the extremes 0 and 255.
FilterPlane FilterTestPlane(int w, int h, int bits, std::uint32_t seed) {
    FilterPlane p{w, h, bits / 8, {}};
    p.data.resize(static_cast<std::size_t>(w) * h * p.channels);
    for (std::size_t i = 0; i < p.data.size(); ++i) {
        // Unsigned arithmetic wraps, so a seed gives the same plane on every run; only the top
        // byte of the state is used.
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t r = seed >> 24;
        // Apart from the extremes the values run from 90 to 90 + 31 + 40 = 161, with the offset of
        // 0, 20 or 40 changing every 7 bytes.
        p.data[i] = r < 8 ? 0 : r > 248 ? 255 : static_cast<std::uint8_t>(90 + (r & 31) + (i / 7 % 3) * 20);
    }
    return p;
}

// The caller takes over the returned handle. EXPECT is used because the fatal ASSERT macros cannot
// stand in a function that returns a value.
ImageHandle ImageOf(const FilterPlane& p, int bits) {
    ImageHandle h = 0;
    EXPECT_EQ(CreateImage(p.width, p.height, bits, &h), kOk);
    EXPECT_EQ(WritePixelRect(h, {0, 0, p.width - 1, p.height - 1}, p.data.data()), kOk);
    return h;
}

struct FilterSize {
    int width, height;
};
// Single pixels, single rows and columns, odd widths whose rows are padded to 4 bytes.
const FilterSize kFilterSizes[] = {{1, 1}, {2, 3}, {3, 2}, {3, 3}, {1, 6}, {7, 1}, {17, 5}, {5, 17}, {33, 9}, {50, 4}};

TEST(DisplayFilterRows, MatchThePerPixelRules) {
    for (int bits : {8, 24})
        for (const FilterSize& s : kFilterSizes)
            for (std::uint32_t seed : {1u, 77u}) {
                SCOPED_TRACE(std::to_string(bits) + " bits " + std::to_string(s.width) + "x" +
                             std::to_string(s.height) + " seed " + std::to_string(seed));
                const FilterPlane plane = FilterTestPlane(s.width, s.height, bits, seed);

                // The filters change the image in place, so each one starts from a fresh image of
                // the same plane.
                Owned median(ImageOf(plane, bits));
                ASSERT_EQ(MedianFilter(median, 3, 3), kOk);
                EXPECT_EQ(ReadAll(median), ReferenceMedian(plane, 3, 3));

                Owned other(ImageOf(plane, bits));  // the general kernel path
                ASSERT_EQ(MedianFilter(other, 5, 2), kOk);
                EXPECT_EQ(ReadAll(other), ReferenceMedian(plane, 5, 2));

                Owned equalized(ImageOf(plane, bits));
                ASSERT_EQ(EqualizeHistogram(equalized), kOk);
                EXPECT_EQ(ReadAll(equalized), ReferenceEqualized(plane));
            }
}

TEST(DisplayFilterRows, OneValuedChannelsStayAndThePaletteIsKept) {
    // A colour image whose green is constant: only red and blue are spread.
    FilterPlane plane = FilterTestPlane(6, 4, 24, 5);
    // Green is the middle byte of each blue, green, red triple, hence the start at 1 and the step
    // of 3.
    for (std::size_t i = 1; i < plane.data.size(); i += 3) plane.data[i] = 42;
    Owned colour(ImageOf(plane, 24));
    ASSERT_EQ(EqualizeHistogram(colour), kOk);
    const auto out = ReadAll(colour);
    EXPECT_EQ(out, ReferenceEqualized(plane));
    for (std::size_t i = 1; i < out.size(); i += 3) EXPECT_EQ(out[i], 42);

    // The 8-bit steps work on palette indices and leave the palette alone.
    Owned indexed(ImageOf(FilterTestPlane(9, 5, 8, 3), 8));
    const PaletteEntry red{200, 10, 20};
    // The entry is set before both filters run, so a filter that rebuilt the palette would lose
    // it.
    ASSERT_EQ(SetPaletteEntry(indexed, 100, red), kOk);
    ASSERT_EQ(MedianFilter(indexed, 3, 3), kOk);
    ASSERT_EQ(EqualizeHistogram(indexed), kOk);
    PaletteEntry entry{};
    ASSERT_EQ(GetPaletteEntry(indexed, 100, &entry), kOk);
    EXPECT_EQ(entry.red, red.red);
    EXPECT_EQ(entry.green, red.green);
    EXPECT_EQ(entry.blue, red.blue);
}

TEST(DisplayFilterRows, OtherDepthsAreRefusedUntouched) {
    for (int bits : {1, 4, 16}) {
        SCOPED_TRACE(bits);
        Owned img(test::MakePatterned(5, 3, bits));
        const auto before = ReadAll(img);
        // Two window sizes are tried because 3 x 3 and the other kernels take separate paths, and
        // each has to refuse the depth before it writes anything.
        EXPECT_EQ(MedianFilter(img, 3, 3), kErrorUnsupportedDepth);
        EXPECT_EQ(MedianFilter(img, 5, 5), kErrorUnsupportedDepth);
        EXPECT_EQ(EqualizeHistogram(img), kErrorUnsupportedDepth);
        EXPECT_EQ(ReadAll(img), before);
    }
    EXPECT_EQ(MedianFilter(0, 3, 3), kErrorInvalidHandle);
    EXPECT_EQ(EqualizeHistogram(0), kErrorInvalidHandle);
}

}  // namespace
}  // namespace imaging
