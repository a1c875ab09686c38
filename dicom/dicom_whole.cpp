#include "dicom/dicom_whole.h"

#include <ctime>

#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/translatable.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/dicom_file_read.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/shell_state.h"

namespace dicom {
namespace {

// What the image attributes call for in native pixel data, in bytes; 0 when they are missing.
std::uint64_t NativePixelBytes(DcmDataset* ds, std::uint64_t frames) {
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0;
    ds->findAndGetUint16(DCM_Rows, rows);
    ds->findAndGetUint16(DCM_Columns, columns);
    ds->findAndGetUint16(DCM_SamplesPerPixel, samples);
    ds->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    std::uint64_t bits = std::uint64_t{rows} * columns * samples * bitsAllocated * frames;
    OFString photometric;
    ds->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    // Two chroma samples are shared by two pixels.
    if (samples == 3 && (photometric == "YBR_FULL_422" || photometric == "YBR_PARTIAL_422")) bits = bits * 2 / 3;
    return (bits + 7) / 8;
}

bool PixelDataWhole(DcmFileFormat& file) {
    DcmDataset* ds = file.getDataset();
    // Every stored object names its class; a data set cut before it does not.
    OFString sopClass;
    if (ds->findAndGetOFString(DCM_SOPClassUID, sopClass).bad() || sopClass.empty())
        file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass);
    if (sopClass.empty()) return false;
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element) {
        // An image without its pixels lost them at the cut; other objects have none.
        if (ds->tagExists(DCM_FloatPixelData) || ds->tagExists(DCM_DoubleFloatPixelData)) return true;
        return !ds->tagExists(DCM_Rows) && !dcmIsImageStorageSOPClassUID(sopClass.c_str());
    }
    Sint32 frameCount = 1;
    if (ds->findAndGetSint32(DCM_NumberOfFrames, frameCount).bad() || frameCount < 1) frameCount = 1;
    const auto frames = static_cast<std::uint64_t>(frameCount);
    auto* pixels = static_cast<DcmPixelData*>(element);
    if (element->getLengthField() == DCM_UndefinedLength) {
        DcmPixelSequence* sequence = nullptr;
        if (pixels->getEncapsulatedRepresentation(ds->getOriginalXfer(), nullptr, sequence).bad() || !sequence)
            return false;
        // The offset table, then at least one fragment for each frame.
        return sequence->card() >= frames + 1;
    }
    return element->getLength() >= NativePixelBytes(ds, frames);
}

}  // namespace

bool IsDicomFileWhole(const std::string& path) {
    DcmFileFormat file;
    if (!LoadDicomFileFormat(&file, platform::NativePath(path))) return false;
    DcmDataset* ds = file.getDataset();
    return ds && !ds->isEmpty() && PixelDataWhole(file);
}

ReceivedFile JudgeReceivedFile(const std::string& path, std::int64_t settleSeconds) {
    if (IsDicomFileWhole(path)) return ReceivedFile::Whole;
    const std::string folder = platform::FolderPart(path), name = platform::FileNamePart(path);
    for (const platform::FileEntry& e : platform::ListFolder(folder, name)) {
        if (e.name != name) continue;
        const std::int64_t age = static_cast<std::int64_t>(std::time(nullptr)) - e.modified;
        return age < settleSeconds ? ReceivedFile::Unfinished : ReceivedFile::Cut;
    }
    return ReceivedFile::Unfinished;  // gone meanwhile: nothing to take or set aside
}

int SetCutFilesAside(const std::vector<std::string>& paths) {
    if (paths.empty()) return 0;
    const std::string folder = shell::RootPath(kCutFilesFolder);
    const bool made = platform::CreateFolders(folder);
    int moved = 0;
    for (const std::string& path : paths) {
        const std::string target = made ? platform::FreeNameInFolder(folder, platform::FileNamePart(path)) : std::string();
        if (made && platform::MoveFile(path, target)) {
            ++moved;
            kv::WriteProtocol(kv::FormatText("Received file %s is incomplete and was not taken; kept as %s",
                                             path.c_str(), target.c_str())
                                  .c_str());
        } else {
            kv::WriteProtocol(
                kv::FormatText("Received file %s is incomplete and was not taken; it could not be moved to %s",
                               path.c_str(), folder.c_str())
                    .c_str());
        }
    }
    platform::MessageBox(kv::FormatText(kv::Translate("%d received image(s) were incomplete and were not taken.\n"
                                                      "The sender may have to send them again.\nThey are kept in %s"),
                                        static_cast<int>(paths.size()), folder.c_str()),
                         kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return moved;
}

}  // namespace dicom
