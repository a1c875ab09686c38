#pragma once
// B-spline resampling of display images: the recursive prefilter that turns samples into
// interpolation coefficients (mirror boundaries), the value of the continuous model at a
// real-valued position, and the resampling of a whole image on a regular grid.
//
// Kernel codes: 0 to 5 are B-splines of that degree (0 nearest neighbour, 1 linear); 12 and 13
// are the O-MOMS kernels of degree 2 and 3. Image types: 1 = 16-bit grey, 2 = 8-bit grey,
// 3 = 24-bit colour (three interleaved bytes, each channel on its own in byte order).
#include <cstddef>
#include <cstdint>

namespace imaging {

inline constexpr int kResample16Bit = 1;
inline constexpr int kResample8Bit = 2;
inline constexpr int kResampleRgb = 3;

// Prefilters width x height floats (row after row) in place: every row, then every column.
// 0 done; 1 an invalid kernel code ("Invalid spline degree\n" on the standard output) or no
// memory for a line buffer ("Row allocation failed\n" / "Column allocation failed\n").
int ComputeSplineCoefficients(float* image, int width, int height, int kernelCode);

// The value of the model at (x, y); 0 for an invalid kernel code ("Invalid spline degree\n").
double SplineValueAt(const float* coefficients, int width, int height, double x, double y, int kernelCode);

// Resamples source (sourceWidth x sourceHeight pixels of the type) into target (targetWidth x
// targetHeight of the same type). Target column i samples at x = s * i and row j at y = s * j
// with s = sourceWidth / targetWidth on both axes. An invalid kernel code gives an all-zero
// target; when working memory cannot be had the target is left unchanged.
void ResampleImage(const void* source, std::uint16_t sourceWidth, std::uint16_t sourceHeight, void* target,
                   std::uint16_t targetWidth, std::uint16_t targetHeight, int kernelCode, int imageType);

// Clamps each value to the type's range (0..65535 or 0..255), rounds it as floor(v + 0.5) and
// stores it; type 3 writes the byte of the channel, three bytes apart.
void StoreResampledValues(const float* values, void* target, std::size_t count, int imageType, int channel);

}  // namespace imaging
