#pragma once
// The four Save-as-DICOM commands of an image (8, 12, 16 bits grey, 24 bits colour): which
// images they can save, the name proposed, the extension rule, and the save itself, a byte
// copy for an image that came from a DICOM file and a written file for every other image.
// The save dialog is passed in, so that the rules run without a window.
#include <functional>
#include <string>

#include "document/image_record.h"

namespace dicom {

struct SaveAsDicomCommand {
    unsigned id;
    int bits;
    const char* filter;             // the save dialog's filter name; its pattern is "*.dcm"
    const char* title;              // the save dialog's caption, translated when shown
    const char* incompleteCode;     // the image is not loaded
    const char* seriesCopyCode;     // copying the series member failed
    const char* fileCopyCode;       // copying the image's own file failed
    const char* writerCode;         // the writer failed
    const char* writerCodeAbove12;  // the same when the largest value needs 16 bits
};

// The command of an id (32831, 32834, 32830, 32913), or nullptr.
const SaveAsDicomCommand* FindSaveAsDicomCommand(unsigned id);

// The update handler's rule: off in the viewer; 8 bits for any loaded or grey DICOM image;
// 12 and 16 bits for a loaded image with raw data or a DICOM image of more than 8 bits;
// 24 bits for a loaded colour image without raw data or a colour DICOM image.
bool SaveAsDicomEnabled(unsigned id, const ImageRecord* record);

// The name proposed: the series member of the current page or the file name of a DICOM
// image; for others the file name without its last four characters and ".DCM". false for an
// image that is not loaded.
bool ProposedDicomFileName(const SaveAsDicomCommand& command, const ImageRecord* record, std::string* name);

// A name without a '.' after its last folder, or ending in one, loses its trailing dots and
// gets ".dcm"; any other name stays.
std::string WithDicomExtension(const std::string& chosen);

// What the save dialog is asked with, and the name it returns.
struct DicomSaveDialogRequest {
    std::string filter;   // e.g. "DICOM Grayscale (*.dcm)"
    std::string pattern;  // "*.dcm"
    std::string title;
    std::string folder;   // the export folder
    std::string name;     // in: the proposed name; out: the chosen one
};
// false when the user cancelled.
using DicomSaveDialog = std::function<bool(DicomSaveDialogRequest* request)>;

// The save dialog the GUI binds for the commands of the image document; unbound, a command
// writes a protocol line and saves nothing.
void BindDicomSaveDialog(DicomSaveDialog dialog);
// The bound dialog (empty when none), also for the other save commands of the image document.
const DicomSaveDialog& BoundDicomSaveDialog();

// The command handler of the image document: RunSaveAsDicom with the bound dialog.
int RunSaveAsDicomCommand(unsigned id, ImageRecord* record);

// Runs the command on the record: 1 when a file was saved, 0 otherwise (cancelled, refused or
// failed, with the command's coded message). The wait cursor shows from the chosen name until
// the file is saved or the failure is about to be shown. A successful save makes the chosen
// folder the export folder for the rest of the run.
int RunSaveAsDicom(unsigned id, ImageRecord* record, const DicomSaveDialog& dialog);

}  // namespace dicom
