/*
 * Fills a patient entry form from an image and, on OK, checks the form and writes the patient
 * back. FillPatientEntry loads the suffix keys into the shared PatientContext, shows that context
 * in the fields and leaves source, device and placeholder time in PatientEntryState, which
 * PatientEntryOk needs later. OK works on a local copy of the context and commits it once the
 * checks have passed; WriteImage then carries the committed values into the record and its suffix
 * list. Context texts are OEM and form texts ANSI, apart from the separate UTF-8 texts, so
 * conversion happens wherever the two meet.
 */
#include "patient/patient_entry.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/time_stamp.h"
#include "capture/video_journal.h"
#include "context/exposure_context.h"
#include "context/patient_context.h"
#include "document/image_record.h"
#include "document/suffix_keys.h"
#include "imaging/image_file.h"
#include "orders/xray_journal.h"
#include "platform/message_box.h"
#include "processing/organ_program.h"
#include "shell/settings_startup.h"

namespace patient {
namespace {

// Lengths at which typed texts are cut before they are converted to OEM. A patient ID of 12
// characters is therefore stored as its first 10.
constexpr std::size_t kNameRead = 63;
constexpr std::size_t kTextRead = 255;
constexpr std::size_t kShortCodeMax = 10;
// The order is that of the button ids: index 0 belongs to kEntryFirstSource, index 2 ("CBOGEN") to
// the id two above it. SourceButton and ButtonsChoice both rely on this, so codes and ids must be
// reordered together.
const char* const kSourceCodes[kEntrySourceCount] = {"SONO",   "ANGIO", "CBOGEN", "ENDO", "LAPARO", "ARTHRO",
                                                      "VCAM",   "MIKRO", "CT",     "MR",   "ROENT"};
const int kTypeButtons[] = {kEntryXray, kEntryVideo, kEntryScanner, kEntryTomography};
// ShowCaptureTime and CheckCaptureTime index their value arrays in this same order: day, month,
// year, hour, minute, second.
const int kCaptureFields[] = {kEntryCaptureDay,  kEntryCaptureMonth,  kEntryCaptureYear,
                              kEntryCaptureHour, kEntryCaptureMinute, kEntryCaptureSecond};
const char* const kBirthYearText = "Birth year has been stated either incorrectly or not at all!";
const char* const kMissingIdText = "Patient ID is missing !\n\n CHECK !!!";

PatientEntryRunner& EntryRunner() {
    // A function-local static is constructed on first use, so binding a runner does not depend on
    // the initialisation order of other source files.
    static PatientEntryRunner runner;
    return runner;
}

std::string Cut(std::string text, std::size_t max) {
    if (text.size() > max) text.resize(max);
    return text;
}
std::string ToOem(const std::string& text) { return kv::AnsiToOemText(text); }
std::string ToAnsi(const char* text) { return kv::OemToAnsiText(text); }

// A missing suffix list, a missing key and an empty value all give "", so callers cannot tell them
// apart. The size counts the terminating null: 32 leaves room for 31 characters.
std::string Key(const ImageRecord* r, const char* key, int size = 257) {
    std::string value(static_cast<std::size_t>(size), '\0');
    if (!r->suffixList || !kv::SuffixGet(r->suffixList, key, value.data(), size)) return "";
    value.resize(std::strlen(value.c_str()));
    return value;
}
void SetKey(ImageRecord* r, const char* key, const std::string& value) {
    // Without a suffix list the value is dropped silently; callers set the record's own members
    // separately.
    if (r->suffixList) kv::SuffixSet(r->suffixList, key, value.c_str());
}

// A field's number: digits after leading blanks; empty reads 0; anything else -1.
long FieldNumber(const std::string& text) {
    // Only leading blanks are skipped: " 7" gives 7, but "7 " gives -1. Callers use 0 for "left
    // empty" and -1 for "not a number".
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    long v = 0;
    for (; i < text.size(); ++i) {
        // The bound is tested before multiplying, so v never exceeds 1000009 and cannot overflow
        // even a 32-bit long.
        if (!std::isdigit(static_cast<unsigned char>(text[i])) || v > 100000) return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

bool AllDigits(const std::string& text) {
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    // An empty text does not count as digits, so a missing time stamp is not taken for a valid
    // one.
    return !text.empty();
}

std::string TwoDigits(long v) {
    char b[24];
    // The width is a minimum: 7 becomes "07", while 123 stays "123".
    std::snprintf(b, sizeof b, "%02ld", v);
    return b;
}

// The PatientContext field of an exchange key; null for a key the patient has none for.
char* PatientKeyField(context::PatientContextRecord& p, const char* key) {
    struct Entry {
        const char* key;
        char* field;
    };
    // Built anew on each call because the pointers lead into the record passed in, which is the
    // shared context while opening or writing and a local copy during OK.
    const Entry fixed[] = {{"T-FName", p.surname},       {"T-VName", p.firstName},    {"T-GTag", p.birthDay},
                           {"T-GMon", p.birthMonth},     {"T-GJhr", p.birthYear},     {"TITEL", p.title},
                           {"PKZL", p.shortCode},        {"AUFN", p.order},           {"BEMK", p.note},
                           {"OKENN", p.organCode},       {"PRAXISKENNUNG", p.practiceId},
                           {"ZUSNAME", p.nameAddition},  {"ORT", p.place},            {"Mitgliedsnummer", p.memberNumber},
                           {"KIS-ID", p.hospitalId},     {"Study-ID", p.studyId},     {"Accession-No", p.accessionNumber},
                           {"ref-physician", p.referringPhysician}};
    for (const Entry& e : fixed)
        if (!std::strcmp(key, e.key)) return e.field;
    for (int i = 0; i < context::kAnimalFieldCount; ++i)
        if (!std::strcmp(key, context::kAnimalKeys[i])) return p.animal[i];
    for (int i = 0; i < context::kOwnerFieldCount; ++i)
        if (!std::strcmp(key, context::kOwnerKeys[i])) return p.owner[i];
    return nullptr;
}
// These sizes must match the arrays of the record, since SetPatientText passes one less as the
// copy limit. A birth day of size 4 thus takes at most three characters.
std::size_t PatientKeySize(const char* key) {
    if (!std::strcmp(key, "T-FName") || !std::strcmp(key, "T-VName")) return context::kPatientNameSize;
    if (!std::strcmp(key, "T-GTag") || !std::strcmp(key, "T-GMon")) return 4;
    if (!std::strcmp(key, "T-GJhr")) return 8;
    return context::kPatientTextSize;
}
void SetPatientText(context::PatientContextRecord& p, const char* key, const std::string& value) {
    // A key that has no field is ignored.
    if (char* field = PatientKeyField(p, key)) kv::CopyStringN(field, value.c_str(), PatientKeySize(key) - 1);
}

// The suffix keys of the human and the veterinary patient, in the order OK writes them.
const char* const kHumanKeys[] = {"T-FName", "T-VName", "TITEL", "T-GTag", "T-GMon", "T-GJhr", "PKZL", "PRAXISKENNUNG"};
// ReadPatientKeys and WriteImage both walk this list. WriteImage builds a std::string from the
// field pointer, so a key added here also needs an entry in PatientKeyField; a null pointer there
// would be undefined behaviour.
const char* const kVetKeys[] = {
    "T-FName",       "T-VName",          "T-GTag",          "T-GMon",           "T-GJhr",
    "PKZL",          "PRAXISKENNUNG",    "ZUSNAME",         "TITEL",            "ORT",
    "Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts", "Tier.Zuchtbuchnummer",
    "Tier.Transponder", "Tier.Ring",      "Tier.ZuchtTier",  "Tier.Nummer",      "Tier.Zusatz1",
    "Mitgliedsnummer",  "KIS-ID",         "H-FName",         "H-VName",          "H-Titel",
    "H-PLZ",            "H-Ort",          "H-Strasse",       "H-Tel",            "Study-ID",
    "Accession-No",     "ref-physician"};

// ---- opening --------------------------------------------------------------------------------

void ReadPatientKeys(ImageRecord* r, bool veterinary) {
    context::PatientContextRecord& p = context::PatientContext;
    // A key the image lacks is passed on as an empty text, so the previous patient's value is not
    // kept for it.
    for (const char* key : {"T-VName", "T-FName", "T-GTag", "T-GMon", "T-GJhr", "TITEL", "PKZL", "AUFN", "BEMK",
                            "PRAXISKENNUNG"})
        SetPatientText(p, key, Key(r, key));
    if (veterinary) {
        for (const char* key : kVetKeys) SetPatientText(p, key, Key(r, key));
    } else {
        SetPatientText(p, "OKENN", Key(r, "OKENN"));
    }
    // With no "GRAV" key, atoi reads the empty text as 0.
    p.pregnancy = static_cast<std::uint8_t>(std::atoi(Key(r, "GRAV").c_str()));
    context::TakeRecordTextsUtf8(r);
}

void ReadExposureKeys(const ImageRecord* r) {
    context::ExposureContextRecord& e = context::ExposureContext;
    for (int i = 0; i < context::kPartialImageCount; ++i) {
        // Key names count from 1 and the arrays from 0, so "KV_1" and "MAS1" fill element 0.
        const std::string n = std::to_string(i + 1);
        e.kv[i] = static_cast<std::uint8_t>(std::atoi(Key(r, ("KV_" + n).c_str()).c_str()));
        // Kept in tenths: a parsed 2.5 is stored as 25, and 2.57 also becomes 25 because the cast
        // drops the rest.
        e.mas[i] = static_cast<std::uint16_t>(kv::ParseDecimal(Key(r, ("MAS" + n).c_str()).c_str()) * 10.0);
        kv::CopyText(e.dap[i], Key(r, ("DAP" + n).c_str(), 64));
        kv::CopyText(e.thickness[i], Key(r, ("PCM" + n).c_str(), 64));
    }
    kv::CopyText(e.workstation, Key(r, "ARPL", 64));
    // The image's format becomes the one the X-ray journal offers, as a chosen organ program's.
    kv::CopyText(processing::OrganProgram.FORMAT, Key(r, "FRMX") + " x " + Key(r, "FRMY"));
    // rfind with position 0 is a prefix test, so a longer value that begins with "ja" counts as
    // well.
    e.automaticExposure = Key(r, "AUTO").rfind("ja", 0) == 0 ? 1 : 0;
    kv::CopyText(e.lebm, Key(r, "LEBM", 20));
    kv::CopyText(e.lgoa, Key(r, "LGOA", 20));
}

void ShowSex(orders::JournalFields& f, const ImageRecord* r) {
    // The suffix key takes precedence and the record's text is the fallback. Only the first letter
    // counts: "weibl." checks female, while "unbekannt" matches neither group and leaves both
    // buttons unchecked.
    std::string sex = Key(r, "SEX");
    if (sex.empty()) sex = r->sex;
    const char c = sex.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(sex[0])));
    f.SetChecked(kEntryFemale, c == 'F' || c == 'T' || c == 'W');
    f.SetChecked(kEntryMale, c == 'M' || c == 'S');
}

void ShowPatient(orders::JournalFields& f, bool veterinary) {
    const context::PatientContextRecord& p = context::PatientContext;
    // The names as typed or sent, which 1252 may not hold.
    const context::NamesUtf8 names = context::CurrentNamesUtf8();
    f.SetTextUtf8(kEntrySurname, names.surname);
    f.SetTextUtf8(kEntryFirstName, names.firstName);
    if (!veterinary) f.SetText(kEntryTitle, ToAnsi(p.title));
    f.SetText(kEntryBirthDay, ToAnsi(p.birthDay));
    f.SetText(kEntryBirthMonth, ToAnsi(p.birthMonth));
    f.SetText(kEntryBirthYear, ToAnsi(p.birthYear));
    f.SetText(kEntryPatientId, ToAnsi(p.shortCode));
    f.SetTextUtf8(kEntryOrder, context::CurrentOrderTextUtf8());
    f.SetText(kEntryNote, ToAnsi(p.note));
    if (!veterinary) return;
    // PatientKeyField takes a non-const record, hence this second reference to the same context;
    // nothing is changed through it.
    context::PatientContextRecord& q = context::PatientContext;
    for (const capture::VetJournalField& field : capture::kVetJournalFields)
        f.SetText(field.id, ToAnsi(PatientKeyField(q, field.key)));
    // These two follow the loop so that the UTF-8 text wins wherever the loop has filled the same
    // field from the OEM text.
    f.SetTextUtf8(kEntryOwner, context::CurrentPlaceUtf8());
    f.SetTextUtf8(orders::kVetAnimalField1, context::CurrentKennelUtf8());
}

void FillClinicList(orders::JournalFields& f, bool select) {
    const std::vector<std::string> ids = shell::PracticeIdList();
    const std::string chosen = ToAnsi(context::PatientContext.practiceId);
    // -1 stands for no selection. With select false the loop does not run at all; if an identifier
    // occurs twice, the last one is chosen.
    int selected = -1;
    for (std::size_t i = 0; select && i < ids.size(); ++i)
        if (ids[i] == chosen) selected = static_cast<int>(i);
    f.SetClinicList(ids, selected);
}

// A TIFF's DateTime "YYYY:MM:DD hh:mm:ss" as a time stamp; empty unless all 14 are digits.
std::string TiffTimeText(const ImageRecord* r) {
    imaging::TiffLayout layout;
    if (!imaging::ProbeTiffLayout(r->filePath, &layout)) return "";
    const std::string& t = layout.dateTime;
    // The length test protects the fixed positions below, the highest of which is 18.
    if (t.size() < 19) return "";
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return "";
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: "2021:03:05" gives 121, 2 and 5.
    tm.tm_year = std::atoi(t.substr(0, 4).c_str()) - 1900;
    tm.tm_mon = std::atoi(t.substr(5, 2).c_str()) - 1;
    tm.tm_mday = std::atoi(t.substr(8, 2).c_str());
    tm.tm_hour = std::atoi(t.substr(11, 2).c_str());
    tm.tm_min = std::atoi(t.substr(14, 2).c_str());
    tm.tm_sec = std::atoi(t.substr(17, 2).c_str());
    // Zeros pass the digit test, so a blank date such as "0000:00:00 00:00:00" is turned away
    // here, where its month has become -1.
    if (tm.tm_mon < 0 || tm.tm_mday < 1) return "";
    return kv::MakeImageTimeStamp(tm);
}

std::string BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    // The later separator counts, so mixed paths work: "a/b\c.tif" gives "c.tif". Without a
    // separator the whole text is the name.
    const char* cut = slash > back ? slash : back;
    return cut ? cut + 1 : path;
}

// The six capture fields from the time text.
void ShowCaptureTime(orders::JournalFields& f, const ImageRecord* r, const std::string& t) {
    // An image without a usable time shows these values as a placeholder, 01.01.00 00:00:00.
    // FillPatientEntry remembers them so that OK does not store them as a date.
    long v[6] = {1, 1, 0, 0, 0, 0};  // day, month, year, hour, minute, second
    if (r->stoe) {
        v[0] = v[1] = 0;
        if (t.size() >= 12) {
            auto at = [&t](std::size_t i) { return std::atol(t.substr(i, 2).c_str()); };
            // The STOE text runs month, day, hour, minute, year, second: "031514220930" is 15
            // March of year 09, 14:22:30.
            v[1] = at(0), v[0] = at(2), v[3] = at(4), v[4] = at(6), v[2] = at(8), v[5] = at(10);
        }
    } else if (t.size() == 10 || t.size() == 12) {
        // Reverses the sum made in CheckCaptureTime. For "0661815021" the 6618150 seconds hold 2
        // full months of 31 days, leaving 1261350; that is 14 days and 51750 seconds, so 15 March,
        // 14:22:30. Month and day get 1 added because the stamp counts them from 0.
        unsigned long s = std::strtoul(t.substr(0, 8).c_str(), nullptr, 10);
        v[1] = static_cast<long>(s / kv::kSecondsPerStampMonth) + 1;
        s %= kv::kSecondsPerStampMonth;
        v[0] = static_cast<long>(s / 86400) + 1;
        s %= 86400;
        v[3] = static_cast<long>(s / 3600), v[4] = static_cast<long>(s % 3600 / 60), v[5] = static_cast<long>(s % 60);
        // The shown year is the last two digits in both lengths; the 12-digit form has two more
        // digits before them.
        v[2] = std::atol(t.substr(t.size() == 10 ? 8 : 10, 2).c_str());
    }
    for (int i = 0; i < 6; ++i) f.SetText(kCaptureFields[i], TwoDigits(v[i]));
}

void EnableSources(orders::JournalFields& f, bool enable) {
    for (int id = kEntryFirstSource; id <= kEntryLastSource; ++id) f.Enable(id, enable);
}
void EnableCapture(orders::JournalFields& f, bool enable) {
    for (int id : kTypeButtons) f.Enable(id, enable);
    EnableSources(f, enable);
}
int SourceButton(const std::string& device) {
    for (int i = 0; i < kEntrySourceCount; ++i)
        if (device == kSourceCodes[i]) return kEntryFirstSource + i;
    // 0 means no button; callers test for it before using the id.
    return 0;
}

void ShowTiffCapture(orders::JournalFields& f, PatientEntryState* s) {
    // "X-ray" is not offered for a TIFF that reaches this point; 16-bit ones have already been
    // fixed to it in ShowCaptureButtons.
    f.Enable(kEntryXray, false);
    if (s->source == "OPTSCANNER") {
        f.SetChecked(kEntryScanner, true);
        EnableSources(f, false);
    } else if (s->source == "STILLVIDEO") {
        const int button = SourceButton(s->device);
        if (button) f.SetChecked(button, true);
        else s->device.clear();
        // CT and MR belong to tomography, so they do not check the video button.
        if (button && button != kEntryCt && button != kEntryMr) f.SetChecked(kEntryVideo, true);
    } else {
        s->source.clear(), s->device.clear();
    }
}

void ShowMultiPageCapture(orders::JournalFields& f, PatientEntryState* s) {
    if (s->source == "STILLVIDEO") {
        for (int id : {kEntryXray, kEntryVideo, kEntryScanner}) f.Enable(id, false);
        // Applies the rule of a click on tomography, so opening the form leaves the same sources
        // available as clicking would: CT and MR.
        PatientEntryTypeClicked(f, kEntryTomography);
        if (s->device == "CT" || s->device == "MR") {
            f.SetChecked(s->device == "CT" ? kEntryCt : kEntryMr, true);
            f.SetChecked(kEntryTomography, true);
        } else {
            s->device.clear();
        }
    } else if (s->source == "ROENTGEN") {
        f.SetChecked(kEntryXray, true);
        EnableCapture(f, false);
    } else {
        s->source.clear(), s->device.clear();
    }
}

void ShowCaptureButtons(orders::JournalFields& f, const ImageRecord* r, PatientEntryState* s) {
    // For these images the type is not the user's choice: the button is checked and the whole
    // group disabled. The return keeps the later branches from changing that.
    if (r->xray || r->rraw || r->tiff16) {
        f.SetChecked(kEntryXray, true);
        EnableCapture(f, false);
        return;
    }
    // A multi-page TIFF goes through both calls in this order. The first may empty source and
    // device, and the second then decides on what is left.
    if (r->tiff) ShowTiffCapture(f, s);
    if (r->pageCount > 1) ShowMultiPageCapture(f, s);
}

// ---- OK -------------------------------------------------------------------------------------

struct EntryCheck {
    orders::JournalFields& f;
    // Refers to the local copy made by PatientEntryOk, so a failed check leaves the shared patient
    // unchanged.
    context::PatientContextRecord& p;
    bool veterinary;

    // The result is false in every case, so a check can report and stop in one return statement. A
    // focus of 0 leaves the focus where it is, and empty clears the refused field first. The code
    // may be null, as for a missing animal name, and is tested before strcmp.
    bool Fail(const char* code, const char* text, int focus, bool empty = false) {
        if (empty) f.SetText(focus, "");
        if (focus) f.Focus(focus);
        kv::ShowCodedMessage(code, text, "ERROR",
                             code && !std::strcmp(code, "12180") ? platform::MB_OK | platform::MB_ICONEXCLAMATION
                                                                 : platform::MB_OK);
        return false;
    }
};

// Short names get three blanks: "Li" is stored with 5 characters, an empty first name as three
// blanks. FillPatientEntry treats a surname under 3 characters as missing, which padded names are
// not.
std::string PaddedName(const std::string& name) { return name.size() < 3 ? name + "   " : name; }

bool CheckNames(EntryCheck& c) {
    // Emptiness must be tested before padding, because a padded name is never empty.
    const std::string surname = ToOem(Cut(c.f.Text(kEntrySurname), kNameRead));
    if (surname.empty()) {
        if (c.veterinary) return c.Fail(nullptr, "Animal name not specified!", kEntrySurname);
        return c.Fail("11135", "Surname has not been stated!", kEntrySurname);
    }
    kv::CopyText(c.p.surname, PaddedName(surname));
    kv::CopyText(c.p.firstName, PaddedName(ToOem(Cut(c.f.Text(kEntryFirstName), kNameRead))));
    if (!c.veterinary) kv::CopyText(c.p.title, ToOem(Cut(c.f.Text(kEntryTitle), kTextRead)));
    return true;
}

// A birth day or month: 1 to high as "%02d". The veterinary form stores an empty or 0 field
// as empty.
bool CheckBirthPart(EntryCheck& c, int id, long high, const char* code, const char* text, char (&target)[4]) {
    // An empty field reads 0 and text reads -1. The human form refuses both; the veterinary form
    // accepts the 0 as unknown but still refuses the -1.
    const long v = FieldNumber(c.f.Text(id));
    if (c.veterinary && v == 0) {
        target[0] = '\0';
        return true;
    }
    if (v < 1 || v > high) return c.Fail(code, text, id, true);
    kv::CopyText(target, TwoDigits(v));
    return true;
}

bool CheckBirthYear(EntryCheck& c) {
    std::string year = Cut(c.f.Text(kEntryBirthYear), 4);
    const long raw = FieldNumber(year);
    // One or three digits are no year: "7" and "985" are refused. The veterinary form lets "0" and
    // "000" through to be stored as unknown.
    if ((year.size() == 1 || year.size() == 3) && !(c.veterinary && raw == 0))
        return c.Fail(c.veterinary ? "11943" : "11138", kBirthYearText, kEntryBirthYear, true);
    // Two digits mean the 1900s, so "85" becomes "1985"; years from 2000 on need four digits.
    if (year.size() == 2) year = "19" + year;
    const long v = FieldNumber(year);
    // Tests for v <= 0, not just 0, because two blanks have become "19" and two blanks, which
    // reads -1, while raw is still 0.
    if (c.veterinary && v <= 0 && raw == 0) {
        c.p.birthYear[0] = '\0';
        return true;
    }
    if (v < 1800 || v > 2500) return c.Fail(c.veterinary ? "11944" : "11941", kBirthYearText, kEntryBirthYear, true);
    kv::CopyText(c.p.birthYear, year);
    return true;
}

bool CheckBirthDate(EntryCheck& c) {
    const char* dayText = "Birth day has been stated either incorrectly or not at all!";
    const char* monthText = "Birth month has been stated either incorrectly or not at all!";
    // The chain stops at the first refused part, so the user gets one message with the focus on
    // that field.
    return CheckBirthPart(c, kEntryBirthDay, 31, c.veterinary ? "11932" : "11136", dayText, c.p.birthDay) &&
           CheckBirthPart(c, kEntryBirthMonth, 12, c.veterinary ? "11937" : "11137", monthText, c.p.birthMonth) &&
           CheckBirthYear(c);
}

// The practice identifier and the name that goes with it.
std::string ChosenPractice(EntryCheck& c, const ImageRecord* r) {
    // Also stores the identifier in the copied context. The name is looked for in the configured
    // practices, then in the image's suffix key, then in its record, and last in the site
    // settings, so an image from elsewhere keeps its own practice name.
    const std::string id = ToOem(Cut(c.f.Text(kEntryClinic), kTextRead));
    kv::CopyText(c.p.practiceId, id);
    if (const shell::PracticeEntry* row = shell::FindPractice(id)) return row->displayName;
    if (r) {
        const std::string stored = Key(r, "T-PraxName");
        if (!stored.empty()) return stored;
        if (r->practiceName[0]) return r->practiceName;
    }
    return ToOem(shell::Site.practiceName);
}

bool CheckShortCode(EntryCheck& c) {
    const std::string code = ToOem(Cut(c.f.Text(kEntryPatientId), kShortCodeMax));
    if (code.empty()) return c.Fail(c.veterinary ? "12180" : "11260", kMissingIdText, kEntryPatientId);
    kv::CopyText(c.p.shortCode, code);
    return true;
}

// What OK changes in the image in edit mode, decided before anything is written.
struct CaptureChoice {
    std::string source, device, timeText, order, note;
    // setXray makes WriteCapture mark the record as an X-ray; uncalibrated makes it set the pixel
    // size to 0.
    bool setXray = false;
    bool uncalibrated = false;
};

// The capture type and source from the buttons; false when none is chosen.
bool ButtonsChoice(orders::JournalFields& f, CaptureChoice* out, int* type, int* source) {
    // Type and source are only raised here, never cleared, so the caller must start both at 0. If
    // several source buttons are checked, the one with the highest id counts.
    int sourceButton = 0;
    for (int id = kEntryFirstSource; id <= kEntryLastSource; ++id)
        if (f.Checked(id)) sourceButton = id;
    if (f.Checked(kEntryXray)) {
        out->source = "ROENTGEN", out->device = "DLR", out->setXray = true, *type = *source = 1;
    } else if (f.Checked(kEntryScanner)) {
        out->source = "OPTSCANNER", out->device = "opt. Scanner", *type = *source = 1;
    } else if (f.Checked(kEntryVideo) || f.Checked(kEntryTomography)) {
        *type = 1;
        out->source = "STILLVIDEO";
        // A type without a source button leaves source at 0, and the caller then reports the
        // missing source.
        if (sourceButton) out->device = kSourceCodes[sourceButton - kEntryFirstSource], *source = 1;
    }
    return *type != 0;
}

bool CheckCaptureKind(EntryCheck& c, const ImageRecord* r, const PatientEntryState& s, CaptureChoice* out) {
    int type = 0, source = 0;
    // Starts from what the image held on opening; a single X-ray image keeps these values because
    // its branch does not replace them.
    out->source = s.source, out->device = s.device;
    if (r->rraw || r->tiff16) {
        out->source = "ROENTGEN", out->device = "DLR", out->setXray = true, type = source = 1;
    } else if (r->tiff || r->pageCount > 1) {
        out->uncalibrated = r->tiff != 0;
        ButtonsChoice(c.f, out, &type, &source);
    } else if (r->xray || r->stoe) {
        // A single X-ray image (DICOM, STOE) shows "X-ray" fixed: its source and device stay.
        type = source = 1;
    }
    if (!type) return c.Fail(c.veterinary ? "11950" : "11140", "Type of image capture has not been stated!", 0);
    if (!source) return c.Fail(c.veterinary ? "11951" : "11141", "Image source has not been stated!", 0);
    return true;
}

// The six capture fields as one text.
std::string CaptureFieldsText(orders::JournalFields& f) {
    std::string text;
    // The separator keeps different entries apart: "1" and "23" would otherwise join to the same
    // text as "12" and "3".
    for (const int id : kCaptureFields) text += f.Text(id) + '|';
    return text;
}

bool CheckCaptureTime(EntryCheck& c, const PatientEntryState& s, CaptureChoice* out) {
    // An image without a capture time keeps none unless one is typed: the fields' placeholder
    // is no date of the image.
    if (!s.noCaptureTimeShown.empty() && CaptureFieldsText(c.f) == s.noCaptureTimeShown) return true;
    long v[6];
    for (int i = 0; i < 6; ++i) v[i] = FieldNumber(c.f.Text(kCaptureFields[i]));
    const long day = v[0], month = v[1], year = v[2], hour = v[3], minute = v[4], second = v[5];
    const struct {
        // Values that are not numbers arrive as -1 and fail their range. An empty hour, minute,
        // second or year reads 0 and is accepted, whereas an empty day or month is not. A refusal
        // shows no message; the field is emptied and gets the focus.
        int id;
        bool ok;
    } checks[] = {{kEntryCaptureHour, hour >= 0 && hour <= 23},       {kEntryCaptureMinute, minute >= 0 && minute <= 59},
                  {kEntryCaptureSecond, second >= 0 && second <= 59}, {kEntryCaptureMonth, month >= 1 && month <= 12},
                  {kEntryCaptureDay, day >= 1 && day <= (month == 2 ? 29 : 31)},
                  {kEntryCaptureYear, year >= 0 && year <= 99}};
    for (const auto& check : checks)
        if (!check.ok) {
            c.f.SetText(check.id, "");
            c.f.Focus(check.id);
            return false;
        }
    // Months count 31 days each, as ShowCaptureTime expects. 15 March, 14:22:30 is 2 * 31 + 14 =
    // 76 days, which with the time makes 6618150 seconds; year 21 then gives "0661815021". The
    // last second of December is 32140799, so eight digits suffice.
    const unsigned long seconds =
        static_cast<unsigned long>((((31 * (month - 1) + day - 1) * 24 + hour) * 60 + minute) * 60 + second);
    char text[32];
    std::snprintf(text, sizeof text, "%08lu%02d", seconds, static_cast<int>(year));
    out->timeText = text;
    return true;
}

bool CheckOrder(EntryCheck& c, CaptureChoice* out) {
    out->order = ToOem(Cut(c.f.Text(kEntryOrder), kTextRead));
    out->note = ToOem(Cut(c.f.Text(kEntryNote), kTextRead));
    // Both texts are kept twice: in the context copy for the current patient and in out for the
    // image. The note may be empty, the order may not.
    kv::CopyText(c.p.order, out->order);
    kv::CopyText(c.p.note, out->note);
    if (out->order.empty()) return c.Fail(c.veterinary ? "12185" : "11261", "Type of image capture is missing!", kEntryOrder);
    return true;
}

const char* SexText(char sex) {
    switch (sex) {
    case 'F': case 'f': case 'W': case 'w': return "weibl.";
    // The hexadecimal escape ends before the "n", which is no hexadecimal digit; a letter from a
    // to f there would be read as part of it.
    case 'M': case 'm': return "m\x84nnl.";  // OEM, as the record's texts
    case 'O': case 'o': return "anders ?";
    default: return "unbekannt";
    }
}

void WriteCapture(ImageRecord* r, const CaptureChoice& c) {
    if (c.setXray) r->xray = 1;
    // Must come before WriteImageSuffixKeys, which is given this pixel size.
    if (c.uncalibrated) r->pixelSize = 0.0;
    kv::CopyText(r->source, c.source);
    kv::CopyText(r->device, c.device);
    kv::CopyText(r->imageTimeStamp, c.timeText);
    kv::CopyText(r->sex, SexText(context::PatientContext.sex[0]));
    kv::CopyText(r->exposureName, c.order);
    SetKey(r, "AUFN", c.order);
    // Read from the shared context, so KeepTypedOrder has to run before the image is written.
    SetKey(r, context::kOrderUtf8Key, context::PatientContext.orderUtf8);
    SetKey(r, "BEMK", c.note);
    SetKey(r, "ZUORD", "manuell");
    SetKey(r, "TEIL", std::to_string(r->pageCount));
    document::WriteImageSuffixKeys(r->pixelSize, c.timeText.c_str(), c.source.c_str(), c.device.c_str(), r);
    // Set after WriteImageSuffixKeys, so this key ends up with exactly the checked text; it is the
    // one EntryCaptureTimeText reads first.
    SetKey(r, "T-BTime", c.timeText);
}

// The committed patient into the image.
void WriteImage(ImageRecord* r, const PatientEntryState& s, const CaptureChoice& capture, const std::string& practiceName) {
    context::PatientContextRecord& p = context::PatientContext;
    if (s.veterinary) context::MirrorVetFields(r);
    else kv::CopyText(r->title, p.title);
    context::PutPatientNamesInto(r);
    if (s.edit) WriteCapture(r, capture);
    if (!practiceName.empty()) {
        SetKey(r, "T-PraxName", practiceName);
        kv::CopyText(r->practiceName, practiceName);
    }
    if (p.practiceId[0]) {
        SetKey(r, "PRAXISKENNUNG", p.practiceId);
        kv::CopyText(r->practiceIdentifier, p.practiceId);
    }
    kv::CopyText(r->patientShortCode, p.shortCode);
    if (s.veterinary)
        for (const char* key : kVetKeys) SetKey(r, key, PatientKeyField(p, key));
    else
        for (const char* key : kHumanKeys) SetKey(r, key, PatientKeyField(p, key));
}

bool CheckPatient(EntryCheck& c) {
    // With neither button checked the copy keeps the sex it already had. The human form asks for
    // one when that is empty; the veterinary form does not.
    if (c.f.Checked(kEntryMale)) kv::CopyText(c.p.sex, "M");
    else if (c.f.Checked(kEntryFemale)) kv::CopyText(c.p.sex, "W");
    if (!CheckNames(c) || !CheckBirthDate(c)) return false;
    if (!c.veterinary && !c.p.sex[0]) return c.Fail("11139", "Gender has not been stated!", 0);
    return true;
}

}  // namespace

void BindPatientEntryDialog(PatientEntryRunner runner) { EntryRunner() = std::move(runner); }

int RunPatientEntryDialog(ImageRecord* record, bool veterinary) {
    // Without a bound runner the dialog counts as cancelled, which is logged. The record may be
    // null here.
    if (EntryRunner()) return EntryRunner()(record, veterinary);
    kv::WriteProtocol(("patient entry without a user interface: " + std::string(record ? record->filePath : "") +
                       " cancelled")
                          .c_str());
    return platform::IDCANCEL;
}

std::string EntryCaptureTimeText(const ImageRecord* r) {
    const std::string stamp = Key(r, "T-BTime");
    // Ten digits are seconds and a two-digit year, twelve have two more; a stamp of another form
    // is passed over for the file name.
    if (AllDigits(stamp) && (stamp.size() == 10 || stamp.size() == 12)) return stamp;
    const std::string name = BaseName(r->filePath[0] ? r->filePath : r->fileName);
    // Another length ends the search here, before the TIFF's own time is tried. "12345678.21" has
    // 11 characters and gives "1234567821"; "IMG_0001.TIF" has 12 but no digits in front, so it
    // goes on to the TIFF time.
    if (name.size() != 11 && name.size() != 12) return "";
    const std::string fromName = name.substr(0, 8) + name.substr(9);
    if (AllDigits(fromName)) return fromName;
    return r->tiff ? TiffTimeText(r) : "";
}

int FillPatientEntry(orders::JournalFields& f, ImageRecord* r, PatientEntryState* s) {
    // Cleared before anything else because without an image no key is read that would replace it.
    context::PatientContext.pregnancy = 0;
    if (!s->edit) {
        EnableCapture(f, false);
        for (int id : {kEntryOrder, kEntryNote}) f.Enable(id, false);
        for (int id : kCaptureFields) f.Enable(id, false);
    }
    if (!r) FillClinicList(f, false);
    if (r) {
        // Has to run before ShowPatient and FillClinicList, which take their values from the
        // context it fills.
        ReadPatientKeys(r, s->veterinary);
        s->source = Key(r, "T-Quelle", 32);
        s->device = Key(r, "T-Geraet", 32);
        if (s->source.empty()) s->source = r->source;
        if (s->device.empty()) s->device = r->device;
        ReadExposureKeys(r);
        ShowSex(f, r);
        ShowPatient(f, s->veterinary);
        FillClinicList(f, true);
        const std::string timeText = EntryCaptureTimeText(r);
        ShowCaptureTime(f, r, timeText);
        // Taken from the form right after the fields are set, so CheckCaptureTime can compare like
        // with like. An empty text means the image has a time of its own.
        s->noCaptureTimeShown = timeText.empty() ? CaptureFieldsText(f) : std::string();
        ShowCaptureButtons(f, r, s);
    }
    const int focus = std::strlen(context::PatientContext.surname) < 3 ? kEntrySurname : kEntryPatientId;
    f.Focus(focus);
    return focus;
}

bool PatientEntryOk(orders::JournalFields& f, ImageRecord* r, PatientEntryState* s) {
    // The checks write into this copy, so a refusal at any point leaves both the shared patient
    // and the image as they were.
    context::PatientContextRecord p = context::PatientContext;
    EntryCheck c{f, p, s->veterinary};
    if (!CheckPatient(c)) return false;
    const std::string practiceName = ChosenPractice(c, r);
    if (!CheckShortCode(c)) return false;
    if (s->veterinary)
        for (const capture::VetJournalField& field : capture::kVetJournalFields)
            SetPatientText(p, field.key, ToOem(Cut(f.Text(field.id), kTextRead)));
    CaptureChoice capture;
    // Capture, time and order are checked only when an image is being edited; otherwise their
    // fields are disabled or have nothing to be written to.
    if (r && s->edit &&
        (!CheckCaptureKind(c, r, *s, &capture) || !CheckCaptureTime(c, *s, &capture) || !CheckOrder(c, &capture)))
        return false;
    // The commit point: no check follows. The typed UTF-8 texts are kept afterwards, because this
    // assignment replaces the whole context, its UTF-8 order text included.
    context::PatientContext = p;
    context::KeepTypedNames(f.TextUtf8(kEntrySurname), f.TextUtf8(kEntryFirstName), "patient entry");
    if (r && s->edit) context::KeepTypedOrder(f.TextUtf8(kEntryOrder), "patient entry");
    if (s->veterinary) {
        context::KeepTypedPlace(f.TextUtf8(kEntryOwner), "patient entry");
        context::KeepTypedKennel(f.TextUtf8(orders::kVetAnimalField1), "patient entry");
    }
    // With no image the committed context is the whole result.
    if (!r) return true;
    if (s->edit) s->typeChosen = s->sourceChosen = 1;
    WriteImage(r, *s, capture, practiceName);
    return true;
}

void PatientEntryFieldChanged(orders::JournalFields& f, int id) {
    if (id != kEntryBirthDay && id != kEntryBirthMonth) return;
    const std::string text = f.Text(id);
    // Waits for a second character, since a first "1" may still become "12".
    if (text.size() < 2) return;
    const long v = FieldNumber(text);
    if (v <= 0 || v > (id == kEntryBirthDay ? 31 : 12)) {
        // "32" as a day or "13" as a month is wiped at once, and so is "00".
        f.SetText(id, "");
        return;
    }
    // Two valid digits move the focus on, from day to month and from month to year.
    if (text.size() == 2) f.Focus(id == kEntryBirthDay ? kEntryBirthMonth : kEntryBirthYear);
}

void PatientEntryTypeClicked(orders::JournalFields& f, int id) {
    if (id == kEntryScanner) {
        // A scanner has no source to choose, so earlier choices are unchecked as well as disabled;
        // ButtonsChoice would otherwise still find them.
        for (int s = kEntryFirstSource; s <= kEntryLastSource; ++s) f.SetChecked(s, false), f.Enable(s, false);
    } else if (id == kEntryVideo) {
        EnableSources(f, true);
    } else if (id == kEntryTomography) {
        // The first eight sources and the source "X-ray" do not make tomograms.
        for (int s = kEntryFirstSource; s <= kEntryLastSource; ++s)
            if (s != kEntryCt && s != kEntryMr) f.SetChecked(s, false), f.Enable(s, false);
        // Enabled explicitly, because an earlier click on the scanner may have disabled them.
        f.Enable(kEntryCt, true);
        f.Enable(kEntryMr, true);
    }
}

}  // namespace patient
