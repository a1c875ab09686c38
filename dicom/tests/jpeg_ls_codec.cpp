/*
 * Makes repeatable test pictures, has DCMTK compress them to JPEG-LS, and gets compressed frames
 * out of a data set, into one, or decoded by DCMTK. A picture names one of the sample functions;
 * SourceWords runs it over every position to give the words that are encoded. The fragment and
 * frame functions work on whatever compressed syntax the data set has, so the lossless JPEG tests
 * share them.
 */
#include "dicom/tests/jpeg_ls_codec.h"

#include <algorithm>
#include <cstring>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfcache.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmjpls/djrparam.h"

namespace dicomtest {
namespace {

// Depends only on its arguments, so a picture is the same on each run. The arithmetic is unsigned
// because it is meant to wrap, and the last mask clears the sign bit so that callers can use % and
// & on the result.
int Hash(int x, int y, int f) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(f) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return static_cast<int>((h ^ (h >> 15)) & 0x7FFFFFFF);
}

// The largest value of the depth, 4095 for 12 bits; all its bits are ones, so it also serves as a
// mask.
int Top(int bits) { return (1 << bits) - 1; }

DcmPixelData* PixelData(DcmDataset* ds) {
    DcmElement* e = nullptr;
    return ds->findAndGetElement(DCM_PixelData, e).good() ? static_cast<DcmPixelData*>(e) : nullptr;
}

}  // namespace

int SmoothSamples(int x, int y, int f, int bits) {
    // At 12 bits this is a ramp of 0 to 2046, plus noise of 0 to 4, plus 1023, so at most 3073.
    // The depth must be at least 2, or the divisor is 0.
    const int v = (x * 3 + y * 5 + f * 7) % (Top(bits) / 2) + (Hash(x, y, f) % 5) + Top(bits) / 4;
    return std::min(v, Top(bits));
}

int NoiseSamples(int x, int y, int f, int bits) { return Hash(x, y, f) & Top(bits); }

int SpikeSamples(int x, int y, int f, int bits) {
    // About one sample in 23 jumps to an extreme, the parity of x + y choosing which; the others
    // stay near a third of the range.
    if (Hash(x, y, f) % 23 == 0) return (x + y) % 2 ? Top(bits) : 0;
    return Top(bits) / 3 + (x % 7);
}

int FlatSamples(int x, int y, int f, int bits) {
    // The order of the tests matters: every fifth row is 100 throughout, before the lines below
    // can break its run.
    if (y % 5 == 4) return 100;
    if ((x + f) % 97 == 13) return Top(bits) - 3;
    // On odd rows this ends a run with a single sample: column 81 gives 100 + 1 = 101 amid values
    // of 300, or 255 at 8 bits.
    if (x % 41 == 40 && y % 2) return 100 + (x / 41) % 3;
    return x < 60 ? 100 : std::min(300, Top(bits));
}

bool IsSignedKind(Kind k) { return k == Kind::kSigned12 || k == Kind::kSigned16; }

std::vector<int> SourceWords(const JpegLsPicture& p) {
    std::vector<int> words;
    for (int f = 0; f < p.frames; ++f)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // For 12 signed bits, 0 becomes -2048, stored as 0x800, 2048 becomes 0 and 4095
                // becomes 2047.
                const int w = p.samples(x, y, f, p.bits);
                // Signed pictures: the values centred on 0 (DCMTK's encoder takes the words' bits
                // above the stored ones for samples out of range).
                words.push_back(IsSignedKind(p.kind) ? (w - (1 << (p.bits - 1))) & Top(p.bits) : w);
            }
    return words;
}

bool EncodeJpegLs(const JpegLsPicture& p, DcmDataset* ds, E_TransferSyntax xfer, Uint16 nearLossless) {
    FillImage(ds, {p.kind, p.width, p.height, p.frames});
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(p.bits));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(p.bits - 1));
    const std::vector<int> words = SourceWords(p);
    if (p.kind == Kind::kRgb) {
        // the test files' own colours
    } else if (p.kind == Kind::kMono8) {
        std::vector<Uint8> bytes(words.begin(), words.end());
        ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
    } else {
        std::vector<Uint16> pixels(words.begin(), words.end());
        ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    }
    JpegLsEncoding encoding(p.encoding);
    // The flag asks for the lossless process when that syntax is wanted; otherwise nearLossless is
    // the deviation allowed per sample.
    DJLSRepresentationParameter parameter(nearLossless, xfer == EXS_JPEGLSLossless);
    if (ds->chooseRepresentation(xfer, &parameter).bad()) return false;
    ds->removeAllButCurrentRepresentations();
    return ds->getCurrentXfer() == xfer;
}

std::vector<std::vector<std::uint8_t>> JpegLsFragments(DcmDataset* ds) {
    std::vector<std::vector<std::uint8_t>> fragments;
    DcmPixelSequence* sequence = CompressedFragments(ds);
    // Item 0 is the offset table, so the fragments start at 1. Without a sequence the result is
    // empty.
    for (unsigned long i = 1; sequence && i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        // One unreadable item empties the whole result, so callers don't get a partial list.
        if (sequence->getItem(item, i).bad() || item->getUint8Array(data).bad()) return {};
        fragments.emplace_back(data, data + (data ? item->getLength() : 0));
    }
    return fragments;
}

std::vector<std::uint8_t> JpegLsFrameStream(DcmDataset* ds, int f) {
    const std::vector<std::vector<std::uint8_t>> fragments = JpegLsFragments(ds);
    Sint32 frames = 1;
    if (ds->findAndGetSint32(DCM_NumberOfFrames, frames).bad()) frames = 1;
    frames = std::max<Sint32>(frames, 1);
    // One fragment per frame can be indexed directly; f must be below the number of frames.
    if (fragments.size() == static_cast<std::size_t>(frames)) return fragments[f];
    std::vector<std::uint8_t> stream;
    // A single frame may be split over several fragments, which are joined. With several frames
    // and another count, nothing here tells where a frame starts, so the stream is empty.
    if (frames != 1 || fragments.size() < 2) return stream;
    for (const std::vector<std::uint8_t>& fragment : fragments)
        stream.insert(stream.end(), fragment.begin(), fragment.end());
    return stream;
}

void PutCompressedFragments(DcmDataset* ds, const std::vector<std::vector<std::uint8_t>>& fragments,
                            E_TransferSyntax xfer) {
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));  // the offset table, empty
    for (const std::vector<std::uint8_t>& fragment : fragments) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(fragment.data(), static_cast<unsigned long>(fragment.size()));
        sequence->insert(item);
    }
    auto* pixels = new DcmPixelData(DCM_PixelData);
    // The pixel element takes over the sequence, which already owns its items, and the data set
    // then takes over the element, so nothing is deleted here.
    pixels->putOriginalRepresentation(xfer, nullptr, sequence);
    // True replaces the pixel data already there.
    ds->insert(pixels, true);
}

int JpegLsSampleBytes(DcmDataset* ds) {
    Uint16 stored = 0, allocated = 0;
    ds->findAndGetUint16(DCM_BitsStored, stored);
    ds->findAndGetUint16(DCM_BitsAllocated, allocated);
    // 10 bits stored in 16 take two bytes; 8 in 8 take one.
    return stored > 8 || allocated > 8 ? 2 : 1;
}

bool DcmtkJpegLsFrame(DcmDataset* ds, int f, std::vector<std::uint16_t>* words) {
    Uint16 rows = 0, columns = 0;
    ds->findAndGetUint16(DCM_Rows, rows);
    ds->findAndGetUint16(DCM_Columns, columns);
    const std::size_t count = std::size_t{rows} * columns;
    const int sampleBytes = JpegLsSampleBytes(ds);
    // The codec asks for room for the even length of the value.
    const std::size_t bytes = (count * sampleBytes + 1) & ~std::size_t{1};
    // For 199 x 77 one-byte samples, 15323 becomes 15324; the spare byte is not copied out.
    std::vector<std::uint8_t> buffer(bytes);
    DcmPixelData* pixels = PixelData(ds);
    Uint32 fragment = 0;
    OFString model;
    DcmFileCache cache;
    // Missing pixel data ends the test before the call, and words is left unchanged on failure.
    if (!pixels || pixels
                       ->getUncompressedFrame(ds, static_cast<Uint32>(f), fragment, buffer.data(),
                                              static_cast<Uint32>(bytes), model, &cache)
                       .bad())
        return false;
    words->assign(count, 0);
    // Single bytes are widened to words, while pairs are copied in the machine's own byte order.
    for (std::size_t i = 0; i < count; ++i) {
        if (sampleBytes == 1) (*words)[i] = buffer[i];
        else std::memcpy(&(*words)[i], buffer.data() + 2 * i, 2);
    }
    return true;
}

}  // namespace dicomtest
