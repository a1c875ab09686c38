#pragma once
// The byte reading the decoders of our own share: JPEG and JPEG-LS streams store their segments'
// fields as big-endian words, and both take coded bits eight bytes at a time wherever no 0xFF
// byte (stuffing, a marker: each decoder's own rules) lies among them.
#include <cstdint>
#include <cstring>

namespace dicom::jpeg_bytes {

inline int Word(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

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
