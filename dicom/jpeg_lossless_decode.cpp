// Lossless JPEG of one grey component, the way most CR, DR and CT images are stored. DCMTK's
// codec reads such a stream a bit at a time through layers of buffers and spends nearly all of
// the image's opening there; this decoder looks each code and its extra bits up at once in a
// table, reads the bits eight bytes at a time and runs one loop per predictor.
//
// A stream this decoder takes must be one the codec takes, decoded to the same samples. The
// codec is lenient with damage: a code no table holds, samples past the coded bits, bytes left
// before the end marker, a value past the precision all still give a picture, and what it holds
// then is the codec's own making. So this decoder takes only a stream that is whole, one the
// codec decodes without a warning, and leaves every other one to the codec.
#include "dicom/jpeg_lossless_decode.h"

#include <bit>
#include <cstring>

#include "dicom/jpeg_stream_bytes.h"

namespace dicom {
// Named apart from the other decoders' helpers, with which a unity build joins this file.
namespace lossless_jpeg {
namespace {

// Bits looked up at once: codes and extra bits of up to this many come from one table entry.
constexpr int kLookBits = 12;
// An entry holds code and extra bits together, the difference above the low byte.
constexpr std::uint32_t kWhole = 0x80;
// The codec's largest frame side.
constexpr int kMaxSide = 65500;

struct HuffmanTable {
    bool defined = false;
    std::uint8_t counts[17] = {};  // codes of each length, 1 to 16
    std::uint8_t symbols[256] = {};
    int symbolCount = 0;
};

struct Stream {
    int precision = 0, width = 0, height = 0, predictor = 0;
    HuffmanTable table;  // the scan's
    std::size_t scan = 0;  // the first byte of the coded samples
};

// A table whose counts the codec takes: at most 256 codes, and no length given more codes than
// its bits can tell apart.
bool ValidCounts(const HuffmanTable& t) {
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        code += t.counts[length];
        if (code > (1u << length)) return false;
        code <<= 1;
    }
    return t.symbolCount <= 256;
}

// The markers up to the scan: Huffman tables, one lossless frame of one component, one scan of
// it without point transform; application and comment segments are passed over. Any other
// marker (restart interval, other frame kinds, fill bytes among them) is left to DCMTK.
bool ReadMarkers(const std::uint8_t* d, std::size_t size, Stream* s) {
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    HuffmanTable tables[4];
    std::size_t pos = 2;
    int component = -1;
    for (;;) {
        jpeg_bytes::Segment segment;
        if (!jpeg_bytes::ReadSegment(d, size, pos, &segment)) return false;
        const int marker = segment.marker;
        const std::uint8_t* body = segment.body;
        std::size_t n = segment.size;
        if (marker == 0xC4) {  // Huffman tables
            while (n > 16) {
                const int which = body[0];
                if ((which & 0xEC) != 0) return false;  // class 0 or 1, index 0 to 3
                HuffmanTable t;
                t.defined = true;
                for (int l = 1; l <= 16; ++l) {
                    t.counts[l] = body[l];
                    t.symbolCount += body[l];
                }
                if (t.symbolCount > 256 || static_cast<std::size_t>(t.symbolCount) > n - 17) return false;
                std::memcpy(t.symbols, body + 17, static_cast<std::size_t>(t.symbolCount));
                if (!(which & 0x10)) tables[which & 3] = t;
                body += 17 + t.symbolCount;
                n -= 17 + static_cast<std::size_t>(t.symbolCount);
            }
            if (n != 0) return false;
        } else if (marker == 0xC3) {  // a lossless frame, Huffman coded
            if (component >= 0 || n != 9 || body[5] != 1 || body[7] != 0x11 || body[8] > 3) return false;
            s->precision = body[0];
            s->height = jpeg_bytes::Word(body + 1);
            s->width = jpeg_bytes::Word(body + 3);
            component = body[6];
        } else if (marker == 0xDA) {  // start of scan
            if (component < 0 || n != 6 || body[0] != 1 || body[1] != component) return false;
            const int td = body[2] >> 4;
            if (td > 3 || !tables[td].defined) return false;
            s->table = tables[td];
            s->predictor = body[3];
            if (s->predictor < 1 || s->predictor > 7 || body[4] != 0 || body[5] != 0) return false;
            s->scan = segment.next;
            break;
        } else if (marker != 0xFE && (marker & 0xF0) != 0xE0) {
            return false;
        }
        pos = segment.next;
    }
    if (s->precision < 2 || s->precision > 16) return false;
    if (s->width < 1 || s->height < 1 || s->width > kMaxSide || s->height > kMaxSide) return false;
    return ValidCounts(s->table);
}

// The value of `bits` extra bits r of a difference of that many bits.
inline int Extend(int r, int bits) { return r < (1 << (bits - 1)) ? r - (1 << bits) + 1 : r; }

// The coded bits, most significant first, 0xFF 0x00 read as 0xFF. A marker ends them; past it
// zero bits are fed and counted, so that samples which took them are known.
class BitReader {
public:
    BitReader(const std::uint8_t* begin, const std::uint8_t* end) : p_(begin), end_(end) {}

    std::uint64_t cache = 0;  // the next bits, from the top; below `valid` all zero
    int valid = 0;

    // At least 32 bits in the cache.
    void Fill() {
        if (!marker_ && end_ - p_ >= 8 && jpeg_bytes::FillPlainBytes(&p_, &cache, &valid)) return;
        SlowFill();
    }

    void Take(int n) {
        cache <<= n;
        valid -= n;
    }

    // Bits fed past the marker have been taken.
    bool Overrun() const { return padded_ > valid; }

    // True when the samples ended as a whole stream ends: they took no bit past the coded ones,
    // what is left of those lies in their last byte, and the end marker follows.
    bool Finished() {
        SlowFill();
        if (!marker_ || Overrun() || valid - padded_ >= 8) return false;
        return end_ - marker_ >= 2 && marker_[1] == 0xD9;
    }

private:
    [[gnu::noinline]] void SlowFill() {
        while (valid <= 56) {
            if (marker_ || p_ >= end_) {
                padded_ += 64 - valid;
                valid = 64;
                return;
            }
            std::uint64_t b = *p_;
            if (b == 0xFF) {
                // Fill bytes before a marker are passed over; the codec also reads 0xFF bytes
                // followed by 0x00 as one 0xFF, and so does this reader.
                const std::uint8_t* q = p_ + 1;
                while (q < end_ && *q == 0xFF) ++q;
                if (q == end_ || *q != 0) {
                    marker_ = q - 1;
                    continue;
                }
                p_ = q;
            }
            ++p_;
            cache |= b << (56 - valid);
            valid += 8;
        }
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    const std::uint8_t* marker_ = nullptr;  // where the coded bits end
    std::int64_t padded_ = 0;
};

class ScanDecoder {
public:
    ScanDecoder(const Stream& s, const std::uint8_t* begin, const std::uint8_t* end)
        : s_(s), bits_(begin, end) {
        BuildTables();
    }

    bool Decode(std::uint16_t* out) {
        switch (s_.predictor) {
        case 1: return Rows<1>(out);
        case 2: return Rows<2>(out);
        case 3: return Rows<3>(out);
        case 4: return Rows<4>(out);
        case 5: return Rows<5>(out);
        case 6: return Rows<6>(out);
        default: return Rows<7>(out);
        }
    }

private:
    // The canonical codes' decoding tables, and the lookup of the first kLookBits bits: a code
    // with its extra bits (kWhole, the bits taken in the low bits, the difference above), a code
    // alone (the code's length, its symbol in the second byte), or 0: a longer code or none.
    void BuildTables() {
        const HuffmanTable& t = s_.table;
        int code = 0, index = 0;
        for (int length = 1; length <= 16; ++length) {
            firstIndex_[length] = index - code;
            maxCode_[length] = t.counts[length] ? code + t.counts[length] - 1 : -1;
            for (int i = 0; i < t.counts[length]; ++i, ++code, ++index) {
                if (length > kLookBits) continue;
                const int symbol = t.symbols[index];
                const int spare = kLookBits - length;
                const int first = code << spare;
                for (int fill = 0; fill < (1 << spare); ++fill) {
                    std::uint32_t entry;
                    if (symbol == 0) {
                        entry = kWhole | static_cast<std::uint32_t>(length);
                    } else if (symbol < 16 && symbol <= spare) {
                        const int r = fill >> (spare - symbol);
                        entry = kWhole | static_cast<std::uint32_t>(length + symbol) |
                                (static_cast<std::uint32_t>(Extend(r, symbol)) << 8);
                    } else {
                        entry = static_cast<std::uint32_t>(length) | static_cast<std::uint32_t>(symbol) << 8;
                    }
                    look_[first + fill] = entry;
                }
            }
            code <<= 1;
        }
    }

    // The next sample's difference; the cache holds at least 32 bits.
    [[gnu::always_inline]] int Difference() {
        const std::uint32_t e = look_[bits_.cache >> (64 - kLookBits)];
        if (e & kWhole) [[likely]] {
            bits_.Take(static_cast<int>(e & 0x1F));
            return static_cast<std::int32_t>(e) >> 8;
        }
        return LongDifference(e);
    }

    [[gnu::noinline]] int LongDifference(std::uint32_t e) {
        int symbol;
        if (e != 0) {
            bits_.Take(static_cast<int>(e & 0x1F));
            symbol = static_cast<int>(e >> 8);
        } else {
            int code = 0, length = 0;
            do {
                ++length;
                code = (code << 1) | static_cast<int>(bits_.cache >> 63);
                bits_.Take(1);
            } while (length < 16 && code > maxCode_[length]);
            if (code > maxCode_[length]) {  // no code of the table: the codec makes one up
                damaged_ = true;
                return 0;
            }
            symbol = s_.table.symbols[firstIndex_[length] + code];
        }
        if (symbol == 0) return 0;
        if (symbol == 16) return 32768;
        if (symbol > 16) {  // a difference no table of the codec's holds
            damaged_ = true;
            return 0;
        }
        const int r = static_cast<int>(bits_.cache >> (64 - symbol));
        bits_.Take(symbol);
        return Extend(r, symbol);
    }

    template <int kPredictor>
    static int Predict(int ra, int rb, int rc) {
        if constexpr (kPredictor == 1) return ra;
        else if constexpr (kPredictor == 2) return rb;
        else if constexpr (kPredictor == 3) return rc;
        else if constexpr (kPredictor == 4) return ra + rb - rc;
        else if constexpr (kPredictor == 5) return ra + ((rb - rc) >> 1);
        else if constexpr (kPredictor == 6) return rb + ((ra - rc) >> 1);
        else return (ra + rb) >> 1;
    }

    // The first row predicts from the left, its first sample from half the range; every other
    // row's first sample from the one above. Samples are reconstructed modulo 2^16 as the codec
    // has them; one beyond the precision is left to the codec, whose libraries of 8 and 12 bits
    // would cut it.
    template <int kPredictor>
    bool Rows(std::uint16_t* out) {
        const int width = s_.width;
        unsigned seen = 0;
        int ra = 1 << (s_.precision - 1);
        for (int x = 0; x < width; ++x) {
            if (bits_.valid < 32) bits_.Fill();
            ra = (ra + Difference()) & 0xFFFF;
            seen |= static_cast<unsigned>(ra);
            out[x] = static_cast<std::uint16_t>(ra);
        }
        if (!RowHolds(seen)) return false;
        for (int y = 1; y < s_.height; ++y) {
            const std::uint16_t* prev = out + static_cast<std::size_t>(y - 1) * width;
            std::uint16_t* cur = out + static_cast<std::size_t>(y) * width;
            if (bits_.valid < 32) bits_.Fill();
            ra = (prev[0] + Difference()) & 0xFFFF;
            seen = static_cast<unsigned>(ra);
            cur[0] = static_cast<std::uint16_t>(ra);
            int rb = prev[0];
            for (int x = 1; x < width; ++x) {
                const int rc = rb;
                rb = prev[x];
                if (bits_.valid < 32) bits_.Fill();
                ra = (Predict<kPredictor>(ra, rb, rc) + Difference()) & 0xFFFF;
                seen |= static_cast<unsigned>(ra);
                cur[x] = static_cast<std::uint16_t>(ra);
            }
            if (!RowHolds(seen)) return false;
        }
        return bits_.Finished();
    }

    bool RowHolds(unsigned seen) const {
        return !damaged_ && !bits_.Overrun() && (seen >> s_.precision) == 0;
    }

    const Stream& s_;
    BitReader bits_;
    bool damaged_ = false;
    std::uint32_t look_[1 << kLookBits] = {};
    int maxCode_[17] = {};
    int firstIndex_[17] = {};
};

}  // namespace
}  // namespace lossless_jpeg

bool DecodeJpegLosslessGrey(const std::uint8_t* data, std::size_t size, int width, int height, int sampleBytes,
                            std::uint16_t* out, int* precision) {
    using namespace lossless_jpeg;
    Stream s;
    if (!data || !ReadMarkers(data, size, &s) || s.width != width || s.height != height) return false;
    // The codec writes samples of more than 8 bits as words and others as bytes, whatever the
    // data set's frames hold.
    if ((s.precision > 8) != (sampleBytes == 2)) return false;
    if (precision) *precision = s.precision;
    return ScanDecoder(s, data + s.scan, data + size).Decode(out);
}

}  // namespace dicom
