#pragma once
// The video patient journals (human 202, veterinary 275): filling the controls from the current
// patient, "update.ini" and the practice table, checking them on OK and saving the journal into
// the image record's suffix list. The dialogs bind JournalControls; the logic runs on it, so it
// holds without a window.
#include <string>
#include <vector>

struct ImageRecord;

namespace orders {
struct JournalKeyboard;
}

namespace capture {

inline constexpr int kJournalResultSaved = 0;
inline constexpr int kJournalResultAbandoned = 3;

enum JournalControl : int {
    kJournalType = 1086, kJournalWorkstation = 1088, kJournalOperator = 1121, kJournalNote = 1122,
    kJournalPractice = 1702, kJournalSurname = 1168, kJournalFirstName = 1169, kJournalDay = 1170,
    kJournalMonth = 1171, kJournalYear = 1172, kJournalPatientId = 1173,
    kJournalMale = 1324, kJournalFemale = 1325,
    kJournalNotPregnant = 1327, kJournalPossiblyPregnant = 1328, kJournalPregnant = 1326, kJournalPregnancyUnknown = 1329,
    kVetJournalMale = 1522, kVetJournalFemale = 1523,
};

// The veterinary fields 1724 to 1734 and the exchange key of each.
struct VetJournalField {
    int id;
    const char* key;
};
inline constexpr VetJournalField kVetJournalFields[] = {
    {1724, "ZUSNAME"},         {1725, "TITEL"},          {1727, "Tier.Kastriert"},   {1734, "ORT"},
    {1726, "Tier.Zwingername"}, {1728, "Tier.TaetoLinks"}, {1729, "Tier.TaetoRechts"},
    {1730, "Tier.Zuchtbuchnummer"}, {1731, "Tier.Transponder"}, {1732, "Tier.Ring"}, {1733, "Tier.ZuchtTier"},
};

// What the journal logic needs of its dialog (texts in code page 1252).
class JournalControls {
public:
    virtual ~JournalControls() = default;
    virtual std::string Text(int id) = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    // A text in UTF-8 (a name as the RIS sent it); controls without it get its 1252 form.
    virtual void SetTextUtf8(int id, const std::string& utf8);
    // A text as typed, in UTF-8, which 1252 may not hold (a name); controls without it give their
    // 1252 text.
    virtual std::string TextUtf8(int id);
    virtual bool Checked(int id) = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual void Enable(int id, bool enable) = 0;
    virtual void Focus(int id) = 0;
    // The practice combo box: emptied, then filled with these entries.
    virtual void SetPracticeList(const std::vector<std::string>& entries) = 0;
};

// Whether gender and pregnancy do not apply to the record in the current operating mode.
bool JournalGenderNotApplicable(const ImageRecord* record);

// Start of both journals (after the texts are translated): the controls from the current
// patient. Returns the id that gets the focus.
int FillVideoJournal(JournalControls& c, bool veterinary, bool genderNotApplicable);

// OK: the checks in order; the first failure shows its message and leaves the dialog open
// (-1). All passed: the journal saved into the record, the patient and "update.ini"; 0.
int CheckAndSaveVideoJournal(JournalControls& c, ImageRecord* record, bool genderNotApplicable);
int CheckAndSaveVetJournal(JournalControls& c, ImageRecord* record);

// A control of the journal got the focus: for its edit fields the on-screen keyboard shows.
// True when the id is one of the journal's edit fields.
bool VideoJournalFieldFocus(int id, bool veterinary, const orders::JournalKeyboard& keyboard);

}  // namespace capture
