#pragma once
// Linearisation, expansion and the value window of 16-bit raw X-ray images, run between the
// stages of the raw pipeline, by the history replay and by the reprocessing commands.
#include <cstdint>

#include "document/image_record.h"

namespace processing {

// Bits stored for the largest value of an image: 8 up to 255, 10 up to 1023, 12 up to 4095,
// 14 up to 16383, else 16.
std::uint16_t BitsStoredForValue(std::int32_t largest);

// The record holds an X-ray image (any of its X-ray kind flags is set).
bool IsXrayRecord(const ImageRecord* record);

// Maps the first width × height raw values through the organ program's transfer curve
// (O_LTYP: 1 square root, 2 cube root, else log10(v + 10); offset O_LOFFSET) onto 0 … 65535
// when `linearise` is set, then, unless `fixedScale` is set, expands the image to that range
// (subtracting its smallest value first only when linearising). `fixedScale` scales the curve
// to the full range of the record's bits stored instead of the image's largest value; results
// above 65535 are clamped. Afterwards window, value range and bits stored follow the pixels.
// The processed buffer is released. 1 on success and, changing nothing, while the
// linearisation switch is off; 0 without record or raw buffer, or when memory runs out.
int LinearizeRawImage(ImageRecord* record, int linearise, int fixedScale);

// The smallest and largest value of the shown page inside the collimation field shrunk by an
// eighth per side (X-ray images with all six corners set; clipped to the image), otherwise of
// the page without its last column and row. Zeros count for the minimum only for a constancy
// test (O_KONSTANZ) or in calibration mode. Sets bits stored and rebuilds the display table.
// Without raw buffer both outputs get the current window.
void ComputeRawWindow(ImageRecord* record, std::int32_t* minimum, std::int32_t* maximum);

// The smallest and largest of n > 0 values.
void PixelValueRange(const std::uint16_t* pixels, std::int64_t n, std::uint16_t* lowest, std::uint16_t* highest);

// The smallest and largest value of the working buffer (first page, without its last column
// and row, zeros included) of an X-ray image; sets bits stored. Otherwise both outputs get the
// current window.
void ComputeOriginalWindow(ImageRecord* record, std::int32_t* minimum, std::int32_t* maximum);

}  // namespace processing
