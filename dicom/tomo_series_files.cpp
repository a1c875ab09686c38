#include "dicom/tomo_series_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/coded_message.h"
#include "base/file_report.h"
#include "base/message_text.h"
#include "base/protocol_log.h"
#include "base/suffix_block.h"
#include "base/text_utils.h"
#include "context/exposure_context.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dicom/dicom_whole.h"
#include "dicom/tomo_series_order.h"
#include "dicom/tomo_series_taking.h"
#include "document/collection_file.h"
#include "document/file_type.h"
#include "document/image_record.h"
#include "document/thumbnails.h"
#include "document/work_folders.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/settings_startup.h"
#include "shell/shell_state.h"

namespace dicom {
namespace {

constexpr char kFatal[] = "Fatal internal error";
constexpr char kWriteFault[] =
    "Internal error when writing file(%s)!\nCheck the network and computer first and inform the service personnel "
    "if necessary!";

std::string Native(const std::string& path) { return platform::NativePath(path); }

struct Failure {
    Failure(int failureCode = 0, std::string failedMember = {}) : code(failureCode), member(std::move(failedMember)) {}
    int code;
    std::string member;  // -4: the member that could not be appended
};

// The members to compile: the pattern and folder rules, plain files only, at most kTomoCollectMembers.
std::vector<std::string> ListMembers(const std::string& pattern, const std::string& folder) {
    std::string listing, memberFolder;
    if (!folder.empty()) {
        listing = platform::JoinPath(folder, "*");
        memberFolder = folder;
    } else {
        memberFolder = shell::RootPath("tomoin");
        listing = pattern.empty() ? platform::JoinPath(memberFolder, "*") : pattern;
    }
    std::vector<std::string> members;
    for (const platform::FileEntry& e : platform::FindFiles(listing)) {
        if (e.folder || e.name == "." || e.name == "..") continue;
        if (static_cast<int>(members.size()) == kTomoCollectMembers) break;
        std::string path = platform::JoinPath(memberFolder, e.name);
        if (path.size() >= 260) continue;
        // An earlier series' image that could not be kept elsewhere is none of this series'.
        if (document::IsEarlierInboxImage(path)) continue;
        // Nor is another patient's or series' image that came while it ran.
        if (ImageOfAnotherSeries(path)) continue;
        members.push_back(std::move(path));
    }
    return members;
}

// Whether a member's values stand for others through a rescale of their own (a CT's Hounsfield
// units): the header alone is read.
bool MemberRescaled(const std::string& path) {
    DcmFileFormat file;
    if (file.loadFile(Native(path).c_str(), EXS_Unknown, EGL_noChange, 4096).bad()) return false;
    DcmDataset* ds = file.getDataset();
    Float64 intercept = 0, slope = 1;
    const bool hasIntercept = ds->findAndGetFloat64(DCM_RescaleIntercept, intercept).good();
    const bool hasSlope = ds->findAndGetFloat64(DCM_RescaleSlope, slope).good();
    return (hasIntercept && intercept != 0) || (hasSlope && slope != 0 && slope != 1);
}

bool WriteLine(std::FILE* f, const char* text) { return std::fputs(text, f) >= 0; }

// Header, members and trailer into the temporary file.
Failure WriteCollection(const std::string& temp, const std::vector<std::string>& members) {
    const std::string count = "#*count*#" + std::to_string(members.size()) + "\n";
    std::FILE* f = std::fopen(Native(temp).c_str(), "wb");
    if (!f) return {-1};
    const bool head0 = WriteLine(f, "ZQDCMS\n");
    const bool head1 = head0 && WriteLine(f, count.c_str());
    std::fflush(nullptr);
    platform::Sleep(100);
    const bool closed = std::fclose(f) == 0;
    platform::Sleep(100);
    if (!head0) return {-2};
    if (!head1 || !closed) return {-3};
    for (const std::string& m : members)
        if (!document::AppendToCollectionFile(Native(m).c_str(), Native(temp).c_str())) return {-4, m};
    f = std::fopen(Native(temp).c_str(), "ab");
    if (!f) return {-5};
    const bool tail0 = WriteLine(f, "#*lastfile*#\n");
    const bool tail1 = tail0 && WriteLine(f, count.c_str());
    std::fflush(f);
    const bool tailClosed = std::fclose(f) == 0;
    if (!tail0) return {-6};
    if (!tail1 || !tailClosed) return {-7};
    return {};
}


void DeleteFileQuietly(const std::string& path) {
    kv::file_detail::MakeWritable(Native(path));
    std::remove(Native(path).c_str());
}

// One attempt at the whole collection; the member count or the failure.
Failure Attempt(const std::string& collect, const std::string& temp, const std::vector<std::string>& members) {
    ImageRecord* series = shell::pVData;
    DeleteFileQuietly(temp);
    platform::Sleep(100);
    if (members.empty()) return {};
    const std::string count = std::to_string(members.size());
    kv::SuffixSet(series->suffixList, "TEIL", count.c_str());
    // The series record never held pixels: its window is the empty default, which would stand
    // over the window the loader takes from the members (theirs, else their pixel range).
    for (const char* key : {"R-Min0", "R-Max0"}) kv::SuffixSet(series->suffixList, key, "");
    // A fluoroscopy's series holds an X-ray's raw values; members with a rescale of their own are
    // none, and as raw values their pages would show without it, unlike each member alone.
    if (std::any_of(members.begin(), members.end(), MemberRescaled)) kv::SuffixDelete(series->suffixList, "R-TYP");
    series->pageCount = static_cast<int>(members.size());
    Failure f = WriteCollection(temp, members);
    if (f.code) return f;
    char* check = context::ExposureContext.checkText;
    check[254] = '\0';
    if (check[0]) kv::SuffixSet(series->suffixList, "CHECK", check);
    document::AddThumbnailDCM(Native(temp).c_str(), Native(members[TomoThumbnailMember(static_cast<int>(members.size()))]).c_str(),
                              series->suffixList);
    if (!kv::WriteSuffixBlock(Native(temp).c_str(), series->suffixList)) return {-9};
    // The old series stays until the new one is complete.
    if (std::rename(Native(temp).c_str(), Native(collect).c_str()) != 0) return {-1};
    return {};
}

void ReportFailure(const Failure& f, const std::string& collect) {
    char text[512];
    auto writeFault = [&](const char* code, const char* where) {
        std::snprintf(text, sizeof text, kv::Translate(kWriteFault), where);
        kv::ShowCodedText(code, text, kFatal);
    };
    switch (f.code) {
        case -1: kv::ShowCodedMessage("11000", "Collect file cannot be opened for writing!", kFatal); break;
        case -2: writeFault("12276", "Coll-Head0"); break;
        case -3: writeFault("12277", "Coll-Head1"); break;
        case -4:
            kv::ShowCodedMessage("11121",
                                 "An error has occurred when copying the Dicom(Coll) image!\nCheck the computer network "
                                 "and inform the service personnel if necessary!",
                                 "COPYING ERROR");
            platform::MessageBox(f.member, collect);
            break;
        case -5: writeFault("12278", "Coll-Tailopen"); break;
        case -6: writeFault("12279", "Coll-Tail0"); break;
        case -7: writeFault("12280", "Coll-Tail1"); break;
        default:
            kv::ShowCodedMessage("11122", "Error when writing image suffix(Coll) for the first time (DICOM)!", kFatal);
            break;
    }
    if (f.code == -8) kv::ShowCodedMessage("11123", "Error when deleting file [DICOM cache.picin(Coll)]!", kFatal);
    kv::WriteProtocol(("tomography series: " + collect + " not written, code " + std::to_string(f.code)).c_str());
}

void NoteStillArriving(const std::string& m) {
    kv::WriteProtocol(kv::FormatText("Received file %s was still being written; it stays in %s for later", m.c_str(),
                                     platform::FolderPart(m).c_str())
                          .c_str());
}

// Of the members that do not read whole, those a receiver writing in place is still at stay in
// the inbox for later: those a process held open for writing at the look (`looked`, one for each),
// however long their writer pauses. Another user's writer cannot be seen: its files are looked at
// twice, the settle time apart, and stay when they changed in between (or went). The others are
// judged as they are.
std::vector<std::string> StillArriving(const std::vector<std::string>& notWhole,
                                       const std::vector<std::optional<bool>>& looked) {
    std::vector<std::string> arriving, unseen;
    for (std::size_t i = 0; i < notWhole.size(); ++i) {
        if (!looked[i])
            unseen.push_back(notWhole[i]);
        else if (*looked[i])
            arriving.push_back(notWhole[i]);
    }
    if (!unseen.empty()) {
        std::vector<std::optional<platform::FileIdentity>> first;
        for (const std::string& m : unseen) first.push_back(platform::IdentifyFile(Native(m)));
        platform::Sleep(static_cast<unsigned>(kReceivedSettleSeconds * 1000));
        for (std::size_t i = 0; i < unseen.size(); ++i) {
            const std::optional<platform::FileIdentity> second = platform::IdentifyFile(Native(unseen[i]));
            if (!first[i] || !second || !(*first[i] == *second)) arriving.push_back(unseen[i]);
        }
    }
    for (const std::string& m : arriving) NoteStillArriving(m);
    return arriving;
}

// What the compilation takes: exactly the members it judged whole that nobody writes. In the
// inbox a receiver may be at any file (an empty one too: it keeps an image's first bytes in its
// buffer), and a file that appears after this listing was not judged: both stay for later. DICOM
// members that are not whole and nobody writes (a receiver that reported success on a full disk,
// or ended before it wrote anything) are set aside and told, and so are whole ones that hold no
// image (a scanner's dose report). An unpacked series' member of another kind is taken as it is.
std::vector<std::string> JudgeMembers(const std::string& pattern, const std::string& folder) {
    const bool inbox = folder.empty();
    std::vector<std::string> whole, arriving, notWhole, cut, noImage;
    std::vector<std::optional<bool>> notWholeLooks;
    const std::vector<std::string> listed = ListMembers(pattern, folder);
    // The writers first, one look for all: what nobody writes now is read as it stays.
    std::vector<std::string> natives;
    for (const std::string& m : listed) natives.push_back(Native(m));
    const std::vector<std::optional<bool>> looks = platform::FilesBeingWritten(natives);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::string& m = listed[i];
        if (inbox && looks[i] && *looks[i]) {
            arriving.push_back(m);
            continue;
        }
        const document::ImageFileType type = document::DetectImageFileType(Native(m).c_str());
        if (type != document::kFileTypeDicom && (!inbox || type != document::kFileTypeNone)) {
            whole.push_back(m);
            continue;
        }
        const ReceivedFile state = JudgeReceivedFile(m, 0);
        if (state == ReceivedFile::Whole) whole.push_back(m);
        if (state == ReceivedFile::Cut) {
            notWhole.push_back(m);
            notWholeLooks.push_back(looks[i]);
        }
        if (state == ReceivedFile::NoImage) noImage.push_back(m);
    }
    for (const std::string& m : arriving) NoteStillArriving(m);
    const std::vector<std::string> passedOver = StillArriving(notWhole, notWholeLooks);
    for (const std::string& m : notWhole) {
        if (std::find(passedOver.begin(), passedOver.end(), m) != passedOver.end()) continue;
        // Read again: its writer may have finished it between the first read and the look.
        const ReceivedFile state = JudgeReceivedFile(m, 0);
        if (state == ReceivedFile::Whole) whole.push_back(m);
        if (state == ReceivedFile::Cut) cut.push_back(m);
        if (state == ReceivedFile::NoImage) noImage.push_back(m);
    }
    SetCutFilesAside(cut);
    SetNoImageFilesAside(noImage);
    // In the order the folder listing returned them.
    std::vector<std::string> taken;
    for (const std::string& m : listed)
        if (std::find(whole.begin(), whole.end(), m) != whole.end()) taken.push_back(m);
    return taken;
}

}  // namespace

int TomoThumbnailMember(int count) { return count <= 2 ? count - 1 : (count + 1) / 2; }

int WriteTomoCollectFile(const char* pattern, const char* folder) {
    if (!shell::pVData || !shell::pVData->filePath[0]) return -1;
    const std::string collect = shell::pVData->filePath;
    const std::string temp = collect + ".part";
    const std::vector<std::string> members = JudgeMembers(pattern ? pattern : "", folder ? folder : "");
    // The user said the images of another ID are the order patient's: none may leave under that ID.
    if (SeriesFiledUnderOrder() && !WriteOrderPatientIntoMembers(shell::pVData, members)) {
        kv::WriteProtocol(
            ("tomography series: " + collect + " not written, a member could not take the order's patient").c_str());
        return -4;
    }
    Failure failure;
    for (int attempt = 1; attempt <= kTomoCollectAttempts; ++attempt) {
        failure = Attempt(collect, temp, members);
        if (failure.code == 0) break;
    }
    if (failure.code != 0) {
        DeleteFileQuietly(temp);
        if (failure.code == -9 && platform::PathExists(Native(temp))) failure.code = -8;
        ReportFailure(failure, collect);
        return failure.code;
    }
    // The members go now that the series file holds them, by the inbox's one rule, and only they:
    // the file this one replaced (the pages the watcher showed, the members a document was
    // unpacked into) holds nothing any more, so what it held and this one does not stays.
    std::set<std::string> folders;
    for (const std::string& m : members) folders.insert(platform::FolderPart(Native(m)));
    for (const std::string& f : folders) document::ForgetHeldInboxFiles(f);
    for (const std::string& m : members) document::NoteInboxFileHeld(Native(m));
    for (const std::string& f : folders) document::RemoveHeldInboxFiles(f);
    for (const std::string& m : members) {
        if (!platform::FileExists(Native(m))) continue;
        kv::ShowCodedMessage("11124", "Error when deleting file [DICOM cache.tomoin(Coll)]!", kFatal);
        return -10;
    }
    return static_cast<int>(members.size());
}

int RewriteSeriesDocument(ImageRecord* record, const char* documentPath, const char* folder) {
    if (!record || !shell::pVData || !documentPath || !documentPath[0]) return 0;
    std::snprintf(shell::pVData->filePath, sizeof shell::pVData->filePath, "%s", documentPath);
    if (!WriteTomoSeriesPatient(record)) return 0;
    // Nothing to compile keeps the document's file as it is; the caller still writes its suffix.
    return WriteTomoCollectFile("", folder) >= 0 ? 1 : 0;
}

}  // namespace dicom
