#include "document/dicom_text_read.h"

#include <algorithm>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcspchrs.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "platform/codepage.h"

namespace document {
namespace {

bool Ascii(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

// C1 control characters (U+0080 to U+009F) are in no set a data set may declare: bytes 0x80 to
// 0x9F under an ISO 8859 set are 1252 letters of a station that wrote them as they were.
bool HasC1(const std::string& utf8) {
    for (std::size_t i = 0; i + 1 < utf8.size(); ++i)
        if (static_cast<unsigned char>(utf8[i]) == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) return true;
    return false;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    return text.substr(start);
}

// What resets the character set within a value: the value delimiter, and a person name's
// component and group delimiters (CR, LF, FF and HT always).
const char* Delimiters(bool personName, bool freeText) {
    if (personName) return "\\^=";
    return freeText ? "" : "\\";
}

}  // namespace

std::string DeclaredCharacterSet(DcmItem* item) {
    for (DcmItem* at = item; at; at = at->getParentItem()) {
        OFString set;
        if (at->findAndGetOFStringArray(DCM_SpecificCharacterSet, set, OFFalse).good()) return Trimmed(set.c_str());
        if (at->getParentItem() == at) break;
    }
    return "";
}

DicomTextValue DecodeDicomText(std::string_view bytes, const std::string& set, bool personName, bool freeText) {
    const std::string raw(bytes);
    DicomTextValue value;
    if (Ascii(raw) && raw.find('\x1B') == std::string::npos) {
        value.utf8 = raw;
        return value;
    }
    bool read = false;
    if (set.empty() || set == "ISO_IR 6") {
        read = platform::IsUtf8(raw) && !HasC1(raw);
        // Without a set, 1252 is what the station always took such bytes for: nothing to tell.
        value.utf8 = read ? raw : platform::Cp1252ToUtf8(raw);
        return value;
    }
    if (set == "ISO_IR 192") {
        read = platform::IsUtf8(raw) && !HasC1(raw);
        if (read) value.utf8 = raw;
    } else {
        DcmSpecificCharacterSet converter;
        OFString converted;
        read = converter.selectCharacterSet(set.c_str()).good() &&
               converter.convertString(raw.c_str(), raw.size(), converted, Delimiters(personName, freeText)).good();
        if (read) value.utf8 = std::string(converted.c_str(), converted.length());
        read = read && platform::IsUtf8(value.utf8) && !HasC1(value.utf8);
    }
    if (!read) {
        value.utf8 = platform::Cp1252ToUtf8(raw);
        value.asStationCodePage = true;
    }
    return value;
}

std::optional<DicomTextValue> ReadDicomTextUtf8(DcmItem* item, const DcmTagKey& tag) {
    DcmElement* element = nullptr;
    const char* whole = nullptr;
    if (!item || item->findAndGetElement(tag, element, OFFalse).bad() || !element ||
        item->findAndGetString(tag, whole, OFFalse).bad() || !whole)
        return std::nullopt;
    const DcmEVR vr = element->getTag().getEVR();
    return DecodeDicomText(whole, DeclaredCharacterSet(item), vr == EVR_PN, vr == EVR_ST || vr == EVR_LT || vr == EVR_UT);
}

}  // namespace document
