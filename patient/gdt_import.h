#pragma once
// GDT files of the practice system: the patient whose images are to be shown, with references
// to archived images. Read as bytes; a line ends at LF (a CR before it is dropped). Texts stay
// in the OEM code page.
#include <cstdio>

namespace patient {

// Reads the next line: its field id (characters 4-7) and its content (from character 8 to the
// line end the length field of characters 1-3 names, cut to contentSize - 1). A length field
// below 9 or beyond the line lets the content run to the line end. 0 at the end of the file,
// else 1.
int ReadGdtLine(std::FILE* stream, int* fieldId, char* content, int contentSize);

// Takes the patient of a GDT file (record type 6311) into the PatientContext, its archive
// references into the ArchiveRequestList, sets the main window's title and deletes the file.
// 1 when a patient was taken; 0 when the file could not be opened (it stays), held another
// record type (it is deleted), or ends inside its last line or holds no GDT line (it is moved
// to "gdtin-failed" of the root folder, a number added where its name is taken, and a box
// says so).
int ImportGdtFile(const char* path);

// The imported surname and first name become the current patient's names, and the main window
// shows the patient (a fixed title under ControlledOperation).
void TakeImportedPatientNames();

}  // namespace patient
