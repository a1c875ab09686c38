#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcfcache.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dicom/dicom_internal.h"
#include "dicom/jpeg_lossless_decode.h"
#include "dicom/jpeg_ls_decode.h"
#include "imaging/image_heap.h"
#include "imaging/parallel.h"
#include "platform/clock.h"
#include "shell/progress_status.h"
#include "view/display_render.h"

namespace dicom {
namespace {

std::atomic<bool> plainGrey16Reading{true};

// Eight values counted a round, in two words. Eight equal ones (a flat stretch, as under a
// shutter) are counted at once; other values go into two tables in turn, so that near values of
// neighbouring pixels do not make each increment wait on the last one's. Two tables still stay
// in the first-level cache, where four did not. Up to kNarrowCountLevels values their counters
// are 16 bits, emptied into the band's own before any can overflow: 32-bit ones filled a 32 KB
// first-level cache, and the row being counted and mapped beside them cost a few per cent of
// the open. Wider values keep 32-bit counters: their tables fit no such cache either way, and
// emptying them cost a tenth more than the counting.
constexpr int kCountRound = 8;
using RowCounter = std::uint16_t;
constexpr std::size_t kNarrowCountLevels = std::size_t{1} << 13;

constexpr std::size_t kPieceWords = std::size_t{1} << 20;

// A value DCMTK reads as a number: absent or empty, or exactly the one that changes nothing.
bool IdentityNumber(DcmDataset* ds, const DcmTagKey& tag, double identity) {
    if (!ds->tagExistsWithValue(tag)) return true;
    Float64 value = 0;
    return ds->findAndGetFloat64(tag, value).good() && value == identity;
}

bool HasOverlayGroup(DcmDataset* ds) {
    for (unsigned long i = 0; i < ds->card(); ++i) {
        const DcmElement* e = ds->getElement(i);
        if (e && (e->getGTag() & 0xFF00) == 0x6000) return true;
    }
    return false;
}

// The ShowProgress calls of ForEachTenth over count items, made as the calling thread's band
// gets through its share of page 0. Each call repaints the status bar, and a pass that runs
// through its tenths faster than a screen shows them paid for repaints nobody saw: a tenth
// within kProgressFrame of the last one shown is passed over, the first and the last never.
class TenthCalls {
public:
    static constexpr std::int64_t kProgressFrame = 20;  // milliseconds

    explicit TenthCalls(std::uint64_t count) : count_(count), step_(count / 10) {
        calls_ = step_ ? (count + step_ - 1) / step_ : 0;
    }
    // done of total items of the band.
    void Upto(std::uint64_t done, std::uint64_t total) {
        const std::uint64_t items = total ? done * count_ / total : count_;
        while (made_ < calls_ && made_ * step_ <= items) Show(made_++);
    }
    void Rest() {
        while (made_ < calls_) Show(made_++);
    }

private:
    void Show(std::uint64_t tenth) {
        const std::int64_t now = platform::NowMilliseconds();
        if (tenth != 0 && tenth + 1 != calls_ && now >= shownAt_ && now - shownAt_ < kProgressFrame) return;
        shownAt_ = now;
        shell::ShowProgress(10 * static_cast<int>(tenth));
    }

    std::uint64_t count_, step_, calls_ = 0, made_ = 0;
    std::int64_t shownAt_ = 0;
};

struct PassTotals {
    std::mutex lock;
    std::vector<std::vector<std::uint32_t>> counts;  // one set per band
    std::uint16_t minimum = 0xFFFF, maximum = 0;     // pages after the first
    bool failed = false;
};

// Words counted as their own levels where they lie: a load and an increment each, where taking
// four from a register cost three more instructions a value. kStep -1 takes a row's counting back
// exactly. Returns the bits any of the words holds.
template <int kStep, class Counter>
std::uint16_t CountWords(const std::uint16_t* in, Counter* counts, Counter* other, int width) {
    constexpr Counter kRound = static_cast<Counter>(kStep * kCountRound / 2), kOne = static_cast<Counter>(kStep);
    std::uint64_t bits = 0;
    int x = 0;
    for (; x + kCountRound <= width; x += kCountRound) {
        const std::uint16_t* v = in + x;
        std::uint64_t a, b;
        std::memcpy(&a, v, sizeof a);
        std::memcpy(&b, v + 4, sizeof b);
        bits |= a | b;
        if (a == b && a == std::rotr(a, 16)) {
            counts[v[0]] += kRound;
            other[v[0]] += kRound;
            continue;
        }
        counts[v[0]] += kOne;
        other[v[1]] += kOne;
        counts[v[2]] += kOne;
        other[v[3]] += kOne;
        counts[v[4]] += kOne;
        other[v[5]] += kOne;
        counts[v[6]] += kOne;
        other[v[7]] += kOne;
    }
    for (; x < width; ++x) {
        bits |= in[x];
        counts[in[x]] += kOne;
    }
    return static_cast<std::uint16_t>(bits | bits >> 16 | bits >> 32 | bits >> 48);
}

// A table's counters where a row's words are counted as they lie: one for every word, of which
// only the levels' own hold a count once the row's bits have been checked.
constexpr std::size_t kWordLevels = std::size_t{1} << 16;

// Whether Page0Row counts a row's words as they lie, and so needs tables of kWordLevels
// counters: words that are their own levels or differ from them only by bits above the stored
// ones (which a row's check finds and takes back); a flip changes every level.
constexpr bool CountsWordsAsTheyLie(bool transform, const Grey16Words& m) { return !transform || m.flip == 0; }

// The row counted, made unsigned where it lies and mapped into the shown row. Without a flip its
// words are counted as they lie, in tables of kWordLevels counters; a row whose words turn out to
// hold bits above the stored ones (rare: most files leave them clear) has that counting taken
// back. Checking the bits first cost a pass of its own over a row not yet in the cache. Other
// rows take four words a load and their levels from the register. The transform then writes a
// row only where it changes it (a sign, a shift, bits above the stored ones, or words that are
// not in the raw buffer yet), and runs many pixels per instruction on a row still in the
// first-level cache; the mapping as well. counts: the band's two tables, `stride` counters
// each; a row adds at most RowCountBound(width) to a counter.
template <bool kTransform, class Counter>
void Page0Row(const std::uint16_t* in, std::uint16_t* out, std::uint8_t* shown, Counter* counts,
              std::size_t stride, const Grey16Words m, const view::ShownByteMapper* high, int width) {
    Counter* const other = counts + stride;
    std::uint64_t outside = 0;  // bits above the stored ones
    int x = 0;
    if (CountsWordsAsTheyLie(kTransform, m)) {
        const std::uint16_t bits = CountWords<1>(in, counts, other, width);
        if (!kTransform || (bits & ~m.mask) == 0) x = width;
        else CountWords<-1>(in, counts, other, width);
    }
    if constexpr (kTransform) {
        constexpr std::uint64_t kLanes = 0x0001000100010001u;
        const std::uint64_t mask = m.mask * kLanes, flip = m.flip * kLanes;
        for (; x + kCountRound <= width; x += kCountRound) {
            std::uint64_t a, b;
            std::memcpy(&a, in + x, sizeof a);
            std::memcpy(&b, in + x + 4, sizeof b);
            outside |= (a | b) & ~mask;
            a = (a & mask) ^ flip;
            b = (b & mask) ^ flip;
            if (a == b && a == std::rotr(a, 16)) {
                counts[a & 0xFFFF] += kCountRound / 2;
                other[a & 0xFFFF] += kCountRound / 2;
                continue;
            }
            ++counts[a & 0xFFFF];
            ++other[(a >> 16) & 0xFFFF];
            ++counts[(a >> 32) & 0xFFFF];
            ++other[a >> 48];
            ++counts[b & 0xFFFF];
            ++other[(b >> 16) & 0xFFFF];
            ++counts[(b >> 32) & 0xFFFF];
            ++other[b >> 48];
        }
        for (; x < width; ++x) {
            outside |= in[x] & ~m.mask;
            ++counts[static_cast<std::uint16_t>((in[x] & m.mask) ^ m.flip)];
        }
    }
    if (kTransform && (outside != 0 || m.flip != 0 || m.shift != 0 || in != out))
        for (int i = 0; i < width; ++i) out[i] = static_cast<std::uint16_t>(((in[i] & m.mask) ^ m.flip) + m.shift);
    if (high) (*high)(kTransform ? out : in, shown, width);
}

// Half a row's rounds, and the rest of the row past its last round.
constexpr std::size_t RowCountBound(std::size_t width) { return width / 2 + kCountRound; }

template <bool kTransform>
void LaterPageRun(const std::uint16_t* in, std::uint16_t* out, std::size_t n, const Grey16Words m, std::uint16_t* lo,
                  std::uint16_t* hi) {
    std::uint16_t a = *lo, b = *hi;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t value =
            kTransform ? static_cast<std::uint16_t>(((in[i] & m.mask) ^ m.flip) + m.shift) : in[i];
        if (kTransform) out[i] = value;
        a = std::min(a, value);
        b = std::max(b, value);
    }
    *lo = a;
    *hi = b;
}

void PassBand(const Grey16Pass& p, PassTotals* totals, int first, int last, TenthCalls* progress) {
    const std::size_t w = static_cast<std::size_t>(p.width);
    const std::size_t levels = std::size_t{p.map.mask} + 1;
    const std::size_t stride = CountsWordsAsTheyLie(p.transform, p.map) ? kWordLevels : levels;
    std::vector<std::uint32_t> counts;  // for wider values, the two tables themselves
    std::vector<RowCounter> rowCounts;  // the two tables, emptied into counts
    std::size_t rowCounted = 0;         // the most any of them has taken since
    if (first < p.height && levels <= kNarrowCountLevels) {
        counts.assign(levels, 0);
        rowCounts.assign(2 * stride, 0);
    } else if (first < p.height) {
        counts.assign(2 * stride, 0);
    }
    auto emptyRowCounts = [&] {
        RowCounter* a = rowCounts.data();
        RowCounter* b = a + stride;
        for (std::size_t u = 0; u < levels; ++u) counts[u] += std::uint32_t{a[u]} + b[u];
        std::fill(a, a + levels, RowCounter{0});
        std::fill(b, b + levels, RowCounter{0});
        rowCounted = 0;
    };
    std::uint16_t lo = 0xFFFF, hi = 0;
    bool failed = false;
    DcmFileCache cache;
    // About 2 MB of words at a time: read, then counted and mapped while still in the last-level
    // cache. Each read is a call into the system, dear in a virtual machine, and beside its
    // piece's words it fills the file stream's buffer and copies out of it: pieces small enough
    // to stay in the second-level cache (256 KB) cost an open 4 % more processor time than
    // these, and smaller ones far more.
    const int chunk = std::max(1, static_cast<int>(kPieceWords / w));
    const std::uint64_t bandPage0 = first < p.height ? (std::min(last, p.height) - first) * w : 0;
    // The band's rows of both buffers are written whole. Where they have no memory yet, their
    // pages are taken by the band's own thread, a piece at a time just ahead of the rows read
    // into them: the pages the system has just cleared are then still in the cache when the
    // file's words are copied in and mapped, instead of being cleared out to memory and read
    // back. A piece is large enough for one call to take many pages.
    const int shownRows = first < p.height ? std::min(last, p.height) - first : 0;
    const bool fresh =
        imaging::MissingPages(p.raw + static_cast<std::size_t>(first) * w, static_cast<std::size_t>(last - first) * w * 2) >
            0 ||
        (p.high && shownRows > 0 &&
         imaging::MissingPages(p.shown + static_cast<std::size_t>(first) * p.shownStride,
                               static_cast<std::size_t>(shownRows) * p.shownStride) > 0);
    const std::size_t narrowestRow = p.high ? std::min(w * 2, p.shownStride) : w * 2;
    const int pieceRows = static_cast<int>(std::max<std::size_t>(1, 2 * imaging::kTakePagesFrom / narrowestRow));
    int takenTo = fresh ? first : last;
    for (int y = first; y < last;) {
        int end = std::min(last, y + chunk);
        if (y < p.height) end = std::min(end, p.height);
        while (takenTo < end) {
            const int from = takenTo;
            takenTo = std::min(last, from + pieceRows);
            imaging::TakePagesForWriting(p.raw + static_cast<std::size_t>(from) * w,
                                         static_cast<std::size_t>(takenTo - from) * w * 2);
            if (p.high && from < p.height)
                imaging::TakePagesForWriting(p.shown + static_cast<std::size_t>(from) * p.shownStride,
                                             static_cast<std::size_t>(std::min(takenTo, p.height) - from) * p.shownStride);
        }
        std::uint16_t* out = p.raw + static_cast<std::size_t>(y) * w;
        const std::size_t n = static_cast<std::size_t>(end - y) * w;
        if (progress && y < p.height) progress->Upto(static_cast<std::uint64_t>(y - first) * w, bandPage0);
        if (p.element && p.element
                             ->getPartialValue(out, static_cast<Uint32>(static_cast<std::size_t>(y) * w * 2),
                                               static_cast<Uint32>(n * 2), &cache, EBO_LittleEndian)
                             .bad()) {
            failed = true;
            break;
        }
        const std::uint16_t* in = p.words ? p.words + static_cast<std::size_t>(y) * w : out;
        if (y < p.height) {
            for (int row = y; row < end; ++row) {
                const std::size_t at = static_cast<std::size_t>(row - y) * w;
                std::uint8_t* shown = p.high ? p.shown + static_cast<std::size_t>(row) * p.shownStride : nullptr;
                const auto countRow = [&](auto* tables) {
                    if (p.transform) Page0Row<true>(in + at, out + at, shown, tables, stride, p.map, p.high, p.width);
                    else Page0Row<false>(in + at, out + at, shown, tables, stride, p.map, p.high, p.width);
                };
                if (rowCounts.empty()) {
                    countRow(counts.data());
                    continue;
                }
                if (rowCounted + RowCountBound(w) > std::numeric_limits<RowCounter>::max()) emptyRowCounts();
                rowCounted += RowCountBound(w);
                countRow(rowCounts.data());
            }
        } else if (p.transform) {
            LaterPageRun<true>(in, out, n, p.map, &lo, &hi);
        } else {
            LaterPageRun<false>(in, out, n, p.map, &lo, &hi);
        }
        y = end;
    }
    if (progress) progress->Rest();
    if (!rowCounts.empty()) {
        emptyRowCounts();
    } else if (!counts.empty()) {
        for (std::size_t u = 0; u < levels; ++u) counts[u] += counts[stride + u];
        counts.resize(levels);
    }
    std::lock_guard hold(totals->lock);
    if (!counts.empty()) totals->counts.push_back(std::move(counts));
    totals->minimum = std::min(totals->minimum, lo);
    totals->maximum = std::max(totals->maximum, hi);
    totals->failed = totals->failed || failed;
}

// Large buffers that take their pages afresh make the pass a matter of the memory system: the
// kernel hands out fresh pages, and the file's pages as it reads them, under locks all threads
// share. Such a pass runs on the calling thread: further bands shorten it a little and cost more
// processor time than they save (a new thread, its heap, the waits on each other). Once the
// heap keeps the buffers, later passes have their pages and run on every thread; a small pass
// takes few pages and keeps its threads. True when the buffers are large and at least a
// quarter of their pages have no memory yet.
constexpr std::size_t kFreshPassBytes = std::size_t{4} << 20;

// With its pages in place the pass still moves several bytes of memory for every pixel: two
// bands take about all a process gets of the memory system. Further bands end the pass little
// sooner, and each costs processor time (its wake-up, its waits on memory beside the others):
// opening a 3000 x 3000 image, a third band shortened the wait by about a seventh and added
// about a tenth to the processor time.
constexpr int kMostPassBands = 2;

bool TakesFreshPages(const Grey16Pass& p, int rows) {
    const std::size_t rawBytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(p.width) * 2;
    const std::size_t shownBytes = p.high ? static_cast<std::size_t>(p.height) * p.shownStride : 0;
    if (rawBytes + shownBytes < kFreshPassBytes) return false;
    const std::size_t missing =
        imaging::MissingPages(p.raw, rawBytes) + (p.high ? imaging::MissingPages(p.shown, shownBytes) : 0);
    return missing * 4 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) >= rawBytes + shownBytes;
}

// Everything of a plain file but how its pixel data is encoded.
bool PlainGrey16Shape(DcmDataset* ds, const DicomAttributes& a, const DicomImageValues& v) {
    if (!ds || gLocalByteOrder != EBO_LittleEndian) return false;
    if (!v.grey16 || v.colour || v.palette) return false;
    if (std::strcmp(a.photometric, "MONOCHROME1") != 0 && std::strcmp(a.photometric, "MONOCHROME2") != 0) return false;
    if (a.bitsAllocated != 16 || a.bitsStored < 1 || a.bitsStored > 16 || a.highBit + 1 != a.bitsStored) return false;
    if (a.pixelRepresentation > 1) return false;
    Uint16 samples = 0;
    if (ds->findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples != 1) return false;
    // The frames DCMTK counts: Number of Frames as a number, at least 1.
    Sint32 frames = 1;
    if (ds->tagExistsWithValue(DCM_NumberOfFrames)) {
        if (ds->findAndGetSint32(DCM_NumberOfFrames, frames).bad()) return false;
        frames = std::max<Sint32>(frames, 1);
    }
    if (frames != DicomFrameCount(a)) return false;
    if (!IdentityNumber(ds, DCM_RescaleSlope, 1.0) || !IdentityNumber(ds, DCM_RescaleIntercept, 0.0)) return false;
    return !ds->tagExists(DCM_ModalityLUTSequence) && !HasOverlayGroup(ds);
}

// After decoding: a codec may have rewritten the pixel module, and only the values read from the
// file still hold.
bool PixelModuleAsRead(DcmDataset* ds, const DicomAttributes& a) {
    Uint16 bits = 0, stored = 0, high = 0, representation = 0;
    OFString photometric;
    return ds->findAndGetUint16(DCM_BitsAllocated, bits).good() && bits == a.bitsAllocated &&
           ds->findAndGetUint16(DCM_BitsStored, stored).good() && stored == a.bitsStored &&
           ds->findAndGetUint16(DCM_HighBit, high).good() && high == a.highBit &&
           ds->findAndGetUint16(DCM_PixelRepresentation, representation).good() &&
           representation == a.pixelRepresentation &&
           ds->findAndGetOFString(DCM_PhotometricInterpretation, photometric).good() && photometric == a.photometric;
}

// A file that would be plain but for its lossless compression, decoded into its native form.
bool DecodeLosslessGrey16(DcmDataset* ds) {
    switch (ds->getCurrentXfer()) {
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
    case EXS_JPEGLSLossless:
    case EXS_RLELossless:
        break;
    default:
        return false;
    }
    // The same codec a DicomImage decodes with, into a second representation of the pixel data;
    // the compressed one goes, so the file's memory is not held twice.
    if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad()) return false;
    ds->removeAllButCurrentRepresentations();
    return true;
}

// The first two bytes of a fragment's value, through the cache.
bool FragmentHead(DcmPixelItem* item, DcmFileCache* cache, std::uint8_t head[2]) {
    return item->getLength() >= 2 && item->getPartialValue(head, 0, 2, cache).good();
}

bool StartOfImage(DcmPixelSequence* sequence, unsigned long i, DcmFileCache* cache) {
    DcmPixelItem* item = nullptr;
    std::uint8_t head[2];
    return sequence->getItem(item, i).good() && item && FragmentHead(item, cache, head) && head[0] == 0xFF &&
           head[1] == 0xD8;
}

// Where the offset table (item 0), when it is filled, says the frames begin: starts must be the
// items at those offsets.
bool OffsetTableAgrees(DcmPixelSequence* sequence, const std::vector<unsigned long>& starts, DcmFileCache* cache) {
    DcmPixelItem* table = nullptr;
    if (sequence->getItem(table, 0).bad() || !table) return false;
    const std::size_t frames = starts.size() - 1;
    if (table->getLength() == 0) return true;
    if (table->getLength() != 4 * frames) return false;
    std::vector<std::uint8_t> bytes(4 * frames);
    if (table->getPartialValue(bytes.data(), 0, static_cast<Uint32>(bytes.size()), cache).bad()) return false;
    std::uint64_t at = 0;
    std::size_t frame = 0;
    for (unsigned long i = 1; i < sequence->card() && frame < frames; ++i) {
        DcmPixelItem* item = nullptr;
        if (sequence->getItem(item, i).bad() || !item) return false;
        if (i == starts[frame]) {
            const std::uint8_t* b = bytes.data() + 4 * frame;
            if (at != (std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 | std::uint64_t{b[3]} << 24))
                return false;
            ++frame;
        }
        at += std::uint64_t{item->getLength()} + 8;  // the item's tag and length
    }
    return frame == frames;
}

// The items where each frame's fragments begin, and the item past the last one. One fragment a
// frame; a single frame's fragments all; or frames over several fragments, each frame's first
// beginning with the start-of-image marker, which the coded data between never hold, where the
// offset table, when it is filled, says. False where the fragments do not tell the frames apart.
bool FrameFragmentStarts(DcmPixelSequence* sequence, std::uint64_t frames, DcmFileCache* cache,
                         std::vector<unsigned long>* starts) {
    const unsigned long items = sequence ? sequence->card() : 0;  // the first is the offset table
    starts->clear();
    if (items < 2 || frames == 0) return false;
    if (items == frames + 1) {
        for (unsigned long i = 1; i <= items; ++i) starts->push_back(i);
        return true;
    }
    if (frames == 1) {
        *starts = {1, items};
        return true;
    }
    for (unsigned long i = 1; i < items; ++i)
        if (StartOfImage(sequence, i, cache)) starts->push_back(i);
    if (starts->size() != frames || starts->front() != 1) return false;
    starts->push_back(items);
    return OffsetTableAgrees(sequence, *starts, cache);
}

// A frame's stream: its one fragment, or its fragments one after the other. A fragment still in
// the file is read into `read` through the cache, as the codec reads it, and not kept in the data
// set. Null where a fragment cannot be read.
const std::uint8_t* FrameStream(DcmPixelSequence* sequence, const std::vector<unsigned long>& starts,
                                std::uint64_t frame, DcmFileCache* cache, std::vector<std::uint8_t>* read,
                                std::size_t* size) {
    const unsigned long first = starts[frame], last = starts[frame + 1];
    read->clear();
    for (unsigned long i = first; i < last; ++i) {
        DcmPixelItem* item = nullptr;
        if (sequence->getItem(item, i).bad() || !item || item->getLength() == 0) return nullptr;
        const std::size_t length = item->getLength();
        Uint8* data = nullptr;
        if (last == first + 1 && item->valueLoaded() && item->getUint8Array(data).good() && data) {
            *size = length;
            return data;
        }
        const std::size_t at = read->size();
        read->resize(at + length);
        if (item->getPartialValue(read->data() + at, 0, static_cast<Uint32>(length), cache).bad()) return nullptr;
    }
    *size = read->size();
    return read->data();
}

// The pixel data of a file decoded into frames of words, their count and the bytes of one;
// false without pixel data or where the frames would exceed what an image may hold.
bool WordFrames(DcmDataset* ds, const DicomAttributes& a, DcmPixelData** pixels, std::uint64_t* frames,
                std::uint64_t* frameBytes) {
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element) return false;
    *pixels = static_cast<DcmPixelData*>(element);
    *frames = static_cast<std::uint64_t>(DicomFrameCount(a));
    *frameBytes = std::uint64_t{a.rows} * a.columns * 2;
    return *frameBytes * *frames <= imaging::kMaxImageBytes && *frameBytes <= 0xFFFFFFFFu;
}

// A JPEG-LS file's frames one after the other into one buffer, as DCMTK's codec would have
// them: the data set's decoded copy and its copying into the raw buffer are spared. A grey
// lossless stream is decoded here, at about 0.6 of the codec's time. nullptr where a frame is of
// another kind, or one this decoder refuses (the protocol names the rule), or where the frames
// cannot be told apart: the whole file then goes to the codec, which has the last word.
std::uint16_t* DecodeJpegLsFrames(DcmDataset* ds, const DicomAttributes& a) {
    if (ds->getCurrentXfer() != EXS_JPEGLSLossless) return nullptr;
    DcmPixelData* pixels = nullptr;
    std::uint64_t frames = 0, frameBytes = 0;
    if (!WordFrames(ds, a, &pixels, &frames, &frameBytes)) return nullptr;
    DcmPixelSequence* sequence = nullptr;
    E_TransferSyntax xfer = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixels->getCurrentRepresentationKey(xfer, parameter);
    if (xfer != EXS_JPEGLSLossless || pixels->getEncapsulatedRepresentation(xfer, parameter, sequence).bad() ||
        !sequence)
        return nullptr;
    DcmFileCache cache;
    std::vector<unsigned long> starts;
    if (!FrameFragmentStarts(sequence, frames, &cache, &starts)) return nullptr;
    std::unique_ptr<std::uint16_t, decltype(&std::free)> buffer(
        static_cast<std::uint16_t*>(std::malloc(frameBytes * frames)), &std::free);
    if (!buffer) return nullptr;
    std::vector<std::uint8_t> read;
    for (std::uint64_t f = 0; f < frames; ++f) {
        std::size_t size = 0;
        const std::uint8_t* stream = FrameStream(sequence, starts, f, &cache, &read, &size);
        if (!stream) return nullptr;
        const char* refusal = "";
        if (!DecodeJpegLsGrey(stream, size, a.columns, a.rows, 2 /* words */, buffer.get() + f * (frameBytes / 2),
                              &refusal)) {
            kv::WriteProtocol(kv::FormatText("DICOM: JPEG-LS frame %llu of %llu left to DCMTK's codec: %s",
                                             static_cast<unsigned long long>(f + 1),
                                             static_cast<unsigned long long>(frames), refusal)
                                  .c_str());
            return nullptr;
        }
    }
    return buffer.release();
}

// A lossless JPEG file's frames one after the other into one buffer, all of them by the decoder
// of our own, at a fraction of DCMTK's codec's time. nullptr where it refuses any frame, or where
// the codec's decoding of the whole data set would rewrite its pixel module (a precision below
// the stored bits, frames of differing precision, frames not each in a fragment of their own):
// the file then takes the codec's way as before.
std::uint16_t* DecodeJpegLosslessFrames(DcmDataset* ds, const DicomAttributes& a) {
    const E_TransferSyntax xfer = ds->getCurrentXfer();
    if (xfer != EXS_JPEGProcess14 && xfer != EXS_JPEGProcess14SV1) return nullptr;
    DcmPixelData* pixels = nullptr;
    std::uint64_t frames = 0, frameBytes = 0;
    if (!WordFrames(ds, a, &pixels, &frames, &frameBytes)) return nullptr;
    DcmPixelSequence* sequence = nullptr;
    E_TransferSyntax held = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixels->getCurrentRepresentationKey(held, parameter);
    if (held != xfer || pixels->getEncapsulatedRepresentation(held, parameter, sequence).bad() || !sequence ||
        sequence->card() != frames + 1)
        return nullptr;
    std::unique_ptr<std::uint16_t, decltype(&std::free)> buffer(
        static_cast<std::uint16_t*>(std::malloc(frameBytes * frames)), &std::free);
    if (!buffer) return nullptr;
    std::vector<std::uint8_t> read;
    DcmFileCache cache;
    std::vector<unsigned long> starts;
    if (!FrameFragmentStarts(sequence, frames, &cache, &starts)) return nullptr;
    int first = 0;
    for (std::uint64_t f = 0; f < frames; ++f) {
        std::size_t size = 0;
        int precision = 0;
        const std::uint8_t* stream = FrameStream(sequence, starts, f, &cache, &read, &size);
        if (!stream || !DecodeJpegLosslessGrey(stream, size, a.columns, a.rows, 2 /* words */,
                                               buffer.get() + f * (frameBytes / 2), &precision))
            return nullptr;
        if (f == 0) first = precision;
        if (precision != first || precision < a.bitsStored) return nullptr;
    }
    return buffer.release();
}

// Pixel data as a plain file has it: native little endian, as the data set holds it now, OW,
// and every word of the frames there.
bool PlainGrey16Pixels(DcmDataset* ds, const DicomAttributes& a) {
    const E_TransferSyntax xfer = ds->getCurrentXfer();
    if (xfer != EXS_LittleEndianExplicit && xfer != EXS_LittleEndianImplicit) return false;
    const std::uint64_t frames = static_cast<std::uint64_t>(DicomFrameCount(a));
    DcmElement* pixels = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, pixels).bad() || !pixels) return false;
    const DcmEVR vr = pixels->getTag().getEVR();
    if (vr != EVR_OW && vr != EVR_ox) return false;
    const std::uint64_t bytes = std::uint64_t{a.rows} * a.columns * 2 * frames;
    if (bytes < 2 || bytes > imaging::kMaxImageBytes || pixels->getLength() < bytes) return false;
    if (pixels->valueLoaded()) return true;
    // Still in the file: its last word needed must be there.
    Uint16 last = 0;
    return pixels->getPartialValue(&last, static_cast<Uint32>(bytes - 2), 2, nullptr, EBO_LittleEndian).good();
}

}  // namespace

std::uint64_t JpegLsFrameWithoutEnd(DcmDataset* ds, std::uint64_t frames) {
    const E_TransferSyntax xfer = ds->getOriginalXfer();
    if (xfer != EXS_JPEGLSLossless && xfer != EXS_JPEGLSLossy) return 0;
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element ||
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || !sequence)
        return 0;
    DcmFileCache cache;
    const unsigned long items = sequence->card();
    std::vector<bool> opens(items + 1, true);  // a frame begins at the fragment; past the last one too
    for (unsigned long i = 2; i < items; ++i) opens[i] = StartOfImage(sequence, i, &cache);
    std::uint64_t frame = 0;
    unsigned long first = 1;
    for (unsigned long i = 1; i < items && frame <= frames; ++i) {
        if (opens[i]) {
            ++frame;
            first = i;
        }
        if (!opens[i + 1] || frame > frames) continue;
        // The joined frame's last three bytes: the end marker may be split over its last two
        // fragments ("...FF" | "D9 00").
        std::uint8_t tail[3] = {0, 0, 0};
        Uint32 have = 0;
        for (unsigned long j = i + 1; j-- > first && have < 3;) {
            DcmPixelItem* item = nullptr;
            const Uint32 length = sequence->getItem(item, j).good() && item ? item->getLength() : 0;
            const Uint32 take = std::min<Uint32>(length, 3 - have);
            if (take && item->getPartialValue(tail + 3 - have - take, length - take, take, &cache).bad()) return frame;
            have += take;
        }
        if (have < 2) return frame;
        // A stream of odd length is padded with one byte, which DCMTK's encoder leaves as it was.
        const bool ended = (tail[1] == 0xFF && tail[2] == 0xD9) || (have == 3 && tail[0] == 0xFF && tail[1] == 0xD9);
        if (!ended) return frame;
    }
    return 0;
}

void SetPlainGrey16Reading(bool on) { plainGrey16Reading = on; }
bool PlainGrey16Reading() { return plainGrey16Reading; }

bool TakesPlainGrey16(DcmDataset* ds, const DicomAttributes& a, const DicomImageValues& v, bool* decoded,
                      std::uint16_t** frames) {
    *decoded = false;
    if (frames) *frames = nullptr;
    if (!PlainGrey16Shape(ds, a, v)) return false;
    if (PlainGrey16Pixels(ds, a)) return true;
    if (frames && (*frames = DecodeJpegLsFrames(ds, a))) return true;
    if (frames && (*frames = DecodeJpegLosslessFrames(ds, a))) return true;
    if (!DecodeLosslessGrey16(ds)) return false;
    *decoded = true;
    return PixelModuleAsRead(ds, a) && PlainGrey16Shape(ds, a, v) && PlainGrey16Pixels(ds, a);
}

bool RunGrey16Pass(Grey16Pass* pass) {
    Grey16Pass& p = *pass;
    if (p.width <= 0 || p.height <= 0 || p.pages <= 0 || !p.raw || !p.histogram) return false;
    if (p.high && !p.shown) p.high = nullptr;
    const std::size_t levels = std::size_t{p.map.mask} + 1;
    PassTotals totals;
    TenthCalls progress(static_cast<std::uint64_t>(p.width) * p.height);
    const std::thread::id caller = std::this_thread::get_id();
    const int rows = p.height * p.pages;
    const bool fresh = TakesFreshPages(p, rows);
    if (fresh) {
        // The band takes the pages a piece at a time; asked for now, each piece's first page then
        // brings in the whole large page around it.
        imaging::AdviseLargePages(p.raw, static_cast<std::size_t>(rows) * static_cast<std::size_t>(p.width) * 2);
        if (p.high) imaging::AdviseLargePages(p.shown, static_cast<std::size_t>(p.height) * p.shownStride);
    }
    const int bandRows = fresh ? rows : std::max({1, static_cast<int>(65536 / p.width), rows / kMostPassBands});
    imaging::ParallelRows(
        rows,
        [&](int first, int last) {
            const bool reporting = first == 0 && std::this_thread::get_id() == caller;
            PassBand(p, &totals, first, last, reporting ? &progress : nullptr);
        },
        bandRows);
    progress.Rest();
    if (totals.failed) return false;

    // The bands' counters into the histogram, and page 0's range from them.
    std::uint32_t* histogram = p.histogram;
    const std::uint16_t shift = p.map.shift;
    imaging::ParallelRows(
        static_cast<int>(levels),
        [&](int first, int last) {
            for (const std::vector<std::uint32_t>& c : totals.counts)
                for (int u = first; u < last; ++u) histogram[static_cast<std::uint16_t>(u + shift)] += c[u];
        },
        4096);
    auto counted = [&](std::size_t u) {
        for (const auto& c : totals.counts)
            if (c[u] != 0) return true;
        return false;
    };
    std::uint16_t lo = totals.minimum, hi = totals.maximum;
    for (std::size_t u = 0; u < levels; ++u)
        if (counted(u)) {
            lo = std::min(lo, static_cast<std::uint16_t>(u + shift));
            break;
        }
    for (std::size_t u = levels; u-- > 0;)
        if (counted(u)) {
            hi = std::max(hi, static_cast<std::uint16_t>(u + shift));
            break;
        }
    p.minimum = lo;
    p.maximum = hi;
    return true;
}

}  // namespace dicom
