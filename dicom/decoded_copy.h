#pragma once
// A DICOM file in Explicit VR Little Endian, its pixel data decoded by DCMTK's codecs: what a
// peer or a medium that takes no compressed syntax gets of a compressed file.
#include <string>

namespace dicom {

// Writes the copy (whole or not at all; the target may be the source). False when the file
// cannot be read, its pixel data not decoded (no codec for its syntax) or the copy not written.
// utf8Texts: the copy's texts in UTF-8 (TextsToUtf8) and the patient's name without trailing
// empty components (PersonNameTrimmed), for a medium whose index compares a patient's name byte
// for byte.
bool WriteDecodedDicomCopy(const std::string& source, const std::string& target, bool utf8Texts = false);

}  // namespace dicom
