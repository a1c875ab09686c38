/*
 * Keeps the worklist: a text file of [PATDAT] blocks with one "key=value" line per field. The list
 * readers step through an open file block by block, while TakeOrder moves one block out of the
 * file into the current patient and remembers it in TakenOrder, from which AppendPatDatOrder can
 * put it back. A second file beside it holds the UTF-8 texts that a block cannot carry, keyed by
 * code, accession, surname and first name. Blocks are held in the station's OEM code page, so a
 * block in another code page is converted when it is read.
 */
#include "orders/order_file.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/text_utils.h"
#include "context/order_code_page.h"
#include "context/patient_context.h"
#include "document/display_services.h"
#include "orders/text_lines.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "shell/language.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/window_title.h"

namespace orders {

// The order last taken, already in the station's code page. TakeOrder sets it as soon as the block
// has left the file, and AppendPatDatOrder writes exactly this block back, so it must not be
// changed in between.
PatDatOrder TakenOrder{};

namespace {

// The width includes the terminating zero: 64 leaves room for 63 characters and 2 for a single
// one.
struct OrderKeySpec {
    const char* name;
    int width;
};

// The position in this table is the key number used everywhere: OfTableKey returns it, and
// values[] is indexed with it under the kOrder names. An entry inserted or moved here therefore
// needs the same change in those constants. It is also the order in which PatDatBlockText writes
// the lines.
constexpr OrderKeySpec kOrderKeys[kOrderKeyCount] = {
    {"KURZ", 256}, {"NACHNAME", 64}, {"VORNAME", 64}, {"GEBURTSDATUM", 16}, {"SEX", 2}, {"AUFTRAG", 128},
    {"OKENN", 11}, {"PRAXISKENNUNG", 256}, {"ZUSNAME", 256}, {"TITEL", 256}, {"ORT", 256},
    {"Tier.Zwingername", 256}, {"Tier.Kastriert", 256}, {"Tier.TaetoLinks", 256}, {"Tier.TaetoRechts", 256},
    {"Tier.Zuchtbuchnummer", 256}, {"Tier.Transponder", 256}, {"Tier.Ring", 256}, {"Tier.ZuchtTier", 256},
    {"Tier.Nummer", 256}, {"Tier.Zusatz1", 256}, {"Mitgliedsnummer", 256}, {"KIS-ID", 256},
    {"H-FName", 256}, {"H-VName", 256}, {"H-Titel", 256}, {"H-PLZ", 256}, {"H-Ort", 256}, {"H-Strasse", 256},
    {"H-Tel", 256}, {"Study-ID", 256}, {"Accession-No", 256}, {"ref-physician", 256},
};

constexpr char kPatDatHeader[] = "[PATDAT]";
constexpr std::size_t kOrderLineLimit = 1023;

// The size is that of the whole destination, so at most size - 1 characters are copied and the
// terminating zero keeps its place.
void OfPut(char* destination, std::size_t size, const std::string& value) {
    kv::CopyStringN(destination, value.c_str(), size - 1);
}

bool OfStartsWith(const std::string& line, const char* prefix, bool caseSensitive) {
    const std::size_t n = std::strlen(prefix);
    if (line.size() < n) return false;
    return caseSensitive ? std::strncmp(line.c_str(), prefix, n) == 0 : strncasecmp(line.c_str(), prefix, n) == 0;
}

// The line as the list readers see it: cut to the line limit and at its first control character.
std::string OfListLine(std::string line) {
    // Without the cast to unsigned char in the loop below, umlauts and other bytes from 0x80 on
    // could count as negative, and the line would be cut at the first of them. A line "SEX=M" with
    // a carriage return loses just that; a tab inside a value cuts off the rest.
    if (line.size() > kOrderLineLimit) line.resize(kOrderLineLimit);
    for (std::size_t i = 0; i < line.size(); ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20) {
            line.resize(i);
            break;
        }
    return line;
}

// The line as taking an order reads it: cut to the line limit, without the control characters
// that end it.
std::string OfTakenLine(const std::string& raw) {
    std::string line = raw.size() > kOrderLineLimit ? raw.substr(0, kOrderLineLimit) : raw;
    // The trimming works on the character buffer and does not change the string's own size, so the
    // next line sets it to the new end. Unlike OfListLine, this keeps a control character in the
    // middle of a value.
    kv::TrimRightControls(line.data());
    line.resize(std::strlen(line.c_str()));
    return line;
}

// The values a list reader keeps of a block.
struct OfListFields {
    std::string code, surname, firstName, birthDate, place, practice, order, sex, title;
    bool mayBeWrong = false;  // the names' code page guessed, or letters lost to the station's
};

// Reads the key lines of one block up to the next header, to which the file is set back.
void OfReadListBlock(std::FILE* file, bool caseSensitiveKeys, OfListFields* f) {
    struct Slot {
        const char* key;
        std::string* value;
        int width;
    };
    // The widths match those of kOrderKeys, so the list shows a value cut where taking the order
    // would cut it. The first key that fits ends the search.
    const Slot slots[] = {{"KURZ=", &f->code, 256},       {"NACHNAME=", &f->surname, 64},
                          {"VORNAME=", &f->firstName, 64}, {"GEBURTSDATUM=", &f->birthDate, 16},
                          {"ORT=", &f->place, 256},        {"PRAXISKENNUNG=", &f->practice, 256},
                          {"AUFTRAG=", &f->order, 128},    {"SEX=", &f->sex, 2},
                          {"TITEL=", &f->title, 256}};
    std::string raw;
    for (;;) {
        // The start of each line is remembered because a header can only be recognised after it
        // has been read. Going back to it lets the next call find that header; otherwise every
        // second order would be missing from the list.
        const long lineStart = std::ftell(file);
        if (!ReadWholeLine(file, &raw)) return;
        const std::string line = OfListLine(raw);
        if (OfStartsWith(line, kPatDatHeader, true)) {
            std::fseek(file, lineStart, SEEK_SET);
            return;
        }
        for (const Slot& s : slots)
            if (OfStartsWith(line, s.key, caseSensitiveKeys)) {
                // A later line of the same key replaces the earlier value. An empty value counts
                // too: "KURZ=" overwrites the caller's default with nothing, which the callers
                // then report as a missing patient ID, whereas a block without that line keeps the
                // default.
                std::string value = line.substr(std::strlen(s.key));
                if (value.size() > static_cast<std::size_t>(s.width - 1)) value.resize(s.width - 1);
                *s.value = value;
                break;
            }
    }
}

// Finds the next header and reads its block; an empty order text means the block may still be
// being written, so it is read once more after a second. False at the end of the file.
bool OfReadListOrder(std::FILE* file, bool caseSensitiveKeys, OfListFields* f, const std::string& orderFile) {
    // Lines in front of the next header are skipped. When no header follows, afterHeader stays -1
    // and *f keeps the caller's defaults.
    std::string raw;
    long afterHeader = -1;
    while (ReadWholeLine(file, &raw))
        if (OfStartsWith(OfListLine(raw), kPatDatHeader, true)) {
            afterHeader = std::ftell(file);
            break;
        }
    if (afterHeader < 0) return false;
    // The caller's defaults are saved so that the second reading starts from them. Without this,
    // values from the half-written block could remain where the finished block has no such line.
    const OfListFields start = *f;
    OfReadListBlock(file, caseSensitiveKeys, f);
    if (f->order.empty()) {
        // The wait blocks the caller for a second for each block without an order text, also when
        // the text is really missing. After it the file is set back to the line behind the header,
        // and the second result counts whatever it holds.
        platform::Sleep(1000);
        std::fseek(file, afterHeader, SEEK_SET);
        *f = start;
        OfReadListBlock(file, caseSensitiveKeys, f);
    }
    if (context::OrderWrittenByStation(orderFile, f->code.c_str(), nullptr, f->surname.c_str(), f->firstName.c_str()))
        return true;
    const context::OrderCodePage codePage = context::JudgeOrderCodePage({f->surname, f->firstName, f->title});
    // Judging and the test for lost letters need the bytes as the file holds them, so both come
    // before the conversion below. The test for the screen comes after it, because it looks at the
    // station's code page. An undecided block is left unconverted and only marked.
    f->mayBeWrong = codePage == context::OrderCodePage::kUndecided ||
                    (codePage == context::OrderCodePage::kOther &&
                     context::OrderTextsLoseLetters({f->surname, f->firstName, f->title}));
    if (codePage == context::OrderCodePage::kOther)
        for (std::string* v : {&f->code, &f->surname, &f->firstName, &f->birthDate, &f->place, &f->practice, &f->order,
                               &f->sex, &f->title})
            *v = context::OrderTextFromOtherCodePage(*v);
    f->mayBeWrong = f->mayBeWrong || context::OrderTextsChangeOnScreen({f->surname, f->firstName, f->title});
    return true;
}

std::string OfCodedText(const char* code, const char* message) {
    std::string text = kv::FormatMessageCode(code, kv::Translate(message));
    // 127 characters are what the order field of 128 holds beside its terminating zero.
    if (text.size() > 127) text.resize(127);
    return text;
}

std::string OfOwnPracticeOem() { return kv::AnsiToOemText(std::string(shell::Site.practiceId)); }

std::string OfFormat(const char* format, std::initializer_list<const char*> args) {
    // The formats here take only texts: fill them one by one.
    std::string out;
    // Each "%s" takes the next text, and a null text counts as empty. Inserted texts are not
    // searched again, so a "%s" inside a patient's value stays as it is. When the texts run out,
    // further "%s" are copied unchanged.
    auto next = args.begin();
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && next != args.end()) {
            out += *next ? *next : "";
            ++next;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// The key of a line of the table, compared without case; -1 for another line.
int OfTableKey(const std::string& line, std::string* value) {
    // The "=" must stand directly behind the name, so that a longer key is not taken for a shorter
    // one: "KURZ=12" gives key 0 and the value "12", while "KURZEL=12" has an "E" at that place
    // and does not match. The size test comes first because line[n] is read next.
    for (int k = 0; k < kOrderKeyCount; ++k) {
        const std::size_t n = std::strlen(kOrderKeys[k].name);
        if (line.size() > n && line[n] == '=' && strncasecmp(line.c_str(), kOrderKeys[k].name, n) == 0) {
            *value = line.substr(n + 1);
            return k;
        }
    }
    return -1;
}

std::string OfWholeFile(std::FILE* file) {
    // Callers may have read from the file already, so it is read from its start. Rewinding also
    // clears the stream's error flag, so a ferror check afterwards speaks of this reading alone.
    // The file is left at its end.
    std::rewind(file);
    std::string all;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, n);
    return all;
}

}  // namespace

const char* OrderKeyName(int key) { return key >= 0 && key < kOrderKeyCount ? kOrderKeys[key].name : ""; }

const char* OrderFileCodePage() { return context::StationOrderCodePageName(); }

// The path is worked out anew at each call from the operating mode. A change of mode between
// taking an order and putting it back can therefore lead to the other folder. The X-ray modes use
// aufnPath too as long as rntaPath is empty.
std::string OrderFilePath() {
    const int mode = shell::OperatingMode;
    const bool xrayOrders =
        shell::ModeIn(mode, {shell::kModeXray, shell::kModeManualXray, shell::kModeImageAssignment}) ||
        (mode == shell::kModeTomography && shell::OperatingSubMode == shell::kSubModeFluoroscopy);
    const char* folder = xrayOrders && shell::Folders.rntaPath[0] ? shell::Folders.rntaPath : shell::Folders.aufnPath;
    return platform::JoinPath(folder, "auftrag.ini");
}

// Stops at the first header, so the answer is 1 or 0 and no count. A file that cannot be opened
// gives 0, the same as one without orders.
int OrderFileHasOrders(const char* path) {
    if (!path) return 0;
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) return 0;
    std::string line;
    int found = 0;
    while (!found && ReadWholeLine(file, &line))
        if (line.compare(0, 8, kPatDatHeader) == 0 && line.size() >= 8) found = 1;
    std::fclose(file);
    return found;
}

namespace {

// The list entry of a block's values (OEM), in 1252; with utf8 in UTF-8, the name and order text as
// they are kept beside the order file (orderFile) when they are.
std::string OfListEntry(OfListFields f, bool utf8, const std::string& orderFile) {
    const KeptOrderTexts keptTexts = utf8 ? KeptTextsOfOrder(orderFile, f.code.c_str(), nullptr, f.surname.c_str(),
                                                             f.firstName.c_str(), f.order.c_str())
                                          : KeptOrderTexts{};
    // The kept texts were looked up above with the OEM values, which is why that comes before the
    // loop that turns the values into 1252.
    const std::string& kept = keptTexts.name;
    const std::string& keptOrder = keptTexts.orderText;
    const context::NamesUtf8 sent = context::NamesUtf8Of(kept.c_str(), f.surname.c_str(), f.firstName.c_str());
    // The values are OEM; the entry is shown, with texts of the program's own, in 1252.
    for (std::string* v : {&f.code, &f.surname, &f.firstName, &f.birthDate, &f.place, &f.practice, &f.order})
        *v = kv::OemToAnsiText(*v);
    if (f.order.empty()) f.order = OfCodedText("11286", "Worklist entry missing!");
    // Comes after the line for the missing order text, so that a missing patient ID is what the
    // entry reports when both are empty.
    if (f.code.empty()) f.order = OfCodedText("11285", "Patient ID is missing!");
    if (f.surname.empty()) f.surname = kv::FormatMessageCode("11283", kv::Translate("Surname is missing"));
    if (f.firstName.empty()) f.firstName = kv::FormatMessageCode("11284", kv::Translate("No first name"));
    if (f.birthDate.empty()) f.birthDate = kv::Translate("Missing");
    if (f.practice.empty()) f.practice = shell::Site.practiceId;
    std::string vet = kv::Translate("[%s]   %s--%s, %s, Birth.: %s Order: %s");
    std::string human = kv::Translate("[%s]   %s, %s, Birth.: %s Order: %s");
    // All pieces, the two templates included, are turned into UTF-8 before they are joined;
    // converting the finished entry would spoil the kept texts, which are UTF-8 already. The kept
    // names replace the converted ones, but the kept order text does not cover the message about a
    // missing patient ID.
    if (utf8) {
        for (std::string* v : {&f.code, &f.surname, &f.firstName, &f.birthDate, &f.place, &f.practice, &f.order, &vet, &human})
            *v = platform::Cp1252ToUtf8(*v);
        if (!kept.empty()) {
            f.surname = sent.surname;
            f.firstName = sent.firstName;
        }
        if (!keptOrder.empty() && !f.code.empty()) f.order = keptOrder;
    }
    // An empty practice was filled with the station's own above, so the patient code leads the
    // entry only where the station has no practice ID either.
    const char* lead = f.practice.empty() ? f.code.c_str() : f.practice.c_str();
    std::string entry =
        shell::VeterinaryVersion
            ? OfFormat(vet.c_str(), {lead, f.place.c_str(), f.surname.c_str(), f.firstName.c_str(), f.birthDate.c_str(),
                                     f.order.c_str()})
            : OfFormat(human.c_str(), {lead, f.surname.c_str(), f.firstName.c_str(), f.birthDate.c_str(), f.order.c_str()});
    if (f.mayBeWrong) entry += utf8 ? platform::Cp1252ToUtf8(NameMayBeWrongMark()) : NameMayBeWrongMark();
    return entry;
}

}  // namespace

std::string NameMayBeWrongMark() { return kv::Translate("  (name may be wrong)"); }

const char* ReadOrderListEntry(std::FILE* file) {
    // The entry lives in one static buffer: the pointer is good until the next call, and a caller
    // that keeps entries must copy them. An empty text means that the file is null or holds no
    // further order.
    static char entry[1024];
    entry[0] = '\0';
    if (!file) return entry;
    OfListFields f;
    f.code = kv::Translate("Missing");
    if (!OfReadListOrder(file, true, &f, OrderFilePath())) return entry;
    kv::CopyStringN(entry, OfListEntry(f, false, "").c_str(), sizeof entry - 1);
    return entry;
}

std::string ReadOrderListEntryUtf8(std::FILE* file, const std::string& orderFile) {
    // Here too an empty text ends the list, but the caller owns the string and names the order
    // file whose kept texts are to be used.
    if (!file) return {};
    OfListFields f;
    f.code = kv::Translate("Missing");
    if (!OfReadListOrder(file, true, &f, orderFile)) return {};
    return OfListEntry(f, true, orderFile);
}

int ReadNextOrder(std::FILE* file, char* practice, char* patientCode, char* place, char* surname, char* firstName,
                  char* birthDate, char* orderText, char* sex, char* title, bool* nameMayBeWrong) {
    // Cleared before the checks, so the flag is valid even when 0 is returned. The nine text
    // buffers are left untouched in that case.
    if (nameMayBeWrong) *nameMayBeWrong = false;
    if (!file || !practice || !patientCode || !place || !surname || !firstName || !birthDate || !orderText || !sex ||
        !title)
        return 0;
    OfListFields f;
    f.code = kv::Translate("Missing");
    f.sex = "?";
    // Keys are compared without case here, unlike in the two readers of list entries. The values
    // go out in OEM, and an empty surname or first name is passed on as it is.
    if (!OfReadListOrder(file, false, &f, OrderFilePath())) return 0;
    if (f.order.empty()) f.order = OfCodedText("12218", "Worklist entry missing!");
    if (f.code.empty()) f.order = OfCodedText("12217", "Patient ID is missing!");
    if (f.birthDate.empty()) f.birthDate = kv::Translate("Missing");
    if (f.practice.empty()) f.practice = OfOwnPracticeOem();
    // The caller's buffers must have at least the sizes given here, since nothing checks them: 64
    // for each name, 16 for the birth date, 128 for the order text, 2 for the sex and 256 for the
    // others.
    OfPut(practice, 256, f.practice);
    OfPut(patientCode, 256, f.code);
    OfPut(place, 256, f.place);
    OfPut(surname, 64, f.surname);
    OfPut(firstName, 64, f.firstName);
    OfPut(birthDate, 16, f.birthDate);
    OfPut(orderText, 128, f.order);
    OfPut(sex, 2, f.sex);
    OfPut(title, 256, f.title);
    if (nameMayBeWrong) *nameMayBeWrong = f.mayBeWrong;
    return 1;
}

void SetOrderPatientTitle(const char* practice, const char* title, const char* day, const char* month,
                          const char* year) {
    // The names and the order text come from the current patient and not from the parameters, so
    // the patient must be filled before this is called. TakeOrder does so by calling it after
    // TakeKeptTexts.
    const context::PatientTextsUtf8 sent = context::CurrentPatientTexts();
    const auto utf8 = [](const char* oem) { return context::OemToUtf8(oem); };
    const std::string lead = practice[0] ? "[" + utf8(practice) + "]: " : std::string();
    // The title as it was sent is preferred; the OEM parameter is converted only when there is
    // none.
    const std::string sentTitle = context::SentOrderTextUtf8(nullptr, context::kSentTitle, title);
    std::string text = view::FormatWindowTitle(lead.c_str(), sentTitle.empty() ? utf8(title).c_str() : sentTitle.c_str(), sent.surname.c_str(),
                                               sent.firstName.c_str(), utf8(day).c_str(), utf8(month).c_str(),
                                               utf8(year).c_str(), sent.order.c_str(), 0);
    // The main title's form without its series count: the order has no series yet.
    text.erase(text.rfind(" :"));
    context::OrderPatientTitle = text;
    // Under controlled operation the window keeps its title, but the text is stored all the same.
    // CurrentOrderText is set in both cases, in 1252 instead of UTF-8.
    if (!shell::ControlledOperation) document::SetMainWindowTitleUtf8(context::OrderPatientTitle);
    kv::CopyStringN(context::CurrentOrderText, kv::OemToAnsiText(std::string(context::PatientContext.order)).c_str(),
                    sizeof context::CurrentOrderText - 1);
}

std::string FurtherImagesQuestionUtf8() {
    // Asks about the saved patient, who may differ from the current one. The translated question
    // is 1252 and becomes UTF-8 before it is filled, because the values put into it are UTF-8.
    const context::PatientFields& s = context::SavedPatientContext;
    const context::PatientTextsUtf8 names = context::SavedPatientTexts();
    const auto utf8 = [](const char* oem) { return context::OemToUtf8(oem); };
    return kv::FormatText(
        platform::Cp1252ToUtf8(
            kv::Translate("Accept another image on a patient ?\n\n    [%s]\n\n    %s, %s %s.%s.%s\n\n(Y / N)"))
            .c_str(),
        utf8(s.shortCode).c_str(), names.surname.c_str(), names.firstName.c_str(), utf8(s.birthDay).c_str(),
        utf8(s.birthMonth).c_str(), utf8(s.birthYear).c_str());
}

namespace {

// The current patient cleared and given the order's values but names and birth date.
void TakeOrderFields(const PatDatOrder& chosen) {
    using context::PatientContext;
    // The assignment through the base type resets only the PatientFields part. What the record
    // holds beyond it keeps its earlier content unless a line below or a later step sets it, hence
    // the separate line for organCode.
    static_cast<context::PatientFields&>(PatientContext) = context::PatientFields{};
    PatientContext.organCode[0] = '\0';
    auto& c = chosen.values;
    OfPut(PatientContext.shortCode, sizeof PatientContext.shortCode, c[kOrderKurz]);
    OfPut(PatientContext.sex, sizeof PatientContext.sex, c[kOrderSex]);
    OfPut(PatientContext.order, sizeof PatientContext.order, c[kOrderAuftrag]);
    OfPut(PatientContext.organCode, sizeof PatientContext.organCode, c[kOrderOkenn]);
    OfPut(PatientContext.nameAddition, sizeof PatientContext.nameAddition, c[kOrderZusname]);
    OfPut(PatientContext.title, sizeof PatientContext.title, c[kOrderTitel]);
    OfPut(PatientContext.place, sizeof PatientContext.place, c[kOrderOrt]);
    // Relies on the animal keys standing next to each other in kOrderKeys, in the order of the
    // patient's animal array. The owner fields below depend on their keys in the same way.
    for (int i = 0; i < context::kAnimalFieldCount; ++i)
        OfPut(PatientContext.animal[i], context::kOrderValueSize, c[kOrderAnimalFirst + i]);
    OfPut(PatientContext.memberNumber, context::kOrderValueSize, c[kOrderMitgliedsnummer]);
    OfPut(PatientContext.hospitalId, context::kOrderValueSize, c[kOrderKisId]);
    for (int i = 0; i < context::kOwnerFieldCount; ++i)
        OfPut(PatientContext.owner[i], context::kOrderValueSize, c[kOrderOwnerFirst + i]);
    OfPut(PatientContext.studyId, context::kOrderValueSize, c[kOrderStudyId]);
    OfPut(PatientContext.accessionNumber, context::kOrderValueSize, c[kOrderAccessionNo]);
    OfPut(PatientContext.referringPhysician, context::kOrderValueSize, c[kOrderRefPhysician]);
}

// Names in the station's code page that the screens and records (1252) cannot show whole (850's
// dotless i) are told, as letters lost to another code page are.
void TellLettersChangedOnScreen(const PatDatOrder& chosen) {
    const auto& c = chosen.values;
    if (!context::OrderTextsChangeOnScreen({c[kOrderNachname], c[kOrderVorname], c[kOrderTitel], c[kOrderZusname]})) return;
    kv::WriteProtocol(kv::FormatText("TakeOrder: the names of the order of patient ID %s hold letters code page 1252 "
                                     "lacks: they are shown as %s, %s and may be wrong",
                                     c[kOrderKurz], kv::OemToAnsiText(std::string(c[kOrderNachname])).c_str(),
                                     kv::OemToAnsiText(std::string(c[kOrderVorname])).c_str())
                          .c_str());
}

// An order whose file leaves fields out is taken with the placeholders of an incomplete order.
PatDatOrder OrderWithPlaceholders() {
    // A placeholder stays only where the block has no line for the key. A line with an empty value
    // replaces it, and TakeOrder then refuses an order without code, surname or birth date.
    PatDatOrder order{};
    const char* missing = kv::Translate("Missing");
    OfPut(order.values[kOrderKurz], context::kOrderValueSize, missing);
    OfPut(order.values[kOrderNachname], 64, missing);
    OfPut(order.values[kOrderVorname], 64, missing);
    OfPut(order.values[kOrderGeburtsdatum], 16, "01.01.01");
    OfPut(order.values[kOrderAuftrag], 128, missing);
    return order;
}

// The block `index` of the copy read into *chosen, every other block into *kept (the new file).
// False when the copy holds no such block.
bool SplitOffChosenBlock(const std::string& copied, int index, PatDatOrder* chosen, std::string* kept) {
    // Blocks are counted from 0, and -1 stands for the lines before the first header. With three
    // blocks and index 1, the first and third go to *kept with their headers, the second fills
    // *chosen and its header is dropped; the count ends at 2, which is not below 1, so the result
    // is true.
    int block = -1;
    for (std::size_t at = 0; at < copied.size();) {
        std::size_t end = copied.find('\n', at);
        if (end == std::string::npos) end = copied.size();
        const std::string line = OfTakenLine(copied.substr(at, end - at));
        // When the last line has no line end, this goes one past the size and ends the loop.
        at = end + 1;
        if (strncasecmp(line.c_str(), kPatDatHeader, 8) == 0) {
            ++block;
            if (block != index) *kept += line + "\n";
            continue;
        }
        std::string value;
        const int key = OfTableKey(line, &value);
        // Lines before the first header and lines without a known key go neither to the order nor
        // to the new file. Kept lines all end in a plain "\n" there, whatever line end they had.
        if (block < 0 || key < 0) continue;
        if (block != index) {
            *kept += line + "\n";
            continue;
        }
        int width = kOrderKeys[key].width;
        if (key == kOrderSex) width = 2;
        OfPut(chosen->values[key], width, value);
    }
    return index >= 0 && block >= index;
}

// Carries the findings from the conversion to the protocol lines, which are written only after the
// file has been rewritten, so that the protocol tells of no order that was not taken.
struct TakenCodePage {
    context::OrderCodePage codePage;
    bool other;
    bool lostLetters;
};

// What the station's own tools wrote is read as written; another's order is judged by its names,
// and its values are turned into the station's code page.
TakenCodePage TakeInStationCodePage(const PatDatOrder& held, PatDatOrder* chosen) {
    // At this point *chosen still equals held, so the judgement sees the bytes of the file. The
    // loss of letters must be tested before the loop converts the values, because afterwards the
    // lost letters can no longer be seen.
    auto& c = chosen->values;
    TakenCodePage taken{};
    taken.codePage =
        context::OrderWrittenByStation(OrderFilePath(), held.values[kOrderKurz], held.values[kOrderAccessionNo],
                                       held.values[kOrderNachname], held.values[kOrderVorname])
            ? context::OrderCodePage::kStation
            : context::JudgeOrderCodePage({c[kOrderNachname], c[kOrderVorname], c[kOrderTitel], c[kOrderZusname]});
    taken.other = taken.codePage == context::OrderCodePage::kOther;
    taken.lostLetters = taken.other && context::OrderTextsLoseLetters(
                                           {c[kOrderNachname], c[kOrderVorname], c[kOrderTitel], c[kOrderZusname]});
    if (taken.other)
        for (auto& value : c) context::OrderTextFromOtherCodePage(value);
    return taken;
}

// The order file without the taken block goes whole over the old one; a block another program
// appended after the caller's copy was made is carried over.
bool RewriteOrderFileWithout(std::FILE* orderFile, const std::string& copied, std::string kept) {
    // With a copy of 300 bytes and a file of 420 whose first 300 are the same, the last 120 bytes
    // are added to the kept blocks. The comparison matters: in a file that begins differently, the
    // bytes from 300 on need not start at a block.
    const std::string current = OfWholeFile(orderFile);
    if (current.size() > copied.size() && current.compare(0, copied.size(), copied) == 0)
        kept += current.substr(copied.size());
    const std::string path = OrderFilePath();
    // On failure TakeOrder stops before it touches TakenOrder or the patient, so the order is not
    // both in the file and with the patient.
    if (platform::WriteWholeFile(path, kept, {0644, true})) return true;
    kv::WriteProtocol(kv::FormatText("TakeOrder: %s could not be rewritten; the order stays", path.c_str()).c_str());
    return false;
}

// Names taken in another code page, or that may be wrong, are told in the protocol.
void TellCodePageOfOrder(const PatDatOrder& chosen, const TakenCodePage& taken) {
    const auto& c = chosen.values;
    if (taken.other)
        kv::WriteProtocol(kv::FormatText("TakeOrder: the order of patient ID %s is taken in code page %s, not %s",
                                         c[kOrderKurz], context::OtherOrderCodePageName(),
                                         context::StationOrderCodePageName())
                              .c_str());
    if (taken.lostLetters)
        kv::WriteProtocol(kv::FormatText("TakeOrder: the names of the order of patient ID %s hold letters code page %s "
                                         "lacks: they are taken as %s, %s and may be wrong",
                                         c[kOrderKurz], context::StationOrderCodePageName(),
                                         kv::OemToAnsiText(std::string(c[kOrderNachname])).c_str(),
                                         kv::OemToAnsiText(std::string(c[kOrderVorname])).c_str())
                              .c_str());
    // The loss on screen is told only when no loss between the code pages was told above, so the
    // same names are not reported twice.
    if (!taken.lostLetters) TellLettersChangedOnScreen(chosen);
    if (taken.codePage == context::OrderCodePage::kUndecided)
        kv::WriteProtocol(
            kv::FormatText("TakeOrder: the names of the order of patient ID %s read as names in code page "
                           "%s and in %s alike; they are taken in %s and may be wrong",
                           c[kOrderKurz], context::StationOrderCodePageName(), context::OtherOrderCodePageName(),
                           context::StationOrderCodePageName())
                .c_str());
}

struct BirthDateParts {
    char day[8] = {}, month[8] = {}, year[8] = {};
};

// The birth date split, each part that is not a number from 1 on completed.
BirthDateParts TakeBirthDate(const char* birthDate) {
    using context::PatientContext;
    // The completed parts are returned as well as stored, because TakeOrder needs them for the
    // window title.
    BirthDateParts parts;
    context::SplitBirthDate(birthDate, false, parts.day, parts.month, parts.year);
    // atoi gives 0 for an empty part and for one that starts with a letter, so a day of "", "00"
    // or "xx" becomes "01". An unusable year becomes "1901".
    if (std::atoi(parts.day) < 1) std::strcpy(parts.day, "01");
    if (std::atoi(parts.month) < 1) std::strcpy(parts.month, "01");
    if (std::atoi(parts.year) < 1) std::strcpy(parts.year, "1901");
    OfPut(PatientContext.birthDay, sizeof PatientContext.birthDay, parts.day);
    OfPut(PatientContext.birthMonth, sizeof PatientContext.birthMonth, parts.month);
    OfPut(PatientContext.birthYear, sizeof PatientContext.birthYear, parts.year);
    return parts;
}

// Names and practice; a short first name is padded.
void TakeNamesAndPractice(const PatDatOrder& chosen) {
    using context::PatientContext;
    const auto& c = chosen.values;
    OfPut(PatientContext.surname, sizeof PatientContext.surname, c[kOrderNachname]);
    std::string first = c[kOrderVorname];
    // Three blanks are added to a name of fewer than three characters: "Al" becomes five
    // characters, and an empty name becomes three blanks. KeptTextsOfOrder removes blanks at the
    // end before it compares.
    if (first.size() < 3) first += "   ";
    OfPut(PatientContext.firstName, sizeof PatientContext.firstName, first);
    // An order without a practice leaves practiceId as it was after TakeOrderFields.
    if (c[kOrderPraxiskennung][0])
        OfPut(PatientContext.practiceId, sizeof PatientContext.practiceId, c[kOrderPraxiskennung]);
}

// The name and texts as the RIS sent them, where the order file could not hold them whole.
void TakeKeptTexts(const PatDatOrder& held, const PatDatOrder& chosen) {
    using context::PatientContext;
    // Two forms of the order are needed: held finds the line in the record, and the converted
    // values decide whether each text there still fits. PatientContext.order is used as well, so
    // TakeOrderFields must have run.
    const KeptOrderTexts keptTexts =
        KeptTextsOfOrder(OrderFilePath(), held.values[kOrderKurz], held.values[kOrderAccessionNo],
                         held.values[kOrderNachname], held.values[kOrderVorname], PatientContext.order, &chosen);
    OfPut(PatientContext.nameUtf8, sizeof PatientContext.nameUtf8, keptTexts.name);
    OfPut(PatientContext.orderUtf8, sizeof PatientContext.orderUtf8, keptTexts.orderText);
    for (int i = 0; i < context::kSentOrderTextCount; ++i)
        OfPut(PatientContext.sentUtf8[i], sizeof PatientContext.sentUtf8[i], keptTexts.sent[i]);
}

}  // namespace

int TakeOrder(std::FILE* orderFile, std::FILE* copy, int index) {
    if (!orderFile || !copy) return 0;
    // The steps depend on their order: the block is split off, converted and removed from the file
    // before the patient is changed. Each 0 returned up to that point leaves the file, TakenOrder
    // and the patient as they were.
    PatDatOrder chosen = OrderWithPlaceholders();
    const std::string copied = OfWholeFile(copy);
    std::string kept;
    // An index the copy does not hold takes nothing: the file and the patient stay.
    if (!SplitOffChosenBlock(copied, index, &chosen, &kept)) return 0;
    // The names beside the order file are keyed by the values as the file holds them.
    const PatDatOrder held = chosen;
    const TakenCodePage codePage = TakeInStationCodePage(held, &chosen);
    if (!RewriteOrderFileWithout(orderFile, copied, std::move(kept))) return 0;
    TellCodePageOfOrder(chosen, codePage);

    // The taken order is kept whole for AppendPatDatOrder.
    TakenOrder = chosen;
    // From here on the order is out of the file. If the check below returns 0, TakenOrder still
    // holds the order, while the patient has its other fields but not its names and birth date.
    TakeOrderFields(chosen);
    const auto& c = chosen.values;
    // Code, surname and birth date are needed.
    if (!c[kOrderKurz][0] || !c[kOrderNachname][0] || !c[kOrderGeburtsdatum][0]) return 0;
    const BirthDateParts birth = TakeBirthDate(c[kOrderGeburtsdatum]);
    TakeNamesAndPractice(chosen);
    TakeKeptTexts(held, chosen);
    SetOrderPatientTitle(c[kOrderPraxiskennung], c[kOrderTitel], birth.day, birth.month, birth.year);
    // The order's practice for the exposure that follows.
    kv::IniWriteString("auftrag", "tmpprax", c[kOrderPraxiskennung], shell::KolvantoIniPath().c_str());
    return 1;
}

void PutOrderValue(PatDatOrder* order, int key, const std::string& value) {
    // A key outside the table is ignored, which keeps the write inside values[]. The value is cut
    // to the width of its key, as when an order is read.
    if (key < 0 || key >= kOrderKeyCount) return;
    OfPut(order->values[key], static_cast<std::size_t>(kOrderKeys[key].width), value);
}

std::string PatDatBlockText(const PatDatOrder& order) {
    std::string text = std::string(kPatDatHeader) + "\n";
    // Every key is written, also with an empty value. A reader of the block therefore finds each
    // line and does not fall back on its defaults for missing ones.
    for (int k = 0; k < kOrderKeyCount; ++k)
        text += std::string(kOrderKeys[k].name) + "=" + OneLineValue(order.values[k]) + "\n";
    return text;
}

int AppendPatDatBlock(const std::string& path, const PatDatOrder& order, int tries) {
    return AppendOrderText(path, PatDatBlockText(order), tries);
}

int AppendOrderText(const std::string& path, const std::string& text, int tries) {
    // The file with the blocks goes whole over the old one, so that a reader never sees half a
    // block of ours and a failure leaves the orders as they were.
    for (int attempt = 0; attempt < tries; ++attempt) {
        // The pause comes before each repetition and not after the last failure. The 6 tries of
        // AppendPatDatOrder thus block the caller for up to 25 seconds, five pauses of 5 seconds.
        if (attempt > 0) platform::Sleep(5000);
        // Read afresh in each attempt, so that blocks other programs added during the pause are
        // included.
        std::string current;
        if (std::FILE* file = platform::OpenFile(path, "rb")) {
            current = OfWholeFile(file);
            // After a read error the text may be only the start of the file, and writing it back
            // would lose the orders behind it. The attempt is given up instead, as it is below for
            // a file that exists but cannot be opened. Only a missing file counts as empty and is
            // created.
            const bool read = !std::ferror(file);
            std::fclose(file);
            if (!read) continue;
        } else if (platform::FileExists(path)) {
            continue;
        }
        // A last line without its line end would swallow the header of the block appended.
        if (!current.empty() && current.back() != '\n')
            current += current.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        if (platform::WriteWholeFile(path, current + text, {0666, true})) return 1;
    }
    return 0;
}

int AppendPatDatOrder() {
    return AppendPatDatOrder(context::PatientContext.nameUtf8, context::PatientContext.orderUtf8);
}

int AppendPatDatOrder(const char* name, const char* orderUtf8) {
    const std::string path = OrderFilePath();
    // The block goes into the file first; if that fails, the record beside it stays unchanged.
    // Neither name nor orderUtf8 may be null, since name is read at once below.
    if (!AppendPatDatBlock(path, TakenOrder, 6)) return 0;
    const auto& c = TakenOrder.values;
    // The patient's UTF-8 texts may have changed since the order was taken, so each is kept only
    // where it still fits the value in TakenOrder. A text that no longer fits is stored as empty.
    const bool nameKept = name[0] && context::NameUtf8Holds(name, c[kOrderNachname], c[kOrderVorname]);
    const std::string orderKept = context::OrderTextUtf8Kept(orderUtf8, c[kOrderAuftrag]);
    SentOrderTexts sent;
    bool anySent = false;
    for (int i = 0; i < context::kSentOrderTextCount; ++i) {
        sent[i] = context::TextUtf8Kept(context::PatientContext.sentUtf8[i], c[kSentOrderKeys[i]]);
        anySent = anySent || !sent[i].empty();
    }
    // The line beside the file also marks the order as the station's own, read as written.
    if (!KeepOrderName(path, TakenOrder, nameKept ? name : "", orderKept, sent) && (nameKept || !orderKept.empty() || anySent))
        kv::WriteProtocol(
            kv::FormatText("AppendPatDatOrder: the name or order text of the order put back could not be kept in %s",
                           OrderNamesPath(path).c_str())
                .c_str());
    // The result speaks of the block alone. A failure to keep the texts is written to the
    // protocol, and only when there was a text to lose.
    return 1;
}

namespace {

bool OneLineField(const std::string& value) {
    // Tabs separate the fields of a line in the names record and line ends separate its lines, so
    // a value holding either would shift what follows it when the record is read.
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
}

std::string NamesKey(const char* code, const char* accession, const char* surname, const char* firstName) {
    // The tab at the end lets a full line be formed by simply adding KeptFields. An empty
    // accession still takes its place between two tabs, so the surname stays the third field.
    return std::string(code) + "\t" + accession + "\t" + surname + "\t" + firstName + "\t";
}

// The name and, up to the last that is not empty, the order text and the further texts of a line.
std::string KeptFields(const std::string& name, const std::string& orderText, const SentOrderTexts& sent) {
    std::vector<std::string> fields = {name, orderText};
    // Empty fields are dropped only from the end; one in the middle stays, since the place tells
    // what a field is. With a name, no order text and only the first further text, the line has
    // three fields, the second of them empty. The name's field is written even when it is empty.
    fields.insert(fields.end(), sent.begin(), sent.end());
    while (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    std::string line = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i) line += "\t" + fields[i];
    return line;
}

// The further texts of a line of the record.
SentOrderTexts SentOfLine(const std::vector<std::string>& f) {
    SentOrderTexts sent;
    // Fields 0 to 3 are the key, 4 the name and 5 the order text, so the further texts start at 6.
    // A shorter line leaves the remaining ones empty.
    for (std::size_t i = 0; i < sent.size() && 6 + i < f.size(); ++i) sent[i] = f[6 + i];
    return sent;
}

bool ReadNamesRecord(const std::string& orderFile, std::vector<std::vector<std::string>>* lines) {
    // KeepOrderName and KeptTextsOfOrder use the fields 0 to 5 of each line without checking its
    // length, so each line delivered must have six, also where KeptFields left out empty ones at
    // the end.
    return context::ReadOrderNamesRecord(orderFile, lines);
}

// The names keys of the orders the order file holds.
std::set<std::string> OrdersInFile(const std::string& orderFile) {
    std::set<std::string> keys;
    std::FILE* file = platform::OpenFile(orderFile, "rb");
    if (!file) return keys;
    std::vector<std::array<std::string, 4>> blocks;
    constexpr int kKeyed[4] = {kOrderKurz, kOrderAccessionNo, kOrderNachname, kOrderVorname};
    for (std::string raw; ReadWholeLine(file, &raw);) {
        const std::string line = OfTakenLine(raw);
        if (strncasecmp(line.c_str(), kPatDatHeader, 8) == 0) {
            // An empty entry is made for each header, so a block without one of the four keys
            // still gives a names key, with that field empty. Lines before the first header are
            // ignored.
            blocks.emplace_back();
            continue;
        }
        std::string value;
        const int key = OfTableKey(line, &value);
        for (int i = 0; i < 4 && !blocks.empty(); ++i)
            if (key == kKeyed[i]) {
                // The value goes through a PatDatOrder to be cut to its width. KeepOrderName
                // builds its key from values cut that way: a surname of 70 characters has 63
                // there, and uncut it would not be found again.
                PatDatOrder cut{};
                OfPut(cut.values[key], static_cast<std::size_t>(kOrderKeys[key].width), value);
                blocks.back()[static_cast<std::size_t>(i)] = cut.values[key];
            }
    }
    std::fclose(file);
    for (const auto& b : blocks) keys.insert(NamesKey(b[0].c_str(), b[1].c_str(), b[2].c_str(), b[3].c_str()));
    return keys;
}

}  // namespace

std::string OrderNamesPath(const std::string& orderFile) { return context::OrderNamesPath(orderFile); }

bool KeepOrderName(const std::string& orderFile, const PatDatOrder& order, const std::string& nameUtf8,
                   const std::string& orderTextUtf8, const SentOrderTexts& sent) {
    // All fields are checked before anything is read or written, so a field that does not fit
    // leaves the record as it was.
    for (const std::string& field : {std::string(order.values[kOrderKurz]), std::string(order.values[kOrderAccessionNo]),
                                    std::string(order.values[kOrderNachname]), std::string(order.values[kOrderVorname]),
                                    nameUtf8, orderTextUtf8})
        if (!OneLineField(field)) return false;
    for (const std::string& field : sent)
        if (!OneLineField(field)) return false;
    const std::string key = NamesKey(order.values[kOrderKurz], order.values[kOrderAccessionNo],
                                     order.values[kOrderNachname], order.values[kOrderVorname]);
    std::vector<std::vector<std::string>> lines;
    // A record that cannot be read ends the call, because writing would then replace it with the
    // new line alone.
    if (!ReadNamesRecord(orderFile, &lines)) return false;
    // Only the orders the order file still holds keep their names: a taken order's name went
    // with it to the patient, and one put back is kept again (AppendPatDatOrder).
    const std::set<std::string> standing = OrdersInFile(orderFile);
    std::string kept;
    for (const std::vector<std::string>& f : lines) {
        // An earlier line of the same key is left out too, as the new one is added at the end.
        // With lines for A, B and C, and A and C in the order file, keeping A again writes C and
        // then A.
        const std::string lineKey = NamesKey(f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str());
        if (lineKey != key && standing.count(lineKey)) kept += lineKey + KeptFields(f[4], f[5], SentOfLine(f)) + "\n";
    }
    return platform::WriteWholeFile(OrderNamesPath(orderFile), kept + key + KeptFields(nameUtf8, orderTextUtf8, sent) + "\n",
                                    {0666, true});
}

KeptOrderTexts KeptTextsOfOrder(const std::string& orderFile, const char* patientCode, const char* accession,
                                const char* surname, const char* firstName, const char* orderText,
                                const PatDatOrder* held) {
    // The blanks that TakeNamesAndPractice adds to a short first name are removed below, so a name
    // from the patient finds the line that was written with the name from the order.
    std::string first = firstName ? firstName : "";
    while (!first.empty() && first.back() == ' ') first.pop_back();
    const std::string code = patientCode ? patientCode : "", last = surname ? surname : "";
    std::vector<std::vector<std::string>> lines;
    ReadNamesRecord(orderFile, &lines);
    // The last line for the order counts; a list row, which knows no accession, takes the
    // patient's line of that name.
    const std::vector<std::string>* found = nullptr;
    // The search goes on after a match, so the last one wins. A null accession fits any line,
    // while an empty one fits only a line without accession.
    for (const std::vector<std::string>& f : lines)
        if (f[0] == code && (!accession || f[1] == accession) && f[2] == last && f[3] == first) found = &f;
    if (!found) return {};
    const std::string &name = (*found)[4], &kept = (*found)[5];
    // Finding the line is not enough: the name and the order text are each checked against the
    // values given and come back empty where they no longer fit.
    KeptOrderTexts texts{context::NameUtf8Kept(name.c_str(), last.c_str(), first.c_str()),
                         context::OrderTextUtf8Kept(kept.c_str(), orderText ? orderText : ""), SentOfLine(*found)};
    // Without held there is nothing to check the further texts against, so they are all returned
    // empty. This is the case for list entries, which do not show them.
    for (int i = 0; i < context::kSentOrderTextCount; ++i)
        texts.sent[i] = held ? context::TextUtf8Kept(texts.sent[i].c_str(), held->values[kSentOrderKeys[i]]) : "";
    return texts;
}

void ReadPatDatOrder(const char* path) {
    // Fills the current patient first. The file is then opened a second time, because the record
    // is searched with the values as written in the file, while the checks at the end compare with
    // the patient's fields.
    context::ReadPatDatFile(path);
    context::PatientContextRecord& p = context::PatientContext;
    // The record beside the file is keyed by the order's texts as the file holds them.
    char code[context::kPatientTextSize] = {}, accession[context::kPatientTextSize] = {};
    char surname[context::kPatientNameSize] = {}, firstName[context::kPatientNameSize] = {};
    char order[context::kPatientTextSize] = {};
    PatDatOrder held{};
    const int h = path ? kv::IniOpen(path) : -1;
    if (h >= 0) {
        kv::IniGetString(h, "PATDAT", "KURZ", code, sizeof code, "", 0);
        kv::IniGetString(h, "PATDAT", "Accession-No", accession, sizeof accession, "", 0);
        kv::IniGetString(h, "PATDAT", "NACHNAME", surname, sizeof surname, "", 0);
        kv::IniGetString(h, "PATDAT", "VORNAME", firstName, sizeof firstName, "", 0);
        kv::IniGetString(h, "PATDAT", "AUFTRAG", order, sizeof order, "", 0);
        // held receives only the keys of the further texts, the only ones that KeptTextsOfOrder
        // looks up in it.
        for (int key : kSentOrderKeys)
            kv::IniGetString(h, "PATDAT", kOrderKeys[key].name, held.values[key], sizeof held.values[key], "", 0);
        kv::IniClose(h);
    }
    // Without a surname, which is also the case when the path is null or the file does not open,
    // nothing is looked up. The empty texts then clear what the patient record held.
    const KeptOrderTexts kept =
        surname[0] ? KeptTextsOfOrder(path, code, accession, surname, firstName, order, &held) : KeptOrderTexts{};
    // What was kept for an earlier patient never stands beside this one.
    kv::CopyText(p.nameUtf8, context::NameUtf8Holds(kept.name.c_str(), p.surname, p.firstName) ? kept.name : "");
    kv::CopyText(p.orderUtf8, context::OrderTextUtf8Kept(kept.orderText.c_str(), p.order));
    // Each further text where it still is the current patient's field.
    const char* fields[context::kSentOrderTextCount] = {p.referringPhysician, p.title, p.shortCode, p.studyId,
                                                        p.accessionNumber};
    // The order of fields above must be that of kSentOrderKeys, because the same index picks the
    // kept text, the patient's field and the place in sentUtf8.
    for (int i = 0; i < context::kSentOrderTextCount; ++i)
        kv::CopyText(p.sentUtf8[i], context::TextUtf8Kept(kept.sent[i].c_str(), fields[i]));
    // The place has no text in the record, so the one already there is kept only while it fits the
    // patient's place.
    if (!context::TextUtf8Holds(p.placeUtf8, p.place)) p.placeUtf8[0] = '\0';
}

int NamesMatch(const char* first, const char* second) {
    // A missing name cannot contradict the other, so it counts as a match.
    if (!first || !second || !*first || !*second) return 1;
    // The buffers leave room for every letter to become two when umlauts are replaced, plus the
    // terminating zero. Afterwards the strings are set back to their real length, on which the
    // comparison below relies.
    std::string a(std::strlen(first) * 2 + 1, '\0'), b(std::strlen(second) * 2 + 1, '\0');
    if (!kv::ReplaceUmlautsOem(first, a.data()) || !kv::ReplaceUmlautsOem(second, b.data())) return 0;
    a.resize(std::strlen(a.c_str()));
    b.resize(std::strlen(b.c_str()));
    // Only the length of the shorter name is compared, without case, so that a name cut short by a
    // field's width still matches. "Schmid" and "Schmidt" are compared over 6 letters and match.
    const std::size_t n = std::min(a.size(), b.size());
    return strncasecmp(a.c_str(), b.c_str(), n) == 0 ? 1 : 0;
}

int BirthDatesMatch(const char* first, const char* second) {
    // As with names, a missing date matches any other.
    if (!first || !second || !*first || !*second) return 1;
    // The first five characters are the day and month with the dot between them, as in "24.12", so
    // both dates need two digits for each.
    if (strncasecmp(first, second, 5) != 0) return 0;
    const std::size_t la = std::strlen(first), lb = std::strlen(second);
    const char* ya = first + (la >= 3 ? la - 3 : 0);
    const char* yb = second + (lb >= 3 ? lb - 3 : 0);
    return strncasecmp(ya, yb, 2) == 0 ? 1 : 0;
}

}  // namespace orders
