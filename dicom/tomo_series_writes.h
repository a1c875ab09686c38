#pragma once
// The two writers that keep an unpacked DICOM series and its collection file in step when the
// patient of an opened series document changes.
struct ImageRecord;

namespace dicom {

// Writes the record's patient and study keys into every DICOM member of its series folder
// below "tomoin". Non-zero on success.
int WriteTomoSeriesPatient(ImageRecord* record);

// Rebuilds the collection file at the path of the main frame's series record from the members
// of the folder (or the file pattern); the member count, 0 or a negative code on failure.
int WriteTomoCollectFile(const char* pattern, const char* folder);

}  // namespace dicom
