#pragma once
// The byte reading the decoders of our own share: JPEG and JPEG-LS streams frame their marker
// segments alike and store their fields as big-endian words, and both decoders take coded bits
// eight bytes at a time wherever no 0xFF byte (stuffing, a marker: each decoder's own rules) lies
// among them.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dicom::jpeg_bytes {

inline int Word(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

// A marker segment: its marker, its body (after the length) of `size` bytes, and where the next
// segment starts.
struct Segment {
    int marker = 0;
    const std::uint8_t* body = nullptr;
    std::size_t size = 0, next = 0;
};

// The segment at d[pos] of a stream of `size` bytes; false where no marker starts there or its
// length does not fit in the stream.
inline bool ReadSegment(const std::uint8_t* d, std::size_t size, std::size_t pos, Segment* s) {
    if (pos + 4 > size || d[pos] != 0xFF) return false;
    const std::size_t length = static_cast<std::size_t>(Word(d + pos + 2));
    if (length < 2 || length > size - pos - 2) return false;
    s->marker = d[pos + 1];
    s->body = d + pos + 4;
    s->size = length - 2;
    s->next = pos + 2 + length;
    return true;
}

// The whole bytes at *p that fit below the `valid` bits of the cache (from the top) put there and
// passed, where none of the eight bytes at *p is 0xFF; false, all left as it was, where one is.
// Eight bytes must be there to read.
inline bool FillPlainBytes(const std::uint8_t** p, std::uint64_t* cache, int* valid) {
    std::uint64_t w;
    std::memcpy(&w, *p, 8);
    w = __builtin_bswap64(w);
    const std::uint64_t t = ~w;
    if (((t - 0x0101010101010101ull) & ~t & 0x8080808080808080ull) != 0) return false;
    const int bytes = (64 - *valid) >> 3;
    *cache |= (w >> (64 - 8 * bytes)) << (64 - *valid - 8 * bytes);
    *valid += 8 * bytes;
    *p += bytes;
    return true;
}

}  // namespace dicom::jpeg_bytes
