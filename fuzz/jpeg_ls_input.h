#pragma once
// The JPEG-LS harness's input: a data set's shape in eight bytes, then its compressed fragments,
// each as a little-endian 16-bit length and its bytes (the last one takes what is left).
//   0: bits stored, 1: bit 0 signed, bit 1 bytes allocated (else words), 2-3: columns,
//   4-5: rows, 6: frames, 7: unused
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct JpegLsInput {
    int bits = 12;
    bool isSigned = false;
    bool bytes = false;
    int columns = 0, rows = 0, frames = 1;
    std::vector<std::vector<std::uint8_t>> fragments;
};

inline bool ReadJpegLsInput(const std::uint8_t* data, std::size_t size, JpegLsInput* in) {
    if (size < 8) return false;
    in->bits = data[0];
    in->isSigned = data[1] & 1;
    in->bytes = data[1] & 2;
    in->columns = data[2] | data[3] << 8;
    in->rows = data[4] | data[5] << 8;
    in->frames = data[6];
    in->fragments.clear();
    std::size_t pos = 8;
    while (pos < size) {
        std::size_t length = size - pos;
        if (length >= 2) {
            length = std::min<std::size_t>(data[pos] | data[pos + 1] << 8, length - 2);
            pos += 2;
        }
        in->fragments.emplace_back(data + pos, data + pos + length);
        pos += length;
    }
    return true;
}

inline std::string WriteJpegLsInput(const JpegLsInput& in) {
    std::string b(8, '\0');
    b[0] = static_cast<char>(in.bits);
    b[1] = static_cast<char>((in.isSigned ? 1 : 0) | (in.bytes ? 2 : 0));
    b[2] = static_cast<char>(in.columns);
    b[3] = static_cast<char>(in.columns >> 8);
    b[4] = static_cast<char>(in.rows);
    b[5] = static_cast<char>(in.rows >> 8);
    b[6] = static_cast<char>(in.frames);
    for (const std::vector<std::uint8_t>& fragment : in.fragments) {
        b.push_back(static_cast<char>(fragment.size()));
        b.push_back(static_cast<char>(fragment.size() >> 8));
        b.append(fragment.begin(), fragment.end());
    }
    return b;
}

}  // namespace fuzz
