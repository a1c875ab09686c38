#pragma once
// The program's own small image formats that the document loads itself: PGM (plain or gzip)
// and print-capture files (the print server's spool files, plain or gzip); the patient data at
// the end of a STOE plate-scanner file; and the pixel size of an image from its resolution.
#include <cstddef>

#include "imaging/image.h"

namespace document {

// Return codes of the two loaders; any other negative value is the imaging layer's code for a
// failed image creation.
inline constexpr int kLoadCannotOpen = -2030;
inline constexpr int kLoadHeaderShort = -2100;
inline constexpr int kLoadWrongKind = -2061;  // also a print-capture file still being written
inline constexpr int kLoadDataShort = -2110;  // the file is shorter than its pixel data
inline constexpr int kLoadNoMemory = -3020;
inline constexpr int kLoadPositionLost = -1;

// STOE file: a 64-byte little-endian header, width x height 16-bit pixels, then the patient
// trailer: its length n (2 bytes, most significant first) and n bytes (one leading byte, then
// entries of a tag byte, a length byte and that many data bytes).
inline constexpr int kStoeHeaderSize = 64;
inline constexpr int kStoeMagicOffset = 2;  // "STOE"
inline constexpr int kStoeWindowMinimumOffset = 52;
inline constexpr int kStoeWindowMaximumOffset = 54;
inline constexpr int kStoePixelSizeOffset = 56;  // micrometres
inline constexpr int kStoeWidthOffset = 60;
inline constexpr int kStoeHeightOffset = 62;
inline constexpr unsigned char kStoeTagFirstName = 0x85;
inline constexpr unsigned char kStoeTagSurname = 0x87;
inline constexpr unsigned char kStoeTagBirthDate = 0x88;  // day (2), month (2), year (4)

// Destination sizes of the birth date parts of ReadStoePatientTrailer.
inline constexpr std::size_t kStoeDayMonthSize = 3;
inline constexpr std::size_t kStoeYearSize = 5;

// The items of a STOE patient block: block holds the first `available` bytes of a block of
// `length` bytes. Items start at the block's second byte, at most three, each only while its
// start lies below length - 2; an unknown tag, or an item reaching past the bytes there are,
// ends the reading. Each pointer (null when absent) points into block.
struct StoePatientItems {
    const unsigned char* firstName = nullptr;
    int firstNameLength = 0;
    const unsigned char* surname = nullptr;
    int surnameLength = 0;
    const unsigned char* birthDate = nullptr;  // day (2), month (2), year (4)
    int birthDateLength = 0;
};
void ParseStoePatientBlock(const unsigned char* block, int length, int available, StoePatientItems* items);

// The patient trailer of a plain or gzip STOE file, without holding the pixel data: the names
// (OEM code page, in capitals), and the birth day, month (kStoeDayMonthSize bytes each) and
// year (kStoeYearSize bytes). Unless VeterinaryVersion is on, an empty name reads "???", a day
// or month of 0 "00" and a year of 0 "0000". The outputs are always terminated; names are cut
// to their sizes. 1 when all three entries were found, else 0.
int ReadStoePatientTrailer(const char* path, char* firstName, std::size_t firstNameSize, char* surname,
                           std::size_t surnameSize, char* birthDay, char* birthMonth, char* birthYear);

// A PGM file ("P5" or "P2" with exactly three header lines and no comments; samples are binary
// in both, one byte each when the largest value is 255, else two of which the second is taken)
// as an 8-bit grey image. 0 and the new image in *image, or a negative code (*image untouched).
int LoadPgmImage(const char* path, imaging::ImageHandle* image);

// A print-capture file as an 8-bit grey ("PRF") or 24-bit ("PRC") image. The image *image held
// is released first. A file still marked "PRW" is refused with message 11250. 0 and the new
// image in *image, or a negative code (*image 0).
int LoadPrintCaptureImage(const char* path, imaging::ImageHandle* image);

// Micrometres per pixel from the image's horizontal resolution; 0 when unknown.
double GetImagePixelSizeUm(imaging::ImageHandle image);

}  // namespace document
