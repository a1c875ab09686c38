/*
 * Turns a patient and order hand-over into a worklist data set or a RIS list file, both laid out
 * by the site's "rislist.txt", and checks a stored worklist entry for missing attributes. Both
 * writers first run PrepareValues, which converts the texts and looks up the examination, then
 * walk the template, where a three-letter code picks the value. The data-set writer fills in UTF-8
 * and settles the character set only after the last value; the list writer writes a local file and
 * then copies it to the target folder. They return -1 on failure, 2 when the accession went in and
 * 1 otherwise.
 */
#include "orders/worklist_dataset.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpath.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/coded_message.h"
#include "base/dicom_strings.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "document/dicom_file_save.h"
#include "document/dicom_uid.h"
#include "orders/order_file.h"
#include "orders/text_lines.h"
#include "orders/worklist_files.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace orders {
namespace {

// ReadSiteLine drops what lies beyond these line limits, so a long constant at the end of a
// template line loses its tail without a message.
constexpr std::size_t kTemplateLineLimit = 254;
constexpr std::size_t kExamLineLimit = 510;
// Callers of LookupExamList must offer buffers that fit this limit; PrepareValues passes 256 bytes
// for each text.
constexpr std::size_t kExamTextLimit = 255;
constexpr std::size_t kRisTagTextLimit = 127;
constexpr unsigned kErrorBox = platform::MB_OK | platform::MB_ICONWARNING;

// Hand-over fields may be null; sending them through here lets the std::string conversions below
// work on an empty text instead.
const char* Text(const char* value) { return value ? value : ""; }

// One line of a site-edited text file: its line end (LF, CRLF, or a CR left over) removed and
// nothing else, so that an unterminated last line keeps its last character; cut to the limit.
bool ReadSiteLine(std::FILE* file, std::size_t limit, std::string* line) {
    if (!ReadWholeLine(file, line)) return false;
    while (!line->empty() && (line->back() == '\r' || line->back() == '\n')) line->pop_back();
    if (line->size() > limit) line->resize(limit);
    return true;
}

// Comma and semicolon are interchangeable, both in the template's tags and in the examination
// list.
bool IsSeparator(char c) { return c == ',' || c == ';'; }

// The code is the first three characters in lower case, so "ACC" and "acc" are the same. A shorter
// line gives a shorter code, which matches no entry. The cast to unsigned char is needed because
// tolower is undefined for negative char values such as umlauts.
std::string LowerCode(const std::string& line) {
    std::string code = line.substr(0, 3);
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

// Skips the code and one character after it, whatever that is: "acc 0008,0050" gives "0008,0050".
// A line of four characters or fewer has no rest.
std::string RestOfLine(const std::string& line) { return line.size() > 4 ? line.substr(4) : std::string(); }

// The values every writer hands over, prepared once.
struct RisValues {
    // Surname, first name, patient code and examination text are converted from the OEM code page;
    // practice, accession, study, date and time are taken over as they come. The birth date is
    // year, month and day joined without separators.
    std::string patientName, surname, firstName, birthDate, sex, patientCode, examText, accession, study,
        examFirst, examSecond, practice, date, time;
    // A negative number means no examination: LookupExamList then leaves both texts empty and
    // shows no message.
    int examNumber = -1;
    // The data set's patient name and examination text in UTF-8: as the RIS sent them or as typed
    // where the current patient carries them so, the code-page names only stand in for them.
    std::string patientNameUtf8, examTextUtf8;
};

// Only the first letter counts, in either case. Null, empty and unlisted values all end in "O",
// since Text turns null into "" and its first character is the terminator.
std::string SexLetter(const char* sex) {
    switch (std::toupper(static_cast<unsigned char>(Text(sex)[0]))) {
        case 'F': case 'T': case 'W': return "F";
        case 'M': case 'S': return "M";
        default: return "O";
    }
}

// The surname comes first and each part is prepared on its own before the caret joins them,
// because the caret is what separates name components in DICOM.
std::string PersonName(const std::string& surname, const std::string& firstName) {
    return kv::DicomPersonName(kv::DicomNameComponent(surname) + "^" + kv::DicomNameComponent(firstName));
}

// Besides the hand-over this reads the global patient context, so that context must still belong
// to the same patient. It can also show a message box, through LookupExamList, before a writer has
// opened its template.
RisValues PrepareValues(const RisHandOver& v) {
    RisValues r;
    r.surname = kv::OemToAnsiText(Text(v.surname));
    r.firstName = kv::OemToAnsiText(Text(v.firstName));
    r.patientCode = kv::OemToAnsiText(Text(v.patientCode));
    r.examText = kv::OemToAnsiText(Text(v.examText));
    r.patientName = PersonName(r.surname, r.firstName);
    // The comparison gets the hand-over's raw texts, not the converted ones above.
    const context::NamesUtf8 sent =
        context::NamesUtf8Of(context::PatientContext.nameUtf8, Text(v.surname), Text(v.firstName));
    r.patientNameUtf8 = PersonName(sent.surname, sent.firstName);
    r.examTextUtf8 = context::OrderTextUtf8Of(context::PatientContext.orderUtf8, Text(v.examText));
    r.practice = Text(v.practice);
    r.birthDate = std::string(Text(v.birthYear)) + Text(v.birthMonth) + Text(v.birthDay);
    r.sex = SexLetter(v.sex);
    r.accession = Text(v.accession);
    r.study = Text(v.study);
    r.date = Text(v.date);
    r.time = Text(v.time);
    r.examNumber = v.examNumber;
    char first[256], second[256];
    // The buffers need no initial value: LookupExamList empties both before anything else, even if
    // the list cannot be opened. Its result is ignored, so a missing list only leaves the texts
    // empty.
    LookupExamList(v.examNumber, first, second);
    r.examFirst = first;
    r.examSecond = second;
    return r;
}

// The value of a code both writers know.
const std::string* SharedValue(const std::string& code, const RisValues& r) {
    // The table holds member pointers, so it can be static and still serve any RisValues. The
    // returned pointer points into r and is valid only as long as r is; null means the code is not
    // shared.
    struct Entry {
        const char* code;
        std::string RisValues::*value;
    };
    static const Entry kShared[] = {
        {"fnm", &RisValues::surname}, {"vnm", &RisValues::firstName}, {"dob", &RisValues::birthDate},
        {"sex", &RisValues::sex}, {"pkz", &RisValues::patientCode}, {"cmd", &RisValues::examText},
        {"acc", &RisValues::accession}, {"std", &RisValues::study}, {"org", &RisValues::examFirst},
        {"sub", &RisValues::examSecond}, {"prx", &RisValues::practice},
    };
    for (const Entry& e : kShared)
        if (code == e.code) return &(r.*e.value);
    return nullptr;
}

enum class ValueKind { kUnknown, kText, kNumber };

// The value of a code of the data-set writer in 1252; `constant` is the line's constant.
ValueKind DatasetValue1252(const std::string& code, const RisValues& r, const std::string& constant, std::string* text,
                           Uint16* number) {
    // Values of the order taken last into the global TakenOrder, not of the hand-over. The animal
    // fields are addressed as offsets from kOrderAnimalFirst, so the order of those slots must
    // stay in step with this table.
    static const std::pair<const char*, int> kTakenOrderCodes[] = {
        {"znm", kOrderZusname}, {"tit", kOrderTitel}, {"ort", kOrderOrt},
        {"tzw", kOrderAnimalFirst + 0}, {"tks", kOrderAnimalFirst + 1}, {"ttl", kOrderAnimalFirst + 2},
        {"ttr", kOrderAnimalFirst + 3}, {"zbn", kOrderAnimalFirst + 4}, {"trs", kOrderAnimalFirst + 5},
        {"rng", kOrderAnimalFirst + 6}, {"tzt", kOrderAnimalFirst + 7}, {"tnr", kOrderAnimalFirst + 8},
        {"tz1", kOrderAnimalFirst + 9}, {"stt", kOrderRefPhysician},
    };
    // Numbers wrap into 16 bits as the element holds them (-1 is 65535).
    if (code == "exm" || code == "nmb") {
        // The number for "exm" comes from the hand-over, for "nmb" from the line itself. A missing
        // or non-numeric constant gives 0, and 70000 wraps to 4464.
        const long value = code == "exm" ? r.examNumber : std::strtol(constant.c_str(), nullptr, 10);
        *number = static_cast<Uint16>(static_cast<unsigned long>(value));
        return ValueKind::kNumber;
    }
    // "fnm" and "vnm" are held back here and fall through to kUnknown, so the data set takes the
    // name only as a whole through "pnm"; the separate parts are for the RIS list.
    if (const std::string* shared = code == "fnm" || code == "vnm" ? nullptr : SharedValue(code, r)) {
        *text = *shared;
        return ValueKind::kText;
    }
    if (code == "pnm") *text = r.patientName;
    else if (code == "dat") *text = r.date;
    else if (code == "tme") *text = r.time;
    else if (code == "str") *text = constant;
    else {
        for (const auto& [name, key] : kTakenOrderCodes) {
            if (code != name) continue;
            *text = kv::OemToAnsiText(TakenOrder.values[key]);
            return ValueKind::kText;
        }
        // An unknown code is no error: FillDataset passes over such a line silently, so one
        // template can carry codes meant for the other writer.
        return ValueKind::kUnknown;
    }
    return ValueKind::kText;
}

// The same in UTF-8, the patient's name and the examination text as sent or typed.
ValueKind DatasetValue(const std::string& code, const RisValues& r, const std::string& constant, std::string* text,
                       Uint16* number) {
    // The 1252 value is fetched first and then converted, except for the two texts that have a
    // UTF-8 form of their own: going through 1252 would lose letters it lacks. Constants from the
    // template are therefore read as 1252 too.
    const ValueKind kind = DatasetValue1252(code, r, constant, text, number);
    if (kind != ValueKind::kText) return kind;
    if (code == "pnm") *text = r.patientNameUtf8;
    else if (code == "cmd") *text = r.examTextUtf8;
    else *text = platform::Cp1252ToUtf8(*text);
    return kind;
}

// The tag text of a data-set line: "gggg,eeee", or a path through sequence items
// "gggg,eeee[n].gggg,eeee", each optionally followed by a separator and a constant that runs
// to the next separator.
struct TagText {
    // Set only at the very end of ParseTagText, so each early return there leaves the tag invalid,
    // even if path or leaf are partly filled.
    bool valid = false;
    std::string path;  // DCMTK's path form, "(gggg,eeee)[n].(gggg,eeee)"; empty for a plain tag
    DcmTagKey leaf;
    std::string constant;
};

// Accepts one to four hex digits that lie wholly inside the text, so the value fits 16 bits.
// Checking each digit first matters because strtoul alone would also take blanks, a sign or "0x".
// On failure the value is left untouched.
bool HexField(const std::string& text, std::size_t from, std::size_t length, unsigned* value) {
    if (length == 0 || length > 4 || from + length > text.size()) return false;
    for (std::size_t i = from; i < from + length; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    *value = static_cast<unsigned>(std::strtoul(text.substr(from, length).c_str(), nullptr, 16));
    return true;
}

// Each round reads one "gggg,eeee" and goes on only if an item index follows.
// "0040,0100[0].0008,0060,DX" first gives the path "(0040,0100)[0].", then the leaf (0008,0060),
// which is appended, and the constant "DX".
TagText ParseTagText(const std::string& text) {
    TagText t;
    std::size_t pos = 0;
    for (;;) {
        std::size_t sep = pos;
        while (sep < text.size() && !IsSeparator(text[sep])) ++sep;
        unsigned group = 0, element = 0;
        if (sep >= text.size() || !HexField(text, pos, sep - pos, &group) || !HexField(text, sep + 1, 4, &element))
            return t;
        t.leaf = DcmTagKey(static_cast<Uint16>(group), static_cast<Uint16>(element));
        // Steps over the separator and the element, which must have exactly four digits, while the
        // group may have fewer.
        pos = sep + 5;
        if (pos >= text.size() || text[pos] != '[') break;
        const std::size_t close = text.find(']', pos);
        // An index needs at least one character and must be followed by a dot, so a path can never
        // end at an item; it has to name an element in it.
        if (close == std::string::npos || close == pos + 1 || close + 1 >= text.size() || text[close + 1] != '.')
            return t;
        // Digits only: DCMTK's path form also knows the wildcard "*", which could match several
        // items, while InsertValue needs exactly one.
        for (std::size_t i = pos + 1; i < close; ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return t;
        t.path += t.leaf.toString().c_str() + text.substr(pos, close - pos + 1) + ".";
        pos = close + 2;
    }
    if (!t.path.empty()) t.path += t.leaf.toString().c_str();
    // The character after the tag is skipped without a look at what it is; the constant starts
    // behind it.
    if (pos < text.size()) {
        std::size_t end = pos + 1;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        t.constant = text.substr(pos + 1, end - pos - 1);
    }
    t.valid = true;
    return t;
}

// A UID element given an order's number (the study is the accession's time stamp) gets a UID
// made of it, one per number in a data set: the modality writes the worklist's study UID into
// every image it sends back.
std::string UidValue(const DcmTagKey& key, const std::string& value, std::map<std::string, std::string>* made) {
    // Values for other representations, empty ones and valid UIDs pass unchanged. The map lives
    // for one FillDataset call, so two UID lines that carry the same number, say study and
    // accession, get the same UID.
    if (DcmTag(key).getEVR() != EVR_UI || value.empty() || document::IsValidUid(value.c_str())) return value;
    auto [it, fresh] = made->try_emplace(value);
    if (fresh) it->second = document::StudyUidForNumber(shell::RemoteNodes.dicomRoot, value);
    return it->second;
}

// A text (UTF-8) cut to the longest value its tag's value representation allows, never inside a
// letter.
std::string CutToVr(const DcmTagKey& key, std::string value) {
    const DcmVR vr(DcmTag(key).getEVR());
    // The limit is compared with the length in bytes. Binary representations have no such limit
    // here and pass through.
    if (!vr.isaString() || value.size() <= vr.getMaxValueLength()) return value;
    // UTF-8 continuation bytes have the form 10xxxxxx. With a limit of 64, 63 plain letters and
    // one two-byte umlaut make 65 bytes; byte 64 is a continuation byte, so the end moves back to
    // 63 and the umlaut goes as a whole.
    std::size_t end = vr.getMaxValueLength();
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    value.resize(end);
    return value;
}

// Puts the value at a plain tag of the data set, replacing it, or at the end of a path, made
// as far as it is missing.
bool InsertValue(DcmDataset* dataset, const TagText& tag, ValueKind kind, const std::string& text, Uint16 number) {
    // An empty path marks a plain tag at the top level, where DCMTK creates the element or
    // replaces the old one.
    if (tag.path.empty()) {
        const OFCondition c = kind == ValueKind::kNumber
                                  ? dataset->putAndInsertUint16(tag.leaf, number)
                                  : dataset->putAndInsertString(tag.leaf, CutToVr(tag.leaf, text).c_str());
        return c.good();
    }
    DcmPathProcessor paths;
    if (paths.findOrCreatePath(dataset, tag.path.c_str(), OFTrue).bad()) return false;
    OFList<DcmPath*> results;
    // The value must have one definite target. The path objects belong to the processor, so it has
    // to stay alive until the element is written.
    if (paths.getResults(results) != 1) return false;
    DcmPathNode* node = results.front()->back();
    auto* element = node ? dynamic_cast<DcmElement*>(node->m_obj) : nullptr;
    // A path that ends at a sequence has no place for a value of its own and counts as a failed
    // line.
    if (!element || element->ident() == EVR_SQ) return false;
    const OFCondition c = kind == ValueKind::kNumber ? element->putUint16(number)
                                                     : element->putString(CutToVr(tag.leaf, text).c_str());
    return c.good();
}

// The data-set file's path, or false when the service's folder or the accession would lead
// out of "wlist".
bool DatasetPaths(const std::string& accession, std::string* folder, std::string* file) {
    // The folder is worked out before the name is checked, so it may be filled although the result
    // is false; the file path is set only on success.
    const std::string name = accession + ".wl";
    if (!WorklistServiceFolder(folder) || !platform::IsPlainName(name)) {
        kv::WriteProtocol(kv::FormatText("WriteWorklistDataset: worklist file \"%s\" of service \"%s\" not below wlist",
                                         name.c_str(), shell::WorklistSettings.ownTitle)
                              .c_str());
        return false;
    }
    *file = platform::JoinPath(*folder, name);
    return true;
}

// Fills the data set from the template; 2 when the accession element went in, else 1.
int FillDataset(std::FILE* risList, const RisValues& r, DcmDataset* dataset) {
    // A line that fails is shown to the user and the rest is still processed, so a bad line costs
    // one element and not the whole data set.
    int result = 1;
    std::string line;
    std::map<std::string, std::string> madeUids;
    while (ReadSiteLine(risList, kTemplateLineLimit, &line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::string code = LowerCode(line);
        const TagText tag = ParseTagText(RestOfLine(line));
        std::string text;
        Uint16 number = 0;
        // The value comes before the tag check: an unknown code is skipped even with a broken tag,
        // while a known code with a broken tag is reported.
        const ValueKind kind = DatasetValue(code, r, tag.constant, &text, &number);
        if (kind == ValueKind::kUnknown) continue;
        if (tag.valid && kind == ValueKind::kText) text = UidValue(tag.leaf, text, &madeUids);
        if (!tag.valid || !InsertValue(dataset, tag, kind, text, number)) {
            platform::MessageBox(line, "ERROR", kErrorBox);
            continue;
        }
        // Reached only after a successful insert, so 2 means that the accession is really in the
        // data set.
        if (code == "acc") result = 2;
    }
    return result;
}

// The data set was filled in UTF-8. Texts beyond ASCII go out in the set the template declares
// where that set holds every one of them (Latin-1 where it declares none), else in UTF-8: a letter
// the declared set lacks is never written as a byte that means another or none (a C1 control).
void DeclareCharacterSet(DcmDataset* dataset) {
    // With plain ASCII the bytes are the same in these sets, so the template's declaration stays
    // as it is.
    if (!dataset->containsExtendedCharacters()) return;
    OFString declared;
    // The declaration has to be read before it is overwritten. UTF-8 is then declared because
    // convertCharacterSet takes the source set from this very element.
    dataset->findAndGetOFStringArray(DCM_SpecificCharacterSet, declared);
    dataset->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    const std::string target = declared.empty() ? "ISO_IR 100" : declared.c_str();
    if (target == "ISO_IR 192") return;
    // The conversion is tried on a copy, as a failure halfway could leave some elements converted
    // and others not. If a letter does not fit the target, the original stays in UTF-8 and is
    // already declared so.
    DcmDataset trial(*dataset);
    if (trial.convertCharacterSet(target.c_str(), 0).good()) dataset->convertCharacterSet(target.c_str(), 0);
}

// Through the one writer: the service never reads half a file, and a full disk is a failure
// with the old file kept.
bool SaveDataset(DcmFileFormat* format, const std::string& path) {
    return document::SaveDicomFile(*format, path, EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_recalcGL,
                                   EPD_noChange, {.mode = 0666, .durable = true}, EWM_fileformat)
        .good();
}

// The number is padded to three digits, so 7 appears as 007. The code tells the two cases apart:
// number zero, or a number that is not in the list.
void ShowExamListMiss(const char* code, int number) {
    kv::ShowCodedText(code,
                      kv::FormatText(kv::Translate("No entry [ %03u ] has been found in EXAMLIST.TXT!"),
                                     static_cast<unsigned>(number)),
                      "KOLVANTO", platform::MB_OK);
}

}  // namespace

// Returns 0 only when the list cannot be opened; a number that is not found still gives 1, with
// empty texts and a message. For number 12 the line "12;Thorax;a.p.,left" gives "Thorax" and
// "a.p.,left": the second text runs to the line end, separators included.
int LookupExamList(int examNumber, char* firstText, char* secondText) {
    firstText[0] = secondText[0] = '\0';
    if (examNumber < 0) return 1;
    // Zero must not reach the search: strtol gives 0 for a blank line or one without a number, so
    // such a line would match.
    if (examNumber == 0) {
        ShowExamListMiss("11036", 0);
        return 1;
    }
    std::FILE* list = platform::OpenFile(shell::RootPath("examlist.txt"), "rb");
    if (!list) return 0;
    bool found = false;
    std::string line;
    while (!found && ReadSiteLine(list, kExamLineLimit, &line)) {
        if (!line.empty() && line[0] == '#') continue;
        std::size_t first = 0;
        while (first < line.size() && !IsSeparator(line[first])) ++first;
        if (std::strtol(line.substr(0, first).c_str(), nullptr, 10) != examNumber) continue;
        found = true;
        // A line with the number alone counts as found: both texts stay empty and no message
        // appears.
        if (first >= line.size()) break;
        std::size_t second = first + 1;
        while (second < line.size() && !IsSeparator(line[second])) ++second;
        kv::CopyStringN(firstText, line.substr(first + 1, second - first - 1).c_str(), kExamTextLimit);
        if (second < line.size()) kv::CopyStringN(secondText, line.substr(second + 1).c_str(), kExamTextLimit);
    }
    std::fclose(list);
    if (!found) ShowExamListMiss("12265", examNumber);
    return 1;
}

// The file is named after the accession, so writing the same accession again replaces its earlier
// entry. From the opening of the template on, each exit must close it.
int WriteWorklistDataset(const RisHandOver& values) {
    const RisValues r = PrepareValues(values);
    std::FILE* risList = platform::OpenFile(shell::RootPath("rislist.txt"), "rb");
    if (!risList) {
        kv::ShowCodedMessage("12270", "INI- / parameter file unable to open!", "ERROR", kErrorBox);
        return -1;
    }
    std::string folder, path;
    if (!DatasetPaths(r.accession, &folder, &path)) {
        std::fclose(risList);
        kv::ShowCodedMessage("11308", "Error when writing worklist file!", "ERROR", kErrorBox);
        return -1;
    }
    if (!platform::FolderExists(folder) && !platform::CreateFolder(folder)) {
        std::fclose(risList);
        kv::ShowCodedMessage("12257", "Error when creating worklist path!", "ERROR", kErrorBox);
        return -1;
    }
    DcmFileFormat format;
    DcmDataset* dataset = format.getDataset();
    if (!dataset) {
        std::fclose(risList);
        kv::ShowCodedMessage("11027", "Error when creating worklist data set!", "ERROR", kErrorBox);
        return -1;
    }
    const int result = FillDataset(risList, r, dataset);
    std::fclose(risList);
    // Must come after the last insert and before the save, since it looks at all texts in the data
    // set and may convert them together.
    DeclareCharacterSet(dataset);
    if (!SaveDataset(&format, path)) {
        kv::ShowCodedMessage("11308", "Error when writing worklist file!", "ERROR", kErrorBox);
        return -1;
    }
    return result;
}

// The braces fill RisHandOver by position, so this order must follow the order of its fields.
int WriteWorklistDataset(const char* firstName, const char* surname, const char* patientCode, const char* birthYear,
                         const char* birthMonth, const char* birthDay, const char* sex, const char* examText,
                         const char* practice, const char* accession, const char* study, int examNumber,
                         const char* date, const char* time) {
    return WriteWorklistDataset(RisHandOver{firstName, surname, patientCode, birthYear, birthMonth, birthDay, sex,
                                            examText, practice, accession, study, examNumber, date, time});
}

namespace {

// Writes the RIS list lines; 2 when an "acc" line was written, 1 otherwise, -1 on a failed write.
int WriteRisLines(std::FILE* risList, platform::WholeFileWriter* out, const RisValues& r) {
    // There are two layouts. Until a "mod dcm" line the values form one line joined by ";"; after
    // it each value gets a line with its tag, so "acc 0008,0050" with accession 4711 gives
    // "0008,0050,4711".
    bool tagForm = false, written = false;
    int result = 1;
    std::string line, text;
    while (ReadSiteLine(risList, kTemplateLineLimit, &line)) {
        if (!line.empty() && line[0] == '#') continue;
        // The separator is added before the code is known, so an unknown code after the first
        // value keeps its column: "fnm", "xyz", "vnm" give "A;;B".
        if (!tagForm && written) text += ";";
        const std::string code = LowerCode(line);
        const std::string rest = RestOfLine(line);
        // Only the code is lowered, so "dcm" must stand in small letters. Any other "mod" line is
        // treated as an unknown code.
        if (code == "mod" && rest.compare(0, 3, "dcm") == 0) {
            tagForm = true;
            continue;
        }
        // These are the code-page values; the UTF-8 forms go only into the data set.
        const std::string* value = SharedValue(code, r);
        if (!value) continue;
        text += tagForm ? rest.substr(0, kRisTagTextLimit) + "," + *value + "\n" : *value;
        written = true;
        if (code == "acc") result = 2;
    }
    if (!tagForm && written) text += "\n";
    return out->Write(text) ? result : -1;
}

}  // namespace

// The list is finished and committed under the work root first and copied to the RIS folder last,
// so a failure while writing never touches the target.
int WriteRisListFile(const RisHandOver& values) {
    const RisValues r = PrepareValues(values);
    std::FILE* risList = platform::OpenFile(shell::RootPath("rislist.txt"), "rb");
    if (!risList) {
        kv::ShowCodedMessage("12268", "INI- / parameter file unable to open!", "ERROR", kErrorBox);
        return -1;
    }
    // The settings name one file of the work root, never a path.
    const std::string name = shell::RemoteNodes.risName;
    // An empty local path stands for a refused name; the test below relies on it to skip the
    // opening and to write the protocol line.
    const std::string local = platform::IsPlainName(name) ? shell::RootPath(name) : std::string();
    platform::WholeFileWriter out;
    if (local.empty() || !out.Open(local, {.mode = 0666, .durable = true})) {
        std::fclose(risList);
        if (local.empty())
            kv::WriteProtocol(kv::FormatText("WriteRisListFile: ris_name \"%s\" is no plain file name", name.c_str())
                                  .c_str());
        kv::ShowCodedMessage("12269", "INI- / parameter file unable to open!", "ERROR", kErrorBox);
        return -1;
    }
    const int result = WriteRisLines(risList, &out, r);
    std::fclose(risList);
    // The commit is tried only if the lines were written in full.
    if (result < 0 || !out.Commit()) {
        kv::ShowCodedMessage("12336",
                             "Internal error when writing file!\nCheck the network and computer first and inform the "
                             "service personnel if necessary!",
                             "ERROR", kErrorBox);
        return -1;
    }
    const std::string target = platform::JoinPath(shell::RemoteNodes.risPath, name);
    // A failed copy gives -1 although the local file is already in place, and no message is shown
    // here.
    if (!kv::CopyFileRobust(local.c_str(), target.c_str(), 1)) return -1;
    return result;
}

int WriteRisListFile(const char* firstName, const char* surname, const char* patientCode, const char* birthYear,
                     const char* birthMonth, const char* birthDay, const char* sex, const char* examText,
                     const char* practice, const char* accession, const char* study, int examNumber) {
    // Date and time stay empty because the list writer has no code that would use them.
    return WriteRisListFile(RisHandOver{firstName, surname, patientCode, birthYear, birthMonth, birthDay, sex, examText,
                                        practice, accession, study, examNumber, "", ""});
}

namespace {

// Looks only at the item's own level, not into nested sequences, so step attributes must be asked
// of the step item.
bool AbsentOrEmpty(DcmItem* item, const DcmTagKey& tag) {
    DcmElement* e = nullptr;
    return item->findAndGetElement(tag, e).bad() || !e || e->getLength() == 0;
}

// Gives the name and the tag, for example "PatientID (0010,0020)".
void NoteGap(const DcmTagKey& tag, std::vector<std::string>* gaps) {
    gaps->push_back(std::string(DcmTag(tag).getTagName()) + " " + tag.toString().c_str());
}

// A description or, in its place, a code sequence whose items all have a value and a scheme;
// never a description that is present but empty.
bool DescribedByTextOrCode(DcmItem* item, const DcmTagKey& description, const DcmTagKey& codes) {
    // A code sequence that is present must hold up even if the description is filled: no items, or
    // one item without value or scheme, fails at once. After that a missing description is fine
    // only if the sequence exists.
    DcmSequenceOfItems* sequence = nullptr;
    if (item->findAndGetSequence(codes, sequence).good() && sequence) {
        if (sequence->card() == 0) return false;
        for (unsigned long i = 0; i < sequence->card(); ++i)
            if (AbsentOrEmpty(sequence->getItem(i), DCM_CodeValue) ||
                AbsentOrEmpty(sequence->getItem(i), DCM_CodingSchemeDesignator))
                return false;
    }
    DcmElement* e = nullptr;
    if (item->findAndGetElement(description, e).bad() || !e) return sequence != nullptr;
    return e->getLength() != 0;
}

// Items of a referenced study or patient sequence name their class and instance.
bool ReferencesWhole(DcmItem* item, const DcmTagKey& tag) {
    DcmSequenceOfItems* sequence = nullptr;
    // A missing sequence passes, and so does one without items, as the loop then finds nothing to
    // object to.
    if (item->findAndGetSequence(tag, sequence).bad() || !sequence) return true;
    for (unsigned long i = 0; i < sequence->card(); ++i)
        if (AbsentOrEmpty(sequence->getItem(i), DCM_ReferencedSOPClassUID) ||
            AbsentOrEmpty(sequence->getItem(i), DCM_ReferencedSOPInstanceUID))
            return false;
    return true;
}

}  // namespace

// An empty result means no gaps. If the file cannot be loaded the result is its path in brackets,
// and if the path itself is refused it is just "()", since DatasetPaths then sets none.
std::string WorklistEntryGaps(const char* accession) {
    std::string folder, path;
    DcmFileFormat file;
    if (!DatasetPaths(accession ? accession : "", &folder, &path) ||
        file.loadFile(platform::NativePath(path).c_str()).bad())
        return "(" + path + ")";
    DcmDataset* d = file.getDataset();
    std::vector<std::string> gaps;
    DcmSequenceOfItems* steps = nullptr;
    // Exactly one scheduled step is expected. With none or several, only the sequence is reported
    // and no step is looked into.
    if (d->findAndGetSequence(DCM_ScheduledProcedureStepSequence, steps).bad() || !steps || steps->card() != 1) {
        NoteGap(DCM_ScheduledProcedureStepSequence, &gaps);
    } else {
        DcmItem* step = steps->getItem(0);
        for (const DcmTagKey& tag : {DCM_ScheduledStationAETitle, DCM_ScheduledProcedureStepStartDate,
                                     DCM_ScheduledProcedureStepStartTime, DCM_Modality, DCM_ScheduledProcedureStepID})
            if (AbsentOrEmpty(step, tag)) NoteGap(tag, &gaps);
        if (!DescribedByTextOrCode(step, DCM_ScheduledProcedureStepDescription, DCM_ScheduledProtocolCodeSequence))
            NoteGap(DCM_ScheduledProcedureStepDescription, &gaps);
    }
    for (const DcmTagKey& tag : {DCM_RequestedProcedureID, DCM_StudyInstanceUID, DCM_PatientName, DCM_PatientID})
        if (AbsentOrEmpty(d, tag)) NoteGap(tag, &gaps);
    if (!DescribedByTextOrCode(d, DCM_RequestedProcedureDescription, DCM_RequestedProcedureCodeSequence))
        NoteGap(DCM_RequestedProcedureDescription, &gaps);
    for (const DcmTagKey& tag : {DCM_ReferencedStudySequence, DCM_ReferencedPatientSequence})
        if (!ReferencesWhole(d, tag)) NoteGap(tag, &gaps);
    std::string text;
    for (const std::string& g : gaps) text += (text.empty() ? "" : ", ") + g;
    return text;
}

// The hand-over holds pointers into the global patient context, not copies, so it must be used
// before that record changes. Practice, accession, study, examination number, date and time are
// not set here and are left to the caller.
RisHandOver CurrentPatientHandOver() {
    const context::PatientContextRecord& p = context::PatientContext;
    RisHandOver v;
    v.firstName = p.firstName;
    v.surname = p.surname;
    v.patientCode = p.shortCode;
    v.birthYear = p.birthYear;
    v.birthMonth = p.birthMonth;
    v.birthDay = p.birthDay;
    v.sex = p.sex;
    v.examText = p.order;
    return v;
}

}  // namespace orders
