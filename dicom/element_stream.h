#pragma once
// DICOM data elements in explicit VR little endian onto an open binary stream, and their
// encoded sizes, so that a writer can put each group's exact length in front of the group.
// Nothing here knows an attribute: tags, VRs, values and their order come from the caller.
#include <cstdint>
#include <cstdio>

namespace dicom {

// Group, element, the first two characters of the VR, for "OB", "OW", "SQ" and "UN" two zero
// bytes and a 32-bit length, otherwise a 16-bit length (truncated); the length rounded up to
// even, the value bytes, and one zero byte after a value of odd length. The value may be null
// when the length is 0. 1 when every part was written; 0 for a null stream or a failed write
// (the stream then holds what was written before).
int WriteDicomElement(std::FILE* stream, std::uint16_t group, std::uint16_t element, const char* vr,
                      std::uint32_t length, const void* value);

// Group, element, "SQ", two zero bytes, a 32-bit length. 0 and 0xFFFFFFFF (undefined length)
// stay as given, any other odd length is rounded up. 1 / 0 as above.
int WriteDicomSequenceHeader(std::FILE* stream, std::uint16_t group, std::uint16_t element, std::uint32_t length);

// Item (FFFE,E000), item delimitation (FFFE,E00D) and sequence delimitation (FFFE,E0DD):
// group, element, 32-bit length (rounded as for the sequence header), no VR. 1 / 0.
int WriteDicomItemHeader(std::FILE* stream, std::uint16_t group, std::uint16_t element, std::uint32_t length);

// The encoded size of an element with a 16-bit length field: the length rounded up to even,
// plus 8. Callers add 4 for the long-form VRs.
int DicomElementSize(int length);

}  // namespace dicom
