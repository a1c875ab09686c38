#pragma once
// Shared by the tests of the decoders of our own that DCMTK's codec falls back behind: a picture
// its encoder wrote must decode to the codec's samples and the picture's own, and a damaged
// stream must be judged as the codec judges it. The decoder is handed in as the loader calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dicom/tests/jpeg_ls_codec.h"

namespace dicomtest {

// A decoder of one grey frame into words: false where it leaves the stream to the codec.
using GreyDecoder = bool (*)(const std::uint8_t* data, std::size_t size, int width, int height, int sampleBytes,
                             std::uint16_t* out);

// The stream decoded into `out`, first filled with a value the decoder must overwrite.
inline bool DecodeGrey(GreyDecoder decoder, const std::vector<std::uint8_t>& stream, int width, int height,
                       int sampleBytes, std::vector<std::uint16_t>* out) {
    out->assign(static_cast<std::size_t>(width) * height, 0xABCD);
    return decoder(stream.data(), stream.size(), width, height, sampleBytes, out->data());
}

// Samples that differ, and those one side has and the other not.
inline std::size_t Differ(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// Each frame of p, which ds holds as DCMTK's encoder wrote it, decodes to the codec's samples
// and to the picture's own.
inline void ExpectFramesAsEncoded(GreyDecoder decoder, DcmDataset* ds, const JpegLsPicture& p) {
    const std::vector<int> source = SourceWords(p);
    const std::size_t count = static_cast<std::size_t>(p.width) * p.height;
    const int sampleBytes = JpegLsSampleBytes(ds);
    for (int f = 0; f < p.frames; ++f) {
        const std::vector<std::uint8_t> stream = JpegLsFrameStream(ds, f);
        ASSERT_FALSE(stream.empty());
        std::vector<std::uint16_t> ours, dcmtk;
        ASSERT_TRUE(DecodeGrey(decoder, stream, p.width, p.height, sampleBytes, &ours)) << "frame " << f;
        ASSERT_TRUE(DcmtkJpegLsFrame(ds, f, &dcmtk)) << "frame " << f;
        EXPECT_EQ(Differ(ours, dcmtk), 0u) << "frame " << f;
        for (std::size_t i = 0; i < count; ++i)
            if (ours[i] != source[f * count + i]) {
                ADD_FAILURE() << "frame " << f << " sample " << i << ": " << ours[i] << " for " << source[f * count + i];
                break;
            }
    }
}

// A stream of a kind or shape the decoder must leave to the codec.
struct RefusedStream {
    const char* name;
    std::vector<std::uint8_t> stream;
    int width, height, sampleBytes;
};

inline void ExpectRefused(GreyDecoder decoder, const std::vector<RefusedStream>& cases) {
    for (const RefusedStream& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> target;
        EXPECT_FALSE(DecodeGrey(decoder, c.stream, c.width, c.height, c.sampleBytes, &target));
    }
}

// Where the stream's data end: the end marker's first byte, or the end of the stream.
inline std::size_t DataEnd(const std::vector<std::uint8_t>& stream) {
    for (std::size_t i = stream.size(); i >= 2; --i)
        if (stream[i - 2] == 0xFF && stream[i - 1] == 0xD9) return i - 2;
    return stream.size();
}

inline std::vector<std::uint8_t> Replaced(std::vector<std::uint8_t> s, std::size_t at, std::size_t n,
                                          std::uint8_t value) {
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at + n), value);
    return s;
}

inline std::vector<std::uint8_t> Inserted(std::vector<std::uint8_t> s, std::size_t at,
                                          const std::vector<std::uint8_t>& bytes) {
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return s;
}

// The answers damaged streams were given.
struct DamageAnswers {
    int refused = 0, same = 0, dcmtkRefused = 0;
};

// A damaged frame judged by DCMTK's codec first: one it refuses is refused by ours too, and one
// it decodes is decoded by ours to the same samples or refused (the loader then asks the codec).
// `damaged` holds the damaged stream as frame 0, `stream` is the one ours is handed.
inline void ExpectJudgedAsDcmtk(GreyDecoder decoder, DcmDataset* damaged, const std::vector<std::uint8_t>& stream,
                                int width, int height, int sampleBytes, DamageAnswers* answers) {
    std::vector<std::uint16_t> ours, dcmtk;
    const bool oursDecoded = DecodeGrey(decoder, stream, width, height, sampleBytes, &ours);
    const bool dcmtkDecoded = DcmtkJpegLsFrame(damaged, 0, &dcmtk);
    if (!dcmtkDecoded) {
        EXPECT_FALSE(oursDecoded) << "DCMTK's codec refuses it";
    } else if (oursDecoded) {
        EXPECT_EQ(Differ(ours, dcmtk), 0u);
    }
    answers->refused += !oursDecoded;
    answers->dcmtkRefused += !dcmtkDecoded;
    answers->same += oursDecoded && dcmtkDecoded && Differ(ours, dcmtk) == 0;
}

}  // namespace dicomtest
