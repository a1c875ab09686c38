// Grey lossless JPEG-LS streams as DCMTK's encoder writes them decode to what DCMTK's codec
// decodes them to, sample for sample: every coding path (regular samples, escapes, runs to the
// line's end and broken ones, the run index at its top), every depth from 8 to 16 bits, stated
// coding parameters. Streams of other kinds, and damaged ones, are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfcache.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmjpls/djrparam.h"
#include "dicom/jpeg_ls_decode.h"
#include "dicom/tests/dicom_test_files.h"

namespace {

using dicomtest::JpegLsEncoding;
using dicomtest::Kind;

// The samples of one picture: (x, y, frame) within the stored range of `bits`.
using Samples = int (*)(int x, int y, int f, int bits);

int Hash(int x, int y, int f) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(f) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return static_cast<int>((h ^ (h >> 15)) & 0x7FFFFFFF);
}

int Top(int bits) { return (1 << bits) - 1; }

// A ramp under a slow wave, with a little noise: small errors, small Golomb orders.
int Smooth(int x, int y, int f, int bits) {
    const int v = (x * 3 + y * 5 + f * 7) % (Top(bits) / 2) + (Hash(x, y, f) % 5) + Top(bits) / 4;
    return std::min(v, Top(bits));
}
// Every value equally likely: large orders.
int Noise(int x, int y, int f, int bits) { return Hash(x, y, f) & Top(bits); }
// A smooth picture with sudden extremes: codes whose unary part runs out, the escapes.
int Spikes(int x, int y, int f, int bits) {
    if (Hash(x, y, f) % 23 == 0) return (x + y) % 2 ? Top(bits) : 0;
    return Top(bits) / 3 + (x % 7);
}
// Flat stretches: runs that reach the line's end, runs broken by a sample equal to the one above
// (Ra == Rb) and by one that differs from it, whole flat lines.
int Flat(int x, int y, int f, int bits) {
    if (y % 5 == 4) return 100;
    if ((x + f) % 97 == 13) return Top(bits) - 3;
    if (x % 41 == 40 && y % 2) return 100 + (x / 41) % 3;
    return x < 60 ? 100 : std::min(300, Top(bits));
}

struct Picture {
    const char* name;
    Kind kind;  // depth, sign and allocation as the test files have them
    int bits;   // stored bits
    int width, height, frames;
    Samples samples;
    JpegLsEncoding::Options encoding;
};

// The picture's words as the data set stores them (two's complement in the stored bits).
std::vector<int> Source(const Picture& p) {
    std::vector<int> words;
    for (int f = 0; f < p.frames; ++f)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) words.push_back(p.samples(x, y, f, p.bits));
    return words;
}

bool Signed(Kind k) { return k == Kind::kSigned12 || k == Kind::kSigned16; }

// The picture in a data set compressed by DCMTK's encoder, the compressed form alone.
bool Encode(const Picture& p, DcmDataset* ds, E_TransferSyntax xfer = EXS_JPEGLSLossless, Uint16 nearLossless = 0) {
    dicomtest::FillImage(ds, {p.kind, p.width, p.height, p.frames});
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(p.bits));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(p.bits - 1));
    const std::vector<int> words = Source(p);
    if (p.kind == Kind::kRgb) {
        // the test files' own colours
    } else if (p.kind == Kind::kMono8) {
        std::vector<Uint8> bytes(words.begin(), words.end());
        ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
    } else {
        std::vector<Uint16> pixels;
        // Signed pictures: the values centred on 0, in two's complement of the stored bits (DCMTK's
        // encoder takes the words' bits above those for samples out of range).
        for (int w : words)
            pixels.push_back(static_cast<Uint16>(Signed(p.kind) ? (w - (1 << (p.bits - 1))) & Top(p.bits) : w));
        ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    }
    JpegLsEncoding encoding(p.encoding);
    DJLSRepresentationParameter parameter(nearLossless, xfer == EXS_JPEGLSLossless);
    if (ds->chooseRepresentation(xfer, &parameter).bad()) return false;
    ds->removeAllButCurrentRepresentations();
    return ds->getCurrentXfer() == xfer;
}

DcmPixelData* PixelData(DcmDataset* ds) {
    DcmElement* e = nullptr;
    return ds->findAndGetElement(DCM_PixelData, e).good() ? static_cast<DcmPixelData*>(e) : nullptr;
}

// Frame f's stream: its own fragment where each frame has one, else all fragments joined.
std::vector<std::uint8_t> Stream(DcmDataset* ds, int f) {
    std::vector<std::uint8_t> stream;
    DcmPixelSequence* sequence = dicomtest::CompressedFragments(ds);
    if (!sequence) return stream;
    Sint32 frames = 1;
    ds->findAndGetSint32(DCM_NumberOfFrames, frames);
    const unsigned long items = sequence->card();
    const bool oneEach = items == static_cast<unsigned long>(frames) + 1;
    for (unsigned long i = oneEach ? f + 1 : 1; i < (oneEach ? f + 2ul : items); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        if (sequence->getItem(item, i).bad() || item->getUint8Array(data).bad() || !data) return {};
        stream.insert(stream.end(), data, data + item->getLength());
    }
    return stream;
}

// DCMTK's codec on frame f, as words.
std::vector<std::uint16_t> DcmtkFrame(DcmDataset* ds, const Picture& p, int f) {
    const std::size_t count = static_cast<std::size_t>(p.width) * p.height;
    // The codec asks for room for the even length of the value.
    const std::size_t bytes = (count * (p.kind == Kind::kMono8 ? 1 : 2) + 1) & ~std::size_t{1};
    std::vector<std::uint8_t> buffer(bytes);
    Uint32 fragment = 0;
    OFString model;
    DcmFileCache cache;
    EXPECT_TRUE(PixelData(ds)
                    ->getUncompressedFrame(ds, static_cast<Uint32>(f), fragment, buffer.data(),
                                           static_cast<Uint32>(bytes), model, &cache)
                    .good());
    std::vector<std::uint16_t> words(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (p.kind == Kind::kMono8) words[i] = buffer[i];
        else std::memcpy(&words[i], buffer.data() + 2 * i, 2);
    }
    return words;
}

TEST(JpegLsDecodeTest, DecodesWhatDcmtksCodecDecodes) {
    const JpegLsEncoding::Options stated{2, 5, 12, 32, true, 0};
    const JpegLsEncoding::Options defaultsStated{18, 67, 276, 64, true, 0};  // the 12-bit defaults, written out
    const JpegLsEncoding::Options raw{0, 0, 0, 0, false, 0};
    const JpegLsEncoding::Options fragments{0, 0, 0, 0, true, 1};
    const Picture pictures[] = {
        {"12 bits, smooth", Kind::kUnsigned12, 12, 301, 203, 1, Smooth, {}},
        {"12 bits, noise", Kind::kUnsigned12, 12, 257, 64, 1, Noise, {}},
        {"12 bits, spikes", Kind::kUnsigned12, 12, 200, 100, 1, Spikes, {}},
        {"12 bits, flat, three frames", Kind::kUnsigned12, 12, 300, 40, 3, Flat, {}},
        {"16 bits, noise", Kind::kUnsigned16, 16, 130, 70, 1, Noise, {}},
        {"16 bits, spikes", Kind::kUnsigned16, 16, 150, 80, 1, Spikes, {}},
        {"16 bits signed, flat", Kind::kSigned16, 16, 200, 50, 1, Flat, {}},
        {"8 bits, smooth", Kind::kMono8, 8, 199, 77, 1, Smooth, {}},
        {"8 bits, spikes", Kind::kMono8, 8, 199, 77, 1, Spikes, {}},
        {"10 of 16 bits, noise", Kind::kUnsigned12, 10, 100, 50, 1, Noise, {}},
        {"one column", Kind::kUnsigned12, 12, 1, 300, 1, Spikes, {}},
        {"one row", Kind::kUnsigned12, 12, 500, 1, 1, Flat, {}},
        {"one sample", Kind::kUnsigned12, 12, 1, 1, 1, Noise, {}},
        {"runs to the longest order", Kind::kUnsigned12, 12, 65535, 2, 1, [](int, int, int, int) { return 7; }, {}},
        {"stated thresholds and reset", Kind::kUnsigned12, 12, 211, 150, 1, Smooth, stated},
        {"stated thresholds, spikes", Kind::kUnsigned16, 16, 150, 80, 1, Spikes, stated},
        {"the defaults stated", Kind::kUnsigned12, 12, 211, 150, 1, Flat, defaultsStated},
        {"the raw encoder", Kind::kUnsigned12, 12, 211, 150, 1, Smooth, raw},
        {"fragments of a kilobyte", Kind::kUnsigned12, 12, 301, 203, 1, Noise, fragments},
    };
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        DcmDataset ds;
        ASSERT_TRUE(Encode(p, &ds));
        const std::vector<int> source = Source(p);
        const std::size_t count = static_cast<std::size_t>(p.width) * p.height;
        for (int f = 0; f < p.frames; ++f) {
            const std::vector<std::uint8_t> stream = Stream(&ds, f);
            ASSERT_FALSE(stream.empty());
            std::vector<std::uint16_t> ours(count, 0xABCD);
            ASSERT_TRUE(dicom::DecodeJpegLsGrey(stream.data(), stream.size(), p.width, p.height, ours.data()))
                << "frame " << f;
            const std::vector<std::uint16_t> dcmtk = DcmtkFrame(&ds, p, f);
            std::size_t differ = 0;
            for (std::size_t i = 0; i < count; ++i) differ += ours[i] != dcmtk[i];
            EXPECT_EQ(differ, 0u) << "frame " << f;
            // The pictures' samples themselves come back where no sign was moved.
            if (!Signed(p.kind))
                for (std::size_t i = 0; i < count; ++i)
                    if (ours[i] != source[f * count + i]) {
                        ADD_FAILURE() << "frame " << f << " sample " << i << ": " << ours[i] << " for "
                                      << source[f * count + i];
                        break;
                    }
        }
    }
}

TEST(JpegLsDecodeTest, RefusesOtherKindsAndDamagedStreams) {
    const Picture grey{"grey", Kind::kUnsigned12, 12, 120, 80, 1, Smooth, {}};
    DcmDataset ds;
    ASSERT_TRUE(Encode(grey, &ds));
    const std::vector<std::uint8_t> whole = Stream(&ds, 0);
    ASSERT_GT(whole.size(), 200u);
    std::vector<std::uint16_t> out(grey.width * grey.height);
    ASSERT_TRUE(dicom::DecodeJpegLsGrey(whole.data(), whole.size(), grey.width, grey.height, out.data()));

    DcmDataset nearLossless;
    ASSERT_TRUE(Encode(grey, &nearLossless, EXS_JPEGLSLossy, 2));
    DcmDataset colour;
    ASSERT_TRUE(Encode({"rgb", Kind::kRgb, 8, 120, 80, 1, Smooth, {}}, &colour));
    DcmDataset shallow;  // 6 bits stored
    ASSERT_TRUE(Encode({"six bits", Kind::kMono8, 6, 120, 80, 1, Smooth, {}}, &shallow));
    const std::size_t header = 40;
    std::vector<std::uint8_t> zeroed = whole;
    std::fill(zeroed.begin() + header, zeroed.end(), 0);
    std::vector<std::uint8_t> trailing = whole;  // bytes between the samples and the end marker
    std::size_t end = whole.size() - 2;
    while (end > 0 && !(whole[end] == 0xFF && whole[end + 1] == 0xD9)) --end;
    trailing.insert(trailing.begin() + static_cast<std::ptrdiff_t>(end), {0x12, 0x34});
    std::vector<std::uint8_t> marker = whole;
    marker[whole.size() / 2] = 0xFF;
    marker[whole.size() / 2 + 1] = 0xD0;  // a restart marker in the middle: the samples run out
    const struct {
        const char* name;
        std::vector<std::uint8_t> stream;
        int width, height;
    } cases[] = {
        {"near-lossless", Stream(&nearLossless, 0), 120, 80},
        {"three components", Stream(&colour, 0), 120, 80},
        {"six bits", Stream(&shallow, 0), 120, 80},
        {"another width", whole, 121, 80},
        {"another height", whole, 120, 79},
        {"cut in its samples", {whole.begin(), whole.begin() + whole.size() / 2}, 120, 80},
        {"cut in its markers", {whole.begin(), whole.begin() + 20}, 120, 80},
        {"zeroed samples", zeroed, 120, 80},
        {"bytes after the samples", trailing, 120, 80},
        {"a marker among the samples", marker, 120, 80},
        {"no frame", {0xFF, 0xD8, 0xFF, 0xD9}, 120, 80},
        {"empty", {}, 120, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> target(static_cast<std::size_t>(c.width) * c.height);
        EXPECT_FALSE(dicom::DecodeJpegLsGrey(c.stream.data(), c.stream.size(), c.width, c.height, target.data()));
    }
}

}  // namespace
