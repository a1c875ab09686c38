#pragma once
// The names and command lines of the hand-over to the outside analysis programs (bone
// densitometry, osteogram, planning program) and of the AVI export.
#include <string>
#include <vector>

#include "document/image_record.h"

namespace transfer {

// The default DICOM name of a hand-over: "<surname>_<first name>_<ddmmyyyy>_<hhmmss>.DCM" from
// the record's time stamp (or its image date, at 00:00:00); without patient data the image's
// file name with ".DCM", after the coded incomplete-data message. Separators and control
// characters of the texts become '_'.
std::string HandOverFileName(ImageRecord* record, const char* incompleteCode);
// A name the user typed for a hand-over may only name a file in the picture folder.
bool HandOverNameAcceptable(const std::string& name);

// The planning program's start: the program file from "nurocadpath" (its "nuro" program when
// the setting names a folder, then "/DCM" as argument when "nurocadpar" is empty), the argument
// split at blanks, and the target.
struct PlanningStart {
    std::vector<std::string> argv;
    std::string workingFolder;
};
PlanningStart PlanningProgramStart(const std::string& nurocadPath, const std::string& nurocadPar,
                                   const std::string& target);

// The AVI default name from the patient texts (with the owner's in veterinary mode), ',', ';',
// ':', blanks and separators as '_', with ".AVI".
std::string AviDefaultName(const ImageRecord& record, bool veterinary);
// A chosen name without extension loses trailing dots and gets ".avi".
std::string AviNameWithExtension(std::string name);

}  // namespace transfer
