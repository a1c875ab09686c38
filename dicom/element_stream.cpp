/*
 * Puts DICOM headers and values onto a stream, numbers low byte first whatever the host's order.
 * The three writers share small put helpers that report a failed write as false, and their
 * condition chains stop at the first failure, so no later part follows a failed one. Nothing seeks
 * back: a length must be final before its header is written.
 */
#include "dicom/element_stream.h"

#include <cstring>

namespace dicom {
namespace {

// Written as one item, so a partial write counts as failure. A size of 0 gives false too, since
// fwrite then returns 0; empty values must be skipped before the call.
bool StreamPutBytes(std::FILE* f, const void* data, std::size_t size) { return std::fwrite(data, size, 1, f) == 1; }

bool StreamPutU16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    return StreamPutBytes(f, b, 2);
}

bool StreamPutU32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return StreamPutBytes(f, b, 4);
}

bool IsLongFormVr(const char* vr) {
    if (!vr || !vr[0]) return false;
    const char a = vr[0], b = vr[1];
    return (a == 'O' && (b == 'B' || b == 'W')) || (a == 'S' && b == 'Q') || (a == 'U' && b == 'N');
}

std::uint32_t RoundedHeaderLength(std::uint32_t length) {
    // 0xFFFFFFFF is odd: rounding it would wrap to 0 and turn an undefined length into an empty
    // one.
    if (length == 0 || length == 0xFFFFFFFFu) return length;
    return length + (length & 1u);
}

}  // namespace

int WriteDicomElement(std::FILE* stream, std::uint16_t group, std::uint16_t element, const char* vr,
                      std::uint32_t length, const void* value) {
    if (!stream) return 0;
    // A null or empty VR goes out as two spaces, with the 16-bit length.
    char code[2] = {' ', ' '};
    if (vr && vr[0]) {
        code[0] = vr[0];
        code[1] = vr[1];
    }
    const bool longForm = IsLongFormVr(vr);
    const bool pad = (length & 1u) != 0;
    // A value of 5 bytes is announced as 6, then followed by one zero byte.
    const std::uint32_t field = length + (pad ? 1u : 0u);
    if (!StreamPutU16(stream, group) || !StreamPutU16(stream, element) || !StreamPutBytes(stream, code, 2)) return 0;
    if (longForm) {
        static const unsigned char reserved[2] = {0, 0};
        if (!StreamPutBytes(stream, reserved, 2) || !StreamPutU32(stream, field)) return 0;
    } else if (!StreamPutU16(stream, static_cast<std::uint16_t>(field))) {
        return 0;
    }
    if (length > 0 && (!value || !StreamPutBytes(stream, value, length))) return 0;
    if (pad) {
        static const unsigned char zero = 0;
        if (!StreamPutBytes(stream, &zero, 1)) return 0;
    }
    return 1;
}

int WriteDicomSequenceHeader(std::FILE* stream, std::uint16_t group, std::uint16_t element, std::uint32_t length) {
    if (!stream) return 0;
    static const unsigned char sq[4] = {'S', 'Q', 0, 0};
    return StreamPutU16(stream, group) && StreamPutU16(stream, element) && StreamPutBytes(stream, sq, 4) &&
                   StreamPutU32(stream, RoundedHeaderLength(length))
               ? 1
               : 0;
}

int WriteDicomItemHeader(std::FILE* stream, std::uint16_t group, std::uint16_t element, std::uint32_t length) {
    if (!stream) return 0;
    return StreamPutU16(stream, group) && StreamPutU16(stream, element) && StreamPutU32(stream, RoundedHeaderLength(length)) ? 1 : 0;
}

// The 8 is tag 4, VR 2 and length 2: a length of 5 gives 5 + 1 + 8 = 14.
int DicomElementSize(int length) { return length + (length & 1) + 8; }

}  // namespace dicom
