#pragma once
// Document command 33090 "Save as AVI (video)": the name proposed for the film, the ending
// rule, the update rule and the command around ExportSequenceToAvi.
#include <string>

#include "dicom/save_as_dicom.h"

struct ImageRecord;

namespace dicom {

// The patient's (and in veterinary operation the owner's) names and the birth date, blanks,
// ",", ":" and ";" made "_", and ".AVI".
std::string ProposedAviFileName(const ImageRecord* record, bool veterinary);
// A name without a '.' or ending in one loses its trailing dots and gets ".avi"; a name whose
// last dot is followed by anything (also a date such as 1.2.1960) stays as it is.
std::string WithAviExtension(const std::string& chosen);
// A sequence of at least two pages of a DICOM kind or from an unpacked collection, and the
// converter present in the work root.
bool SaveAsAviEnabled(const ImageRecord* record);

// Asks for the target with the dialog and exports; the chosen folder becomes the export
// folder, and the current folder is the work root afterwards in every case.
void RunSaveAsAvi(ImageRecord* record, const DicomSaveDialog& dialog);
// The same with the save dialog the GUI bound.
void RunSaveAsAviCommand(ImageRecord* record);

}  // namespace dicom
