#pragma once
// A DICOM file in Explicit VR Little Endian, its pixel data decoded by DCMTK's codecs: what a
// peer or a medium that takes no compressed syntax gets of a compressed file.
#include <string>

namespace dicom {

// Writes the copy (whole or not at all; the target may be the source). False when the file
// cannot be read, its pixel data not decoded (no codec for its syntax) or the copy not written.
bool WriteDecodedDicomCopy(const std::string& source, const std::string& target);

}  // namespace dicom
