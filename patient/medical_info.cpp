/*
 * Gathers the information texts of an image, keyed by numeric field id, from a file or from the
 * record of an open image. ReadMedicalInfo picks a reader by file type: the STOE trailer, the
 * suffix block or the DICOM dataset. RecordMedicalInfo applies the suffix rules to the record's
 * list and lays the record's own fields over the result. Two maps run side by side: info->fields
 * collects Windows-1252 text that is converted to UTF-8 at the end, while sent holds text that is
 * UTF-8 already and is laid over it afterwards. A text put into the wrong map would be converted
 * twice or not at all.
 */
#include "patient/medical_info.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "context/patient_context.h"
#include "dicom/dicom_file_read.h"
#include "document/file_type.h"
#include "document/image_record.h"
#include "document/own_formats.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "shell/progress_status.h"
#include "shell/shell_state.h"

namespace patient {
namespace {

using Fields = std::map<int, std::string>;

// The fields a file holds nothing for show "-".
void ShowNone(Fields& f, std::initializer_list<int> ids) {
    static const std::string none = "-";
    for (int id : ids) f[id] = none;
}
// Both ends are included: 1149 to 1160 fills twelve fields.
void ShowNone(Fields& f, int first, int last) {
    for (int id = first; id <= last; ++id) ShowNone(f, {id});
}

// The part [from, from + count) of a text, empty when the text does not reach that far.
std::string PartOf(const std::string& text, std::size_t from, std::size_t count) {
    // All or nothing: with seven characters, two from position 6 give an empty text, not the one
    // character that is there.
    return text.size() >= from + count ? text.substr(from, count) : std::string();
}

// A two-digit year as four digits ("20" below 93); an empty or non-numeric part stays empty.
std::string WidenYear(const std::string& twoDigits) {
    if (twoDigits.size() != 2 || !std::isdigit(static_cast<unsigned char>(twoDigits[0])) ||
        !std::isdigit(static_cast<unsigned char>(twoDigits[1])))
        return std::string();
    // "92" becomes 2092 and "93" becomes 1993. The digits were checked above, so atoi always has a
    // number to read.
    return (std::atoi(twoDigits.c_str()) < 93 ? "20" : "19") + twoDigits;
}

// The values go straight into a C format, so strings must be passed as c_str() and number types
// must match their specifiers. Text beyond 511 characters is cut.
std::string Format(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The exposure index prefix by manufacturer.
const char* ManufacturerPrefix(const std::string& manufacturer) {
    // The whole name must match, apart from upper and lower case: a longer name that merely begins
    // with "agfa" gets "S".
    if (platform::CompareNoCase1252(manufacturer, "agfa") == 0) return "lgM";
    if (platform::CompareNoCase1252(manufacturer, "kodak") == 0) return "EI";
    return "S";
}

std::string GenderText(const std::string& sex, bool suffixLetters) {
    // Only the first letter counts, in either case, and an empty text ends as "?". The cast keeps
    // toupper from receiving a negative value for letters above 127.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(sex.empty() ? '\0' : sex[0])));
    // T, W and S are accepted only from the suffix block or the record; the DICOM reader passes
    // false and knows F, M and O.
    if (c == 'F' || (suffixLetters && (c == 'T' || c == 'W'))) return kv::Translate("female");
    if (c == 'M' || (suffixLetters && c == 'S')) return kv::Translate("male");
    if (c == 'O') return kv::Translate("other?");
    return "?";
}

// A word the image stores in German whatever the language ("ja", "nein", "automatisch",
// "manuell"): shown in the screen's language; any other value as stored.
std::string StoredWordText(const std::string& stored) {
    // The table keeps the English words and the translation is made at each call, so it follows
    // the language in force at that moment.
    static constexpr std::pair<const char*, const char*> kWords[] = {
        {"ja", kv::N_("Yes")}, {"nein", kv::N_("No")}, {"automatisch", kv::N_("Automatic")}, {"manuell", kv::N_("Manual")}};
    for (const auto& [word, english] : kWords)
        if (platform::CompareNoCase1252(stored, word) == 0) return kv::Translate(english);
    return stored;
}

// Serves both the suffix key GRAV and DICOM's pregnancy status (0010,21C0), which use the same
// codes here. A GRAV outside 1 to 4 arrives as 0 and shows "-".
std::string PregnancyText(int code) {
    switch (code) {
        case 1: return kv::Translate("No");
        case 2: return kv::Translate("poss.");
        case 3: return kv::Translate("Yes");
        case 4: return kv::Translate("Unknown");
        default: return "-";
    }
}

// ---- STOE branch ----

int ReadStoeInfo(const char* path, bool veterinary, MedicalInfo* info) {
    char first[256] = {}, sur[256] = {};
    char day[document::kStoeDayMonthSize] = {}, month[document::kStoeDayMonthSize] = {};
    char year[document::kStoeYearSize] = {};
    // Fails before any field is filled, so the caller gets an empty map together with the result
    // that leads to the "raw x-ray" message.
    if (!document::ReadStoePatientTrailer(path, first, sizeof first, sur, sizeof sur, day, month, year))
        return kMedicalInfoRawNoData;
    Fields& f = info->fields;
    f[1124] = kv::OemToAnsiText(first);
    f[1123] = kv::OemToAnsiText(sur);
    if (!veterinary) f[1750] = f[1751] = "";
    f[1125] = Format("%s.%s.%s", day, month, year);
    f[1135] = "DLR";
    // D6 is the capital O umlaut in Windows-1252, turned into UTF-8 by ReadMedicalInfo. The escape
    // ends by itself because N is no hex digit.
    f[1128] = "R\xD6NTGEN-ROHBILD";
    // The capture time comes from the file name, not from the content. The separators are unified
    // first so that the name part is found whichever slash the path uses.
    f[1127] = CaptureTimeFromStoeName(platform::FileNamePart(platform::NormalizeSeparators(path)));
    ShowNone(f, {1129, 1126, 1130, 1131, 1145, 1134, 1161, 1132, 1148, 1162, 1133});
    ShowNone(f, 1149, 1160);
    if (!veterinary) ShowNone(f, 1163, 1174);
    return kMedicalInfoOk;
}

// ---- suffix branch ----

// The keys of a file's suffix block (read into its own list) or of a record's.
struct SuffixReader {
    // Freed by the destructor and nothing else is: when list is pointed at a record's suffix list,
    // that list stays the record's property.
    kv::SuffixList own{};
    const kv::SuffixList* list = &own;
    SuffixReader() = default;
    // A copy would hold a list pointer into the other object, and both would free the same
    // entries.
    SuffixReader(const SuffixReader&) = delete;
    SuffixReader& operator=(const SuffixReader&) = delete;
    ~SuffixReader() { kv::SuffixFree(&own); }
    std::string Raw(const char* key, int size = 2048) const {
        // The buffer starts as zeros, so a key for which nothing is written reads as an empty
        // text.
        std::vector<char> value(static_cast<std::size_t>(size), '\0');
        kv::SuffixGet(list, key, value.data(), size);
        return value.data();
    }
    // Suffix texts are stored in the OEM code page; this brings them to Windows-1252, which the
    // closing UTF-8 conversion expects. Raw skips that step and serves values such as numbers and
    // code letters.
    std::string Text(const char* key, int size = 2048) const { return kv::OemToAnsiText(Raw(key, size)); }
};

// The owner's fields; a place ("ORT") stands for them (ShowTextsAsSent).
std::string OwnerLine(const SuffixReader& s) {
    // Title A, family name B and given name C become "A, B, C"; without a title the line is "B,
    // C".
    std::string line = s.Text("H-Titel", 256);
    if (!line.empty()) line += ", ";
    line += s.Text("H-FName", 256);
    const std::string given = s.Text("H-VName", 256);
    if (!line.empty() && !given.empty()) line += ", ";
    return line + given;
}

void ReadAnimalKeys(const SuffixReader& s, Fields& f) {
    // For animals these two keys feed fields 1724 and 1725; in the human case the same keys go to
    // 1750 and 1751.
    f[1724] = s.Text("ZUSNAME");
    f[1725] = s.Text("TITEL");
    f[1734] = OwnerLine(s);
    static constexpr std::pair<const char*, int> kAnimal[] = {
        {"Tier.Kastriert", 1727},   {"Tier.TaetoLinks", 1728},
        {"Tier.TaetoRechts", 1729}, {"Tier.Zuchtbuchnummer", 1730}, {"Tier.Transponder", 1731},
        {"Tier.Ring", 1732},        {"Tier.ZuchtTier", 1733},
    };
    for (const auto& [key, id] : kAnimal) f[id] = s.Text(key);
}

void ReadExposureKeys(const SuffixReader& s, bool veterinary, Fields& f) {
    for (int n = 1; n <= 6; ++n) {
        // Tube voltage and mAs alternate: n = 1 fills 1149 and 1150, n = 6 fills 1159 and 1160.
        // The other two keys run in blocks, DAP in 1163 to 1168 and PCM in 1169 to 1174. A key
        // that is absent leaves its field empty, not "-".
        f[1149 + 2 * (n - 1)] = s.Raw(Format("KV_%d", n).c_str());
        f[1150 + 2 * (n - 1)] = s.Raw(Format("MAS%d", n).c_str());
        if (veterinary) continue;
        f[1162 + n] = s.Raw(Format("DAP%d", n).c_str());
        f[1168 + n] = s.Raw(Format("PCM%d", n).c_str());
    }
}

// The patient's texts as sent or typed (UTF-8) over the fields that show them.
void ShowTextsAsSent(const context::PatientTextsUtf8& t, bool ownerLine, Fields& sent) {
    // These entries win over the same ids in info->fields, even when they are empty. The owner
    // line is therefore touched only on request.
    sent[1123] = t.surname;
    sent[1124] = t.firstName;
    sent[1129] = t.order;
    if (ownerLine) sent[1734] = t.place;
}

void FillSuffixFields(const SuffixReader& s, int fileType, bool veterinary, MedicalInfo* info, Fields& sent) {
    const context::PatientTextsUtf8 texts = context::SuffixPatientTexts(s.list);
    // Only an animal record with a place replaces the owner line; with an empty place the line
    // built by OwnerLine stays visible.
    ShowTextsAsSent(texts, veterinary && !texts.place.empty(), sent);
    if (veterinary) sent[1726] = texts.kennel;
    Fields& f = info->fields;
    std::string manufacturer, value, unit;
    if (!veterinary) {
        manufacturer = s.Raw("MANU", 256);
        value = s.Raw("SWERT", 256);
        if (!value.empty()) unit = s.Raw("EUNIT", 256);
    }
    f[1127] = CaptureTimeFromStamp(s.Raw("T-BTime"));
    info->checkText = s.Text("CHECK", 512);
    if (veterinary) {
        ReadAnimalKeys(s, f);
    } else {
        f[1750] = s.Text("ZUSNAME");
        f[1751] = s.Text("TITEL");
        // The title read from TITEL just above gives way to this one when the maps are merged.
        sent[1751] = texts.title;
    }
    // With all three parts absent this yields "..", the exact text RecordMedicalInfo looks for to
    // clear the field.
    f[1125] = s.Raw("T-GTag", 260) + "." + s.Raw("T-GMon", 260) + "." + s.Raw("T-GJhr", 260);
    f[1231] = GenderText(s.Raw("SEX", 64), true);
    if (!veterinary) {
        const std::string grav = s.Raw("GRAV", 260);
        // Only the first character is used: "2" gives code 2 and so "poss.", while an empty or
        // other text gives 0 and so "-".
        f[1331] = PregnancyText(grav.empty() ? 0 : grav[0] >= '1' && grav[0] <= '4' ? grav[0] - '0' : 0);
    }
    f[1128] = s.Text("T-Quelle");
    if (fileType == document::kFileTypeDicomCollection || fileType == document::kFileTypeGzipDicomCollection)
        f[1128] = kv::Translate("DICOM-image/series");
    const std::string device = s.Text("T-Geraet");
    f[1135] = device.empty() ? "-" : device;
    sent[1130] = context::SuffixNoteUtf8(s.list);
    f[1126] = s.Text("PKZL");
    const std::string allocation = s.Text("ZUORD");
    // The stored word is the German one, as StampAssignedPatient writes it: "automatisch" appears
    // as the translated "Automatic", and no entry at all as "Unknown".
    f[1131] = allocation.empty() ? kv::Translate("Unknown") : StoredWordText(allocation);
    const std::string practice = s.Text("T-PraxName");
    f[1136] = practice.empty() ? "-" : practice;
    f[1145] = s.Text("ARPL");
    f[1134] = StoredWordText(s.Text("AUTO"));
    sent[1161] = context::SuffixOperatorUtf8(s.list);
    f[1132] = StoredWordText(s.Text("BEFU"));
    f[1148] = s.Raw("TEIL");
    f[1162] = "";
    const std::string fx = s.Raw("FRMX"), fy = s.Raw("FRMY");
    // 24 and 30 give "24 X 30"; a missing side shows as a question mark.
    f[1133] = (fx.empty() ? "?" : fx) + " X " + (fy.empty() ? "?" : fy);
    if (!veterinary) {
        // The stored unit goes before the value; without one the manufacturer decides, so 200 from
        // Kodak reads "EI200". With no value the field gets no entry at all.
        if (!value.empty()) f[1760] = (unit.empty() ? ManufacturerPrefix(manufacturer) : unit) + value;
        f[1753] = s.Text("DAPUNIT");
    }
    ReadExposureKeys(s, veterinary, f);
}

int ReadSuffixInfo(const char* path, int fileType, bool veterinary, MedicalInfo* info, Fields& sent) {
    SuffixReader s;
    // The outcome of the reading is not looked at: a file without keys still gives kMedicalInfoOk,
    // with empty texts and placeholders in its fields.
    kv::ReadSuffixBlock(path, &s.own, nullptr);
    FillSuffixFields(s, fileType, veterinary, info, sent);
    return kMedicalInfoOk;
}

}  // namespace

// ---- pieces ----

std::string CaptureTimeFromStamp(const std::string& stamp) {
    // No stamp is no capture time (not the first second of a year).
    if (stamp.empty()) return std::string();
    // A stamp under ten characters has no year: that part stays empty.
    const std::string year = WidenYear(stamp.size() == 12 ? stamp.substr(10, 2) : PartOf(stamp, 8, 2));
    // The first eight characters count seconds from the start of the year, with every month taken
    // as 31 days (2678400 seconds). "0276483023" has t = 2764830: one full month and 86430 seconds
    // remain, which is one day and 30 seconds, so the result is "02.02.2023  00:00.30". A head
    // that is no number leaves t at 0.
    long t = 0;
    const std::string head = stamp.substr(0, std::min<std::size_t>(8, stamp.size()));
    std::from_chars(head.data(), head.data() + head.size(), t);
    if (t < 0) t = 0;
    const long month = t / 2678400 + 1, day = (t % 2678400) / 86400 + 1, s = (t % 2678400) % 86400;
    return Format("%02ld.%02ld.%s  %02ld:%02ld.%02ld", day, month, year.c_str(), s / 3600, (s % 3600) / 60, s % 60);
}

std::string CaptureTimeFromStoeName(const std::string& fileName) {
    // The last twelve characters are read as month, day, hour, minute, one skipped character and
    // the year: "03151042.24x" gives "15.03.2024  10:42". For a shorter name only the separators
    // remain.
    const std::string tail = fileName.size() >= 12 ? fileName.substr(fileName.size() - 12) : std::string();
    return Format("%s.%s.%s  %s:%s", PartOf(tail, 2, 2).c_str(), PartOf(tail, 0, 2).c_str(),
                  WidenYear(PartOf(tail, 9, 2)).c_str(), PartOf(tail, 4, 2).c_str(), PartOf(tail, 6, 2).c_str());
}

// Turns a backslash-separated list of hex character codes into text: 0x31, 0x39 and 0x35 give
// "195".
std::string DecodeExposureCodes(const std::string& values) {
    std::string text;
    std::size_t start = 0;
    // The bound includes start equal to the size, so an empty last item is still visited; it
    // yields code 0 and ends the loop.
    while (start <= values.size() && text.size() < 255) {
        const std::size_t end = std::min(values.find('\\', start), values.size());
        std::string item = values.substr(start, end - start);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        // from_chars does not accept a 0x prefix in base 16 and would stop after the zero, so the
        // prefix has to go first.
        if (item.size() > 1 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X')) item.erase(0, 2);
        unsigned long code = 0;
        std::from_chars(item.data(), item.data() + item.size(), code, 16);
        // An item that cannot be read leaves the code at 0, so it ends the text just like a blank,
        // a control character or a value over one byte. What was decoded before it is kept.
        if (code < 0x21 || code > 0xFF) break;
        text += static_cast<char>(code);
        start = end + 1;
    }
    return text;
}

std::string CassetteFormatFromSpacing(const std::string& spacing, int columns, int rows) {
    // from_chars accepts no leading blanks or other text, so the pointer is first moved to where a
    // number can begin.
    const char* p = spacing.c_str();
    while (*p && !std::isdigit(static_cast<unsigned char>(*p)) && *p != '.' && *p != '-') ++p;
    double mm = 0;
    // Only the first number is read and serves both directions. With 0.1 mm, 2370 columns and 2980
    // rows the sides are 23.7 and 29.8 cm, shown as "24 x 30"; width comes first.
    if (std::from_chars(p, spacing.c_str() + spacing.size(), mm).ec != std::errc()) return "? x ?";
    // A spacing whose size no integer holds has no size to show.
    const auto across = kv::IntegerFromOutside<int>(mm * columns / 10 + 0.5, kv::OutOfRange::kAbsent);
    const auto down = kv::IntegerFromOutside<int>(mm * rows / 10 + 0.5, kv::OutOfRange::kAbsent);
    if (!across || !down) return "? x ?";
    return Format("%d x %d", *across, *down);
}

// ---- DICOM branch ----

namespace {

struct DicomReader {
    // Borrowed from the DcmFileFormat, which must outlive the reader; ReadDicomInfo keeps both in
    // the same scope.
    DcmDataset* ds;
    std::string Text(std::uint16_t g, std::uint16_t e, int size = 256) const {
        std::vector<char> out(static_cast<std::size_t>(size), '\0');
        // A failed read and an empty value look the same to the callers, which then take their
        // next source or a placeholder.
        if (!dicom::ReadDicomText(ds, DcmTagKey(g, e), out.data(), size)) return std::string();
        return out.data();
    }
    int Number(std::uint16_t g, std::uint16_t e) const { return dicom::ReadDicomUint16(ds, DcmTagKey(g, e)); }
};

// DICOM pads values to an even length, so blanks at the end carry no meaning. The cast matters: as
// signed characters, letters above 127 would be negative and be cut off too.
std::string TrimTrailing(std::string text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
    return text;
}

std::string FirstNonEmpty(std::initializer_list<std::string> texts) {
    for (const std::string& t : texts)
        if (!t.empty()) return t;
    return std::string();
}

std::string DescriptionLine(const DicomReader& d, bool veterinary) {
    std::vector<std::string> items;
    const std::string body = TrimTrailing(d.Text(0x0018, 0x0015));
    items.push_back(body);
    // The view position is taken only together with a body part, as it says little alone.
    if (!body.empty()) items.push_back(TrimTrailing(d.Text(0x0018, 0x5101)));
    items.push_back(TrimTrailing(d.Text(0x0008, 0x1030)));
    items.push_back(TrimTrailing(d.Text(0x0008, 0x103E)));
    items.push_back(TrimTrailing(d.Text(0x0018, 0x1400)));
    if (!veterinary) items.push_back(TrimTrailing(d.Text(0x0018, 0x1030)));
    std::string line;
    for (const std::string& item : items) {
        // Empty items are dropped before the comma is set: "CHEST", an empty view and "Thorax"
        // give "CHEST, Thorax".
        if (item.empty()) continue;
        if (!line.empty()) line += ", ";
        line += item;
    }
    return line.substr(0, std::min<std::size_t>(line.size(), 255));
}

// The name's components in the file's character set (UTF-8).
void FillDicomNames(const DicomReader& d, bool veterinary, Fields& f) {
    // The first component group: ideographic and phonetic groups follow '='.
    std::string name = dicom::ReadDicomTextUtf8(d.ds, DCM_PatientName).value_or("");
    // Without a '=' find returns the largest size value, and the minimum then keeps the whole
    // name.
    name.resize(std::min(name.size(), name.find('=')));
    std::string parts[4];
    std::size_t start = 0;
    // The components are family name, given name, middle name and prefix; a fifth one, the suffix,
    // is not taken. "A^B^^Dr" gives A, B, an empty text and Dr. Components that are absent stay
    // empty.
    for (int i = 0; i < 4 && start <= name.size(); ++i) {
        const std::size_t end = std::min(name.find('^', start), name.size());
        parts[i] = name.substr(start, end - start);
        start = end + 1;
    }
    // The caller passes its sent map here, because these texts are UTF-8 already.
    f[1123] = parts[0];
    f[1124] = parts[1];
    if (!veterinary) {
        f[1750] = parts[2];
        f[1751] = parts[3];
    }
}

void FillDicomDates(const DicomReader& d, Fields& f) {
    std::string birth = d.Text(0x0010, 0x0030);
    // Older files write the date with dots: 1970.01.02 and 19700102 both end as "02.01.1970".
    std::erase(birth, '.');
    f[1125] = PartOf(birth, 6, 2) + "." + PartOf(birth, 4, 2) + "." + PartOf(birth, 0, 4);
    // Dates and times are tried in the same order: acquisition, content, series, study. The two
    // lists should stay parallel.
    const std::string date =
        FirstNonEmpty({d.Text(0x0008, 0x0022), d.Text(0x0008, 0x0023), d.Text(0x0008, 0x0021), d.Text(0x0008, 0x0020)});
    const std::string time =
        FirstNonEmpty({d.Text(0x0008, 0x0032), d.Text(0x0008, 0x0033), d.Text(0x0008, 0x0031), d.Text(0x0008, 0x0030)});
    // 20240315 and 104230.5 give "15.03.2024  10:42:30"; the fraction is dropped. A missing part
    // leaves its place empty between the separators.
    f[1127] = PartOf(date, 6, 2) + "." + PartOf(date, 4, 2) + "." + PartOf(date, 0, 4) + "  " + PartOf(time, 0, 2) +
              ":" + PartOf(time, 2, 2) + ":" + PartOf(time, 4, 2);
}

void FillDicomFormat(const DicomReader& d, Fields& f) {
    const std::string cassette = d.Text(0x0018, 0x1403);
    std::string spacing = d.Text(0x0018, 0x1050);
    const std::string pixelSpacing = d.Text(0x0028, 0x0030);
    // Pixel Spacing takes precedence over the older Spatial Resolution, and a cassette size
    // written in the file takes precedence over both.
    if (!pixelSpacing.empty()) spacing = pixelSpacing;
    if (!cassette.empty())
        f[1133] = cassette;
    else if (!spacing.empty())
        f[1133] = CassetteFormatFromSpacing(spacing, d.Number(0x0028, 0x0011), d.Number(0x0028, 0x0010));
    else
        f[1133] = "? x ?";
    const int plates = d.Number(0x0018, 0x1404);
    // A count of 0 is shown as one exposure.
    f[1148] = Format("%d", plates == 0 ? 1 : plates);
    f[1162] = "";
}

void FillHumanDicomFields(const DicomReader& d, Fields& f) {
    std::string physician = d.Text(0x0008, 0x0090);
    const std::string institution = d.Text(0x0008, 0x0080);
    // The institution, where given, replaces the referring physician.
    if (!institution.empty()) physician = institution;
    f[1136] = physician.empty() ? "-" : physician;
    f[1130] = FirstNonEmpty({d.Text(0x0010, 0x4000), d.Text(0x0008, 0x0008), "-"});
    const std::string microAs = d.Text(0x0018, 0x1153, 64);
    double value = 0;
    // Exposure in microampere seconds is preferred and divided by 1000, so 2500 shows as "2.50".
    // If it is absent or no number, the mAs value is shown as stored.
    if (!microAs.empty() && std::from_chars(microAs.data(), microAs.data() + microAs.size(), value).ec == std::errc())
        f[1150] = Format("%0.2f", value / 1000);
    else
        f[1150] = d.Text(0x0018, 0x1152, 64);
    f[1331] = PregnancyText(d.Number(0x0010, 0x21C0));
    std::string dose = d.Text(0x0018, 0x115E, 250);
    double doseValue = 0;
    std::from_chars(dose.data(), dose.data() + dose.size(), doseValue);
    // The unit is added only to a number above zero: "1.5" gains it, "0" or plain text stays as it
    // is. B2 is the superscript two in Windows-1252.
    if (doseValue > 0) dose += "dGycm\xB2";
    f[1163] = dose.empty() ? "-" : dose;
    const std::string thickness = d.Text(0x0018, 0x11A0);
    f[1169] = thickness.empty() ? "-" : thickness;
    // DICOM supplies one exposure here, so only the first field of each six, 1163 and 1169, can
    // carry a value.
    ShowNone(f, {1164, 1165, 1166, 1167, 1168, 1170, 1171, 1172, 1173, 1174});
    OFString codes;
    std::string codeText;
    // The array call returns all values joined by backslashes, the form DecodeExposureCodes
    // splits; reading a single value would give only the first character.
    if (d.ds->findAndGetOFStringArray(DcmTagKey(0x0019, 0x1015), codes).good()) codeText = DecodeExposureCodes(codes.c_str());
    const std::string relative = d.Text(0x0018, 0x1405), sensitivity = d.Text(0x0018, 0x6000);
    // The sources are tried in a fixed order: decoded codes, relative exposure, sensitivity. The
    // first two may differ in prefix, as only the relative exposure asks for the manufacturer.
    if (!codeText.empty())
        f[1760] = "lgM" + codeText;
    else if (!relative.empty())
        f[1760] = ManufacturerPrefix(d.Text(0x0008, 0x0070)) + relative;
    else if (!sensitivity.empty())
        f[1760] = "S" + sensitivity;
    else
        f[1760] = "-";
}

void FillAnimalDicomFields(const DicomReader& d, Fields& f, Fields& sent) {
    const std::string institution = d.Text(0x0008, 0x0080);
    f[1136] = institution.empty() ? "-" : institution;
    f[1130] = d.Text(0x0008, 0x0008);
    f[1150] = d.Text(0x0018, 0x1152, 64);
    // Goes into sent because it is read as UTF-8; in f it would be converted a second time.
    sent[1734] = dicom::ReadDicomTextUtf8(d.ds, DCM_ResponsiblePerson).value_or("");
    f[1724] = d.Text(0x0010, 0x2201, 2048);
    f[1727] = d.Text(0x0010, 0x2203, 2048);
    f[1730] = d.Text(0x0010, 0x2295, 2048);
    // These animal fields have no source in this reader and are set to empty, so that each of them
    // still has an entry.
    for (int id : {1725, 1726, 1728, 1729, 1731, 1732, 1733}) f[id] = "";
}

int ReadDicomInfo(const char* path, bool veterinary, MedicalInfo* info, Fields& sent) {
    const std::string native = platform::NativePath(path);
    const int marker = dicom::ReadPart10Marker(native);
    // A negative marker means the file could not be opened, which is reported apart from a file
    // that opens but cannot be parsed.
    if (marker < 0) return kMedicalInfoCannotOpen;
    DcmFileFormat file;
    if (!dicom::LoadDicomFileFormat(&file, native)) return kMedicalInfoCannotLoad;
    const DicomReader d{file.getDataset()};
    Fields& f = info->fields;
    f[1128] = marker == 1 ? "DICOM: " : "ACR-NEMA: ";
    f[1135] = d.Text(0x0008, 0x0060);
    FillDicomNames(d, veterinary, sent);
    f[1126] = d.Text(0x0010, 0x0020);
    FillDicomDates(d, f);
    f[1129] = DescriptionLine(d, veterinary);
    FillDicomFormat(d, f);
    f[1149] = d.Text(0x0018, 0x0060, 64);
    f[1231] = GenderText(d.Text(0x0010, 0x0040, 64), false);
    f[1131] = kv::Translate("Automatic");
    // The placeholders must come first, since the workstation and operator below replace two of
    // them when present.
    ShowNone(f, {1145, 1134, 1161, 1132});
    // The workstation and operator, where a journal wrote them into the file.
    if (const std::string station = d.Text(0x0008, 0x1010); !station.empty()) f[1145] = station;
    if (const std::string op = dicom::ReadDicomTextUtf8(d.ds, DCM_OperatorsName).value_or(""); !op.empty()) sent[1161] = op;
    // 1149 and 1150 hold the voltage and mAs of the one exposure; the other five pairs show "-".
    ShowNone(f, 1151, 1160);
    if (veterinary)
        FillAnimalDicomFields(d, f, sent);
    else
        FillHumanDicomFields(d, f);
    return kMedicalInfoOk;
}

}  // namespace

namespace {

int ReadInfoByType(const char* path, bool veterinary, MedicalInfo* info, Fields& sent) {
    // Stored in info before any reader runs, so the caller has the type even when the reading
    // fails.
    info->fileType = document::DetectImageFileType(path);
    switch (info->fileType) {
        case document::kFileTypeStoe:
        case document::kFileTypeGzipStoe:
            return ReadStoeInfo(path, veterinary, info);
        case document::kFileTypeRraw:
        case document::kFileTypeWithSuffix:
        case document::kFileTypeGzipRraw:
        case document::kFileTypeTiff:
        case document::kFileTypeGzipTiff:
        case document::kFileTypeDermaCollection:
        case document::kFileTypeGzipDermaCollection:
        case document::kFileTypeDicomCollection:
        case document::kFileTypeGzipDicomCollection:
            return ReadSuffixInfo(path, info->fileType, veterinary, info, sent);
        case document::kFileTypeDicom:
        case document::kFileTypeGzipDicom:
            return ReadDicomInfo(path, veterinary, info, sent);
        default:
            // A negative type is no image file of a known kind. A known type without a case above
            // succeeds with no fields filled.
            return info->fileType < 0 ? kMedicalInfoWrongType : kMedicalInfoOk;
    }
}

}  // namespace

int ReadMedicalInfo(const char* path, bool veterinary, MedicalInfo* info) {
    *info = MedicalInfo{};
    if (!path) return kMedicalInfoWrongType;
    Fields sent;
    const int result = ReadInfoByType(path, veterinary, info, sent);
    // The conversion must run before the merge: the entries of sent are UTF-8 already and would be
    // garbled by a second pass.
    for (auto& [id, text] : info->fields) text = platform::Cp1252ToUtf8(text);
    for (auto& [id, text] : sent) info->fields[id] = text;
    return result;
}

void RecordMedicalInfo(const ImageRecord& r, bool veterinary, MedicalInfo* info) {
    *info = MedicalInfo{};
    Fields& f = info->fields;
    Fields sent;
    // What the record holds, by the rules of a stored file (every field filled, none keeps its
    // template text); the record's own fields where it has them.
    SuffixReader keys;
    // Without a list the reader stays on its own empty one, so every key reads as empty and the
    // placeholders appear.
    if (r.suffixList) keys.list = r.suffixList;
    FillSuffixFields(keys, 0, veterinary, info, sent);
    // One filled part is enough for the record's date to replace the whole stored one; parts of
    // the two are not mixed.
    if (r.birthDay[0] || r.birthMonth[0] || r.birthYear[0])
        f[1125] = std::string(r.birthDay) + "." + r.birthMonth + "." + r.birthYear;
    else if (f[1125] == "..")
        f[1125].clear();
    if (r.patientShortCode[0]) f[1126] = r.patientShortCode;
    if (r.sex[0]) f[1231] = GenderText(r.sex, true);
    // The record's own texts go in without the OEM step that the list's texts pass through, and
    // are then converted from Windows-1252 with the rest.
    if (r.source[0]) f[1128] = r.source;
    if (r.device[0]) f[1135] = r.device;
    // Here the stored key has priority: the record's time stamp is used only when the list held
    // none.
    if (f[1127].empty()) f[1127] = CaptureTimeFromStamp(r.imageTimeStamp);
    for (auto& [id, text] : f) text = platform::Cp1252ToUtf8(text);
    const context::PatientTextsUtf8 texts = context::RecordPatientTexts(&r);
    // Overwrites the names and order taken from the list with those of the record, while the note,
    // operator and kennel set earlier in sent remain.
    ShowTextsAsSent(texts, veterinary && !texts.place.empty(), sent);
    for (auto& [id, text] : sent) f[id] = text;
}

void ShowMedicalInfoFailure(int result, bool veterinary) {
    const char* unreadable = kv::N_("The selected image file cannot be opened!");
    switch (result) {
        case kMedicalInfoWrongType:
            kv::ShowCodedText(veterinary ? "12127" : "11224",
                              kv::FormatText(kv::Translate("The selected image is not an %s image!"),
                                             shell::ProgramDisplayName),
                              "INCORRECT FILE TYPE");
            break;
        case kMedicalInfoRawNoData:
            kv::ShowCodedMessage("", "The selected image is a \n\nraw x-ray without information.", "Image info");
            break;
        case kMedicalInfoCannotOpen:
            kv::ShowCodedMessage(veterinary ? "12129" : "11225", unreadable, veterinary ? "File error" : "ERROR");
            break;
        case kMedicalInfoCannotLoad:
            kv::ShowCodedMessage(veterinary ? "12130" : "12128", unreadable, veterinary ? "File error" : "ERROR");
            break;
        // Success and unknown results show nothing, so a caller may pass on any result without
        // testing it.
        default:
            break;
    }
}

}  // namespace patient
