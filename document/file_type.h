#pragma once
// The kinds of image file the program tells apart before it opens one: its own formats (STOE
// and RRAW raw files, PGM, print-capture files, collections, 16-bit TIFF), their gzip
// variants, DICOM, and files of the imaging library that carry a suffix block. The code
// chooses the loader.
namespace document {

using ImageFileType = int;

inline constexpr ImageFileType kFileTypeNone = -1;  // also unreadable or shorter than 64 bytes
inline constexpr ImageFileType kFileTypeStoe = 1;
inline constexpr ImageFileType kFileTypeRraw = 2;
inline constexpr ImageFileType kFileTypeDicom = 3;       // DICOM or ACR-NEMA
inline constexpr ImageFileType kFileTypeWithSuffix = 4;  // any other file with a suffix block
inline constexpr ImageFileType kFileTypeGzipStoe = 5;
inline constexpr ImageFileType kFileTypeGzipRraw = 6;
// Gzip DICOM: read by the DICOM loader, but never reported here (gzip content with "DICM"
// behind its preamble is kFileTypeDicom).
inline constexpr ImageFileType kFileTypeGzipDicom = 7;
inline constexpr ImageFileType kFileTypeTiff = 8;  // not an uncompressed 16-bit grey image
inline constexpr ImageFileType kFileTypePgm = 9;
inline constexpr ImageFileType kFileTypeGzipPgm = 10;
inline constexpr ImageFileType kFileTypeGzipTiff = 11;  // little-endian only
inline constexpr ImageFileType kFileTypePrintCapture = 12;
inline constexpr ImageFileType kFileTypeGzipPrintCapture = 13;
inline constexpr ImageFileType kFileTypeDermaCollection = 15;
inline constexpr ImageFileType kFileTypeGzipDermaCollection = 16;
inline constexpr ImageFileType kFileTypeDicomCollection = 17;
inline constexpr ImageFileType kFileTypeGzipDicomCollection = 18;
inline constexpr ImageFileType kFileTypeTiff16 = 19;  // uncompressed 16-bit grey TIFF

// Bytes the magic tests look at.
inline constexpr int kFileTypeProbeSize = 64;

// The kind of the file. Tests in this order, the first match deciding: the raw-file magics,
// TIFF (libtiff opens it), the other magics, the gzip magics on the first 64 inflated bytes
// (a little-endian TIFF head whose first directory lies whole inside the data first, so a DICOM
// file with a TIFF header in its preamble is a TIFF compressed as it is plain; other content
// with "DICM" behind its 128-byte preamble is DICOM), DICOM as DCMTK reads it ("DICM" behind the
// 128-byte preamble, a meta header without the preamble, or a data set without meta header that
// begins with no other format's magic, at a group from 0002 to 0028, and whose first elements
// lie inside the first 4 KB in ascending order, only the last of them running on), a suffix block. Opens the file once and
// decides from its first 4 KB, reading beyond them only for a TIFF directory, a gzip file's
// inflated bytes up to its TIFF directory, or the suffix block at its end. Never reports to the
// user; keeps all its state local, so worker threads may call it too.
ImageFileType DetectImageFileType(const char* path);

// The plain file's head is DICOM by the rule above, whatever else it may be too (a DICOM file
// with a TIFF header in its preamble is): what the DICOM library is given to read.
bool LooksLikeDicomFile(const char* path);

}  // namespace document
