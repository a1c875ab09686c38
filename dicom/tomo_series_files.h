#pragma once
// The files of a tomography series handed to archiving: the series' patient file and the
// collection file in "tomoin".
struct ImageRecord;

namespace dicom {

// Writes the series' patient and its collection file at collectPath. 0 written, -1 failed.
int WriteTomoSeriesFiles(ImageRecord* record, const char* collectPath);

}  // namespace dicom
