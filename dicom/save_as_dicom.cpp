/*
 * Saves the image of a record as a DICOM file for four menu commands, either by copying the DICOM
 * file it came from or by running the writer over the loaded image. RunSaveAsDicomCommand takes
 * the dialog bound earlier and hands over to RunSaveAsDicom, which proposes a name, asks the
 * dialog, then copies or writes. A copy keeps the source's pixels, so a turn or mirror set in the
 * record is applied to the copied file afterwards. The table of commands decides depth, filter,
 * title and message codes throughout. On success the chosen folder is remembered in
 * shell::Folders.picExPath, where the next dialog starts.
 */
#include "dicom/save_as_dicom.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dicom/dicom_write.h"
#include "dicom/exposure_dicom.h"
#include "document/dicom_file_save.h"
#include "imaging/image.h"
#include "imaging/image_geometry.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/wait_cursor.h"
#include "shell/command_ids.h"
#include "shell/settings_startup.h"
#include "shell/start_word.h"

namespace dicom {
namespace {

// FindSaveAsDicomCommand hands out pointers into this table, so it has to stay static. The last
// two codes differ only in the 12 bit row, the one depth for which RunSaveAsDicom tells two writer
// failures apart.
const SaveAsDicomCommand kSaveCommands[] = {
    {shell::kSaveDicom8Command, 8, "DICOM Grayscale (*.dcm)", kv::N_("Save as 8 bit DICOM file"), "11996", "12005", "12006", "12007", "12007"},
    {shell::kSaveDicom12Command, 12, "DICOM Grayscale (*.dcm)", kv::N_("Save as 12 bit DICOM file"), "11997", "12008", "12009", "12011", "12010"},
    {shell::kSaveDicom16Command, 16, "DICOM Grayscale (*.dcm)", kv::N_("Save as 16 bit DICOM file"), "11190", "12002", "12003", "12004", "12004"},
    {shell::kSaveDicom24Command, 24, "DICOM Color 24 (*.dcm)", kv::N_("Save as 24 bit DICOM file"), "11998", "12016", "12017", "12018", "12018"},
};

bool RecordLoaded(const ImageRecord* r) { return imaging::IsValidImage(r->displayImage); }

// The file of a DICOM image: the series member of the current page, else its own file.
bool SeriesMember(const ImageRecord* r) {
    // The order of the tests matters: the array pointer and the page range are checked before the
    // name is indexed, and an empty name counts as no member.
    return r->seriesPath[0] && r->imageNames && r->currentPage >= 0 && r->currentPage < kImageNameCount &&
           r->imageNames[r->currentPage][0];
}

// The result points into the record's own storage, so it must not outlive the record or a change
// of its names.
const char* DicomSourceFile(const ImageRecord* r) { return SeriesMember(r) ? r->imageNames[r->currentPage] : r->filePath; }

// Copied rather than written: the flag of the command's kind, and a file that really is DICOM.
// Any other image, a raw exposure or a 16-bit TIFF among them, goes through the writer.
bool FromDicomSource(const SaveAsDicomCommand& c, const ImageRecord* r) {
    // Grey commands accept either grey plane, and a copy does not convert the depth: the 8 bit
    // command on a DICOM source with a 16 bit plane still copies the file with its 16 bit samples.
    const bool flagged = c.bits == 24 ? r->has24BitPlane != 0 : (r->has8BitPlane || r->has16BitPlane);
    return flagged && document::IsDicomSourceFile(*r, DicomSourceFile(r));
}

// A local static is built on first use, so a dialog can be bound even during static initialisation
// elsewhere. Until then the slot holds an empty function, which RunSaveAsDicomCommand tests for.
DicomSaveDialog& DicomSaveDialogSlot() {
    static DicomSaveDialog dialog;
    return dialog;
}

// Full turns count as no turn: 360 or -720 with no mirror leaves the copy untouched, with its
// instance UID.
bool RecordTurned(const ImageRecord* r) {
    return (r->rotation % 360 != 0) || r->verticalMirror != 0 || r->horizontalMirror != 0;
}

// One frame (or colour plane) of w x h pixels of `bytes` bytes turned and mirrored as the record:
// the turn first, then the mirrors, which is how the record's angle and flags compose.
void TurnFrame(std::uint8_t* pixels, int w, int h, int bytes, int quarterTurns, bool mirrorX, bool mirrorY) {
    // The buffer serves every step below: a turn exchanges width and height but not their product,
    // so its size still fits. Each step reads from pixels, writes to work and is copied back,
    // leaving the result in place.
    std::vector<std::uint8_t> work(pixels, pixels + static_cast<std::size_t>(w) * h * bytes);
    if (quarterTurns) {
        imaging::TurnPixels(pixels, work.data(), w, h, bytes, quarterTurns, 0, h);
        std::copy(work.begin(), work.end(), pixels);
        // The mirrors must see the turned shape: 640 x 480 is 480 x 640 after one or three quarter
        // turns, and unchanged after two.
        if (quarterTurns != 2) std::swap(w, h);
    }
    if (mirrorX) {
        imaging::FlipPixelsTopBottom(pixels, work.data(), w, h, bytes, 0, h);
        std::copy(work.begin(), work.end(), pixels);
    }
    if (mirrorY) {
        imaging::FlipPixelsLeftRight(pixels, work.data(), w, h, bytes, 0, h);
        std::copy(work.begin(), work.end(), pixels);
    }
}

// Exchanges the row and column values of a spacing of two values.
void SwapSpacing(DcmDataset* ds, const DcmTagKey& tag) {
    OFString row, column;
    // With either value missing the element stays as it is. Otherwise "0.2\0.1" becomes "0.1\0.2".
    if (ds->findAndGetOFString(tag, row, 0).bad() || ds->findAndGetOFString(tag, column, 1).bad()) return;
    ds->putAndInsertOFStringArray(tag, column + "\\" + row);
}

// The patient direction of the other way: every letter turned about ("LA" becomes "RP").
std::string OppositeDirection(const std::string& direction) {
    std::string out = direction;
    for (char& c : out) {
        switch (c) {
        case 'L': c = 'R'; break;
        case 'R': c = 'L'; break;
        case 'A': c = 'P'; break;
        case 'P': c = 'A'; break;
        case 'H': c = 'F'; break;
        case 'F': c = 'H'; break;
        default: break;
        }
    }
    return out;
}

// Patient Orientation (row direction \ column direction) after the record's turn and mirrors.
void TurnPatientOrientation(DcmDataset* ds, int quarterTurns, bool mirrorX, bool mirrorY) {
    OFString rowText, columnText;
    if (ds->findAndGetOFString(DCM_PatientOrientation, rowText, 0).bad() ||
        ds->findAndGetOFString(DCM_PatientOrientation, columnText, 1).bad())
        return;
    std::string row = rowText.c_str(), column = columnText.c_str();
    // For example row "L" and column "F" become row "H" and column "L" after one turn. The new row
    // is taken from the old column before that is overwritten.
    for (int t = 0; t < quarterTurns; ++t) {
        // A quarter turn clockwise: the rows run where the columns ran back up, the columns where the rows ran.
        std::string turnedRow = OppositeDirection(column);
        column = row;
        row = turnedRow;
    }
    // Exchanging top and bottom reverses only the direction down the columns, exchanging left and
    // right only the one along the rows. This comes after the turn, in the same order as
    // TurnFrame.
    if (mirrorX) column = OppositeDirection(column);
    if (mirrorY) row = OppositeDirection(row);
    ds->putAndInsertOFStringArray(DCM_PatientOrientation, OFString((row + "\\" + column).c_str()));
}

// The copy of a DICOM file holds the pixels as the file has them; the user turned or mirrored the
// image on the screen, so the copy's frames are turned the same way (rows, columns, spacings
// and the patient orientation follow). The changed image gets its own instance UID. False when
// the pixels cannot be had.
bool TurnDicomCopy(const std::string& path, const ImageRecord* r) {
    DcmFileFormat file;
    if (file.loadFile(platform::NativePath(path).c_str()).bad()) return false;
    DcmDataset* ds = file.getDataset();
    E_TransferSyntax syntax = ds->getOriginalXfer();
    // Compressed pixels cannot be moved about as samples, so they are unpacked first, which needs
    // a registered DCMTK decoder for the syntax. Other files keep the transfer syntax they were
    // read with.
    if (DcmXfer(syntax).isEncapsulated() || syntax == EXS_DeflatedLittleEndianExplicit) {
        if (ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
            !ds->canWriteXfer(EXS_LittleEndianExplicit))
            return false;
        syntax = EXS_LittleEndianExplicit;
    }
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0, planar = 0;
    if (ds->findAndGetUint16(DCM_Rows, rows).bad() || ds->findAndGetUint16(DCM_Columns, columns).bad() ||
        ds->findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad())
        return false;
    ds->findAndGetUint16(DCM_SamplesPerPixel, samples);
    ds->findAndGetUint16(DCM_PlanarConfiguration, planar);
    Sint32 frames = 1;
    // A missing or non-positive Number of Frames means a single frame.
    if (ds->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1) frames = 1;
    // TurnFrame moves whole bytes, so only samples stored in 8 or 16 bits can be handled.
    if (rows < 1 || columns < 1 || samples < 1 || (bitsAllocated != 8 && bitsAllocated != 16)) return false;
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element) return false;
    // Both getters give a pointer to the element's own value, so turning the pixels there changes
    // the data set and nothing has to be put back.
    std::uint8_t* pixels = nullptr;
    if (bitsAllocated == 8) {
        Uint8* p = nullptr;
        if (element->getUint8Array(p).bad()) return false;
        pixels = p;
    } else {
        Uint16* p = nullptr;
        if (element->getUint16Array(p).bad()) return false;
        pixels = reinterpret_cast<std::uint8_t*>(p);
    }
    const std::size_t sampleBytes = bitsAllocated / 8;
    // The cast comes first so that the product is not computed in int, which 65535 x 65535 would
    // overflow.
    const std::size_t planeBytes = static_cast<std::size_t>(rows) * columns * sampleBytes;
    const std::size_t frameBytes = planeBytes * samples;
    // Shorter pixel data would send the loop past the end of the buffer; longer data, such as a
    // padding byte, is accepted.
    if (!pixels || element->getLength() < frameBytes * static_cast<std::size_t>(frames)) return false;
    // Adding 360 brings negative angles into range: -90 gives 270, which is three quarter turns.
    const int turns = ((r->rotation % 360 + 360) % 360) / 90;
    const bool mirrorX = r->verticalMirror != 0, mirrorY = r->horizontalMirror != 0;
    for (Sint32 f = 0; f < frames; ++f) {
        std::uint8_t* frame = pixels + frameBytes * static_cast<std::size_t>(f);
        // Separate colour planes are turned one by one as images of their own. Interleaved samples
        // travel together as one pixel, for example 3 bytes for 8 bit RGB.
        if (samples > 1 && planar == 1) {
            for (Uint16 s = 0; s < samples; ++s)
                TurnFrame(frame + planeBytes * s, columns, rows, static_cast<int>(sampleBytes), turns, mirrorX,
                          mirrorY);
        } else {
            TurnFrame(frame, columns, rows, static_cast<int>(sampleBytes * samples), turns, mirrorX, mirrorY);
        }
    }
    TurnPatientOrientation(ds, turns, mirrorX, mirrorY);
    // Only an odd number of quarter turns exchanges the sides. The local rows and columns still
    // hold the old values, so each goes into the other's element.
    if (turns % 2) {
        ds->putAndInsertUint16(DCM_Rows, columns);
        ds->putAndInsertUint16(DCM_Columns, rows);
        SwapSpacing(ds, DCM_PixelSpacing);
        SwapSpacing(ds, DCM_ImagerPixelSpacing);
    }
    char uid[100];
    dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
    ds->putAndInsertString(DCM_SOPInstanceUID, uid);
    // The UID in the file's meta header has to match the SOP Instance UID of the data set.
    file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, uid);
    platform::WholeFileOptions whole;
    whole.durable = true;
    // Overwrites the copy at path, in explicit little endian if the pixels were unpacked above;
    // group lengths are recalculated because elements have changed.
    return document::SaveDicomFile(file, path, syntax, EET_UndefinedLength, EGL_recalcGL, EPD_noChange, whole).good();
}

}  // namespace

const SaveAsDicomCommand* FindSaveAsDicomCommand(unsigned id) {
    for (const auto& c : kSaveCommands)
        if (c.id == id) return &c;
    return nullptr;
}

bool SaveAsDicomEnabled(unsigned id, const ImageRecord* r) {
    const SaveAsDicomCommand* c = FindSaveAsDicomCommand(id);
    if (!c || !r || shell::ViewerMode) return false;
    const bool loaded = RecordLoaded(r);
    // The 8 bit command takes whatever is loaded, while 12 and 16 bits need a raw buffer or a 16
    // bit plane. The 24 bit command needs a colour image without a raw buffer, or a 24 bit plane.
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
    // RunSaveAsDicom reports this false as incomplete image data, before any dialog opens.
    if (!RecordLoaded(r)) return false;
    std::string base = r->fileName;
    // The last four characters are taken off as the extension: "scan1.tif" gives "scan1.DCM". A
    // name of four characters or fewer leaves just ".DCM".
    base.resize(base.size() > 4 ? base.size() - 4 : 0);
    *name = base + ".DCM";
    return true;
}

std::string WithDicomExtension(const std::string& chosen) {
    const std::size_t dot = chosen.find_last_of('.');
    // A dot counts only with something after it: "scan.img" is kept, while "scan" and "scan." both
    // become "scan.dcm".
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
        kv::ShowCodedMessage(c->incompleteCode,
                             "The image data is incomplete.\n\nIt is no possible to save this data as a DICOM file!",
                             "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return 0;
    }
    request.filter = c->filter;
    request.pattern = "*.dcm";
    request.title = c->title;
    request.folder = shell::Folders.picExPath;
    // The dialog puts the chosen name into the request itself. A false answer ends the command
    // without a message.
    if (!dialog || !dialog(&request)) return 0;
    const std::string chosen = WithDicomExtension(request.name);

    // Each way out below ends the wait cursor, and does so before a message box opens.
    platform::BeginWaitCursor();
    if (FromDicomSource(*c, r)) {
        const bool member = SeriesMember(r);
        const char* source = DicomSourceFile(r);
        if (!kv::CopyFileRobust(source, chosen.c_str(), 1)) {
            platform::EndWaitCursor();
            kv::ShowCodedMessage(member ? c->seriesCopyCode : c->fileCopyCode, "Error when saving the image!", "ERROR",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
            return 0;
        }
        if (RecordTurned(r) && !TurnDicomCopy(chosen, r)) {
            platform::EndWaitCursor();
            kv::ShowCodedMessage(member ? c->seriesCopyCode : c->fileCopyCode, "Error when saving the image!", "ERROR",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
            // The copy already exists here, so it is removed rather than left behind with the
            // wrong orientation. The error_code form keeps a failed removal from throwing.
            std::error_code ec;
            std::filesystem::remove(platform::NativePath(chosen), ec);
            return 0;
        }
        // Runs last, on the finished file, since TurnDicomCopy rewrites it. Its result does not
        // affect the outcome of the save.
        if (member && c->bits != 24) dicom::WriteExposureToDicom(r, chosen.c_str());
    } else if (WriteDicomFile(chosen.c_str(), r, c->bits, 0, 0) != kDicomWriteOk) {
        platform::EndWaitCursor();
        // 4095 is the largest value 12 bits can hold, so a failed 12 bit save of an image reaching
        // 5000 shows its own code.
        kv::ShowCodedMessage(c->bits == 12 && r->largestPixelValue > 4095 ? c->writerCodeAbove12 : c->writerCode,
                             "Error when saving the image!", "ERROR", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        std::error_code ec;
        std::filesystem::remove(platform::NativePath(chosen), ec);
        return 0;
    }
    platform::EndWaitCursor();
    kv::GetDirPart(chosen.c_str(), shell::Folders.picExPath, sizeof shell::Folders.picExPath);
    return 1;
}

}  // namespace dicom
