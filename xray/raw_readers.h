#pragma once
// Readers of 16-bit raw X-ray files that show the image without processing: the STOE plate
// scanner's file (plain or gzip) and the uncompressed 16-bit grey TIFF. Each returns 0 when
// the record holds the image, else a code; every failure leaves a protocol line.
#include "document/image_record.h"

namespace xray {

inline constexpr int kRawReaderMemoryCheck = -1000;
inline constexpr int kRawReaderCannotOpen = -2030;
inline constexpr int kRawReaderWrongKind = -2061;
inline constexpr int kRawReaderHeaderUnreadable = -2100;
inline constexpr int kRawReaderDataShort = -2110;
inline constexpr int kRawReaderNoMemory = -3020;

// A STOE file: window from the header or the loaded organ program, the patient block, the
// exposure time from the file name, the acquisition keys in kModeXray and kModeManualXray, and the
// organ program's orientation. 0; -2030, -2100, -2061, -2110, -1000, -3020 or the imaging
// layer's code.
int LoadStoeImage(const char* path, ImageRecord* record);

// An uncompressed 16-bit grey TIFF with one sample per pixel. 0; -2030, -2100 (also a gzip
// file), -2061, -2110 (a row that cannot be read), -1000, -3020 or the imaging layer's code.
int LoadTiff16Image(const char* path, ImageRecord* record);

// The organ program's orientation (DREH: bits 0-1 quarter turns clockwise, bits 2-3 value 1
// mirror top to bottom, 2 left to right) when an organ program is loaded; then the turned image
// counts as unturned: angle, mirror flags and their keys 0, DREH 0. OrganLoaded is the
// caller's.
void ApplyOrganOrientation(ImageRecord* record);

// The ImageTimeStamp seconds of a STOE file name "MMDDhhmm.YYs": month, day, hour and minute
// from characters 1 to 8, the year from 10 and 11, the second from 12; missing or non-digit
// characters count as 0, and a time before the start of the year as 0.
unsigned long StoeNameSeconds(const char* name, int* year);

}  // namespace xray
