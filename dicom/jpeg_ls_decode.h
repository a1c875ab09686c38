#pragma once

#include <cstddef>
#include <cstdint>

namespace dicom {

// One lossless JPEG-LS stream of a single grey component, width x height samples of 8 to 16
// bits, into out (width * height words, row after row); sampleBytes is what a sample of the data
// set's frames takes (1 or 2). False for a stream of another kind (colour, near-lossless, restart
// intervals, mapping tables, another size or depth) and for one whose decoding by DCMTK's codec
// this decoder does not follow: the caller then decodes with that codec, which has the last word.
// A stream decoded here is one the codec decodes, to the same samples, damaged or not.
bool DecodeJpegLsGrey(const std::uint8_t* data, std::size_t size, int width, int height, int sampleBytes,
                      std::uint16_t* out);
// The same, naming in refusal the rule a refused stream broke.
bool DecodeJpegLsGrey(const std::uint8_t* data, std::size_t size, int width, int height, int sampleBytes,
                      std::uint16_t* out, const char** refusal);

}  // namespace dicom
