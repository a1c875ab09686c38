#pragma once
// The document commands on the command bus: an image handed in by an outside program (10033),
// a handed-over file opened as a DICOM series (33112), and an image that arrived in the
// tomography input folder (11034, lParam the path's address; the command stays in the process).
#include <functional>

#include "opening/open_commands.h"

class CKolvan32Doc;

namespace opening {

// activeDocument: the main frame's active image document, null without one; open: the
// application's opening of a file as a document.
void RegisterDocumentCommandArms(std::function<CKolvan32Doc*()> activeDocument, OpenFileCallback open);

// 11034: the active document closes, the arrived image opens, and once the file can be written
// the shown image is appended to the series file of pVData. Unless "ct_pr_st" keeps them, the
// data overlay, the measurement overlay and the shutter display go off (and stay off in
// "kolvanto.ini"). A file that never becomes writable ends the wait after a bound with a
// protocol line and nothing stored. True once the series file holds the page: only then is the
// file noted as held (it may leave the inbox); a failed open or append is told in a box and the
// file stays.
bool ShowTomographyInputImage(const char* path, const std::function<CKolvan32Doc*()>& activeDocument,
                              const OpenFileCallback& open);

}  // namespace opening
