// The lossless JPEG decoder of our own against DCMTK's codec, the one the loader falls back on: a
// frame ours decodes must be one the codec decodes, to the same samples. Ours may refuse any
// frame (the loader then asks the codec). The input is a data set's shape and its fragments
// (fuzz/jpeg_ls_input.h), one fragment a frame as the loader hands them to ours; seeds from
// DCMTK's encoder come from make_seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dicom/jpeg_lossless_decode.h"
#include "dicom/tests/jpeg_ls_codec.h"
#include "fuzz/decoder_against_codec.h"
#include "fuzz/jpeg_ls_input.h"

namespace {

fuzz::DecoderAgainstCodec harness("jpeg_lossless");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    DJDecoderRegistration::registerCodecs();
    std::atexit([] { harness.Summary(); });
    return 0;
}

// Bits are flipped past the shape and the first fragment's length, so in the tables and the
// frame header too.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    constexpr std::size_t kShape = 10;  // the shape and the first fragment's length
    return harness.Mutate(data, size, maxSize, seed, kShape, 4 * kShape);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::JpegLsInput in;
    if (!fuzz::ReadJpegLsInput(data, size, &in) || !fuzz::FramesWorthTrying(in)) return 0;
    DcmDataset ds;
    fuzz::PutGreyShape(&ds, in);
    dicomtest::PutCompressedFragments(&ds, in.fragments, EXS_JPEGProcess14);
    const int sampleBytes = dicomtest::JpegLsSampleBytes(&ds);
    // The loader hands ours a frame only where each frame has a fragment of its own.
    const bool oneEach = in.fragments.size() == static_cast<std::size_t>(in.frames);
    bool all = oneEach;
    for (int f = 0; oneEach && f < in.frames; ++f) {
        const std::vector<std::uint8_t>& stream = in.fragments[static_cast<std::size_t>(f)];
        std::vector<std::uint16_t> ours(static_cast<std::size_t>(in.columns) * in.rows);
        if (!dicom::DecodeJpegLosslessGrey(stream.data(), stream.size(), in.columns, in.rows, sampleBytes,
                                           ours.data())) {
            harness.Left();
            all = false;
            continue;
        }
        harness.Compare(&ds, f, ours, in.columns);
    }
    if (all) harness.KeepDecoded(data, size);
    return 0;
}
