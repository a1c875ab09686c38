#pragma once
// The current patient of the workstation: fixed-size texts in the OEM code page of the
// practice system, with one saved copy that brackets an acquisition (an order read while a
// series runs must not change the series' patient). User-interface thread only.
#include <cstdint>
#include <string>
#include <string_view>

struct ImageRecord;
namespace kv {
struct PtrList;
}

namespace context {

inline constexpr int kPatientTextSize = 256;
inline constexpr int kPatientNameSize = 64;
inline constexpr int kAnimalFieldCount = 10;
inline constexpr int kOwnerFieldCount = 7;

// Further texts of an order kept as the RIS sent them beside their code-page fields: the
// referring physician ("ref-physician"), the title ("TITEL"), the patient ID ("KURZ", a record's
// "PKZL"), the study ID ("Study-ID") and the accession number ("Accession-No").
enum SentOrderText { kSentPhysician, kSentTitle, kSentPatientId, kSentStudyId, kSentAccession, kSentOrderTextCount };
// Their suffix keys in a record.
inline constexpr const char* kSentOrderTextKeys[kSentOrderTextCount] = {"DCM_REFPHYS", "DCM_PATTITLE", "DCM_PATID",
                                                                        "DCM_STUDYID", "DCM_ACCESSION"};

// The fields the saved copy holds as well: everything but the organ code, the two imported
// names and the note.
struct PatientFields {
    char shortCode[kPatientTextSize];    // "KURZ" / suffix "PKZL"
    char surname[kPatientNameSize];      // "NACHNAME" / "T-FName"
    char firstName[kPatientNameSize];    // "VORNAME" / "T-VName"
    char birthDay[4];                    // "T-GTag"
    char birthMonth[4];                  // "T-GMon"
    char birthYear[8];                   // "T-GJhr"
    char order[kPatientTextSize];        // "AUFTRAG" / "AUFN": the exposure name
    char practiceId[kPatientTextSize];   // "PRAXISKENNUNG"
    char sex[2];                         // "W", "M", "O" or empty
    char nameAddition[kPatientTextSize]; // "ZUSNAME"
    char title[kPatientTextSize];        // "TITEL"
    char place[kPatientTextSize];        // "ORT"
    // "Tier.Zwingername", "Tier.Kastriert", "Tier.TaetoLinks", "Tier.TaetoRechts",
    // "Tier.Zuchtbuchnummer", "Tier.Transponder", "Tier.Ring", "Tier.ZuchtTier", "Tier.Nummer",
    // "Tier.Zusatz1"
    char animal[kAnimalFieldCount][kPatientTextSize];
    char memberNumber[kPatientTextSize];  // "Mitgliedsnummer"
    char hospitalId[kPatientTextSize];    // "KIS-ID"
    // "H-FName", "H-VName", "H-Titel", "H-PLZ", "H-Ort", "H-Strasse", "H-Tel"
    char owner[kOwnerFieldCount][kPatientTextSize];
    char studyId[kPatientTextSize];             // "Study-ID"
    char accessionNumber[kPatientTextSize];     // "Accession-No"
    char referringPhysician[kPatientTextSize];  // "ref-physician"
    // Surname and first name as the RIS sent them ("surname^first name", UTF-8) where the order
    // file's code page could not hold them whole; empty otherwise.
    char nameUtf8[kPatientTextSize];
    // The place ("ORT", the owner in the veterinary version) as typed, UTF-8, where the code page
    // could not hold it whole; empty otherwise.
    char placeUtf8[kPatientTextSize];
    // The animal's kennel or stable name ("Tier.Zwingername") as typed, the same way.
    char kennelUtf8[kPatientTextSize];
    // The order text as the RIS sent it (UTF-8) where the order file's code page could not hold it
    // whole; empty otherwise. Room for every letter of the order field in four bytes.
    char orderUtf8[2 * kPatientTextSize];
    // The further texts of the order as the RIS sent them (UTF-8), each where the order file's code
    // page could not hold it whole; empty otherwise.
    char sentUtf8[kSentOrderTextCount][kPatientTextSize];
    std::uint8_t pregnancy;  // 0 not set, 1 not pregnant, 2 possibly, 3 pregnant, 4 unknown
};

struct PatientContextRecord : PatientFields {
    char organCode[kPatientTextSize];             // "OKENN"
    char importedSurname[kPatientNameSize];       // as the last exchange file delivered it
    char importedFirstName[kPatientNameSize];
    char note[kPatientTextSize];                  // "BEMK"
};

// The suffix key of a record's name as the RIS sent it (nameUtf8): it stands for the record's
// surname and first name wherever they still are that name in the order file's code page.
inline constexpr const char* kNameUtf8Key = "DCM_PATNAME";
// The whole person name of a DICOM file the record was taken from, with its ideographic and
// phonetic groups ("surname^first name=...=..."), where it has such groups: written anew while the
// record's names are still its first group's.
inline constexpr const char* kNameGroupsUtf8Key = "DCM_PATNAMEGROUPS";
// The same for the record's place (placeUtf8).
inline constexpr const char* kPlaceUtf8Key = "DCM_PATPLACE";
// The same for the record's order text ("AUFN", orderUtf8).
inline constexpr const char* kOrderUtf8Key = "DCM_PATORDER";
// The same for the animal's kennel or stable name ("Tier.Zwingername", kennelUtf8).
inline constexpr const char* kKennelUtf8Key = "DCM_PATKENNEL";
// The operator of an image ("BEAR") as typed, where the record's code page cannot hold it whole.
inline constexpr const char* kOperatorUtf8Key = "DCM_OPERATOR";
// The same for the note of an image ("BEMK").
inline constexpr const char* kNoteUtf8Key = "DCM_REMARK";

// ---- The patient's texts as sent or typed: the one way to read them ----
// A screen, list, print, film, burnt line, mail, worklist or DICOM writer reads a patient's name,
// place (the owner in the veterinary version) and order text here, never from the code-page
// fields: the form the RIS sent or the user typed where it still holds the field, else the field
// converted from the OEM code page. scripts/patient-texts.py (in the build's tests) keeps it so.
// The functions below that give one of these texts (RecordNamesUtf8, CurrentOrderTextUtf8, ...)
// are the same reading for callers that want only one.
struct PatientTextsUtf8 {
    std::string surname, firstName;
    std::string place;   // "ORT"
    std::string order;   // "AUFN"
    std::string kennel;  // "Tier.Zwingername"
    std::string title;   // "TITEL", the academic title as the RIS sent it
};
// The current patient's.
PatientTextsUtf8 CurrentPatientTexts();
// The saved patient's (the one another image is asked for).
PatientTextsUtf8 SavedPatientTexts();
// A record's (its fields and their kept forms in its suffix keys).
PatientTextsUtf8 RecordPatientTexts(const ImageRecord* record);
// An image file's suffix keys ("T-FName", "T-VName", "ORT", "AUFN" and their kept forms), for the
// lists that read files without opening them.
PatientTextsUtf8 SuffixPatientTexts(const kv::PtrList* list);
// The operator of an image file's suffix keys ("BEAR", OEM code page) as typed: its
// kOperatorUtf8Key where that still is "BEAR", else "BEAR" converted. What shows an operator reads
// it here.
std::string SuffixOperatorUtf8(const kv::PtrList* list);
// The same for the note ("BEMK") and its kNoteUtf8Key.
std::string SuffixNoteUtf8(const kv::PtrList* list);
// The journals' last operator, which every journal shows again: "BEARB" in [LAST] of their
// `updateFile` in 1252 (the operator field's text, cut to 255 characters), kOperatorUtf8Key beside
// it as typed where 1252 lacks letters of it. LastOperatorUtf8 gives the typed form where it still
// is "BEARB", else "BEARB" converted.
void KeepLastOperator(const std::string& text, const std::string& textUtf8, const char* updateFile);
std::string LastOperatorUtf8(const char* updateFile);
// Whether a kept form still is its code-page field: the kept form where it holds the field (for a
// name "surname^first name" against the two), else "". Every such check goes through these.
std::string NameUtf8Kept(const char* nameUtf8, const char* surname, const char* firstName);
std::string TextUtf8Kept(const char* textUtf8, const char* text);

// A further text of the order as the RIS sent it, for its code-page text `held` (OEM): the
// record's key where that still is `held`, else the current patient's where that still is, else
// "". What shows or writes one of these texts reads it here.
std::string SentOrderTextUtf8(const ImageRecord* record, SentOrderText which, const char* held);

// The current patient's nameUtf8 and placeUtf8, where there are such, into the record's keys. A
// key that no longer holds the record's texts is not used.
void PutNameUtf8Key(ImageRecord* record);

// Whether the UTF-8 name ("surname^first name") is, in the order file's code page, the OEM
// surname and first name (trailing blanks aside).
bool NameUtf8Holds(const char* nameUtf8, const char* surname, const char* firstName);

// Whether the UTF-8 text is, in the record's code page, the text (trailing blanks aside).
bool TextUtf8Holds(const char* textUtf8, const char* text);
// Whether the UTF-8 order text as sent, cut to as many letters as the OEM order text has
// characters, is that text in the record's code page (trailing blanks aside): an order text cut to
// a field's width is still the one sent.
bool OrderTextUtf8Holds(const char* orderUtf8, const char* order);
// The sent text so cut where it holds the order text; "" where it does not.
std::string OrderTextUtf8Kept(const char* orderUtf8, const char* order);
// The OEM order text in UTF-8: the sent text so cut where it holds the order text, else converted.
// What shows or writes an order text reads it here.
std::string OrderTextUtf8Of(const char* orderUtf8, const char* order);
// The current patient's order text, and an order text of a record's (its "AUFN", or a description
// taken from it) through the record's kOrderUtf8Key.
std::string CurrentOrderTextUtf8();
std::string RecordOrderTextUtf8(const ImageRecord* record, const char* order);
// The text as typed (UTF-8) for a key beside a text field: "" where the code page holds it whole.
std::string TextUtf8Beside(std::string_view textUtf8);
// The record's place in UTF-8: as its key carries it where it holds the place, else converted.
std::string RecordPlaceUtf8(const ImageRecord* record);

// Names as typed: surname and first name (UTF-8) beside the current patient's names, which the
// caller has set from them. Where the code page cannot hold them whole they are kept in nameUtf8
// and the protocol says so (once: not for the name nameUtf8 holds already), naming `where`; else
// nameUtf8 is emptied. The same for the place.
void KeepTypedNames(const std::string& surnameUtf8, const std::string& firstNameUtf8, const char* where);
void KeepTypedPlace(const std::string& placeUtf8, const char* where);
void KeepTypedKennel(const std::string& kennelUtf8, const char* where);
void KeepTypedOrder(const std::string& orderUtf8, const char* where);
// The current patient's kennel or stable name in UTF-8: as typed where that still is the field.
std::string CurrentKennelUtf8();

// "surname^first name" (UTF-8) for the key when the record's code page (the OEM one in the German
// version) cannot hold the two whole; "" when it can.
std::string NameUtf8Beside(std::string_view surnameUtf8, std::string_view firstNameUtf8);

// Surname and first name as typed or sent, UTF-8: the carried name ("surname^first name") where
// it still is the OEM surname and first name, else those converted from the OEM code page. What
// shows or writes a name reads it here.
struct NamesUtf8 {
    std::string surname, firstName;
};
NamesUtf8 NamesUtf8Of(const char* nameUtf8, const char* surname, const char* firstName);
// MakePatientShortCode of the letters and digits of names as typed (UTF-8): a letter the record's
// code page lacks is folded to its base letter (Ł to L) or, without one, left out, so that no '?'
// of a lost letter, a query wildcard at every PACS, stands in a made code; the names are not
// padded as the journals store them, so a made code holds letters and digits only. 0 with out
// unchanged also when a name keeps fewer than two letters.
int MakeShortCodeOfNames(char* out, const NamesUtf8& names, const char* birthMonth, const char* birthYear);
// Of a record (its names and its kNameUtf8Key).
NamesUtf8 RecordNamesUtf8(const ImageRecord* record);
// The same for the current patient (its nameUtf8 where it holds the names), and its place.
NamesUtf8 CurrentNamesUtf8();
std::string CurrentPlaceUtf8();
// The record's keys of its names, place and order text as typed or sent into the current patient's
// nameUtf8, placeUtf8 and orderUtf8, where they hold the current patient's texts; a form that no
// longer holds them is emptied.
void TakeRecordTextsUtf8(const ImageRecord* record);
// A text holding the current patient's order text (1252) in UTF-8, the order text as sent.
std::string OrderTextAsSent(const std::string& ansi);
// An OEM text of the practice system as UTF-8 (through the Windows code page).
std::string OemToUtf8(const char* oem);

// The exchange keys of the animal and owner fields, in the order of the arrays above.
extern const char* const kAnimalKeys[kAnimalFieldCount];
extern const char* const kOwnerKeys[kOwnerFieldCount];

extern PatientContextRecord PatientContext;
extern PatientFields SavedPatientContext;

// Copies the current fields into the saved copy.
void SavePatientContext();
// Empties the organ code, then copies the saved copy back.
void RestorePatientContext();
// Empties every field of the saved copy. 0.
int ClearSavedPatientContext();

// Empties what an image opened or created in kModeNormal, kModeDiagnosis, kModeImageEditing and
// kModeSetAside must not inherit:
// short code, names, birth date, sex, title, name addition, order, pregnancy status and note.
void ClearPatientForNewImage();

// Every field of both empty (tests, start of the run).
void ResetPatientContext();

// The test patient a station without an order works for: ReadPatDatFile's defaults outside the
// file-series and veterinary modes.
inline constexpr const char* kTestPatientShortCode = "TESTES1111";
inline constexpr const char* kTestPatientSurname = "Testname";
inline constexpr const char* kTestPatientFirstName = "Testpatient";
inline constexpr const char* kTestPatientBirthDate = "11.11.11";
inline constexpr const char* kTestPatientOrder = "Testbild";
// Whether texts (any code page; trailing blanks aside, without regard to case) are the test
// patient's names, ID or order text. Neither goes out with another patient: a PACS files by ID.
bool IsTestPatientName(const char* surname, const char* firstName);
bool IsTestPatientShortCode(const char* shortCode);
bool IsTestPatientOrder(const char* order);

// Fills the current patient from the "[PATDAT]" section of the settings-format file. A missing
// file, section or key gives the defaults of the operating mode (the test patient outside the
// file-series and veterinary modes). The organ code and the pregnancy status always end empty.
// An order whose names plainly are in the other code page is taken in it (order_code_page.h).
void ReadPatDatFile(const char* path);

// Splits a birth date "D.M.Y" into its parts, each up to the next '.' and cut to its field: day
// and month at most 3 characters, the year at most 5 (day and month take 4 bytes, the year 6); a
// two-digit year gets "19" in front. emptyAsZero: an empty text counts as "00.00.0000".
void SplitBirthDate(const char* text, bool emptyAsZero, char* day, char* month, char* year);

// The 10-character short code (3 of the surname, 3 of the first name, the last two of the birth
// year, the first two of the month), upper-cased. out holds at least 11 bytes. 1, or 0 with out
// unchanged when an input has fewer than 2 characters.
int MakePatientShortCode(char* out, const char* firstName, const char* surname, const char* birthMonth,
                         const char* birthYear);

// The display name of the current patient's practice (the identifier compared exactly, after
// conversion from the OEM code page), else the own practice name. One buffer that the next
// call overwrites.
const char* GetPraxName();

// The current patient's texts that the veterinary record mirrors (name addition, title, place,
// animal, member number, hospital, owner and study texts) into the record's fields, without keys.
void MirrorVetFields(ImageRecord* record);

// The current patient's surname, first name and birth date into the image record, each cut to
// its field, and the name as the RIS sent it into its key.
void PutPatientNamesInto(ImageRecord* record);

// The current patient's code, practice, name addition, title, place, animal and owner texts,
// study, accession, referring physician and order into the record's texts and suffix keys
// ("PKZL", "PRAXISKENNUNG", ..., "AUFN"), each cut to its field; the place and the order text as
// sent into their keys.
void PutPatientKeysInto(ImageRecord* record);
// The order's further texts as the RIS sent them (sentUtf8), where there are such, into the
// record's kSentOrderTextKeys; PutPatientKeysInto does this too.
void PutSentOrderTextKeys(ImageRecord* record);

}  // namespace context
