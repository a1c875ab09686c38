/*
 * Works out which part of an image lies under the cursor and produces an enlarged copy of it. The
 * factor from MagnifierFactor divides the window size to give the source size, and the resulting
 * rectangle is what the resampling step reads. Rectangles are inclusive at both ends. The calling
 * code owns the picture that comes back.
 */
#include "view/magnifier.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/bspline.h"

namespace view {

double MagnifierFactor(double zoom, int lupeZoom) {
    const int factor = std::max(lupeZoom, 1);
    // Zoom 1.5 with a setting of 3 gives 4.5; zoom 0.5 gives 1 whatever the setting.
    return zoom >= 1.0 ? factor * zoom : 1.0;
}

namespace {

// One axis: the span of `length` image pixels around the centre, inside 0 .. size - 1.
void MgSpan(double centre, int length, int size, int* low, int* high) {
    // Length is limited first so that the start has a valid range. For size 100 and length 40,
    // centre 10 gives 0 to 39 and centre 95 gives 60 to 99.
    length = std::clamp(length, 1, std::max(size, 1));
    int first = static_cast<int>(centre - length / 2.0);
    first = std::clamp(first, 0, std::max(size - length, 0));
    *low = first;
    *high = first + length - 1;
}

}  // namespace

imaging::Rect MagnifierSource(const imaging::Rect& visible, int deviceWidth, int deviceHeight, int x, int y,
                              int windowWidth, int windowHeight, double d, int imageWidth, int imageHeight) {
    d = d > 0.0 ? d : 1.0;
    // Image pixels per device pixel: 500 visible pixels on 250 device pixels give 2, so cursor x
    // 100 lies 200 pixels right of visible.left.
    const double rx = deviceWidth > 0 ? static_cast<double>(visible.Width()) / deviceWidth : 1.0;
    const double ry = deviceHeight > 0 ? static_cast<double>(visible.Height()) / deviceHeight : 1.0;
    const double cx = visible.left + rx * std::min(std::max(x, 0), deviceWidth);
    const double cy = visible.top + ry * std::min(std::max(y, 0), deviceHeight);
    imaging::Rect source;
    MgSpan(cx, static_cast<int>(windowWidth / d), imageWidth, &source.left, &source.right);
    MgSpan(cy, static_cast<int>(windowHeight / d), imageHeight, &source.top, &source.bottom);
    return source;
}

int ResampledMagnifierPicture(imaging::ImageHandle image, const imaging::Rect& source, int width, int height,
                              imaging::ImageHandle* out) {
    *out = 0;
    int w = 0, h = 0, bits = 0;
    if (int rc = imaging::GetImageSize(image, &w, &h, &bits); rc != imaging::kOk) return rc;
    // The resampler takes 16-bit sizes, so larger values would be cut by the casts below.
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || source.Width() > 65535 ||
        source.Height() > 65535)
        return imaging::kErrorArgument;
    const bool palette = bits == 8;
    imaging::ImageHandle from = image;
    if (!palette) {
        // Promotion changes the image it is given, so it works on a duplicate and the caller's
        // image keeps its depth.
        if (int rc = imaging::DuplicateImage(image, &from); rc != imaging::kOk) return rc;
        if (int rc = imaging::PromoteTo24(from); rc != imaging::kOk) {
            imaging::DeleteImage(from);
            return rc;
        }
    }
    const int channels = palette ? 1 : 3;
    std::vector<std::uint8_t> part(static_cast<std::size_t>(source.Width()) * source.Height() * channels);
    std::vector<std::uint8_t> enlarged(static_cast<std::size_t>(width) * height * channels);
    int rc = imaging::ReadPixelRect(from, source, part.data());
    // The duplicate is released before the read result is checked, so the error return does not
    // leak it.
    if (from != image) imaging::DeleteImage(from);
    if (rc != imaging::kOk) return rc;
    imaging::ResampleImage(part.data(), static_cast<std::uint16_t>(source.Width()),
                              static_cast<std::uint16_t>(source.Height()), enlarged.data(),
                              static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 13,
                              palette ? imaging::kResample8Bit : imaging::kResampleRgb);
    if ((rc = imaging::CreateImage(width, height, palette ? 8 : 24, out)) != imaging::kOk) return rc;
    rc = imaging::WritePixelRect(*out, imaging::Rect{0, 0, width - 1, height - 1}, enlarged.data());
    // Pixels of an 8-bit picture are palette indices, so the new image needs the source's 256
    // entries to show the same colours.
    for (int i = 0; palette && rc == imaging::kOk && i < 256; ++i) {
        imaging::PaletteEntry entry;
        imaging::GetPaletteEntry(image, i, &entry);
        imaging::SetPaletteEntry(*out, i, entry);
    }
    // A failed write must not hand out a half-filled image; the handle is deleted and reset to 0.
    if (rc != imaging::kOk) {
        imaging::DeleteImage(*out);
        *out = 0;
    }
    return rc;
}

}  // namespace view
