#include "imaging/image_filters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/image_internal.h"

namespace imaging {
namespace {

using detail::ImagePtr;

// The 8-bit samples of an image as channel planes without padding, and back.
struct Planes {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> data;  // channel-interleaved, rows without padding
    std::uint8_t At(int x, int y, int c) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return data[(static_cast<std::size_t>(y) * width + x) * channels + c];
    }
};

int Take(ImageHandle handle, ImagePtr* image, Planes* planes) {
    *image = detail::Lookup(handle);
    if (!*image) return kErrorInvalidHandle;
    const detail::Image& p = **image;
    if (p.bits != 8 && p.bits != 24) return kErrorUnsupportedDepth;
    planes->width = p.width;
    planes->height = p.height;
    planes->channels = p.bits / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(p.width) * planes->channels;
    planes->data.resize(rowBytes * p.height);
    for (int y = 0; y < p.height; ++y) std::memcpy(&planes->data[rowBytes * y], p.Row(y), rowBytes);
    return kOk;
}

void Put(const Planes& planes, detail::Image& image) {
    const std::size_t rowBytes = static_cast<std::size_t>(planes.width) * planes.channels;
    for (int y = 0; y < planes.height; ++y) std::memcpy(image.Row(y), &planes.data[rowBytes * y], rowBytes);
}

}  // namespace

int EqualizeHistogram(ImageHandle handle) {
    ImagePtr image;
    Planes in;
    if (int rc = Take(handle, &image, &in); rc != kOk) return rc;
    const std::size_t pixels = static_cast<std::size_t>(in.width) * in.height;
    for (int c = 0; c < in.channels; ++c) {
        std::size_t histogram[256] = {};
        for (std::size_t i = 0; i < pixels; ++i) ++histogram[in.data[i * in.channels + c]];
        std::size_t cdf[256];
        std::size_t running = 0;
        std::size_t first = 0;
        for (int v = 0; v < 256; ++v) {
            running += histogram[v];
            cdf[v] = running;
            if (!first && running) first = running;
        }
        if (pixels == first) continue;
        std::uint8_t map[256];
        for (int v = 0; v < 256; ++v) {
            const std::size_t below = cdf[v] > first ? cdf[v] - first : 0;
            map[v] = static_cast<std::uint8_t>((below * 255 + (pixels - first) / 2) / (pixels - first));
        }
        for (std::size_t i = 0; i < pixels; ++i) in.data[i * in.channels + c] = map[in.data[i * in.channels + c]];
    }
    Put(in, *image);
    return kOk;
}

int SharpenImage(ImageHandle handle, int strength) {
    ImagePtr image;
    Planes in;
    if (int rc = Take(handle, &image, &in); rc != kOk) return rc;
    Planes out = in;
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            for (int c = 0; c < in.channels; ++c) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (dx || dy) sum += in.At(x + dx, y + dy, c);
                const int v = in.At(x, y, c);
                const long long num = static_cast<long long>(strength) * (8 * v - sum);
                const long long step = num >= 0 ? (num + 16) / 32 : -((-num + 16) / 32);
                out.data[(static_cast<std::size_t>(y) * in.width + x) * in.channels + c] =
                    static_cast<std::uint8_t>(std::clamp<long long>(v + step, 0, 255));
            }
        }
    }
    Put(out, *image);
    return kOk;
}

int MedianFilter(ImageHandle handle, int kernelWidth, int kernelHeight) {
    if (kernelWidth < 1 || kernelHeight < 1 || kernelWidth > 255 || kernelHeight > 255) return kErrorArgument;
    ImagePtr image;
    Planes in;
    if (int rc = Take(handle, &image, &in); rc != kOk) return rc;
    Planes out = in;
    const int left = (kernelWidth - 1) / 2;
    const int top = (kernelHeight - 1) / 2;
    std::vector<std::uint8_t> window(static_cast<std::size_t>(kernelWidth) * kernelHeight);
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            for (int c = 0; c < in.channels; ++c) {
                std::size_t n = 0;
                for (int dy = 0; dy < kernelHeight; ++dy)
                    for (int dx = 0; dx < kernelWidth; ++dx) window[n++] = in.At(x - left + dx, y - top + dy, c);
                auto mid = window.begin() + static_cast<std::ptrdiff_t>(n / 2);
                std::nth_element(window.begin(), mid, window.end());
                out.data[(static_cast<std::size_t>(y) * in.width + x) * in.channels + c] = *mid;
            }
        }
    }
    Put(out, *image);
    return kOk;
}

}  // namespace imaging
