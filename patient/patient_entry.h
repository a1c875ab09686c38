#pragma once
// The patient entry dialogs: the manual one (CManPatient) and the veterinary one
// (CVetManPatient), which confirm or complete the current patient before an image is archived.
#include <functional>

struct ImageRecord;

namespace patient {

// Runs the dialog of the operation for the image; platform::IDOK after OK (the patient taken
// into the record), platform::IDCANCEL when cancelled or not available.
int RunPatientEntryDialog(ImageRecord* record, bool veterinary);

// The dialogs that RunPatientEntryDialog shows, bound by the user interface; empty: cancelled.
using PatientEntryRunner = std::function<int(ImageRecord* record, bool veterinary)>;
void BindPatientEntryDialog(PatientEntryRunner runner);

}  // namespace patient
