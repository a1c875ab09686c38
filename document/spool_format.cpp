/*
 * Packs the spool header into its 26 little-endian bytes and back, and answers what writer and
 * reader both need: the state a magic announces, the magic that ends a file, the length of a row.
 * Encoder and decoder repeat the same offsets, so a field moved in one must move in the other.
 * Bytes are placed by shifting, which keeps the layout independent of byte order and struct
 * padding.
 */
#include "document/spool_format.h"

#include <cstring>

namespace document {
namespace {

void PutU16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint16_t GetU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t GetU32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

}  // namespace

void EncodeSpoolFileHeader(const SpoolFileHeader& header, unsigned char out[kSpoolHeaderSize]) {
    // Gives the reserved bytes 3 to 5 and 14 to 17 their zeros, since no field below covers them.
    std::memset(out, 0, kSpoolHeaderSize);
    std::memcpy(out, header.magic, 3);
    // The cast keeps the bit pattern, so an x of -2 is stored as FE FF and decodes to -2 again.
    PutU16(out + 6, static_cast<std::uint16_t>(header.x));
    PutU16(out + 8, static_cast<std::uint16_t>(header.y));
    PutU16(out + 10, static_cast<std::uint16_t>(header.printWidth));
    PutU16(out + 12, static_cast<std::uint16_t>(header.printHeight));
    PutU16(out + 18, header.imageWidth);
    PutU16(out + 20, header.imageRows);
    PutU32(out + 22, header.pixelBytes);
}

bool DecodeSpoolFileHeader(const unsigned char* data, std::size_t size, SpoolFileHeader* header) {
    if (!data || !header || size < static_cast<std::size_t>(kSpoolHeaderSize)) return false;
    std::memcpy(header->magic, data, 3);
    header->x = static_cast<std::int16_t>(GetU16(data + 6));
    header->y = static_cast<std::int16_t>(GetU16(data + 8));
    header->printWidth = static_cast<std::int16_t>(GetU16(data + 10));
    header->printHeight = static_cast<std::int16_t>(GetU16(data + 12));
    header->imageWidth = GetU16(data + 18);
    header->imageRows = GetU16(data + 20);
    header->pixelBytes = GetU32(data + 22);
    return true;
}

SpoolMagic SpoolMagicOf(const SpoolFileHeader& header) {
    if (std::memcmp(header.magic, kSpoolMagicWriting, 3) == 0) return SpoolMagic::kWriting;
    if (std::memcmp(header.magic, kSpoolMagicComplete24, 3) == 0) return SpoolMagic::kComplete24;
    if (std::memcmp(header.magic, kSpoolMagicComplete8, 3) == 0) return SpoolMagic::kComplete8;
    return SpoolMagic::kUnknown;
}

const char* CompleteSpoolMagic(int bitsPerPixel) {
    return bitsPerPixel == 24 ? kSpoolMagicComplete24 : kSpoolMagicComplete8;
}

std::uint32_t SpoolRowBytes(int bitsPerPixel, int width) {
    // A negative value would wrap to a huge unsigned size. A valid example is 24 bits at width
    // 100, 3 x 100 = 300 bytes.
    if (bitsPerPixel <= 0 || width <= 0) return 0;
    return static_cast<std::uint32_t>(bitsPerPixel / 8) * static_cast<std::uint32_t>(width);
}

}  // namespace document
