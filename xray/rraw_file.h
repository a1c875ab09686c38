#pragma once
// The RRAW file: the program's own file of finished 16-bit X-ray images. A 64-byte header, the
// pixels row after row from the top, then the image's suffix block, which the writer's callers
// append. The compressed variant is the whole file as one gzip stream.
#include <cstdint>
#include <vector>

#include "document/image_record.h"

namespace xray {

inline constexpr int kRrawHeaderSize = 64;

// Result codes of the writer and the reader.
inline constexpr int kRrawNoRawData = -1;
inline constexpr int kRrawMemoryCheck = -1000;
inline constexpr int kRrawCannotOpen = -2030;
inline constexpr int kRrawCannotCreate = -2031;
inline constexpr int kRrawWrongKind = -2061;
inline constexpr int kRrawWriteFailed = -2072;
inline constexpr int kRrawHeaderUnreadable = -2100;
inline constexpr int kRrawDataShort = -2110;
inline constexpr int kRrawNoMemory = -3020;

// The header fields; everything else is zero. Little-endian: 0xF5 0x05 "RRAW" at 0, window
// minimum and maximum (low 16 bits) at 52 and 54, width and height at 60 and 62.
struct RrawHeader {
    std::uint16_t windowMinimum = 0;
    std::uint16_t windowMaximum = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
void EncodeRrawHeader(const RrawHeader& header, unsigned char* bytes);
// False when bytes 2 to 5 are not "RRAW" (the first two bytes are not looked at).
bool DecodeRrawHeader(const unsigned char* bytes, RrawHeader* header);

// Rule F: the record's field image is what is stored and shown (field flag, ShutterActive,
// not kModeXrayService, and not the X-ray acquisition modes with kSubModeCrStations or
// kSubModeHandedOverRaw).
bool UsesFieldImage(const ImageRecord* record);

// Writes header and pixels: the working buffer at the working size with the working flag or
// under rule F, else the raw buffer at the record's size. The file is written beside the
// target and put in its place only when complete, so a failure leaves an existing file as it
// was. 0; -1 no raw buffer ("No raw data."); -2031 cannot be created; -2072 a write failed or
// the size does not fit the header (message with code 12103 or 12104).
int WriteRrawFile(const char* path, ImageRecord* record, int working);

// Reads an RRAW file (plain or gzip) into the record and shows it: the collimation field only
// when the field flag and ShutterActive are on (not in kModeXrayService), the whole image
// otherwise. The caller has read the suffix keys already. 0; -2030, -2100, -2061, -2110,
// -1000, -3020, or the imaging layer's code. Every failure leaves a protocol line.
// inflated: a gzip file's whole inflated data when the caller has it already (ReadSuffixBlock
// leaves it), so that the file is inflated once; empty or nullptr: the file is read.
int LoadRrawImage(const char* path, ImageRecord* record, const std::vector<unsigned char>* inflated = nullptr);

}  // namespace xray
