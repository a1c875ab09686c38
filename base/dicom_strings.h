#pragma once
// DICOM string values into the program's fixed-size texts: every DICOM reader takes its
// strings through these two.
#include <string>

namespace kv {

// At most size - 1 characters of source, always terminated at size - 1, then every character
// below code 32 (unsigned) becomes a blank. A null source leaves the destination's text,
// terminated and blanked the same way. The length of the result; 0 for a null destination.
int CopyDicomString(const char* source, char* destination, int size);

// The same, then converted to the OEM code page (German version only). A null source only
// terminates the destination at size - 1.
void CopyDicomStringOem(const char* source, char* destination, int size);

// A person name value as written: empty components at its end are left out ("Doe^" is "Doe").
std::string DicomPersonName(std::string name);

// A surname, first name or ID typed or sent, as one component of one value: its own delimiters
// would split the value (a backslash: a second value), give a name a second form ("=") or a
// further component ("^"), and a control character has no place in it. Each becomes the nearest
// character that splits nothing and that every character set holds: the backslash its mirror
// "/", "=" the hyphen it stands for in German double names, the rest a blank. Bytes of UTF-8
// beyond ASCII are never one of these.
std::string DicomNameComponent(std::string text);

}  // namespace kv
