// The JPEG-LS decoder of our own against DCMTK's codec, the one the loader falls back on: a
// frame ours decodes must be one the codec decodes, to the same samples. Ours may refuse any
// frame (the loader then asks the codec). The input is a data set's shape and its fragments
// (fuzz/jpeg_ls_input.h); seeds from DCMTK's encoder come from make_seeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dicom/dicom_load.h"
#include "dicom/jpeg_ls_decode.h"
#include "dicom/tests/jpeg_ls_codec.h"
#include "fuzz/decoder_against_codec.h"
#include "fuzz/jpeg_ls_input.h"

namespace {

fuzz::DecoderAgainstCodec harness("jpeg_ls");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dicom::RegisterJpegLsDecoder();
    std::atexit([] { harness.Summary(); });
    return 0;
}

// Bits are flipped in the coded samples only, the shape and the markers before them kept whole.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    constexpr std::size_t kHeader = 40;  // the shape and the markers before the coded samples
    return harness.Mutate(data, size, maxSize, seed, kHeader, 2 * kHeader);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::JpegLsInput in;
    if (!fuzz::ReadJpegLsInput(data, size, &in) || !fuzz::FramesWorthTrying(in)) return 0;
    DcmDataset ds;
    fuzz::PutGreyShape(&ds, in);
    dicomtest::PutCompressedFragments(&ds, in.fragments, EXS_JPEGLSLossless);
    const int sampleBytes = dicomtest::JpegLsSampleBytes(&ds);
    bool all = true;
    for (int f = 0; f < in.frames; ++f) {
        const std::vector<std::uint8_t> stream = dicomtest::JpegLsFrameStream(&ds, f);
        all = all && !stream.empty();
        if (stream.empty()) continue;
        std::vector<std::uint16_t> ours(static_cast<std::size_t>(in.columns) * in.rows);
        if (!dicom::DecodeJpegLsGrey(stream.data(), stream.size(), in.columns, in.rows, sampleBytes, ours.data())) {
            harness.Left();
            all = false;
            continue;
        }
        harness.Compare(&ds, f, ours, in.columns);
    }
    if (all) harness.KeepDecoded(data, size);
    return 0;
}
