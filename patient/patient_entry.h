#pragma once
// The patient entry dialogs: the manual one (CManPatient, template 159) and the veterinary one
// (CVetManPatient, template 276), which confirm or complete the current patient of an image
// and, in edit mode, its capture type, source, time, order and note. The logic runs over
// orders::JournalFields, so it holds without a window; patient/ui binds the dialogs.
#include <functional>
#include <string>

struct ImageRecord;

namespace orders {
class JournalFields;
}

namespace patient {

// Runs the dialog of the operation for the image; platform::IDOK after OK (the patient taken
// into the record), platform::IDCANCEL when cancelled or not available.
int RunPatientEntryDialog(ImageRecord* record, bool veterinary);

// The dialogs that RunPatientEntryDialog shows, bound by the user interface; empty: cancelled.
using PatientEntryRunner = std::function<int(ImageRecord* record, bool veterinary)>;
void BindPatientEntryDialog(PatientEntryRunner runner);

enum PatientEntryControl : int {
    kEntrySurname = 1168, kEntryFirstName = 1169, kEntryTitle = 2021, kEntryBirthDay = 1170,
    kEntryBirthMonth = 1171, kEntryBirthYear = 1172, kEntryPatientId = 1173,
    kEntryMale = 1522, kEntryFemale = 1523, kEntryClinic = 1702,
    kEntryXray = 1403, kEntryVideo = 1390, kEntryScanner = 1391, kEntryTomography = 1392,
    kEntryFirstSource = 1289, kEntryCt = 1297, kEntryMr = 1298, kEntryLastSource = 1299,
    kEntryOrder = 1393, kEntryNote = 1335, kEntryOwner = 1734,
    kEntryCaptureDay = 1395, kEntryCaptureMonth = 1396, kEntryCaptureYear = 1397,
    kEntryCaptureHour = 1400, kEntryCaptureMinute = 1401, kEntryCaptureSecond = 1402,
};
inline constexpr int kEntrySourceCount = 11;

// What one open entry dialog keeps besides its fields. Source and device are the image's as
// the dialog shows them; the image itself changes only on a successful OK.
struct PatientEntryState {
    bool edit = false;
    bool veterinary = false;
    std::string source, device;
    int typeChosen = 0, sourceChosen = 0;  // set by a successful OK in edit mode
    // The image had no capture time: the six fields as they were shown for none, which OK,
    // left so, does not take for one.
    std::string noCaptureTimeShown;
};

// Opening (after the texts are translated): the patient of the image (null: none) into
// PatientContext and the fields. Returns the id that gets the focus.
int FillPatientEntry(orders::JournalFields& f, ImageRecord* image, PatientEntryState* s);
// OK: every check on a copy of the patient; the first failure shows its message and leaves
// the dialog open (false, nothing changed). All passed: PatientContext and the image written.
bool PatientEntryOk(orders::JournalFields& f, ImageRecord* image, PatientEntryState* s);
// The birth day and month fields' change handlers.
void PatientEntryFieldChanged(orders::JournalFields& f, int id);
// The click handlers of "Video", "Scanner" and "Tomography".
void PatientEntryTypeClicked(orders::JournalFields& f, int id);

// The image's capture time text: "T-BTime" of 10 or 12 digits, else the digits of an image
// file name "NNNNNNNN.NN[x]", else a TIFF's DateTime tag as a time stamp; else empty.
std::string EntryCaptureTimeText(const ImageRecord* image);

}  // namespace patient
