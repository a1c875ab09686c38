#pragma once
// Shared by the harnesses that hold a decoder of our own against DCMTK's codec on grey frames:
// the input's shape as a data set, the comparison of a frame ours decoded with the codec's
// answer, the tally they report at exit, and the mutator that keeps the streams decodable.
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
#include "dicom/tests/jpeg_ls_codec.h"
#include "fuzz/jpeg_ls_input.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace fuzz {

// Larger frames decode slower and find nothing smaller ones do not.
constexpr long kMaxFrameSamples = 1 << 18;

// A shape the harnesses try: a depth the codecs know, at most eight frames, not too many samples.
inline bool FramesWorthTrying(const JpegLsInput& in) {
    return in.bits >= 1 && in.bits <= 16 && in.columns >= 1 && in.rows >= 1 && in.frames >= 1 &&
           in.frames <= 8 && static_cast<long>(in.columns) * in.rows * in.frames <= kMaxFrameSamples;
}

// The input's shape as one grey component's data set, its pixel data still to be put.
inline void PutGreyShape(DcmDataset* ds, const JpegLsInput& in) {
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(in.rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(in.columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, in.bytes ? 8 : 16);
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(in.bits));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(in.bits - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, in.isSigned ? 1 : 0);
    if (in.frames > 1) ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(in.frames).c_str());
}

class DecoderAgainstCodec {
public:
    explicit DecoderAgainstCodec(const char* name) : name_(name) {}

    // A frame ours left to the codec.
    void Left() { ++left_; }

    // Frame f, which ours decoded to `ours`, must be one the codec decodes to the same samples;
    // else the harness stops with the first difference.
    void Compare(DcmDataset* ds, int f, const std::vector<std::uint16_t>& ours, int columns) {
        std::vector<std::uint16_t> theirs;
        if (!dicomtest::DcmtkJpegLsFrame(ds, f, &theirs)) Disagree(f, "ours decodes it, DCMTK's codec refuses it");
        for (std::size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != theirs[i]) {
                std::fprintf(stderr, "%s: sample x %zu, y %zu: ours %u, DCMTK's codec %u\n", name_,
                             i % static_cast<std::size_t>(columns), i / static_cast<std::size_t>(columns), ours[i],
                             theirs[i]);
                Disagree(f, "the samples differ");
            }
        ++compared_;
    }

    // An input all of whose frames ours decoded, kept among the recent ones.
    void KeepDecoded(const std::uint8_t* data, std::size_t size) {
        if (decoded_.size() < kDecodedKept) decoded_.emplace_back(data, data + size);
        else decoded_[nextDecoded_++ % kDecodedKept].assign(data, data + size);
    }

    void Summary() const {
        std::fprintf(stderr, "%s: %ld frames decoded as the codec does, %ld left to it\n", name_, compared_, left_);
    }

    // The general mutations mostly give streams ours leaves to the codec, where the two cannot
    // disagree. So half the inputs are damaged as a disk or a line damages a file, a few bits
    // past the first `header` bytes flipped and the rest whole, and half of those start from an
    // input whose frames ours decoded: such streams both decoders often still take. Inputs of at
    // most `shortest` bytes take the general mutations alone.
    std::size_t Mutate(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed,
                       std::size_t header, std::size_t shortest) const {
        std::minstd_rand random(seed);
        const unsigned way = random() % 4;
        if (way == 3 && !decoded_.empty()) {
            const std::vector<std::uint8_t>& from = decoded_[random() % decoded_.size()];
            if (from.size() <= maxSize) {
                std::copy(from.begin(), from.end(), data);
                size = from.size();
            }
        }
        if (way < 2 || size <= shortest) return LLVMFuzzerMutate(data, size, maxSize);
        for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
            data[header + random() % (size - header)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        return size;
    }

private:
    [[noreturn]] void Disagree(int frame, const char* what) const {
        std::fprintf(stderr, "%s: frame %d: %s\n", name_, frame, what);
        std::abort();
    }

    static constexpr std::size_t kDecodedKept = 256;

    const char* name_;
    // Frames ours decoded, all of them found the same by the codec, and frames ours left to it.
    long compared_ = 0, left_ = 0;
    std::vector<std::vector<std::uint8_t>> decoded_;
    std::size_t nextDecoded_ = 0;
};

}  // namespace fuzz
