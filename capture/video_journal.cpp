/*
 * Moves the patient journal between its form, the global patient context and the image record.
 * FillVideoJournal loads the form from the context; the two CheckAndSave functions, one for people
 * and one for animals, test the fields in order and return -1 at the first that fails. Fields are
 * copied into the context as they pass, so a later failure leaves the earlier ones already
 * updated. With a record given, the head, the patient keys and the record's own copies follow once
 * the checks are done. Context and keys hold OEM text and the controls ANSI text, with a UTF-8
 * form kept beside some of them.
 */
#include "capture/video_journal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/coded_message.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/settings_file.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/patient_context.h"
#include "document/image_record.h"
#include "orders/xray_journal.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"

namespace capture {
namespace {

// Upper limits in bytes for what is taken from a control: names, other texts, the capture type and
// the patient ID.
constexpr std::size_t kNameRead = 63;
constexpr std::size_t kTextRead = 255;
constexpr std::size_t kTypeMax = 50;
constexpr std::size_t kShortCodeMax = 10;
const char* const kJournalUpdateFile = "update.ini";
// The journal as the protocol names it.
const char* const kJournalWhere = "patient journal";
constexpr int kVetJournalPlace = 1734;  // "ORT": the owner
constexpr int kVetJournalKennel = 1726;  // "Tier.Zwingername"

// Pairs a pregnancy status, as the context and the key GRAV hold it, with its radio button.
struct PregnancyButton {
    int status;
    int id;
};
// Also stands in for a woman whose status was left unstated because the buttons were greyed out.
constexpr int kPregnancyUnknown = 4;
constexpr PregnancyButton kPregnancyButtons[] = {{1, kJournalNotPregnant}, {2, kJournalPossiblyPregnant},
                                                 {3, kJournalPregnant}, {kPregnancyUnknown, kJournalPregnancyUnknown}};

// Counts bytes, which are characters in the code page text that the controls return.
std::string Cut(std::string text, std::size_t max) {
    if (text.size() > max) text.resize(max);
    return text;
}

// Text going from a control into the context or a key passes through ToOem, and text going back to
// a control through ToAnsi. Leaving one out garbles umlauts.
std::string ToOem(const std::string& text) { return kv::AnsiToOemText(text); }
std::string ToAnsi(const char* text) { return kv::OemToAnsiText(text); }

// The unsigned number of an edit; text that is no number reads 0.
unsigned JournalNumber(const std::string& text) {
    // Leading spaces are skipped, but any other character that is not a digit makes the whole text
    // 0: " 7" reads 7, while "7 " and "7a" read 0.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return 0;
    unsigned long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + static_cast<unsigned>(text[i] - '0');
        if (v > 0xFFFFFFFFul) return 0;
    }
    return static_cast<unsigned>(v);
}

// The patient field of a veterinary exchange key.
char* VetField(context::PatientFields& p, const char* key) {
    // Returns a pointer into the record itself, so callers can write through it as well as read. A
    // null result means the key is not one of these, and SetPatientKeys then goes on to the owner
    // keys.
    if (!std::strcmp(key, "ZUSNAME")) return p.nameAddition;
    if (!std::strcmp(key, "TITEL")) return p.title;
    if (!std::strcmp(key, "ORT")) return p.place;
    for (int i = 0; i < context::kAnimalFieldCount; ++i)
        if (!std::strcmp(key, context::kAnimalKeys[i])) return p.animal[i];
    return nullptr;
}

// Takes the field as an array reference, so that its size is known to the copy; a plain char
// pointer does not compile here.
template <std::size_t N>
void SetField(char (&field)[N], const std::string& text) {
    kv::CopyText(field, text);
}

// A day or month check. False (message, field emptied and focused, ID emptied) when out of range.
bool CheckDatePart(JournalControls& c, int id, unsigned low, unsigned high, const char* code, const char* text,
                   char* target, std::size_t targetSize) {
    // An empty field reads 0. The journal for people passes low = 1 and so refuses it, while the
    // veterinary one passes 0 and stores "00" for an unknown day or month.
    const unsigned v = JournalNumber(c.Text(id));
    if (v < low || v > high) {
        kv::ShowCodedMessage(code, text, "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
        c.SetText(id, "");
        c.Focus(id);
        c.SetText(kJournalPatientId, "");
        return false;
    }
    // The control gets the plain number and the target two digits: "05" shows as "5" and is stored
    // as "05".
    c.SetText(id, std::to_string(v));
    std::snprintf(target, targetSize, "%02u", v);
    return true;
}

// The checks both journals share after the patient part: type, workstation, operator.
bool CheckJournalTexts(JournalControls& c, bool veterinary) {
    // Stops at the first missing text and puts the focus there. The veterinary flag changes the
    // message codes, not the checks.
    const std::string type = c.Text(kJournalType);
    if (type.empty()) {
        kv::ShowCodedMessage(veterinary ? "12187" : "12188", "Type of image capture is missing!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        c.Focus(kJournalType);
        return false;
    }
    if (type.size() > kTypeMax) {
        // The text is cut to 50 characters in the field but still refused this time, so that the
        // operator sees the shortened form before confirming it.
        c.SetText(kJournalType, type.substr(0, kTypeMax));
        kv::ShowCodedMessage(veterinary ? "12228" : "12229", "The image description is too long, max. 50 characters!",
                             "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
        c.Focus(kJournalType);
        return false;
    }
    if (c.Text(kJournalWorkstation).empty()) {
        kv::ShowCodedMessage(veterinary ? "12192" : "12193", "Workstation ID is missing!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        c.Focus(kJournalWorkstation);
        return false;
    }
    if (c.Text(kJournalOperator).empty()) {
        kv::ShowCodedMessage(veterinary ? "12195" : "12196", "Operator ID is missing!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        c.Focus(kJournalOperator);
        return false;
    }
    return true;
}

// The operator as typed where the code page cannot hold it whole: the key holds its '?' form, so
// the protocol says so.
void TellOperatorNotHeld(JournalControls& c) {
    const std::string typed = c.TextUtf8(kJournalOperator);
    // Empty means that the code page holds the operator whole, so there is nothing to report.
    if (context::TextUtf8Beside(typed).empty()) return;
    kv::WriteProtocol(("patient journal: the operator typed does not fit the code page whole, which holds " +
                       Cut(c.Text(kJournalOperator), kTextRead) + "; it is kept as typed beside it")
                          .c_str());
}

// The head of the saved journal: capture type, practice, workstation, operator, remark.
void SaveJournalHead(JournalControls& c, ImageRecord* r) {
    // The record may come without a suffix list; the keys are then skipped while the record's own
    // fields are still filled.
    kv::SuffixList* list = r->suffixList;
    auto set = [list](const char* key, const std::string& value) {
        if (list) kv::SuffixSet(list, key, value.c_str());
    };
    const std::string type = ToOem(Cut(c.Text(kJournalType), kTextRead));
    set("AUFN", type);
    // The texts as typed where the code page cannot hold them whole.
    set(context::kOrderUtf8Key,
        context::OrderTextUtf8Kept(context::TextUtf8Beside(c.TextUtf8(kJournalType)).c_str(), type.c_str()));
    const std::string practice = Cut(c.Text(kJournalPractice), kTextRead);
    // The practice name comes from the first source that has one: the entry found for the typed
    // identifier, then the name already in the record, then the site's own. The identifier is
    // stored as typed in all three cases.
    const shell::PracticeEntry* entry = shell::FindPractice(practice);
    if (entry) {
        set("T-PraxName", entry->displayName);
        kv::CopyText(r->practiceName, entry->displayName);
    } else if (r->practiceName[0]) {
        set("T-PraxName", r->practiceName);
    } else {
        set("T-PraxName", shell::Site.practiceName);
        kv::CopyText(r->practiceName, shell::Site.practiceName);
    }
    set("PRAXISKENNUNG", ToOem(practice));
    kv::CopyText(r->practiceIdentifier, ToOem(practice));
    const std::string workstation = Cut(c.Text(kJournalWorkstation), kTextRead);
    // Remembered so that FillVideoJournal can offer the same workstation next time.
    kv::IniWriteString("LAST", "APLATZ", workstation.c_str(), kJournalUpdateFile);
    set("ARPL", ToOem(workstation));
    set("BEAR", ToOem(Cut(c.Text(kJournalOperator), kTextRead)));
    set(context::kOperatorUtf8Key, context::TextUtf8Beside(c.TextUtf8(kJournalOperator)));
    TellOperatorNotHeld(c);
    // An empty remark is stored as the translated word "without". It then has no UTF-8 form, since
    // nothing was typed.
    const std::string note = Cut(c.Text(kJournalNote), kTextRead);
    set("BEMK", note.empty() ? ToOem(kv::Translate("without")) : ToOem(note));
    set(context::kNoteUtf8Key, note.empty() ? std::string() : context::TextUtf8Beside(c.TextUtf8(kJournalNote)));
}

// Copies from the context, so it has to run after the typed names and the birth date have been
// stored there.
void MirrorPatientNames(ImageRecord* r) {
    const context::PatientContextRecord& p = context::PatientContext;
    kv::CopyText(r->surname, p.surname);
    kv::CopyText(r->firstName, p.firstName);
    kv::CopyText(r->birthDay, p.birthDay);
    kv::CopyText(r->birthMonth, p.birthMonth);
    kv::CopyText(r->birthYear, p.birthYear);
}

// Looks up each key in the patient context: first the fixed names, then the animal fields, then
// the owner fields. A key that matches none of them is passed on with an empty value.
void SetPatientKeys(ImageRecord* r, std::initializer_list<const char*> keys) {
    const context::PatientContextRecord& p = context::PatientContext;
    for (const char* key : keys) {
        const char* v = "";
        if (!std::strcmp(key, "T-FName")) v = p.surname;
        else if (!std::strcmp(key, "T-VName")) v = p.firstName;
        else if (!std::strcmp(key, "T-GTag")) v = p.birthDay;
        else if (!std::strcmp(key, "T-GMon")) v = p.birthMonth;
        else if (!std::strcmp(key, "T-GJhr")) v = p.birthYear;
        else if (!std::strcmp(key, "PKZL")) v = p.shortCode;
        else if (!std::strcmp(key, "Study-ID")) v = p.studyId;
        else if (!std::strcmp(key, "Accession-No")) v = p.accessionNumber;
        else if (!std::strcmp(key, "ref-physician")) v = p.referringPhysician;
        else if (!std::strcmp(key, "Mitgliedsnummer")) v = p.memberNumber;
        else if (!std::strcmp(key, "KIS-ID")) v = p.hospitalId;
        else if (const char* f = VetField(context::PatientContext, key)) v = f;
        else
            for (int i = 0; i < context::kOwnerFieldCount; ++i)
                if (!std::strcmp(key, context::kOwnerKeys[i])) v = p.owner[i];
        if (r->suffixList) kv::SuffixSet(r->suffixList, key, v);
    }
}

// The record's mirrors of the veterinary patient.
void MirrorVetPatient(ImageRecord* r) {
    // Repeats the names, the short code and the animal fields of the context in the record. Run it
    // again after the context changes, or the record keeps the old values.
    MirrorPatientNames(r);
    kv::CopyText(r->patientShortCode, context::PatientContext.shortCode);
    context::MirrorVetFields(r);
}

}  // namespace

// Tells whether gender and pregnancy may stay unstated. In the listed modes they may. For images
// set aside the record decides: OPTSCANNER may, STILLVIDEO may unless its device is CT or ROENT,
// and other sources may not. Without a record the answer is no.
bool JournalGenderNotApplicable(const ImageRecord* record) {
    const int mode = shell::OperatingMode;
    if (shell::ModeIn(mode, {shell::kModeVideo, shell::kModeScanner, shell::kModeDermatology, shell::kModeFileSeries,
                             shell::kModeDocumentScanner, shell::kModeFileAssignment}))
        return true;
    if (mode != shell::kModeSetAside || !record) return false;
    if (!std::strcmp(record->source, "OPTSCANNER")) return true;
    return !std::strcmp(record->source, "STILLVIDEO") && std::strcmp(record->device, "CT") != 0 &&
           std::strcmp(record->device, "ROENT") != 0;
}

// Both directions go through code page 1252, so characters it lacks do not come through as typed.
void JournalControls::SetTextUtf8(int id, const std::string& utf8) { SetText(id, platform::Utf8ToCp1252(utf8)); }
std::string JournalControls::TextUtf8(int id) { return platform::Cp1252ToUtf8(Text(id)); }

// Loads every control from the patient context and the last used values, and returns the id of the
// control that got the focus.
int FillVideoJournal(JournalControls& c, bool veterinary, bool genderNotApplicable) {
    context::PatientContextRecord& p = context::PatientContext;
    // All buttons are cleared first, because a status that matches none of them ticks nothing
    // below and would leave an old tick standing.
    if (!veterinary)
        for (const PregnancyButton& b : kPregnancyButtons) c.SetChecked(b.id, false);
    // Shortens the order text in the context itself to 50 characters, so that the type field
    // starts with a text that CheckJournalTexts accepts.
    if (std::strlen(p.order) > kTypeMax) p.order[kTypeMax] = 0;
    c.SetTextUtf8(kJournalType, context::CurrentOrderTextUtf8());
    c.SetText(kJournalNote, ToAnsi(p.note));
    c.SetPracticeList(shell::PracticeIdList());
    c.SetText(kJournalPractice, ToAnsi(p.practiceId));
    if (!veterinary)
        for (const PregnancyButton& b : kPregnancyButtons)
            if (p.pregnancy == b.status) c.SetChecked(b.id, true);
    std::string text;
    kv::IniReadString("LAST", "APLATZ", "", &text, kJournalUpdateFile);
    c.SetText(kJournalWorkstation, text);
    c.SetTextUtf8(kJournalOperator, context::LastOperatorUtf8(kJournalUpdateFile));
    // The name as the RIS sent it; its code-page form is what a field that was not changed gives back.
    const context::NamesUtf8 sent = context::CurrentNamesUtf8();
    c.SetTextUtf8(kJournalSurname, sent.surname);
    c.SetTextUtf8(kJournalFirstName, sent.firstName);
    c.SetText(kJournalDay, ToAnsi(p.birthDay));
    c.SetText(kJournalMonth, ToAnsi(p.birthMonth));
    c.SetText(kJournalYear, ToAnsi(p.birthYear));
    c.SetText(kJournalPatientId, ToAnsi(p.shortCode));
    // The owner as typed, as the names: its code-page form given back keeps what was typed.
    if (veterinary) {
        // Place and kennel name are shown from their UTF-8 form, the other fields from the code
        // page text. A field whose key VetField does not know stays untouched.
        for (const VetJournalField& f : kVetJournalFields) {
            if (f.id == kVetJournalPlace) c.SetTextUtf8(f.id, context::CurrentPlaceUtf8());
            else if (f.id == kVetJournalKennel) c.SetTextUtf8(f.id, context::CurrentKennelUtf8());
            else if (const char* v = VetField(p, f.key)) c.SetText(f.id, ToAnsi(v));
        }
    }
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have. Of the letters, m and s mean male, and w, f and t female;
    // anything else ticks neither button.
    const char sex = static_cast<char>(std::tolower(static_cast<unsigned char>(p.sex[0])));
    const int male = veterinary ? kVetJournalMale : kJournalMale;
    const int female = veterinary ? kVetJournalFemale : kJournalFemale;
    if (sex == 'm' || sex == 's') {
        c.SetChecked(male, true);
        // A man is not pregnant, whatever the record still holds: one option ticked, never two.
        if (!veterinary)
            for (const PregnancyButton& b : kPregnancyButtons) c.SetChecked(b.id, b.id == kJournalNotPregnant);
    } else if (sex == 'w' || sex == 'f' || sex == 't') {
        c.SetChecked(female, true);
    }
    // Greyed out, the buttons still carry the patient's sex from the practice system: it goes
    // into the image's keys and so into every DICOM file of the image.
    if (!veterinary && genderNotApplicable) {
        // Disabling leaves the ticks in place, so CheckAndSaveVideoJournal can still read them.
        for (int id : {static_cast<int>(kJournalMale), static_cast<int>(kJournalFemale)}) c.Enable(id, false);
        for (const PregnancyButton& b : kPregnancyButtons) c.Enable(b.id, false);
    }
    // With a capture type already ordered, the operator is the next field to fill in; otherwise
    // the type is.
    const int focus = p.order[0] ? kJournalOperator : kJournalType;
    c.Focus(focus);
    return focus;
}

// The journal for people. The order of the checks matters: the ID proposed further down is made
// from the names, the birth month and the birth year, which must have been accepted by then.
int CheckAndSaveVideoJournal(JournalControls& c, ImageRecord* r, bool genderNotApplicable) {
    context::PatientContextRecord& p = context::PatientContext;
    // Names: short ones are padded so that the short code can be built from them.
    SetField(p.surname, ToOem(Cut(c.Text(kJournalSurname), kNameRead)));
    if (!p.surname[0]) {
        kv::ShowCodedMessage("11930", "Surname has not been stated!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        c.Focus(kJournalSurname);
        c.SetText(kJournalPatientId, "");
        return -1;
    }
    // "Li" becomes "Li" with three spaces after it, which is long enough for the three characters
    // needed.
    if (std::strlen(p.surname) < 3) SetField(p.surname, std::string(p.surname) + "   ");
    SetField(p.firstName, ToOem(Cut(c.Text(kJournalFirstName), kNameRead)));
    if (std::strlen(p.firstName) < 3) SetField(p.firstName, std::string(p.firstName) + "   ");
    if (!CheckDatePart(c, kJournalDay, 1, 31, "11935", "Birth day has been stated either incorrectly or not at all!",
                       p.birthDay, sizeof p.birthDay))
        return -1;
    if (!CheckDatePart(c, kJournalMonth, 1, 12, "11940", "Birth month has been stated either incorrectly or not at all!",
                       p.birthMonth, sizeof p.birthMonth))
        return -1;
    // At most four characters are read, and lengths of 0, 1 and 3 are refused. Two digits and four
    // digits remain.
    std::string year = Cut(c.Text(kJournalYear), 4);
    if (year.size() < 2 || year.size() == 3) {
        kv::ShowCodedMessage("11947", "Birth year has been stated either incorrectly or not at all!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        c.SetText(kJournalYear, "");
        c.Focus(kJournalYear);
        return -1;
    }
    // Two digits always mean the twentieth century: "85" becomes 1985 and "05" becomes 1905.
    if (year.size() == 2) year = "19" + year;
    // Text that is no number, such as "19a5", reads 0 and so falls out of the range below.
    const unsigned y = JournalNumber(year);
    if (y < 1800 || y > 2500) {
        c.SetText(kJournalYear, "");
        c.Focus(kJournalYear);
        c.SetText(kJournalPatientId, "");
        return -1;
    }
    c.SetText(kJournalYear, std::to_string(y));
    SetField(p.birthYear, std::to_string(y));
    SetField(p.shortCode, Cut(ToOem(c.Text(kJournalPatientId)), kShortCodeMax));
    // The test patient's ID and exam text go with the test patient only: a patient typed over it
    // is asked for an ID as where none is given, and for a type of capture.
    const bool typedOverTestPatient = !context::IsTestPatientName(p.surname, p.firstName);
    if (typedOverTestPatient && context::IsTestPatientShortCode(p.shortCode)) {
        p.shortCode[0] = '\0';
        c.SetText(kJournalPatientId, "");
    }
    // Emptied here so that CheckJournalTexts finds the type missing and asks for it.
    if (typedOverTestPatient && context::IsTestPatientOrder(c.Text(kJournalType).c_str())) c.SetText(kJournalType, "");
    if (!p.shortCode[0]) {
        kv::ShowCodedMessage("12183", "Patient ID is missing !\n\n CHECK !!!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        c.Focus(kJournalPatientId);
        char code[16] = {};
        // Proposes an ID in the field but still returns -1: the operator sees it and confirms with
        // the next OK, which then reads it like a typed one.
        if (context::MakeShortCodeOfNames(code, {c.TextUtf8(kJournalSurname), c.TextUtf8(kJournalFirstName)},
                                          p.birthMonth, p.birthYear))
            c.SetText(kJournalPatientId, ToAnsi(code));
        return -1;
    }
    if (!CheckJournalTexts(c, false)) return -1;
    const bool male = c.Checked(kJournalMale), female = c.Checked(kJournalFemale);
    // 0 means that no pregnancy button is ticked; the statuses themselves begin at 1.
    int pregnancy = 0;
    for (const PregnancyButton& b : kPregnancyButtons)
        if (c.Checked(b.id)) pregnancy = b.status;
    // With the buttons greyed out the operator cannot answer, so neither question is asked.
    if (!genderNotApplicable) {
        if (!male && !female) {
            kv::ShowCodedMessage("11949", "Gender has not been stated!", "ERROR",
                                 platform::MB_OK | platform::MB_ICONWARNING);
            return -1;
        }
        if (female && pregnancy == 0) {
            kv::ShowCodedMessage("12197", "Pregnancy status missing!", "ERROR",
                                 platform::MB_OK | platform::MB_ICONWARNING);
            return -1;
        }
    }
    // Placed after the last check, so that the typed names are kept only for a journal that was
    // accepted.
    context::KeepTypedNames(c.TextUtf8(kJournalSurname), c.TextUtf8(kJournalFirstName), kJournalWhere);
    // Without a record the journal still counts as saved: the patient context has been updated,
    // and there are no keys to write.
    if (!r) return kJournalResultSaved;
    SaveJournalHead(c, r);
    if (r->suffixList) {
        // A man gets GRAV "1", the status of "not pregnant". If neither button is ticked, which is
        // possible only when they are greyed out, SEX and GRAV are not touched.
        if (male) {
            kv::SuffixSet(r->suffixList, "SEX", "M");
            kv::SuffixSet(r->suffixList, "GRAV", "1");
        } else if (female) {
            kv::SuffixSet(r->suffixList, "SEX", "F");
            // Greyed-out buttons leave a woman's pregnancy unstated: that is "Unknown", never "not pregnant".
            kv::SuffixSet(r->suffixList, "GRAV", std::to_string(pregnancy == 0 ? kPregnancyUnknown : pregnancy).c_str());
        }
    }
    MirrorPatientNames(r);
    context::PutNameUtf8Key(r);
    SetPatientKeys(r, {"T-FName", "T-VName", "T-GTag", "T-GMon", "T-GJhr", "PKZL", "Study-ID", "Accession-No",
                       "ref-physician"});
    // FillVideoJournal reads the operator back from the same file the next time.
    context::KeepLastOperator(c.Text(kJournalOperator), c.TextUtf8(kJournalOperator), kJournalUpdateFile);
    return kJournalResultSaved;
}

// The veterinary journal asks for less: the names may be empty and are not padded, the birth date
// may be unknown, and sex is not required.
int CheckAndSaveVetJournal(JournalControls& c, ImageRecord* r) {
    context::PatientContextRecord& p = context::PatientContext;
    SetField(p.surname, ToOem(Cut(c.Text(kJournalSurname), kNameRead)));
    SetField(p.firstName, ToOem(Cut(c.Text(kJournalFirstName), kNameRead)));
    if (!CheckDatePart(c, kJournalDay, 0, 31, "11934", "Birth day has been stated either incorrectly or not at all!",
                       p.birthDay, sizeof p.birthDay))
        return -1;
    if (!CheckDatePart(c, kJournalMonth, 0, 12, "11939", "Birth month has been stated either incorrectly or not at all!",
                       p.birthMonth, sizeof p.birthMonth))
        return -1;
    std::string year = Cut(c.Text(kJournalYear), 4);
    // One or three digits are refused unless they amount to zero, so "0" and "000" pass as unknown
    // while "5" and "198" do not.
    const long typed = static_cast<long>(JournalNumber(year));
    if ((year.size() == 1 || year.size() == 3) && typed != 0) {
        kv::ShowCodedMessage("11946", "Birth year has been stated either incorrectly or not at all!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        c.SetText(kJournalYear, "");
        c.Focus(kJournalYear);
        return -1;
    }
    if (year.size() == 2) year = "19" + year;
    const long y = static_cast<long>(JournalNumber(year));
    if (y <= 0) {
        // An animal's birth year may be unknown.
        c.SetText(kJournalYear, "0");
        // The form shows "0" for an unknown year, but the context holds an empty text.
        p.birthYear[0] = 0;
    } else if (y >= 1800 && y <= 2500) {
        c.SetText(kJournalYear, std::to_string(y));
        SetField(p.birthYear, std::to_string(y));
    } else {
        c.SetText(kJournalYear, "");
        c.SetText(kJournalPatientId, "");
        c.Focus(kJournalYear);
        return -1;
    }
    SetField(p.shortCode, Cut(ToOem(c.Text(kJournalPatientId)), kShortCodeMax));
    // Unlike the journal for people, this one proposes no ID; the operator has to type it.
    if (!p.shortCode[0]) {
        kv::ShowCodedMessage("12182", "Patient ID is missing !\n\n CHECK !!!", "ERROR",
                             platform::MB_OK | platform::MB_ICONWARNING);
        c.Focus(kJournalPatientId);
        return -1;
    }
    if (!CheckJournalTexts(c, true)) return -1;
    if (!r) return kJournalResultSaved;
    SaveJournalHead(c, r);
    if (r->suffixList) {
        // With neither button ticked the key SEX is left as it was.
        if (c.Checked(kVetJournalMale)) kv::SuffixSet(r->suffixList, "SEX", "M");
        else if (c.Checked(kVetJournalFemale)) kv::SuffixSet(r->suffixList, "SEX", "F");
    }
    MirrorVetPatient(r);
    for (const VetJournalField& f : kVetJournalFields)
        if (char* field = VetField(p, f.key)) kv::CopyStringN(field, ToOem(Cut(c.Text(f.id), kTextRead)).c_str(), context::kPatientTextSize - 1);
    context::KeepTypedNames(c.TextUtf8(kJournalSurname), c.TextUtf8(kJournalFirstName), kJournalWhere);
    context::KeepTypedPlace(c.TextUtf8(kVetJournalPlace), kJournalWhere);
    context::KeepTypedKennel(c.TextUtf8(kVetJournalKennel), kJournalWhere);
    // Has to follow the loop above, which changes the animal fields in the context that are copied
    // here.
    MirrorVetPatient(r);
    context::PutNameUtf8Key(r);
    // The values are read from the context, so this comes after all typed fields have been stored
    // there.
    SetPatientKeys(r, {"T-FName", "T-VName", "T-GTag", "T-GMon", "T-GJhr", "PKZL", "ZUSNAME", "TITEL", "ORT",
                       "Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts",
                       "Tier.Zuchtbuchnummer", "Tier.Transponder", "Tier.Ring", "Tier.ZuchtTier", "Tier.Nummer",
                       "Tier.Zusatz1", "Mitgliedsnummer", "KIS-ID", "H-FName", "H-VName", "H-Titel", "H-PLZ", "H-Ort",
                       "H-Strasse", "H-Tel", "Study-ID", "Accession-No", "ref-physician"});
    context::KeepLastOperator(c.Text(kJournalOperator), c.TextUtf8(kJournalOperator), kJournalUpdateFile);
    return kJournalResultSaved;
}

// Tells whether the focused control is a text field and, if so, brings up the on-screen keyboard.
// The veterinary fields count only in the veterinary journal.
bool VideoJournalFieldFocus(int id, bool veterinary, const orders::JournalKeyboard& keyboard) {
    static constexpr int kEditFields[] = {kJournalType,      kJournalWorkstation, kJournalOperator, kJournalNote,
                                          kJournalSurname,   kJournalFirstName,   kJournalDay,      kJournalMonth,
                                          kJournalYear,      kJournalPatientId};
    bool edit = false;
    for (int field : kEditFields) edit = edit || field == id;
    if (veterinary)
        for (const VetJournalField& field : kVetJournalFields) edit = edit || field.id == id;
    // The keyboard callback is optional; the return value does not depend on it.
    if (edit && keyboard.show) keyboard.show();
    return edit;
}

}  // namespace capture
