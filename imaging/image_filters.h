#pragma once
// Filters of shown images, on 8-bit pixel values (palette indices, which for the grey display
// images are the grey values) or on each channel of 24-bit pixels. Other depths are refused.
#include "imaging/image.h"

namespace imaging {

// Histogram equalisation: v -> round((cdf(v) - cdf(first value present)) * 255 /
// (pixels - cdf(first value present))); an image of one value stays as it is.
int EqualizeHistogram(ImageHandle image);
// out = v + strength * (8 v - sum of the 8 neighbours) / 32, clamped (edges repeated), so
// that strength 4 adds the difference between a pixel and its neighbours' mean once.
int SharpenImage(ImageHandle image, int strength);
// Edge-gradient emphasis for faint brightness steps: each value moves away from its
// neighbours' mean by strength * (|Sobel x| + |Sobel y|) / 64, clamped (edges repeated); a
// pixel level with its neighbours' mean, and so a flat image, stays as it is.
int GradientIncrease(ImageHandle image, int strength);
// Median over a kernelWidth x kernelHeight window centred on each pixel (edges repeated).
int MedianFilter(ImageHandle image, int kernelWidth, int kernelHeight);

}  // namespace imaging
