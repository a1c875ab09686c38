#pragma once
// DICOM files come into the program through one loader, also when gzip-packed.
#include <string>

class DcmFileFormat;

namespace document {

// Loads a file the way every DICOM reader of the program does: any transfer syntax, without
// group lengths, values longer than 4096 bytes left in the file until used; a gzip-packed file
// inflated within the bounds real images have.
bool LoadDicomFileFormat(DcmFileFormat* file, const std::string& nativePath);

}  // namespace document
