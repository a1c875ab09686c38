#pragma once
// The X-ray journal: the exposure data of one image taken into its suffix keys. The core holds
// what the journal does (filling, the checks in their order, storing, the dose-area picker and
// "Save copied file") over an abstract set of fields; the dialogs of orders/ui are one set of
// fields, the tests another. Every caller reaches the journal through RunXrayJournal.
//
// Texts in PatientContext and ExposureContext are OEM; fields hold code page 1252.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orders/dose_area.h"

struct ImageRecord;

namespace orders {

// ---- the service every caller uses ---------------------------------------------------------

// Results of the journal.
enum : int { kJournalStored = 0, kJournalClosed = 2, kJournalAbandoned = 3 };

// Runs the journal for the image: the veterinary dialog under VeterinaryMode, else the human
// one; with "noxjournal" the keys are stored without a window. 0 stored, 3 abandoned (Cancel:
// the caller abandons its operation), 2 closed without storing. Without a bound dialog (no
// GUI) only "noxjournal" can store; otherwise 2 with a protocol line.
int RunXrayJournal(ImageRecord* record);

// The dialogs: runs one modally and returns its result. Bound by orders/ui.
using JournalDialogRunner = std::function<int(ImageRecord* record, bool veterinary)>;
void BindXrayJournalDialogs(JournalDialogRunner runner);

// ---- the fields a journal works on ----------------------------------------------------------

class JournalFields {
public:
    virtual ~JournalFields() = default;
    virtual std::string Text(int id) const = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    // A text in UTF-8 (a name as the RIS sent it); fields without it get its 1252 form.
    virtual void SetTextUtf8(int id, const std::string& utf8);
    virtual bool Checked(int id) const = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual void Enable(int id, bool enable) = 0;
    virtual void Focus(int id) = 0;
    // The clinic list 1702: its entries and the one selected (-1 none).
    virtual void SetClinicList(const std::vector<std::string>& entries, int selected) = 0;
};

// Fields held in memory (tests, and the store without a window).
class MemoryJournalFields : public JournalFields {
public:
    std::string Text(int id) const override;
    void SetText(int id, const std::string& text) override { texts[id] = text; }
    bool Checked(int id) const override { return checked.count(id) != 0; }
    void SetChecked(int id, bool on) override;
    void Enable(int id, bool enable) override;
    void Focus(int id) override { focus = id; }
    void SetClinicList(const std::vector<std::string>& entries, int selected) override;

    std::map<int, std::string> texts;
    std::set<int> checked;
    std::set<int> disabled;
    std::vector<std::string> clinics;
    int focus = 0;
};

// Control ids of the journals.
enum JournalControl : int {
    kJournalOk = 1, kJournalCancel = 3,
    kCaptureField = 1086, kWorkstationField = 1088, kAutomaticCheck = 1089,
    kFormatWidthField = 1119, kFormatHeightField = 1120, kUserField = 1121, kNoteField = 1122,
    kLebmField = 1112, kLgoaField = 1113,
    kKvField1 = 1135, kMasField1 = 1141, kDapField1 = 1147, kThicknessField1 = 1153,
    kSurnameField = 1168, kFirstNameField = 1169, kBirthDayField = 1170, kBirthMonthField = 1171,
    kBirthYearField = 1172, kPatientCodeField = 1173,
    kMaleRadio = 1324, kFemaleRadio = 1325, kPregnantRadio = 1326, kNotPregnantRadio = 1327,
    kPossiblyPregnantRadio = 1328, kPregnancyUnknownRadio = 1329,
    kClinicList = 1702, kDapUnitLabel = 1753, kTitleField = 2021, kSaveCopiedFileButton = 2051,
    kVetMaleRadio = 1522, kVetFemaleRadio = 1523,
    kVetNameAdditionField = 1724, kVetTitleField = 1725, kVetPlaceField = 1734,
    kVetAnimalField1 = 1726,  // 1726 .. 1733: "Tier.Zwingername" .. "Tier.ZuchtTier"
};
inline int KvField(int row) { return 1134 + row; }
inline int MasField(int row) { return 1140 + row; }
inline int DapField(int row) { return 1146 + row; }
inline int ThicknessField(int row) { return 1152 + row; }

// ---- the human journal ----------------------------------------------------------------------

// What one open journal keeps besides its fields.
struct JournalState {
    bool xrayMode = false;
    bool pickerFlags[18] = {};  // DAP 1-6, kV 1-6, mAs 1-6
    // The sections of the measurements taken from the dose list: they stay in its file until OK
    // stores the journal.
    std::vector<std::string> takenDoseSections;
};

// Before the window: the record's patient texts into PatientContext outside kModeXray,
// kModeManualAllocation and kModeManualXray; with "noxjournal" the keys stored without a
// window. True when the journal is done.
bool PrepareJournal(ImageRecord* record, bool veterinary);

// Fills the fields as the journal opens; returns the field that gets the focus.
int FillXrayJournal(JournalFields& fields, ImageRecord* record, JournalState* state);
// OK: the checks in their order (message, clearing and focus on the first failure), then the
// store. True when stored (the dialog ends with 0).
bool XrayJournalOk(JournalFields& fields, ImageRecord* record, const JournalState& state);
// Cancel (button 3): only "T-FName" from PatientContext.
void JournalCancel(ImageRecord* record);
// "Save copied file": the secondary-image keys without any check.
void SaveCopiedFile(ImageRecord* record);
// The store without a window ("noxjournal").
void StoreJournalWithoutDialog(ImageRecord* record, bool veterinary);
// After storing: the main window is minimised when "automini" is set in kSubModeAutoArchive.
bool JournalMinimisesMainWindow();

// The dose-area picker's result: its DAP, kV and mAs texts after Accept.
struct DosePick {
    bool accepted = false;
    std::string dap, kv, mas;
    std::string section;  // the measurement's name in the list
};
using DosePicker = std::function<DosePick()>;
// Keyboard calls of the focus handlers; tests bind recorders.
struct JournalKeyboard {
    std::function<void()> show;
};
// The focus handlers: a field of the journal got the focus.
void JournalFieldFocus(JournalFields& fields, JournalState* state, int id, const DosePicker& picker,
                       const JournalKeyboard& keyboard);

// The factor that takes a DAP in the unit text to dGy·cm² (1.0 for an unknown unit).
double DoseAreaUnitFactor(const char* unitText);

// ---- the veterinary journal -----------------------------------------------------------------

int FillVetJournal(JournalFields& fields, ImageRecord* record);
bool VetJournalOk(JournalFields& fields, ImageRecord* record);

// ---- "Print x-ray journal" (command 33042) --------------------------------------------------

// Enabled outside viewer mode when "gdtzq2" lies in the program folder.
bool PrintXrayJournalEnabled(int viewerMode);
// The argument vector of the printout: x, y, 650, 550, -j [, -D, work root].
std::vector<std::string> JournalPrintArguments(int x, int y);
// Starts the printout without waiting; false when it could not be started.
bool StartJournalPrint(int x, int y);

}  // namespace orders
