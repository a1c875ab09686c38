#pragma once
// Reading a DICOM file the way every reader of the program does, and the tag readers on a data
// set: what the intake's file and medical information read besides the loaders.
#include <cstdint>
#include <optional>
#include <string>

#include "document/dicom_file_load.h"

class DcmItem;
class DcmTagKey;
class DcmFileFormat;

namespace dicom {

// Tag readers on the top level of a data set. A string attribute, read in the set the data set
// declares, into the text in 1252 through CopyDicomString (or CopyDicomStringOem); false, the text
// left as it was, when absent. A value not valid in its set is read as 1252, and the protocol
// says so.
bool ReadDicomText(DcmItem* ds, const DcmTagKey& tag, char* out, int size);
bool ReadDicomTextOem(DcmItem* ds, const DcmTagKey& tag, char* out, int size);
// The whole value in UTF-8, read as above; none when absent.
std::optional<std::string> ReadDicomTextUtf8(DcmItem* ds, const DcmTagKey& tag);
// An unsigned (or signed) 16-bit value; absent when there is none.
std::uint16_t ReadDicomUint16(DcmItem* ds, const DcmTagKey& tag, std::uint16_t absent = 0);

// The first 132 bytes of the file: 1 when "DICM" follows the 128-byte preamble, 0 when not,
// -1 when the file cannot be opened.
int ReadPart10Marker(const std::string& nativePath);

// The program's one DICOM file loader, below the subsystems that read headers too.
using document::LoadDicomFileFormat;

}  // namespace dicom
