#pragma once
// The order file "auftrag.ini" of the orders folder: "[PATDAT]" blocks of key lines appended by
// the practice software, listed and matched by the work-list dialogs and taken out when an
// order becomes the current patient. Texts are in the OEM code page of the practice software in
// the German version and in 1252 otherwise (OrderFileCodePage); an order whose names plainly are
// in the other of the two is read in that one and handed on in the station's
// (context/order_code_page.h).
// User-interface thread only.
#include <array>
#include <cstdio>
#include <string>

#include "context/order_code_page.h"
#include "context/order_texts.h"
#include "context/patient_context.h"

namespace orders {

// The 33 keys of a block in the order they are written.
enum OrderKey {
    kOrderKurz, kOrderNachname, kOrderVorname, kOrderGeburtsdatum, kOrderSex, kOrderAuftrag, kOrderOkenn,
    kOrderPraxiskennung, kOrderZusname, kOrderTitel, kOrderOrt,
    kOrderAnimalFirst,  // the ten "Tier." fields, in context::kAnimalKeys order
    kOrderMitgliedsnummer = kOrderAnimalFirst + 10, kOrderKisId,
    kOrderOwnerFirst,  // the seven "H-" fields, in context::kOwnerKeys order
    kOrderStudyId = kOrderOwnerFirst + 7, kOrderAccessionNo, kOrderRefPhysician,
    kOrderKeyCount
};

// The key text ("KURZ", ...) of a key.
const char* OrderKeyName(int key);

// The keys of the further texts kept as the RIS sent them, in context::SentOrderText's order.
inline constexpr int kSentOrderKeys[context::kSentOrderTextCount] = {kOrderRefPhysician, kOrderTitel, kOrderKurz,
                                                                     kOrderStudyId, kOrderAccessionNo};
// Those texts of one order (UTF-8), each empty where none is kept.
using SentOrderTexts = std::array<std::string, context::kSentOrderTextCount>;

// Every field of one order, each cut to its key's width.
struct PatDatOrder {
    char values[kOrderKeyCount][context::kOrderValueSize];
};

// The order last taken from the file; written back by AppendPatDatOrder.
extern PatDatOrder TakenOrder;

// The order file's texts are read as OEM (850) in the German version and as 1252 otherwise
// (base/text_utils.h). A tool that fills the file for the program is told which through this
// environment variable: "850" or "1252".
inline constexpr char kOrderCodePageVariable[] = "KOLVANTO_ORDER_CODEPAGE";
// The code page the program reads the order file in: "850" or "1252".
const char* OrderFileCodePage();

// "auftrag.ini" in the orders folder: [nuropath] "rntapath" in the X-ray modes (kModeXray,
// kModeManualXray, kModeImageAssignment, and fluoroscopy "WDURCH") when set, else "aufnpath".
std::string OrderFilePath();

// 1 when a line (read up to 253 characters) begins with "[PATDAT]"; 0 when none does or the
// file cannot be opened.
int OrderFileHasOrders(const char* path);

// The list entry of the next order (1252), in a buffer the next call overwrites; empty at the
// end of the file.
const char* ReadOrderListEntry(std::FILE* file);
// The same entry in UTF-8, with the name and order text as the RIS sent them where they are kept
// beside orderFile.
// Empty at the end of the file.
std::string ReadOrderListEntryUtf8(std::FILE* file, const std::string& orderFile);

// The next order into the caller's fields (widths: practice, code, place and title 256, surname
// and first name 64, birth date 16, order text 128, sex 2). 1 read; 0 at the end of the file or
// when a field is missing. *nameMayBeWrong, where given: the names' code page was guessed, or
// letters changed on the way (as the list entry's mark).
int ReadNextOrder(std::FILE* file, char* practice, char* patientCode, char* place, char* surname, char* firstName,
                  char* birthDate, char* orderText, char* sex, char* title, bool* nameMayBeWrong = nullptr);
// The mark of an order whose names may be wrong, in 1252.
std::string NameMayBeWrongMark();

// Makes the order with the index (from 0) of the copy the current patient and removes it from
// the order file. orderFile is open on OrderFilePath(); it is read for blocks appended after the
// copy was made, and the file is replaced through a temporary file in the orders folder (the
// caller's handle then still reads the old content; a failed rewrite leaves the old file). 1
// taken; 0 not (an index the copy does not hold changes nothing).
int TakeOrder(std::FILE* orderFile, std::FILE* copy, int index);

// Builds the patient title of the order the current patient holds (practice, academic title and
// birth date OEM; names and order text as sent or typed), stores it (UTF-8) and the order text
// converted to 1252, and shows it as the main window's title unless ControlledOperation keeps its
// own.
void SetOrderPatientTitle(const char* practice, const char* title, const char* day, const char* month,
                          const char* year);
// The question whether another image is taken of the saved patient, in UTF-8 with the names as
// typed or sent.
std::string FurtherImagesQuestionUtf8();

// Appends TakenOrder to the order file, six tries 5 s apart, and keeps the current patient's
// name and order text as the RIS sent them beside it again. 1 appended, 0 not.
int AppendPatDatOrder();
// The same with the name and order text the RIS sent for it (UTF-8, empty where the file holds
// them), when the current patient is no longer the order's.
int AppendPatDatOrder(const char* nameUtf8, const char* orderUtf8);
// One "[PATDAT]" block of all keys in their order, as AppendPatDatBlock writes it.
std::string PatDatBlockText(const PatDatOrder& order);
// Appends one "[PATDAT]" block of all keys in their order to the file, `tries` opens 5 s apart.
// 1 appended, 0 not.
int AppendPatDatBlock(const std::string& path, const PatDatOrder& order, int tries);
// Appends blocks as a practice system wrote them (their bytes as they were read), the same way.
int AppendOrderText(const std::string& path, const std::string& text, int tries);
// Sets a field, cut to its key's width.
void PutOrderValue(PatDatOrder* order, int key, const std::string& value);

// The record beside the order file ("wlnames.txt" in its folder) of the orders the station's own
// tools wrote into it (the query tool, AppendPatDatOrder), which are read as written without a
// guess at their code page, with the names and order texts the file's code page could not hold
// whole, as the RIS sent them: one line an order, keyed by the
// order's patient code, accession number, surname and first name as the file holds them, with the
// UTF-8 "surname^first name" (empty where the file holds the name) and, where kept, further
// fields of the UTF-8 order text and of the further texts (kSentOrderKeys, in their order). The
// order file keeps its code page: other programs read it.
using context::kOrderNamesFile;
std::string OrderNamesPath(const std::string& orderFile);
// Keeps the name and the order text of the order (its values as written to the order file) beside
// it; those of orders the file no longer holds go. false when they could not be kept (a value with
// a line break or tab, or the file not written).
bool KeepOrderName(const std::string& orderFile, const PatDatOrder& order, const std::string& nameUtf8,
                   const std::string& orderTextUtf8 = "", const SentOrderTexts& sent = {});
// The name and order text kept for the order of these values (as the order file holds them; a
// null accession takes any), read from one line: each empty when none is kept, or it is no longer
// that order's name, or does not hold orderText (OEM), or a further text its field of `held`.
struct KeptOrderTexts {
    std::string name, orderText;
    SentOrderTexts sent;
};
KeptOrderTexts KeptTextsOfOrder(const std::string& orderFile, const char* patientCode, const char* accession,
                                const char* surname, const char* firstName, const char* orderText,
                                const PatDatOrder* held = nullptr);

// The first order of the file as the current patient (context::ReadPatDatFile), with its name and
// order text as the RIS sent them where they are kept beside the file: what the stations read an
// order file with.
void ReadPatDatOrder(const char* path);

// The matching rules of the waiting dialogs. 1 match, 0 not.
int NamesMatch(const char* first, const char* second);
int BirthDatesMatch(const char* first, const char* second);

}  // namespace orders
