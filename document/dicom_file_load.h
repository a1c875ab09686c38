#pragma once
// DICOM files come into the program through one loader, also when gzip-packed.
#include <string>

class DcmFileFormat;

namespace document {

// Loads a file the way every DICOM reader of the program does: any transfer syntax, without
// group lengths, values longer than 4096 bytes left in the file until used; a gzip-packed file
// inflated within the bounds real images have. A plain file whose head is no DICOM by the kind
// detection's rule is not parsed at all; the library reports failures only, never warnings.
bool LoadDicomFileFormat(DcmFileFormat* file, const std::string& nativePath);

// What the start of a file tells besides: 1 when "DICM" follows the 128-byte preamble of the
// (inflated) data, 0 when not, -1 when the file cannot be opened; whether it is gzip-packed.
struct DicomFileStart {
    int part10Marker = -1;
    bool packed = false;
};

// The same load, and the start of the file besides, read through one opening of a plain file
// (a packed one is read as above).
bool LoadDicomFileFormat(DcmFileFormat* file, const std::string& nativePath, DicomFileStart* start);

}  // namespace document
