#pragma once
// The order a tomography or fluoroscopy series was started with: its patient, against which the
// images received are told apart, and the order, which waits again when the series did not
// examine its patient.
#include <string>

namespace dicom_services {

// Where the series' order came from.
struct SeriesOrderSource {
    bool ordered = false;       // an order (the order file, the work list, typed or kept) named the patient
    bool fromWorkList = false;  // taken out of the work list
    // The order file the series start read and deleted, and its bytes as they were.
    std::string orderFile, orderFileText;
};

// The series start's part, with the current patient the order's.
void NoteSeriesOrder(const SeriesOrderSource& source);
// Stop-Tomo's part, and the closing's of a series not stopped: an order whose patient the series did not examine (the user filed the images
// under their own patient or kept them aside) waits again: a work-list order in the work list, an
// order file's orders in the order file. 1 put back.
int ReturnUndoneOrder();
// The series is over (stopped and opened): no order is told apart until the next start.
void EndSeriesOrder();

}  // namespace dicom_services
