#include "document/dicom_text_read.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// A code point in UTF-8 (below U+10000).
void AppendUtf8(std::string* out, char32_t u) {
    if (u < 0x80) {
        *out += static_cast<char>(u);
    } else if (u < 0x800) {
        *out += static_cast<char>(0xC0 | (u >> 6));
        *out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (u >> 12));
        *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

std::vector<std::string> SetTerms(const std::string& set) {
    std::vector<std::string> terms;
    for (std::size_t at = 0;;) {
        const std::size_t end = set.find('\\', at);
        terms.push_back(Trimmed(set.substr(at, end == std::string::npos ? std::string::npos : end - at)));
        if (end == std::string::npos) return terms;
        at = end + 1;
    }
}

// The Japanese sets through ISO 2022 (JIS X 0201 katakana in G1, JIS X 0208 and JIS X 0212 in
// G0): read here, as the DICOM library may have no converter for the two-byte sets.
bool JapaneseSet(const std::vector<std::string>& terms) {
    bool japanese = false;
    for (const std::string& t : terms) {
        if (t == "ISO 2022 IR 13" || t == "ISO 2022 IR 87" || t == "ISO 2022 IR 159") japanese = true;
        else if (!t.empty() && t != "ISO 2022 IR 6") return false;
    }
    return japanese;
}

enum class G0 { kAscii, kJis0208, kJis0212 };

// An escape of the Japanese sets at `at`: its length, the G0 or G1 set it designates; 0 for any other.
std::size_t JapaneseEscape(std::string_view bytes, std::size_t at, G0* g0, bool* katakana) {
    static const struct {
        std::string_view sequence;
        G0 g0;
        bool katakana;
    } kEscapes[] = {{"\x1B(B", G0::kAscii, false}, {"\x1B(J", G0::kAscii, false}, {"\x1B$B", G0::kJis0208, false},
                    {"\x1B$(D", G0::kJis0212, false}, {"\x1B)I", G0::kAscii, true}};
    for (const auto& e : kEscapes) {
        if (bytes.substr(at, e.sequence.size()) != e.sequence) continue;
        if (e.katakana) *katakana = true;
        else *g0 = e.g0;
        return e.sequence.size();
    }
    return 0;
}

// The value read in a Japanese set; none when a byte or escape is no part of it.
std::optional<DicomTextValue> DecodeJapanese(std::string_view raw, const std::vector<std::string>& terms,
                                             bool personName, bool freeText) {
    const bool katakanaFirst = terms[0] == "ISO 2022 IR 13";
    const std::string resets = std::string("\r\n\f\t") + Delimiters(personName, freeText);
    G0 g0 = G0::kAscii;
    bool katakana = katakanaFirst;
    DicomTextValue value;
    for (std::size_t i = 0; i < raw.size();) {
        if (raw[i] == '\x1B') {
            const std::size_t length = JapaneseEscape(raw, i, &g0, &katakana);
            if (!length) return std::nullopt;
            i += length;
        } else if (g0 != G0::kAscii) {
            // Two-byte codes up to the next escape; delimiters only count in G0's single bytes.
            const std::size_t end = std::min(raw.find('\x1B', i), raw.size());
            const std::string_view codes = raw.substr(i, end - i);
            if (codes.size() % 2 || std::any_of(codes.begin(), codes.end(), [](char c) { return c < 0x21 || c > 0x7E; }))
                return std::nullopt;
            std::string utf8;
            // A code the converter lacks costs its own character only.
            for (std::size_t at = 0; at < codes.size(); at += 2) {
                if (platform::JisToUtf8(codes.substr(at, 2), g0 == G0::kJis0212, &utf8)) {
                    value.utf8 += utf8;
                } else {
                    value.utf8 += '?';
                    value.notConverted = true;
                }
            }
            i = end;
        } else {
            const unsigned char b = static_cast<unsigned char>(raw[i++]);
            if (resets.find(static_cast<char>(b)) != std::string::npos) {
                katakana = katakanaFirst;
                value.utf8 += static_cast<char>(b);
            } else if (b < 0x80) {
                value.utf8 += static_cast<char>(b);
            } else if (katakana && b >= 0xA1 && b <= 0xDF) {
                AppendUtf8(&value.utf8, 0xFF61 + (b - 0xA1));  // half-width katakana
            } else {
                return std::nullopt;
            }
        }
    }
    return value;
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
    const std::vector<std::string> terms = SetTerms(set);
    if (JapaneseSet(terms)) {
        if (std::optional<DicomTextValue> japanese = DecodeJapanese(raw, terms, personName, freeText)) return *japanese;
    } else if (set == "ISO_IR 192") {
        read = platform::IsUtf8(raw) && !HasC1(raw);
        if (read) value.utf8 = raw;
    } else {
        DcmSpecificCharacterSet converter;
        read = converter.selectCharacterSet(set.c_str()).good();
        // JIS X 0201 reads 0x5C as the yen sign: the values it parts are converted one by one.
        const char* delimiters = Delimiters(personName, freeText);
        const bool partValues = set == "ISO_IR 13" && std::strchr(delimiters, '\\') != nullptr;
        for (std::size_t at = 0; read;) {
            const std::size_t end = partValues ? std::min(raw.find('\\', at), raw.size()) : raw.size();
            OFString converted;
            read = converter.convertString(raw.c_str() + at, end - at, converted, delimiters).good();
            value.utf8.append(converted.c_str(), converted.length());
            if (end >= raw.size()) break;
            value.utf8 += '\\';
            at = end + 1;
        }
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
