// Grey lossless JPEG streams as DCMTK's encoder writes them decode to what DCMTK's codec decodes
// them to, sample for sample: every predictor, depths from 8 to 16 bits, signed pictures, odd
// sizes, several frames. Streams of other kinds are refused, and damaged ones are refused where
// DCMTK's codec refuses them and otherwise decoded to its samples or left to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dicom/jpeg_lossless_decode.h"
#include "dicom/tests/decoder_checks.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom/tests/jpeg_lossless_codec.h"
#include "dicom/tests/jpeg_ls_codec.h"

namespace jpeg_lossless_test {

using dicomtest::DataEnd;
using dicomtest::FlatSamples;
using dicomtest::Inserted;
using dicomtest::JpegLsPicture;
using dicomtest::Kind;
using dicomtest::NoiseSamples;
using dicomtest::Replaced;
using dicomtest::SmoothSamples;
using dicomtest::SpikeSamples;
using Stream = std::vector<std::uint8_t>;

// The decoder as the loader calls it, the precision not asked for.
bool Lossless(const std::uint8_t* data, std::size_t size, int width, int height, int sampleBytes,
              std::uint16_t* out) {
    // The shared helpers take the decoder as an argument, so this one wrapper makes direct
    // decoding, frame comparison, refusal and damage checks all go through the same call.
    return dicom::DecodeJpegLosslessGrey(data, size, width, height, sampleBytes, out);
}

bool Decode(const Stream& stream, int width, int height, int sampleBytes, std::vector<std::uint16_t>* out) {
    return dicomtest::DecodeGrey(Lossless, stream, width, height, sampleBytes, out);
}

// A picture and the predictor its encoder is to use, kept apart because JpegLsPicture has no field
// for a predictor.
struct Coded {
    JpegLsPicture p;
    int predictor;
};

TEST(JpegLosslessDecodeTest, DecodesWhatDcmtksCodecDecodes) {
    // The numbers after the kind are bits, width, height and frames, and the last one is the
    // predictor. Depths of 10 and 13 bits reuse kUnsigned12, since EncodeJpegLossless overwrites
    // the stored bits with the picture's own. The one-column, one-row and one-sample pictures
    // matter because predictors use the left, upper and upper-left neighbours, which are missing
    // at the edges.
    const Coded pictures[] = {
        {{"12 bits, smooth", Kind::kUnsigned12, 12, 301, 203, 1, SmoothSamples, {}}, 1},
        {{"12 bits, noise", Kind::kUnsigned12, 12, 257, 64, 1, NoiseSamples, {}}, 1},
        {{"12 bits, spikes, predictor 2", Kind::kUnsigned12, 12, 200, 100, 1, SpikeSamples, {}}, 2},
        {{"12 bits, smooth, predictor 3", Kind::kUnsigned12, 12, 99, 50, 1, SmoothSamples, {}}, 3},
        {{"12 bits, noise, predictor 4", Kind::kUnsigned12, 12, 99, 50, 1, NoiseSamples, {}}, 4},
        {{"12 bits, spikes, predictor 5", Kind::kUnsigned12, 12, 99, 50, 1, SpikeSamples, {}}, 5},
        {{"12 bits, flat, predictor 6", Kind::kUnsigned12, 12, 99, 50, 1, FlatSamples, {}}, 6},
        {{"12 bits, noise, predictor 7", Kind::kUnsigned12, 12, 99, 50, 1, NoiseSamples, {}}, 7},
        {{"12 bits, flat, three frames", Kind::kUnsigned12, 12, 300, 40, 3, FlatSamples, {}}, 1},
        {{"12 bits signed, smooth", Kind::kSigned12, 12, 130, 70, 1, SmoothSamples, {}}, 1},
        {{"16 bits, noise", Kind::kUnsigned16, 16, 130, 70, 1, NoiseSamples, {}}, 1},
        {{"16 bits, spikes, predictor 4", Kind::kUnsigned16, 16, 150, 80, 1, SpikeSamples, {}}, 4},
        {{"16 bits, noise, predictor 6", Kind::kUnsigned16, 16, 150, 80, 1, NoiseSamples, {}}, 6},
        {{"16 bits signed, flat", Kind::kSigned16, 16, 200, 50, 1, FlatSamples, {}}, 1},
        {{"8 bits, smooth", Kind::kMono8, 8, 199, 77, 1, SmoothSamples, {}}, 1},
        {{"8 bits, noise, predictor 5", Kind::kMono8, 8, 199, 77, 1, NoiseSamples, {}}, 5},
        {{"10 of 16 bits, noise", Kind::kUnsigned12, 10, 100, 50, 1, NoiseSamples, {}}, 1},
        {{"13 of 16 bits, spikes, predictor 7", Kind::kUnsigned12, 13, 100, 50, 1, SpikeSamples, {}}, 7},
        {{"one column", Kind::kUnsigned12, 12, 1, 300, 1, SpikeSamples, {}}, 4},
        {{"one row", Kind::kUnsigned12, 12, 500, 1, 1, NoiseSamples, {}}, 1},
        {{"three columns", Kind::kUnsigned12, 12, 3, 41, 1, NoiseSamples, {}}, 6},
        {{"one sample", Kind::kUnsigned16, 16, 1, 1, 1, NoiseSamples, {}}, 1},
    };
    for (const auto& [p, predictor] : pictures) {
        SCOPED_TRACE(p.name);
        DcmDataset ds;
        // Encoding has to succeed before the comparison, because the frames are read back from
        // this data set.
        ASSERT_TRUE(dicomtest::EncodeJpegLossless(p, &ds, predictor));
        dicomtest::ExpectFramesAsEncoded(Lossless, &ds, p);
    }
}

TEST(JpegLosslessDecodeTest, RefusesOtherKinds) {
    const JpegLsPicture grey{"grey", Kind::kUnsigned12, 12, 120, 80, 1, SmoothSamples, {}};
    DcmDataset ds;
    ASSERT_TRUE(dicomtest::EncodeJpegLossless(grey, &ds, 1));
    const Stream whole = dicomtest::JpegLsFrameStream(&ds, 0);
    // Makes sure that the 20-byte cut below is inside the stream and really shortens it.
    ASSERT_GT(whole.size(), 200u);
    std::vector<std::uint16_t> out;
    // The untouched stream must decode first; otherwise the refusals below could come from a
    // decoder that accepts nothing.
    ASSERT_TRUE(Decode(whole, grey.width, grey.height, 2, &out));

    DcmDataset transformed;
    // Same picture and predictor as above with a point transform of 2, so the transform is the
    // reason to refuse it.
    ASSERT_TRUE(dicomtest::EncodeJpegLossless(grey, &transformed, 1, 2));
    DcmDataset bytes;
    // The size matches the 12-bit picture, which leaves the sample width as the mismatch when
    // words are asked for.
    ASSERT_TRUE(dicomtest::EncodeJpegLossless({"eight bits", Kind::kMono8, 8, 120, 80, 1, SmoothSamples, {}}, &bytes, 1));
    // Each row gives a name, a stream, and the width, height and bytes per sample to ask for. The
    // width and height rows miss by only one, so a decoder has to compare the frame header exactly
    // rather than check that the samples fit.
    dicomtest::ExpectRefused(Lossless, {
        {"a point transform", dicomtest::JpegLsFrameStream(&transformed, 0), 120, 80, 2},
        {"another width", whole, 121, 80, 2},
        {"another height", whole, 120, 79, 2},
        // DCMTK's codec writes samples of more than 8 bits as words and others as bytes.
        {"eight bits for words", dicomtest::JpegLsFrameStream(&bytes, 0), 120, 80, 2},
        {"twelve bits for bytes", whole, 120, 80, 1},
        {"cut in its markers", {whole.begin(), whole.begin() + 20}, 120, 80, 2},
        {"no frame", {0xFF, 0xD8, 0xFF, 0xD9}, 120, 80, 2},
        {"empty", {}, 120, 80, 2},
    });
}

// The first byte of a marker's segment body (after its length).
std::size_t Segment(const Stream& stream, std::uint8_t marker) {
    // Starts behind the two-byte start marker and compares byte pairs without following segment
    // lengths, so the first match counts. Adding 4 skips the marker's two bytes and the two length
    // bytes.
    for (std::size_t i = 2; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == marker) return i + 4;
    // Zero can stand for not found, because a match gives at least 2 + 4 = 6.
    return 0;
}

// n must not be larger than the stream, as the end iterator is computed from it unchecked.
Stream Cut(const Stream& s, std::size_t n) { return {s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n)}; }

// Damaged streams, each judged by DCMTK's codec first: one it refuses is refused here too, and
// one it decodes is decoded to the same samples or refused (the loader then asks the codec).
TEST(JpegLosslessDecodeTest, JudgesDamagedStreamsAsDcmtksCodecDoes) {
    // The pictures are small because each one yields hundreds of damaged streams, and each stream
    // goes through both decoders. Together they use every predictor from 1 to 7.
    const Coded pictures[] = {
        {{"12 bits, noise, 257 x 9", Kind::kUnsigned12, 12, 257, 9, 1, NoiseSamples, {}}, 1},
        {{"12 bits, smooth", Kind::kUnsigned12, 12, 151, 20, 1, SmoothSamples, {}}, 1},
        {{"10 bits, noise, predictor 5", Kind::kUnsigned12, 10, 120, 12, 1, NoiseSamples, {}}, 5},
        {{"13 bits, spikes, predictor 3", Kind::kUnsigned12, 13, 121, 20, 1, SpikeSamples, {}}, 3},
        {{"16 bits, noise, predictor 4", Kind::kUnsigned16, 16, 101, 12, 1, NoiseSamples, {}}, 4},
        {{"16 bits signed, flat, predictor 6", Kind::kSigned16, 16, 200, 15, 1, FlatSamples, {}}, 6},
        {{"8 bits, noise, predictor 7", Kind::kMono8, 8, 99, 20, 1, NoiseSamples, {}}, 7},
        {{"12 bits signed, smooth, predictor 2", Kind::kSigned12, 12, 77, 30, 1, SmoothSamples, {}}, 2},
    };
    // Shared by all pictures, so the final checks need each kind of answer only once over the
    // whole run, not once per picture.
    dicomtest::DamageAnswers answers;
    for (const auto& [p, predictor] : pictures) {
        SCOPED_TRACE(p.name);
        DcmDataset ds;
        ASSERT_TRUE(dicomtest::EncodeJpegLossless(p, &ds, predictor));
        // Taken from the encoded data set, as it depends on the predictor: the first-order syntax
        // for 1, the general one for the rest. The damaged streams are put back under the same
        // syntax.
        const E_TransferSyntax xfer = ds.getCurrentXfer();
        const int sampleBytes = dicomtest::JpegLsSampleBytes(&ds);
        const Stream whole = dicomtest::JpegLsFrameStream(&ds, 0);
        // A scan header for one component has six body bytes: count, component, table selector,
        // predictor, end of selection and point transform. Adding 6 therefore gives the first
        // coded byte, and counting back from it, scan - 1 is the point transform, scan - 3 the
        // predictor and scan - 4 the table selector.
        const std::size_t end = DataEnd(whole), scan = Segment(whole, 0xDA) + 6, middle = (scan + end) / 2;
        // In the frame header the body starts with the precision, followed by two bytes each of
        // height and width, so the component count is at frame + 5 and the sampling factors at
        // frame + 7. The table body has its class and number first, then 16 code counts, then the
        // symbols.
        const std::size_t frame = Segment(whole, 0xC3), tables = Segment(whole, 0xC4);
        ASSERT_LT(end, whole.size());
        ASSERT_GT(frame, 0u);
        ASSERT_GT(tables, 0u);
        // With more than 40 coded bytes the middle is at least 20 from either side, so the bytes
        // flipped around it, middle - 8 to middle + 7, stay among the samples and apart from the
        // last eight.
        ASSERT_GT(end, scan + 40);
        // Works on a fresh copy, so each damaged stream differs from the whole one in this byte
        // alone.
        auto with = [&](std::size_t at, std::uint8_t value) {
            Stream s = whole;
            s[at] = value;
            return s;
        };
        // Insertions at tables - 4 land on the first byte of the table's marker, which puts the
        // new segment between two complete ones. Its length field counts itself: 00 04 covers two
        // length bytes and two of content. The overfull table gets two more one-bit codes, and as
        // only two such codes exist, no room is left for longer ones.
        std::vector<std::pair<std::string, Stream>> damaged = {
            {"the end marker cut", Cut(whole, end)},
            {"the end marker's second byte cut", Cut(whole, end + 1)},
            {"bytes after the end", Inserted(whole, whole.size(), {0x12, 0x34, 0xFF, 0xD9})},
            {"a zero byte after the end", Inserted(whole, whole.size(), {0x00})},
            {"zero bytes before the end marker", Inserted(whole, end, {0x00, 0x00})},
            {"bytes before the end marker", Inserted(whole, end, {0x12, 0x34})},
            {"a fill byte before the end marker", Inserted(whole, end, {0xFF})},
            {"fill bytes before a stuffed zero", Inserted(whole, middle, {0xFF, 0xFF, 0x00})},
            {"a zeroed run in the middle", Replaced(whole, middle, 24, 0x00)},
            {"a run of ones in the middle", Replaced(whole, middle, 3, 0x7F)},
            {"the last bytes zeroed", Replaced(whole, end - 6, 6, 0x00)},
            {"cut in its samples", Cut(whole, middle)},
            {"a restart marker among the samples", Inserted(whole, middle, {0xFF, 0xD0})},
            {"a restart interval", Inserted(whole, tables - 4, {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x10})},
            {"a comment", Inserted(whole, tables - 4, {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'})},
            {"precision 8", with(frame, 8)},
            {"precision 16", with(frame, 16)},
            {"precision 1", with(frame, 1)},
            {"precision 17", with(frame, 17)},
            {"precision one less", with(frame, static_cast<std::uint8_t>(p.bits - 1))},
            {"precision one more", with(frame, static_cast<std::uint8_t>(p.bits + 1))},
            {"three components", with(frame + 5, 3)},
            {"sampled 2 x 2", with(frame + 7, 0x22)},
            {"a point transform", with(scan - 1, 1)},
            {"the scan's table undefined", with(scan - 4, 0x10)},
            {"a Huffman table overfull", with(tables + 1, static_cast<std::uint8_t>(whole[tables + 1] + 2))},
            {"a Huffman table one code short", with(tables + 2, static_cast<std::uint8_t>(whole[tables + 2] - 1))},
        };
        // Every predictor in place of the coded one: other samples, often out of range.
        for (int other = 0; other <= 8; ++other)
            damaged.emplace_back("predictor " + std::to_string(other), with(scan - 3, static_cast<std::uint8_t>(other)));
        // Each of the table's symbols made the largest difference, a difference beyond it, and
        // none.
        int codes = 0;
        // The 16 counts say how many codes there are of each length from 1 to 16; their sum is the
        // number of symbols, which start right behind them at tables + 17.
        for (int l = 1; l <= 16; ++l) codes += whole[tables + l];
        for (int i = 0; i < codes; ++i)
            for (int value : {16, 17, 0})
                damaged.emplace_back("symbol " + std::to_string(i) + " " + std::to_string(value),
                                     with(tables + 17 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(value)));
        std::vector<std::size_t> flipped;
        // Sixteen bytes around the middle and the last eight before the end marker, each with its
        // eight bits flipped in turn, make 24 x 8 = 192 streams per picture. Early damage can
        // spread through the following samples, while damage near the end tests how the decoder
        // finishes.
        for (std::size_t i = 0; i < 16; ++i) flipped.push_back(middle - 8 + i);
        for (std::size_t i = 1; i <= 8; ++i) flipped.push_back(end - i);
        for (std::size_t at : flipped)
            for (int bit = 0; bit < 8; ++bit) {
                Stream s = whole;
                // Flipping a bit can also create or destroy an 0xFF, and with it a marker or a
                // stuffed zero.
                s[at] ^= static_cast<std::uint8_t>(1 << bit);
                damaged.emplace_back("byte " + std::to_string(at) + " bit " + std::to_string(bit) + " flipped", s);
            }
        for (const auto& [name, stream] : damaged) {
            SCOPED_TRACE(name);
            // The copy keeps the picture's attributes, which the codec reads along with the
            // stream, and leaves ds intact for the next damage.
            DcmDataset copy(ds);
            // The whole damaged stream goes in as a single fragment, so DCMTK's codec judges the
            // same bytes that are handed to our decoder.
            dicomtest::PutCompressedFragments(&copy, {stream}, xfer);
            dicomtest::ExpectJudgedAsDcmtk(Lossless, &copy, stream, p.width, p.height, sampleBytes, &answers);
        }
    }
    // Each kind of answer was given.
    EXPECT_GT(answers.refused, 0);
    // A refusal is accepted even where DCMTK decodes, so a decoder that refused everything would
    // pass each single check; this count is what rules it out.
    EXPECT_GT(answers.same, 0);
    EXPECT_GT(answers.dcmtkRefused, 0);
}

}  // namespace jpeg_lossless_test
