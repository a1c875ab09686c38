// The elements of one group of the DICOM writer, and the rules its text values follow.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dicom/dicom_text.h"
#include "dicom/dicom_write_internal.h"
#include "dicom/element_stream.h"
#include "platform/codepage.h"

namespace dicom {
namespace {

// ---- value rules --------------------------------------------------------------------------

bool VrIs(const char* vr, const char* name) { return vr[0] == name[0] && vr[1] == name[1]; }

// A VR counts as text when DicomMaxCharacters gives it a positive limit; EncodeText pads only
// those values with a space.
bool IsTextVr(const char* vr) { return DicomMaxCharacters(vr) > 0; }

std::string DicomTrimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

// An empty string fails, which is how the callers reject a bare sign or a fraction with nothing
// after its point.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidDate(const std::string& s) {
    if (s.size() != 8 || !AllDigits(s)) return false;
    const int m = std::atoi(s.substr(4, 2).c_str()), d = std::atoi(s.substr(6, 2).c_str());
    return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// Takes HH, HHMM or HHMMSS, so "0930" passes and "930" fails for its odd length.
bool ValidTime(const std::string& s) {
    const std::string whole = s.substr(0, s.find('.'));
    if (whole.empty() || whole.size() % 2 || whole.size() > 6 || !AllDigits(whole)) return false;
    if (std::atoi(whole.substr(0, 2).c_str()) > 23) return false;
    if (whole.size() >= 4 && std::atoi(whole.substr(2, 2).c_str()) > 59) return false;
    // Second 60 is let through for leap seconds.
    if (whole.size() == 6 && std::atoi(whole.substr(4, 2).c_str()) > 60) return false;
    // The string is longer than its whole part only if a point was found. A fraction needs all six
    // digits before it: "101530.25" passes, while "1015.5" and "101530." fail.
    if (s.size() > whole.size()) {
        const std::string fraction = s.substr(whole.size() + 1);
        if (whole.size() != 6 || fraction.size() > 6 || !AllDigits(fraction)) return false;
    }
    return true;
}

bool ValidInteger(const std::string& s) {
    const std::string t = DicomTrimmed(s);
    const std::size_t b = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    // The cap of 12 characters keeps atoll far from overflow, so the range check below sees the
    // true number: "2147483648" converts correctly and is then refused.
    if (!AllDigits(t.substr(b)) || t.size() > 12) return false;
    const long long v = std::atoll(t.c_str());
    return v >= -2147483648LL && v <= 2147483647LL;
}

bool ValidDecimal(const std::string& s) {
    const std::string t = DicomTrimmed(s);
    if (t.empty() || t.size() > 16) return false;
    std::size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    // Digits on both sides of the point share one count, so ".5" and "5." pass but a lone "." does
    // not.
    std::size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
        if (i == start) return false;
    }
    // Whatever is left unread makes the value invalid, such as the unit in "1.5 mm".
    return i == t.size();
}

std::string Uppercase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

// DS and IS may hold several values split by backslashes, and each must be valid by itself; an
// empty one between or after separators fails the whole text. VRs without a rule here pass
// unchecked.
bool ValidDicomText(const char* vr, const std::string& value) {
    if (VrIs(vr, "DA")) return ValidDate(value);
    if (VrIs(vr, "TM")) return ValidTime(value);
    if (VrIs(vr, "DS") || VrIs(vr, "IS")) {
        std::size_t start = 0;
        while (true) {
            const std::size_t end = value.find('\\', start);
            const std::string one = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!(VrIs(vr, "DS") ? ValidDecimal(one) : ValidInteger(one))) return false;
            if (end == std::string::npos) return true;
            start = end + 1;
        }
    }
    return true;
}

// The length stored is the unpadded size; Length() adds the pad byte for an odd one.
void DicomGroup::Bytes(std::uint16_t element, const char* vr, std::string value) {
    Item item{Kind::kElement, group_, element, {vr[0], vr[1], 0}, std::move(value), 0, false, false, {}};
    item.length = static_cast<std::uint32_t>(item.value.size());
    items_.push_back(std::move(item));
}

// A text item's bytes in the set written: converted, cut as the standard counts, padded.
void DicomGroup::EncodeText(Item* i, bool utf8) {
    // Conversion starts from raw, not from the last value, so switching between the sets does not
    // build up losses from earlier cuts or conversions.
    std::string v = utf8 == i->rawUtf8 ? i->raw : utf8 ? platform::Cp1252ToUtf8(i->raw) : platform::Utf8ToCp1252(i->raw);
    v = FitDicomText(i->vr, v, utf8);
    // Padding follows the cut, which can itself leave an odd size. An odd UI value keeps its
    // length here, and Length() counts the extra byte.
    if ((v.size() & 1) && IsTextVr(i->vr) && !VrIs(i->vr, "UI")) v += ' ';
    i->value = std::move(v);
    i->length = static_cast<std::uint32_t>(i->value.size());
}

// Dates, times and numbers are fitted first and then checked, so the check sees the shortened
// text. An invalid one is dropped if optional, else written as an empty element; a value that
// arrives empty is kept as an empty element even when optional.
void DicomGroup::Text(std::uint16_t element, const char* vr, const std::string& value, bool optional) {
    std::string v = value;
    if (VrIs(vr, "CS")) v = Uppercase(v);
    if (!v.empty() && (VrIs(vr, "DA") || VrIs(vr, "TM") || VrIs(vr, "DS") || VrIs(vr, "IS"))) {
        v = FitDicomText(vr, v, false);
        if (!ValidDicomText(vr, v)) {
            if (optional) return;
            v.clear();
        }
    }
    Item item{Kind::kElement, group_, element, {vr[0], vr[1], 0}, {}, 0, true, false, std::move(v)};
    EncodeText(&item, false);
    items_.push_back(std::move(item));
}

// Unlike Text, this neither checks the value nor changes its case; rawUtf8 records that the source
// needs converting for the single-byte set.
void DicomGroup::TextUtf8(std::uint16_t element, const char* vr, const std::string& utf8) {
    Item item{Kind::kElement, group_, element, {vr[0], vr[1], 0}, {}, 0, true, true, utf8};
    EncodeText(&item, false);
    items_.push_back(std::move(item));
}

// Changes each text item with this element number, including those inside sequence items, and adds
// nothing if there is none. The new value is taken as single-byte text and skips the checks of
// Text.
void DicomGroup::SetText(std::uint16_t element, const std::string& value) {
    for (Item& i : items_)
        if (i.kind == Kind::kElement && i.element == element && i.text) {
            i.raw = value;
            i.rawUtf8 = false;
            EncodeText(&i, false);
        }
}

// Looks at raw because the encoded value may already have lost characters the single-byte set
// cannot hold.
bool DicomGroup::NeedsUtf8() const {
    for (const Item& i : items_)
        if (i.text && !(i.rawUtf8 ? Latin1Text(i.raw) : Latin1Bytes(i.raw))) return true;
    return false;
}

// Re-encoding can change item lengths, so this has to come before Length() or Write().
void DicomGroup::Encode(bool utf8) {
    for (Item& i : items_)
        if (i.text) EncodeText(&i, utf8);
}

void DicomGroup::U16(std::uint16_t element, std::uint16_t value) {
    // Shifts fix the low byte first on any host: 0x1234 becomes 34 12.
    const char b[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    Bytes(element, "US", std::string(b, 2));
}

void DicomGroup::U32(std::uint16_t element, std::uint32_t value) {
    const char b[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                       static_cast<char>((value >> 16) & 0xFF), static_cast<char>(value >> 24)};
    Bytes(element, "UL", std::string(b, 4));
}

// The length is the undefined marker, so the caller must close the sequence with a delimiter
// through ItemHeader.
void DicomGroup::SequenceHeader(std::uint16_t element) {
    items_.push_back(Item{Kind::kSequence, group_, element, {'S', 'Q', 0}, {}, 0xFFFFFFFFu, false, false, {}});
}

void DicomGroup::ItemHeader(std::uint16_t element, std::uint32_t length) {
    items_.push_back(Item{Kind::kItem, 0xFFFE, element, {0, 0, 0}, {}, length, false, false, {}});
}

// Counts the bytes after the group length element, which is itself left out. A US value takes 8 +
// 2 = 10, and an OB value of 5 bytes takes 5 + 1 pad + 12 = 18.
std::uint64_t DicomGroup::Length() const {
    std::uint64_t total = 0;
    for (const Item& i : items_) {
        switch (i.kind) {
        case Kind::kSequence: total += 12; break;
        case Kind::kItem: total += 8; break;
        case Kind::kElement: {
            // These VRs have a 12-byte header, with two reserved bytes and a 32-bit length,
            // instead of 8.
            const bool longForm = VrIs(i.vr, "OB") || VrIs(i.vr, "OW") || VrIs(i.vr, "SQ") || VrIs(i.vr, "UN");
            total += static_cast<std::uint64_t>(i.length) + (i.length & 1) + 8 + (longForm ? 4 : 0);
            break;
        }
        }
    }
    return total;
}

bool DicomGroup::Write(std::FILE* stream) const {
    const std::uint64_t length = Length();
    // The group length is a 32-bit field, so a larger group is refused before anything is written.
    if (length > 0xFFFFFFFFull) return false;
    const std::uint32_t l = static_cast<std::uint32_t>(length);
    const unsigned char value[4] = {static_cast<unsigned char>(l), static_cast<unsigned char>(l >> 8),
                                    static_cast<unsigned char>(l >> 16), static_cast<unsigned char>(l >> 24)};
    if (!WriteDicomElement(stream, group_, 0x0000, "UL", 4, value)) return false;
    for (const Item& i : items_) {
        int ok = 0;
        switch (i.kind) {
        case Kind::kSequence: ok = WriteDicomSequenceHeader(stream, i.group, i.element, i.length); break;
        case Kind::kItem: ok = WriteDicomItemHeader(stream, i.group, i.element, i.length); break;
        case Kind::kElement: ok = WriteDicomElement(stream, i.group, i.element, i.vr, i.length, i.value.data()); break;
        }
        // Stops at the first failure with the earlier items already in the stream, so the caller
        // must discard the output.
        if (!ok) return false;
    }
    return true;
}

}  // namespace dicom
