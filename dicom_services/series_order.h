#pragma once
// The order a tomography or fluoroscopy series was started with: its patient, against which the
// images received are told apart, and a work-list order that goes back to the work list when the
// series did not examine its patient.
namespace dicom_services {

// The series start's part, with the current patient the order's: `ordered` when an order (the
// order file, the work list, typed or kept) named the patient, `fromWorkList` when it was taken
// out of the work list.
void NoteSeriesOrder(bool ordered, bool fromWorkList);
// Stop-Tomo's part: a work-list order whose patient the series did not examine (the user filed the
// images under their own patient or kept them aside) waits in the work list again. 1 put back.
int ReturnUndoneOrder();
// The series is over (stopped and opened): no order is told apart until the next start.
void EndSeriesOrder();

}  // namespace dicom_services
