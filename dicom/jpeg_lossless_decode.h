#pragma once

#include <cstddef>
#include <cstdint>

namespace dicom {

// One lossless JPEG stream (process 14, Huffman coded, any of the seven predictors) of a single
// grey component, width x height samples, into out (width * height words, row after row);
// sampleBytes is what a sample of the data set's frames takes (1 or 2). *precision, when given,
// gets the stream's sample precision. False for a stream of another kind (colour, restart
// intervals, a point transform, another size) and for one whose decoding by DCMTK's codec this
// decoder does not follow: the caller then decodes with that codec, which has the last word. A
// stream decoded here is one the codec decodes, to the same samples.
bool DecodeJpegLosslessGrey(const std::uint8_t* data, std::size_t size, int width, int height, int sampleBytes,
                            std::uint16_t* out, int* precision = nullptr);

}  // namespace dicom
