#pragma once
// The texts of a DICOM data set read in the character set it declares in (0008,0005): every reader
// of the program's DICOM files and of worklist answers reads through here, so that a name sent in
// UTF-8, Latin-2, Cyrillic, Greek or through ISO 2022 escapes is the name, not its bytes read as
// code page 1252.
#include <optional>
#include <string>
#include <string_view>

class DcmItem;
class DcmTagKey;

namespace document {

struct DicomTextValue {
    std::string utf8;
    // The value is not valid in the set declared (bytes that are no character of it, UTF-8 cut or
    // overlong): its bytes were read as the station's code page.
    bool asStationCodePage = false;
    // The value is valid, but holds characters of its set this station has no converter for:
    // they read as '?', each.
    bool notConverted = false;
};

// The whole value (every value, '\' between) of a string element of the item in UTF-8; none when
// the element is absent. The set is the one the item declares, else the one of the item or data
// set it lies in. Without a declared set, a value that is valid UTF-8 beyond ASCII is taken as
// UTF-8 (worklist services answer without the set for UTF-8 data), anything else as 1252.
std::optional<DicomTextValue> ReadDicomTextUtf8(DcmItem* item, const DcmTagKey& tag);

// A value's bytes read in the declared set `set` (its whole value, "" without one) by the rules
// above: a person name's components and groups, and a value of several, each reset the set to
// its first; free text (ST, LT, UT) only at line ends.
DicomTextValue DecodeDicomText(std::string_view bytes, const std::string& set, bool personName, bool freeText);

// The declared set of the item as above (the whole value of (0008,0005)), "" without.
std::string DeclaredCharacterSet(DcmItem* item);

}  // namespace document
