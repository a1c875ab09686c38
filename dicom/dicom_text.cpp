/*
 * Settles which character set a DICOM data set declares, puts texts into it within the length of
 * their VR, and compares person names and patients. PutDicomTexts weighs the incoming values
 * against the set already declared, has TextsToUtf8 rewrite the present texts if the set must
 * change, then cuts and inserts each value. The comparison runs from SamePatient through
 * SamePersonName and FoldedGroups to PersonNameTrimmed and touches no data set. Nothing is
 * remembered between calls.
 */
#include "dicom/dicom_text.h"

#include <algorithm>
#include <cstring>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dctag.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "document/dicom_text_read.h"
#include "platform/codepage.h"

namespace dicom {
namespace {

// Looks at two characters and no terminator, so a longer string matches by its first two.
bool VrIs(const char* vr, const char* name) { return vr[0] == name[0] && vr[1] == name[1]; }

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool BeyondAscii(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

// The VRs whose values are in the declared set (the others are ASCII whatever it is).
bool SetBoundVr(DcmEVR vr) {
    return vr == EVR_SH || vr == EVR_LO || vr == EVR_ST || vr == EVR_LT || vr == EVR_PN || vr == EVR_UC || vr == EVR_UT;
}

// The element is borrowed from the data set, so it must not be removed before its text is put
// back.
struct ReadText {
    DcmElement* element;
    std::string utf8;
};

// The texts of the item and of its sequences' items as read, and the items below it.
void ReadTexts(DcmItem* item, std::vector<ReadText>* texts, std::vector<DcmItem*>* nested) {
    for (unsigned long i = 0; i < item->card(); ++i) {
        DcmElement* e = item->getElement(i);
        if (e->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(e);
            for (unsigned long k = 0; k < sequence->card(); ++k) {
                nested->push_back(sequence->getItem(k));
                // Depth first: an item's own items follow it in nested, so the list holds every
                // level below the starting item but not that item itself.
                ReadTexts(nested->back(), texts, nested);
            }
        } else if (SetBoundVr(e->ident())) {
            if (const auto value = document::ReadDicomTextUtf8(item, e->getTag())) texts->push_back({e, value->utf8});
        }
    }
}

}  // namespace

// Latin-1's characters in UTF-8: ASCII, or U+00A0 to U+00FF (two bytes led by C2 with A0 on,
// or by C3). The C1 controls (C2 80 to C2 9F) are no text.
bool Latin1Text(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) continue;
        // A lead byte at the very end gets 0 as its successor, which is no continuation byte, so a
        // truncated character is refused instead of read past the end.
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        // C3 A9 (é) passes; C5 A0 (Š) fails by its lead byte, C2 80 by its second.
        if ((next & 0xC0) != 0x80 || (c != 0xC3 && (c != 0xC2 || next < 0xA0))) return false;
        ++i;
    }
    return true;
}

bool Latin1Bytes(std::string_view cp1252) {
    for (const char c : cp1252) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 && u <= 0x9F) return false;
    }
    return true;
}

std::size_t DicomMaxCharacters(const char* vr) {
    static const struct {
        const char* vr;
        std::size_t length;
    } limits[] = {{"AE", 16}, {"AS", 4},      {"CS", 16}, {"DA", 8},  {"DS", 16},   {"DT", 26}, {"IS", 12},
                  {"LO", 64}, {"LT", 10240}, {"PN", 64}, {"SH", 16}, {"ST", 1024}, {"TM", 16}, {"UI", 64}};
    for (const auto& l : limits)
        if (VrIs(vr, l.vr)) return l.length;
    // FitDicomText takes 0 as "no bound" and leaves the value whole, as for UT and UC.
    return 0;
}

bool DicomSplitsValues(const char* vr) { return !(VrIs(vr, "ST") || VrIs(vr, "LT") || VrIs(vr, "UT") || VrIs(vr, "PN")); }

std::string CutToCharacters(std::string_view value, std::size_t most, bool utf8) {
    if (!utf8) return std::string(value.substr(0, most));
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (Continuation(value[i])) continue;
        // The cut falls before the lead byte of the first character too many, so the last one kept
        // has all its bytes: "aéb" with most 2 is 61 C3 A9 62, the count reaches 3 at 62, and the
        // first three bytes remain.
        if (++characters > most) return std::string(value.substr(0, i));
    }
    return std::string(value);
}

std::string FitDicomText(const char* vr, std::string_view value, bool utf8, bool* cut) {
    if (cut) *cut = false;
    const std::size_t most = DicomMaxCharacters(vr);
    if (most == 0) return std::string(value);
    const bool values = DicomSplitsValues(vr), name = VrIs(vr, "PN");
    std::string fitted;
    std::size_t begin = 0;
    while (true) {
        // A separator is copied but not counted: an SH of 20 letters, '\' and "abc" becomes 16
        // letters, '\' and "abc". A separator at the end gives one more, empty part, and the loop
        // ends there.
        std::size_t end = begin;
        while (end < value.size() && !(values && value[end] == '\\') && !(name && value[end] == '=')) ++end;
        const std::string_view part = value.substr(begin, end - begin);
        std::string kept = CutToCharacters(part, most, utf8);
        if (cut && kept.size() < part.size()) *cut = true;
        fitted += kept;
        if (end >= value.size()) break;
        fitted += value[end];
        begin = end + 1;
    }
    return fitted;
}

bool PutDicomTexts(DcmDataset* ds, const std::vector<std::pair<DcmTagKey, std::string>>& values,
                   const DicomTextFit& fit) {
    // All values are examined before the first is put, because one set serves the whole data set:
    // a single Polish name moves every other value to UTF-8 as well.
    bool nonAscii = false, beyondLatin1 = false;
    for (const auto& [tag, value] : values) {
        nonAscii = nonAscii || std::any_of(value.begin(), value.end(), [](char c) { return (c & 0x80) != 0; });
        beyondLatin1 = beyondLatin1 || !Latin1Text(value);
    }
    OFString own;
    ds->findAndGetOFStringArray(DCM_SpecificCharacterSet, own);
    // ISO_IR 6 is plain ASCII and counts as no set, since ASCII bytes are the same in Latin-1 and
    // UTF-8.
    const bool ownSet = !own.empty() && own != "ISO_IR 6";
    // With no set of its own, "Müller" gives Latin-1 and "Łódź" UTF-8. A data set in Latin-1 stays
    // so while the new values fit; one in any other set goes to UTF-8 even for ASCII values.
    const bool utf8 = beyondLatin1 || (ownSet && own != kLatin1CharacterSet);
    const char* set = utf8 ? kUtf8CharacterSet : kLatin1CharacterSet;
    // The data set's own texts into UTF-8 as the program reads them, in every set it reads (the
    // ISO 2022 sets too, which DCMTK's converter may lack).
    if (ownSet && own != set && !TextsToUtf8(ds)) return false;
    std::string fitted;
    for (const auto& [tag, value] : values) {
        // Latin-1's characters have the same bytes in 1252.
        const std::string text = utf8 ? value : platform::Utf8ToCp1252(value);
        if (fit) {
            if (!fit(tag, text, utf8, &fitted)) continue;
        } else {
            fitted = FitDicomText(DcmVR(DcmTag(tag).getEVR()).getVRName(), text, utf8);
        }
        ds->putAndInsertString(tag, fitted.c_str());
    }
    // TextsToUtf8 leaves the old declaration in place when the present texts are all ASCII, so it
    // is replaced here whenever there was one. A data set without a set that gets only ASCII
    // values still declares none.
    if (nonAscii || ownSet) ds->putAndInsertString(DCM_SpecificCharacterSet, set);
    return true;
}

bool TextsToUtf8(DcmItem* ds) {
    std::vector<ReadText> texts;
    std::vector<DcmItem*> nested;
    ReadTexts(ds, &texts, &nested);
    // ASCII texts have the same bytes in UTF-8, so nothing needs rewriting and the declared sets
    // may stay.
    if (std::none_of(texts.begin(), texts.end(), [](const ReadText& t) { return BeyondAscii(t.utf8); })) return true;
    // Every text is read before any set changes: an item's texts are read in the set it declares.
    for (const ReadText& t : texts)
        if (t.element->putString(t.utf8.c_str()).bad()) return false;
    // remove detaches the element and hands it to the caller, hence the delete; for an item
    // without the element it returns null, which delete ignores. An item that kept its old set
    // would have its new UTF-8 bytes misread.
    for (DcmItem* item : nested) delete item->remove(DCM_SpecificCharacterSet);
    return ds->putAndInsertString(DCM_SpecificCharacterSet, kUtf8CharacterSet).good();
}

// Works on two levels, values split at '\' and groups split at '='. For "A^^=\B " the first value
// gives "A=", then "A", the second "B", and the result is "A\B". Where find meets no separator,
// min turns npos into the size, which marks the last part.
std::string PersonNameTrimmed(std::string_view name) {
    std::string trimmed;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(name.find('\\', start), name.size());
        const std::string_view value = name.substr(start, end - start);
        // Each component group without blanks and empty components at its end ("Yamada^Tarou^^="
        // is "Yamada^Tarou="), then the groups left empty at the end.
        std::string groups;
        for (std::size_t from = 0;;) {
            const std::size_t to = std::min(value.find('=', from), value.size());
            std::string_view group = value.substr(from, to - from);
            while (!group.empty() && (group.back() == ' ' || group.back() == '^')) group.remove_suffix(1);
            groups += group;
            if (to == value.size()) break;
            groups += '=';
            from = to + 1;
        }
        while (!groups.empty() && groups.back() == '=') groups.pop_back();
        trimmed += groups;
        if (end == name.size()) break;
        trimmed += '\\';
        start = end + 1;
    }
    return trimmed;
}

namespace {

// The component groups of a name, each without its trailing empty components and folded.
std::vector<std::string> FoldedGroups(std::string_view name) {
    const std::string trimmed = PersonNameTrimmed(name);
    std::vector<std::string> groups;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(trimmed.find('=', start), trimmed.size());
        groups.push_back(platform::FoldCaseUtf8(std::string_view(trimmed).substr(start, end - start)));
        if (end == trimmed.size()) return groups;
        start = end + 1;
    }
}

}  // namespace

bool SamePersonName(std::string_view a, std::string_view b) {
    const std::vector<std::string> ga = FoldedGroups(a), gb = FoldedGroups(b);
    bool compared = false;
    for (std::size_t i = 0; i < std::min(ga.size(), gb.size()); ++i) {
        if (ga[i].empty() || gb[i].empty()) continue;
        if (ga[i] != gb[i]) return false;
        compared = true;
    }
    // Without a group in common the names differ: "Yamada^Tarou" beside "=山田^太郎" is false, and so
    // is an empty name beside "SMITH". "^^" beside "" is true, as both trim to nothing.
    return compared || (PersonNameTrimmed(a).empty() && PersonNameTrimmed(b).empty());
}

// The relation does not carry over: with equal names, an image without an ID agrees with one of ID
// 1 and one of ID 2, which do not agree with each other. Grouping by it therefore depends on which
// image is compared with which. A name missing on one side only, unlike an ID or birth date, makes
// the patients differ.
bool SamePatient(const PatientIdentity& a, const PatientIdentity& b) {
    const auto agree = [](const std::string& x, const std::string& y) { return x.empty() || y.empty() || x == y; };
    return agree(a.patientId, b.patientId) && SamePersonName(a.patientName, b.patientName) &&
           agree(a.birthDate, b.birthDate);
}

}  // namespace dicom
