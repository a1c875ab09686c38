#pragma once
// The worklist order list "wlist/auflist.txt" of the work root.

namespace orders {

// Takes the order of a returned image back from the order list, looked up by accession
// number, study instance UID or patient ID. 1 when the list was read, -1 when it could not
// be opened.
int TakeAuflistOrder(const char* accessionNumber, const char* studyInstanceUid, const char* patientId);

}  // namespace orders
