// The lossless JPEG decoder of our own against DCMTK's codec, the one the loader falls back on: a
// frame ours decodes must be one the codec decodes, to the same samples. Ours may refuse any
// frame (the loader then asks the codec). The input is a data set's shape and its fragments
// (fuzz/jpeg_ls_input.h), one fragment a frame as the loader hands them to ours; seeds from
// DCMTK's encoder come from make_seeds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dicom/jpeg_lossless_decode.h"
#include "dicom/tests/jpeg_lossless_codec.h"
#include "dicom/tests/jpeg_ls_codec.h"
#include "fuzz/jpeg_ls_input.h"

namespace {

// Larger frames decode slower and find nothing smaller ones do not.
constexpr long kMaxSamples = 1 << 18;

// Frames ours decoded, all of them found the same by the codec, and frames ours left to it.
long compared = 0, left = 0;

// Recent inputs all of whose frames ours decoded.
constexpr std::size_t kDecodedKept = 256;
std::vector<std::vector<std::uint8_t>> decoded;
std::size_t nextDecoded = 0;

void KeepDecoded(const std::uint8_t* data, std::size_t size) {
    if (decoded.size() < kDecodedKept) decoded.emplace_back(data, data + size);
    else decoded[nextDecoded++ % kDecodedKept].assign(data, data + size);
}

void Summary() {
    std::fprintf(stderr, "jpeg_lossless: %ld frames decoded as the codec does, %ld left to it\n", compared, left);
}

[[noreturn]] void Disagree(int frame, const char* what) {
    std::fprintf(stderr, "jpeg_lossless: frame %d: %s\n", frame, what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    DJDecoderRegistration::registerCodecs();
    std::atexit(Summary);
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// The general mutations mostly give streams ours leaves to the codec, where the two cannot
// disagree. So half the inputs are damaged as a disk or a line damages a file, a few bits flipped
// and the rest whole (the tables and the frame header too), and half of those start from an
// input whose frames ours decoded: such streams both decoders often still take.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    constexpr std::size_t kShape = 10;  // the shape and the first fragment's length
    std::minstd_rand random(seed);
    const unsigned way = random() % 4;
    if (way == 3 && !decoded.empty()) {
        const std::vector<std::uint8_t>& from = decoded[random() % decoded.size()];
        if (from.size() <= maxSize) {
            std::copy(from.begin(), from.end(), data);
            size = from.size();
        }
    }
    if (way < 2 || size <= 4 * kShape) return LLVMFuzzerMutate(data, size, maxSize);
    for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
        data[kShape + random() % (size - kShape)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::JpegLsInput in;
    if (!fuzz::ReadJpegLsInput(data, size, &in)) return 0;
    if (in.bits < 1 || in.bits > 16 || in.columns < 1 || in.rows < 1 || in.frames < 1 || in.frames > 8 ||
        static_cast<long>(in.columns) * in.rows * in.frames > kMaxSamples)
        return 0;
    DcmDataset ds;
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(in.rows));
    ds.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(in.columns));
    ds.putAndInsertUint16(DCM_BitsAllocated, in.bytes ? 8 : 16);
    ds.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(in.bits));
    ds.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(in.bits - 1));
    ds.putAndInsertUint16(DCM_PixelRepresentation, in.isSigned ? 1 : 0);
    if (in.frames > 1) ds.putAndInsertString(DCM_NumberOfFrames, std::to_string(in.frames).c_str());
    dicomtest::PutCompressedFragments(&ds, in.fragments, EXS_JPEGProcess14);
    const int sampleBytes = dicomtest::JpegLsSampleBytes(&ds);
    // The loader hands ours a frame only where each frame has a fragment of its own.
    const bool oneEach = in.fragments.size() == static_cast<std::size_t>(in.frames);
    bool all = oneEach;
    for (int f = 0; oneEach && f < in.frames; ++f) {
        const std::vector<std::uint8_t>& stream = in.fragments[static_cast<std::size_t>(f)];
        std::vector<std::uint16_t> ours(static_cast<std::size_t>(in.columns) * in.rows), theirs;
        if (!dicom::DecodeJpegLosslessGrey(stream.data(), stream.size(), in.columns, in.rows, sampleBytes,
                                           ours.data())) {
            ++left;
            all = false;
            continue;
        }
        if (!dicomtest::DcmtkJpegLsFrame(&ds, f, &theirs)) Disagree(f, "ours decodes it, DCMTK's codec refuses it");
        for (std::size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != theirs[i]) {
                std::fprintf(stderr, "jpeg_lossless: sample x %zu, y %zu: ours %u, DCMTK's codec %u\n",
                             i % static_cast<std::size_t>(in.columns), i / static_cast<std::size_t>(in.columns),
                             ours[i], theirs[i]);
                Disagree(f, "the samples differ");
            }
        ++compared;
    }
    if (all) KeepDecoded(data, size);
    return 0;
}
