#include "dicom/save_as_dicom.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/settings_startup.h"
#include "shell/start_word.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "dicom/dicom_write.h"
#include "imaging/image.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "xray/exposure_dicom.h"

namespace dicom {
namespace {

const SaveAsDicomCommand kSaveCommands[] = {
    {32831, 8, "DICOM Grayscale (*.dcm)", "Speichern als 8 Bit DICOM-File", "11996", "12005", "12006", "12007", "12007"},
    {32834, 12, "DICOM Grayscale (*.dcm)", "Speichern als 12 Bit DICOM-File", "11997", "12008", "12009", "12011", "12010"},
    {32830, 16, "DICOM Grayscale (*.dcm)", "Speichern als 16 Bit DICOM-File", "11190", "12002", "12003", "12004", "12004"},
    {32913, 24, "DICOM Color 24 (*.dcm)", "Speichern als 24 Bit DICOM-File", "11998", "12016", "12017", "12018", "12018"},
};

bool RecordLoaded(const ImageRecord* r) { return imaging::IsValidImage(r->displayImage); }

bool FromDicomSource(const SaveAsDicomCommand& c, const ImageRecord* r) {
    return c.bits == 24 ? r->has24BitPlane != 0 : (r->has8BitPlane || r->has16BitPlane);
}

// The file of a DICOM image: the series member of the current page, else its own file.
bool SeriesMember(const ImageRecord* r) {
    return r->seriesPath[0] && r->imageNames && r->currentPage >= 0 && r->currentPage < kImageNameCount &&
           r->imageNames[r->currentPage][0];
}

DicomSaveDialog& DicomSaveDialogSlot() {
    static DicomSaveDialog dialog;
    return dialog;
}

void ErrorBox(const char* code, const char* text) {
    platform::MessageBox(kv::FormatMessageCode(code, kv::Translate(text)), kv::Translate("ERROR"),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace

const SaveAsDicomCommand* FindSaveAsDicomCommand(unsigned id) {
    for (const auto& c : kSaveCommands)
        if (c.id == id) return &c;
    return nullptr;
}

bool SaveAsDicomEnabled(unsigned id, const ImageRecord* r) {
    const SaveAsDicomCommand* c = FindSaveAsDicomCommand(id);
    if (!c || !r || app::ViewerMode) return false;
    const bool loaded = RecordLoaded(r);
    switch (c->bits) {
    case 8: return loaded || r->has8BitPlane || r->has16BitPlane;
    case 24: return (loaded && !r->rawBuffer && r->bitsPerPixel == 24) || r->has24BitPlane;
    default: return (loaded && r->rawBuffer) || r->has16BitPlane;
    }
}

bool ProposedDicomFileName(const SaveAsDicomCommand& c, const ImageRecord* r, std::string* name) {
    if (FromDicomSource(c, r)) {
        *name = SeriesMember(r) ? r->imageNames[r->currentPage] : r->fileName;
        return true;
    }
    if (!RecordLoaded(r)) return false;
    std::string base = r->fileName;
    base.resize(base.size() > 4 ? base.size() - 4 : 0);
    *name = base + ".DCM";
    return true;
}

std::string WithDicomExtension(const std::string& chosen) {
    const std::size_t dot = chosen.find_last_of('.');
    if (dot != std::string::npos && dot + 1 < chosen.size()) return chosen;
    std::string name = chosen;
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name + ".dcm";
}

void BindDicomSaveDialog(DicomSaveDialog dialog) { DicomSaveDialogSlot() = std::move(dialog); }

const DicomSaveDialog& BoundDicomSaveDialog() { return DicomSaveDialogSlot(); }

int RunSaveAsDicomCommand(unsigned id, ImageRecord* record) {
    const DicomSaveDialog& dialog = DicomSaveDialogSlot();
    if (!dialog) {
        kv::WriteProtocol(("Save as DICOM: no save dialog bound, command " + std::to_string(id) + " saved nothing").c_str());
        return 0;
    }
    return RunSaveAsDicom(id, record, dialog);
}

int RunSaveAsDicom(unsigned id, ImageRecord* r, const DicomSaveDialog& dialog) {
    const SaveAsDicomCommand* c = FindSaveAsDicomCommand(id);
    if (!c || !r) return 0;
    DicomSaveDialogRequest request;
    if (!ProposedDicomFileName(*c, r, &request.name)) {
        ErrorBox(c->incompleteCode, "The image data is incomplete.\n\nIt is no possible to save this data as a DICOM file!");
        return 0;
    }
    request.filter = c->filter;
    request.pattern = "*.dcm";
    request.title = c->title;
    request.folder = app::Folders.picExPath;
    if (!dialog || !dialog(&request)) return 0;
    const std::string chosen = WithDicomExtension(request.name);

    platform::BeginWaitCursor();
    if (FromDicomSource(*c, r)) {
        const bool member = SeriesMember(r);
        const char* source = member ? r->imageNames[r->currentPage] : r->filePath;
        if (!kv::CopyFileRobust(source, chosen.c_str(), 1)) {
            platform::EndWaitCursor();
            ErrorBox(member ? c->seriesCopyCode : c->fileCopyCode, "Error when saving the image!");
            return 0;
        }
        if (member && c->bits != 24) xray::WriteExposureToDicom(r, chosen.c_str());
    } else if (WriteDicomFile(chosen.c_str(), r, c->bits, 0, 0) != kDicomWriteOk) {
        platform::EndWaitCursor();
        ErrorBox(c->bits == 12 && r->largestPixelValue > 4095 ? c->writerCodeAbove12 : c->writerCode,
                 "Error when saving the image!");
        std::error_code ec;
        std::filesystem::remove(platform::NativePath(chosen), ec);
        return 0;
    }
    platform::EndWaitCursor();
    kv::GetDirPart(chosen.c_str(), app::Folders.picExPath, sizeof app::Folders.picExPath);
    return 1;
}

}  // namespace dicom
