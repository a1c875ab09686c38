#pragma once
// Small files of the program's own kinds, built in the tests.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/spool_format.h"

namespace fixtures {

// The bytes as one gzip member.
inline std::string Gzip(const std::string& plain) {
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&s, static_cast<uLong>(plain.size())) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Bytes that do not compress, so that gzip variants stay longer than the 64-byte probe.
inline std::string Noise(std::size_t count, std::uint32_t seed = 12345) {
    std::string b(count, '\0');
    for (char& c : b) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return b;
}

inline void PutU16LE(std::string& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// A STOE file: the 64-byte header with width and height, 16-bit pixels, then the trailer
// length (big endian) and the trailer bytes as given.
inline std::string StoeFile(unsigned width, unsigned height, int trailerLength, const std::string& trailer,
                            const char* magic = "STOE") {
    std::string b(64, '\0');
    std::memcpy(&b[2], magic, 4);
    PutU16LE(b, 52, 100);
    PutU16LE(b, 54, 4000);
    PutU16LE(b, 56, 85);
    PutU16LE(b, 60, width);
    PutU16LE(b, 62, height);
    for (unsigned i = 0; i < width * height; ++i) {
        b.push_back(static_cast<char>(i & 0xFF));
        b.push_back(static_cast<char>(i >> 8));
    }
    if (trailerLength >= 0) {
        b.push_back(static_cast<char>((trailerLength >> 8) & 0xFF));
        b.push_back(static_cast<char>(trailerLength & 0xFF));
        b += trailer;
    }
    return b;
}

// One trailer entry: tag, length, data.
inline std::string TrailerEntry(unsigned char tag, const std::string& data) {
    std::string e;
    e.push_back(static_cast<char>(tag));
    e.push_back(static_cast<char>(data.size()));
    return e + data;
}

// A binary PGM with the given header lines and samples.
inline std::string PgmFile(const std::string& magic, int width, int height, int maximum, const std::string& samples) {
    return magic + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n" + std::to_string(maximum) +
           "\n" + samples;
}

// A hand-made TIFF with one strip of zero pixels: byte order, compression, bits, samples per
// pixel, photometric interpretation (-1: tag left out).
inline std::string TiffFile(bool bigEndian, unsigned compression, unsigned bits, unsigned samples, int photometric) {
    struct Entry {
        std::uint16_t tag, type;
        std::vector<std::uint32_t> values;
    };
    const unsigned width = 4, height = 4;
    const std::uint32_t stripBytes = width * height * samples * (bits / 8);
    std::vector<Entry> entries = {
        {256, 3, {width}},
        {257, 3, {height}},
        {258, 3, std::vector<std::uint32_t>(samples, bits)},
        {259, 3, {compression}},
    };
    if (photometric >= 0) entries.push_back({262, 3, {static_cast<std::uint32_t>(photometric)}});
    entries.push_back({273, 4, {0}});  // strip offset, filled below
    entries.push_back({277, 3, {samples}});
    entries.push_back({278, 3, {height}});
    entries.push_back({279, 4, {stripBytes}});

    std::string b;
    auto put16 = [&](std::string& to, std::uint32_t v) {
        if (bigEndian) { to.push_back(char(v >> 8)); to.push_back(char(v)); }
        else { to.push_back(char(v)); to.push_back(char(v >> 8)); }
    };
    auto put32 = [&](std::string& to, std::uint32_t v) {
        if (bigEndian) { put16(to, v >> 16); put16(to, v & 0xFFFF); }
        else { put16(to, v & 0xFFFF); put16(to, v >> 16); }
    };
    b += bigEndian ? "MM" : "II";
    put16(b, 42);
    put32(b, 8);
    const std::uint32_t ifdSize = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    std::string extra;
    const std::uint32_t extraStart = 8 + ifdSize;
    const std::uint32_t bitsArrayBytes = samples > 2 ? samples * 2 : 0;
    const std::uint32_t pixelStart = extraStart + bitsArrayBytes;
    put16(b, static_cast<std::uint32_t>(entries.size()));
    for (Entry& e : entries) {
        if (e.tag == 273) e.values[0] = pixelStart;
        put16(b, e.tag);
        put16(b, e.type);
        put32(b, static_cast<std::uint32_t>(e.values.size()));
        const std::uint32_t bytes = static_cast<std::uint32_t>(e.values.size()) * (e.type == 3 ? 2 : 4);
        std::string value;
        for (std::uint32_t v : e.values) e.type == 3 ? put16(value, v) : put32(value, v);
        if (bytes <= 4) {
            value.resize(4, '\0');
            b += value;
        } else {
            put32(b, extraStart + static_cast<std::uint32_t>(extra.size()));
            extra += value;
        }
    }
    put32(b, 0);
    b += extra;
    b += std::string(stripBytes, '\0');
    return b;
}

// A DICOM/TIFF dual file made of a DICOM file (meta header, explicit little endian, 16-bit grey pixels
// of width x height, as DCMTK writes it): its preamble becomes a little-endian TIFF header whose
// directory, inside the preamble, names the DICOM pixel data as its one strip. Both readers then
// see the same pixels. Empty when the file holds no such pixel data element.
inline std::string DualDicomTiff(std::string part10, unsigned width, unsigned height) {
    const std::uint32_t pixelBytes = width * height * 2;
    std::string element("\xE0\x7F\x10\x00OW\0\0", 8);
    for (int i = 0; i < 4; ++i) element.push_back(static_cast<char>((pixelBytes >> (8 * i)) & 0xFF));
    const std::size_t at = part10.rfind(element);
    if (part10.size() < 132 || part10.compare(128, 4, "DICM") != 0 || at == std::string::npos) return "";
    const std::uint32_t strip = static_cast<std::uint32_t>(at + element.size());
    std::string tiff("II*\0\x08\0\0\0", 8);
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) tiff.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t entries[][3] = {{256, 3, width}, {257, 3, height}, {258, 3, 16},     {259, 3, 1},
                                        {262, 3, 1},     {273, 4, strip},  {277, 3, 1},      {278, 3, height},
                                        {279, 4, pixelBytes}};
    put(static_cast<std::uint32_t>(std::size(entries)), 2);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(1, 4);
        put(e[2], 4);  // a SHORT value sits in the first two bytes, little endian
    }
    put(0, 4);
    if (tiff.size() > 128) return "";
    part10.replace(0, tiff.size(), tiff);
    return part10;
}

// The bytes, padded with zeros to at least size. Copied into zeros rather than grown: GCC 12 at
// -O3 sees the growing of a text passed on as a copy past its object (-Warray-bounds,
// -Wstringop-overflow) where there is none.
inline std::string Padded(const std::string& bytes, std::size_t size = 200) {
    std::string padded(std::max(bytes.size(), size), '\0');
    std::copy(bytes.begin(), bytes.end(), padded.begin());
    return padded;
}

// A print-capture file: the spool header ("PRF" grey, "PRC" colour, "PRW" being written) and
// the rows as given.
inline std::string SpoolFile(const char* magic, int width, int rows, int bits, const std::string& pixels) {
    document::SpoolFileHeader header;
    std::memcpy(header.magic, magic, 3);
    header.imageWidth = static_cast<std::uint16_t>(width);
    header.imageRows = static_cast<std::uint16_t>(rows);
    header.pixelBytes = document::SpoolRowBytes(bits, width) * static_cast<std::uint32_t>(rows);
    unsigned char bytes[document::kSpoolHeaderSize];
    document::EncodeSpoolFileHeader(header, bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes) + pixels;
}

}  // namespace fixtures
