#pragma once

#include <cstddef>
#include <cstdint>

namespace dicom {

// One lossless JPEG-LS stream of a single grey component, width x height samples of 8 to 16
// bits, into out (width * height words, row after row). False for a stream of another kind
// (colour, near-lossless, restart intervals, mapping tables, another size or depth) and for a
// damaged one: the caller then decodes with DCMTK's codec, which has the last word on both.
bool DecodeJpegLsGrey(const std::uint8_t* data, std::size_t size, int width, int height, std::uint16_t* out);

}  // namespace dicom
