#pragma once
// Small helpers of the imaging tests: an owning handle and patterned images.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace imaging::test {

// Deletes the image when the test ends.
class Owned {
public:
    Owned() = default;
    explicit Owned(ImageHandle h) : h_(h) {}
    ~Owned() {
        if (h_ > 0) DeleteImage(h_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ImageHandle* operator&() { return &h_; }
    operator ImageHandle() const { return h_; }
    ImageHandle get() const { return h_; }

private:
    ImageHandle h_ = 0;
};

// Pixel (x, y) of the pattern, as the bytes of ReadPixelRect for that depth.
inline std::vector<std::uint8_t> PatternPixel(int bits, int x, int y) {
    switch (bits) {
    case 1: return {static_cast<std::uint8_t>((x + y) & 1)};
    case 4: return {static_cast<std::uint8_t>((x * 3 + y) & 15)};
    case 8: return {static_cast<std::uint8_t>((x * 7 + y * 13) & 255)};
    case 16: {
        const auto v = static_cast<std::uint16_t>(x * 1000 + y * 77 + 3);
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    }
    default:
        return {static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 30), static_cast<std::uint8_t>(x + y)};
    }
}

inline std::vector<std::uint8_t> PatternBuffer(int bits, int w, int h) {
    std::vector<std::uint8_t> b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto p = PatternPixel(bits, x, y);
            b.insert(b.end(), p.begin(), p.end());
        }
    return b;
}

// A w x h image of the given depth filled with the pattern.
inline ImageHandle MakePatterned(int w, int h, int bits) {
    ImageHandle img = 0;
    EXPECT_EQ(CreateImage(w, h, bits, &img), kOk);
    const auto buffer = PatternBuffer(bits, w, h);
    EXPECT_EQ(WritePixelRect(img, {0, 0, w - 1, h - 1}, buffer.data()), kOk);
    return img;
}

inline std::vector<std::uint8_t> ReadAll(ImageHandle img) {
    int w = 0, h = 0, bits = 0;
    EXPECT_EQ(GetImageSize(img, &w, &h, &bits), kOk);
    std::vector<std::uint8_t> b(static_cast<std::size_t>(w) * h * (bits <= 8 ? 1 : bits / 8));
    EXPECT_EQ(ReadPixelRect(img, {0, 0, w - 1, h - 1}, b.data()), kOk);
    return b;
}

}  // namespace imaging::test
