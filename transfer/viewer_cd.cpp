#include "transfer/viewer_cd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "base/coded_message.h"
#include "base/file_utils.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "base/translatable.h"
#include "context/patient_context.h"
#include "dicom/decoded_copy.h"
#include "dicom/dicom_text.h"
#include "dicom/dicom_write.h"
#include "dicom/exposure_dicom.h"
#include "document/collection_file.h"
#include "document/dicom_file_save.h"
#include "document/dicom_text_read.h"
#include "document/image_record.h"
#include "document/kolvan32_doc.h"
#include "patient/report_viewer.h"
#include "platform/codepage.h"
#include "platform/file_names.h"
#include "platform/find_program.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wait_cursor.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"
#include "shell/start_word.h"
#include "view/window_title.h"

namespace transfer {

char ViewerCdComment[1024] = {};

namespace {

constexpr const char* kNotFromFile = kv::N_("This image is not from a file.\nThis image will not be added.");
constexpr const char* kSizeUnknown = kv::N_("The file size cannot be determined.\nThis image will not be added.");
constexpr const char* kCdFull = kv::N_("The CD is full. No more\nfurther images can be added.");
constexpr const char* kNoDiscSpace =
    kv::N_("There is no more available disc space\nDelete the data you no longer require\nand start defragmenting!");

// The DICOMDIR writer still running, and whether the last one failed.
struct DicomdirRun {
    std::unique_ptr<platform::Process> writer;
    bool failed = false;
};
DicomdirRun& Dicomdir() {
    static DicomdirRun run;
    return run;
}

bool VcdViewerOperation() { return shell::ViewerMode != 0 || shell::OperatingMode == shell::kModeViewer; }

// The box names the file that could not be copied.
void VcdCopyFailed(const char* code, const std::string& file) {
    kv::ShowCodedText(code, std::string(kv::Translate("Error when copying file!")) + "\n" + file, "TRANSMISSION ERROR",
                      platform::MB_OK | platform::MB_ICONWARNING);
}

bool VcdMultiFileSeries(const ImageRecord& r) { return r.seriesDocument || r.dicomSeries; }

// A name a DICOMDIR can reference as it stands: one to eight capitals, digits or underscores.
bool IsDicomFileId(const std::string& name) {
    if (name.empty() || name.size() > 8) return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}
// Copied into the DICOM tree as it is: read by the DICOM loaders from a file that is DICOM (the
// members of a series are looked at one by one). Anything else is written as DICOM, or left out.
bool VcdFromDicom(const ImageRecord& r) {
    if (VcdMultiFileSeries(r)) return r.has8BitPlane || r.has16BitPlane || r.has24BitPlane;
    return document::IsDicomSourceFile(r, r.filePath);
}
bool VcdRawKind(const ImageRecord& r) { return r.xray || r.rawXray || r.rraw; }

// A DICOM file onto the disc in Explicit VR Little Endian, the one syntax a general-purpose
// DICOMDIR may reference (an implicit or compressed copy leaves the disc without a DICOMDIR),
// its texts in UTF-8: the DICOMDIR writer takes two files of one patient whose name bytes or set
// differ for two patients and invents an ID for the second, so every file on the disc that has
// texts beyond ASCII declares the one set. The target may be the source. False (a new target
// removed) when it cannot be read or converted.
bool VcdWriteDicomCopy(const std::string& source, const std::string& target) {
    const bool ok = dicom::WriteDecodedDicomCopy(source, target, true);
    if (!ok) {
        kv::WriteProtocol(("viewer CD: no DICOM file in Explicit VR Little Endian could be made of " + source).c_str());
        if (target != source) platform::DeleteFile(target);
    }
    return ok;
}

// A file's length; -1 when it cannot be opened.
std::int64_t VcdOpenableLength(const std::string& path) {
    if (!platform::FileReadable(path)) return -1;
    return platform::FileSize(path);
}

std::int64_t VcdTreeSize() { return std::max<std::int64_t>(0, kv::GetFolderSize(ViewerCdPath().c_str())); }

// A copy into "viewcd/<folder>" under a plain name; false (target removed) on failure.
bool VcdCopy(const std::string& source, const std::string& folder, const std::string& name) {
    if (!platform::IsPlainName(name)) {
        kv::WriteProtocol(("viewer CD: no plain file name, not copied: " + source).c_str());
        return false;
    }
    platform::CreateFolders(ViewerCdPath(folder));
    const std::string target = platform::JoinPath(ViewerCdPath(folder), name);
    if (kv::CopyFileRobust(source.c_str(), target.c_str(), 1)) return true;
    platform::DeleteFile(target);
    return false;
}

// The record's own data into its copy: the suffix block of a raw image, else the window.
void VcdBringUpToDate(ImageRecord& r, const std::string& copy) {
    const bool deepDicom = r.has16BitPlane && !r.seriesHandOver;
    if (r.keysRead && VcdRawKind(r) && r.rawBuffer && !deepDicom && r.suffixList)
        kv::WriteSuffixBlock(copy.c_str(), r.suffixList);
    else
        dicom::StoreDicomWindow(&r, copy.c_str());
}

// Whose a record is: the ID its DICOM copy is written with, the names as sent or typed, the
// birth date.
dicom::PatientIdentity VcdRecordPatient(const ImageRecord& r) {
    char code[kRecordTextSize] = {};
    kv::SuffixGet(r.suffixList, "PKZL", code, sizeof code);
    std::string id = context::SentOrderTextUtf8(&r, context::kSentPatientId, code);
    if (id.empty()) id = platform::Cp1252ToUtf8(kv::OemToAnsiText(code));
    while (!id.empty() && id.back() == ' ') id.pop_back();
    const context::PatientTextsUtf8 sent = context::RecordPatientTexts(&r);
    return {id, dicom::PersonNameTrimmed(sent.surname + "^" + sent.firstName),
            std::string(r.birthYear) + r.birthMonth + r.birthDay};
}

bool VcdSamePatient(const ImageRecord& a, const ImageRecord& b) {
    return dicom::SamePatient(VcdRecordPatient(a), VcdRecordPatient(b));
}

// One run of 32910.
class ShownImagesRun {
public:
    // The tree is measured once; what the run adds is counted as it goes, since measuring the
    // growing tree for each image made the run's time grow with the square of its images.
    explicit ShownImagesRun(std::int64_t capacity) : capacity_(capacity), treeSize_(VcdTreeSize()) {}
    // False when the command must end at once.
    bool AddDocument(CKolvan32Doc* doc);

private:
    bool Exceeds(std::int64_t length) const { return length * 5 / 2 + treeSize_ > capacity_; }
    // A file the run has added to the tree, as it stays there.
    void Added(const std::string& path) { treeSize_ += std::max<std::int64_t>(0, platform::FileSize(path)); }
    // The codes of a file without a path, one that cannot be opened, one the CD has no room for.
    struct FileCodes {
        const char *noPath, *unreadable, *full;
    };
    // True when the file may go on the CD; otherwise its box was shown (and a failure marked).
    bool Usable(CKolvan32Doc* doc, const char* path, const FileCodes& codes);
    bool AddTomography(CKolvan32Doc* doc);
    bool AddMembers(CKolvan32Doc* doc);
    bool AddSingle(CKolvan32Doc* doc);
    bool DicomStep(CKolvan32Doc* doc);
    bool DicomCollection(CKolvan32Doc* doc);
    bool DicomMembers(CKolvan32Doc* doc);
    bool DicomWritten(CKolvan32Doc* doc);
    // Empty when the numbers are used up: the copy or write then fails with its step's code.
    std::string NextImage() {
        const std::string name = NextFreeDicomName("IMG", &image_);
        return name.empty() ? std::string() : platform::JoinPath(ViewerCdPath(kViewerCdDicomFolder), name);
    }
    std::int64_t capacity_;
    std::int64_t treeSize_;
    unsigned image_ = 0, folder_ = 0;
};

bool ShownImagesRun::AddDocument(CKolvan32Doc* doc) {
    ImageRecord& r = doc->record;
    if (r.selectionMark[0]) return true;
    if (shell::OperatingMode == shell::kModeTomography && shell::RemoteNodes.ctPrintStack == 1) return AddTomography(doc);
    const bool added = VcdMultiFileSeries(r) && !r.seriesHandOver ? AddMembers(doc) : AddSingle(doc);
    if (added && DicomStep(doc)) MarkViewerCdImage(doc, kCdMarkAll);
    return true;
}

bool ShownImagesRun::Usable(CKolvan32Doc* doc, const char* path, const FileCodes& codes) {
    const std::int64_t length = path[0] ? VcdOpenableLength(path) : -1;
    if (length < 0) {
        kv::ShowCodedMessage(path[0] ? codes.unreadable : codes.noPath, path[0] ? kSizeUnknown : kNotFromFile);
        MarkViewerCdImage(doc, kCdMarkFailed);
        return false;
    }
    if (!Exceeds(length)) return true;
    kv::ShowCodedMessage(codes.full, kCdFull, "CD FULL");
    return false;
}

bool ShownImagesRun::AddTomography(CKolvan32Doc* doc) {
    ImageRecord& r = doc->record;
    const std::string source = platform::JoinPath(shell::RootPath("video"), r.fileName);
    const std::int64_t length = VcdOpenableLength(source);
    if (length < 0) {
        kv::ShowCodedMessage("11222", kSizeUnknown);
        MarkViewerCdImage(doc, kCdMarkFailed);
        return true;
    }
    if (Exceeds(length)) {
        kv::ShowCodedMessage("11223", kCdFull, "CD FULL");
        return false;
    }
    if (!VcdCopy(source, "patpic", r.fileName)) {
        VcdCopyFailed("11911", source);
        MarkViewerCdImage(doc, kCdMarkFailed);
        return true;
    }
    VcdBringUpToDate(r, platform::JoinPath(ViewerCdPath("patpic"), r.fileName));
    Added(platform::JoinPath(ViewerCdPath("patpic"), r.fileName));
    // The series' received files wait in their folder below "tomoin".
    platform::CreateFolders(ViewerCdPath(kViewerCdDicomFolder));
    const std::string received = platform::JoinPath(shell::RootPath("tomoin"), r.fileName);
    for (const platform::FileEntry& e : platform::ListFolder(received, "*.*")) {
        if (e.folder) continue;
        const std::string target = NextImage();
        if (target.empty() || !VcdWriteDicomCopy(platform::JoinPath(received, e.name), target)) {
            VcdCopyFailed("11912", platform::JoinPath(received, e.name));
            MarkViewerCdImage(doc, kCdMarkFailed);
        } else {
            Added(target);
        }
    }
    if (std::strcmp(r.selectionMark, kCdMarkFailed) != 0) MarkViewerCdImage(doc, kCdMarkAll);
    return true;
}

bool ShownImagesRun::AddMembers(CKolvan32Doc* doc) {
    ImageRecord& r = doc->record;
    bool any = false;
    const int count = std::min(r.pageCount, kImageNameCount);
    for (int i = 0; i < count; ++i) {
        const char* member = r.imageNames ? r.imageNames[i] : "";
        if (!Usable(doc, member, {"12114", "12118", "12122"})) continue;
        const std::string name = platform::FileNamePart(member);
        if (!VcdCopy(member, "patpic", name)) {
            VcdCopyFailed("11913", member);
            MarkViewerCdImage(doc, kCdMarkFailed);
            continue;
        }
        VcdBringUpToDate(r, platform::JoinPath(ViewerCdPath("patpic"), name));
        Added(platform::JoinPath(ViewerCdPath("patpic"), name));
        any = true;
    }
    return any;
}

bool ShownImagesRun::AddSingle(CKolvan32Doc* doc) {
    ImageRecord& r = doc->record;
    if (!Usable(doc, r.filePath, {"12115", "12119", "12123"})) return false;
    const std::string name = r.fileName[0] ? std::string(r.fileName) : platform::FileNamePart(r.filePath);
    if (!VcdCopy(r.filePath, "patpic", name)) {
        VcdCopyFailed("11914", r.filePath);
        MarkViewerCdImage(doc, kCdMarkFailed);
        return false;
    }
    VcdBringUpToDate(r, platform::JoinPath(ViewerCdPath("patpic"), name));
    Added(platform::JoinPath(ViewerCdPath("patpic"), name));
    return true;
}

bool ShownImagesRun::DicomStep(CKolvan32Doc* doc) {
    ImageRecord& r = doc->record;
    platform::CreateFolders(ViewerCdPath(kViewerCdDicomFolder));
    if (!VcdFromDicom(r)) return DicomWritten(doc);
    if (!VcdMultiFileSeries(r)) {
        const std::string target = NextImage();
        if (target.empty() || !VcdWriteDicomCopy(r.filePath, target)) {
            VcdCopyFailed("11915", r.filePath);
            MarkViewerCdImage(doc, kCdMarkFailed);
            return false;
        }
        dicom::StoreDicomWindow(&r, target.c_str());
        Added(target);
        return true;
    }
    return r.seriesHandOver ? DicomCollection(doc) : DicomMembers(doc);
}

bool ShownImagesRun::DicomCollection(CKolvan32Doc* doc) {
    ImageRecord& r = doc->record;
    const std::string name = NextFreeDicomName("DIR", &folder_);
    const std::string folder = platform::JoinPath(ViewerCdPath(kViewerCdDicomFolder), name);
    if (name.empty() || !platform::CreateFolder(folder)) {
        kv::ShowCodedMessage("11184", "Error when creating the directory (TSFX0)");
        // Without a folder of its own the series must not be unpacked into the tree itself.
        if (name.empty()) {
            MarkViewerCdImage(doc, kCdMarkFailed);
            return false;
        }
    }
    const char* collection = r.seriesPath[0] ? r.seriesPath : r.filePath;
    if (!document::UnpackCollectionFile(collection, folder.c_str(), 0)) {
        kv::ShowCodedMessage("11185", "Error when loading image or wrong file type! (DICOM series)");
        MarkViewerCdImage(doc, kCdMarkFailed);
        return false;
    }
    // Measured again once for the series: its files are rewritten in place below.
    if ((treeSize_ = VcdTreeSize()) > capacity_) {
        kv::Purge(folder.c_str(), "*.*");
        treeSize_ = VcdTreeSize();
        kv::ShowCodedMessage("12125", kCdFull, "CD FULL");
        return false;
    }
    unsigned member = 0;
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*.*")) {
        if (e.folder) continue;
        std::string file = platform::JoinPath(folder, e.name);
        // The DICOMDIR writer leaves out a member whose name is no file ID ("m1.dcm"): it gets
        // one, so that the disc and its DICOMDIR name the same files.
        if (!IsDicomFileId(e.name)) {
            std::string renamed;
            do renamed = platform::JoinPath(folder, kv::FormatText("IMG%05u", member++));
            while (platform::PathExists(renamed) && member <= 99999);
            if (platform::MoveFile(file, renamed)) file = renamed;
        }
        if (!VcdWriteDicomCopy(file, file)) {
            // Left on the disc it would keep the DICOMDIR from being written.
            platform::DeleteFile(file);
            kv::ShowCodedMessage("11185", "Error when loading image or wrong file type! (DICOM series)");
            MarkViewerCdImage(doc, kCdMarkFailed);
            continue;
        }
        dicom::StoreDicomWindow(&r, file.c_str());
        dicom::WriteExposureToDicom(&r, file.c_str());
    }
    treeSize_ = VcdTreeSize();
    return std::strcmp(r.selectionMark, kCdMarkFailed) != 0;
}

bool ShownImagesRun::DicomMembers(CKolvan32Doc* doc) {
    ImageRecord& r = doc->record;
    const int count = std::min(r.pageCount, kImageNameCount);
    for (int i = 0; i < count; ++i) {
        const char* member = r.imageNames ? r.imageNames[i] : "";
        if (!Usable(doc, member, {"12116", "12120", "12124"})) continue;
        if (!document::IsDicomSourceFile(r, member)) {
            kv::WriteProtocol(("viewer CD: series member is no DICOM file, not copied: " + std::string(member)).c_str());
            kv::ShowCodedText("11916",
                              kv::FormatText(kv::Translate("Error when copying file!\nThe series member\n%s\nis no DICOM "
                                                           "file with SOP class and instance UIDs: it is not on the CD."),
                                             member),
                              "TRANSMISSION ERROR", platform::MB_OK | platform::MB_ICONWARNING);
            MarkViewerCdImage(doc, kCdMarkFailed);
            continue;
        }
        const std::string target = NextImage();
        if (target.empty() || !VcdWriteDicomCopy(member, target)) {
            VcdCopyFailed("11916", member);
            MarkViewerCdImage(doc, kCdMarkFailed);
            continue;
        }
        dicom::StoreDicomWindow(&r, target.c_str());
        Added(target);
    }
    return std::strcmp(r.selectionMark, kCdMarkFailed) != 0;
}

// An image that is no DICOM file gets one when it carries patient data.
bool ShownImagesRun::DicomWritten(CKolvan32Doc* doc) {
    ImageRecord& r = doc->record;
    if (!r.keysRead) return true;
    int bits = 0;
    const char* code = nullptr;
    // Whatever holds 16-bit values keeps its depth, as a send and a save keep it: a raw image, a
    // 16-bit TIFF, a DICOM data set without UIDs (whose frames only the 16-bit values hold).
    if (r.rawBuffer) {
        bits = r.largestPixelValue > 4095 ? 16 : 12;
        code = bits == 16 ? "11191" : "11999";
    } else if (r.bitsPerPixel == 8 || r.bitsPerPixel == 24) {
        bits = r.bitsPerPixel;
        code = bits == 8 ? "12000" : "12001";
    } else {
        return true;
    }
    const std::string target = NextImage();
    // Written in Latin-1 where the texts fit, then in the disc's one set.
    if (dicom::WriteDicomFile(target.c_str(), &r, bits, 0, 0) == 0 && VcdWriteDicomCopy(target, target)) {
        Added(target);
        return true;
    }
    platform::DeleteFile(target);
    kv::ShowCodedMessage(code, "Error when saving the image!", "ERROR", platform::MB_OK | platform::MB_ICONWARNING);
    MarkViewerCdImage(doc, kCdMarkFailed);
    return false;
}

// The files (not the sub-folders) of a folder into "viewcd/<target>", without messages.
void VcdCopyFolderFiles(const char* folder, const char* target) {
    platform::CreateFolders(ViewerCdPath(target));
    for (const platform::FileEntry& e : platform::ListFolder(folder, "*.*"))
        if (!e.folder && platform::IsPlainName(e.name))
            platform::CopyFile(platform::JoinPath(folder, e.name), platform::JoinPath(ViewerCdPath(target), e.name), false);
}

// The DICOMDIR names the tree in capitals; a tree left in another case by an older run takes
// that name, so that the names on the disc are the DICOMDIR's on any file system.
void VcdNameDicomTree() {
    for (const platform::FileEntry& e : platform::ListFolder(ViewerCdPath(), kViewerCdDicomFolder)) {
        if (!e.folder || e.name == kViewerCdDicomFolder) continue;
        // Through a name of its own: the folder's own name in capitals would be found as itself.
        const std::string step = ViewerCdPath("~" + std::string(kViewerCdDicomFolder));
        if (!platform::MoveFile(platform::JoinPath(ViewerCdPath(), e.name), step) ||
            !platform::MoveFile(step, ViewerCdPath(kViewerCdDicomFolder)))
            kv::WriteProtocol(("viewer CD: the DICOM tree cannot be named " + std::string(kViewerCdDicomFolder)).c_str());
        return;
    }
}

// The files of the DICOM tree: its own and those of its series folders.
std::vector<std::string> VcdDicomTreeFiles() {
    std::vector<std::string> files;
    const std::string tree = ViewerCdPath(kViewerCdDicomFolder);
    for (const platform::FileEntry& e : platform::ListFolder(tree, "*.*")) {
        const std::string path = platform::JoinPath(tree, e.name);
        if (!e.folder) files.push_back(path);
        else
            for (const platform::FileEntry& member : platform::ListFolder(path, "*.*"))
                if (!member.folder) files.push_back(platform::JoinPath(path, member.name));
    }
    return files;
}

// The instance UID of a DICOM file, "" when it has none.
std::string VcdInstanceOf(const std::string& path) {
    DcmFileFormat file;
    OFString uid;
    if (file.loadFile(platform::NativePath(path).c_str()).good())
        file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
    return uid.c_str();
}

// The DICOMDIR writer leaves out a file it refuses and still ends well: each file of the tree
// must be named by the DICOMDIR (a second copy of an instance is named once, through the first).
bool VcdDicomdirNamesEveryFile() {
    DcmFileFormat dicomdir;
    if (dicomdir.loadFile(platform::NativePath(ViewerCdPath("DICOMDIR")).c_str()).bad()) return false;
    std::set<std::string> named;
    DcmStack stack;
    while (dicomdir.getDataset()->search(DCM_ReferencedSOPInstanceUIDInFile, stack, ESM_afterStackTop, true).good()) {
        OFString uid;
        if (static_cast<DcmElement*>(stack.top())->getOFString(uid, 0).good()) named.insert(uid.c_str());
    }
    bool all = true;
    for (const std::string& file : VcdDicomTreeFiles()) {
        if (named.count(VcdInstanceOf(file))) continue;
        kv::WriteProtocol(("viewer CD: the DICOMDIR does not name " + file).c_str());
        all = false;
    }
    return all;
}

// A patient ID the DICOM tree's files give two different names, and the names in UTF-8.
struct VcdPatientConflict {
    std::string id, first, second;
};

// A file of the DICOM tree under a patient ID: the name's bytes, and the name read in UTF-8.
struct VcdTreePatient {
    std::string file, id, bytes, name;
};

std::vector<VcdTreePatient> VcdTreePatients() {
    std::vector<VcdTreePatient> patients;
    for (const std::string& file : VcdDicomTreeFiles()) {
        DcmFileFormat f;
        // The header is enough: the pixel data is not read.
        if (f.loadFile(platform::NativePath(file).c_str(), EXS_Unknown, EGL_noChange, 4096).bad()) continue;
        DcmDataset* ds = f.getDataset();
        OFString id, name;
        if (ds->findAndGetOFStringArray(DCM_PatientID, id).bad() || id.empty()) continue;
        ds->findAndGetOFStringArray(DCM_PatientName, name);
        const auto read = document::ReadDicomTextUtf8(ds, DCM_PatientName);
        patients.push_back({file, id.c_str(), name.c_str(), read ? read->utf8 : std::string(name.c_str())});
    }
    return patients;
}

// The DICOMDIR writer keeps one patient record per ID and invents an ID for a second name, whatever
// the birth dates: under one ID the names alone decide.
bool VcdOnePersonUnderId(const std::string& id, const std::string& a, const std::string& b) {
    return dicom::SamePatient({id, a, ""}, {id, b, ""});
}

// The first ID whose files name two persons.
std::optional<VcdPatientConflict> VcdFindPatientConflict() {
    std::map<std::string, std::vector<std::string>> namesById;
    for (const VcdTreePatient& p : VcdTreePatients()) {
        std::vector<std::string>& names = namesById[p.id];
        for (const std::string& known : names)
            if (!VcdOnePersonUnderId(p.id, known, p.name)) return VcdPatientConflict{p.id, known, p.name};
        if (std::find(names.begin(), names.end(), p.name) == names.end()) names.push_back(p.name);
    }
    return std::nullopt;
}

std::size_t VcdNameGroups(const std::string& name) {
    const std::string trimmed = dicom::PersonNameTrimmed(name);
    return trimmed.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(trimmed.begin(), trimmed.end(), '='));
}

// The name into a copy of the tree, in the set every copy declares.
bool VcdPutPatientName(const std::string& file, const std::string& nameUtf8) {
    DcmFileFormat f;
    if (f.loadFile(platform::NativePath(file).c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect)
            .bad())
        return false;
    DcmDataset* ds = f.getDataset();
    if (!dicom::PutDicomTexts(ds, {{DCM_PatientName, nameUtf8}}) || !dicom::TextsToUtf8(ds)) return false;
    return document::SaveDicomFile(f, file, EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_recalcGL, EPD_noChange,
                                   {.mode = 0666, .durable = true})
        .good();
}

// The DICOMDIR writer compares a name byte for byte: the copies of one patient, whose stations
// wrote his name in other capitals or with other groups, all take one form of it (the first that
// carries the most component groups), so that the disc holds him once under his own ID. The
// images themselves keep theirs. False when a copy cannot take it.
bool VcdOneNamePerPatient() {
    const std::vector<VcdTreePatient> patients = VcdTreePatients();
    std::map<std::string, const VcdTreePatient*> kept;
    for (const VcdTreePatient& p : patients) {
        const VcdTreePatient*& k = kept[p.id];
        if (!k || VcdNameGroups(p.name) > VcdNameGroups(k->name)) k = &p;
    }
    bool all = true;
    for (const VcdTreePatient& p : patients) {
        const VcdTreePatient& k = *kept[p.id];
        if (p.bytes == k.bytes && p.name == k.name) continue;
        if (VcdPutPatientName(p.file, k.name)) continue;
        kv::WriteProtocol(("viewer CD: the patient's name cannot be written into " + p.file).c_str());
        all = false;
    }
    return all;
}

// The DICOMDIR written again from the DICOM tree; nobody waits for the writer here. Not while a
// patient ID carries two persons' names: the writer would invent an ID for the second.
void VcdStartDicomdirWriter() {
    Dicomdir().failed = false;
    for (const platform::FileEntry& e : platform::ListFolder(ViewerCdPath(), "dicomdir"))
        if (!e.folder) platform::DeleteFile(platform::JoinPath(ViewerCdPath(), e.name));
    if (!ViewerCdPatientsAgree() || !VcdOneNamePerPatient()) {
        Dicomdir().failed = true;
        return;
    }
    const std::string program = platform::FindProgram(platform::ProgramFolder(), "dcmgpdir");
    VcdNameDicomTree();
    const std::string tree = kViewerCdDicomFolder;
    platform::ProcessOptions o;
    o.argv = {program.empty() ? std::string("dcmgpdir") : program, "+F", "KOLVANTO_MEDIA", "+I", "+m", "+Ipi", "+r", tree};
    if (shell::DebugOutput) {
        o.argv.push_back("-d");
        o.argv.push_back("-v");
    }
    o.workingFolder = ViewerCdPath();
    o.hidden = !shell::DebugOutput;
    auto writer = std::make_unique<platform::Process>();
    if (!writer->Start(o)) {
        kv::WriteProtocol("viewer CD: dcmgpdir cannot be started");
        Dicomdir().failed = true;
        return;
    }
    Dicomdir().writer = std::move(writer);
}

void VcdComposeComment(const ImageRecord* first, bool multiPatient) {
    const std::string practice = kv::AnsiToOemText(shell::Site.practiceName);
    std::string line;
    if (multiPatient)
        line = kv::FormatText("%s; %s", kv::Translate("multi Patient-CD"), practice.c_str());
    // The comment goes to the burning station's info file, which is 1252.
    else if (first) {
        // Read by position: a name or birth date missing keeps its place.
        const context::PatientTextsUtf8 sent = context::RecordPatientTexts(first);
        const auto oem = [](const std::string& utf8) { return kv::AnsiToOemText(platform::Utf8ToCp1252(utf8)); };
        line = view::FormatPatientLine({"*%s.%s.%s", true}, "", oem(sent.surname).c_str(), oem(sent.firstName).c_str(),
                                       first->birthDay, first->birthMonth, first->birthYear) +
               "; " + practice;
    }
    kv::CopyText(ViewerCdComment, kv::OemToAnsiText(line));
}

}  // namespace

std::string ViewerCdPath(std::string_view name) {
    return name.empty() ? shell::RootPath("viewcd") : platform::JoinPath(shell::RootPath("viewcd"), name);
}

std::int64_t ViewerCdCapacity(int megabytes) { return (static_cast<std::int64_t>(megabytes) - 20) * kMegabyte; }

void MarkViewerCdImage(CKolvan32Doc* doc, const char* mark) {
    if (!doc) return;
    kv::CopyText(doc->record.selectionMark, mark);
    doc->ShowTitleLine();
    doc->UpdateAllViews(nullptr);
}

void ClearViewerCdMarks() {
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i)
        if (CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i]; doc && doc->record.selectionMark[0])
            MarkViewerCdImage(doc, "");
}

void AddImageToViewerCd(CKolvan32Doc* doc) {
    if (!doc) return;
    ImageRecord& r = doc->record;
    const bool series = VcdMultiFileSeries(r);
    if (r.selectionMark[0] && !series) return;
    if (kv::GetDiskFreeBytes(shell::RootFolder().c_str()) < kViewerCdFreeSpaceNeed) {
        kv::ShowCodedMessage("12339", kNoDiscSpace, "Missing disc storage");
        return;
    }
    const char* suffixVariable = std::getenv("ZQ_VIEW_SFX");
    const std::string suffix = suffixVariable && suffixVariable[0] ? suffixVariable : "txt";
    std::string source = r.filePath, name = r.fileName[0] ? std::string(r.fileName) : platform::FileNamePart(r.filePath);
    if (series && !r.seriesHandOver) {
        const int page = std::clamp(r.currentPage, 0, kImageNameCount - 1);
        source = r.imageNames ? r.imageNames[page] : "";
        name = platform::FileNamePart(source);
    }
    if (source.empty()) {
        kv::ShowCodedMessage("12340", kNotFromFile);
        return MarkViewerCdImage(doc, kCdMarkFailed);
    }
    const std::int64_t length = VcdOpenableLength(source);
    if (length < 0) {
        kv::ShowCodedMessage("12341", kSizeUnknown);
        return MarkViewerCdImage(doc, kCdMarkFailed);
    }
    if (length + VcdTreeSize() > kViewerCdSingleLimit) {
        kv::ShowCodedMessage("12342", kCdFull, "CD FULL");
        return;
    }
    if (!VcdCopy(source, "patpic", name)) {
        VcdCopyFailed("12285", source);
        return MarkViewerCdImage(doc, kCdMarkFailed);
    }
    if (platform::MessageBox(kv::Translate("Do you want to write anything else regarding this image?"),
                             kv::Translate("Diagnosis text / Comments"), platform::MB_YESNO) == platform::IDYES) {
        const std::string commentName = name + "." + suffix;
        if (platform::IsPlainName(commentName)) {
            platform::CreateFolders(ViewerCdPath("patdoc"));
            const std::string commentFile = platform::JoinPath(ViewerCdPath("patdoc"), commentName);
            bool made = false;
            if (!platform::FileExists(commentFile))
                if (std::FILE* f = platform::OpenFile(commentFile, "wb")) made = std::fclose(f) == 0;
            // No editor, no comment: the empty file it would have filled stays off the CD.
            if (!patient::StartTextViewer(commentFile) && made) platform::DeleteFile(commentFile);
        }
    }
    MarkViewerCdImage(doc, kCdMarkSingle);
}

bool AddAllRuns(bool activeDocument) { return activeDocument || shell::Folders.vidPath[0] || shell::Folders.docPath[0]; }

void AddShownImagesToViewerCd(const std::function<ViewerCdSpace()>& space) {
    if (shell::OpenDocumentTable.count <= 0) return;
    const ViewerCdSpace s = space ? space() : ViewerCdSpace{ViewerCdCapacity(shell::StorageLimits.cdMegabytes), 0, 0};
    if (kv::GetDiskFreeBytes(shell::RootFolder().c_str()) < 2 * s.capacity + s.video + s.document) {
        kv::ShowCodedMessage("11219", kNoDiscSpace, "Missing disc storage");
        return;
    }
    ShownImagesRun run(s.capacity);
    const ImageRecord* first = nullptr;
    bool multiPatient = false;
    for (int i = 0; i < shell::OpenDocumentTable.count; ++i) {
        CKolvan32Doc* doc = shell::OpenDocumentTable.docs[i];
        if (!doc) continue;
        if (!first) first = &doc->record;
        else if (!VcdSamePatient(*first, doc->record)) multiPatient = true;
        if (!run.AddDocument(doc)) return;
    }
    if (s.video > 0) VcdCopyFolderFiles(shell::Folders.vidPath, "video");
    if (s.document > 0) VcdCopyFolderFiles(shell::Folders.docPath, "document");
    VcdStartDicomdirWriter();
    VcdComposeComment(first, multiPatient);
}

void OnDeleteCdFolder() {
    WaitForDicomdirWriter();
    kv::Purge(ViewerCdPath("patpic").c_str(), "*.*");
    kv::Purge(ViewerCdPath("patdoc").c_str(), "*.*");
    kv::ClearDir(ViewerCdPath(kViewerCdDicomFolder).c_str());
    for (const platform::FileEntry& e : platform::ListFolder(ViewerCdPath(), "dicomdir"))
        if (!e.folder) platform::DeleteFile(platform::JoinPath(ViewerCdPath(), e.name));
    kv::Purge(ViewerCdPath("video").c_str(), "*.*");
    kv::Purge(ViewerCdPath("document").c_str(), "*.*");
    ClearViewerCdMarks();
}

bool ViewerCdPatientsAgree() {
    const std::optional<VcdPatientConflict> conflict = VcdFindPatientConflict();
    if (!conflict) return true;
    kv::WriteProtocol(("viewer CD: the patient ID " + conflict->id + " is given to two different names").c_str());
    const std::string text = kv::FormatText(
        platform::Cp1252ToUtf8(kv::Translate("The patient ID %s is given to two different names:\n%s\n%s\nThe viewer CD "
                                             "cannot be written so: delete the CD folder and add the images of one of "
                                             "them only."))
            .c_str(),
        conflict->id.c_str(), conflict->first.c_str(), conflict->second.c_str());
    platform::MessageBox(text, "KOLVANTO", platform::MB_OK | platform::MB_ICONEXCLAMATION | platform::MB_UTF8);
    return false;
}

std::string NextFreeDicomName(const char* prefix, unsigned* next) {
    for (;; ++*next) {
        if (*next > 99999) return {};
        const std::string name = kv::FormatText("%s%05u", prefix, *next);
        if (!platform::PathExists(platform::JoinPath(ViewerCdPath(kViewerCdDicomFolder), name))) {
            ++*next;
            return name;
        }
    }
}

bool WaitForDicomdirWriter(int timeoutMs) {
    DicomdirRun& run = Dicomdir();
    if (run.writer) {
        const int exitCode = run.writer->Wait(timeoutMs);
        if (exitCode == platform::Process::StillActive) {
            kv::WriteProtocol("viewer CD: dcmgpdir did not end in time and was ended");
            run.writer->Terminate();
            run.failed = true;
        } else if (exitCode != 0) {
            kv::WriteProtocol(kv::FormatText("viewer CD: dcmgpdir ended with %d, the DICOMDIR is not complete", exitCode).c_str());
            run.failed = true;
        } else if (ViewerCdHasDicomFiles() && !VcdDicomdirNamesEveryFile()) {
            run.failed = true;
        }
        run.writer.reset();
    }
    if (!ViewerCdHasDicomFiles()) return true;
    if (!run.failed && platform::FileExists(ViewerCdPath("DICOMDIR"))) return true;
    kv::WriteProtocol("viewer CD: the DICOM tree has no finished DICOMDIR");
    return false;
}

bool ViewerCdHasDicomFiles() { return !VcdDicomTreeFiles().empty(); }

std::string InstalledCdBurner() {
    // A path with its folder: only the installation's own burner, never a cdrecord on PATH.
    return platform::FindProgram({}, platform::JoinPath(platform::ProgramFolder(), "cdrecord"));
}

bool ViewerCdToolsPresent() {
    const std::string& folder = platform::ProgramFolder();
    const bool mkisofs = !platform::FindProgram(folder, "mkisofs").empty() || !platform::FindProgram(folder, "genisoimage").empty();
    const bool cdrecord = !InstalledCdBurner().empty() || !platform::FindProgram(folder, "xorriso").empty();
    return mkisofs && cdrecord;
}

bool ViewerCdBurnerConfigured() {
    const shell::ViewCdSettings& v = shell::ViewCd;
    if (v.speed == 0) return false;
    return v.useNero ? v.drive[0] && v.neroPath[0] : v.device[0] != 0;
}

bool ViewerCdHasImages() {
    for (const platform::FileEntry& e : platform::ListFolder(ViewerCdPath("patpic"), "*.*"))
        if (!e.folder) return true;
    return false;
}

bool LocalBurnPossible() {
    return ViewerCdToolsPresent() && platform::FolderExists(ViewerCdPath("patpic")) &&
           platform::FolderExists(ViewerCdPath(kViewerCdDicomFolder)) && ViewerCdBurnerConfigured();
}

bool RemoteCdFoldersExist() {
    const char* remote = shell::Folders.remoteCd;
    return remote[0] && platform::FolderExists(platform::JoinPath(remote, "patcd")) &&
           platform::FolderExists(platform::JoinPath(remote, "patcd/info"));
}

bool AddAllToViewerCdEnabled(bool activeDocument) {
    if (VcdViewerOperation() || !(LocalBurnPossible() || RemoteCdFoldersExist())) return false;
    if (shell::OperatingMode == shell::kModeTomography && shell::RemoteNodes.ctPrintStack == 0) return false;
    return AddAllRuns(activeDocument);
}

bool CreateViewerCdEnabled() {
    return !VcdViewerOperation() && ViewerCdToolsPresent() && ViewerCdHasImages() && ViewerCdBurnerConfigured();
}

bool CdSettingsEnabled() {
    return !VcdViewerOperation() && ViewerCdToolsPresent() && platform::FolderExists(ViewerCdPath("patpic"));
}

bool RemotePatientCdEnabled() {
    return !VcdViewerOperation() && shell::Folders.remoteCd[0] && platform::FolderExists(shell::Folders.remoteCd) &&
           ViewerCdHasImages();
}

}  // namespace transfer
