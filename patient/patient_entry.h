#pragma once
// The patient entry dialogs: the manual one (CManPatient) and the veterinary one
// (CVetManPatient), which confirm or complete the current patient before an image is archived.
struct ImageRecord;

namespace patient {

// Runs the dialog of the operation for the image; platform::IDOK after OK (the patient taken
// into the record), platform::IDCANCEL when cancelled or not available.
int RunPatientEntryDialog(ImageRecord* record, bool veterinary);

}  // namespace patient
