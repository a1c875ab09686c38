#include "dicom/dicom_whole.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>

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
#include "platform/process.h"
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

// What a DICOM file holds, read to its end.
enum class Content { Cut, Image, NoImage };

std::string SopClassOf(DcmFileFormat& file) {
    OFString sopClass;
    if (file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass).bad() || sopClass.empty())
        file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass);
    return sopClass.c_str();
}

Content PixelDataContent(DcmFileFormat& file) {
    DcmDataset* ds = file.getDataset();
    // Every stored object names its class; a data set cut before it does not.
    const std::string sopClass = SopClassOf(file);
    if (sopClass.empty()) return Content::Cut;
    DcmElement* element = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, element).bad() || !element) {
        // An image without its pixels lost them at the cut; other objects have none.
        if (ds->tagExists(DCM_FloatPixelData) || ds->tagExists(DCM_DoubleFloatPixelData)) return Content::Image;
        return !ds->tagExists(DCM_Rows) && !dcmIsImageStorageSOPClassUID(sopClass.c_str()) ? Content::NoImage
                                                                                            : Content::Cut;
    }
    Sint32 frameCount = 1;
    if (ds->findAndGetSint32(DCM_NumberOfFrames, frameCount).bad() || frameCount < 1) frameCount = 1;
    const auto frames = static_cast<std::uint64_t>(frameCount);
    auto* pixels = static_cast<DcmPixelData*>(element);
    if (element->getLengthField() == DCM_UndefinedLength) {
        DcmPixelSequence* sequence = nullptr;
        if (pixels->getEncapsulatedRepresentation(ds->getOriginalXfer(), nullptr, sequence).bad() || !sequence)
            return Content::Cut;
        // The offset table, then at least one fragment for each frame.
        return sequence->card() >= frames + 1 ? Content::Image : Content::Cut;
    }
    return element->getLength() >= NativePixelBytes(ds, frames) ? Content::Image : Content::Cut;
}

Content ReadContent(const std::string& path, DcmFileFormat* file) {
    if (!LoadDicomFileFormat(file, platform::NativePath(path))) return Content::Cut;
    DcmDataset* ds = file->getDataset();
    return ds && !ds->isEmpty() ? PixelDataContent(*file) : Content::Cut;
}

// What the object is, as its class is called.
std::string ClassName(const std::string& path) {
    DcmFileFormat file;
    if (ReadContent(path, &file) == Content::Cut) return "?";
    const std::string uid = SopClassOf(file);
    return dcmFindNameOfUID(uid.c_str(), uid.c_str());
}

// Moves each file into the folder below the root (a number added to a name that is there
// already) with a protocol line `what` + ", kept as …" or ", it could not be moved to …"; the
// number moved.
int MoveAside(const std::vector<std::string>& paths, const char* folderName,
              const std::function<std::string(const std::string&)>& what) {
    const std::string folder = shell::RootPath(folderName);
    const bool made = platform::CreateFolders(folder);
    int moved = 0;
    for (const std::string& path : paths) {
        const std::string said = what(path);
        const std::string target = made ? platform::FreeNameInFolder(folder, platform::FileNamePart(path)) : std::string();
        if (made && platform::MoveFile(path, target)) {
            ++moved;
            kv::WriteProtocol(kv::FormatText("%s; kept as %s", said.c_str(), target.c_str()).c_str());
        } else {
            kv::WriteProtocol(kv::FormatText("%s; it could not be moved to %s", said.c_str(), folder.c_str()).c_str());
        }
    }
    return moved;
}

}  // namespace

bool IsDicomFileWhole(const std::string& path) {
    DcmFileFormat file;
    return ReadContent(path, &file) != Content::Cut;
}

namespace {

ReceivedFile JudgeContent(const std::string& path) {
    DcmFileFormat file;
    const Content content = ReadContent(path, &file);
    return content == Content::Image     ? ReceivedFile::Whole
           : content == Content::NoImage ? ReceivedFile::NoImage
                                         : ReceivedFile::Cut;
}

// A file that does not read whole, by what the look for its writer found.
ReceivedFile JudgeByWriter(const std::string& path, std::optional<bool> written, std::int64_t modified,
                           std::int64_t settleSeconds) {
    if (written && *written) return ReceivedFile::Unfinished;
    if (written) {
        // Its writer may have finished it and let go between the read and the look.
        const ReceivedFile again = JudgeContent(path);
        if (again != ReceivedFile::Cut) return again;
    }
    // No writer seen: one the program cannot see (another user's, another machine writing a
    // share under this user, a sandbox) may still be at it until the file stood the settling time.
    const std::int64_t age = static_cast<std::int64_t>(std::time(nullptr)) - modified;
    return age < settleSeconds ? ReceivedFile::Unfinished : ReceivedFile::Cut;
}

}  // namespace

ReceivedFile JudgeReceivedFile(const std::string& path, std::int64_t settleSeconds) {
    return JudgeReceivedFiles({path}, settleSeconds).front();
}

std::vector<ReceivedFile> JudgeReceivedFiles(const std::vector<std::string>& paths, std::int64_t settleSeconds) {
    std::vector<ReceivedFile> states;
    std::vector<std::size_t> notWhole;  // still there, judged by their writers
    std::vector<std::string> notWholePaths;
    std::vector<std::int64_t> modified;
    for (const std::string& path : paths) {
        states.push_back(JudgeContent(path));
        if (states.back() != ReceivedFile::Cut) continue;
        const std::string folder = platform::FolderPart(path), name = platform::FileNamePart(path);
        const std::vector<platform::FileEntry> entries = platform::ListFolder(folder, name);
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&name](const auto& e) { return e.name == name; });
        if (entry == entries.end()) {
            states.back() = ReceivedFile::Unfinished;  // gone meanwhile: nothing to take or set aside
        } else if (settleSeconds > 0) {
            notWhole.push_back(states.size() - 1);
            notWholePaths.push_back(path);
            modified.push_back(entry->modified);
        }
    }
    if (notWhole.empty()) return states;
    // One look through the processes for the writers of them all.
    const std::vector<std::optional<bool>> written = platform::FilesBeingWritten(notWholePaths);
    for (std::size_t k = 0; k < notWhole.size(); ++k)
        states[notWhole[k]] = JudgeByWriter(notWholePaths[k], written[k], modified[k], settleSeconds);
    return states;
}

int SetCutFilesAside(const std::vector<std::string>& paths) {
    if (paths.empty()) return 0;
    const int moved = MoveAside(paths, kCutFilesFolder, [](const std::string& path) {
        return kv::FormatText("Received file %s is incomplete and was not taken", path.c_str());
    });
    platform::MessageBox(kv::FormatText(kv::Translate("%d received image(s) were incomplete and were not taken.\n"
                                                      "The sender may have to send them again.\nThey are kept in %s"),
                                        static_cast<int>(paths.size()), shell::RootPath(kCutFilesFolder).c_str()),
                         kv::Translate("ERROR"), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return moved;
}

int SetNoImageFilesAside(const std::vector<std::string>& paths) {
    if (paths.empty()) return 0;
    std::string kinds;
    for (const std::string& path : paths) {
        const std::string name = ClassName(path);
        if (kinds.find(name) != std::string::npos) continue;
        kinds += (kinds.empty() ? "" : ", ") + name;
    }
    const int moved = MoveAside(paths, kNoImageFilesFolder, [](const std::string& path) {
        return kv::FormatText("Received file %s is a whole %s without an image and was not taken as one", path.c_str(),
                              ClassName(path).c_str());
    });
    platform::MessageBox(
        kv::FormatText(kv::Translate("%d received DICOM object(s) hold no image (%s): there is nothing to show of "
                                     "them.\nThey arrived complete; nothing has to be sent again.\nThey are kept in %s"),
                       static_cast<int>(paths.size()), kinds.c_str(), shell::RootPath(kNoImageFilesFolder).c_str()),
        kv::Translate("Information"), platform::MB_OK | platform::MB_ICONINFORMATION);
    return moved;
}

}  // namespace dicom
