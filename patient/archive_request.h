#pragma once
// The practice system's request for archived images of a patient (a "[PATDAT]" exchange file).
// Named in the namespace of the archive retrieval that fills the rest of the request list.
namespace patient {

// Reads the patient and the requests of a "[PATDAT]" exchange file and sets the main window's
// title. 1 when read, 0 when the file does not exist (nothing changed).
int ReadArchiveRequest(const char* path);

}  // namespace patient
