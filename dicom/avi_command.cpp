/*
 * Carries the save command from the menu state to the export. RunSaveAsAviCommand fetches the
 * bound dialog and hands it to RunSaveAsAvi, which proposes a name, lets the dialog change the
 * request, completes the ending and starts the export.
 */
#include "dicom/avi_command.h"

#include <string>

#include "base/file_utils.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "dicom/avi_export.h"
#include "document/image_record.h"
#include "platform/paths.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace dicom {

// The record must not be null. Surname "Smith Jr", first name "Anna" and birth date 1, 2, 1960
// give "Smith_Jr_Anna_1.2.1960.AVI". The ending has to be added here, because WithAviExtension
// would take the "1960" after the last dot for an ending and add nothing.
std::string ProposedAviFileName(const ImageRecord* r, bool veterinary) {
    std::string name;
    if (veterinary)
        name = std::string(r->ownerTexts[0]) + "_" + r->ownerTexts[1] + "-" + r->surname + "_" + r->firstName + "_";
    else
        name = std::string(r->surname) + "_" + r->firstName + "_";
    name += std::string(r->birthDay) + "." + r->birthMonth + "." + r->birthYear;
    name = kv::OemToAnsiText(name);
    for (char& c : name)
        if (c == ' ' || c == ',' || c == ':' || c == ';') c = '_';
    return name + ".AVI";
}

std::string WithAviExtension(const std::string& chosen) {
    const std::size_t dot = chosen.rfind('.');
    // "film.avi" and "film.x" return here; "film" and "film.." go on and both become "film.avi".
    if (dot != std::string::npos && dot + 1 < chosen.size()) return chosen;
    std::string name = chosen;
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name + ".avi";
}

bool SaveAsAviEnabled(const ImageRecord* r) {
    if (!r || r->pageCount <= 1) return false;
    if (!r->has8BitPlane && !r->has16BitPlane && !r->has24BitPlane && !r->seriesDocument) return false;
    // The program is looked up last, so only for records that passed the other tests.
    return !AviConverterPath().empty();
}

void RunSaveAsAvi(ImageRecord* record, const DicomSaveDialog& dialog) {
    DicomSaveDialogRequest request;
    request.filter = "AVI Video (*.avi)";
    request.pattern = "*.avi";
    request.folder = shell::Folders.picExPath;
    request.name = ProposedAviFileName(record, shell::VeterinaryVersion != 0);
    if (dialog && dialog(&request)) {
        const std::string target = WithAviExtension(request.name);
        ExportSequenceToAvi(record, target.c_str());
        // The request's name comes back from the dialog with its folder, which is remembered
        // whatever the export returned.
        kv::CopyText(shell::Folders.picExPath, kv::GetDirPart(target));
    }
    platform::SetCurrentFolder(shell::RootFolder());
}

void RunSaveAsAviCommand(ImageRecord* record) {
    const DicomSaveDialog& dialog = BoundDicomSaveDialog();
    if (!dialog) {
        kv::WriteProtocol("Save as AVI: no save dialog bound, nothing saved");
        return;
    }
    RunSaveAsAvi(record, dialog);
}

}  // namespace dicom
