// Grey lossless JPEG-LS streams as DCMTK's encoder writes them decode to what DCMTK's codec
// decodes them to, sample for sample: every coding path (regular samples, escapes, runs to the
// line's end and broken ones, the run index at its top), every depth from 8 to 16 bits, stated
// coding parameters. Streams of other kinds are refused, and damaged ones are judged as DCMTK's
// codec judges them or left to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dicom/jpeg_ls_decode.h"
#include "dicom/tests/decoder_checks.h"
#include "dicom/tests/dicom_test_files.h"
#include "dicom/tests/jpeg_ls_codec.h"

namespace {

using dicomtest::DataEnd;
using dicomtest::FlatSamples;
using dicomtest::Inserted;
using dicomtest::JpegLsEncoding;
using dicomtest::JpegLsPicture;
using dicomtest::Kind;
using dicomtest::NoiseSamples;
using dicomtest::Replaced;
using dicomtest::SmoothSamples;
using dicomtest::SpikeSamples;

// The tests hold dicom::DecodeJpegLsGrey against DCMTK on pictures encoded while they run, so no
// expected samples are stored here. A picture goes through EncodeJpegLs into a data set,
// JpegLsFrameStream takes the frame's stream out again, and shared checks that receive the decoder
// as an argument compare the answers. The first test covers whole streams, the second streams that
// must be refused and the rule given for it, the third streams damaged byte by byte. Decode ties
// the decoder to the shared DecodeGrey and serves the second test as its control.
bool Decode(const std::vector<std::uint8_t>& stream, int width, int height, int sampleBytes,
            std::vector<std::uint16_t>* out) {
    return dicomtest::DecodeGrey(dicom::DecodeJpegLsGrey, stream, width, height, sampleBytes, out);
}

TEST(JpegLsDecodeTest, DecodesWhatDcmtksCodecDecodes) {
    // The first four values are the three gradient thresholds and the reset count, the fifth
    // chooses between the cooked and the raw encoder, and the last is the fragment size in
    // kilobytes.
    const JpegLsEncoding::Options stated{2, 5, 12, 32, true, 0};
    // For 12 bits the scale factor is (4095 + 128) / 256 = 16, which gives 16 * 1 + 2 = 18, 16 * 4
    // + 3 = 67 and 16 * 17 + 4 = 276.
    const JpegLsEncoding::Options defaultsStated{18, 67, 276, 64, true, 0};  // the 12-bit defaults, written out
    const JpegLsEncoding::Options raw{0, 0, 0, 0, false, 0};
    const JpegLsEncoding::Options fragments{0, 0, 0, 0, true, 1};
    // The narrow shapes put samples at the edges, where neighbours to the left or above are
    // missing. The picture 65535 wide holds 7 throughout: its second line is regular at the first
    // sample and then one run of 65534. The run blocks before the top index add up to 33052
    // samples, so the index reaches 31 within that line, which a picture of ordinary width cannot
    // do with a single run.
    const JpegLsPicture pictures[] = {
        {"12 bits, smooth", Kind::kUnsigned12, 12, 301, 203, 1, SmoothSamples, {}},
        {"12 bits, noise", Kind::kUnsigned12, 12, 257, 64, 1, NoiseSamples, {}},
        {"12 bits, spikes", Kind::kUnsigned12, 12, 200, 100, 1, SpikeSamples, {}},
        {"12 bits, flat, three frames", Kind::kUnsigned12, 12, 300, 40, 3, FlatSamples, {}},
        {"16 bits, noise", Kind::kUnsigned16, 16, 130, 70, 1, NoiseSamples, {}},
        {"16 bits, spikes", Kind::kUnsigned16, 16, 150, 80, 1, SpikeSamples, {}},
        {"16 bits signed, flat", Kind::kSigned16, 16, 200, 50, 1, FlatSamples, {}},
        {"8 bits, smooth", Kind::kMono8, 8, 199, 77, 1, SmoothSamples, {}},
        {"8 bits, spikes", Kind::kMono8, 8, 199, 77, 1, SpikeSamples, {}},
        {"10 of 16 bits, noise", Kind::kUnsigned12, 10, 100, 50, 1, NoiseSamples, {}},
        {"one column", Kind::kUnsigned12, 12, 1, 300, 1, SpikeSamples, {}},
        {"one row", Kind::kUnsigned12, 12, 500, 1, 1, FlatSamples, {}},
        {"one sample", Kind::kUnsigned12, 12, 1, 1, 1, NoiseSamples, {}},
        {"runs to the longest order", Kind::kUnsigned12, 12, 65535, 2, 1, [](int, int, int, int) { return 7; }, {}},
        {"stated thresholds and reset", Kind::kUnsigned12, 12, 211, 150, 1, SmoothSamples, stated},
        {"stated thresholds, spikes", Kind::kUnsigned16, 16, 150, 80, 1, SpikeSamples, stated},
        {"the defaults stated", Kind::kUnsigned12, 12, 211, 150, 1, FlatSamples, defaultsStated},
        {"the raw encoder", Kind::kUnsigned12, 12, 211, 150, 1, SmoothSamples, raw},
        {"fragments of a kilobyte", Kind::kUnsigned12, 12, 301, 203, 1, NoiseSamples, fragments},
    };
    for (const JpegLsPicture& p : pictures) {
        SCOPED_TRACE(p.name);
        DcmDataset ds;
        // A picture the encoder does not take ends the whole test, since there would be no frames
        // to compare.
        ASSERT_TRUE(dicomtest::EncodeJpegLs(p, &ds));
        dicomtest::ExpectFramesAsEncoded(dicom::DecodeJpegLsGrey, &ds, p);
    }
}

TEST(JpegLsDecodeTest, RefusesOtherKinds) {
    const JpegLsPicture grey{"grey", Kind::kUnsigned12, 12, 120, 80, 1, SmoothSamples, {}};
    DcmDataset ds;
    ASSERT_TRUE(dicomtest::EncodeJpegLs(grey, &ds));
    const std::vector<std::uint8_t> whole = dicomtest::JpegLsFrameStream(&ds, 0);
    // The cut at 20 bytes below needs a stream at least that long, or its iterator would leave the
    // vector.
    ASSERT_GT(whole.size(), 200u);
    std::vector<std::uint16_t> out;
    // The control: the untouched stream decodes at this size and sample width, so the refusals of
    // its variants below come from the one thing changed in each.
    ASSERT_TRUE(Decode(whole, grey.width, grey.height, 2, &out));

    DcmDataset nearLossless;
    ASSERT_TRUE(dicomtest::EncodeJpegLs(grey, &nearLossless, EXS_JPEGLSLossy, 2));
    DcmDataset colour;
    // Three components of 8 bits are offered as byte samples, so the depth fits and the number of
    // components is what remains to refuse.
    ASSERT_TRUE(dicomtest::EncodeJpegLs({"rgb", Kind::kRgb, 8, 120, 80, 1, SmoothSamples, {}}, &colour));
    DcmDataset shallow;  // 6 bits stored
    ASSERT_TRUE(dicomtest::EncodeJpegLs({"six bits", Kind::kMono8, 6, 120, 80, 1, SmoothSamples, {}}, &shallow));
    DcmDataset bytes;
    ASSERT_TRUE(dicomtest::EncodeJpegLs({"eight bits", Kind::kMono8, 8, 120, 80, 1, SmoothSamples, {}}, &bytes));
    // Sizes are off by a single column or row, the smallest difference the decoder has to notice.
    // The four-byte stream is a start of image followed at once by an end of image.
    dicomtest::ExpectRefused(dicom::DecodeJpegLsGrey, {
        {"near-lossless", dicomtest::JpegLsFrameStream(&nearLossless, 0), 120, 80, 2},
        {"three components", dicomtest::JpegLsFrameStream(&colour, 0), 120, 80, 1},
        {"six bits", dicomtest::JpegLsFrameStream(&shallow, 0), 120, 80, 1},
        {"another width", whole, 121, 80, 2},
        {"another height", whole, 120, 79, 2},
        // DCMTK's codec takes a stream of more than 8 bits for frames of words alone, and of at
        // most 8 bits for frames of bytes alone.
        {"eight bits for words", dicomtest::JpegLsFrameStream(&bytes, 0), 120, 80, 2},
        {"twelve bits for bytes", whole, 120, 80, 1},
        {"cut in its markers", {whole.begin(), whole.begin() + 20}, 120, 80, 2},
        {"no frame", {0xFF, 0xD8, 0xFF, 0xD9}, 120, 80, 2},
        {"empty", {}, 120, 80, 2},
    });

    // Each refusal names the rule it follows.
    std::size_t endMarker = whole.size() - 2;
    while (endMarker > 0 && !(whole[endMarker] == 0xFF && whole[endMarker + 1] == 0xD9)) --endMarker;
    // Rules are compared letter for letter, so rewording one in the decoder means rewording it
    // here. endMarker is searched from the back because a pad byte can follow the marker. The 0x55
    // bytes inserted in front of it contain no 0xFF and so cannot pass for a marker themselves.
    const struct {
        const char* name;
        std::vector<std::uint8_t> stream;
        int width, height, sampleBytes;
        const char* rule;
    } named[] = {
        {"near-lossless", dicomtest::JpegLsFrameStream(&nearLossless, 0), 120, 80, 2,
         "a near-lossless scan, a mapping table or a point transform"},
        {"three components", dicomtest::JpegLsFrameStream(&colour, 0), 120, 80, 1, "a frame of other than one component"},
        {"another width", whole, 121, 80, 2, "a frame size other than the data set's"},
        {"twelve bits for bytes", whole, 120, 80, 1, "a depth the data set's frames do not hold"},
        {"no start of image", {whole.begin() + 2, whole.end()}, 120, 80, 2, "no start of image"},
        {"bytes left before its end marker", dicomtest::Inserted(whole, endMarker, {0x55, 0x55, 0x55, 0x55}), 120, 80, 2,
         "samples that do not end just before a marker"},
    };
    for (const auto& n : named) {
        SCOPED_TRACE(n.name);
        // Sized from the entry's own width and height, so the case that claims 121 columns also
        // has room for 121.
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(n.width) * n.height);
        // Starting from null shows that the decoder set the rule itself on this call.
        const char* rule = nullptr;
        EXPECT_FALSE(dicom::DecodeJpegLsGrey(n.stream.data(), n.stream.size(), n.width, n.height, n.sampleBytes,
                                             samples.data(), &rule));
        ASSERT_NE(rule, nullptr);
        EXPECT_STREQ(rule, n.rule);
    }
}

// Damaged streams, each judged by DCMTK's codec first: one it refuses is refused here too, and
// one it decodes is decoded to the same samples or refused (the loader then asks the codec).
TEST(JpegLsDecodeTest, JudgesDamagedStreamsAsDcmtksCodecDoes) {
    // A reset count of 32 instead of the default 64 makes the contexts halve their counters
    // sooner, so even these small pictures get there.
    const JpegLsEncoding::Options stated{2, 5, 12, 32, true, 0};
    // Each picture's bytes flipped bit by bit: a stretch in the middle, the last bytes before the
    // end marker, and stretches more (bytes from, to) where flips gave samples out of range, which
    // the codec wraps, and streams the codec refuses.
    using Stretches = std::vector<std::pair<std::size_t, std::size_t>>;
    // The stretches are absolute offsets into the encoded stream, first byte included and last
    // excluded: {2990, 3016} is 26 bytes, hence 208 flips. They belong to exactly these pictures,
    // and changing a size, depth or sample function moves the bytes they were chosen for.
    const struct {
        JpegLsPicture p;
        Stretches stretches;
    } pictures[] = {
        {{"12 bits, noise, 257 x 9", Kind::kUnsigned12, 12, 257, 9, 1, NoiseSamples, {}}, {{2990, 3016}, {3250, 3262}}},
        {{"12 bits, smooth", Kind::kUnsigned12, 12, 150, 20, 1, SmoothSamples, {}}, {}},
        {{"10 bits, noise", Kind::kUnsigned12, 10, 120, 12, 1, NoiseSamples, {}}, {}},
        {{"13 bits, spikes", Kind::kUnsigned12, 13, 120, 20, 1, SpikeSamples, {}}, {}},
        {{"16 bits, noise", Kind::kUnsigned16, 16, 100, 12, 1, NoiseSamples, {}}, {{2340, 2350}}},
        {{"16 bits signed, flat", Kind::kSigned16, 16, 200, 15, 1, FlatSamples, {}}, {}},
        {{"8 bits, noise", Kind::kMono8, 8, 99, 20, 1, NoiseSamples, {}}, {{2216, 2224}}},
        {{"12 bits, stated reset", Kind::kUnsigned12, 12, 150, 20, 1, NoiseSamples, stated}, {}},
        {{"14 bits, stated reset", Kind::kUnsigned12, 14, 150, 20, 1, SpikeSamples, stated}, {}},
    };
    // One tally runs through all pictures, so a single picture may give answers of one kind only.
    dicomtest::DamageAnswers answers;
    for (const auto& [p, stretches] : pictures) {
        SCOPED_TRACE(p.name);
        DcmDataset ds;
        ASSERT_TRUE(dicomtest::EncodeJpegLs(p, &ds));
        const int sampleBytes = dicomtest::JpegLsSampleBytes(&ds);
        const std::vector<std::uint8_t> whole = dicomtest::JpegLsFrameStream(&ds, 0);
        // end is the offset of the end marker's first byte. With end at 3300, middle is 1670 and
        // the flips around it cover bytes 1662 to 1677.
        const std::size_t end = DataEnd(whole), middle = end / 2 + 20;
        // At least one byte lies at or after end, so the cut at end + 1 stays within the stream.
        ASSERT_LT(end, whole.size());
        // Offsets are unsigned: a stream too short would make end - 6 or end - 8 wrap round to a
        // huge index.
        ASSERT_GT(end, 60u);
        // The run of ones uses 0x7F, as 0xFF would begin a marker or call for a stuffed bit. The
        // bytes after the end finish with a second end marker, so the last one in the stream is
        // not the one that closes the samples.
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> damaged = {
            {"the end marker cut", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(end)}},
            {"the end marker's second byte cut", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(end + 1)}},
            {"bytes after the end", Inserted(whole, whole.size(), {0x12, 0x34, 0xFF, 0xD9})},
            {"zero bytes before the end marker", Inserted(whole, end, {0x00, 0x00})},
            {"bytes before the end marker", Inserted(whole, end, {0x12, 0x34})},
            {"a zeroed run in the middle", Replaced(whole, middle, 24, 0x00)},
            {"the last bytes zeroed", Replaced(whole, end - 6, 6, 0x00)},
            {"a run of ones in the middle", Replaced(whole, middle, 3, 0x7F)},
            {"cut in its samples", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(middle)}},
            {"a restart marker among the samples", Inserted(whole, middle, {0xFF, 0xD0})},
        };
        // With these ten streams, the 16 middle bytes and the last 8 give 10 + 24 * 8 = 202
        // streams for a picture without stretches. A byte listed twice is merely judged twice.
        std::vector<std::size_t> flipped;
        for (std::size_t i = 0; i < 16; ++i) flipped.push_back(middle - 8 + i);
        for (std::size_t i = 1; i <= 8; ++i) flipped.push_back(end - i);
        for (const auto& [from, to] : stretches) {
            // Keeps the flips off the end marker, and fails when a stretch no longer fits its
            // picture's stream.
            ASSERT_LE(to, end);
            for (std::size_t i = from; i < to; ++i) flipped.push_back(i);
        }
        for (std::size_t at : flipped)
            for (int bit = 0; bit < 8; ++bit) {
                std::vector<std::uint8_t> s = whole;
                // A flip can also make or break a marker: 0x7F with bit 7 flipped becomes 0xFF.
                s[at] ^= static_cast<std::uint8_t>(1 << bit);
                damaged.emplace_back("byte " + std::to_string(at) + " bit " + std::to_string(bit) + " flipped", s);
            }
        for (const auto& [name, stream] : damaged) {
            SCOPED_TRACE(name);
            // Each damage starts from a fresh copy, so ds keeps the undamaged stream for the next
            // one.
            DcmDataset copy(ds);
            // The stream is stored as the only fragment and then read back through
            // JpegLsFrameStream, so both decoders judge the same stored bytes.
            dicomtest::PutCompressedFragments(&copy, {stream});
            dicomtest::ExpectJudgedAsDcmtk(dicom::DecodeJpegLsGrey, &copy, dicomtest::JpegLsFrameStream(&copy, 0),
                                           p.width, p.height, sampleBytes, &answers);
        }
    }
    // Both kinds of answer were given.
    EXPECT_GT(answers.refused, 0);
    // Refusing is an allowed answer for any single damaged stream, so without this count a decoder
    // that refused them all would pass.
    EXPECT_GT(answers.same, 0);
}

}  // namespace
