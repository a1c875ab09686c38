/*
 * Holds the patient being worked on in one global record, with one saved copy, and carries the
 * data from the order file into image records and out again as UTF-8. A field in the OEM code page
 * may have a UTF-8 twin with the text as typed or sent. The twin counts only while its conversion
 * to OEM still gives the field; otherwise readers convert the field itself. A field must therefore
 * be filled before its twin is kept or taken over. The records are shared without locks, so one
 * thread must make all the calls.
 */
#include "context/patient_context.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/order_code_page.h"
#include "context/order_texts.h"
#include "context/tomo_series_patient.h"
#include "document/image_record.h"
#include "platform/codepage.h"
#include "shell/language.h"
#include "shell/patient_image_list.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace context {

// The position of a key is the index of its text in the context's animal array, and the first one
// is also read as the kennel name. Reordering the list would put texts under the wrong keys, and a
// missing entry would leave a null key.
const char* const kAnimalKeys[kAnimalFieldCount] = {
    "Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts", "Tier.Zuchtbuchnummer",
    "Tier.Transponder", "Tier.Ring",      "Tier.ZuchtTier",  "Tier.Nummer",      "Tier.Zusatz1"};
// Parallel to the context's owner array in the same way: key i reads and writes owner[i].
const char* const kOwnerKeys[kOwnerFieldCount] = {"H-FName", "H-VName",   "H-Titel", "H-PLZ",
                                                  "H-Ort",   "H-Strasse", "H-Tel"};

PatientContextRecord PatientContext;
PatientFields SavedPatientContext;

// The cast copies only the PatientFields part; what PatientContextRecord adds to it is not saved.
void SavePatientContext() {
    SavedPatientContext = static_cast<const PatientFields&>(PatientContext);
}

// The organ code is emptied rather than carried over from the patient being replaced; then the
// PatientFields part is overwritten whole, UTF-8 twins included.
void RestorePatientContext() {
    PatientContext.organCode[0] = '\0';
    static_cast<PatientFields&>(PatientContext) = SavedPatientContext;
}

// Drops the saved copy and what goes with it, the image list and the texts of the order taken
// last. PatientContext itself stays as it is. The result is 0 in every case.
int ClearSavedPatientContext() {
    shell::ClearPatientImageList();
    std::memset(&SavedPatientContext, 0, sizeof SavedPatientContext);
    context::OrderPatientTitle.clear();
    context::CurrentOrderText[0] = '\0';
    return 0;
}

// Empties the name and the order together with their UTF-8 twins, by setting the first byte only.
// Place, animal, owner and the practice, study and accession values are not in the list and stay
// for the next image.
void ClearPatientForNewImage() {
    PatientContextRecord& p = PatientContext;
    for (char* field : {p.shortCode, p.surname, p.firstName, p.nameUtf8, p.birthDay, p.birthMonth, p.birthYear, p.sex,
                        p.title, p.nameAddition, p.order, p.orderUtf8, p.note})
        field[0] = '\0';
    p.pregnancy = 0;
}

// Zeroing the bytes works only while both records are plain data; a member such as std::string
// would be destroyed by it.
void ResetPatientContext() {
    std::memset(&PatientContext, 0, sizeof PatientContext);
    std::memset(&SavedPatientContext, 0, sizeof SavedPatientContext);
}

namespace {

// Takes the part up to the next '.' or the end, cut to max characters; returns the position
// after the part and its '.'. The rest of an over-long part is passed over, never read as the
// next part.
const char* TakeDatePart(const char* from, std::size_t max, char* to) {
    // The length of the whole part is measured first and only then cut, so that the position
    // returned is past all of it. At the end of the text the position stays on the terminator, and
    // a further call yields an empty part.
    std::size_t n = 0;
    while (from[n] && from[n] != '.') ++n;
    const std::size_t kept = std::min(n, max);
    std::memcpy(to, from, kept);
    to[kept] = '\0';
    return from[n] ? from + n + 1 : from + n;
}

}  // namespace

// "07.11.1984" gives "07", "11" and "1984"; "7.11.84" gives "7", "11" and "1984", as a year of
// exactly two digits gets "19" in front. Null counts as empty: with emptyAsZero the parts become
// "00", "00" and "0000", without it they stay empty. The caller's buffers need 4 bytes each for
// day and month and 6 for the year.
void SplitBirthDate(const char* text, bool emptyAsZero, char* day, char* month, char* year) {
    day[0] = month[0] = year[0] = '\0';
    const char* p = text ? text : "";
    if (!*p && emptyAsZero) p = "00.00.0000";
    p = TakeDatePart(p, 3, day);
    p = TakeDatePart(p, 3, month);
    char part[6];
    TakeDatePart(p, 5, part);
    const std::string y = std::strlen(part) == 2 ? std::string("19") + part : std::string(part);
    std::memcpy(year, y.c_str(), y.size() + 1);
}

// Reads the order file into PatientContext in fixed steps: choose the defaults, read the raw
// bytes, judge their code page, convert them if needed, and split the birth date last. The
// judgement has to see the raw bytes, because the names record it consults holds the values as the
// order file does. The UTF-8 twins are not touched here; those that no longer fit the new fields
// are passed over by their readers.
void ReadPatDatFile(const char* path) {
    PatientContextRecord& p = PatientContext;
    p.organCode[0] = '\0';
    context::ClearTomoSeriesPatient();
    const int h = kv::IniOpen(path);
    const char* kurz = "";
    const char* name = "";
    const char* first = "";
    const char* birth = "";
    const char* order = "";
    // Picks what stands in for keys the file lacks. The two modes named here and the veterinary
    // version keep empty defaults, tomography with a CT print stack outside the work list gets
    // just an order text, and the rest get the test patient.
    if (shell::OperatingMode == shell::kModeDocumentScanner || shell::OperatingMode == shell::kModeFileAssignment) {
    } else if (shell::OperatingMode == shell::kModeTomography && shell::RemoteNodes.ctPrintStack != 0 && shell::OperatingSubMode != shell::kSubModeWorklist) {
        order = "Tomoserie";
    } else if (!shell::VeterinaryVersion) {
        kurz = kTestPatientShortCode;
        name = kTestPatientSurname;
        first = kTestPatientFirstName;
        birth = kTestPatientBirthDate;
        order = kTestPatientOrder;
    }
    const char* s = "PATDAT";
    // Birth date as written in the file. It is kept apart from the context because it is converted
    // with the other texts before it is split into day, month and year.
    char birthText[16];
    kv::IniGetString(h, s, "KURZ", p.shortCode, sizeof p.shortCode, kurz, 0);
    kv::IniGetString(h, s, "NACHNAME", p.surname, sizeof p.surname, name, 0);
    kv::IniGetString(h, s, "VORNAME", p.firstName, sizeof p.firstName, first, 0);
    kv::IniGetString(h, s, "GEBURTSDATUM", birthText, sizeof birthText, birth, 0);
    kv::IniGetString(h, s, "AUFTRAG", p.order, sizeof p.order, order, 0);
    kv::IniGetString(h, s, "PRAXISKENNUNG", p.practiceId, sizeof p.practiceId, "", 0);
    kv::IniGetString(h, s, "SEX", p.sex, sizeof p.sex, "", 0);
    kv::IniGetString(h, s, "ZUSNAME", p.nameAddition, sizeof p.nameAddition, "", 0);
    kv::IniGetString(h, s, "TITEL", p.title, sizeof p.title, "", 0);
    kv::IniGetString(h, s, "ORT", p.place, sizeof p.place, "", 0);
    for (int i = 0; i < kAnimalFieldCount; ++i)
        kv::IniGetString(h, s, kAnimalKeys[i], p.animal[i], kPatientTextSize, "", 0);
    kv::IniGetString(h, s, "Mitgliedsnummer", p.memberNumber, sizeof p.memberNumber, "", 0);
    kv::IniGetString(h, s, "KIS-ID", p.hospitalId, sizeof p.hospitalId, "", 0);
    for (int i = 0; i < kOwnerFieldCount; ++i)
        kv::IniGetString(h, s, kOwnerKeys[i], p.owner[i], kPatientTextSize, "", 0);
    kv::IniGetString(h, s, "Study-ID", p.studyId, sizeof p.studyId, "", 0);
    kv::IniGetString(h, s, "Accession-No", p.accessionNumber, sizeof p.accessionNumber, "", 0);
    kv::IniGetString(h, s, "ref-physician", p.referringPhysician, sizeof p.referringPhysician, "", 0);
    kv::IniGetString(h, s, "OKENN", p.organCode, sizeof p.organCode, "", 0);
    if (h >= 0) kv::IniClose(h);
    // What the station's own tools wrote is read as written.
    const OrderCodePage codePage =
        OrderWrittenByStation(path ? path : "", p.shortCode, p.accessionNumber, p.surname, p.firstName)
            ? OrderCodePage::kStation
            : JudgeOrderCodePage({p.surname, p.firstName, p.title, p.nameAddition});
    // An undecided order is treated like one in the station's code page: nothing is converted, and
    // the protocol entry is the only trace of the doubt.
    if (codePage == OrderCodePage::kUndecided)
        kv::WriteProtocol(kv::FormatText("ReadPatDatFile: the names of the order of patient ID %s in %s read as names in "
                                         "code page %s and in %s alike; they are read in %s and may be wrong",
                                         p.shortCode, path ? path : "", StationOrderCodePageName(),
                                         OtherOrderCodePageName(), StationOrderCodePageName())
                              .c_str());
    // Has to come before the conversion below: the check expects texts still in the other code
    // page, and the names are converted here just for the message.
    if (codePage == OrderCodePage::kOther &&
        OrderTextsLoseLetters({p.surname, p.firstName, p.title, p.nameAddition}))
        kv::WriteProtocol(kv::FormatText("ReadPatDatFile: the names of the order of patient ID %s hold letters code page "
                                         "%s lacks: they are read as %s, %s and may be wrong",
                                         p.shortCode, StationOrderCodePageName(),
                                         kv::OemToAnsiText(OrderTextFromOtherCodePage(std::string_view(p.surname))).c_str(),
                                         kv::OemToAnsiText(OrderTextFromOtherCodePage(std::string_view(p.firstName))).c_str())
                              .c_str());
    // The judgement rests on four name fields but applies to all texts read, as a file is taken to
    // be in one code page throughout.
    if (codePage == OrderCodePage::kOther) {
        // Converted in place, one byte for one byte, so no text can outgrow its buffer. A text
        // field newly read from the file must be added to this list, or it would stay in the other
        // code page.
        for (char* text : {p.shortCode, p.surname, p.firstName, birthText, p.order, p.practiceId, p.sex, p.nameAddition,
                           p.title, p.place, p.memberNumber, p.hospitalId, p.studyId, p.accessionNumber,
                           p.referringPhysician, p.organCode})
            OrderTextFromOtherCodePage(text);
        for (char* text : p.animal) OrderTextFromOtherCodePage(text);
        for (char* text : p.owner) OrderTextFromOtherCodePage(text);
        kv::WriteProtocol(kv::FormatText("ReadPatDatFile: the order of patient ID %s in %s is read in code page %s, not %s",
                                         p.shortCode, path ? path : "", OtherOrderCodePageName(), StationOrderCodePageName())
                              .c_str());
    }
    // By now the fields are in the station's code page whichever way was taken above, which is
    // what this check expects.
    if (OrderTextsChangeOnScreen({p.surname, p.firstName, p.title, p.nameAddition}))
        kv::WriteProtocol(kv::FormatText("ReadPatDatFile: the names of the order of patient ID %s hold letters code page "
                                         "1252 lacks: they are shown as %s, %s and may be wrong",
                                         p.shortCode, kv::OemToAnsiText(std::string(p.surname)).c_str(),
                                         kv::OemToAnsiText(std::string(p.firstName)).c_str())
                              .c_str());
    p.pregnancy = 0;
    // A file without a birth date, read without a default, thus ends up with "00", "00" and "0000"
    // rather than with empty parts.
    SplitBirthDate(birthText, true, p.birthDay, p.birthMonth, p.birthYear);
    // The practice system's record keeps four digits of the year.
    p.birthYear[4] = '\0';
}

namespace {

// Blanks at the end are ignored because fields may be padded, and upper and lower case count as
// equal. Null matches nothing, but an empty text is still compared.
bool IsTestPatientText(const char* text, const char* testText) {
    if (!text) return false;
    std::string_view t(text);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return platform::EqualNoCase1252(t, testText);
}

}  // namespace

// Both parts must match, so a real patient who shares only the surname or only the first name is
// not taken for the test patient.
bool IsTestPatientName(const char* surname, const char* firstName) {
    return IsTestPatientText(surname, kTestPatientSurname) && IsTestPatientText(firstName, kTestPatientFirstName);
}

bool IsTestPatientShortCode(const char* shortCode) { return IsTestPatientText(shortCode, kTestPatientShortCode); }

bool IsTestPatientOrder(const char* order) { return IsTestPatientText(order, kTestPatientOrder); }

namespace {

// Three letters of a name: the first two, then the third; 'A' for a two-letter name; after
// "sch" the fourth instead (or 'A' when the name is just "sch").
void ShortCodeLetters(const char* name, char* out) {
    // The name must have at least two characters, which MakePatientShortCode checks beforehand.
    // "Meyer" gives "Mey", "Li" gives "LiA" and "Schmidt" gives "Scm", the 'h' being passed over.
    const std::size_t n = std::strlen(name);
    out[0] = name[0];
    out[1] = name[1];
    // The two-letter case has to be tested first: the comparison after it looks at three
    // characters, which a shorter name does not have.
    if (n == 2)
        out[2] = 'A';
    else if (platform::EqualNoCase1252(std::string_view(name, 3), "sch"))
        out[2] = n == 3 ? 'A' : name[3];
    else
        out[2] = name[2];
}

}  // namespace

// Builds ten characters: three of the surname, three of the first name, the last two of the year
// and the first two of the month. Schmidt, Anna, month "07" and year "1984" give "SCMANN8407". The
// names come in OEM, and out needs 11 bytes. With a null argument or one shorter than two
// characters the result is 0 and out is left untouched.
int MakePatientShortCode(char* out, const char* firstName, const char* surname, const char* birthMonth,
                         const char* birthYear) {
    if (!out || !firstName || !surname || !birthMonth || !birthYear) return 0;
    if (std::strlen(firstName) < 2 || std::strlen(surname) < 2 || std::strlen(birthMonth) < 2 ||
        std::strlen(birthYear) < 2)
        return 0;
    // Built in a local buffer, so out receives either a finished code or nothing.
    char code[11];
    ShortCodeLetters(surname, code);
    ShortCodeLetters(firstName, code + 3);
    const std::size_t y = std::strlen(birthYear);
    code[6] = birthYear[y - 2];
    code[7] = birthYear[y - 1];
    code[8] = birthMonth[0];
    code[9] = birthMonth[1];
    code[10] = '\0';
    // The capital letters are looked up by 1252 codes, so the code goes from OEM to 1252 and back;
    // applied to the OEM bytes directly, the lookup would change an umlaut into some other
    // character.
    kv::OemToAnsiText(code, code);
    for (char& c : code) c = static_cast<char>(platform::Cp1252ToUpper(static_cast<unsigned char>(c)));
    kv::AnsiToOemText(code, code);
    std::memcpy(out, code, sizeof code);
    return 1;
}

namespace {

// The base letters of U+0100 to U+017F (Latin Extended-A), in code-point order.
constexpr char kLatinExtendedBase[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUu"
    "WwYyYZzZzZzs";
// FoldedName indexes the table with cp - 0x100 for 128 code points, so it needs exactly 128
// letters and the terminator. A letter lost or added while editing stops the build instead of
// shifting all that follow.
static_assert(sizeof kLatinExtendedBase == 0x80 + 1);

// The code point of the UTF-8 character at `at` and its length; a byte that starts none counts
// as one character of its own (code point 0).
std::pair<unsigned, std::size_t> CodePointAt(std::string_view s, std::size_t at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    // The high bits of the first byte tell the length; 0 marks a continuation byte or another
    // value that cannot start a character.
    const std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // A sequence cut off by the end of the text also counts as a single byte, so the loop below
    // never reads past the end.
    if (n == 0 || at + n > s.size()) return {0, 1};
    // The shift masks the length bits away: 0x1F is left for two bytes, 0x0F for three, 0x07 for
    // four. For C5 82 this gives 5, and the next byte makes it 5 * 64 + 2 = 0x142.
    unsigned cp = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        // Steps on by one byte only, so that a valid character after the broken one is still found
        // and the caller always moves forward.
        if ((b & 0xC0) != 0x80) return {0, 1};
        cp = cp << 6 | (b & 0x3F);
    }
    return {cp, n};
}

// Whether a 1252 character is a letter or a digit.
bool LetterOrDigit(unsigned char c) {
    if (c < 0x80) return std::isalnum(c) != 0;
    // Beyond ASCII a character counts as a letter when it has a counterpart in the other case. The
    // sharp s (0xDF) has none in 1252 and is therefore named by itself.
    return platform::Cp1252ToUpper(c) != c || platform::Cp1252ToLower(c) != c || c == 0xDF;
}

// The letters and digits of a name as typed (UTF-8) in 1252, every letter the record's code page
// lacks folded to its base letter or, without one, left out; what is neither (blanks, hyphens,
// apostrophes, the wildcards '?' and '*') is left out too.
std::string FoldedName(std::string_view utf8) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto [cp, n] = CodePointAt(utf8, at);
        const std::string_view ch = utf8.substr(at, n);
        at += n;
        // Converted one character at a time, so a failure can be pinned to that character and its
        // code point used for the folding below.
        const std::string ansi = platform::Utf8ToCp1252(ch);
        // A character must survive both steps, to 1252 and on to OEM, to be taken as it is. A '?'
        // counts as a failed conversion; one really typed lands here as well, matches neither
        // range below and drops out.
        if (ansi.size() == 1 && ansi != "?" && kv::AnsiToOemText(ansi) != "?") {
            if (LetterOrDigit(static_cast<unsigned char>(ansi[0]))) out += ansi;
        } else if (cp >= 0x100 && cp < 0x180) {
            // U+0142, the l with stroke, has index 0x42 and becomes 'l'.
            out += kLatinExtendedBase[cp - 0x100];
        } else if (cp >= 0x218 && cp <= 0x21B) {  // S and T with comma below
            // These four code points alternate capital and small, so U+0219 has index 1 and gives
            // 's'.
            out += "SsTt"[cp - 0x218];
        }
    }
    return out;
}

}  // namespace

// Folds the names first and leaves the rest to MakePatientShortCode, so "O'Brien" counts as
// "OBrien" and contributes "OBR". That function takes the first name before the surname, the
// reverse of the order here.
int MakeShortCodeOfNames(char* out, const NamesUtf8& names, const char* birthMonth, const char* birthYear) {
    std::string surname = FoldedName(names.surname), firstName = FoldedName(names.firstName);
    // A typed name of which no letter is left, such as one in Cyrillic, makes no code. A name that
    // was empty from the start passes this test but is turned down later for having fewer than two
    // letters.
    if ((surname.empty() && !names.surname.empty()) || (firstName.empty() && !names.firstName.empty())) return 0;
    // Not padded as the journals keep the names: a two-letter name takes the rule's 'A', and a
    // one-letter name makes no code rather than one with blanks.
    return MakePatientShortCode(out, kv::AnsiToOemText(firstName).c_str(), kv::AnsiToOemText(surname).c_str(), birthMonth,
                                birthYear);
}

// Returns a static buffer that the next call overwrites, so a caller that keeps the name must copy
// it.
const char* GetPraxName() {
    static char name[1024];
    std::memset(name, 0, sizeof name);
    const char* own = shell::Site.practiceName;
    const char* result = own;
    // The practice ID is held in OEM but looked up in 1252. An ID without an entry leaves the
    // site's own name in place, just as an empty ID does.
    if (PatientContext.practiceId[0]) {
        char id[kPatientTextSize];
        kv::OemToAnsiText(PatientContext.practiceId, id);
        if (const shell::PracticeEntry* row = shell::FindPractice(id)) result = row->displayName;
    }
    kv::CopyStringN(name, result, sizeof name - 1);
    return name;
}

// Fills the record's name and birth date fields, then the UTF-8 keys. The record must not be null,
// while a missing suffix list merely leaves the keys out.
void PutPatientNamesInto(ImageRecord* record) {
    const PatientContextRecord& p = PatientContext;
    kv::CopyText(record->surname, p.surname);
    kv::CopyText(record->firstName, p.firstName);
    kv::CopyText(record->birthDay, p.birthDay);
    kv::CopyText(record->birthMonth, p.birthMonth);
    kv::CopyText(record->birthYear, p.birthYear);
    PutNameUtf8Key(record);
}

// Writes the twins of place and kennel as well as of the name, each only when it is not empty. An
// older key can thus stay in the list; it does no harm to readers that check it against the field
// beside it.
void PutNameUtf8Key(ImageRecord* record) {
    if (!record || !record->suffixList) return;
    if (PatientContext.nameUtf8[0]) kv::SuffixSet(record->suffixList, kNameUtf8Key, PatientContext.nameUtf8);
    if (PatientContext.placeUtf8[0]) kv::SuffixSet(record->suffixList, kPlaceUtf8Key, PatientContext.placeUtf8);
    if (PatientContext.kennelUtf8[0]) kv::SuffixSet(record->suffixList, kKennelUtf8Key, PatientContext.kennelUtf8);
}

namespace {

// A suffix key's text ("" where the list or the key is missing).
std::string KeyText(const kv::SuffixList* list, const char* key, std::size_t size) {
    // Filled with zeros, so without a list the text is empty once it is cut to its length.
    std::string text(size, '\0');
    if (list) kv::SuffixGet(list, key, text.data(), static_cast<int>(text.size()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

// What a field would hold for this UTF-8 text. Comparing this form with the field is the test that
// decides whether a twin still belongs to it.
std::string HeldText(std::string_view utf8) { return kv::AnsiToOemText(platform::Utf8ToCp1252(utf8)); }

std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

// Gives the twin back only if it still stands for the field. Once the field takes another
// patient's text the comparison fails and the result is empty, which callers read as "convert the
// field instead".
std::string TextUtf8Kept(const char* textUtf8, const char* text) {
    if (!textUtf8 || !text || !textUtf8[0]) return "";
    return HeldText(textUtf8) == WithoutTrailingBlanks(text) ? textUtf8 : "";
}

bool TextUtf8Holds(const char* textUtf8, const char* text) { return !TextUtf8Kept(textUtf8, text).empty(); }

// Converts to OEM and back and compares. "Müller" comes back unchanged in code page 850 and needs
// no twin, so the result is empty; a name with a Polish l with stroke does not, and is returned as
// typed.
std::string TextUtf8Beside(std::string_view textUtf8) {
    const bool whole = platform::Cp1252ToUtf8(kv::OemToAnsiText(HeldText(textUtf8))) == textUtf8;
    return whole ? "" : std::string(textUtf8);
}

namespace {

// The first `letters` code points of a UTF-8 text (bytes that are no UTF-8 count one each).
std::string FirstLetters(const std::string& utf8, std::size_t letters) {
    // Takes a first byte and then the continuation bytes (10xxxxxx) that follow it, so a letter is
    // never split. Two letters of "Łódź" are four bytes.
    std::size_t at = 0;
    for (; letters && at < utf8.size(); --letters)
        do ++at; while (at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80);
    return utf8.substr(0, at);
}

// The sent order text cut to the OEM one's characters (the held form has one for each letter).
std::string OrderTextCut(const char* orderUtf8, const char* order) {
    if (!orderUtf8 || !order || !orderUtf8[0]) return "";
    // The OEM field may hold only the beginning of the sent text. As it has one byte for each
    // letter, its length without padding is the number of letters to take: a field of 8 characters
    // is compared with the first 8 letters sent.
    return FirstLetters(orderUtf8, WithoutTrailingBlanks(order).size());
}

}  // namespace

// Returns the part that matches the field, not the whole sent text, so what is shown ends where
// the field ends.
std::string OrderTextUtf8Kept(const char* orderUtf8, const char* order) {
    const std::string cut = OrderTextCut(orderUtf8, order);
    return TextUtf8Holds(cut.c_str(), order) ? cut : "";
}

bool OrderTextUtf8Holds(const char* orderUtf8, const char* order) {
    return !OrderTextUtf8Kept(orderUtf8, order).empty();
}

// The usual way to read an order text: the twin where it fits, else the field converted. A null
// order gives an empty text.
std::string OrderTextUtf8Of(const char* orderUtf8, const char* order) {
    const std::string kept = OrderTextUtf8Kept(orderUtf8, order);
    return kept.empty() ? OemToUtf8(order) : kept;
}

std::string CurrentOrderTextUtf8() { return OrderTextUtf8Of(PatientContext.orderUtf8, PatientContext.order); }

std::string RecordOrderTextUtf8(const ImageRecord* record, const char* order) {
    // Read with twice the usual room, since a UTF-8 letter can take several bytes. A missing
    // record or key falls back to the order passed in.
    return OrderTextUtf8Of(KeyText(record ? record->suffixList : nullptr, kOrderUtf8Key, 2 * kPatientTextSize).c_str(), order);
}

std::string RecordPlaceUtf8(const ImageRecord* record) { return RecordPatientTexts(record).place; }

// The record's own key comes first and the context's text second, and either counts only if it
// converts to the held text. Empty means there is no such text, and unlike the order text there is
// no fallback to the converted field.
std::string SentOrderTextUtf8(const ImageRecord* record, SentOrderText which, const char* held) {
    if (which < 0 || which >= kSentOrderTextCount || !held) return "";
    const std::string keyed =
        KeyText(record ? record->suffixList : nullptr, kSentOrderTextKeys[which], kPatientTextSize);
    std::string sent = TextUtf8Kept(keyed.c_str(), held);
    return sent.empty() ? TextUtf8Kept(PatientContext.sentUtf8[which], held) : sent;
}

namespace {

// Keeps a text as typed (UTF-8, "" where the code page holds it whole) in its context field when it
// belongs to what the code page holds (`held`, OEM), else empties the field; the protocol tells once
// (not for the text the field holds already) what `where` kept.
template <std::size_t N>
void KeepTyped(char (&kept)[N], const std::string& beside, bool belongs, const char* where, const char* what,
               const std::string& held) {
    // Has to be worked out before the copy below overwrites the field; afterwards the two would
    // look alike and the protocol entry would be lost. An empty twin never belongs, so a text that
    // fits whole empties the field silently.
    const bool told = belongs && beside == kept;
    kv::CopyText(kept, belongs ? beside : "");
    if (!belongs || told) return;
    kv::WriteProtocol((std::string(where) + ": the " + what + " typed does not fit the code page whole, which holds " +
                       kv::OemToAnsiText(held) + "; it is kept as typed beside it")
                          .c_str());
}

}  // namespace

// The surname and first name in the context must already hold the typed names in OEM. Called
// earlier, the check would compare with the previous names and throw the twin away.
void KeepTypedNames(const std::string& surnameUtf8, const std::string& firstNameUtf8, const char* where) {
    PatientContextRecord& p = PatientContext;
    const std::string beside = NameUtf8Beside(surnameUtf8, firstNameUtf8);
    KeepTyped(p.nameUtf8, beside, NameUtf8Holds(beside.c_str(), p.surname, p.firstName), where, "name",
              WithoutTrailingBlanks(p.surname) + "^" + WithoutTrailingBlanks(p.firstName));
}

void KeepTypedPlace(const std::string& placeUtf8, const char* where) {
    PatientContextRecord& p = PatientContext;
    const std::string beside = TextUtf8Beside(placeUtf8);
    KeepTyped(p.placeUtf8, beside, TextUtf8Holds(beside.c_str(), p.place), where, "place or owner",
              WithoutTrailingBlanks(p.place));
}

// The kennel name is animal[0], so that is the field the twin is checked against.
void KeepTypedKennel(const std::string& kennelUtf8, const char* where) {
    PatientContextRecord& p = PatientContext;
    const std::string beside = TextUtf8Beside(kennelUtf8);
    KeepTyped(p.kennelUtf8, beside, TextUtf8Holds(beside.c_str(), p.animal[0]), where, "kennel name",
              WithoutTrailingBlanks(p.animal[0]));
}

// Checked against the part that fits the field but kept whole; the cut is made again at each
// reading.
void KeepTypedOrder(const std::string& orderUtf8, const char* where) {
    PatientContextRecord& p = PatientContext;
    const std::string beside = TextUtf8Beside(orderUtf8);
    KeepTyped(p.orderUtf8, beside, OrderTextUtf8Holds(beside.c_str(), p.order), where, "order text",
              WithoutTrailingBlanks(p.order));
}

// The twin holds "surname^first name". Both halves must convert to their fields, so a change to
// either one invalidates the whole, and a text without '^' is never accepted.
std::string NameUtf8Kept(const char* nameUtf8, const char* surname, const char* firstName) {
    if (!nameUtf8 || !surname || !firstName) return "";
    const std::string name = nameUtf8;
    const std::size_t caret = name.find('^');
    if (name.empty() || caret == std::string::npos) return "";
    const bool holds = HeldText(name.substr(0, caret)) == WithoutTrailingBlanks(surname) &&
                       HeldText(name.substr(caret + 1)) == WithoutTrailingBlanks(firstName);
    return holds ? name : "";
}

bool NameUtf8Holds(const char* nameUtf8, const char* surname, const char* firstName) {
    return !NameUtf8Kept(nameUtf8, surname, firstName).empty();
}

// One letter lost in either name is enough to keep both, because the twin is checked and read as a
// pair: "Łuk" and "Anna" give "Łuk^Anna".
std::string NameUtf8Beside(std::string_view surnameUtf8, std::string_view firstNameUtf8) {
    const auto whole = [](std::string_view utf8) {
        return platform::Cp1252ToUtf8(kv::OemToAnsiText(kv::AnsiToOemText(platform::Utf8ToCp1252(utf8)))) == utf8;
    };
    if (whole(surnameUtf8) && whole(firstNameUtf8)) return "";
    std::string name(surnameUtf8);
    name += '^';
    name += firstNameUtf8;
    return name;
}

namespace {

// A text as typed where that still is the field, else the field converted.
std::string TextUtf8Of(const std::string& textUtf8, const char* text) {
    std::string kept = TextUtf8Kept(textUtf8.c_str(), text);
    return kept.empty() ? OemToUtf8(text) : kept;
}

// Pairs each twin with its OEM field for TextsOf. It only refers to texts that the caller often
// builds as temporaries, which last until the call is over, so it must not be stored. Callers fill
// it by position; as many members have the same type, a swapped pair would still compile.
struct HeldTexts {
    const std::string& nameUtf8;
    const char* surname;
    const char* firstName;
    const std::string& placeUtf8;
    const char* place;
    const std::string& orderUtf8;
    const char* order;
    const std::string& kennelUtf8;
    const char* kennel;
    const std::string& titleUtf8;
    const char* title;
};

// The results are returned by position and must follow the member order of PatientTextsUtf8. They
// are strings of their own and do not depend on the texts referred to.
PatientTextsUtf8 TextsOf(const HeldTexts& t) {
    NamesUtf8 names = NamesUtf8Of(t.nameUtf8.c_str(), t.surname, t.firstName);
    return {std::move(names.surname),
            std::move(names.firstName),
            TextUtf8Of(t.placeUtf8, t.place),
            OrderTextUtf8Of(t.orderUtf8.c_str(), t.order),
            TextUtf8Of(t.kennelUtf8, t.kennel),
            TextUtf8Of(t.titleUtf8, t.title)};
}

// Takes the PatientFields part, so the running and the saved patient are read by the same rules.
// The title has its twin among the sent texts.
PatientTextsUtf8 FieldsTexts(const PatientFields& p) {
    return TextsOf({p.nameUtf8, p.surname, p.firstName, p.placeUtf8, p.place, p.orderUtf8, p.order, p.kennelUtf8,
                    p.animal[0], p.sentUtf8[kSentTitle], p.title});
}

}  // namespace

PatientTextsUtf8 CurrentPatientTexts() { return FieldsTexts(PatientContext); }

PatientTextsUtf8 SavedPatientTexts() { return FieldsTexts(SavedPatientContext); }

// The order text sits in the record's exposureName. A null record gives empty texts, and a record
// without a suffix list gives its fields converted from OEM.
PatientTextsUtf8 RecordPatientTexts(const ImageRecord* record) {
    if (!record) return {};
    const kv::SuffixList* list = record->suffixList;
    return TextsOf({KeyText(list, kNameUtf8Key, kPatientTextSize), record->surname, record->firstName,
                    KeyText(list, kPlaceUtf8Key, kPatientTextSize), record->place,
                    KeyText(list, kOrderUtf8Key, 2 * kPatientTextSize), record->exposureName,
                    KeyText(list, kKennelUtf8Key, kPatientTextSize), record->animalTexts[0],
                    KeyText(list, kSentOrderTextKeys[kSentTitle], kPatientTextSize), record->title});
}

// For a suffix list without its record: the held texts come from the keys too, so a key that is
// missing behaves like an empty field.
PatientTextsUtf8 SuffixPatientTexts(const kv::PtrList* list) {
    const auto text = [list](const char* key) { return KeyText(list, key, kPatientTextSize); };
    return TextsOf({text(kNameUtf8Key), text("T-FName").c_str(), text("T-VName").c_str(), text(kPlaceUtf8Key),
                    text("ORT").c_str(), KeyText(list, kOrderUtf8Key, 2 * kPatientTextSize), text("AUFN").c_str(),
                    text(kKennelUtf8Key), text("Tier.Zwingername").c_str(), text(kSentOrderTextKeys[kSentTitle]),
                    text("TITEL").c_str()});
}

std::string SuffixOperatorUtf8(const kv::PtrList* list) {
    return TextUtf8Of(KeyText(list, kOperatorUtf8Key, kPatientTextSize), KeyText(list, "BEAR", kPatientTextSize).c_str());
}

std::string SuffixNoteUtf8(const kv::PtrList* list) {
    // Notes get far more room than the other keys. The held text and its twin need the same limit,
    // or a long note would no longer match.
    constexpr std::size_t kNoteSize = 4096;
    return TextUtf8Of(KeyText(list, kNoteUtf8Key, kNoteSize), KeyText(list, "BEMK", kNoteSize).c_str());
}

// The text comes in 1252 and is cut to 255 characters. The twin is written even when empty, so the
// one of the previous operator cannot remain.
void KeepLastOperator(const std::string& text, const std::string& textUtf8, const char* updateFile) {
    kv::IniWriteString("LAST", "BEARB", text.substr(0, 255).c_str(), updateFile);
    kv::IniWriteString("LAST", kOperatorUtf8Key, TextUtf8Beside(textUtf8).c_str(), updateFile);
}

std::string LastOperatorUtf8(const char* updateFile) {
    std::string held, typed;
    kv::IniReadString("LAST", "BEARB", "", &held, updateFile);
    kv::IniReadString("LAST", kOperatorUtf8Key, "", &typed, updateFile);
    // The file holds the operator in 1252, while the check compares in OEM, hence the conversion.
    // If the twin does not fit, the 1252 text is used directly.
    const std::string kept = TextUtf8Kept(typed.c_str(), kv::AnsiToOemText(held).c_str());
    return kept.empty() ? platform::Cp1252ToUtf8(held) : kept;
}

NamesUtf8 RecordNamesUtf8(const ImageRecord* record) {
    PatientTextsUtf8 t = RecordPatientTexts(record);
    return {std::move(t.surname), std::move(t.firstName)};
}

NamesUtf8 CurrentNamesUtf8() {
    return NamesUtf8Of(PatientContext.nameUtf8, PatientContext.surname, PatientContext.firstName);
}

std::string CurrentPlaceUtf8() { return CurrentPatientTexts().place; }

std::string CurrentKennelUtf8() { return CurrentPatientTexts().kennel; }

// Call it once the context's fields hold the patient in question. For each twin the record's key
// wins if it fits the field, else the context's own twin stays if it still fits, else it is
// emptied.
void TakeRecordTextsUtf8(const ImageRecord* record) {
    PatientContextRecord& p = PatientContext;
    char kept[kPatientTextSize] = {};
    if (record && record->suffixList) kv::SuffixGet(record->suffixList, kNameUtf8Key, kept, sizeof kept);
    if (NameUtf8Holds(kept, p.surname, p.firstName)) kv::CopyText(p.nameUtf8, kept);
    else if (!NameUtf8Holds(p.nameUtf8, p.surname, p.firstName)) p.nameUtf8[0] = '\0';
    // Emptied before each key, so that a list without the next one does not leave the previous
    // text to be judged in its place.
    kept[0] = '\0';
    if (record && record->suffixList) kv::SuffixGet(record->suffixList, kPlaceUtf8Key, kept, sizeof kept);
    if (TextUtf8Holds(kept, p.place)) kv::CopyText(p.placeUtf8, kept);
    else if (!TextUtf8Holds(p.placeUtf8, p.place)) p.placeUtf8[0] = '\0';
    kept[0] = '\0';
    if (record && record->suffixList) kv::SuffixGet(record->suffixList, kKennelUtf8Key, kept, sizeof kept);
    if (TextUtf8Holds(kept, p.animal[0])) kv::CopyText(p.kennelUtf8, kept);
    else if (!TextUtf8Holds(p.kennelUtf8, p.animal[0])) p.kennelUtf8[0] = '\0';
    // Sized like the context field, so that the sent order text is not cut to the length of the
    // shorter keys.
    char order[sizeof p.orderUtf8] = {};
    if (record && record->suffixList) kv::SuffixGet(record->suffixList, kOrderUtf8Key, order, sizeof order);
    if (OrderTextUtf8Holds(order, p.order)) kv::CopyText(p.orderUtf8, order);
    else if (!OrderTextUtf8Holds(p.orderUtf8, p.order)) p.orderUtf8[0] = '\0';
}

std::string OemToUtf8(const char* oem) { return platform::Cp1252ToUtf8(kv::OemToAnsiText(std::string(oem ? oem : ""))); }

// Both names come from the twin or both from the fields, never one of each.
NamesUtf8 NamesUtf8Of(const char* nameUtf8, const char* surname, const char* firstName) {
    const std::string name = NameUtf8Kept(nameUtf8, surname, firstName);
    if (name.empty()) return {OemToUtf8(surname), OemToUtf8(firstName)};
    // The '^' is certain to be there, as NameUtf8Kept returns nothing without it.
    const std::size_t caret = name.find('^');
    return {name.substr(0, caret), name.substr(caret + 1)};
}

namespace {

// The order text's held form in the text replaced by the order text as sent: its last place, as
// the texts name the order after the patient.
void PutOrderTextAsSent(std::string* text, const char* orderUtf8, const char* order) {
    if (!OrderTextUtf8Holds(orderUtf8, order)) return;
    const std::string held = WithoutTrailingBlanks(OemToUtf8(order));
    // An empty text would be found at the very end by rfind, so it is ruled out first. In "Hand,
    // Anna: Hand" with the order "Hand" only the last word is replaced, and the surname stays.
    const std::size_t at = held.empty() ? std::string::npos : text->rfind(held);
    if (at != std::string::npos) text->replace(at, held.size(), OrderTextCut(orderUtf8, order));
}

}  // namespace

// Takes a 1252 text that may mention the current order and returns it in UTF-8. Without a fitting
// twin, or if the order does not occur in it, the text is merely converted.
std::string OrderTextAsSent(const std::string& ansi) {
    std::string text = platform::Cp1252ToUtf8(ansi);
    PutOrderTextAsSent(&text, PatientContext.orderUtf8, PatientContext.order);
    return text;
}

// Sets only the record's fields, not the keys of its suffix list, which PutPatientKeysInto does as
// well. The member number goes into the slot after the last animal text.
void MirrorVetFields(ImageRecord* r) {
    const PatientContextRecord& p = PatientContext;
    kv::CopyText(r->nameAddition, p.nameAddition);
    kv::CopyText(r->title, p.title);
    kv::CopyText(r->place, p.place);
    for (int i = 0; i < kAnimalFieldCount; ++i) kv::CopyText(r->animalTexts[i], p.animal[i]);
    kv::CopyText(r->animalTexts[kAnimalFieldCount], p.memberNumber);
    kv::CopyText(r->hospitalId, p.hospitalId);
    for (int i = 0; i < kOwnerFieldCount; ++i) kv::CopyText(r->ownerTexts[i], p.owner[i]);
    kv::CopyText(r->studyId, p.studyId);
}

void PutPatientKeysInto(ImageRecord* r) {
    const PatientContextRecord& p = PatientContext;
    kv::SuffixList* list = r->suffixList;
    // Writes key and field in one step, so the two cannot drift apart. Empty values are written
    // too and replace those of an earlier patient; without a list only the fields change.
    auto put = [list](const char* key, auto& field, const char* value) {
        if (list) kv::SuffixSet(list, key, value);
        kv::CopyText(field, value);
    };
    put("PKZL", r->patientShortCode, p.shortCode);
    put("PRAXISKENNUNG", r->practiceIdentifier, p.practiceId);
    put("ZUSNAME", r->nameAddition, p.nameAddition);
    put("TITEL", r->title, p.title);
    put("ORT", r->place, p.place);
    // Twins are written only when there is one. The name's twin is not among those written here;
    // PutNameUtf8Key adds it.
    if (list && p.placeUtf8[0]) kv::SuffixSet(list, kPlaceUtf8Key, p.placeUtf8);
    if (list && p.kennelUtf8[0]) kv::SuffixSet(list, kKennelUtf8Key, p.kennelUtf8);
    for (int i = 0; i < kAnimalFieldCount; ++i) put(kAnimalKeys[i], r->animalTexts[i], p.animal[i]);
    put("Mitgliedsnummer", r->animalTexts[kAnimalFieldCount], p.memberNumber);
    put("KIS-ID", r->hospitalId, p.hospitalId);
    for (int i = 0; i < kOwnerFieldCount; ++i) put(kOwnerKeys[i], r->ownerTexts[i], p.owner[i]);
    put("Study-ID", r->studyId, p.studyId);
    put("Accession-No", r->accessionNumber, p.accessionNumber);
    put("ref-physician", r->referringPhysician, p.referringPhysician);
    put("AUFN", r->exposureName, p.order);
    if (list && p.orderUtf8[0]) kv::SuffixSet(list, kOrderUtf8Key, p.orderUtf8);
    PutSentOrderTextKeys(r);
}

// The keys run parallel to sentUtf8, both indexed by SentOrderText. A null record or a missing
// list is accepted and nothing is written.
void PutSentOrderTextKeys(ImageRecord* r) {
    const PatientContextRecord& p = PatientContext;
    for (int i = 0; i < kSentOrderTextCount; ++i)
        if (r && r->suffixList && p.sentUtf8[i][0]) kv::SuffixSet(r->suffixList, kSentOrderTextKeys[i], p.sentUtf8[i]);
}

}  // namespace context
