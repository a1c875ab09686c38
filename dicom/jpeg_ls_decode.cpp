// Lossless JPEG-LS of one grey component, the kind a CR or DR image is stored in. DCMTK's codec
// spends about 37 ns a sample on such a stream, nearly all of a JPEG-LS image's opening; this
// decoder follows the same coding rules in about 0.6 of that time, with the bits read eight bytes
// at a time and each code's order and length worked out without loops. Streams of any other kind
// stay DCMTK's.
//
// A stream this decoder takes must be one the codec takes, decoded to the same samples: the file
// opens the same either way. So it keeps the codec's own rules where a damaged stream meets them
// (a sample out of range wraps at 8, 12 and 16 bits, an error beyond 16 bits is refused, the
// samples must end just before a marker), and refuses, leaving the frame to the codec, wherever
// the codec's answer hangs on more than the stream says.
#include "dicom/jpeg_ls_decode.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "dicom/jpeg_stream_bytes.h"

namespace dicom {
namespace {

// The run lengths' orders, by run index.
constexpr int kRunOrder[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                               4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};

constexpr int kDefaultReset = 64;
// The codec refuses a regular sample whose error is larger than 16 bits hold: its mapped error
// from this on.
constexpr int kMappedErrorLimit = 2 * 65535 + 1;
// The codec looks short codes of an order up in a table of 16 orders, and a damaged stream can
// raise the order past it; a run interruption's order is not looked up, but past this its codes'
// values no longer fit in the codec's integers.
constexpr int kRegularOrderLimit = 16;
constexpr int kInterruptionOrderLimit = 24;
// A run interruption's mapped error no lossless stream of 16 bits can carry.
constexpr int kInterruptionErrorBound = 1 << 18;

struct Stream {
    int width = 0, height = 0, bits = 0;
    int maxValue = 0, t1 = 0, t2 = 0, t3 = 0, reset = kDefaultReset;
    // The codec's coding of 8, 12 and 16 bits at the default reset wraps a reconstructed sample
    // past the range around it; every other one clamps it.
    bool wraps = false;
    std::size_t scan = 0;  // the first byte of the coded samples
    const char* refusal = nullptr;  // the rule a refused stream broke
};

bool Refuse(Stream* s, const char* rule) {
    s->refusal = rule;
    return false;
}

// The markers up to the scan: one frame of one component, at most the first preset parameters,
// one scan of that component without mapping table, near-lossless error or point transform.
// Comment segments and the colour space segment the codec passes over are passed over; any
// other marker, fill bytes among them, is a stream the codec reads otherwise or refuses.
bool ReadMarkers(const std::uint8_t* d, std::size_t size, Stream* s) {
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return Refuse(s, "no start of image");
    std::size_t pos = 2;
    int component = -1;
    bool presets = false;
    int thresholds[3] = {0, 0, 0};
    int maxValue = 0, reset = 0;
    for (;;) {
        jpeg_bytes::Segment segment;
        if (!jpeg_bytes::ReadSegment(d, size, pos, &segment)) return Refuse(s, "a marker segment cut or fill bytes");
        const int marker = segment.marker;
        const std::uint8_t* body = segment.body;
        const std::size_t n = segment.size;
        if (marker == 0xF7) {  // start of a JPEG-LS frame
            if (component >= 0 || n != 9 || body[5] != 1) return Refuse(s, "a frame of other than one component");
            s->bits = body[0];
            s->height = jpeg_bytes::Word(body + 1);
            s->width = jpeg_bytes::Word(body + 3);
            component = body[6];
        } else if (marker == 0xF8) {  // preset coding parameters
            if (presets || n != 11 || body[0] != 1) return Refuse(s, "preset parameters other than one set of coding parameters");
            presets = true;
            maxValue = jpeg_bytes::Word(body + 1);
            for (int i = 0; i < 3; ++i) thresholds[i] = jpeg_bytes::Word(body + 3 + 2 * i);
            reset = jpeg_bytes::Word(body + 9);
        } else if (marker == 0xDA) {  // start of scan
            if (component < 0 || n != 6 || body[0] != 1 || body[1] != component) return Refuse(s, "a scan of another component");
            if (body[2] != 0 || body[3] != 0 || body[4] != 0 || (body[5] & 0x0F) != 0)
                return Refuse(s, "a near-lossless scan, a mapping table or a point transform");
            s->scan = segment.next;
            break;
        } else if (marker != 0xFE && marker != 0xE7) {
            return Refuse(s, "a marker the codec reads otherwise");
        }
        pos = segment.next;
    }
    if (s->bits < 8 || s->bits > 16 || s->width < 1 || s->height < 1) return Refuse(s, "a depth outside 8 to 16 bits or an empty frame");
    s->maxValue = (1 << s->bits) - 1;
    if (maxValue != 0 && maxValue != s->maxValue) return Refuse(s, "a stated largest value other than the depth's");
    // The codec codes a stated reset other than the default with the stated maximum, whatever
    // the depth says.
    if (reset != 0 && reset != kDefaultReset && maxValue != s->maxValue)
        return Refuse(s, "a stated reset without the depth's largest value");
    s->reset = reset == 0 ? kDefaultReset : reset;
    if (s->reset < 3 || s->reset > 255) return Refuse(s, "a reset outside 3 to 255");
    s->wraps = s->reset == kDefaultReset && (s->bits == 8 || s->bits == 12 || s->bits == 16);
    // The default thresholds of a lossless stream of at least 8 bits.
    const int factor = (std::min(s->maxValue, 4095) + 128) >> 8;
    s->t1 = std::clamp(factor * (3 - 2) + 2, 1, s->maxValue);
    s->t2 = std::clamp(factor * (7 - 3) + 3, s->t1, s->maxValue);
    s->t3 = std::clamp(factor * (21 - 4) + 4, s->t2, s->maxValue);
    if (thresholds[0] == 0 && thresholds[1] == 0 && thresholds[2] == 0) return true;
    // Stated thresholds: all three, in their order, or the stream is left to DCMTK.
    if (thresholds[0] < 1 || thresholds[0] > thresholds[1] || thresholds[1] > thresholds[2] ||
        thresholds[2] > s->maxValue)
        return Refuse(s, "stated thresholds out of their order");
    s->t1 = thresholds[0];
    s->t2 = thresholds[1];
    s->t3 = thresholds[2];
    return true;
}

// The coded bits, most significant first, with the bit stuffed after every 0xFF byte taken out.
// A marker ends them; past the end, zero bits are fed and counted.
class BitReader {
public:
    BitReader(const std::uint8_t* begin, const std::uint8_t* end) : p_(begin), end_(end) {}

    // At least 57 bits in the cache.
    [[gnu::noinline]] void Fill() {
        while (valid_ <= 56) {
            if (!afterFF_ && end_ - p_ > 8 && jpeg_bytes::FillPlainBytes(&p_, &cache_, &valid_)) continue;
            if (p_ >= end_) {
                padded_ += 64 - valid_;
                valid_ = 64;
                return;
            }
            const std::uint64_t b = *p_;
            if (afterFF_) {
                cache_ |= b << (57 - valid_);
                valid_ += 7;
                afterFF_ = false;
                ++p_;
                continue;
            }
            if (b == 0xFF) {
                if (end_ - p_ < 2 || (p_[1] & 0x80)) {
                    end_ = p_;
                    marked_ = true;
                    continue;
                }
                afterFF_ = true;
            }
            cache_ |= b << (56 - valid_);
            valid_ += 8;
            ++p_;
        }
    }

    int Bits(int n) {  // n <= 32
        if (n == 0) return 0;
        if (valid_ < n) Fill();
        const int v = static_cast<int>(cache_ >> (64 - n));
        cache_ <<= n;
        valid_ -= n;
        return v;
    }

    int Bit() {
        if (valid_ < 1) Fill();
        const int v = static_cast<int>(cache_ >> 63);
        cache_ <<= 1;
        valid_ -= 1;
        return v;
    }

    // A Golomb code of order k whose unary part runs to at most `prefix` zeros: that many is the
    // escape, followed by the value less one in `escapeBits` bits. -1 for a longer unary part.
    [[gnu::always_inline]] int Golomb(int k, int prefix, int escapeBits) {
        if (valid_ < 32) Fill();
        if (cache_ != 0) {
            const int zeros = std::countl_zero(cache_);
            if (zeros < prefix && zeros + 1 + k <= valid_) {
                const std::uint64_t rest = (cache_ << zeros) << 1;
                const int v = (zeros << k) | static_cast<int>((rest >> 1) >> (63 - k));
                cache_ = rest << k;
                valid_ -= zeros + 1 + k;
                return v;
            }
        }
        return LongGolomb(k, prefix, escapeBits);
    }

    // The same, where the code's bits are not all in the cache or its unary part is long.
    [[gnu::noinline]] int LongGolomb(int k, int prefix, int escapeBits) {
        int zeros = 0;
        for (;;) {
            if (valid_ < 57) Fill();
            if (cache_ == 0) {
                zeros += valid_;
                valid_ = 0;
                if (zeros > prefix) return -1;
                continue;
            }
            const int z = std::countl_zero(cache_);
            zeros += z;
            cache_ = (cache_ << z) << 1;
            valid_ -= z + 1;
            break;
        }
        if (zeros > prefix) return -1;
        if (zeros == prefix) return Bits(escapeBits) + 1;
        return (zeros << k) + Bits(k);
    }

    // True when the samples ended as the codec requires of a whole stream and as it decides from
    // the stream alone: they took no bit past the coded ones, the coded bits end at a marker, and
    // what the samples left of them, all zero, lies in their last byte. The codec has then read
    // that byte and stands at the marker, where it takes the stream. Where more is left, it may
    // or may not have read the rest, as its reading ran; that is the codec's to decide.
    bool Finished() {
        Fill();
        if (p_ < end_ || !marked_ || padded_ > valid_) return false;
        return valid_ - padded_ < 8 && cache_ == 0;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint64_t cache_ = 0;  // the next bits, from the top; below valid_ all zero
    int valid_ = 0;
    bool afterFF_ = false;
    bool marked_ = false;  // the coded bits end at a marker, not at the stream's end
    std::int64_t padded_ = 0;
};

struct RegularContext {
    int a, b, c, n;
};

struct RunContext {
    int a, n, nn;
};

// The smallest k with n << k >= a.
inline int GolombOrder(int n, int a) {
    const int k = std::max(0, static_cast<int>(std::bit_width(static_cast<unsigned>(a)) -
                                               std::bit_width(static_cast<unsigned>(n))));
    return k + ((static_cast<std::int64_t>(n) << k) < a);
}

template <bool kWraps>
class ScanDecoder {
public:
    ScanDecoder(const Stream& s, const std::uint8_t* begin, const std::uint8_t* end)
        : s_(s), bits_(begin, end), range_(s.maxValue + 1) {
        const int bpp = std::max(2, static_cast<int>(std::bit_width(static_cast<unsigned>(s.maxValue))));
        qbpp_ = bpp;
        limit_ = 2 * (bpp + std::max(8, bpp));
        const int a = std::max(2, (range_ + 32) >> 6);
        for (RegularContext& c : regular_) c = {a, 0, 0, 1};
        run_[0] = run_[1] = {a, 1, 0};
        quantize_.resize(2 * static_cast<std::size_t>(s.maxValue) + 1);
        for (int d = -s.maxValue; d <= s.maxValue; ++d) quantize_[d + s.maxValue] = Quantize(d);
    }

    bool Decode(std::uint16_t* out, const char** refusal) {
        const int width = s_.width;
        std::vector<std::uint16_t> lines(2 * (static_cast<std::size_t>(width) + 2), 0);
        std::uint16_t* prev = lines.data() + 1;
        std::uint16_t* cur = prev + width + 2;
        for (int y = 0; y < s_.height; ++y) {
            cur[-1] = prev[0];
            prev[width] = prev[width - 1];
            if (!Line(prev, cur, out + static_cast<std::size_t>(y) * width)) {
                *refusal = "a coded error or code order beyond what the codec holds";
                return false;
            }
            std::swap(prev, cur);
        }
        if (bits_.Finished()) return true;
        *refusal = "samples that do not end just before a marker";
        return false;
    }

private:
    int Quantize(int d) const {
        if (d <= -s_.t3) return -4;
        if (d <= -s_.t2) return -3;
        if (d <= -s_.t1) return -2;
        if (d < 0) return -1;
        if (d == 0) return 0;
        if (d < s_.t1) return 1;
        if (d < s_.t2) return 2;
        if (d < s_.t3) return 3;
        return 4;
    }

    int Reconstructed(int v) const {
        if constexpr (kWraps) {
            return v & s_.maxValue;
        } else {
            if (v < 0) v += range_;
            else if (v > s_.maxValue) v -= range_;
            return std::clamp(v, 0, s_.maxValue);
        }
    }

    bool Line(const std::uint16_t* prev, std::uint16_t* cur, std::uint16_t* out) {
        const int width = s_.width;
        const std::int8_t* q = quantize_.data() + s_.maxValue;
        int x = 0;
        int rb = prev[-1], rd = prev[0];
        while (x < width) {
            const int ra = cur[x - 1];
            const int rc = rb;
            rb = rd;
            rd = prev[x + 1];
            const int qs = (q[rd - rb] * 9 + q[rb - rc]) * 9 + q[rc - ra];
            if (qs != 0) {
                const int v = Regular(qs, ra, rb, rc);
                if (v < 0) return false;
                cur[x] = static_cast<std::uint16_t>(v);
                out[x] = static_cast<std::uint16_t>(v);
                ++x;
            } else {
                const int taken = Run(prev, cur, out, x);
                if (taken < 0) return false;
                x += taken;
                rb = prev[x - 1];
                rd = prev[x];
            }
        }
        return true;
    }

    [[gnu::always_inline]] int Regular(int qs, int ra, int rb, int rc) {
        const int sign = qs >> 31;
        RegularContext& c = regular_[(qs ^ sign) - sign];
        const int high = std::max(ra, rb), low = std::min(ra, rb);
        int predicted = ra + rb - rc;
        predicted = rc >= high ? low : predicted;
        predicted = rc <= low ? high : predicted;
        predicted = std::clamp(predicted + ((c.c ^ sign) - sign), 0, s_.maxValue);
        const int k = GolombOrder(c.n, c.a);
        if (k >= kRegularOrderLimit) return -1;
        const int mapped = bits_.Golomb(k, limit_ - qbpp_ - 1, qbpp_);
        if (mapped < 0 || mapped >= kMappedErrorLimit) return -1;
        int error = (mapped >> 1) ^ -(mapped & 1);
        error ^= ((2 * c.b + c.n - 1) >> 31) & -static_cast<int>(k == 0);
        Update(c, error);
        return Reconstructed(predicted + ((error ^ sign) - sign));
    }

    [[gnu::always_inline]] void Update(RegularContext& c, int error) const {
        c.a += error < 0 ? -error : error;
        c.b += error;
        if (c.n == s_.reset) {
            c.a >>= 1;
            c.b >>= 1;
            c.n >>= 1;
        }
        ++c.n;
        if (c.b + c.n <= 0) {
            c.b += c.n;
            if (c.b <= -c.n) c.b = -c.n + 1;
            if (c.c > -128) --c.c;
        } else if (c.b > 0) {
            c.b -= c.n;
            if (c.b > 0) c.b = 0;
            if (c.c < 127) ++c.c;
        }
    }

    // A run of the sample left of x, to the line's end or to the sample that breaks it; the
    // samples it covers, -1 for a damaged stream.
    [[gnu::noinline]] int Run(const std::uint16_t* prev, std::uint16_t* cur, std::uint16_t* out, int x) {
        const int ra = cur[x - 1];
        const int left = s_.width - x;
        int count = 0;
        bool ended = false;
        while (bits_.Bit()) {
            const int length = 1 << kRunOrder[runIndex_];
            const int n = std::min(length, left - count);
            count += n;
            if (n == length) runIndex_ = std::min(31, runIndex_ + 1);
            if (count == left) {
                ended = true;
                break;
            }
        }
        if (!ended) count += bits_.Bits(kRunOrder[runIndex_]);
        if (count > left) return -1;
        std::fill(cur + x, cur + x + count, static_cast<std::uint16_t>(ra));
        std::fill(out + x, out + x + count, static_cast<std::uint16_t>(ra));
        if (ended || count == left) return count;
        const int end = x + count;
        const int rb = prev[end];
        const int v = Interruption(ra, rb);
        if (v < 0) return -1;
        cur[end] = static_cast<std::uint16_t>(v);
        out[end] = static_cast<std::uint16_t>(v);
        runIndex_ = std::max(0, runIndex_ - 1);
        return count + 1;
    }

    int Interruption(int ra, int rb) {
        const int type = ra == rb ? 1 : 0;
        RunContext& c = run_[type];
        const int k = GolombOrder(c.n, c.a + (type ? c.n >> 1 : 0));
        if (k > kInterruptionOrderLimit) return -1;
        const int limit = limit_ - kRunOrder[runIndex_] - 1;
        const int mapped = bits_.Golomb(k, limit - qbpp_ - 1, qbpp_);
        if (mapped < 0 || mapped >= kInterruptionErrorBound) return -1;
        const int t = mapped + type;
        const bool map = t & 1;
        const int magnitude = (t + map) >> 1;
        const int error = ((k != 0 || 2 * c.nn >= c.n) == map) ? -magnitude : magnitude;
        if (error < 0) ++c.nn;
        c.a += (mapped + 1 - type) >> 1;
        if (c.n == s_.reset) {
            c.a >>= 1;
            c.n >>= 1;
            c.nn >>= 1;
        }
        ++c.n;
        if (type) return Reconstructed(ra + error);
        return Reconstructed(rb + (rb > ra ? error : -error));
    }

    const Stream& s_;
    BitReader bits_;
    int range_;
    int qbpp_ = 0, limit_ = 0;
    int runIndex_ = 0;
    RegularContext regular_[365];
    RunContext run_[2];
    std::vector<std::int8_t> quantize_;
};

}  // namespace

bool DecodeJpegLsGrey(const std::uint8_t* data, std::size_t size, int width, int height, int sampleBytes,
                      std::uint16_t* out, const char** refusal) {
    Stream s;
    if (!data || !ReadMarkers(data, size, &s)) {
        *refusal = s.refusal ? s.refusal : "no stream";
        return false;
    }
    if (s.width != width || s.height != height) {
        *refusal = "a frame size other than the data set's";
        return false;
    }
    // The codec takes a stream of more than 8 bits for frames of words alone, and of at most 8
    // bits for frames of bytes alone.
    if ((s.bits > 8) != (sampleBytes == 2)) {
        *refusal = "a depth the data set's frames do not hold";
        return false;
    }
    if (s.wraps) return ScanDecoder<true>(s, data + s.scan, data + size).Decode(out, refusal);
    return ScanDecoder<false>(s, data + s.scan, data + size).Decode(out, refusal);
}

bool DecodeJpegLsGrey(const std::uint8_t* data, std::size_t size, int width, int height, int sampleBytes,
                      std::uint16_t* out) {
    const char* refusal = nullptr;
    return DecodeJpegLsGrey(data, size, width, height, sampleBytes, out, &refusal);
}

}  // namespace dicom
