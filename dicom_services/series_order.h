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
    // The order file the series start took the order from, and the order's bytes as they were.
    std::string orderFile, orderFileText;
};

// An order file's bytes as they stand (the taken order goes back byte for byte); empty when it
// cannot be read.
std::string OrderFileBytes(const std::string& path);
// The series start's part, with the current patient the order's. The order is kept on disk
// until its patient is examined, so that a kill or a power cut cannot lose it.
void NoteSeriesOrder(const SeriesOrderSource& source);
// The watcher's part after each image taken: once the order's patient was examined the order is
// done and leaves the disk.
void SettleExaminedOrder();
// Stop-Tomo's part, and the closing's of a series not stopped: an order whose patient the series
// did not examine (the user filed the images under their own patient or kept them aside, or none
// came) waits again: a work-list order in the work list, an order file's order in the order file.
// 1 put back.
int ReturnUndoneOrder();
// The series start's first part: an order a series took that did not end (killed, or its order
// could not be put back then) waits again in its order file. 1 put back.
int ReturnKeptOrder();
// The series is over (stopped and opened): no order is told apart until the next start.
void EndSeriesOrder();

}  // namespace dicom_services
